// The lines of --sums and --image-sums read by the checkers they are written for, on the
// files trelk really writes: each checker passes, and fails for exactly the files changed.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "tests/show/show_fixture.h"

namespace d88test {
namespace {

// Quotes a string as one shell word. Spaces, backslashes and line feeds stand as they are between
// single quotes; only a single quote has to close them, stand escaped and open them again, so a'b
// becomes 'a'\''b'.
std::string sq(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

// A checker of one format: its command in the folder of the files, on the list LIST, and
// how its output names a file that does not match.
struct Checker {
    // Goes after --sums= or --image-sums=, and names the list file in the first test. Two rows
    // share sfv, so it is the tool and not the format that tells rows apart.
    const char* format;
    const char* tool;
    // Must hold LIST, since runChecker replaces its first occurrence without looking whether there
    // is one. The * of hashdeep is left for the shell to expand in the files' folder, so the list
    // itself has to lie in another folder.
    const char* command;  // LIST stands for the list's path
    // Matched against a whole line of output. The \S before the spaces in the sfv rows keeps the
    // padding of the column out of the name, while spaces inside the name stay.
    const char* failed;   // a regex: group 1 is the file's name as the checker prints it
};

const Checker kCheckers[] = {
    {"sha256", "sha256sum", "sha256sum -c LIST", "^(.*): FAILED$"},
    {"sha1", "sha1sum", "sha1sum -c LIST", "^(.*): FAILED$"},
    {"md5", "md5sum", "md5sum -c LIST", "^(.*): FAILED$"},
    {"sfv", "rhash", "rhash -c LIST", "^(.*\\S) +ERR$"},
    {"sfv", "cksfv", "cksfv -f LIST", "^(.*\\S) +different CRC$"},
    {"hashdeep", "hashdeep", "hashdeep -a -vv -b -k LIST *", "^(.*): No match$"},
};

// The status stays -1 until the shell call stores one, so a check that did not run cannot pass for
// a success.
struct Check {
    int status = -1;
    std::string out;
    std::set<std::string> failed;
};

// Changes into the folder first because the lists name files relative to it. Lines of output that
// do not fit the checker's regex, such as those for matching files and summaries, are passed over;
// they remain in `out` for the failure messages.
Check runChecker(const Checker& c, const std::string& folder, const std::string& list) {
    std::string command = c.command;
    command.replace(command.find("LIST"), 4, sq(list));
    Check r;
    r.out = shell("cd " + sq(folder) + " && " + command, &r.status);
    std::regex failed(c.failed);
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, failed)) {
            r.failed.insert(m[1]);
        }
    }
    return r;
}

// The names of the sums lines of each format, in the order of the lines.
std::vector<std::string> listedNames(const std::string& format, const std::string& sums) {
    std::vector<std::string> names;
    std::istringstream in(sums);
    for (std::string line; std::getline(in, line);) {
        // The checksum comes last here, so the name runs up to the last space and may hold spaces
        // itself.
        if (format == "sfv") {
            names.push_back(line.substr(0, line.rfind(' ')));
        } else if (format == "hashdeep") {
            // The lines of hashdeep's header start with %%%% or ## and name no file.
            if (line.rfind("%%%%", 0) != 0 && line.rfind("##", 0) != 0) {
                // The name follows the third comma and may hold commas: "12,aa,bb,x,y" has its
                // third comma at position 8, which leaves "x,y".
                names.push_back(
                    line.substr(line.find(',', line.find(',', line.find(',') + 1) + 1) + 1));
            }
        } else {
            // A hex digest holds no space, so the first pair of spaces ends it, even when the name
            // has such a pair too. An escaped name is returned still escaped.
            names.push_back(line.substr(line.find("  ") + 2));
        }
    }
    return names;
}

// Returns the path of the image made, or an empty string when the generator is not built in or its
// command fails; the caller then skips the case.
std::string generated(TrelkSandbox& box, const std::string& kind, const std::string& arg) {
#ifdef BENCH_GENERATOR_PATH
    std::string path = box.inputs() + "/" + kind + ".d88";
    std::string cmd =
        std::string(BENCH_GENERATOR_PATH) + " " + kind + " " + path + " " + arg + " >/dev/null";
    return std::system(cmd.c_str()) == 0 ? path : "";
#else
    (void)box, (void)kind, (void)arg;
    return "";
#endif
}

