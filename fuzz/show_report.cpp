/*
 * Turns a JSON report into a ShowReport without building a document tree, and measures how wide
 * the lines of a text report are. Parser events reach Collector, which keeps the current place in
 * the document as a path string and looks it up in fields(). A place found there has its type
 * checked and its value stored in the report, while any other place is passed over. Disks, tracks
 * and files are appended as their objects open, and later values go to the last one appended, so
 * the result relies on the document's nesting. The text check and the small file reader share no
 * state with the parser.
 */
#include "fuzz/show_report.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "fuzz/harness_support.h"

namespace trelkfuzz {
namespace {

using json = nlohmann::json;

// The fields kept, by where they stand: keys from the top joined by '/', "[]" for an
// element of an array.
enum class Field {
    kImage,
    kDiskCount,
    kFileSize,
    kImageSha256,
    kImageSha1,
    kImageCrc32,
    kD88,
    kReasonKey,
    kReason,
    kDisk,
    kDiskIndex,
    kSameAs,
    kTrack,
    kTrackIndex,
    kRefused,
    kCapped,
    kJoins,
    kJoinDisk,
    kJoinTrack,
    kJoinRecord,
    kJoinStep,
    kSector,
    kC,
    kH,
    kR,
    kN,
    kFile,
    kFileName,
    kFileLength,
    kFileSha256,
    kSummaryFiles,
    kMusicFiles,
    kStaleFiles,
    kAnomalies,
};

// Built once, on the first call, and looked up for every value and container. The full path is the
// key, so equal names stay apart: "/images/[]/disks/[]/index" is kDiskIndex, while the same with
// "/tracks/[]/index" after the disk is kTrackIndex.
const std::unordered_map<std::string, Field>& fields() {
    static const std::unordered_map<std::string, Field> map = [] {
        const std::string image = "/images/[]", disk = image + "/disks/[]",
                          track = disk + "/tracks/[]", sector = track + "/sectors/[]",
                          file = image + "/plan/files/[]";
        return std::unordered_map<std::string, Field>{
            {image, Field::kImage},
            {image + "/diskCount", Field::kDiskCount},
            {image + "/fileSize", Field::kFileSize},
            {image + "/digests/sha256", Field::kImageSha256},
            {image + "/digests/sha1", Field::kImageSha1},
            {image + "/digests/crc32", Field::kImageCrc32},
            {image + "/verdict/d88", Field::kD88},
            {image + "/verdict/reason", Field::kReasonKey},
            {image + "/verdict/reasons/[]", Field::kReason},
            {disk, Field::kDisk},
            {disk + "/index", Field::kDiskIndex},
            {disk + "/sameAs", Field::kSameAs},
            {track, Field::kTrack},
            {track + "/index", Field::kTrackIndex},
            {track + "/refused", Field::kRefused},
            {track + "/capped", Field::kCapped},
            {track + "/joins", Field::kJoins},
            {track + "/joins/disk", Field::kJoinDisk},
            {track + "/joins/track", Field::kJoinTrack},
            {track + "/joins/record", Field::kJoinRecord},
            {track + "/joins/step", Field::kJoinStep},
            {sector, Field::kSector},
            {sector + "/c", Field::kC},
            {sector + "/h", Field::kH},
            {sector + "/r", Field::kR},
            {sector + "/n", Field::kN},
            {file, Field::kFile},
            {file + "/name", Field::kFileName},
            {file + "/length", Field::kFileLength},
            {file + "/digests/sha256", Field::kFileSha256},
            {image + "/summary/files", Field::kSummaryFiles},
            {image + "/summary/musicFiles", Field::kMusicFiles},
            {image + "/summary/staleFiles", Field::kStaleFiles},
            {image + "/summary/anomalies", Field::kAnomalies},
        };
    }();
    return map;
}

// The handler json::sax_parse calls for each event; returning true lets the parse go on. Between
// events, path is the place of the value that comes next or was just read, and frames holds one
// entry per open container.
class Collector {
  public:
    explicit Collector(ShowReport& r) : report(r) {}

