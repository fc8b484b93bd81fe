#include "show/show.h"

#include <getopt.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "show/anomalies.h"
#include "show/disk_facts.h"
#include "show/listing.h"
#include "show/out.h"
#include "show/output.h"
#include "show/sums.h"
#include "show/verdict.h"
#include "tool/tool_state.h"

namespace {

constexpr char kUsage[] =
    "Usage: trelk-show [OPTION]... IMAGE.d88...\n"
    "Show the disks, tracks and sector headers of D88 images, what is wrong with\n"
    "them, and what trelk would cut from each. Writes no file.\n"
    "\n"
    "  -a, --as-d88   list a file that is not a D88 image as one all the same: its\n"
    "                 disk table, tracks and anomalies (left out of the text)\n"
    "  -b, --brief    leave out the track and sector listing\n"
    "  -d, --disk N   list only disk N (counted from 0); the plan stays whole\n"
    "  -j, --json     write one JSON document instead of text\n"
    "  -1, --oneline  one line per image: verdict, disks, media, files, anomalies\n"
    "  -s, --sums     the SHA-256 of each file trelk would write, as sha256sum writes\n"
    "                 them, for `sha256sum -c` after trelk has run (one image)\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Exit status: 0 when every image was shown, 1 when an image could not be opened\n"
    "(or has no disk N) or standard output could not be written, 2 for a wrong\n"
    "command line.\n";

enum class Mode { kText, kJson, kSums, kOneline };

// The reason an image could not be opened. The reader also refuses what it cannot read
// at any position, such as a directory or a pipe, without an errno of its own.
int openError(const char* path) {
    if (errno != 0) {
        return errno;
    }
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? EISDIR : ESPIPE;
}

const show::ShowWriter* writer = nullptr;
int only = -1;  // --disk
int anomalyCount = 0;

// With --disk, the notes of that disk and of the image as a whole.
void writeAnomaly(const show::Anomaly& a) {
    if (only < 0 || a.disk < 0 || a.disk == only) {
        writer->anomaly(a);
        ++anomalyCount;
    }
}

// Each image starts from the state a fresh trelk run starts from.
bool showImage(const char* path, Mode mode, bool tracks, int onlyDisk, bool asD88) {
    bool json = mode == Mode::kJson;
    resetToolState();
    errno = 0;
    if (!theImage.open(path)) {
        int error = openError(path);
        std::fflush(stdout);
        std::fprintf(stderr, "trelk-show: %s: %s\n", path, std::strerror(error));
        if (json) {
            show::jsonFailure(path, error);
        }
        return false;
    }
    show::ImageListing listing;
    listing.path = path;
    if (!show::readListing(listing)) {
        int error = errno != 0 ? errno : EIO;
        std::fflush(stdout);
        std::fprintf(stderr, "trelk-show: %s: %s\n", path, std::strerror(error));
        return false;
    }
    if (onlyDisk >= listing.diskCount) {
        std::fflush(stdout);
        std::fprintf(stderr, "trelk-show: %s: no disk %d (it holds %d)\n", path, onlyDisk,
                     listing.diskCount);
        if (json) {
            show::jsonError(path, "no such disk");
        }
        return false;
    }
    listing.onlyDisk = onlyDisk;
    listing.asD88 = asD88;
    show::readDiskFacts(listing);
    listing.verdict = show::judgeImage(listing);
    const show::ShowWriter& w = json                     ? show::kJsonWriter
                                : mode == Mode::kSums    ? show::kSumsWriter
                                : mode == Mode::kOneline ? show::kOnelineWriter
                                                         : show::kTextWriter;
    writer = &w;
    only = onlyDisk;
    w.imageStart(listing);
    // Each track is walked once, for its listing and its anomalies.
    static show::TrackView view;
    static show::AnomalyFacts facts;
    facts.tracks.assign(listing.walks.size(), show::TrackFacts{});
    facts.dupIds.clear();
    for (const show::DiskEntry& d : listing.disks) {
        if (onlyDisk >= 0 && d.index != onlyDisk) {
            continue;
        }
        w.diskStart(d, tracks);
        if (d.sameAs < 0) {
            theImage.selectDisk(d.index);
            for (int t = 0; t < d88::kTrackCount && !show::outFailed(); ++t) {
                if (d.trackOffsets[t] != 0) {
                    show::walkTrack(listing, d, t, view);
                    show::noteTrack(listing, d, view, facts);
                    if (tracks) {
                        w.track(view);
                    }
                }
            }
        }
        w.diskEnd(d, tracks);
        if (show::outFailed()) {
            return true;  // the run ends with what it could not write
        }
    }
    w.anomaliesStart();
    anomalyCount = 0;
    show::listAnomalies(listing, facts, writeAnomaly);
    int anomalies = anomalyCount;
    w.anomaliesEnd(anomalies);
    show::PlanTotals totals;
    w.plan(listing, totals);
    w.imageEnd(listing, totals, anomalies);
    return true;
}

}  // namespace

