// Without a fuzz engine each target is a replay program: it runs LLVMFuzzerTestOneInput
// over every file named on the command line and every file in the directories named.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_support.h"

namespace {

bool RunFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // An exact-size copy: the targets copy again, but the input itself should not be padded.
    quenver::fuzz::HeapCopy copy(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    LLVMFuzzerTestOneInput(copy.data(), copy.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            for (const auto& entry : std::filesystem::directory_iterator(path)) {
                if (entry.is_regular_file()) inputs.push_back(entry.path());
            }
        } else {
            inputs.push_back(path);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: %s FILE|DIR...: no inputs found\n", argc > 0 ? argv[0] : "replay");
        return 1;
    }
    int failures = 0;
    for (const auto& path : inputs) {
        if (!RunFile(path)) ++failures;
    }
    std::printf("%zu inputs replayed\n", inputs.size() - size_t(failures));
    return failures == 0 ? 0 : 1;
}
