// What the README and docs/ show is what the programs print on the sample image: every
// marked block is run, its recipes too, and the lengths it gives are those trelk writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "tests/docs/doc_blocks.h"

namespace docstest {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> documents() {
    std::vector<std::string> files = {"README.md"};
    std::vector<std::string> docs;
    for (const auto& entry : fs::directory_iterator(projectPath("docs"))) {
        if (entry.path().extension() == ".md") {
            docs.push_back("docs/" + entry.path().filename().string());
        }
    }
    std::sort(docs.begin(), docs.end());
    files.insert(files.end(), docs.begin(), docs.end());
    return files;
}

std::string where(const MarkedBlock& b) {
    return b.file + ":" + std::to_string(b.line);
}

void checkExample(const MarkedBlock& b) {
    std::vector<ShownCommand> shown = shownCommands(b.body);
    ASSERT_FALSE(shown.empty()) << where(b) << ": an example block without a \"$ \" command";
    std::vector<std::string> commands;
    for (const ShownCommand& c : shown) {
        commands.push_back(c.command);
    }
    Scratch scratch;
    std::vector<std::string> got = scratch.run(commands);
    std::string want, now;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        want += "$ " + shown[i].command + "\n" + shown[i].output;
        now += "$ " + shown[i].command + "\n" + got[i];
    }
    EXPECT_EQ(now, want) << where(b)
                         << ": the example's output has changed. If the change is meant, "
                            "put this in place of the block's lines there:\n"
                         << now;
}

void checkOutputOf(const MarkedBlock& b) {
    Scratch scratch;
    std::string got = scratch.run(b.arg);
    EXPECT_EQ(got, b.body) << where(b) << ": `" << b.arg
                           << "` on the sample prints otherwise. If the change is meant, "
                              "put this in place of the block's lines there:\n"
                           << got;
}

void checkExcerpt(const MarkedBlock& b) {
    std::string whole = readText(projectPath(b.arg));
    ASSERT_FALSE(whole.empty()) << where(b) << ": no file " << b.arg;
    EXPECT_NE(("\n" + whole).find("\n" + b.body), std::string::npos)
        << where(b) << ": these lines are no longer in " << b.arg
        << " as they stand; take the excerpt anew from it:\n"
        << b.body;
}

TEST(DocsExamples, EveryMarkedBlockPrintsWhatItShows) {
    std::map<std::string, int> kinds;
    for (const std::string& file : documents()) {
        for (const MarkedBlock& b : markedBlocks(file)) {
            SCOPED_TRACE(where(b));
            ++kinds[b.kind];
            EXPECT_FALSE(b.body.empty()) << where(b) << ": a marker with no block under it";
            if (b.kind == "example") {
                checkExample(b);
            } else if (b.kind == "output of") {
                checkOutputOf(b);
            } else if (b.kind == "excerpt of") {
                checkExcerpt(b);
            } else {
                // Each recipe has a test of its own, below, that runs it by this name.
                static const std::set<std::string> kRun = {"trelk", "trelk-show", "catalogue"};
                EXPECT_EQ(kRun.count(b.arg), 1u)
                    << where(b) << ": no test runs the recipe " << b.arg
                    << "; add one beside the others in tests/docs/readme_test.cpp";
            }
        }
    }
    // The README's own: the first command's output, and the examples of both programs.
    EXPECT_GE(kinds["output of"], 1);
    EXPECT_GE(kinds["example"], 5);
}

// A block shown as a terminal session is an example, and so it is run.
TEST(DocsExamples, EverySessionIsMarked) {
    for (const std::string& file : documents()) {
        std::istringstream in(readText(projectPath(file)));
        std::string line, before;
        int number = 0;
        bool inBlock = false;
        while (std::getline(in, line)) {
            ++number;
            if (line.rfind("```", 0) == 0) {
                if (!inBlock && line == "```console") {
                    EXPECT_EQ(before, "<!-- example -->")
                        << file << ":" << number << ": a console block with no example marker";
                }
                inBlock = !inBlock;
            }
            before = line;
        }
    }
}

std::string recipe(const std::string& name) {
    for (const MarkedBlock& b : markedBlocks("README.md")) {
        if (b.kind == "recipe" && b.arg == name) {
            return b.body;
        }
    }
    ADD_FAILURE() << "README.md has no recipe " << name;
    return "";
}

