// Runs the whole tool on the input, as `trelk IMAGE` in a fresh empty directory, and
// checks what it leaves: the files the rules give with the lengths they give, byte for
// byte what the plain model of the tool writes (within the model's budget), nothing
// anywhere else, the image untouched.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/harness_support.h"
#include "fuzz/reference_model.h"
#include "tool/run.h"
#include "tool/tool_state.h"

namespace trelkfuzz {
namespace {

struct Sandbox {
    std::string root;      // holds only the three entries below
    std::string inputDir;  // holds only the image
    std::string imagePath;
    std::string scratchDir;  // the tool's current directory, emptied after each input
    std::string stdoutPath;
    int stdoutFd = -1;
    int callerDirFd = -1;  // libFuzzer resolves its corpus paths from here
    mode_t fileMode = 0;   // what a new file gets from the umask
    std::size_t openFds = 0;
};

std::size_t countOpenFds() {
    return listDirectory("/proc/self/fd").size();
}

Sandbox& sandbox() {
    static Sandbox box = [] {
        Sandbox b;
        b.root = makeScratchRoot("trelk-fuzz-tool");
        b.inputDir = b.root + "/in";
        b.imagePath = b.inputDir + "/image.d88";
        b.scratchDir = b.root + "/out";
        b.stdoutPath = b.root + "/stdout";
        if (mkdir(b.inputDir.c_str(), 0755) != 0 || mkdir(b.scratchDir.c_str(), 0755) != 0) {
            fail("mkdir under %s: %s", b.root.c_str(), std::strerror(errno));
        }
        // Appending, so that truncating the file starts each input's output at byte 0.
        b.stdoutFd =
            open(b.stdoutPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        if (b.stdoutFd < 0) {
            fail("open %s: %s", b.stdoutPath.c_str(), std::strerror(errno));
        }
        b.callerDirFd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (b.callerDirFd < 0) {
            fail("open .: %s", std::strerror(errno));
        }
        std::fflush(stdout);
        if (dup2(b.stdoutFd, STDOUT_FILENO) < 0) {
            fail("dup2: %s", std::strerror(errno));
        }
        mode_t mask = umask(0);
        umask(mask);
        b.fileMode = 0666 & ~mask;
        b.openFds = countOpenFds();
        return b;
    }();
    return box;
}

void expectNames(const std::string& dir, const std::vector<std::string>& want) {
    std::vector<std::string> got = listDirectory(dir);
    if (got != want) {
        std::string list;
        for (const std::string& n : got) {
            list += " " + n;
        }
        fail("%s holds:%s", dir.c_str(), list.c_str());
    }
}

// The rules each output file follows on its own, whatever the image held.
void checkFileRules(const std::string& name, const Bytes& bytes) {
    if (name == "DEMO.SYS") {
        if (bytes.size() != 2610) {
            fail("DEMO.SYS has %zu bytes", bytes.size());
        }
        return;
    }
    if (name == "FMDRV") {
        if (bytes.size() != 3840) {
            fail("FMDRV has %zu bytes", bytes.size());
        }
        return;
    }
    if (name.size() < 5 || name.compare(0, 3, "MUS") != 0) {
        fail("unexpected file %s", name.c_str());
    }
    if (bytes.empty() || bytes.size() > 4096) {
        fail("%s has %zu bytes", name.c_str(), bytes.size());
    }
    // Both kinds of block start with the signature pair; a headed block of length 1
    // holds only its first byte.
    if (bytes[0] != 0x12 || (bytes.size() > 1 && bytes[1] != 0x00)) {
        fail("%s does not start with 12 00", name.c_str());
    }
}

// MUS numbers run from MUS00 without a gap, in as many digits as they need.
void checkMusicNumbers(const std::vector<std::string>& names) {
    std::vector<bool> present;
    for (const std::string& name : names) {
        if (name.compare(0, 3, "MUS") != 0) {
            continue;
        }
        std::string digits = name.substr(3);
        if (digits.size() < 2 || digits.size() > 6 ||
            digits.find_first_not_of("0123456789") != std::string::npos ||
            (digits.size() > 2 && digits[0] == '0')) {
            fail("bad music file name %s", name.c_str());
        }
        std::size_t number = std::stoul(digits);
        if (present.size() <= number) {
            present.resize(number + 1, false);
        }
        present[number] = true;
    }
    for (std::size_t i = 0; i < present.size(); ++i) {
        if (!present[i]) {
            fail("MUS numbers have a gap at %zu", i);
        }
    }
}

void runInput(const std::uint8_t* data, std::size_t size) {
    Sandbox& box = sandbox();
    writeWholeFile(box.imagePath, data, size);
    Bytes image(data, data + size);

    resetToolState();
    // Counted for each input: between inputs libFuzzer may start a symbolizer, whose
    // pipes stay open.
    box.openFds = countOpenFds();
    std::fflush(stdout);
    if (ftruncate(box.stdoutFd, 0) != 0) {
        fail("ftruncate: %s", std::strerror(errno));
    }
    if (chdir(box.scratchDir.c_str()) != 0) {
        fail("chdir %s: %s", box.scratchDir.c_str(), std::strerror(errno));
    }
    std::vector<char> program{'t', 'r', 'e', 'l', 'k', '\0'};
    std::vector<char> argument(box.imagePath.begin(), box.imagePath.end());
    argument.push_back('\0');
    char* argv[] = {program.data(), argument.data(), nullptr};
    int status = runTrelk(2, argv);
    std::fflush(stdout);
    if (fchdir(box.callerDirFd) != 0) {
        fail("fchdir: %s", std::strerror(errno));
    }

    // A valid command line on a readable file, with nothing in the way of any output:
    // the only status the rules leave is 0.
    if (status != 0) {
        fail("exit status %d", status);
    }
    // The image stays open until the next reset; nothing else may.
    std::size_t fds = countOpenFds();
    if (fds > box.openFds + 1) {
        fail("%zu file descriptors open after the run, %zu before", fds, box.openFds);
    }
    expectNames(box.root, {"in", "out", "stdout"});
    expectNames(box.inputDir, {"image.d88"});
    if (readWholeFile(box.imagePath) != image) {
        fail("the image file changed");
    }

    // Past the model's budget only the rules that need no model are checked.
    ModelRun want = runModelTool(image);
    noteModelInput(want.exhausted);
    Bytes out = readWholeFile(box.stdoutPath);
    if (!want.exhausted && std::string(out.begin(), out.end()) != want.out) {
        fail("standard output differs from the model (%zu bytes, expected %zu)", out.size(),
             want.out.size());
    }
    std::vector<std::string> names = listDirectory(box.scratchDir);
    std::vector<std::string> wantNames;
    for (const auto& [name, bytes] : want.files) {
        wantNames.push_back(name);
    }
    if (!want.exhausted && names != wantNames) {
        fail("the tool wrote %zu files, the model %zu", names.size(), wantNames.size());
    }
    for (const std::string& name : names) {
        std::string path = box.scratchDir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            fail("%s is not a regular file", name.c_str());
        }
        if ((st.st_mode & 07777) != box.fileMode) {
            fail("%s has mode %o, expected %o", name.c_str(),
                 static_cast<unsigned>(st.st_mode & 07777), static_cast<unsigned>(box.fileMode));
        }
        Bytes bytes = readWholeFile(path);
        checkFileRules(name, bytes);
        if (!want.exhausted && bytes != want.files[name]) {
            fail("%s differs from the model", name.c_str());
        }
        if (unlink(path.c_str()) != 0) {
            fail("unlink %s: %s", path.c_str(), std::strerror(errno));
        }
    }
    checkMusicNumbers(names);
}

}  // namespace
}  // namespace trelkfuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    trelkfuzz::runInput(data, size);
    return 0;
}