// For each image and checker, the list is made from the image, trelk is run to write the files,
// and the checker reads the list twice: on the files as written, then after two changes. The
// second reading shows that the first did not pass merely because the checker looked at nothing.
TEST(ShowCheckers, EachFormatsCheckerPassesAndFailsForExactlyTheFilesChanged) {
    struct Case {
        const char* what;
        Bytes image;  // or, when empty, the benchmark's image:
        const char *kind, *argument;
    };
    const Case cases[] = {
        {"two disks, the first recognised", buildImage({musicDisk(0, true), musicDisk(1, false)}),
         nullptr, nullptr},
        {"the first disk recognised twice: the second's content counts",
         buildImage({musicDisk(0, true), musicDisk(1, true)}), nullptr, nullptr},
        {"the benchmark's realistic disks", {}, "realistic", "4"},
        {"the benchmark's planted disks", {}, "planted", "1"},
    };
    int checked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrelkSandbox box;
        // A null kind marks an image built above; the others come from the generator, and their
        // `image` is empty.
        std::string path =
            c.kind == nullptr ? box.image(c.image) : generated(box, c.kind, c.argument);
        if (path.empty()) {
            continue;  // the benchmark is not built
        }
        for (const Checker& k : kCheckers) {
            SCOPED_TRACE(k.tool);
            if (!haveProgram(k.tool)) {
                // A missing checker fails the test but does not end it, so the other checkers
                // still run.
                ADD_FAILURE() << k.tool << " is not installed (scripts/check.sh installs it)";
                continue;
            }
            RunResult sums = runShow(box, {std::string("--sums=") + k.format, path});
            ASSERT_EQ(sums.status, 0) << sums.err;
            EXPECT_EQ(sums.err, "");
            std::string list = box.inputs() + "/list." + k.format;
            // The temporary stream closes at the end of this statement, so the list is complete on
            // disk before a checker opens it. It goes among the inputs because hashdeep's * would
            // take it for one more file in the work folder.
            std::ofstream(list) << sums.out;
            RunResult t = box.run({path});  // afresh: the files of the last check were changed
            ASSERT_EQ(t.status, 0);
            std::vector<std::string> names = listedNames(k.format, sums.out);
            std::set<std::string> written;
            for (const auto& [name, bytes] : t.files) {
                written.insert(name);
            }
            EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), written);
            // The sets above hide repeats, so the counts are compared as well.
            EXPECT_EQ(names.size(), written.size()) << "a name listed twice";
            Check pass = runChecker(k, box.work(), list);
            EXPECT_EQ(pass.status, 0) << pass.out;
            EXPECT_TRUE(pass.failed.empty()) << pass.out;

            // The second file one byte longer, the last with a byte changed in place.
            ASSERT_GE(names.size(), 2u);
            // With just two names both changes fall on the same file, and the set then holds that
            // one name.
            std::set<std::string> changed = {names[1], names.back()};
            std::ofstream(box.work() + "/" + names[1], std::ios::app) << 'x';
            Bytes last = t.files[names.back()];
            ASSERT_FALSE(last.empty());
            // The file is not empty, so the middle index is valid. Flipping one bit is sure to
            // change the byte while the length stays, so only the content can give the change
            // away.
            last[last.size() / 2] ^= 0x01;
            ASSERT_TRUE(writeFile(box.work() + "/" + names.back(), last));
            Check fail = runChecker(k, box.work(), list);
            EXPECT_NE(fail.status, 0) << fail.out;
            EXPECT_EQ(fail.failed, changed) << fail.out;
            ++checked;
        }
    }
    // The two images built here must each have gone through all six checkers; the generator's
    // images may be skipped.
    EXPECT_GE(checked, 2 * 6);
}

TEST(ShowCheckers, NothingToCutSaysSoInEveryFormat) {
    TrelkSandbox box;
    std::string path = box.image(buildImage({standardDisk(80)}));
    // Each is the end of the option, the empty one being plain --sums.
    for (const char* format : {"", "=sha256", "=sha1", "=md5", "=sfv", "=hashdeep"}) {
        SCOPED_TRACE(format);
        RunResult r = runShow(box, {std::string("--sums") + format, path});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "trelk-show: " + path + ": trelk would write no file\n");
    }
    // Trelk itself confirms what the message claims: it writes no file for this image.
    RunResult t = box.run({path});
    EXPECT_TRUE(t.files.empty());
    RunResult bad = runShow(box, {"--sums=crc", path});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
}

