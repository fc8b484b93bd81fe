/*
 * Reads the command line, picks one output mode and shows each image in turn. runShow checks the
 * options and calls showImage per image, which opens it, reads its listing, facts and verdict, and
 * then either draws a map or drives a ShowWriter through disks, tracks, anomalies and plan. A
 * gzip'd file leads through showContent back into showImage once, for the content. The open image
 * and the anomaly state are global and are set again for each image, so what must outlast the
 * nested call is kept in locals.
 */
#include "show/show.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image/image_source.h"
#include "show/anomalies.h"
#include "show/disk_facts.h"
#include "show/gzip_content.h"
#include "show/listing.h"
#include "show/map.h"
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
    "  -1, --oneline  one line per image: verdict, disks, media, files, anomalies,\n"
    "                 size, CRC32 and SHA-1\n"
    "  -m, --map      draw each disk, a row per track and a character per sector:\n"
    "                 its state, whether trelk reads it, where trelk's files begin\n"
    "      --svg      the same map of one image as an SVG document\n"
    "  -s, --sums[=FORMAT]\n"
    "                 a line for each file trelk would write, for a checker after\n"
    "                 trelk has run (one image); FORMAT is sha256 (the default),\n"
    "                 sha1 or md5 (for sha256sum -c ...), sfv (CRC32, for rhash -c or\n"
    "                 cksfv -f) or hashdeep (for hashdeep -a -k)\n"
    "      --image-sums[=FORMAT]\n"
    "                 the same lines for the image files themselves, by their paths\n"
    "      --all-digests  in text, each disk's and file's MD5 and SHA-256 too\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Exit status: 0 when every image was shown, 1 when an image could not be opened\n"
    "(or has no disk N) or standard output could not be written, 2 for a wrong\n"
    "command line.\n";

// kImageSums is dealt with in runShow and does not reach showImage; kMap and kSvg do, but use no
// ShowWriter.
enum class Mode { kText, kJson, kSums, kImageSums, kOneline, kMap, kSvg };

// Above the value of any option letter, so it cannot be mistaken for one in the switch of runShow.
constexpr int kSvgOption = 256;  // long only

// The reason an image could not be opened, as errno or the reader tells it.
int openError() {
    // The caller sets errno to 0 before the open, so a value found here was set since then; EIO
    // stands for a failure that set none.
    return errno != 0 ? errno : EIO;
}

// One line on standard error for an image that could not be opened.
void reportOpenFailure(const char* path, int error) {
    // Standard output is buffered and standard error is not, so what was already shown is pushed
    // out first to keep the two in order on a terminal.
    std::fflush(stdout);
    if (image_source::lastFailure() == image_source::Failure::kTooLong) {
        std::fprintf(stderr, "trelk-show: %s: longer than %s, the most taken from a pipe\n", path,
                     image_source::kMaxStreamText);
    } else if (image_source::lastFailure() == image_source::Failure::kNotKept) {
        std::fprintf(stderr, "trelk-show: %s: cannot keep what the pipe gave: %s\n", path,
                     std::strerror(error));
    } else {
        std::fprintf(stderr, "trelk-show: %s: %s\n", path, std::strerror(error));
    }
}

// These three serve writeAnomaly, which is handed to listAnomalies as a plain function and so
// cannot be given the writer or the disk number.
const show::ShowWriter* writer = nullptr;
int only = -1;  // --disk
int anomalyCount = 0;

// With --disk, the notes of that disk (or of a run of disks that holds it) and those on the
// image as a whole, which say what the disk is part of; the count is of the notes listed.
void writeAnomaly(const show::Anomaly& a) {
    // lastDisk is -1 for a note on one disk, and the max turns that into a range of that disk
    // alone. A note on disks 2 to 5 is listed for --disk 4, one on disk 2 alone is not.
    if (only < 0 || a.disk < 0 || (a.disk <= only && only <= std::max(a.disk, a.lastDisk))) {
        writer->anomaly(a);
        ++anomalyCount;
    }
}

// Each image starts from the state a fresh trelk run starts from.
bool showImage(const char* path, Mode mode, bool tracks, int onlyDisk, bool asD88,
               const char* shown = nullptr);

