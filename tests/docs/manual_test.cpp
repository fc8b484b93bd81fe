// The manual pages: rendered at 80 columns no line is wider, their examples print what
// they show, and each page names exactly the options of its program's --help.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <sstream>

#include "tests/docs/doc_blocks.h"

namespace docstest {
namespace {

const char* const kPages[] = {"trelk.1", "show/trelk-show.1"};

// Counts characters rather than bytes, since the rendered text is UTF-8.
std::size_t columns(const std::string& line) {
    std::size_t n = 0;
    for (unsigned char c : line) {
        // Continuation bytes have the form 10xxxxxx and add nothing: a bullet, E2 80 A2, counts as
        // one column. A double-width character would count as one too.
        n += (c & 0xC0) != 0x80;  // one per UTF-8 character
    }
    return n;
}

// As man shows it on a terminal of 80 columns.
TEST(Manuals, RenderedLinesFit80Columns) {
    for (const char* page : kPages) {
        SCOPED_TRACE(page);
        // The options after -P go to groff's terminal driver and turn off colour escapes and
        // overstriking, whose extra bytes would be counted as columns. Standard error is joined in
        // so that groff's own messages appear in a failure.
        std::string text =
            commandOutput("groff -man -Tutf8 -rLL=80n -P-cbou '" + projectPath(page) + "' 2>&1");
        std::istringstream in(text);
        int lines = 0;
        for (std::string line; std::getline(in, line); ++lines) {
            EXPECT_LE(columns(line), 80u) << page << " renders a line of " << columns(line)
                                          << " columns; break it in the page's source:\n"
                                          << line;
        }
        // Without this minimum a missing groff or an empty rendering would pass, having no line
        // that is too wide.
        EXPECT_GT(lines, 50) << "groff (groff-base) rendered nothing:\n" << text;
    }
}

// The text a line of roff shows, for the escapes the pages use in their examples.
std::string unescape(std::string s) {
    static const std::pair<const char*, const char*> kEscapes[] = {
        {"\\-", "-"}, {"\\&", ""},  {"\\e", "\\"}, {"\\(aq", "'"},
        {"\\fB", ""}, {"\\fI", ""}, {"\\fR", ""},  {"\\fP", ""}};
    for (const auto& [from, to] : kEscapes) {
        for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos;) {
            s.replace(at, std::string(from).size(), to);
            // Moves past the replacement so that a pass does not match its own result: "\ee"
            // becomes "\e" and stays so, where a search from the same place would shorten it
            // again.
            at += std::string(to).size();
        }
    }
    return s;
}

// Each .nf block of a page that begins with a "$ " command: the command, and the text
// shown under it.
std::vector<std::pair<std::string, std::string>> pageExamples(const std::string& page) {
    std::vector<std::pair<std::string, std::string>> examples;
    std::istringstream in(readText(projectPath(page)));
    // inBlock says that the line lies between .nf and .fi, taking that a command has been seen in
    // this block. Text before a block's first command is therefore ignored, and output never
    // carries over into the next block.
    bool inBlock = false;
    bool taking = false;
    for (std::string line; std::getline(in, line);) {
        if (line == ".nf") {
            inBlock = true;
            taking = false;
        } else if (line == ".fi") {
            inBlock = false;
        } else if (inBlock && (line.empty() || line[0] != '.')) {
            std::string text = unescape(line);
            // A block may hold several commands; each starts an entry of its own.
            if (text.rfind("$ ", 0) == 0) {
                examples.push_back({text.substr(2), ""});
                taking = true;
            } else if (taking) {
                examples.back().second += text + "\n";
            }
        }
    }
    return examples;
}

TEST(Manuals, ExamplesPrintWhatTheyShow) {
    int shown = 0;
    for (const char* page : kPages) {
        for (const auto& [command, output] : pageExamples(page)) {
            SCOPED_TRACE(command);
            ++shown;
            // Every command gets a fresh folder, so an example cannot rely on files that an
            // earlier one made, even within the same block.
            Scratch scratch;
            std::string got = scratch.run(command);
            // "..." as the first line shows the output's end only.
            const std::string cut = "...\n";
            // With "...\nb\n" on the page, an output of "a\nb\n" passes, because only "b\n" is
            // compared with its end. The size test comes first to keep the subtraction from
            // wrapping when the output is shorter than the tail.
            if (output.rfind(cut, 0) == 0) {
                std::string tail = output.substr(cut.size());
                EXPECT_TRUE(got.size() >= tail.size() &&
                            got.compare(got.size() - tail.size(), tail.size(), tail) == 0)
                    << page << ": `" << command << "` no longer ends as the page shows; it prints\n"
                    << got;
            } else {
                EXPECT_EQ(got, output) << page << ": `" << command
                                       << "` prints otherwise; put this under it in the page "
                                          "(with \\- for each -):\n"
                                       << got;
            }
        }
    }
    // Guards against a change in the pages' markup that leaves pageExamples with nothing to find.
    EXPECT_GE(shown, 2);
}

// The options of the tags in the page's OPTIONS section.
std::set<std::string> pageOptions(const std::string& page) {
    // Only the single line after each .TP is searched, so options mentioned in the descriptions do
    // not count.
    std::set<std::string> options;
    std::istringstream in(readText(projectPath(page)));
    std::regex option("(^|[ \"\\[])(--?[A-Za-z0-9][A-Za-z0-9-]*)");
    bool inOptions = false, tagNext = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(".SH", 0) == 0) {
            // Each section heading sets this anew, so the section after OPTIONS ends the search.
            inOptions = line == ".SH OPTIONS";
        } else if (inOptions && line == ".TP") {
            tagNext = true;
        } else if (tagNext) {
            tagNext = false;
            // Unescaping must come before the search, as the pattern wants plain dashes: ".BR \-o
            // ", " \-\-out" becomes ".BR -o ", " --out" and yields -o and --out.
            std::string tag = unescape(line);
            for (auto it = std::sregex_iterator(tag.begin(), tag.end(), option);
                 it != std::sregex_iterator(); ++it) {
                options.insert((*it)[2]);
            }
        }
    }
    return options;
}