int runShow(int argc, char** argv) {
    static const option kOptions[] = {{"as-d88", no_argument, nullptr, 'a'},
                                      {"brief", no_argument, nullptr, 'b'},
                                      {"disk", required_argument, nullptr, 'd'},
                                      {"json", no_argument, nullptr, 'j'},
                                      {"oneline", no_argument, nullptr, '1'},
                                      {"sums", no_argument, nullptr, 's'},
                                      {"help", no_argument, nullptr, 'h'},
                                      {"version", no_argument, nullptr, 'V'},
                                      {nullptr, 0, nullptr, 0}};
    show::resetOut();
    optind = 0;  // getopt starts afresh, for a harness that runs many times in one process
    bool tracks = true, asD88 = false;
    Mode mode = Mode::kText;
    int modes = 0, onlyDisk = -1;
    int c;
    while ((c = getopt_long(argc, argv, "abd:j1shV", kOptions, nullptr)) != -1) {
        switch (c) {
            case 'a':
                asD88 = true;
                break;
            case 'b':
                tracks = false;
                break;
            case 'd': {
                char* end = nullptr;
                errno = 0;
                long n = std::strtol(optarg, &end, 10);
                if (*optarg < '0' || *optarg > '9' || *end != '\0' || errno != 0 || n > 1000) {
                    std::fprintf(stderr,
                                 "trelk-show: --disk wants a disk number, not '%s'\n"
                                 "Try 'trelk-show --help'.\n",
                                 optarg);
                    return 2;
                }
                onlyDisk = static_cast<int>(n);
                break;
            }
            case 'j':
                mode = Mode::kJson;
                ++modes;
                break;
            case '1':
                mode = Mode::kOneline;
                ++modes;
                break;
            case 's':
                mode = Mode::kSums;
                ++modes;
                break;
            case 'h':
                show::out("%s", kUsage);
                return show::finishOut() ? 0 : 1;
            case 'V':
                show::out("trelk-show %s\n", TRELK_VERSION);
                return show::finishOut() ? 0 : 1;
            default:
                std::fputs("Try 'trelk-show --help'.\n", stderr);
                return 2;
        }
    }
    if (optind >= argc) {
        std::fputs("trelk-show: no image given\nTry 'trelk-show --help'.\n", stderr);
        return 2;
    }
    if (modes > 1) {
        std::fputs(
            "trelk-show: --json, --oneline and --sums exclude each other\n"
            "Try 'trelk-show --help'.\n",
            stderr);
        return 2;
    }
    if (mode == Mode::kSums && argc - optind != 1) {
        std::fputs(
            "trelk-show: --sums takes one image, as trelk does\n"
            "Try 'trelk-show --help'.\n",
            stderr);
        return 2;
    }
    bool json = mode == Mode::kJson;
    int status = 0;
    if (json) {
        show::jsonBegin();
    }
    for (int i = optind; i < argc && !show::outFailed(); ++i) {
        if (mode == Mode::kText && i > optind) {
            show::out("\n");
        }
        if (!showImage(argv[i], mode, tracks && mode != Mode::kSums && mode != Mode::kOneline,
                       onlyDisk, asD88)) {
            status = 1;
        }
    }
    if (json) {
        show::jsonEnd();
    }
    return show::finishOut() ? status : 1;
}