// After a gzip'd file's own listing, the D88 image inside it, for text and JSON: once,
// not the content of a content.
bool showContent(const show::ImageListing& listing, Mode mode, bool tracks, int onlyDisk,
                 bool asD88, bool inner) {
    // Only the first reason, the chief one, decides. `inner` stops the recursion after one level,
    // and the modes without nested output return true so that the exit status is unaffected.
    if (inner || (mode != Mode::kText && mode != Mode::kJson) || listing.verdict.reasons.empty() ||
        std::strcmp(listing.verdict.reasons[0].key, "gzip") != 0) {
        return true;
    }
    show::GzipContent content = show::unpackGzip(listing.source.c_str());
    bool listed = content.fd >= 0 && content.size > 0;
    if (mode == Mode::kJson) {
        show::jsonContentStart(content, listed);
    } else {
        show::textContentStart(listing.path, content, listed);
    }
    // Content that cannot be unpacked, or is empty, does not make the image count as failed; only
    // a nested showImage can do that.
    bool ok = true;
    if (listed) {
        ok = showImage(show::contentPath(content).c_str(), mode, tracks, onlyDisk, asD88,
                       listing.path.c_str());
    }
    // Called whether or not an image followed, to pair with jsonContentStart.
    if (mode == Mode::kJson) {
        show::jsonContentEnd(listed);
    }
    // Closed only now, since the nested showImage has been reading the content by its path.
    show::closeContent(content);
    return ok;
}

bool showImage(const char* path, Mode mode, bool tracks, int onlyDisk, bool asD88,
               const char* shown) {
    // `shown` is given only for gzip content. Messages then name the outer file with a suffix, and
    // the listing carries the outer path, while the bytes are read from `path`.
    bool inner = shown != nullptr;
    std::string named = inner ? std::string(shown) + " (gzip content)" : path;
    shown = inner ? shown : path;
    bool json = mode == Mode::kJson;
    resetToolState();
    // A pipe named before gives its bytes afresh.
    image_source::letGo();
    // Cleared so that openError does not report what an earlier call left behind.
    errno = 0;
    if (!theImage.open(path)) {
        int error = openError();
        reportOpenFailure(named.c_str(), error);
        if (json) {
            show::jsonFailure(shown, error);
        }
        return false;
    }
    show::ImageListing listing;
    listing.path = shown;
    listing.source = path;
    listing.unpacked = inner;
    if (!show::readListing(listing)) {
        int error = errno != 0 ? errno : EIO;
        std::fflush(stdout);
        std::fprintf(stderr, "trelk-show: %s: %s\n", named.c_str(), std::strerror(error));
        return false;
    }
    // Disks count from 0, so an image of 2 disks refuses --disk 2. Without --disk the value is -1,
    // which always passes.
    if (onlyDisk >= listing.diskCount) {
        std::fflush(stdout);
        std::fprintf(stderr, "trelk-show: %s: no disk %d (it holds %d)\n", named.c_str(), onlyDisk,
                     listing.diskCount);
        if (json) {
            show::jsonError(shown, "no such disk");
        }
        return false;
    }
    listing.onlyDisk = onlyDisk;
    listing.asD88 = asD88;
    // The facts are filled in before the verdict is asked for, and onlyDisk and asD88 are set
    // before both.
    show::readDiskFacts(listing);
    listing.verdict = show::judgeImage(listing);
    // The map takes its own way out: no writer is chosen, and neither the anomalies nor the plan
    // below are run from here.
    if (mode == Mode::kMap || mode == Mode::kSvg) {
        show::writeMap(listing, mode == Mode::kSvg ? show::kSvgMap : show::kTextMap,
                       mode == Mode::kSvg);
        return true;
    }
    const show::ShowWriter& w = json                     ? show::kJsonWriter
                                : mode == Mode::kSums    ? show::kSumsWriter
                                : mode == Mode::kOneline ? show::kOnelineWriter
                                                         : show::kTextWriter;
    // Set before listAnomalies runs, because writeAnomaly reads both.
    writer = &w;
    only = onlyDisk;
    w.imageStart(listing);
    // Each track is walked once, for its listing and its anomalies.
    static show::TrackView view;
    // Static like the view, so its storage is shared by all calls. The nested call for gzip
    // content comes after the last use here, so it may overwrite both.
    static show::AnomalyFacts facts;
    // One fresh entry for each walk of the listing, so that nothing noted for the image before
    // remains.
    facts.tracks.assign(listing.walks.size(), show::TrackFacts{});
    facts.dupIds.clear();
    for (const show::DiskEntry& d : listing.disks) {
        if (onlyDisk >= 0 && d.index != onlyDisk) {
            continue;
        }
        w.diskStart(d, tracks);
        // A disk at the same offset as an earlier one gets its start and end but no tracks, as
        // these were walked with the earlier disk.
        if (d.sameAs < 0) {
            // Selects the disk on the shared image before any of its tracks is walked.
            theImage.selectDisk(d.index);
            for (int t = 0; t < d88::kTrackCount && !show::outFailed(); ++t) {
                if (show::isTrack(d, t)) {
                    show::walkTrack(listing, d, t, view);
                    show::noteTrack(listing, d, view, facts);
                    // Only the writing is left out with --brief: the walk and noteTrack still run,
                    // because the anomalies are drawn from them.
                    if (tracks) {
                        w.track(view);
                    }
                }
            }
        }
        w.diskEnd(d, tracks);
        if (show::outFailed()) {
            // Returning true loses nothing: the failure is remembered, so the loop in runShow
            // stops and finishOut turns the status into 1.
            return true;  // the run ends with what it could not write
        }
    }
    w.anomaliesStart();
    anomalyCount = 0;
    show::listAnomalies(listing, facts, writeAnomaly);
    // Given back before the plan, whose sweep needs the memory.
    std::vector<show::TrackFacts>().swap(facts.tracks);
    std::vector<std::uint32_t>().swap(facts.dupIds);
    // Copied out of the global, because for JSON the nested image runs before imageEnd and counts
    // its own anomalies there.
    int anomalies = anomalyCount;
    w.anomaliesEnd(anomalies);
    show::PlanTotals totals;
    // Must be set before the plan, which compares each file's disk with it while counting.
    totals.scope = onlyDisk;
    w.plan(listing, totals);
    bool ok = true;
    // In JSON the content goes inside this image's entry, so it is written before imageEnd closes
    // it; in text it follows as a listing of its own.
    if (json) {
        ok = showContent(listing, mode, tracks, onlyDisk, asD88, inner);
    }
    w.imageEnd(listing, totals, anomalies);
    if (!json) {
        ok = showContent(listing, mode, tracks, onlyDisk, asD88, inner);
    }
    return ok;
}

