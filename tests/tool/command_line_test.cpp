// The command line, the early ends and the order of the two passes.
#include <sys/stat.h>

#include "tests/tool/tool_fixture.h"

namespace d88test {
namespace {

// Checked in two places: the whole of standard error after a wrong number of arguments, and the
// first line of --help on standard output.
const char kUsage[] = "Usage: trelk [d88file]\n";

TEST(CommandLine, WrongNumberOfArguments) {
    TrelkSandbox box;
    std::string img = box.image(buildImage({labelledDisk(0)}));
    // Tries 0, 2 and 3 arguments. The image itself is good, so only the count can be what stops
    // the run before it writes a file.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{}, {img, img}, {img, "x", "y"}}) {
        SCOPED_TRACE(args.size());
        RunResult r = box.run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, kUsage);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.files.empty() && r.others.empty());
    }
}

TEST(CommandLine, PathsThatCannotBeOpened) {
    TrelkSandbox box;
    std::string dir = box.inputs() + "/adir";
    mkdir(dir.c_str(), 0755);
    // A missing file, a folder and an empty path must all end alike, with the same message and
    // status 1.
    for (const std::string& path : {box.inputs() + "/missing.d88", dir, std::string("")}) {
        SCOPED_TRACE(path);
        RunResult r = box.run({path});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, kOpenFailedText);
        // The line above compares against a shared constant; the length pins that constant too, so
        // a change to it does not pass unnoticed.
        EXPECT_EQ(r.err.size(), 30u);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.files.empty() && r.others.empty());
    }
}

TEST(CommandLine, FilesWithoutACompleteDiskDoNothing) {
    // A disk header takes 688 bytes, so 687 is the longest file that cannot hold one. Such a file
    // is no error: the run is silent and ends with status 0.
    for (std::size_t size : {0, 1, 687}) {
        SCOPED_TRACE(size);
        TrelkSandbox box;
        RunResult r = box.runOn(Bytes(size, 0x12));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.files.empty() && r.others.empty());
    }
}

TEST(CommandLine, ACharacterDeviceIsReadAsItsBytes) {
    // /dev/null reads as an empty file: no disk, nothing written, a run that succeeds.
    TrelkSandbox box;
    RunResult r = box.run({"/dev/null"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.files.empty() && r.others.empty());
}

TEST(CommandLine, PassOneVisitsEveryDiskBeforePassTwo) {
    // Disks 0 and 2 are recognised; each disk holds one music block.
    std::vector<Disk> disks;
    for (int d = 0; d < 3; ++d) {
        disks.push_back(labelledDisk(d));
        // The offsets 0x1000, 0x2000 and 0x3000 differ, as do the blocks, so each output line and
        // each file can be traced to its disk.
        putAtBufferOffset(disks.back(), 0x1000 * (d + 1),
                          wholeMusicBlock(static_cast<std::uint8_t>(d)));
    }
    markFirstDisk(disks[0]);
    markFirstDisk(disks[2]);
    TrelkSandbox box;
    RunResult r = box.runOn(buildImage(disks));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Both recognised disks report before the first music line. Work done disk by disk would put
    // disk 0's music line between them.
    EXPECT_EQ(r.out, recognisedLines() + recognisedLines() + musLine(0, 0x1000) +
                         musLine(1, 0x2000) + musLine(2, 0x3000));
    // The later recognised disk's files replace the earlier ones.
    EXPECT_EQ(r.files["DEMO.SYS"], slice(demoRun(disks[2]), 6, 2610));
    EXPECT_EQ(r.files["FMDRV"], fmdrvRun(disks[2]));
    for (int d = 0; d < 3; ++d) {
        char name[8];
        std::snprintf(name, sizeof name, "MUS%02d", d);
        EXPECT_EQ(r.files[name], wholeMusicBlock(static_cast<std::uint8_t>(d))) << name;
    }
    // Two names shared by the recognised disks, DEMO.SYS and FMDRV, and one MUS file for each of
    // the three disks.
    EXPECT_EQ(r.files.size(), 5u);
}

TEST(CommandLine, LostStandardOutputIsReported) {
    Disk d = labelledDisk(0);
    markFirstDisk(d);
    putAtBufferOffset(d, 0, wholeMusicBlock(9));
    TrelkSandbox box;
    RunOptions full;
    // Writes to /dev/full fail with "No space left on device", which makes lost output repeatable
    // without filling a disk.
    full.stdoutPath = "/dev/full";
    RunResult r = box.run({box.image(buildImage({d}))}, full);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "trelk: cannot write standard output: No space left on device\n");
    // The files are written all the same.
    EXPECT_EQ(names(r), (std::vector<std::string>{"DEMO.SYS", "FMDRV", "MUS00"}));
    EXPECT_EQ(r.files["MUS00"], wholeMusicBlock(9));
}

