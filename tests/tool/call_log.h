// Runs trelk with tests/tool/open_recorder.cpp preloaded and reads back what it recorded.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tool/trelk_runner.h"

namespace d88test {

#if defined(__SANITIZE_ADDRESS__)
#define TRELK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRELK_SANITIZED 1
#endif
#endif

// clang links its sanitizer runtime into the program, so the recorder can be preloaded
// there as anywhere; GCC's runtime is a shared library that must be loaded first.
#if defined(TRELK_SANITIZED) && !defined(__clang__)
constexpr bool kCanPreload = false;
#else
constexpr bool kCanPreload = true;
#endif

#ifdef TRELK_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Under AddressSanitizer these report a fault of the sanitizer's own instead of ending the
// run as the signal does.
inline bool sanitizerTakes(int sig) {
    return kSanitized && (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE);
}

// One recorded call: its kind ("open", "write", ...) and its fields, as the recorder
// writes them.
struct Call {
    std::string kind;
    std::vector<std::string> fields;
};

inline std::vector<Call> readCalls(const std::string& path) {
    std::vector<Call> calls;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        Call c;
        words >> c.kind;
        for (std::string w; words >> w;) {
            c.fields.push_back(w);
        }
        calls.push_back(c);
    }
    return calls;
}

// Options that preload the recorder: logging into `log` when it is not empty, and
// without unnamed temporary files when `noUnnamedFiles`.
inline RunOptions recorded(const std::string& log, bool noUnnamedFiles, RunOptions options = {}) {
    options.environment.push_back({"LD_PRELOAD", OPEN_RECORDER_PATH});
    if (!log.empty()) {
        options.environment.push_back({"TRELK_OPEN_LOG", log});
    }
    if (noUnnamedFiles) {
        options.environment.push_back({"TRELK_NO_TMPFILE", "1"});
    }
    return options;
}

// Whether this folder's file system has unnamed temporary files.
inline bool hasUnnamedFiles(const std::string& dir) {
    int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

}  // namespace d88test
