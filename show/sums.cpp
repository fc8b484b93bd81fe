#include "show/sums.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "show/digests.h"
#include "show/image_digests.h"
#include "show/last_content.h"
#include "show/media.h"
#include "show/out.h"
#include "show/path_text.h"
#include "show/plan.h"
#include "show/verdict.h"

namespace show {

namespace {

SumsFormat format = SumsFormat::kSha256;
std::string invocation;  // the command line, for hashdeep's "##" lines

unsigned digestsOfFormat() {
    switch (format) {
        case SumsFormat::kSha256:
            return kSha256;
        case SumsFormat::kSha1:
            return kSha1;
        case SumsFormat::kMd5:
            return kMd5;
        case SumsFormat::kSfv:
            return kCrc32;
        case SumsFormat::kHashdeep:
            return kMd5 | kSha256;
    }
    return kSha256;
}

// What a checker of the format cannot read back as the name, or "" when it can. The
// coreutils checkers read every name (escaped); SFV has no escapes, and rhash takes a
// backslash for a folder separator; hashdeep's lines end at a line break.
const char* unnamable(const std::string& name) {
    if (format == SumsFormat::kSfv) {
        for (unsigned char b : name) {
            if (b < 0x20 || b == 0x7F || b == '\\') {
                return "an SFV line cannot name a control character or a backslash";
            }
        }
        if (name.empty() || name[0] == ' ' || name[0] == ';' || name.back() == ' ') {
            return "an SFV line cannot name it: it starts with a space or ';' or ends with "
                   "a space";
        }
    } else if (format == SumsFormat::kHashdeep) {
        if (name.find_first_of("\n\r") != std::string::npos || name.empty()) {
            return "a hashdeep list cannot name a line break";
        }
    } else if (name.empty()) {
        return "a sums line cannot name an empty name";
    }
    return "";
}

// A name as sha256sum writes it: a backslash or a line feed escaped, and the line then
// marked with a leading backslash.
void appendEscaped(std::string& line, const std::string& name, bool* marked) {
    *marked = false;
    for (char c : name) {
        if (c == '\\') {
            line += "\\\\";
            *marked = true;
        } else if (c == '\n') {
            line += "\\n";
            *marked = true;
        } else {
            line += c;
        }
    }
}

std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'f') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// The line of one file, in the format's own layout.
std::string sumsLine(const std::string& name, std::int64_t size, const Digests& d) {
    std::string line;
    switch (format) {
        case SumsFormat::kSha256:
        case SumsFormat::kSha1:
        case SumsFormat::kMd5: {
            const std::string& hex = format == SumsFormat::kSha256 ? d.sha256
                                     : format == SumsFormat::kSha1 ? d.sha1
                                                                   : d.md5;
            std::string escaped;
            bool marked = false;
            appendEscaped(escaped, name, &marked);
            // Appended piece by piece: g++ 12 warns of a false overlap otherwise.
            if (marked) {
                line += '\\';
            }
            line.append(hex);
            line += "  ";
            line += escaped;
            break;
        }
        case SumsFormat::kSfv:
            line = name;
            line += ' ';
            line += upper(d.crc32);
            break;
        case SumsFormat::kHashdeep:
            line = std::to_string(size);
            line += ',';
            line += d.md5;
            line += ',';
            line += d.sha256;
            line += ',';
            line += name;
            break;
    }
    line += '\n';
    return line;
}

// Control bytes as \xNN, so that the "##" lines stay lines.
std::string commentText(const std::string& text) {
    std::string shown;
    for (unsigned char b : text) {
        if (b < 0x20 || b == 0x7F) {
            appendHexEscape(shown, b);
        } else {
            shown += static_cast<char>(b);
        }
    }
    return shown;
}

// hashdeep's header, as it writes it: the format, the columns, where and how it was run.
void hashdeepHeader() {
    if (format != SumsFormat::kHashdeep) {
        return;
    }
    std::string cwd;
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr && errno == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
        cwd = buffer.data();
    }
    out("%%%%%%%% HASHDEEP-1.0\n%%%%%%%% size,md5,sha256,filename\n## Invoked from: %s\n"
        "## %c %s\n## \n",
        commentText(cwd).c_str(), ::geteuid() == 0 ? '#' : '$', commentText(invocation).c_str());
}

