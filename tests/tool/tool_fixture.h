// Disks and expectations shared by the end-to-end tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/builder/d88_builder.h"
#include "tests/tool/trelk_runner.h"

namespace d88test {

// Sector data that tells where it came from and never carries a music signature.
inline Bytes sectorData(int disk, int track, int r) {
    Bytes b(256);
    for (int i = 0; i < 256; ++i) {
        b[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(0x40 + (disk * 7 + track * 3 + r + i) % 0x40);
    }
    return b;
}

// An 80-track disk of 18 sectors whose data tells disk, track and sector apart.
inline Disk labelledDisk(int disk, int trackCount = 80) {
    Disk d = standardDisk(trackCount);
    for (auto& [t, track] : d.tracks) {
        for (Sector& s : track.sectors) {
            s.data = sectorData(disk, t, s.r);
        }
    }
    return d;
}

inline void markFirstDisk(Disk& d, std::uint8_t mark = '1') {
    d.sector(0, 17)->data[15] = mark;
}

// The bytes of these sectors of a disk, one after the other.
inline Bytes sectorsOf(Disk& d, const std::vector<std::pair<int, int>>& trackAndR) {
    Bytes out;
    for (auto [t, r] : trackAndR) {
        const Bytes& s = d.sector(t, r)->data;
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

// What a whole run from track 3 sector 9 under sectors 1-16 gives: DEMO.SYS is 6 on.
inline Bytes demoRun(Disk& d) {
    std::vector<std::pair<int, int>> order;
    for (int r = 9; r <= 16; ++r) {
        order.push_back({3, r});
    }
    order.insert(order.end(), {{4, 1}, {4, 2}, {4, 3}});
    return slice(sectorsOf(d, order), 0, 2616);
}

inline Bytes fmdrvRun(Disk& d) {
    std::vector<std::pair<int, int>> order;
    for (int t = 1; t <= 7; ++t) {
        order.push_back({t, 17});
        order.push_back({t, 18});
    }
    order.push_back({8, 17});
    return sectorsOf(d, order);
}

inline std::string musLine(int number, int address) {
    char name[16], line[64];
    std::snprintf(name, sizeof name, "MUS%02d", number);
    std::snprintf(line, sizeof line, "cutting ... %5s  adr=%06x\n", name, address);
    return line;
}

inline std::string recognisedLines() {
    return std::string(kRecognisedText) + "cutting ... DEMO.SYS\ncutting ... FMDRV\n";
}

inline std::vector<std::string> names(const RunResult& r) {
    std::vector<std::string> out;
    for (const auto& [name, bytes] : r.files) {
        out.push_back(name);
    }
    return out;
}

}  // namespace d88test