// The collection recipe: a folder per image with trelk's lines in trelk.log, xargs
// ending with 0, and with 123 and a line that names the image when a run fails.
TEST(DocsRecipes, TrelkOverACollection) {
    Scratch scratch;
    std::string lines = scratch.run("mkdir plain && cd plain && trelk ../sample.d88");
    std::string setup = "mkdir d88 && cp sample.d88 d88/one.d88 && cp sample.d88 d88/TWO.D77";
    EXPECT_EQ(scratch.run(setup + "\n" + recipe("trelk")), "xargs: 0\n");
    for (const char* name : {"one", "TWO"}) {
        SCOPED_TRACE(name);
        std::string out = scratch.dir() + "/out/" + name;
        EXPECT_EQ(readText(out + "/trelk.log"), lines);
        for (const char* file : {"DEMO.SYS", "FMDRV", "MUS00", "MUS03"}) {
            EXPECT_EQ(readText(out + "/" + file), readText(scratch.dir() + "/plain/" + file));
        }
    }
    // A folder that cannot be made: that run fails, the other still runs.
    std::string failed =
        scratch.run("rm -rf out && mkdir out && touch out/one\n" + recipe("trelk"));
    EXPECT_NE(failed.find("status 1 on " + scratch.dir() + "/d88/one.d88, see out/one/trelk.log\n"),
              std::string::npos)
        << failed;
    EXPECT_EQ(failed.substr(failed.size() - 11), "xargs: 123\n") << failed;
    EXPECT_EQ(readText(scratch.dir() + "/out/TWO/trelk.log"), lines);
}

// The one-line survey: a line for every image, in the form the README gives, and the
// grep that follows names the file that is not an image.
// The catalogue of the images: one sums file that sha256sum -c checks, and that fails for
// exactly the image changed since.
TEST(DocsRecipes, ACatalogueOfTheImages) {
    std::string lines = recipe("catalogue");
    std::size_t check = lines.find("\n") + 1;
    Scratch scratch;
    std::string got = scratch.run(
        "mkdir -p d88/sub && cp sample.d88 d88/one.d88 && cp sample.d88 d88/sub/TWO.D77\n" + lines);
    EXPECT_TRUE(got == "./one.d88: OK\n./sub/TWO.D77: OK\n" ||
                got == "./sub/TWO.D77: OK\n./one.d88: OK\n")
        << got;
    got = scratch.run("printf x >> d88/sub/TWO.D77\n" + lines.substr(check));
    EXPECT_NE(got.find("./sub/TWO.D77: FAILED\n"), std::string::npos) << got;
    EXPECT_NE(got.find("./one.d88: OK\n"), std::string::npos) << got;
}

TEST(DocsRecipes, TrelkShowOverACollection) {
    std::string readme = readText(projectPath("README.md"));
    std::smatch m;
    std::string flat = std::regex_replace(readme, std::regex("\n"), " ");
    ASSERT_TRUE(std::regex_search(flat, m, std::regex("each line reads `PATH ([^`]*)`")))
        << "README.md: no sentence \"each line reads `PATH ...`\" under the collection recipe";
    std::string said = m[1];

    Scratch scratch;
    std::string setup =
        "mkdir d88 && cp sample.d88 d88/one.d88 && cp sample.d88 d88/TWO.D77 && "
        "echo 'not an image' > d88/notes.d88";
    std::string got = scratch.run(setup + "\n" + recipe("trelk-show"));
    std::string notes = scratch.dir() + "/d88/notes.d88";
    EXPECT_EQ(got.rfind(notes + " d88=no ", 0), 0u) << got;
    EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 1) << got;
    std::string all = readText(scratch.dir() + "/collection.txt");
    for (const char* name : {"one.d88", "TWO.D77"}) {
        std::string line = scratch.dir() + "/d88/" + name + " " + said + "\n";
        EXPECT_NE(all.find(line), std::string::npos)
            << "README.md: \"each line reads\" no longer matches --oneline:\n"
            << all;
    }
}

// The table of what trelk writes gives the lengths it writes from the sample.
TEST(DocsSizes, TheTableOfFilesGivesTheirLengths) {
    std::string readme = readText(projectPath("README.md"));
    std::regex row("\\| `([A-Z.]+)` \\| ([0-9,]+) bytes");
    Scratch scratch;
    scratch.run("trelk sample.d88 > /dev/null");
    int rows = 0;
    for (auto it = std::sregex_iterator(readme.begin(), readme.end(), row);
         it != std::sregex_iterator(); ++it) {
        ++rows;
        std::string number = (*it)[2];
        number.erase(std::remove(number.begin(), number.end(), ','), number.end());
        std::string file = scratch.dir() + "/" + std::string((*it)[1]);
        ASSERT_TRUE(fs::exists(file)) << (*it)[1];
        EXPECT_EQ(fs::file_size(file), std::stoull(number)) << "README.md's row for " << (*it)[1];
    }
    EXPECT_EQ(rows, 2);  // DEMO.SYS and FMDRV
}

}  // namespace
}  // namespace docstest