// Empty hooks, so that each slot of the tables below holds a function to call. noDisk fills both
// the start and the end slot of a disk.
void noImageStart(const ImageListing&) {}
void noDisk(const DiskEntry&, bool) {}
void noTrack(const TrackView&) {}
void noAnomaliesStart() {}
void noAnomaly(const Anomaly&) {}
void noAnomaliesEnd(int) {}
void noRead(const ReadEntry&) {}
void noIdentification(const Identification&) {}
void noFile(const FileEntry&) {}
void noImageEnd(const ImageListing&, const PlanTotals&, int) {}

// --sums runs the plan twice on the same plan of lookups. The first time keeps only the
// names (a few bytes each, for tens of thousands of files), from which the rule of the
// last content tells which file each line takes; the second hashes just those files and
// writes each line as soon as the lines before it are written.
std::string names;                  // every name, one after the other
std::vector<std::uint32_t> starts;  // where each name starts in `names`, and one past
std::vector<std::int32_t> lineOf;   // by file: the line it gives, -1 for none
std::uint32_t fileIndex = 0, nextLine = 0;
std::map<std::uint32_t, std::string> waiting;  // lines made before the lines before them
bool sumsFailed = false;

std::string_view nameOf(std::uint32_t i) {
    return std::string_view(names).substr(starts[i], starts[i + 1] - starts[i]);
}

void keepName(const FileEntry& f) {
    names += f.name;
    starts.push_back(static_cast<std::uint32_t>(names.size()));
}

void writeLine(const std::string& name, const std::string& line) {
    const char* why = unnamable(name);
    if (*why != '\0') {
        std::fflush(stdout);
        std::fprintf(stderr, "trelk-show: %s: %s\n", name.c_str(), why);
        sumsFailed = true;
        return;
    }
    outBytes(line.data(), line.size());
}

void sumFile(const FileEntry& f) {
    std::int32_t line = lineOf[fileIndex++];
    if (line < 0) {
        return;
    }
    Digests d = digestsOf(f.data, static_cast<std::size_t>(f.length), digestsOfFormat());
    std::string text = sumsLine(f.name, f.length, d);
    if (static_cast<std::uint32_t>(line) != nextLine) {
        waiting[static_cast<std::uint32_t>(line)] = f.name + '\0' + text;
        return;
    }
    writeLine(f.name, text);
    ++nextLine;
    for (auto it = waiting.begin(); it != waiting.end() && it->first == nextLine;
         it = waiting.erase(it), ++nextLine) {
        std::size_t cut = it->second.find('\0');
        writeLine(it->second.substr(0, cut), it->second.substr(cut + 1));
    }
}

constexpr PlanListener kNamesPlan = {noRead, noIdentification, keepName};
constexpr PlanListener kSumsPlan = {noRead, noIdentification, sumFile};

void sumsPlan(const ImageListing& r, PlanTotals& totals) {
    names.clear();
    starts.assign(1, 0);
    makePlan(kNamesPlan, totals);
    std::uint32_t files = static_cast<std::uint32_t>(starts.size() - 1);
    std::vector<std::uint32_t> lines = lastContentOrder(files, nameOf);
    names.clear();
    names.shrink_to_fit();
    starts.clear();
    starts.shrink_to_fit();
    if (lines.empty()) {
        std::fflush(stdout);
        std::fprintf(stderr, "trelk-show: %s: trelk would write no file\n", r.path.c_str());
        return;
    }
    hashdeepHeader();
    lineOf.assign(files, -1);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        lineOf[lines[k]] = static_cast<std::int32_t>(k);
    }
    lines.clear();
    lines.shrink_to_fit();
    fileIndex = nextLine = 0;
    waiting.clear();
    makePlan(kSumsPlan, totals, true);
    lineOf.clear();
    lineOf.shrink_to_fit();
}

constexpr PlanListener kCountPlan = {noRead, noIdentification, noFile};

void countPlan(const ImageListing&, PlanTotals& totals) {
    makePlan(kCountPlan, totals);
}

