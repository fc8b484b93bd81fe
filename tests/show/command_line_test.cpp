// trelk-show's options, exit status and messages for images it cannot open.
#include <sstream>
#include <string>

#include "tests/show/show_fixture.h"

namespace d88test {
namespace {

// Each row runs in a sandbox where x.d88 is never created, and the row's exact message is expected
// instead of one about a missing file. The command line must therefore be rejected before the
// image is opened, with status 2 and nothing on standard output.
TEST(ShowCommandLine, BadCommandLinesGiveStatus2) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        // Holds the message line alone, with its newline, because the loop appends the "Try" line
        // that ends the output in every row.
        const char* errText;
    };
    // Every message names the program as trelk-show, whatever path ran it.
    const Case cases[] = {
        {"no image", {}, "trelk-show: no image given\n"},
        {"only options", {"--json"}, "trelk-show: no image given\n"},
        {"an unknown long option",
         {"--frobnicate", "x.d88"},
         "trelk-show: unknown option '--frobnicate'\n"},
        {"an unknown short option", {"-x", "x.d88"}, "trelk-show: unknown option '-x'\n"},
        {"an unknown short option among others",
         {"-bx", "x.d88"},
         "trelk-show: unknown option '-x'\n"},
        {"an argument to a flag",
         {"--json=yes", "x.d88"},
         "trelk-show: option '--json' takes no argument\n"},
        {"--disk without its number",
         {"--disk"},
         "trelk-show: option '--disk' needs an argument\n"},
        {"-d without its number", {"-d"}, "trelk-show: option '-d' needs an argument\n"},
        {"--disk with a word",
         {"--disk", "two", "x.d88"},
         "trelk-show: --disk wants a disk number, not 'two'\n"},
        {"--disk with a negative number",
         {"--disk=-1", "x.d88"},
         "trelk-show: --disk wants a disk number, not '-1'\n"},
        {"--disk past an int",
         {"--disk", "2147483648", "x.d88"},
         "trelk-show: --disk 2147483648: the number is too large to read\n"},
        {"--disk past a long",
         {"--disk", "99999999999999999999999", "x.d88"},
         "trelk-show: --disk 99999999999999999999999: the number is too large to read\n"},
        {"--disk with --oneline",
         {"--disk", "0", "--oneline", "x.d88"},
         "trelk-show: --disk goes with neither --oneline nor --sums\n"},
        {"--disk with --sums",
         {"--sums", "-d", "0", "x.d88"},
         "trelk-show: --disk goes with neither --oneline nor --sums\n"},
        {"--disk with --image-sums",
         {"--image-sums=md5", "-d", "0", "x.d88"},
         "trelk-show: --disk does not go with --image-sums, which hashes whole files\n"},
        {"a sums format of another name",
         {"--sums=sha512", "x.d88"},
         "trelk-show: no sums format 'sha512': sha256, sha1, md5, sfv or hashdeep\n"},
        {"--image-sums beside --json",
         {"--image-sums", "--json", "x.d88"},
         "trelk-show: --json, --oneline, --sums, --image-sums, --map and --svg exclude each "
         "other\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrelkSandbox box;
        RunResult r = runShow(box, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // Equality, not a search, so a second message or a missing hint fails the row too.
        EXPECT_EQ(r.err, std::string(c.errText) + "Try 'trelk-show --help'.\n");
    }
}

TEST(ShowCommandLine, HelpAndVersion) {
    TrelkSandbox box;
    RunResult help = runShow(box, {"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match only at the start, so this is a prefix test: the usage line
    // must be the very first output.
    EXPECT_EQ(help.out.rfind("Usage: trelk-show [OPTION]... IMAGE.d88...\n", 0), 0u);
    EXPECT_NE(help.out.find("--json"), std::string::npos);
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
        // getline drops the newline, so the limit of 80 applies to the visible text of each line,
        // counted in bytes.
        EXPECT_LE(line.size(), 80u) << line;
    }
    EXPECT_EQ(help.err, "");
    RunResult version = runShow(box, {"-V"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "trelk-show 1.0\n");
}

TEST(ShowCommandLine, AnImageThatCannotBeOpenedDoesNotStopTheRun) {
    TrelkSandbox box;
    std::string good = box.image(buildImage({standardDisk(2)}), "good.d88");
    std::string missing = box.inputs() + "/missing.d88";
    // The good image stands both before and after the two bad paths, so its second listing can
    // appear only if the run went on past them. The inputs folder itself serves as the path that
    // is a directory.
    RunResult r = runShow(box, {good, missing, box.inputs(), good});
    // One unopened image is enough for status 1, even though others were shown; status 2 is what
    // bad command lines give.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "trelk-show: " + missing + ": No such file or directory\ntrelk-show: " +
                         box.inputs() + ": Is a directory\n");
    std::string first = "image " + good + ": ";
    // The first match is the listing from before the failures. The search that starts one byte
    // after it must find another, which is the listing from the last argument.
    std::size_t at = r.out.find(first);
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(r.out.find(first, at + 1), std::string::npos);  // the image after them is shown
    EXPECT_TRUE(r.files.empty());

    RunResult j = runShow(box, {"--json", missing, good});
    EXPECT_EQ(j.status, 1);
    // With exceptions turned off, bad JSON gives a discarded value instead of a throw, so the
    // assertion below reports it as a test failure.
    json doc = json::parse(j.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded());
    // An image that cannot be opened keeps its place in the array, with its path and an error, so
    // entries still match the arguments by position: missing is 0 and good is 1.
    ASSERT_EQ(doc["images"].size(), 2u);
    EXPECT_EQ(doc["images"][0]["path"], missing);
    EXPECT_EQ(doc["images"][0]["error"], "No such file or directory");
    EXPECT_EQ(doc["images"][1]["diskCount"], 1);
    EXPECT_TRUE(j.files.empty());
}

TEST(ShowCommandLine, ACharacterDeviceIsShownAsItsBytes) {
    // /dev/null is shown as an empty file is, in both layouts.
    TrelkSandbox box;
    std::string empty = box.image(Bytes{}, "empty.d88");
    // Inside this loop json is a bool that hides the JSON type of the same name, so no document
    // can be parsed here by that name.
    for (bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        std::vector<std::string> args =
            json ? std::vector<std::string>{"--json"} : std::vector<std::string>{};
        args.push_back(empty);
        RunResult file = runShow(box, args);
        // Only the last argument changes, so both runs have the same options and their outputs may
        // differ only where the path is shown.
        args.back() = "/dev/null";
        RunResult device = runShow(box, args);
        EXPECT_EQ(device.status, file.status);
        EXPECT_EQ(device.err, "");
        std::string want = file.out;
        // The expected text is the empty file's output with its path swapped for the device's,
        // first as plain text and then in the form hexPath gives.
        for (auto [from, to] : {std::pair{empty, std::string("/dev/null")},
                                std::pair{hexPath(empty), hexPath("/dev/null")}}) {
            // Each search starts again from the beginning, so the loop ends only because the new
            // path does not contain the old one.
            for (std::size_t at; (at = want.find(from)) != std::string::npos;) {
                want.replace(at, from.size(), to);
            }
        }
        EXPECT_EQ(device.out, want);
        EXPECT_TRUE(device.files.empty());
    }
}

// An image through a pipe is shown as the same bytes in a file are, in every layout: the
// listing, the digests and the plan all read the one copy of what the pipe gave.
TEST(ShowCommandLine, AnImageThroughAPipeIsShownAsItsFileIs) {
    Disk a = labelledDisk(0);
    markFirstDisk(a);
    // Disk 0 is marked and carries a music block at buffer offset 0x3000, and a second disk
    // follows, so the comparison covers more than an empty listing.
    putAtBufferOffset(a, 0x3000, wholeMusicBlock(7));
    Bytes image = buildImage({a, labelledDisk(1, 3)});
    TrelkSandbox box;
    std::string file = box.image(image);
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{}, {"--json"}, {"--oneline"}, {"--sums"}}) {
        SCOPED_TRACE(options.empty() ? "text" : options[0]);
        std::vector<std::string> args = options;
        args.push_back(file);
        RunResult asFile = runShow(box, args);
        // Standard input is named by path like any other image, so the output must carry
        // /dev/stdin where the first run had the file's path.
        args.back() = "/dev/stdin";
        RunOptions fed;
        fed.feedStdin = true;
        fed.stdinBytes = image;
        RunResult piped = runShow(box, args, fed);
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.err, "");
        // As with the character device, the file's own output becomes the expected text once both
        // forms of its path are replaced.
        std::string want = asFile.out;
        for (auto [from, to] : {std::pair{file, std::string("/dev/stdin")},
                                std::pair{hexPath(file), hexPath("/dev/stdin")}}) {
            for (std::size_t at; (at = want.find(from)) != std::string::npos;) {
                want.replace(at, from.size(), to);
            }
        }
        EXPECT_EQ(piped.out, want);
        EXPECT_TRUE(piped.files.empty());
    }
    // The same pipe named twice: the second reading finds it drained, as a shell's would.
    RunOptions fed;
    fed.feedStdin = true;
    fed.stdinBytes = image;
    // The bytes are fed once but the path is given twice, so the second reading gets nothing. That
    // counts as an empty image and not as a failure, hence status 0.
    RunResult twice = runShow(box, {"--oneline", "/dev/stdin", "/dev/stdin"}, fed);
    EXPECT_EQ(twice.status, 0) << twice.err;
    // --oneline gives each image its own line, so the first newline parts the two readings:
    // disks=2 must stand before it and disks=0 after it.
    std::size_t nl = twice.out.find('\n');
    ASSERT_NE(nl, std::string::npos);
    EXPECT_NE(twice.out.substr(0, nl).find(" disks=2"), std::string::npos) << twice.out;
    EXPECT_NE(twice.out.substr(nl + 1).find(" disks=0"), std::string::npos) << twice.out;
}

