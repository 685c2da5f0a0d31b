#include "support/sample_streams.h"

#include <cstdint>
#include <fstream>
#include <iterator>

namespace quenver::test {

namespace {

uint32_t Le32(const std::vector<unsigned char>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

}  // namespace

std::vector<std::vector<unsigned char>> ReadSampleFrames(const std::string& path) {
    std::ifstream in(std::string(QUENVER_SOURCE_DIR) + "/" + path, std::ios::binary);
    const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::vector<unsigned char>> frames;
    for (size_t at = 12; at + 4 <= file.size();) {
        const size_t n = Le32(file, at);
        at += 4;
        if (n > file.size() - at) break;
        frames.emplace_back(file.begin() + long(at), file.begin() + long(at + n));
        at += n;
    }
    return frames;
}

}  // namespace quenver::test