namespace docstest {
namespace {

// The CMake version the README and docs/building.md ask for is the one the build does.
TEST(DocsStatements, TheCMakeVersionIsTheBuildsOwn) {
    std::smatch m;
    std::string lists = readText(projectPath("CMakeLists.txt"));
    ASSERT_TRUE(
        std::regex_search(lists, m, std::regex("cmake_minimum_required\\(VERSION ([0-9.]+)\\)")));
    std::string wanted = m[1];
    for (const char* file : {"README.md", "docs/building.md"}) {
        SCOPED_TRACE(file);
        std::string text = readText(projectPath(file));
        ASSERT_TRUE(std::regex_search(text, m, std::regex("CMake ([0-9.]+) or later")))
            << file << " does not say which CMake it needs";
        EXPECT_EQ(m[1], wanted) << file << " names another CMake than CMakeLists.txt";
    }
}

// The long fuzz campaign of docs/fuzzing.md gives an input the limits the smoke run does.
TEST(DocsStatements, TheFuzzCampaignsLimitsAreTheSmokeRuns) {
    std::string smoke = readText(projectPath("fuzz/smoke.sh"));
    std::string doc = readText(projectPath("docs/fuzzing.md"));
    for (const char* flag : {"timeout", "report_slow_units", "rss_limit_mb"}) {
        SCOPED_TRACE(flag);
        std::string pattern = "-";  // appended: g++ 12 warns of a false overlap in "-" + string
        pattern.append(flag).append("=([0-9]+)");
        std::regex value(pattern);
        std::smatch s, d;
        ASSERT_TRUE(std::regex_search(smoke, s, value));
        ASSERT_TRUE(std::regex_search(doc, d, value)) << "docs/fuzzing.md does not pass it";
        EXPECT_EQ(d[1], s[1]);
    }
}

// Every docs/ file is linked from the README, and every link of the README and docs/
// leads to a file.
TEST(DocsStatements, TheReadmeLinksEachDocument) {
    std::string readme = readText(projectPath("README.md"));
    std::set<std::string> linked;
    std::regex link("\\]\\(([^)#]+)\\)");
    for (auto it = std::sregex_iterator(readme.begin(), readme.end(), link);
         it != std::sregex_iterator(); ++it) {
        linked.insert((*it)[1]);
        EXPECT_TRUE(fs::exists(projectPath((*it)[1]))) << "README.md links " << (*it)[1];
    }
    for (const std::string& file : documents()) {
        if (file == "README.md") {
            continue;
        }
        EXPECT_EQ(linked.count(file), 1u) << "README.md does not link " << file;
        // A document's own links lead from docs/.
        std::string text = readText(projectPath(file));
        for (auto it = std::sregex_iterator(text.begin(), text.end(), link);
             it != std::sregex_iterator(); ++it) {
            EXPECT_TRUE(fs::exists(projectPath("docs/" + std::string((*it)[1]))))
                << file << " links " << (*it)[1];
        }
    }
}

// The map of the folders names only what is there.
TEST(DocsStatements, TheMapNamesWhatIsThere) {
    std::istringstream in(readText(projectPath("README.md")));
    bool inMap = false;
    int paths = 0;
    std::regex path("`([A-Za-z0-9_./-]+)`");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("## ", 0) == 0) {
            inMap = line == "## Where things are";
        } else if (inMap && line.rfind("| `", 0) == 0) {
            std::string first = line.substr(0, line.find(" | ", 2));
            for (auto it = std::sregex_iterator(first.begin(), first.end(), path);
                 it != std::sregex_iterator(); ++it) {
                ++paths;
                EXPECT_TRUE(fs::exists(projectPath((*it)[1])))
                    << "README.md's map names " << (*it)[1] << ", which is not there";
            }
        }
    }
    EXPECT_GT(paths, 20);
}

// The README's synopses name every option of both programs.
TEST(DocsStatements, TheReadmeNamesEveryOption) {
    std::string readme = readText(projectPath("README.md"));
    for (const char* program : {TRELK_PATH, TRELK_SHOW_PATH}) {
        std::set<std::string> options =
            helpOptions(commandOutput(std::string(program) + " --help"));
        EXPECT_GE(options.size(), 2u);
        for (const std::string& option : options) {
            if (option.rfind("--", 0) == 0) {
                EXPECT_NE(readme.find(option), std::string::npos)
                    << "README.md does not name " << option << " of " << program;
            }
        }
    }
}

}  // namespace
}  // namespace docstest