    bool null() { return scalar(Kind::kNull, 0, false, nullptr); }
    bool boolean(bool v) { return scalar(Kind::kBool, 0, v, nullptr); }
    bool number_integer(json::number_integer_t v) {
        return scalar(Kind::kNumber, v, false, nullptr);
    }
    bool number_unsigned(json::number_unsigned_t v) {
        // A value above INT64_MAX is pinned to it, since a plain cast would make it negative and
        // it could then pass for the -1 of a field not given.
        return scalar(Kind::kNumber, v > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(v),
                      false, nullptr);
    }
    bool number_float(json::number_float_t, const json::string_t&) {
        // The value is dropped because no field accepts kFloat: a kept field written as 1.0 fails
        // in expect(), and elsewhere the number doesn't matter.
        return scalar(Kind::kFloat, 0, false, nullptr);
    }
    bool string(json::string_t& v) { return scalar(Kind::kString, 0, false, &v); }
    // JSON text has no binary values; the parser's handler interface requires the method all the
    // same.
    bool binary(json::binary_t&) { return true; }
    bool start_object(std::size_t) {
        startContainer(false);
        return true;
    }
    bool key(json::string_t& k) {
        // Cutting back to the object's own path removes the previous key and whatever was added
        // below it, so sibling keys don't pile up.
        path.resize(frames.back().base);
        path += '/';
        path += k;
        return true;
    }
    bool end_object() {
        path.resize(frames.back().base);  // the object's own place
        Field f;
        // The ID is packed only when the sector's object closes, so its four keys may come in any
        // order. C 1, H 0, R 3, N 1 gives 0x01030001. Each value is masked to a byte first, so a
        // larger one can't spill into its neighbour.
        if (known(f) && f == Field::kSector && !report.tracks.empty()) {
            report.tracks.back().ids.push_back(static_cast<std::uint32_t>(
                (c & 0xFF) | (h & 0xFF) << 8 | (r & 0xFF) << 16 | (n & 0xFF) << 24));
        }
        endContainer();
        return true;
    }
    bool start_array(std::size_t) {
        startContainer(true);
        // Added after the frame is pushed, so the frame's base leaves it out. All elements then
        // share one path, whatever their position, and end_array() cuts it off again.
        path += "/[]";
        return true;
    }
    bool end_array() {
        endContainer();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        // Stops the parse and makes sax_parse return false, which readShowReport() hands on.
        return false;
    }

  private:
    enum class Kind { kNull, kBool, kNumber, kFloat, kString, kObject, kArray };

    // What each field must be; fail() names the field that is something else.
    static bool fits(Field f, Kind k) {
        switch (f) {
            case Field::kImage:
            case Field::kDisk:
            case Field::kTrack:
            case Field::kSector:
            case Field::kFile:
                return k == Kind::kObject;
            case Field::kImageSha256:
            case Field::kImageSha1:
            case Field::kImageCrc32:
            case Field::kReason:
            case Field::kD88:
            case Field::kFileName:
            case Field::kFileSha256:
                return k == Kind::kString;
            case Field::kRefused:
            case Field::kCapped:
                return k == Kind::kBool;
            // Null is a proper value for this and the next two fields, and scalar() and
            // startContainer() treat it as "none".
            case Field::kSameAs:
                return k == Kind::kNull || k == Kind::kNumber;
            case Field::kReasonKey:
                return k == Kind::kNull || k == Kind::kString;
            case Field::kJoins:
                return k == Kind::kNull || k == Kind::kObject;
            default:
                return k == Kind::kNumber;
        }
    }

    // Callers read the value right after this, so they count on fail() not returning.
    void expect(Field f, Kind k) const {
        if (!fits(f, k)) {
            fail("--json: %s is of another type", path.c_str());
        }
    }

    struct Frame {
        std::size_t base;  // the length of the container's own path
    };

    // f is set only when this returns true; callers must not read it otherwise.
    bool known(Field& f) const {
        auto it = fields().find(path);
        if (it == fields().end()) {
            return false;
        }
        f = it->second;
        return true;
    }

