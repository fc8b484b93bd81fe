#include "show/show.h"

#include <getopt.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "show/anomalies.h"
#include "show/listing.h"
#include "show/out.h"
#include "show/output.h"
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

const show::ShowWriter* writer = nullptr;

void writeAnomaly(const show::Anomaly& a) {
    writer->anomaly(a);
}

// Each image starts from the state a fresh trelk run starts from.
bool showImage(const char* path, bool json, bool tracks) {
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
    const show::ShowWriter& w = json ? show::kJsonWriter : show::kTextWriter;
    writer = &w;
    w.imageStart(listing);
    // Each track is walked once, for its listing and its anomalies.
    static show::TrackView view;
    static show::AnomalyFacts facts;
    facts.tracks.assign(listing.walks.size(), show::TrackFacts{});
    facts.dupIds.clear();
    for (const show::DiskEntry& d : listing.disks) {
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
    int anomalies = show::listAnomalies(listing, facts, writeAnomaly);
    w.anomaliesEnd(anomalies);
    show::PlanTotals totals;
    w.plan(listing, totals);
    w.imageEnd(listing, totals, anomalies);
    return true;
}

}  // namespace

int runShow(int argc, char** argv) {
    static const option kOptions[] = {{"brief", no_argument, nullptr, 'b'},
                                      {"json", no_argument, nullptr, 'j'},
                                      {"help", no_argument, nullptr, 'h'},
                                      {"version", no_argument, nullptr, 'V'},
                                      {nullptr, 0, nullptr, 0}};
    show::resetOut();
    optind = 0;  // getopt starts afresh, for a harness that runs many times in one process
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
    int status = 0;
    if (json) {
        show::jsonBegin();
    }
    for (int i = optind; i < argc && !show::outFailed(); ++i) {
        if (!json && i > optind) {
            show::out("\n");
        }
        if (!showImage(argv[i], json, tracks)) {
            status = 1;
        }
    }
    if (json) {
        show::jsonEnd();
    }
    return show::finishOut() ? status : 1;
}
