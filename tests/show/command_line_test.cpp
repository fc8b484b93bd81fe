// trelk-show's options, exit status and messages for images it cannot open.
#include <sstream>
#include <string>

#include "tests/show/show_fixture.h"

namespace d88test {
namespace {

TEST(ShowCommandLine, BadCommandLinesGiveStatus2) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* errText;
    };
    const Case cases[] = {
        {"no image", {}, "trelk-show: no image given\n"},
        {"only options", {"--json"}, "trelk-show: no image given\n"},
        {"an unknown long option", {"--frobnicate", "x.d88"}, "unrecognized option '--frobnicate'"},
        {"an unknown short option", {"-x", "x.d88"}, "invalid option -- 'x'"},
        {"an argument to a flag",
         {"--json=yes", "x.d88"},
         "option '--json' doesn't allow an argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrelkSandbox box;
        RunResult r = runShow(box, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.errText), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Try 'trelk-show --help'.\n"), std::string::npos);
    }
}

TEST(ShowCommandLine, HelpAndVersion) {
    TrelkSandbox box;
    RunResult help = runShow(box, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: trelk-show [OPTION]... IMAGE.d88...\n", 0), 0u);
    EXPECT_NE(help.out.find("--json"), std::string::npos);
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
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
    RunResult r = runShow(box, {good, missing, box.inputs(), good});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "trelk-show: " + missing + ": No such file or directory\ntrelk-show: " +
                         box.inputs() + ": Is a directory\n");
    std::string first = "image " + good + ": ";
    std::size_t at = r.out.find(first);
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(r.out.find(first, at + 1), std::string::npos);  // the image after them is shown
    EXPECT_TRUE(r.files.empty());

    RunResult j = runShow(box, {"--json", missing, good});
    EXPECT_EQ(j.status, 1);
    json doc = json::parse(j.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded());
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
    for (bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        std::vector<std::string> args =
            json ? std::vector<std::string>{"--json"} : std::vector<std::string>{};
        args.push_back(empty);
        RunResult file = runShow(box, args);
        args.back() = "/dev/null";
        RunResult device = runShow(box, args);
        EXPECT_EQ(device.status, file.status);
        EXPECT_EQ(device.err, "");
        std::string want = file.out;
        for (auto [from, to] : {std::pair{empty, std::string("/dev/null")},
                                std::pair{hexPath(empty), hexPath("/dev/null")}}) {
            for (std::size_t at; (at = want.find(from)) != std::string::npos;) {
                want.replace(at, from.size(), to);
            }
        }
        EXPECT_EQ(device.out, want);
        EXPECT_TRUE(device.files.empty());
    }
}

// A reader that goes away ends the run quietly with status 1; a disk that fills gives its
// message once and status 1, in every layout; the images after the failure are not read
// for nothing.
TEST(ShowCommandLine, LostStandardOutputEndsTheRunWithStatus1) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        long readerBytes;  // -1: standard output is /dev/full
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
        args.insert(args.end(), {image, image, image});
        RunOptions options;
        if (c.readerBytes < 0) {
            options.stdoutPath = "/dev/full";
        } else {
            options.pipeReaderBytes = c.readerBytes;
            options.pipeSize = 4096;
        }
        RunResult r = runShow(box, args, options);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, *c.errText == '\0'
                             ? std::string()
                             : std::string("trelk-show: cannot write standard output: ") +
                                   c.errText + "\n");
        EXPECT_LE(r.out.size(), static_cast<std::size_t>(c.readerBytes < 0 ? 0 : c.readerBytes));
        EXPECT_TRUE(r.files.empty());
    }
}

}  // namespace
}  // namespace d88test
