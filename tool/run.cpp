/*
 * Opens the image, runs both passes with trelk's sink and returns 1 for wrong usage, an image that
 * does not open, lost console output or a failed file.
 */
#include "tool/run.h"

#include <cstdio>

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

}  // namespace

int runTrelk(int argc, char** argv) {
    if (argc != 2) {
        std::fputs(kUsageMessage, stderr);
        return 1;
    }
    if (!theImage.open(argv[1])) {
        std::fputs(kOpenFailedMessage, stderr);
        return 1;
    }
    runPasses(kTrelkSink);
    // Called before outputFailed is tested, so standard output is flushed either way.
    bool consoleOk = finishConsole();
    return consoleOk && !outputFailed ? 0 : 1;
}
