// How output files replace what stands under their names, what happens when one cannot
// be written, and that the image itself is never changed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>

#include "tests/tool/call_log.h"
#include "tests/tool/tool_fixture.h"

namespace d88test {
namespace {

// Each test builds a disk image in memory, runs trelk on it in a fresh sandbox and compares the
// exit status, both output streams and the working directory with what the run should leave. Most
// tests first put something under an output name: an older file, a directory, a symbolic link or
// the image itself. The later tests also run trelk under a preloaded library, whose call log shows
// how files were opened, written and named. The image built here yields MUS00 from offset 0x100
// and MUS01 from 0x2000.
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

// A rename cannot put a regular file over a directory, so MUS00 must fail while MUS01, which comes
// after it, is still written. Status 1 reports the partial failure.
TEST(OutputFiles, DirectoryInTheWayIsReportedAndTheRunGoesOn) {
    TrelkSandbox box;
    std::string dir = box.work() + "/MUS00";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    RunResult r = box.runOn(twoBlockImage());
    EXPECT_EQ(r.status, 1);
    // The line for MUS00 appears although its file could not be written, so standard output alone
    // does not tell which files exist.
    EXPECT_EQ(r.out, musLine(0, 0x100) + musLine(1, 0x2000));
    EXPECT_EQ(r.err, "trelk: cannot write MUS00: Is a directory\n");
    // The count comes before the lookup below, because indexing a missing name would add an empty
    // entry.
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
    // "File too large" is the text of EFBIG. A process that passes its file size limit also gets
    // SIGXFSZ, which by default ends it, so the two messages and status 1 below need a run that
    // outlives that signal.
    limited.fileSizeLimit = 3000;
    RunResult r = box.run({box.image(buildImage({d}))}, limited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, recognisedLines() + musLine(0, 0x100));
    EXPECT_EQ(r.err,
              "trelk: cannot write FMDRV: File too large\n"
              "trelk: cannot write MUS00: File too large\n");
    EXPECT_EQ(names(r), (std::vector<std::string>{"DEMO.SYS", "MUS00"}));
    // DEMO.SYS is the 2,610 bytes from offset 6 of its run, so it stays under the limit and is
    // written even though later files fail.
    EXPECT_EQ(r.files["DEMO.SYS"], slice(demoRun(d), 6, 2610));
    // The three old bytes survive only if the new data went somewhere else first; truncating MUS00
    // before writing would have lost them.
    EXPECT_EQ(r.files["MUS00"], (Bytes{7, 7, 7}));
    EXPECT_TRUE(r.others.empty());
}

TEST(OutputFiles, SymbolicLinkIsReplacedNotWrittenThrough) {
    TrelkSandbox box;
    // The target lies outside the working directory, so a write through the link would change a
    // file the run was never asked to touch.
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
    // The two paths differ, so comparing names would not show that they are one file. A hard link
    // cannot cross file systems, so both sandbox directories must be on the same one.
    ASSERT_EQ(link(img.c_str(), (box2.work() + "/MUS01").c_str()), 0);
    RunResult r2 = box2.run({img});
    EXPECT_EQ(r2.status, 1);
    // A rename over the link would leave the bytes behind img unchanged, so it is this message and
    // the status that show the refusal.
    EXPECT_EQ(r2.err, "trelk: cannot write MUS01: it is the image being read\n");
    EXPECT_EQ(readFileBytes(img), image);
}

TEST(OutputFiles, NewAndReplacedFilesGetTheModeTheUmaskLeaves) {
    struct Case {
        int umaskValue;
        bool noUnnamedFiles;
    } cases[] = {{022, false}, {0, false}, {002, false}, {027, false},
                 {077, false}, {0, true},  {027, true},  {077, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "umask 0" << std::oct << c.umaskValue
                                        << (c.noUnnamedFiles ? ", no unnamed files" : ""));
        // Only the last three cases need the preloaded library; the first five run everywhere.
        if (c.noUnnamedFiles && !kCanPreload) {
            continue;
        }
        TrelkSandbox box;
        // MUS01 stands there already, with a mode no umask gives.
        std::string old = box.work() + "/MUS01";
        ASSERT_TRUE(writeFile(old, Bytes{1}));
        ASSERT_EQ(chmod(old.c_str(), 0751), 0);
        RunOptions options = c.noUnnamedFiles ? recorded("", true) : RunOptions{};
        options.umaskValue = c.umaskValue;
        RunResult r = box.run({box.image(twoBlockImage())}, options);
        ASSERT_EQ(r.status, 0);
        ASSERT_EQ(r.files["MUS01"], wholeMusicBlock(2));
        for (const char* name : {"MUS00", "MUS01"}) {
            struct stat st;
            // With lstat, a symbolic link left under the name would be judged by itself and not by
            // its target.
            ASSERT_EQ(lstat((box.work() + "/" + name).c_str(), &st), 0);
            // Umask 027 gives 0666 & ~027 = 0640, and 077 gives 0600. The mask 07777 also requires
            // the set-ID and sticky bits to be clear, and MUS01 must not inherit its old 0751.
            EXPECT_EQ(st.st_mode & 07777, 0666u & ~static_cast<unsigned>(c.umaskValue)) << name;
        }
    }
}

// A plain run supplies the expected files. Each case then repeats the run with recorded calls, and
// the loop over the log replays them in order, tracking which descriptor belongs to which file and
// when each output name gets its content.
TEST(OutputFiles, EachFileIsWrittenOnceAndNamedOnlyWhenWhole) {
    if (!kCanPreload) {
        GTEST_SKIP() << "the sanitizer runtime must be loaded before any preloaded library";
    }
    Disk d = labelledDisk(0);
    markFirstDisk(d);
    putAtBufferOffset(d, 0x100, wholeMusicBlock(1));
    putAtBufferOffset(d, 0x2000, wholeMusicBlock(2));
    const Bytes image = buildImage({d});
    TrelkSandbox plain;
    const RunResult want = plain.runOn(image);
    ASSERT_EQ(want.status, 0);
    ASSERT_EQ(want.files.size(), 4u);
    const Bytes old{'o', 'l', 'd'};

    struct Case {
        bool noUnnamedFiles;
        bool oldFiles;
        bool noRenameWithoutReplacing;  // renameat2 fails with EINVAL, as on such a system
    } cases[] = {{false, false, false}, {false, true, false}, {true, false, false},
                 {true, true, false},   {true, false, true},  {true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.noUnnamedFiles ? "no unnamed files" : "unnamed files") +
                     (c.noRenameWithoutReplacing ? ", no RENAME_NOREPLACE" : "") +
                     (c.oldFiles ? ", over old files" : ", fresh names"));
        TrelkSandbox box;
        bool unnamed = !c.noUnnamedFiles;
        if (unnamed && !hasUnnamedFiles(box.work())) {
            continue;  // the system's file system plays the other case already
        }
        if (c.oldFiles) {
            for (const auto& [name, bytes] : want.files) {
                ASSERT_TRUE(writeFile(box.work() + "/" + name, old));
            }
        }
        std::string log = box.inputs() + "/calls.log";
        RunOptions options = recorded(log, c.noUnnamedFiles);
        if (c.noRenameWithoutReplacing) {
            options.environment.push_back(
                {"TRELK_FAIL", "renameat2 0 0 " + std::to_string(EINVAL)});
        }
        RunResult r = box.run({box.image(image)}, options);
        ASSERT_EQ(r.status, 0);
        // This compares names as well as bytes, so a leftover temporary file fails here too.
        EXPECT_TRUE(r.files == want.files);
        EXPECT_TRUE(r.others.empty());

        std::vector<Call> calls = readCalls(log);
        std::map<std::string, std::string> openedAs;  // descriptor: the path opened
        std::map<std::string, long> bytesTo;          // descriptor: bytes written to it
        std::multiset<long> writtenSizes;
        std::map<std::string, int> placed;  // output name: times a call gave it content
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const Call& call = calls[i];
            const std::vector<std::string>& f = call.fields;
            // In an open record, field 0 is "0" for reading only, field 1 is "1" for an unnamed
            // file, field 2 is the path and field 3 the descriptor.
            if (call.kind == "open" && f[0] != "0") {
                std::string path = f[1] == "1" ? "(unnamed)" : f[2];
                ASSERT_EQ(want.files.count(path), 0u) << "written in place: " << path;
                if (unnamed) {
                    EXPECT_EQ(path, "(unnamed)");
                } else {
                    EXPECT_EQ(path.rfind(".trelk-", 0), 0u) << path;
                }
                // Descriptor numbers are reused after a close. When one is opened again, the bytes
                // counted so far belong to the earlier file, so they are moved to writtenSizes and
                // the count restarts at zero.
                if (bytesTo.count(f[3]) != 0) {
                    writtenSizes.insert(bytesTo[f[3]]);
                    bytesTo.erase(f[3]);
                }
                openedAs[f[3]] = path;
            } else if (call.kind == "write") {
                ASSERT_EQ(openedAs.count(f[0]), 1u) << "write to an unknown descriptor";
                // One file may take several writes, so their sizes are added up.
                bytesTo[f[0]] += std::stol(f[1]);
                if (unnamed) {
                    EXPECT_EQ(f[2], "0") << "a named temporary exists while data is written";
                }
            } else if ((call.kind == "link" || call.kind == "rename" || call.kind == "renameat2") &&
                       f[2] == "0") {
                // The count is 1 for an output name and 0 for a temporary one, so a link to a
                // temporary name followed by a rename to MUS00 adds just one to MUS00.
                placed[f[1]] += want.files.count(f[1]);
                // A name that is free is taken only by a call that fails where it is not.
                EXPECT_FALSE(call.kind == "rename" && f[3] == "-1")
                    << f[1] << " was free and taken by a rename that replaces";
                // Link is left out because it fails on a name already taken. The expected text is
                // the size and hex bytes of the content being replaced: 3 bytes, 6f 6c 64,
                // spelling "old".
                if (call.kind != "link" && want.files.count(f[1]) != 0 && c.oldFiles) {
                    // The old content is whole until the new takes its name.
                    EXPECT_EQ(f[3] + " " + f[4], "3 6f6c64") << f[1];
                }
                if (call.kind == "rename" && unnamed) {
                    // Its temporary name was made by the call just before.
                    ASSERT_GT(i, 0u);
                    const Call& before = calls[i - 1];
                    EXPECT_EQ(before.kind, "link");
                    EXPECT_EQ(before.fields[1], f[0]);
                }
            } else if (call.kind == "unlink") {
                // Removing an output name, even just before replacing it, would leave a moment
                // with neither the old nor the new file there.
                EXPECT_EQ(want.files.count(f[0]), 0u) << "removed: " << f[0];
            }
        }
        // The last file on each descriptor has no later open to move its count, so it is collected
        // here.
        for (const auto& [fd, bytes] : bytesTo) {
            writtenSizes.insert(bytes);
        }
        // One file's data to each file opened, and as many opened as there are files.
        std::multiset<long> sizes;
        for (const auto& [name, bytes] : want.files) {
            sizes.insert(static_cast<long>(bytes.size()));
            EXPECT_EQ(placed[name], 1) << name;
        }
        // Unnamed files cannot be matched to output names, so only sizes are compared. A multiset
        // keeps duplicates: two files of equal length must appear twice, and data written twice
        // shows up as an extra or a doubled size.
        EXPECT_TRUE(writtenSizes == sizes)
            << "bytes written into " << writtenSizes.size() << " files for " << sizes.size();
    }
}