// A command line that cannot be run: the message, where to look, and the status 2.
[[gnu::format(printf, 1, 2)]] int usageError(const char* format, ...) {
    va_list args, again;
    va_start(args, format);
    // Formatting takes two passes, one to measure and one to write, and the first uses up its
    // argument list, so the second needs a copy.
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // One byte more than the message, for the NUL that vsnprintf writes; pop_back drops it again.
    // A negative length, a failed format, leaves an empty message.
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    text.pop_back();
    std::fprintf(stderr, "trelk-show: %s\nTry 'trelk-show --help'.\n", text.c_str());
    return 2;
}

// What getopt found wrong, named as the user wrote it: `arg` is the argument it was in.
int optionError(int c, const char* arg) {
    std::string name = arg;
    if (name.rfind("--", 0) == 0) {
        // Cuts off a value, so that --brief=x is named as --brief.
        name = name.substr(0, name.find('='));
    } else if (optopt != 0) {
        // In a group of short options such as -bx, optopt holds the one letter at fault, and only
        // that is named.
        name = std::string("-") + static_cast<char>(optopt);
    }
    if (c == ':') {
        return usageError("option '%s' needs an argument", name.c_str());
    }
    // For a long option, optopt is nonzero when the option is known but was given a value it does
    // not take, and 0 when the name is unknown.
    if (name.rfind("--", 0) == 0 && std::strchr(arg, '=') != nullptr && optopt != 0) {
        return usageError("option '%s' takes no argument", name.c_str());
    }
    return usageError("unknown option '%s'", name.c_str());
}

}  // namespace

