#include "show/show.h"

#include <getopt.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "show/listing.h"
#include "show/output.h"
#include "show/plan.h"
#include "tool/tool_state.h"

namespace {

constexpr char kUsage[] =
    "Usage: trelk-show [OPTION]... IMAGE.d88...\n"
    "Show the disks, tracks and sector headers of D88 images, what is wrong with them,\n"
    "and what trelk would cut from each. Writes no file.\n"
    "\n"
    "  -b, --brief    leave out the track and sector listing\n"
    "  -j, --json     write one JSON document instead of text\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Exit status: 0 when every image was shown, 1 when an image could not be opened,\n"
    "2 for a wrong command line.\n";

// The reason an image could not be opened. The reader also refuses what it cannot read
// at any position, such as a directory or a pipe, without an errno of its own.
int openError(const char* path) {
    if (errno != 0) {
        return errno;
    }
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? EISDIR : ESPIPE;
}

// Each image starts from the state a fresh trelk run starts from.
bool showImage(const char* path, bool json, bool tracks) {
    resetToolState();
    errno = 0;
    if (!theImage.open(path)) {
        int error = openError(path);
        std::fprintf(stderr, "trelk-show: %s: %s\n", path, std::strerror(error));
        if (json) {
            show::addJsonFailure(path, error);
        }
        return false;
    }
    show::ImageReport report = {};
    report.path = path;
    show::makePlan(report);
    if (!show::makeListing(report)) {
        int error = errno != 0 ? errno : EIO;
        std::fprintf(stderr, "trelk-show: %s: %s\n", path, std::strerror(error));
        return false;
    }
    if (json) {
        show::addJsonImage(report, tracks);
    } else {
        show::printText(report, tracks);
    }
    return true;
}

}  // namespace

int runShow(int argc, char** argv) {
    static const option kOptions[] = {{"brief", no_argument, nullptr, 'b'},
                                      {"json", no_argument, nullptr, 'j'},
                                      {"help", no_argument, nullptr, 'h'},
                                      {"version", no_argument, nullptr, 'V'},
                                      {nullptr, 0, nullptr, 0}};
    bool json = false, tracks = true;
    int c;
    while ((c = getopt_long(argc, argv, "bjhV", kOptions, nullptr)) != -1) {
        switch (c) {
            case 'b':
                tracks = false;
                break;
            case 'j':
                json = true;
                break;
            case 'h':
                std::fputs(kUsage, stdout);
                return 0;
            case 'V':
                std::printf("trelk-show %s\n", TRELK_VERSION);
                return 0;
            default:
                std::fputs("Try 'trelk-show --help'.\n", stderr);
                return 2;
        }
    }
    if (optind >= argc) {
        std::fputs("trelk-show: no image given\nTry 'trelk-show --help'.\n", stderr);
        return 2;
    }
    int status = 0;
    for (int i = optind; i < argc; ++i) {
        if (!json && i > optind) {
            std::printf("\n");
        }
        if (!showImage(argv[i], json, tracks)) {
            status = 1;
        }
    }
    if (json) {
        show::printJson();
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "trelk-show: cannot write standard output: %s\n",
                     std::strerror(errno != 0 ? errno : EIO));
        return 1;
    }
    return status;
}