    // Appends the report's entry for a known container, with its defaults, to be filled in as its
    // keys arrive.
    void startContainer(bool array) {
        Field f;
        if (known(f)) {
            expect(f, array ? Kind::kArray : Kind::kObject);
            switch (f) {
                case Field::kImage:
                    ++report.images;
                    break;
                case Field::kDisk:
                    report.disks.push_back({});
                    // The disk's tracks are appended while its object is open, so they lie
                    // together from here on, trackCount of them.
                    report.disks.back().firstTrack = report.tracks.size();
                    break;
                case Field::kTrack:
                    report.tracks.push_back({});
                    if (!report.disks.empty()) {
                        // Copied now and not updated later, so a disk's "index" must come before
                        // its "tracks" in the document; otherwise the track keeps disk -1.
                        report.tracks.back().disk = report.disks.back().index;
                        ++report.disks.back().trackCount;
                    }
                    break;
                case Field::kJoins:
                    if (!report.tracks.empty()) {
                        // Reached only when "joins" is an object. A null arrives through scalar()
                        // and leaves this false.
                        report.tracks.back().joins = true;
                    }
                    break;
                case Field::kSector:
                    // Without this, a sector lacking one of the four would take the value of the
                    // sector before it.
                    c = h = r = n = 0;
                    break;
                case Field::kFile:
                    report.files.push_back({});
                    break;
                default:
                    break;
            }
        }
        // Pushed for unknown containers too, because endContainer() pops one frame for every
        // container that closes.
        frames.push_back({path.size()});
    }

    void endContainer() {
        // For an array's element this leaves the path at "/[]", ready for the next element; for a
        // key's value, the next key() cuts further.
        path.resize(frames.back().base);
        frames.pop_back();
    }

    // Takes every value that is not a container. Only the argument that belongs to the kind means
    // anything, and s is null for all but strings.
    bool scalar(Kind kind, std::int64_t v, bool b, const std::string* s) {
        Field f;
        if (!known(f)) {
            return true;
        }
        // Once past this, the fields that dereference s without a test are known to hold a string.
        expect(f, kind);
        bool isNull = kind == Kind::kNull;
        // The last entry is the one whose object is open. The pointers are null while nothing has
        // been appended, and they must be taken anew each time, since a later push_back may move
        // the entries.
        ReportTrack* t = report.tracks.empty() ? nullptr : &report.tracks.back();
        ReportDisk* d = report.disks.empty() ? nullptr : &report.disks.back();
        ReportFile* file = report.files.empty() ? nullptr : &report.files.back();
        switch (f) {
            case Field::kDiskCount:
                report.diskCount = static_cast<int>(v);
                break;
            case Field::kFileSize:
                report.fileSize = v;
                break;
            case Field::kImageSha256:
                report.sha256 = *s;
                break;
            case Field::kImageSha1:
                report.sha1 = *s;
                break;
            case Field::kImageCrc32:
                report.crc32 = *s;
                break;
            case Field::kD88:
                report.d88 = *s;
                break;
            case Field::kReasonKey:
                // Null is tested first because s is a null pointer then.
                report.reason = isNull ? "-" : *s;
                break;
            case Field::kReason:
                ++report.reasons;
                break;
            case Field::kDiskIndex:
                if (d != nullptr) {
                    d->index = static_cast<int>(v);
                }
                break;
            case Field::kSameAs:
                if (d != nullptr) {
                    // The disk number given is not kept, only that there is one.
                    d->sameAs = !isNull;
                }
                break;
            case Field::kTrackIndex:
                if (t != nullptr) {
                    t->index = static_cast<int>(v);
                }
                break;
            case Field::kRefused:
                if (t != nullptr) {
                    t->refused = b;
                }
                break;
            case Field::kCapped:
                if (t != nullptr) {
                    t->capped = b;
                }
                break;
            case Field::kJoinDisk:
                if (t != nullptr) {
                    t->joinDisk = static_cast<int>(v);
                }
                break;
            case Field::kJoinTrack:
                if (t != nullptr) {
                    t->joinTrack = static_cast<int>(v);
                }
                break;
            case Field::kJoinRecord:
                if (t != nullptr) {
                    t->joinRecord = v;
                }
                break;
            case Field::kJoinStep:
                if (t != nullptr) {
                    t->joinStep = v;
                }
                break;
            case Field::kC:
                c = v;
                break;
            case Field::kH:
                h = v;
                break;
            case Field::kR:
                r = v;
                break;
            case Field::kN:
                n = v;
                break;
            case Field::kFileName:
                if (file != nullptr && s != nullptr) {
                    file->name = *s;
                }
                break;
            case Field::kFileLength:
                if (file != nullptr) {
                    file->length = v;
                }
                break;
            case Field::kFileSha256:
                if (file != nullptr && s != nullptr) {
                    file->sha256 = *s;
                }
                break;
            case Field::kSummaryFiles:
                report.summaryFiles = v;
                break;
            case Field::kMusicFiles:
                report.musicFiles = v;
                break;
            case Field::kStaleFiles:
                report.staleFiles = v;
                break;
            case Field::kAnomalies:
                report.anomalies = v;
                break;
            // A null "joins" ends up here: there is nothing to store, as the track's defaults
            // already say so.
            default:
                break;
        }
        return true;
    }

