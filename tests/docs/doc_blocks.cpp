/*
 * Extracts marked blocks from documents, splits them into commands with expected output, and runs
 * commands for comparison. A test passes a file to markedBlocks, gives an example's body to
 * shownCommands, and hands the commands to Scratch::run, which returns one output per command in
 * the same order. Each Scratch owns a temporary folder that lasts as long as the object.
 * commandOutput and helpOptions work without one: they run a program in the caller's environment
 * and pick the option names out of its help text.
 */
#include "tests/docs/doc_blocks.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace docstest {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, just as an empty file does; callers that
// care must check.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string projectPath(const std::string& relative) {
    return std::string(PROJECT_DIR) + "/" + relative;
}

namespace {

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// "<!-- kind: arg -->" or "<!-- kind -->"; false for any other line.
bool parseMarker(const std::string& line, std::string& kind, std::string& arg) {
    const std::string open = "<!-- ", close = " -->";
    // The length check keeps the two delimiters from sharing a space: "<!-- -->" has 8 characters,
    // fits both tests, and would make the length below 8 - 9, which wraps around.
    if (!startsWith(line, open) || line.size() < open.size() + close.size() ||
        line.compare(line.size() - close.size(), close.size(), close) != 0) {
        return false;
    }
    std::string inner = line.substr(open.size(), line.size() - open.size() - close.size());
    // Only the first ": " splits, so "output of: echo a: b" gives the argument "echo a: b".
    std::size_t colon = inner.find(": ");
    kind = inner.substr(0, colon);
    arg = colon == std::string::npos ? "" : inner.substr(colon + 2);
    return kind == "example" || kind == "output of" || kind == "excerpt of" || kind == "recipe";
}

}  // namespace

std::vector<MarkedBlock> markedBlocks(const std::string& file) {
    std::vector<MarkedBlock> blocks;
    std::istringstream in(readText(projectPath(file)));
    std::string line;
    int number = 0;
    MarkedBlock* open = nullptr;  // the block whose lines are being read
    bool pending = false;         // a marker was seen; its fence comes next
    while (std::getline(in, line)) {
        ++number;
        if (open != nullptr) {
            // Only a bare fence closes a block; a line such as "```sh" inside it is body text. A
            // block left unclosed runs to the end of the file.
            if (line == "```") {
                open = nullptr;
            } else {
                open->body += line + "\n";
            }
            continue;
        }
        std::string kind, arg;
        if (parseMarker(line, kind, arg)) {
            blocks.push_back({file, number, kind, arg, ""});
            pending = true;
        } else if (pending && startsWith(line, "```")) {
            // The pointer stays valid because nothing is added to blocks while a block is open.
            open = &blocks.back();
            pending = false;
        } else if (pending) {
            // A marker must stand right above its block; an empty body makes the test fail.
            pending = false;
        }
    }
    return blocks;
}

// Lines before the first command are dropped, and any later line that starts with "$ " begins a
// new command.
std::vector<ShownCommand> shownCommands(const std::string& body) {
    std::vector<ShownCommand> commands;
    std::istringstream in(body);
    for (std::string line; std::getline(in, line);) {
        if (startsWith(line, "$ ")) {
            commands.push_back({line.substr(2), ""});
        } else if (!commands.empty()) {
            commands.back().output += line + "\n";
        }
    }
    return commands;
}

Scratch::Scratch() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/trelk-docs-XXXXXX";
    // mkdtemp replaces the X's in place, so from here on pattern is the new folder's path.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp");
    }
    // Commands run in a subfolder, so bin and the script stay out of what they list or match with
    // wildcards.
    root = pattern + "/work";
    fs::create_directory(root);
    fs::create_directory(pattern + "/bin");
    fs::create_symlink(TRELK_PATH, pattern + "/bin/trelk");
    fs::create_symlink(TRELK_SHOW_PATH, pattern + "/bin/trelk-show");
    std::string make = std::string("'") + MAKE_SAMPLE_PATH + "' '" + root + "/sample.d88'";
    if (std::system(make.c_str()) != 0) {
        throw std::runtime_error("make-sample failed");
    }
}

Scratch::~Scratch() {
    std::error_code ignored;
    // Removes the parent, and with it bin and the script. The error_code form keeps a failed
    // removal from throwing out of the destructor.
    fs::remove_all(fs::path(root).parent_path(), ignored);
}

std::vector<std::string> Scratch::run(const std::vector<std::string>& commands) const {
    // Each command's output ends where a separator line follows it.
    const std::string separator = "\x1e trelk-docs command ended\n";
    std::string base = fs::path(root).parent_path().string();
    std::string script = "exec 2>&1\n";
    for (const std::string& c : commands) {
        // The shell's printf turns \036 into the 0x1E byte that separator starts with. It runs
        // after each command, so the next one cannot read its predecessor's status in $?.
        script += c + "\nprintf '\\036 trelk-docs command ended\\n'\n";
    }
    std::string scriptPath = base + "/script.sh";
    // The temporary stream is destroyed at the end of this statement, which flushes the script
    // before bash opens it.
    std::ofstream(scriptPath, std::ios::binary) << script;
    const char* tmp = std::getenv("TMPDIR");
    // An emptied environment and a fixed locale keep the caller's settings out of the output; a
    // command that reads standard input gets end of file at once.
    std::string shell = "cd '" + root + "' && env -i PATH='" + base + "/bin:/usr/bin:/bin' HOME='" +
                        root + "' LC_ALL=C.UTF-8 TMPDIR='" +
                        (tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "' bash '" + scriptPath +
                        "' < /dev/null";
    std::string all;
    if (FILE* p = popen(shell.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) {
            all.append(buffer, n);
        }
        pclose(p);
    }
    std::vector<std::string> outputs;
    std::size_t from = 0;
    for (std::size_t at; outputs.size() < commands.size() &&
                         (at = all.find(separator, from)) != std::string::npos;) {
        outputs.push_back(all.substr(from, at - from));
        from = at + separator.size();
    }
    // A script that stopped early: what came after the last separator, then nothing.
    if (outputs.size() < commands.size()) {
        // If the second of three commands prints "x" and exits the shell, the result is the first
        // output, "x" and an empty string.
        outputs.push_back(all.substr(from));
    }
    outputs.resize(commands.size());
    return outputs;
}

std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) {
            out.append(buffer, n);
        }
        pclose(p);
    }
    return out;
}

// The options at the start of each of --help's option lines.
std::set<std::string> helpOptions(const std::string& help) {
    std::set<std::string> options;
    std::istringstream in(help);
    std::regex option("(^|[ ,\\[])(--?[A-Za-z0-9][A-Za-z0-9-]*)");
    for (std::string line; std::getline(in, line);) {
        std::size_t start = line.find_first_not_of(' ');
        // Option lines must be indented and start with a dash; usage and prose lines are passed
        // over.
        if (start == std::string::npos || start == 0 || line[start] != '-') {
            continue;
        }
        // Two spaces end the option column, so "  -o, --out DIR  see --all" yields -o and --out
        // but not --all.
        std::size_t end = line.find("  ", start);
        std::string head = line.substr(start, end == std::string::npos ? end : end - start);
        for (auto it = std::sregex_iterator(head.begin(), head.end(), option);
             it != std::sregex_iterator(); ++it) {
            options.insert((*it)[2]);
        }
    }
    return options;
}

}  // namespace docstest
