// Replays inputs through a fuzz harness without libFuzzer, so that the regressions and
// the seeds run as an ordinary test with any compiler. Arguments: files or directories;
// those after --unbounded are replayed with every lookup the harness would make, whatever
// it costs (inputs too large for fuzzing). An input of at most kAlwaysCompared bytes that
// goes past the reference model's budget, or whose lookups the reader target cuts short,
// fails: the budgets are for crafted large inputs.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/harness_support.h"
#include "fuzz/reference_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

constexpr std::size_t kAlwaysCompared = 512 * 1024;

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
    std::size_t firstUnbounded = SIZE_MAX;  // inputs from here on are replayed unbounded
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--unbounded") {
            firstUnbounded = std::min(firstUnbounded, inputs.size());
        } else {
            collect(argv[i], inputs);
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        std::fprintf(stderr, "replaying %s\n", inputs[i].c_str());
        trelkfuzz::unboundedLookups = i >= firstUnbounded;
        trelkfuzz::Bytes bytes = trelkfuzz::readWholeFile(inputs[i]);
        std::int64_t exhausted = trelkfuzz::exhaustedInputs(), cut = trelkfuzz::inputsCut;
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        if (bytes.size() <= kAlwaysCompared &&
            (trelkfuzz::exhaustedInputs() != exhausted || trelkfuzz::inputsCut != cut)) {
            trelkfuzz::fail("%s: %zu bytes, past the model's or the lookups' budget",
                            inputs[i].c_str(), bytes.size());
        }
    }
    std::fprintf(stderr, "replayed %zu inputs\n", inputs.size());
    return 0;
}
