#include "tests/tool/trelk_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace d88test {

const char kOpenFailedText[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0\x83\x49\x81\x5b\x83\x76\x83\x93\x82\xc5\x82\xab"
    "\x82\xdc\x82\xb9\x82\xf1\x2e\x0a";
const char kRecognisedText[] =
    "\x83\x66\x83\x42\x83\x58\x83\x4e\x31\x82\xf0\x94\x46\x8e\xaf\x82\xb5\x82\xdc\x82\xb5\x82\xbd"
    "\x2e\x0a";

Bytes readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string text(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

Bytes slice(const Bytes& b, std::size_t from, std::size_t len) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
                 b.begin() + static_cast<std::ptrdiff_t>(from + len));
}

TrelkSandbox::TrelkSandbox() {
    // TMPDIR=/dev/shm runs the suite a few times faster than on a disk.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/trelk-e2e-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp");
    }
    root = pattern;
    workDir = root + "/work";
    inputDir = root + "/in";
    mkdir(workDir.c_str(), 0755);
    mkdir(inputDir.c_str(), 0755);
}

namespace {

// Writes all of it, or as much as a reader that goes takes.
void writeAllOf(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

// A process that writes the bytes to fd and ends; a reader that goes ends it quietly.
pid_t writer(int fd, const Bytes& bytes, int alsoClose) {
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGPIPE, SIG_IGN);
        if (alsoClose >= 0) {
            close(alsoClose);
        }
        writeAllOf(fd, bytes);
        _exit(0);
    }
    return pid;
}

// A test may leave a folder it cannot enter or empty; its owner can always open it up.
int openUp(const char* path, const struct stat*, int kind, struct FTW*) {
    if (kind == FTW_D || kind == FTW_DNR) {
        chmod(path, 0700);
    }
    return 0;
}

int removeOne(const char* path, const struct stat*, int, struct FTW*) {
    return remove(path) == 0 ? 0 : -1;
}

}  // namespace

// Removed in this process: the suite makes hundreds of sandboxes, and a shell and two
// programs for each cost more than the work inside most of them.
TrelkSandbox::~TrelkSandbox() {
    nftw(root.c_str(), openUp, 16, FTW_PHYS);
    if (nftw(root.c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS) != 0) {
        std::fprintf(stderr, "could not remove %s\n", root.c_str());
    }
}

std::string TrelkSandbox::image(const Bytes& bytes, const std::string& name) {
    std::string path = inputDir + "/" + name;
    writeFile(path, bytes);
    return path;
}

