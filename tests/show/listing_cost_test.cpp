// What trelk-show's listing costs, counted and not timed: the bytes it reads from the image
// (by a preloaded counter of pread), and the notes it groups, on images whose walks meet
// the same records many times.
#include <cstdio>
#include <fstream>

#include "tests/show/show_fixture.h"

namespace d88test {
namespace {

constexpr int kBlock = 16384;  // the reader's cache block
constexpr int kChain = 40;     // records after the first one

// One chain of records 16 KiB apart whose headers straddle a 16 KiB boundary, counts that
// end no walk, IDs no lookup asks for; track 0 starts at its first record, track t at
// record 1 + (t - 1) % kChain, so that every other track joins track 0 at step 0 and goes
// on to the end of the file.
Bytes straddlingChain() {
    Disk d;
    Track& t0 = d.track(0);
    for (int k = 0; k <= kChain; ++k) {
        Sector s;
        s.c = static_cast<std::uint8_t>(k);
        s.h = 2;
        s.r = 0;
        s.n = 3;
        s.count = 0xFFFF;
        s.data = Bytes(static_cast<std::size_t>(k == 0 ? kBlock - 8 - 0x2B0 - 16 : kBlock - 16));
        t0.sectors.push_back(s);
    }
    for (int t = 1; t < 164; ++t) {
        d.trackOffsetField[t] = kBlock * (1 + (t - 1) % kChain) - 8;
    }
    return buildImage({d});
}

// kChains chains of 16 KiB records side by side, their headers 16 bytes apart at the start
// of each 16 KiB row; track t walks chain t % kChains from row t / kChains to the end of
// the file, so that walks next to each other in the listing read the same rows.
constexpr int kChains = 64, kRows = 40;

Bytes sideBySide() {
    Disk d;
    d.tail = Bytes(static_cast<std::size_t>(kBlock) * kRows - 0x2B0);
    auto at = [](int row, int chain) { return kBlock * row + 16 * chain; };  // in the file
    for (int row = 1; row < kRows; ++row) {
        for (int chain = 0; chain < kChains; ++chain) {
            std::size_t h = static_cast<std::size_t>(at(row, chain) - 0x2B0);
            d.tail[h] = static_cast<std::uint8_t>(row);
            d.tail[h + 1] = 2;
            d.tail[h + 2] = static_cast<std::uint8_t>(chain);
            d.tail[h + 3] = 3;
            d.tail[h + 4] = d.tail[h + 5] = 0xFF;  // a count that ends no walk
            int size = row + 1 < kRows ? kBlock - 16 : kBlock * kRows - at(row, chain) - 16;
            d.tail[h + 14] = static_cast<std::uint8_t>(size);
            d.tail[h + 15] = static_cast<std::uint8_t>(size >> 8);
        }
    }
    for (int t = 0; t < 164; ++t) {
        d.trackOffsetField[t] = at(1 + t / kChains, t % kChains);
    }
    return buildImage({d});
}

struct Reads {
    long long calls = -1, bytes = -1;
};

// trelk-show's reads of the image with these options, and its output.
Reads countReads(const Bytes& image, std::vector<std::string> args, std::string* out = nullptr) {
    TrelkSandbox box;
    std::string log = box.inputs() + "/reads.log";  // not where trelk-show runs
    args.push_back(box.image(image));
    RunOptions options;
    options.environment.push_back({"LD_PRELOAD", READ_COUNTER_PATH});
    options.environment.push_back({"TRELK_READ_LOG", log});
    RunResult r = runShow(box, args, options);
    EXPECT_EQ(r.status, 0) << r.err;
    if (out != nullptr) {
        *out = r.out;
    }
    Reads reads;
    std::ifstream in(log);
    in >> reads.calls >> reads.bytes;
    return reads;
}

TEST(ShowListingCost, WalksThatMeetTheSameRecordsReadTheFileAFewTimes) {
    // Walk by walk, through a cache of 32 blocks of 16 KiB, either image would take
    // tens of MB: each of the 164 walks reads up to 41 headers 16 KiB apart (on the chain
    // each header straddles two blocks).
    for (const Bytes& image : {straddlingChain(), sideBySide()}) {
        long long size = static_cast<long long>(image.size());
        for (const char* mode : {"", "--json", "--map", "--svg"}) {
            std::vector<std::string> args;
            if (*mode != '\0') {
                args.push_back(mode);
            }
            SCOPED_TRACE(std::to_string(size) + " " + mode);
            std::string out;
            Reads r = countReads(image, args, &out);
            ASSERT_GT(r.bytes, 0) << "the counter saw no read";
            EXPECT_LE(r.bytes, 6 * size) << r.calls << " calls";
            ASSERT_FALSE(out.empty());
        }
    }
    Bytes image = straddlingChain();
    // And the listing is still every walk's: joins at step 0, and notes on the whole walk.
    json r = showJson(image);
    const json& tracks = r["disks"][0]["tracks"];
    ASSERT_EQ(tracks.size(), 164u);
    EXPECT_EQ(tracks[0]["sectors"].size(), static_cast<std::size_t>(kChain + 1));
    for (int t : {1, 2, kChain, kChain + 1, 163}) {
        SCOPED_TRACE("track " + std::to_string(t));
        int start = 1 + (t - 1) % kChain;
        const json& track = tracks[static_cast<std::size_t>(t)];
        EXPECT_EQ(track["sectors"].size(), 0u);
        EXPECT_EQ(track["joins"],
                  (json{{"disk", 0}, {"track", 0}, {"record", start}, {"step", 0}}));
        std::string text = "counts disagree: the first header says 65535, the walk lists " +
                           std::to_string(kChain + 1 - start) + " to the end of the file";
        bool found = false;
        for (const json& a : r["anomalies"]) {
            found =
                found || (a["kind"] == "count-mismatch" && a["track"] == t && a["text"] == text);
        }
        EXPECT_TRUE(found) << text;
    }
}

TEST(ShowListingCost, TheJsonPlanSweepsTheFileOnce) {
    // No sector that trelk asks for is there: the plan's reads are the sweep of the walks,
    // which --json must not make twice. Its digests of the image and the disk read the file
    // once more.
    Bytes image = straddlingChain();
    Reads text = countReads(image, {"--brief"});
    Reads json = countReads(image, {"--brief", "--json"});
    ASSERT_GT(text.bytes, 0);
    long long size = static_cast<long long>(image.size());
    EXPECT_LE(json.bytes, text.bytes + size + size / 4)
        << "text " << text.bytes << ", json " << json.bytes;
}

TEST(ShowListingCost, TracksPastABatchOfWalksAreListedAsTheirOwn) {
    // 7 disks of 164 tracks: 1,148 walks, more than one batch of the listing. Track t of
    // disk d has t % 5 + 1 sectors of C d, H t % 2, R from 1 + t.
    std::vector<Disk> disks;
    for (int d = 0; d < 7; ++d) {
        Disk disk;
        for (int t = 0; t < 164; ++t) {
            for (int k = 0; k <= t % 5; ++k) {
                disk.addSector(t, d, t % 2, (1 + t + k) % 256, 0, Bytes(128, 0));
            }
        }
        disks.push_back(disk);
    }
    json r = showJson(buildImage(disks));
    ASSERT_EQ(r["disks"].size(), 7u);
    for (int d = 0; d < 7; ++d) {
        const json& tracks = r["disks"][static_cast<std::size_t>(d)]["tracks"];
        ASSERT_EQ(tracks.size(), 164u);
        for (int t = 0; t < 164; ++t) {
            const json& secs = tracks[static_cast<std::size_t>(t)]["sectors"];
            ASSERT_EQ(secs.size(), static_cast<std::size_t>(t % 5 + 1)) << d << " " << t;
            for (int k = 0; k <= t % 5; ++k) {
                const json& s = secs[static_cast<std::size_t>(k)];
                ASSERT_EQ(s["c"], d);
                ASSERT_EQ(s["h"], t % 2);
                ASSERT_EQ(s["r"], (1 + t + k) % 256) << d << " " << t;
            }
        }
    }
    EXPECT_EQ(r["anomalies"].size(), 0u);
}

TEST(ShowListingCost, NotesGroupOverConsecutiveTracksOneByOne) {
    // Tracks 0 to 4 each hold pairs of sectors with the same R: R 1 to 12 on every track,
    // except that R 5 is missing on track 2 and R 11 is there only on track 4. A note
    // grows its range while the next track has it; the texts sort otherwise than the IDs
    // ("R 10" before "R 2").
    Disk d;
    for (int t = 0; t < 5; ++t) {
        for (int r = 1; r <= 12; ++r) {
            if ((r == 5 && t == 2) || (r == 11 && t != 4)) {
                continue;
            }
            for (int copy = 0; copy < 2; ++copy) {
                d.addSector(t, 0, 0, r, 0, Bytes(128, 0));
            }
        }
    }
    json r = showJson(buildImage({d}), false);
    std::vector<std::string> got;
    for (const json& a : r["anomalies"]) {
        if (a["kind"] == "duplicate-id") {
            std::string text = a["text"];
            std::size_t at = text.find(" R ");
            got.push_back(text.substr(at + 1, text.find(" N ") - at - 1) + " " +
                          a["tracks"].dump());
        }
    }
    std::vector<std::string> expected;
    for (int r = 1; r <= 12; ++r) {
        if (r == 5) {
            expected.push_back("R 5 [0,1]");
        } else if (r != 11) {
            expected.push_back("R " + std::to_string(r) + " [0,1,2,3,4]");
        }
    }
    expected.push_back("R 5 [3,4]");
    expected.push_back("R 11 [4]");
    EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace d88test
