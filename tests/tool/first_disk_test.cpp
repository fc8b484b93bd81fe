// Recognising the first disk of the set and its two fixed files.
#include "tests/tool/tool_fixture.h"

namespace d88test {
namespace {

TEST(FirstDisk, RecognisedDiskGivesDemoSysAndFmdrv) {
    Disk d = labelledDisk(0);
    markFirstDisk(d);
    TrelkSandbox box;
    RunResult r = box.runOn(buildImage({d}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, recognisedLines());
    ASSERT_EQ(names(r), (std::vector<std::string>{"DEMO.SYS", "FMDRV"}));
    EXPECT_EQ(r.files["DEMO.SYS"].size(), 2610u);
    EXPECT_EQ(r.files["DEMO.SYS"], slice(demoRun(d), 6, 2610));
    EXPECT_EQ(r.files["FMDRV"].size(), 3840u);
    EXPECT_EQ(r.files["FMDRV"], fmdrvRun(d));
}

TEST(FirstDisk, OnlyTheMarkByteCounts) {
    struct Case {
        const char* what;
        std::uint8_t mark;
        int n;  // size code of the identification sector
        bool recognised;
    };
    const Case cases[] = {
        {"the digit 2", '2', 1, false},
        {"the byte 0x31 exactly", 0x31, 1, true},
        {"0x31 in a sector of another size code", 0x31, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Disk d = labelledDisk(0);
        markFirstDisk(d, c.mark);
        d.sector(0, 17)->n = static_cast<std::uint8_t>(c.n);
        TrelkSandbox box;
        RunResult r = box.runOn(buildImage({d}));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.recognised ? recognisedLines() : "");
        EXPECT_EQ(r.files.size(), c.recognised ? 2u : 0u);
    }
}

TEST(FirstDisk, ShortIdentificationSectorLeavesByte15AsItWas) {
    // At the start diskBuffer is zero: a 10-byte sector cannot reach byte 15.
    Disk d = labelledDisk(0);
    markFirstDisk(d);
    d.sector(0, 17)->data.resize(10);
    TrelkSandbox box;
    RunResult r = box.runOn(buildImage({d}));
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.files.empty());
}

TEST(FirstDisk, LaterDiskWithoutIdentificationIsJudgedByWhatWasLeft) {
    // Disk 0 is recognised; its FMDRV data, left in diskBuffer, has '1' at byte 15.
    // Disk 1 lacks the identification sector, so that byte decides: it counts as first.
    Disk first = labelledDisk(0);
    markFirstDisk(first);
    first.sector(1, 17)->data[15] = '1';
    Disk second = labelledDisk(1);
    second.sector(0, 17)->r = 99;
    second.sector(1, 17)->data[15] = '1';  // and so on to disk 2
    Disk third = labelledDisk(2);
    third.sector(0, 17)->data.resize(10);  // reaches bytes 0 to 9 only
    TrelkSandbox box;
    RunResult r = box.runOn(buildImage({first, second, third}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, recognisedLines() + recognisedLines() + recognisedLines());
    EXPECT_EQ(r.files["FMDRV"], fmdrvRun(third));

    // Without the '1' in disk 0's FMDRV data, disk 1 is not recognised.
    first.sector(1, 17)->data[15] = 'x';
    TrelkSandbox box2;
    RunResult r2 = box2.runOn(buildImage({first, second}));
    EXPECT_EQ(r2.out, recognisedLines());
}

TEST(FirstDisk, MissingSectorsLeaveEarlierBufferContentInTheFiles) {
    // Disk 1 is recognised but lacks track 4 sector 3: the last 56 bytes of its DEMO.SYS
    // are bytes 2,560 to 2,615 of disk 0's FMDRV data, still in diskBuffer.
    Disk first = labelledDisk(0);
    markFirstDisk(first);
    Disk second = labelledDisk(1);
    markFirstDisk(second);
    Disk intact = second;
    auto& track4 = second.tracks[4].sectors;
    track4.erase(track4.begin() + 2);
    TrelkSandbox box;
    RunResult r = box.runOn(buildImage({first, second}));
    EXPECT_EQ(r.out, recognisedLines() + recognisedLines());
    Bytes demo = r.files["DEMO.SYS"];
    ASSERT_EQ(demo.size(), 2610u);
    EXPECT_EQ(slice(demo, 0, 2554), slice(demoRun(intact), 6, 2554));
    EXPECT_EQ(slice(demo, 2554, 56), slice(fmdrvRun(first), 2560, 56));
}

TEST(FirstDisk, DiskWithoutTheFileSectorsStillGetsFullLengthFiles) {
    // Only the identification sector exists: both files are what diskBuffer held.
    Disk d;
    d.addSector(0, 0, 0, 17, 1, sectorData(0, 0, 17));
    markFirstDisk(d);
    TrelkSandbox box;
    RunResult r = box.runOn(buildImage({d}));
    EXPECT_EQ(r.out, recognisedLines());
    Bytes expectedStart = sectorData(0, 0, 17);
    expectedStart[15] = '1';
    Bytes demo = r.files["DEMO.SYS"];
    ASSERT_EQ(demo.size(), 2610u);
    EXPECT_EQ(slice(demo, 0, 250), slice(expectedStart, 6, 250));
    EXPECT_EQ(slice(demo, 250, 2360), Bytes(2360, 0));
    Bytes fmdrv = r.files["FMDRV"];
    ASSERT_EQ(fmdrv.size(), 3840u);
    EXPECT_EQ(slice(fmdrv, 0, 256), expectedStart);
}

}  // namespace
}  // namespace d88test