// A path that cannot be read gives its reason and no line; the others still get theirs,
// and the status says that one was missed.
TEST(ShowCheckers, ImageSumsOfFilesThatCannotBeRead) {
    TrelkSandbox box;
    Bytes image = buildImage({labelledDisk(0, 2)});
    std::string path = box.image(image), missing = box.inputs() + "/missing.d88";
    // The readable image stands between two paths that fail, so the run has to go on after an
    // error and still print its line.
    RunResult r = runShow(box, {"--image-sums", missing, path, box.inputs()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, sha256Hex(image) + "  " + path + "\n");
    EXPECT_EQ(r.err, "trelk-show: " + missing + ": No such file or directory\ntrelk-show: " +
                         box.inputs() + ": Is a directory\n");
    RunResult both = runShow(box, {"--image-sums", "--sums", path});
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.out, "");
}

// Image files named with a space, a backslash and a line feed, listed by their paths as
// given: the formats that can name each are checked by their checkers; the others leave
// it out and say so.
TEST(ShowCheckers, ImageSumsOfPathsThatNeedEscaping) {
    const std::vector<std::string> paths = {"plain.d88", "with space.d88", "back\\slash.d88",
                                            "line\nfeed.d88"};
    struct Case {
        const char* tool;
        // A path of `paths` missing here must be reported on the error output and turns the status
        // into 1.
        std::vector<std::string> named;  // of `paths`, those its format writes
        // Runs parallel to `named`; empty when the checker prints the names as given.
        std::vector<std::string> shown;  // and how its checker names them
    };
    const Case cases[] = {
        {"sha256sum",
         paths,
         {"plain.d88", "with space.d88", "\\back\\\\slash.d88", "\\line\\nfeed.d88"}},
        {"sha1sum",
         paths,
         {"plain.d88", "with space.d88", "\\back\\\\slash.d88", "\\line\\nfeed.d88"}},
        {"md5sum",
         paths,
         {"plain.d88", "with space.d88", "\\back\\\\slash.d88", "\\line\\nfeed.d88"}},
        {"rhash", {paths[0], paths[1]}, {}},
        {"cksfv", {paths[0], paths[1]}, {}},
        {"hashdeep", {paths[0], paths[1], paths[2]}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        const Checker* k = nullptr;
        for (const Checker& x : kCheckers) {
            // Looks the row up by tool, as the format would not tell rhash from cksfv.
            k = std::string(x.tool) == c.tool ? &x : k;
        }
        ASSERT_NE(k, nullptr);
        if (!haveProgram(c.tool)) {
            ADD_FAILURE() << c.tool << " is not installed (scripts/check.sh installs it)";
            continue;
        }
        TrelkSandbox box;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            box.image(buildImage({labelledDisk(static_cast<int>(i), 2)}), paths[i]);
        }
        std::string args;
        for (const std::string& p : paths) {
            args += " " + sq(p);
        }
        int status = -1;
        std::string list = box.work() + "/LIST";
        std::string errors = box.work() + "/ERRORS";
        // The paths are relative, so the command runs in their folder. Output and errors go to
        // separate files outside it, where hashdeep's * does not pick them up.
        shell("cd " + sq(box.inputs()) + " && " + TRELK_SHOW_PATH + " --image-sums=" + k->format +
                  args + " >" + sq(list) + " 2>" + sq(errors),
              &status);
        std::string err;
        {
            std::ifstream in(errors, std::ios::binary);
            err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        bool all = c.named.size() == paths.size();
        EXPECT_EQ(status, all ? 0 : 1) << err;
        std::string sums;
        {
            std::ifstream in(list, std::ios::binary);
            sums.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        for (const std::string& p : paths) {
            bool named = std::find(c.named.begin(), c.named.end(), p) != c.named.end();
            // A path must be complained of exactly when the format leaves it out. The message
            // writes the line feed as \x0a, so the last path is looked for in that form.
            EXPECT_EQ(
                err.find("trelk-show: ") != std::string::npos &&
                    err.find(p == paths[3] ? "line\\x0afeed.d88: " : p + ": ") != std::string::npos,
                !named)
                << err;
        }
        // Only the count is compared, because the sums formats list some names escaped. An escaped
        // line feed keeps its name on one line, so lines and names still agree in number.
        EXPECT_EQ(listedNames(k->format, sums).size(), c.named.size()) << sums;
        Check pass = runChecker(*k, box.inputs(), list);
        // The files are named one by one, without the one with a line feed: it is not in the list,
        // and an audit fails on a file it does not know. This output and status replace those of
        // runChecker's command.
        if (std::string(c.tool) == "hashdeep") {  // by path, as the list names them
            pass.out = shell("cd " + sq(box.inputs()) + " && hashdeep -a -vv -l -k " + sq(list) +
                                 " plain.d88 'with space.d88' 'back\\slash.d88'",
                             &pass.status);
        }
        EXPECT_EQ(pass.status, 0) << sums << pass.out;
        // The last image named changed: its checker says so of it alone.
        std::string changed = c.named.back();
        std::ofstream(box.inputs() + "/" + changed, std::ios::app) << 'x';
        Check fail = runChecker(*k, box.inputs(), list);
        if (std::string(c.tool) == "hashdeep") {
            fail.out = shell("cd " + sq(box.inputs()) + " && hashdeep -a -vv -l -k " + sq(list) +
                                 " plain.d88 'with space.d88' 'back\\slash.d88'",
                             &fail.status);
            EXPECT_NE(fail.out.find("back\\slash.d88: No match"), std::string::npos) << fail.out;
        } else {
            // The changed image is the last one named, so its printed form is the last of `shown`:
            // for sha256sum, index 3, the name with the line feed escaped.
            std::string shown = c.shown.empty() ? changed : c.shown[c.named.size() - 1];
            EXPECT_EQ(fail.failed, std::set<std::string>{shown}) << fail.out;
        }
        EXPECT_NE(fail.status, 0) << fail.out;
    }
}

// The manual's recipe, as its page writes it, on an image with files and on one trelk
// cuts nothing from: both pass, and the first checks every file.
std::string manualRecipe() {
    std::ifstream in(std::string(SHOW_GOLDEN_DIR) + "/../../../show/trelk-show.1");
    std::string recipe;
    bool after = false, inBlock = false;
    for (std::string line; std::getline(in, line);) {
        // This sentence picks the right example: .nf blocks before it are passed over, and the
        // first one after it is taken up to its .fi. If the page loses the sentence, the recipe
        // comes back empty and the test's first assertion stops it.
        if (line.rfind("After trelk has run in a folder", 0) == 0) {
            after = true;
        } else if (after && line == ".nf") {
            inBlock = true;
        } else if (inBlock && line == ".fi") {
            break;
        } else if (inBlock) {
            // Undoes the page's roff escapes. The order matters: "\e-" stands for a backslash and
            // a hyphen, and if \e were replaced first, the result would be taken for an escaped
            // hyphen and lose its backslash.
            for (const auto& [from, to] :
                 {std::pair<std::string, std::string>{"\\-", "-"}, {"\\e", "\\"}}) {
                for (std::size_t at = 0; (at = line.find(from, at)) != std::string::npos;) {
                    line.replace(at, from.size(), to);
                    // Goes on after the replacement, so that text just put in is not searched
                    // again.
                    at += to.size();
                }
            }
            recipe += line + "\n";
        }
    }
    return recipe;
}

TEST(ShowCheckers, TheManualsRecipeAsWritten) {
    std::string recipe = manualRecipe();
    ASSERT_NE(recipe.find("trelk-show --sums game.d88 > SUMS\n"), std::string::npos) << recipe;
    // The recipe calls the programs by bare name, so the folders of both binaries are put at the
    // front of PATH.
    std::string bin = std::string(TRELK_PATH);
    bin = bin.substr(0, bin.rfind('/'));
    std::string showBin = std::string(TRELK_SHOW_PATH);
    showBin = showBin.substr(0, showBin.rfind('/'));
    struct Case {
        const char* what;
        Bytes image;
        std::string out;
    };
    const Case cases[] = {
        {"files", buildImage({musicDisk(0, true), musicDisk(1, false)}), "cutting ... DEMO.SYS\n"},
        {"nothing to cut", buildImage({standardDisk(80)}),
         "trelk-show: game.d88: trelk would write no file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrelkSandbox box;
        box.image(c.image, "game.d88");
        int status = -1;
        // With -e, bash stops at the first command that fails, so a failure in the middle of the
        // recipe shows in the status. $PATH stands outside the quotes, so the outer shell expands
        // it.
        std::string out = shell("cd " + sq(box.inputs()) + " && PATH=" + sq(bin + ":" + showBin) +
                                    ":$PATH bash -e -c " + sq(recipe),
                                &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find(c.out), std::string::npos) << out;
        bool files = c.out.rfind("cutting", 0) == 0;
        for (const char* name : {"DEMO.SYS: OK\n", "FMDRV: OK\n", "MUS03: OK\n"}) {
            // Checks both ways: each name must be reported OK when trelk cuts files, and must be
            // absent when there is nothing to cut.
            EXPECT_EQ(out.find(name) != std::string::npos, files) << out;
        }
    }
}

}  // namespace
}  // namespace d88test
