/*
 * Turns one command line into one exit status. Exactly one argument is accepted: a request for
 * help or version is answered on standard output, and anything else is opened as the image. An
 * image that opens stays in the shared theImage, which the passes then read while handing their
 * results to kTrelkSink. Failures on the way are gathered from the console and from the shared
 * outputFailed flag.
 */
#include "tool/run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "image/image_source.h"
#include "tool/console.h"
#include "tool/passes.h"
#include "tool/tool_state.h"
#include "tool/trelk_sink.h"

namespace {

constexpr char kUsageMessage[] = "Usage: trelk [d88file]\n";
// "ファイルをオープンできません." in Shift_JIS
constexpr char kOpenFailedMessage[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0\x83\x49\x81\x5b\x83\x76\x83\x93\x82\xc5\x82\xab"
    "\x82\xdc\x82\xb9\x82\xf1"
    ".\n";

constexpr char kHelp[] =
    "Usage: trelk [d88file]\n"
    "Cut DEMO.SYS and FMDRV out of the first disk of the set, and every music block\n"
    "of every disk as MUS00, MUS01, ..., from the D88 image d88file into the current\n"
    "directory. The image is never changed; it may also come through a pipe\n"
    "(/dev/stdin, <(zcat image.d88.gz)), up to 1 GiB.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Any other single argument is the image's path: a file named --help is ./--help.\n"
    "Exit status: 0 when the image was read (whatever it held), 1 for a wrong command\n"
    "line, an image that cannot be opened, or a file or standard output that could\n"
    "not be written.\n";

// Usage and version as GNU tools give them: on standard output, status 0 when it was
// written.
int tell(const char* text) {
    say("%s", text);
    return finishConsole() ? 0 : 1;
}

// A pipe's failures have their own words; every other one is the tool's one message.
void reportOpenFailure() {
    // Saved before any other call, since a later library call may overwrite errno before strerror
    // sees it.
    int error = errno;
    switch (image_source::lastFailure()) {
        case image_source::Failure::kTooLong:
            complain("trelk: the image through the pipe is longer than %s, the most trelk takes\n",
                     image_source::kMaxStreamText);
            break;
        case image_source::Failure::kNotKept:
            complain("trelk: cannot keep the image from the pipe in a temporary file: %s\n",
                     std::strerror(error));
            break;
        case image_source::Failure::kNotRead:
            complain("trelk: cannot read the image from the pipe: %s\n", std::strerror(error));
            break;
        default:
            complain("%s", kOpenFailedMessage);
    }
}

}  // namespace

int runTrelk(int argc, char** argv) {
    // argc counts the program name, so no argument (1) and two arguments (3) both end here; past
    // this test argv[1] exists.
    if (argc != 2) {
        std::fputs(kUsageMessage, stderr);
        return 1;
    }
    if (std::strcmp(argv[1], "--help") == 0) {
        return tell(kHelp);
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        // Literal joining needs TRELK_VERSION to be a quoted string macro.
        return tell("trelk " TRELK_VERSION "\n");
    }
    // Cleared so that a value left by an earlier call is not reported as the reason the open
    // failed.
    errno = 0;
    if (!theImage.open(argv[1])) {
        reportOpenFailure();
        return 1;
    }
    runPasses(kTrelkSink);
    // Comes after the passes, as the sink names files on standard output until they end.
    bool consoleOk = finishConsole();
    return consoleOk && !outputFailed ? 0 : 1;
}