RunResult TrelkSandbox::run(const std::vector<std::string>& args, const RunOptions& options) {
    const std::string& stdoutPath = options.stdoutPath;
    std::string outPath = stdoutPath.empty() ? root + "/stdout" : stdoutPath;
    std::string errPath = root + "/stderr";
    std::vector<std::string> argStore;
    argStore.push_back(options.program.empty() ? TRELK_PATH : options.program);
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStore) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    // A pipe for standard output: [0] the tests' end, [1] trelk's.
    int pipeEnds[2] = {-1, -1};
    bool reading = options.pipeReaderBytes > 0 || options.signalNumber != 0;
    if (options.pipeReaderBytes >= 0 || options.signalNumber != 0) {
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2");
        }
        if (options.pipeSize > 0 &&
            fcntl(pipeEnds[1], F_SETPIPE_SZ, options.pipeSize) != options.pipeSize) {
            throw std::runtime_error("F_SETPIPE_SZ");
        }
        if (!reading) {
            close(pipeEnds[0]);
        }
    }

    // For signalAtPause: trelk tells through `notify` that it has paused and waits on `resume`.
    int notify[2] = {-1, -1}, resume[2] = {-1, -1};
    if (options.signalAtPause != 0 &&
        (pipe2(notify, O_CLOEXEC) != 0 || pipe2(resume, O_CLOEXEC) != 0)) {
        throw std::runtime_error("pipe2");
    }

    // Standard input: [0] trelk's end, [1] the writer's.
    int inEnds[2] = {-1, -1};
    pid_t feeder = -1;
    if (options.feedStdin) {
        if (pipe2(inEnds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2");
        }
        feeder = writer(inEnds[1], options.stdinBytes, inEnds[0]);
        close(inEnds[1]);
    }

    pid_t pid = fork();
    if (pid == 0) {
        if (inEnds[0] >= 0) {
            dup2(inEnds[0], 0);
        }
        // What the test runner ignores or blocks must not change what trelk does.
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_UNBLOCK, &all, nullptr);
        for (int sig = 1; sig < NSIG; ++sig) {
            if (sig != SIGKILL && sig != SIGSTOP) {
                signal(sig, SIG_DFL);
            }
        }
        // Signals whose default dumps core must not leave a core file in the folder.
        struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        for (const auto& [variable, value] : options.environment) {
            setenv(variable.c_str(), value.c_str(), 1);
        }
        if (options.ignoredSignal != 0) {
            signal(options.ignoredSignal, SIG_IGN);
        }
        if (options.blockedSignal != 0) {
            sigset_t just;
            sigemptyset(&just);
            sigaddset(&just, options.blockedSignal);
            sigprocmask(SIG_BLOCK, &just, nullptr);
            kill(getpid(), options.blockedSignal);  // pending from the start
        }
        if (options.signalAtPause != 0) {
            // trelk's ends of the pipes stay open across exec.
            int tell = dup(notify[1]), hold = dup(resume[0]);
            std::string fds = std::to_string(tell) + " " + std::to_string(hold);
            setenv("TRELK_PAUSE_AFTER_LINK", fds.c_str(), 1);
        }
        umask(static_cast<mode_t>(options.umaskValue));
        if (options.fileSizeLimit >= 0) {
            // Writes past the limit then fail with EFBIG instead of killing the process.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {static_cast<rlim_t>(options.fileSizeLimit),
                                   static_cast<rlim_t>(options.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || chdir(workDir.c_str()) != 0) {
            _exit(127);
        }
        dup2(pipeEnds[1] >= 0 ? pipeEnds[1] : out, 1);
        dup2(options.joinOutput ? 1 : err, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    RunResult r;
    if (pipeEnds[1] >= 0) {
        close(pipeEnds[1]);
    }
    if (inEnds[0] >= 0) {
        close(inEnds[0]);
    }
    if (options.signalAtPause != 0) {
        close(notify[1]);
        close(resume[0]);
        char byte;
        ssize_t n;
        while ((n = read(notify[0], &byte, 1)) < 0 && errno == EINTR) {
        }
        // Nothing to read: trelk ended without coming to the pause.
        r.paused = n == 1;
        if (r.paused) {
            kill(pid, options.signalAtPause);
            // If the signal has ended trelk already, nobody reads this.
            struct sigaction ignore = {}, before;
            ignore.sa_handler = SIG_IGN;
            sigaction(SIGPIPE, &ignore, &before);
            if (write(resume[1], "g", 1) < 0) {
                // trelk is gone: nothing to let go on
            }
            sigaction(SIGPIPE, &before, nullptr);
        }
        close(notify[0]);
        close(resume[1]);
    }
    if (reading) {
        std::size_t want = options.signalNumber != 0
                               ? std::string::npos
                               : static_cast<std::size_t>(options.pipeReaderBytes);
        bool sent = false;
        char chunk[4096];
        while (r.out.size() < want) {
            std::size_t room = std::min(sizeof chunk, want - r.out.size());
            ssize_t n = read(pipeEnds[0], chunk, room);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            r.out.append(chunk, static_cast<std::size_t>(n));
            if (options.signalNumber != 0 && !sent &&
                r.out.size() >= static_cast<std::size_t>(options.signalAfterBytes)) {
                kill(pid, options.signalNumber);
                sent = true;
            }
        }
        close(pipeEnds[0]);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (feeder > 0) {
        waitpid(feeder, nullptr, 0);
    }
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    r.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
    if (stdoutPath.empty() && pipeEnds[1] < 0) {
        r.out = text(readFileBytes(outPath));
    }
    r.err = text(readFileBytes(errPath));
    if (DIR* d = opendir(workDir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            struct stat st;
            std::string path = workDir + "/" + name;
            if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                r.files[name] = readFileBytes(path);
            } else {
                r.others.push_back(name);
            }
        }
        closedir(d);
    }
    return r;
}

int feedFifo(const std::string& path, const Bytes& bytes) {
    if (mkfifo(path.c_str(), 0600) != 0) {
        throw std::runtime_error("mkfifo");
    }
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGPIPE, SIG_IGN);
        int fd = open(path.c_str(), O_WRONLY);  // waits for the reader
        if (fd >= 0) {
            writeAllOf(fd, bytes);
        }
        _exit(0);
    }
    return pid;
}

}  // namespace d88test