int runShow(int argc, char** argv) {
    // The last field is what the switch below sees. 'I' and 'A' are not in the short option
    // string, so those two exist only in their long form.
    static const option kOptions[] = {{"as-d88", no_argument, nullptr, 'a'},
                                      {"brief", no_argument, nullptr, 'b'},
                                      {"disk", required_argument, nullptr, 'd'},
                                      {"json", no_argument, nullptr, 'j'},
                                      {"oneline", no_argument, nullptr, '1'},
                                      {"sums", optional_argument, nullptr, 's'},
                                      {"image-sums", optional_argument, nullptr, 'I'},
                                      {"all-digests", no_argument, nullptr, 'A'},
                                      {"map", no_argument, nullptr, 'm'},
                                      {"svg", no_argument, nullptr, kSvgOption},
                                      {"help", no_argument, nullptr, 'h'},
                                      {"version", no_argument, nullptr, 'V'},
                                      {nullptr, 0, nullptr, 0}};
    // Clears a write failure left by an earlier run in the same process, which would silence all
    // output of this one.
    show::resetOut();
    optind = 0;  // getopt starts afresh, for a harness that runs many times in one process
    opterr = 0;  // its own messages would name the program by its whole path
    bool tracks = true, asD88 = false;
    Mode mode = Mode::kText;
    int modes = 0, onlyDisk = -1;
    bool allDigests = false;
    show::SumsFormat format = show::SumsFormat::kSha256;
    int c;
    // The leading colon makes getopt return ':' for a missing argument and '?' for other errors,
    // which optionError tells apart.
    while ((c = getopt_long(argc, argv, ":abd:j1smhV", kOptions, nullptr)) != -1) {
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
                // strtol would take leading blanks and a sign, so the first character must be a
                // digit. This refuses "-1", " 3" and an empty argument, and the test of *end
                // refuses "3x".
                if (*optarg < '0' || *optarg > '9' || *end != '\0') {
                    return usageError("--disk wants a disk number, not '%s'", optarg);
                }
                // errno catches what does not fit a long, and the comparison what fits a long but
                // not the int it is stored in.
                if (errno != 0 || n > INT_MAX) {
                    return usageError("--disk %s: the number is too large to read", optarg);
                }
                onlyDisk = static_cast<int>(n);
                break;
            }
            case 'j':
                mode = Mode::kJson;
                // Each mode option adds to the count, so giving the same one twice is refused as
                // well.
                ++modes;
                break;
            case '1':
                mode = Mode::kOneline;
                ++modes;
                break;
            case 's':
            case 'I':
                // Without a FORMAT optarg is null and the format stays as it was, SHA-256 unless
                // an earlier option changed it.
                if (optarg != nullptr && !show::parseSumsFormat(optarg, &format)) {
                    return usageError("no sums format '%s': sha256, sha1, md5, sfv or hashdeep",
                                      optarg);
                }
                mode = c == 's' ? Mode::kSums : Mode::kImageSums;
                ++modes;
                break;
            case 'A':
                allDigests = true;
                break;
            case 'm':
                mode = Mode::kMap;
                ++modes;
                break;
            case kSvgOption:
                mode = Mode::kSvg;
                ++modes;
                break;
            case 'h':
                // Acts at once: options after this one are not looked at, and no image is needed.
                show::out("%s", kUsage);
                return show::finishOut() ? 0 : 1;
            case 'V':
                show::out("trelk-show %s\n", TRELK_VERSION);
                return show::finishOut() ? 0 : 1;
            default:
                return optionError(c, argv[optind - 1]);
        }
    }
    if (optind >= argc) {
        return usageError("no image given");
    }
    if (modes > 1) {
        return usageError(
            "--json, --oneline, --sums, --image-sums, --map and --svg exclude each other");
    }
    if (onlyDisk >= 0 && mode == Mode::kImageSums) {
        return usageError("--disk does not go with --image-sums, which hashes whole files");
    }
    if (onlyDisk >= 0 && (mode == Mode::kSums || mode == Mode::kOneline)) {
        return usageError("--disk goes with neither --oneline nor --sums");
    }
    // getopt_long has moved the options to the front, so what remains from optind on are the
    // images.
    if (mode == Mode::kSums && argc - optind != 1) {
        return usageError("--sums takes one image, as trelk does");
    }
    if (mode == Mode::kSvg && argc - optind != 1) {
        return usageError("--svg takes one image");
    }
    show::setSumsFormat(format, argc, argv);
    show::textAllDigests(allDigests);
    if (mode == Mode::kImageSums) {
        bool ok = show::writeImageSums(argv + optind, argc - optind);
        // finishOut comes first in the condition so that the output is flushed even when a file
        // could not be hashed.
        return show::finishOut() && ok ? 0 : 1;
    }
    bool json = mode == Mode::kJson;
    int status = 0;
    if (json) {
        show::jsonBegin();
    }
    // An image that fails only sets the status and the next one is still shown; lost output ends
    // the loop.
    for (int i = optind; i < argc && !show::outFailed(); ++i) {
        // A blank line between images, not before the first; the other modes add nothing here.
        if ((mode == Mode::kText || mode == Mode::kMap) && i > optind) {
            show::out("\n");
        }
        if (!showImage(argv[i], mode, tracks && mode != Mode::kSums && mode != Mode::kOneline,
                       onlyDisk, asD88)) {
            status = 1;
        }
    }
    // Written even after failures, so that what jsonBegin opened is closed.
    if (json) {
        show::jsonEnd();
    }
    if (!show::sumsWritten()) {
        status = 1;
    }
    // Lost output gives 1 whatever the images gave; otherwise the collected status stands.
    return show::finishOut() ? status : 1;
}