TEST(OutputFiles, TheImageIsOpenedForReadingOnlyAndLeftAsItWas) {
    if (!kCanPreload) {
        GTEST_SKIP() << "the sanitizer runtime must be loaded before any preloaded library";
    }
    Disk d = labelledDisk(0);
    markFirstDisk(d);
    putAtBufferOffset(d, 0x100, wholeMusicBlock(1));
    Bytes image = buildImage({d, d});
    TrelkSandbox box;
    std::string path = box.image(image);
    // The times are set far in the past, so that even rewriting the same bytes would show as a
    // newer modification time.
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    std::string log = box.inputs() + "/opens.log";
    RunResult r = box.run({path}, recorded(log, false));
    EXPECT_EQ(r.status, 0);

    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(readFileBytes(path), image);
    // Only the modification time is compared, since merely reading a file may update its access
    // time.
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    int imageOpens = 0;
    for (const Call& call : readCalls(log)) {
        if (call.kind == "open" && call.fields[2] == path) {
            ++imageOpens;
            EXPECT_EQ(call.fields[0], "0") << "opened for writing";
        }
    }
    // The count also guards the check in the loop, which would pass unnoticed if no logged path
    // matched the image.
    EXPECT_EQ(imageOpens, 1);
}

}  // namespace
}  // namespace d88test