    ShowReport& report;
    // Given {"images":[{"fileSize":5}]}, this is "/images/[]/fileSize" at the 5, and the open
    // frames have bases 0, 7 and 10.
    std::string path;
    std::vector<Frame> frames;
    std::int64_t c = 0, h = 0, r = 0, n = 0;  // of the sector being read
};

// Decodes UTF-8 by hand. The bytes E3 81 82 start with a lead byte of length 3, give U+3042 and
// count two columns; EF BD B1 gives U+FF71, a halfwidth form, and counts one.
int columns(const std::string& line) {
    // Two for wide characters (from U+1100 on), one for the rest and for the halfwidth
    // forms U+FF61 to U+FF9F.
    int width = 0;
    for (std::size_t i = 0; i < line.size();) {
        unsigned char b = static_cast<unsigned char>(line[i]);
        std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        std::uint32_t cp = b;
        // A character cut off by the end of the line is not decoded: cp stays the lead byte, below
        // 0x1100, and counts one column. This also keeps line[i + k] within the string.
        if (len > 1 && i + len <= line.size()) {
            cp = b & (0x7Fu >> len);
            for (std::size_t k = 1; k < len; ++k) {
                cp = (cp << 6) | (static_cast<unsigned char>(line[i + k]) & 0x3Fu);
            }
        }
        width += cp >= 0x1100 && !(cp >= 0xFF61 && cp <= 0xFF9F) ? 2 : 1;
        i += len;
    }
    return width;
}

}  // namespace

bool readShowReport(const std::string& path, ShowReport& report) {
    // Clears what an earlier call left. When the parse fails, the report holds whatever came
    // before the error, so callers must look at the result first.
    report = ShowReport{};
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fail("cannot read %s", path.c_str());
    }
    Collector collector(report);
    // Parses strictly: anything but white space after the document makes this false as well.
    return json::sax_parse(in, &collector);
}

void checkTextWidth(const std::string& path, const char* mode) {
    // A character takes at most 4 bytes and at least one column: a longer line than this
    // is wider than 80 columns, so no more of it is kept.
    constexpr std::size_t kMostKept = 4 * 80 + 1;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        fail("cannot read %s", path.c_str());
    }
    std::string line;
    bool longer = false;  // the line goes on past what is kept
    bool wide = false;
    auto endLine = [&] {
        // The lines that hold the image's path may be wider, as the manual says.
        wide = line.rfind("image ", 0) != 0 && line.rfind("verdict ", 0) != 0 &&
               line.rfind("gzip content of ", 0) != 0 && (longer || columns(line) > 80);
        // A line that is too wide stays in the buffer for the message below.
        if (!wide) {
            line.clear();
            longer = false;
        }
    };
    static char chunk[1 << 16];
    std::size_t got;
    while (!wide && (got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        for (std::size_t i = 0; i < got && !wide; ++i) {
            if (chunk[i] == '\n') {
                endLine();
            } else if (line.size() < kMostKept) {
                line += chunk[i];
            } else {
                // The rest of the line is read but not stored, so memory stays bounded even for a
                // file without a newline.
                longer = true;
            }
        }
    }
    std::fclose(f);
    // The last line may lack its newline, in which case the loop has not checked it.
    if (!wide && !line.empty()) {
        endLine();
    }
    if (wide) {
        fail("%s: a line of more than 80 columns: %s%s", mode, line.c_str(), longer ? "..." : "");
    }
}

std::string readSmallFile(const std::string& path, std::size_t most, const char* mode) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        fail("cannot read %s", path.c_str());
    }
    // The size is checked before reading, so an oversized output is never loaded. A file of
    // exactly most bytes passes.
    if (static_cast<std::size_t>(st.st_size) > most) {
        fail("%s gives %lld bytes, more than the %zu it may", mode,
             static_cast<long long>(st.st_size), most);
    }
    Bytes b = readWholeFile(path);
    return std::string(b.begin(), b.end());
}

}  // namespace trelkfuzz
