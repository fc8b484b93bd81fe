// Shared helpers for the reader tests: images written to a scratch file and opened.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "image/d88_image.h"
#include "tests/builder/d88_builder.h"

namespace d88test {

class ImageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/trelk-reader-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        image = std::make_unique<D88Image>();  // too large for the stack
    }
    void TearDown() override {
        image.reset();
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    std::string write(const Bytes& bytes, const std::string& name = "image.d88") {
        std::string path = dir + "/" + name;
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }
    // Writes and opens the image, then selects disk 0 when there is one.
    void load(const Bytes& bytes) {
        ASSERT_TRUE(image->open(write(bytes).c_str()));
        if (image->getDiskCount() > 0) {
            ASSERT_TRUE(image->selectDisk(0));
        }
    }

    std::string dir;
    std::unique_ptr<D88Image> image;
};

// Every sector's data differs from every other's, so a read shows where it came from.
inline Bytes patternData(int track, int r, int size = 256) {
    Bytes b(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i) {
        b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(track * 37 + r * 11 + i);
    }
    if (size >= 2) {
        b[0] = static_cast<std::uint8_t>(track);
        b[1] = static_cast<std::uint8_t>(r);
    }
    return b;
}

inline Disk patternDisk(int trackCount = 80, int lastR = 18) {
    Disk d = standardDisk(trackCount, 1, lastR);
    for (auto& [t, track] : d.tracks) {
        for (Sector& s : track.sectors) {
            s.data = patternData(t, s.r);
        }
    }
    return d;
}

}  // namespace d88test
