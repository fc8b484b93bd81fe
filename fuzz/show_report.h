// trelk-show's output as the fuzz harness checks it, read as it streams from the file it
// went to: the JSON report parsed event by event (nlohmann::json::sax_parse), keeping only
// the fields the checks use, and text checked line by line. What is kept is bounded
// whatever the output's length: each listed track's IDs (at most 64 x 164 tracks of 128
// records, 5.4 MB) and the plan's files; the anomalies and every other field are parsed
// and let go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace trelkfuzz {

struct ReportTrack {
    int disk = -1, index = -1;
    bool refused = false, capped = false;
    bool joins = false;
    int joinDisk = -1, joinTrack = -1;
    std::int64_t joinRecord = -1, joinStep = -1;
    std::vector<std::uint32_t> ids;  // of its listed records: C | H << 8 | R << 16 | N << 24
};

struct ReportDisk {
    int index = -1;
    bool sameAs = false;         // counted again: sameAs is not null
    std::size_t firstTrack = 0;  // its tracks in ShowReport::tracks, in order
    std::size_t trackCount = 0;
};

struct ReportFile {
    std::string name;
    std::int64_t length = -1;
    std::string sha256;
};

struct ShowReport {
    int images = 0;  // objects in the top-level "images"
    int diskCount = -1;
    std::int64_t fileSize = -1;
    std::string sha256, sha1, crc32;  // the image's
    std::string d88;                  // yes, damaged or no
    std::string reason;               // its key, "-" for none
    int reasons = 0;
    std::vector<ReportDisk> disks;
    std::vector<ReportTrack> tracks;
    std::vector<ReportFile> files;  // the plan's
    std::int64_t summaryFiles = -1, musicFiles = -1, staleFiles = -1, anomalies = -1;
};

// False when the file does not hold one JSON document.
bool readShowReport(const std::string& path, ShowReport& report);

// Calls fail() on the first line of the file wider than 80 columns, but for lines that
// start with "image " or "verdict " (which name the image by its path); reads it a chunk at a time.
void checkTextWidth(const std::string& path, const char* mode);

// The file's bytes when it holds at most `most` of them; fail() otherwise.
std::string readSmallFile(const std::string& path, std::size_t most, const char* mode);

}  // namespace trelkfuzz