TEST(ShowCommandLine, APipeWhoseBytesCannotBeKeptIsAnImageNotOpened) {
    TrelkSandbox box;
    std::string good = box.image(buildImage({standardDisk(2)}), "good.d88");
    RunOptions fed;
    fed.feedStdin = true;
    fed.stdinBytes = buildImage({standardDisk(2)});
    // The bytes from a pipe are kept in a temporary copy, and a TMPDIR that does not exist makes
    // that copy fail while the named file can still be read.
    fed.environment = {{"TMPDIR", "/nonexistent-trelk-folder"}};
    RunResult r = runShow(box, {"--oneline", "/dev/stdin", good}, fed);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "trelk-show: /dev/stdin: cannot keep what the pipe gave: No such file or "
              "directory\n");
    // Matching at position 0 also proves that the failed pipe left no line of its own on standard
    // output.
    EXPECT_EQ(r.out.rfind(good + " d88=", 0), 0u) << r.out;  // the next image is shown
}

// A reader that goes away ends the run quietly with status 1; a disk that fills gives its
// message once and status 1, in every layout; the images after the failure are not read
// for nothing.
TEST(ShowCommandLine, LostStandardOutputEndsTheRunWithStatus1) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        // Zero or more is how much the reader takes before it closes the pipe.
        long readerBytes;  // -1: standard output is /dev/full
        // An empty text means that standard error must stay empty; otherwise it is the system's
        // reason, which the check wraps in the program's own message.
        const char* errText;
    };
    const Case cases[] = {
        {"text into a closed pipe", {}, 0, ""},
        {"JSON into a closed pipe", {"--json"}, 0, ""},
        {"text into a pipe closed after a page", {}, 4096, ""},
        {"JSON into a pipe closed after a page", {"--json"}, 4096, ""},
        {"--oneline into a closed pipe", {"--oneline"}, 0, ""},
        {"text onto a full disk", {}, -1, "No space left on device"},
        {"JSON onto a full disk", {"--json", "--brief"}, -1, "No space left on device"},
        {"--oneline onto a full disk", {"--oneline"}, -1, "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrelkSandbox box;
        std::string image = box.image(buildImage({standardDisk(80)}));
        std::vector<std::string> args = c.options;
        // The same image three times leaves work still to do when the write fails, so a message
        // repeated for each image would show up in the comparison of standard error.
        args.insert(args.end(), {image, image, image});
        RunOptions options;
        if (c.readerBytes < 0) {
            // On Linux every write to /dev/full fails with "No space left on device", which stands
            // in for a full disk without filling one.
            options.stdoutPath = "/dev/full";
        } else {
            options.pipeReaderBytes = c.readerBytes;
            // A small pipe fills quickly, so less output can sit in its buffer unread and hide
            // from the program that the reader has gone.
            options.pipeSize = 4096;
        }
        RunResult r = runShow(box, args, options);
        // Writing to a closed pipe raises SIGPIPE, which kills a process by default. The run must
        // end by its own exit with status 1, not by that signal.
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, *c.errText == '\0'
                             ? std::string()
                             : std::string("trelk-show: cannot write standard output: ") +
                                   c.errText + "\n");
        // No more can arrive than the reader took, and nothing is captured when output goes to
        // /dev/full, so the bound there is 0.
        EXPECT_LE(r.out.size(), static_cast<std::size_t>(c.readerBytes < 0 ? 0 : c.readerBytes));
        EXPECT_TRUE(r.files.empty());
    }
}

}  // namespace
}  // namespace d88test