void onelineEnd(const ImageListing& r, const PlanTotals& totals, int anomalies) {
    std::string media;
    std::vector<int> seen;
    for (const DiskEntry& d : r.disks) {
        bool again = false;
        for (int m : seen) {
            again = again || m == d.mediaType;
        }
        if (again) {
            continue;
        }
        seen.push_back(d.mediaType);
        const char* name = mediaTypeName(d.mediaType);
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02x", d.mediaType);
        // Appended piece by piece: g++ 12 warns of a false overlap in "," + string.
        if (!media.empty()) {
            media += ',';
        }
        media += name != nullptr ? name : hex;
    }
    std::string recognised;
    for (int d : totals.recognised) {
        if (!recognised.empty()) {
            recognised += ',';
        }
        recognised += std::to_string(d);
    }
    // The catalogue's row of the image: only the whole file is hashed.
    DigestRange whole = {0, r.fileSize};
    RangeDigests digests;
    digestsOfRanges(r.source.c_str(), &whole, 1, kCrc32 | kSha1, &digests);
    out("%s d88=%s reason=%s disks=%d media=%s recognised=%s files=%d music=%d stale=%d "
        "anomalies=%d size=%lld crc32=%s sha1=%s\n",
        escapedPath(r.path, true).c_str(), verdictWord(r.verdict),
        r.verdict.reasons.empty() ? "-" : r.verdict.reasons[0].key, r.diskCount,
        media.empty() ? "-" : media.c_str(), recognised.empty() ? "none" : recognised.c_str(),
        totals.files, totals.music, totals.stale, anomalies, static_cast<long long>(r.fileSize),
        digests.hashed ? digests.digests.crc32.c_str() : "-",
        digests.hashed ? digests.digests.sha1.c_str() : "-");
}

}  // namespace

bool parseSumsFormat(const char* name, SumsFormat* f) {
    static const struct {
        const char* name;
        SumsFormat format;
    } kFormats[] = {{"sha256", SumsFormat::kSha256},
                    {"sha1", SumsFormat::kSha1},
                    {"md5", SumsFormat::kMd5},
                    {"sfv", SumsFormat::kSfv},
                    {"hashdeep", SumsFormat::kHashdeep}};
    for (const auto& x : kFormats) {
        if (std::strcmp(name, x.name) == 0) {
            *f = x.format;
            return true;
        }
    }
    return false;
}

void setSumsFormat(SumsFormat f, int argc, char** argv) {
    format = f;
    sumsFailed = false;
    invocation.clear();
    for (int i = 0; i < argc; ++i) {
        if (i > 0) {
            invocation += ' ';
        }
        invocation += argv[i];
    }
}

bool sumsWritten() {
    return !sumsFailed;
}

bool writeImageSums(char** paths, int count) {
    bool ok = true, headed = false;
    for (int i = 0; i < count && !outFailed(); ++i) {
        const char* path = paths[i];
        const char* why = unnamable(path);
        if (*why != '\0') {
            std::fflush(stdout);
            std::fprintf(stderr, "trelk-show: %s: %s\n", commentText(path).c_str(), why);
            ok = false;
            continue;
        }
        // Read as it comes, so that a pipe is hashed too.
        int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        DigestState state(digestsOfFormat());
        std::int64_t size = 0;
        int error = fd < 0 ? errno : 0;
        static std::uint8_t buffer[1 << 16];
        while (fd >= 0) {
            ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                error = got < 0 ? errno : 0;
                break;
            }
            state.add(buffer, static_cast<std::size_t>(got));
            size += got;
        }
        if (fd >= 0) {
            ::close(fd);
        }
        if (error != 0) {
            std::fflush(stdout);
            std::fprintf(stderr, "trelk-show: %s: %s\n", path, std::strerror(error));
            ok = false;
            continue;
        }
        if (!headed) {
            hashdeepHeader();
            headed = true;
        }
        std::string line = sumsLine(path, size, state.finish());
        outBytes(line.data(), line.size());
    }
    return ok;
}

const ShowWriter kSumsWriter = {noImageStart, noDisk,         noTrack,  noDisk,    noAnomaliesStart,
                                noAnomaly,    noAnomaliesEnd, sumsPlan, noImageEnd};
const ShowWriter kOnelineWriter = {noImageStart,   noDisk,           noTrack,
                                   noDisk,         noAnomaliesStart, noAnomaly,
                                   noAnomaliesEnd, countPlan,        onelineEnd};

}  // namespace show
