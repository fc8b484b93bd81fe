// Runs the built trelk binary in a fresh, empty directory and collects everything it did.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/builder/d88_builder.h"

namespace d88test {

struct RunResult {
    int status = -1;      // exit status; -1 when it did not exit normally
    int signal = 0;       // the signal that ended it, if one did
    bool paused = false;  // it came to the pause of RunOptions::signalAtPause
    std::string out;
    std::string err;
    std::map<std::string, Bytes> files;  // regular files left in the working directory
    std::vector<std::string> others;     // anything else there, e.g. directories
};

struct RunOptions {
    std::string stdoutPath;  // empty: captured into RunResult::out
    int umaskValue = 022;
    long fileSizeLimit = -1;  // RLIMIT_FSIZE for trelk, to make writes fail; -1: none
    // Standard output into a pipe whose reader takes this many bytes into RunResult::out
    // and then goes; 0: no reader from the start. -1: no such pipe.
    long pipeReaderBytes = -1;
    // When set, standard output is a pipe read to the end, and this signal is sent to
    // trelk once signalAfterBytes of it have come through.
    int signalNumber = 0;
    long signalAfterBytes = 1;
    int pipeSize = 0;       // for either pipe, F_SETPIPE_SZ; 0: the system's default
    int ignoredSignal = 0;  // ignored from the start, as under nohup
    int blockedSignal = 0;  // blocked from the start, and sent once before trelk starts
    // When set, trelk is stopped where the preloaded recorder pauses it
    // (TRELK_PAUSE_AFTER_LINK), sent this signal there, and let go on.
    int signalAtPause = 0;
    bool joinOutput = false;  // standard error into standard output, as 2>&1 does
    std::string program;      // the binary to run; empty: trelk
    // When set, standard input is a pipe that another process fills with stdinBytes and
    // closes; otherwise it is the test runner's.
    bool feedStdin = false;
    Bytes stdinBytes;
    // Set in trelk's environment, e.g. LD_PRELOAD.
    std::vector<std::pair<std::string, std::string>> environment;
};

class TrelkSandbox {
  public:
    TrelkSandbox();
    ~TrelkSandbox();
    TrelkSandbox(const TrelkSandbox&) = delete;
    TrelkSandbox& operator=(const TrelkSandbox&) = delete;

    // The directory trelk runs in, and a separate one for its inputs.
    const std::string& work() const { return workDir; }
    const std::string& inputs() const { return inputDir; }

    // Writes an image into the inputs directory and returns its path.
    std::string image(const Bytes& bytes, const std::string& name = "image.d88");

    // Runs trelk (or options.program) with these arguments in the working directory.
    RunResult run(const std::vector<std::string>& args, const RunOptions& options = {});
    // The usual case: one image, one argument.
    RunResult runOn(const Bytes& bytes) { return run({image(bytes)}); }

  private:
    std::string root, workDir, inputDir;
};

// Makes a FIFO at `path` and a process that writes `bytes` into it once a reader opens it,
// then closes it. Returns that process, for waitpid.
int feedFifo(const std::string& path, const Bytes& bytes);

Bytes readFileBytes(const std::string& path);
std::string text(const Bytes& b);
Bytes slice(const Bytes& b, std::size_t from, std::size_t len);

// Shift_JIS bytes of the tool's two Japanese messages.
extern const char kOpenFailedText[];
extern const char kRecognisedText[];

}  // namespace d88test
