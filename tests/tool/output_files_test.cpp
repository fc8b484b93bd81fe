// How output files replace what stands under their names, what happens when one cannot
// be written, and that the image itself is never changed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/tool/tool_fixture.h"

namespace d88test {
namespace {

Bytes twoBlockImage() {
    Disk d = labelledDisk(0);
    putAtBufferOffset(d, 0x100, wholeMusicBlock(1));
    putAtBufferOffset(d, 0x2000, wholeMusicBlock(2));
    return buildImage({d});
}

TEST(OutputFiles, ReplacesAnExistingFileWhole) {
    TrelkSandbox box;
    ASSERT_TRUE(writeFile(box.work() + "/MUS00", Bytes(10000, 0xAB)));
    RunResult r = box.runOn(twoBlockImage());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.files["MUS00"], wholeMusicBlock(1));
    EXPECT_EQ(r.files.size(), 2u);  // no temporary file left behind
    EXPECT_TRUE(r.others.empty());
}

TEST(OutputFiles, DirectoryInTheWayIsReportedAndTheRunGoesOn) {
    TrelkSandbox box;
    std::string dir = box.work() + "/MUS00";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    RunResult r = box.runOn(twoBlockImage());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, musLine(0, 0x100) + musLine(1, 0x2000));
    EXPECT_EQ(r.err, "trelk: cannot write MUS00: Is a directory\n");
    EXPECT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files["MUS01"], wholeMusicBlock(2));
    EXPECT_EQ(r.others, std::vector<std::string>{"MUS00"});
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(OutputFiles, FixedFilesReportFailuresToo) {
    Disk d = labelledDisk(0);
    markFirstDisk(d);
    TrelkSandbox box;
    ASSERT_EQ(mkdir((box.work() + "/DEMO.SYS").c_str(), 0755), 0);
    RunResult r = box.runOn(buildImage({d}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, recognisedLines());
    EXPECT_EQ(r.err, "trelk: cannot write DEMO.SYS: Is a directory\n");
    EXPECT_EQ(r.files["FMDRV"], fmdrvRun(d));
}

TEST(OutputFiles, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    // With files limited to 3,000 bytes, DEMO.SYS (2,610) fits and the rest do not.
    Disk d = labelledDisk(0);
    markFirstDisk(d);
    putAtBufferOffset(d, 0x100, wholeMusicBlock(1));
    TrelkSandbox box;
    ASSERT_TRUE(writeFile(box.work() + "/MUS00", Bytes{7, 7, 7}));
    RunOptions limited;
    limited.fileSizeLimit = 3000;
    RunResult r = box.run({box.image(buildImage({d}))}, limited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, recognisedLines() + musLine(0, 0x100));
    EXPECT_EQ(r.err,
              "trelk: cannot write FMDRV: File too large\n"
              "trelk: cannot write MUS00: File too large\n");
    EXPECT_EQ(names(r), (std::vector<std::string>{"DEMO.SYS", "MUS00"}));
    EXPECT_EQ(r.files["DEMO.SYS"], slice(demoRun(d), 6, 2610));
    EXPECT_EQ(r.files["MUS00"], (Bytes{7, 7, 7}));
    EXPECT_TRUE(r.others.empty());
}

TEST(OutputFiles, SymbolicLinkIsReplacedNotWrittenThrough) {
    TrelkSandbox box;
    std::string target = box.inputs() + "/precious";
    ASSERT_TRUE(writeFile(target, Bytes{1, 2, 3}));
    ASSERT_EQ(symlink(target.c_str(), (box.work() + "/MUS01").c_str()), 0);
    RunResult r = box.runOn(twoBlockImage());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.files["MUS01"], wholeMusicBlock(2));  // a regular file now
    EXPECT_EQ(readFileBytes(target), (Bytes{1, 2, 3}));
}

TEST(OutputFiles, TheImageIsNeverReplaced) {
    // The image is called MUS00 and lies in the working directory.
    TrelkSandbox box;
    Bytes image = twoBlockImage();
    std::string path = box.work() + "/MUS00";
    ASSERT_TRUE(writeFile(path, image));
    RunResult r = box.run({"MUS00"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, musLine(0, 0x100) + musLine(1, 0x2000));
    EXPECT_EQ(r.err, "trelk: cannot write MUS00: it is the image being read\n");
    EXPECT_EQ(r.files["MUS00"], image);
    EXPECT_EQ(r.files["MUS01"], wholeMusicBlock(2));

    // A hard link to the image is the image too.
    TrelkSandbox box2;
    std::string img = box2.image(image);
    ASSERT_EQ(link(img.c_str(), (box2.work() + "/MUS01").c_str()), 0);
    RunResult r2 = box2.run({img});
    EXPECT_EQ(r2.status, 1);
    EXPECT_EQ(r2.err, "trelk: cannot write MUS01: it is the image being read\n");
    EXPECT_EQ(readFileBytes(img), image);
}

TEST(OutputFiles, PermissionsFollowTheUmask) {
    TrelkSandbox box;
    RunOptions options;
    options.umaskValue = 027;
    RunResult r = box.run({box.image(twoBlockImage())}, options);
    ASSERT_EQ(r.status, 0);
    struct stat st;
    ASSERT_EQ(stat((box.work() + "/MUS00").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

#if defined(__SANITIZE_ADDRESS__)
#define TRELK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRELK_SANITIZED 1
#endif
#endif

TEST(OutputFiles, TheImageIsOpenedForReadingOnlyAndLeftAsItWas) {
#ifdef TRELK_SANITIZED
    GTEST_SKIP() << "the sanitizer runtime must be loaded before any preloaded library";
#else
    Disk d = labelledDisk(0);
    markFirstDisk(d);
    putAtBufferOffset(d, 0x100, wholeMusicBlock(1));
    Bytes image = buildImage({d, d});
    TrelkSandbox box;
    std::string path = box.image(image);
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    std::string log = box.inputs() + "/opens.log";
    setenv("TRELK_OPEN_LOG", log.c_str(), 1);
    setenv("LD_PRELOAD", OPEN_RECORDER_PATH, 1);
    RunResult r = box.run({path});
    unsetenv("LD_PRELOAD");
    unsetenv("TRELK_OPEN_LOG");
    EXPECT_EQ(r.status, 0);

    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(readFileBytes(path), image);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    std::ifstream in(log);
    std::string line;
    int imageOpens = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int mode;
        std::string opened;
        fields >> mode >> opened;
        if (opened == path) {
            ++imageOpens;
            EXPECT_EQ(mode, O_RDONLY) << line;
        }
    }
    EXPECT_EQ(imageOpens, 1);
#endif
}

}  // namespace
}  // namespace d88test
