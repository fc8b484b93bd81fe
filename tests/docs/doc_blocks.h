// The marked blocks of the README, the docs and the manual pages, and a scratch folder
// with the sample image and both programs on PATH to run their commands in.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace docstest {

std::string readText(const std::string& path);
std::string projectPath(const std::string& relative);

// A fenced block after a marker comment:
//   <!-- example -->           commands after "$ ", each followed by what it prints
//   <!-- output of: COMMAND --> what COMMAND prints, exactly
//   <!-- excerpt of: PATH -->  lines found as they are in the project's file PATH
//   <!-- recipe: NAME -->      a script that a test of that name runs
struct MarkedBlock {
    std::string file;  // as given, for messages
    int line = 0;      // of the marker
    std::string kind;  // example, output of, excerpt of, recipe
    std::string arg;   // the command, path or name after the colon
    std::string body;  // the block's lines, each ending in a line feed
};

std::vector<MarkedBlock> markedBlocks(const std::string& file);

// What a shell command writes on standard output.
std::string commandOutput(const std::string& command);
// The options that begin the option lines of a --help text.
std::set<std::string> helpOptions(const std::string& help);

// One command of an example and the output shown under it.
struct ShownCommand {
    std::string command;
    std::string output;
};
std::vector<ShownCommand> shownCommands(const std::string& body);

class Scratch {
  public:
    Scratch();  // a fresh folder holding the sample image as sample.d88
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::string& dir() const { return root; }
    // Runs the commands in one bash, in the folder, standard error into standard output,
    // and returns what each printed.
    std::vector<std::string> run(const std::vector<std::string>& commands) const;
    std::string run(const std::string& script) const { return run(std::vector{script})[0]; }

  private:
    std::string root;
};

}  // namespace docstest
