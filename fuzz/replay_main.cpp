// Replays inputs through a fuzz harness without libFuzzer, so that the regressions and
// the seeds run as an ordinary test with any compiler. Arguments: files or directories.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/harness_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// README files describe a folder; they are not inputs.
bool isInputName(const std::string& name) {
    return !name.empty() && name[0] != '.' && name.rfind("README", 0) != 0;
}

void collect(const std::string& path, std::vector<std::string>& inputs) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        trelkfuzz::fail("no such input: %s", path.c_str());
    }
    if (!S_ISDIR(st.st_mode)) {
        inputs.push_back(path);
        return;
    }
    for (const std::string& name : trelkfuzz::listDirectory(path)) {
        if (isInputName(name)) {
            collect(path + "/" + name, inputs);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        collect(argv[i], inputs);
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    for (const std::string& path : inputs) {
        std::fprintf(stderr, "replaying %s\n", path.c_str());
        trelkfuzz::Bytes bytes = trelkfuzz::readWholeFile(path);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::fprintf(stderr, "replayed %zu inputs\n", inputs.size());
    return 0;
}