// Puts a space before each name, so the list can follow a message's colon directly; an empty set
// gives an empty string.
std::string joined(const std::set<std::string>& s) {
    std::string out;
    for (const std::string& x : s) {
        out += " " + x;
    }
    return out;
}

// Compares the two sets in both directions, so that a failure tells which side lacks an option.
// With --a and --b in the help and --b and --c on the page, onlyHelp holds --a and onlyPage --c.
TEST(Manuals, EachPageNamesTheOptionsOfItsHelp) {
    struct Case {
        const char* program;
        const char* page;
        std::size_t atLeast;
    } cases[] = {{TRELK_PATH, "trelk.1", 2}, {TRELK_SHOW_PATH, "show/trelk-show.1", 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        std::set<std::string> help = helpOptions(commandOutput(std::string(c.program) + " --help"));
        std::set<std::string> page = pageOptions(c.page);
        // A program that fails to run gives an empty help text; this minimum reports that as such,
        // and keeps two empty sets from passing as equal.
        EXPECT_GE(help.size(), c.atLeast) << joined(help);
        std::set<std::string> onlyHelp, onlyPage;
        // set_difference needs both ranges sorted, which std::set provides.
        std::set_difference(help.begin(), help.end(), page.begin(), page.end(),
                            std::inserter(onlyHelp, onlyHelp.end()));
        std::set_difference(page.begin(), page.end(), help.begin(), help.end(),
                            std::inserter(onlyPage, onlyPage.end()));
        EXPECT_TRUE(onlyHelp.empty())
            << "in --help but not in " << c.page << "'s OPTIONS:" << joined(onlyHelp);
        EXPECT_TRUE(onlyPage.empty())
            << "in " << c.page << "'s OPTIONS but not in --help:" << joined(onlyPage);
    }
}

}  // namespace
}  // namespace docstest
