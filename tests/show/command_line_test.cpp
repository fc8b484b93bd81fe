// trelk-show's options, exit status and messages for images it cannot open.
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

}  // namespace
}  // namespace d88test
