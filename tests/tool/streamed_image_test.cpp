// Images that come through a pipe or a FIFO: taken once into a temporary file, then read
// exactly as the same bytes in a file are.
#include <sys/wait.h>

#include "tests/tool/tool_fixture.h"

namespace d88test {
namespace {

// A recognised disk with blocks in both regions, then a disk that leaves the extra region
// to the first: more than a pipe holds at once.
Bytes twoDiskImage() {
    Disk a = labelledDisk(0);
    markFirstDisk(a);
    putAtBufferOffset(a, 0x4000, wholeMusicBlock(3));
    putAtBufferOffset(a, 0x50400, wholeMusicBlock(4));
    Disk b = labelledDisk(1, 4);
    putAtBufferOffset(b, 0x1000, headedMusicBlock(700, 700, 5));
    return buildImage({a, b});
}

enum class Way { kFifo, kStdin };

RunResult runThrough(Way way, const Bytes& image, RunOptions options = {}) {
    TrelkSandbox box;
    if (way == Way::kStdin) {
        options.feedStdin = true;
        options.stdinBytes = image;
        return box.run({"/dev/stdin"}, options);
    }
    std::string fifo = box.inputs() + "/image.fifo";
    int feeder = feedFifo(fifo, image);
    RunResult r = box.run({fifo}, options);
    waitpid(feeder, nullptr, 0);
    return r;
}

TEST(StreamedImage, WritesWhatTheSameFileGives) {
    const std::vector<std::pair<const char*, Bytes>> images = {
        {"two disks", twoDiskImage()},
        {"empty", {}},
        {"a short header", Bytes(687, 0x12)},
        {"one header", buildImage({Disk{}})},
    };
    for (const auto& [name, image] : images) {
        TrelkSandbox box;
        RunResult asFile = box.runOn(image);
        for (Way way : {Way::kFifo, Way::kStdin}) {
            SCOPED_TRACE(std::string(name) + (way == Way::kFifo ? ", FIFO" : ", stdin"));
            RunResult r = runThrough(way, image);
            EXPECT_EQ(r.status, asFile.status);
            EXPECT_EQ(r.out, asFile.out);
            EXPECT_EQ(r.err, asFile.err);
            EXPECT_EQ(r.files, asFile.files);
            EXPECT_TRUE(r.others.empty());
        }
    }
    // The case that shows that the bytes were really read.
    TrelkSandbox box;
    EXPECT_EQ(box.runOn(twoDiskImage()).files.size(), 6u);
}

TEST(StreamedImage, ATemporaryThatCannotBeKeptEndsTheRun) {
    RunOptions noFolder;
    noFolder.environment = {{"TMPDIR", "/nonexistent-trelk-folder"}};
    RunOptions small;
    small.fileSizeLimit = 100000;  // less than the image
    const struct {
        const char* name;
        RunOptions options;
        const char* reason;
    } cases[] = {
        {"no folder for it", noFolder, "No such file or directory"},
        {"a write that fails", small, "File too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = runThrough(Way::kStdin, twoDiskImage(), c.options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("trelk: cannot keep the image from the pipe in a temporary "
                                     "file: ") +
                             c.reason + "\n");
        EXPECT_TRUE(r.files.empty() && r.others.empty());
    }
}

TEST(StreamedImage, AFileIsReadWhereItLiesWhateverTMPDIRSays) {
    TrelkSandbox box;
    RunOptions noFolder;
    noFolder.environment = {{"TMPDIR", "/nonexistent-trelk-folder"}};
    RunResult r = box.run({box.image(twoDiskImage())}, noFolder);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.files.size(), 6u);
}

}  // namespace
}  // namespace d88test