TEST(CommandLine, HelpAndVersionOnStandardOutput) {
    TrelkSandbox box;
    RunResult help = box.run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_TRUE(help.files.empty() && help.others.empty());
    // rfind with position 0 can match only at the very start, so this checks that the help begins
    // with the usage line.
    EXPECT_EQ(help.out.rfind(kUsage, 0), 0u) << help.out;
    for (const char* said : {"  --help ", "  --version ", "./--help", "Exit status"}) {
        EXPECT_NE(help.out.find(said), std::string::npos) << said;
    }
    std::size_t from = 0;
    // Measures each line without its line feed, in bytes. After the loop, `from` stands just past
    // the last line feed, and it equals the size only if no text follows.
    for (std::size_t nl; (nl = help.out.find('\n', from)) != std::string::npos; from = nl + 1) {
        EXPECT_LE(nl - from, 80u) << help.out.substr(from, nl - from);
    }
    EXPECT_EQ(from, help.out.size());  // ends with a line feed

    RunResult version = box.run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.out, std::string("trelk ") + TRELK_VERSION + "\n");
    EXPECT_TRUE(version.files.empty() && version.others.empty());

    // Lost, they end with status 1 and say so.
    RunOptions full;
    full.stdoutPath = "/dev/full";
    for (const char* option : {"--help", "--version"}) {
        // With no image to process, the text is the whole result, so losing it must not look like
        // success.
        RunResult r = box.run({option}, full);
        EXPECT_EQ(r.status, 1) << option;
        EXPECT_EQ(r.err, "trelk: cannot write standard output: No space left on device\n");
    }
}

TEST(CommandLine, EveryOtherArgumentIsStillAPath) {
    TrelkSandbox box;
    // Only the exact words --help and --version, given alone, are options. Near misses are opened
    // as paths and fail like a missing file, and "-" does not mean standard input.
    for (const char* arg : {"-h", "-V", "--HELP", "--help=1", "--versio", "--", "-"}) {
        SCOPED_TRACE(arg);
        RunResult r = box.run({arg});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, kOpenFailedText);
        EXPECT_EQ(r.out, "");
    }
    // The number of arguments decides first: an option beside another argument gets the usage
    // text, not the help or the version.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"--help", "x"}, {"--version", "--help"}}) {
        RunResult r = box.run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, kUsage);
        EXPECT_EQ(r.out, "");
    }
    // A file named --help is reached as ./--help.
    Disk d = labelledDisk(0);
    putAtBufferOffset(d, 0x2000, wholeMusicBlock(1));
    // Written into the work folder, where the relative path ./--help finds it. The leading "./"
    // keeps the argument from matching the option.
    writeFile(box.work() + "/--help", buildImage({d}));
    RunResult r = box.run({"./--help"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, musLine(0, 0x2000));
    EXPECT_EQ(r.files["MUS00"], wholeMusicBlock(1));
}

}  // namespace
}  // namespace d88test
