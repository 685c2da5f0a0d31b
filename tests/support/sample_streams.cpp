/*
 * Reads a stream file whole, has the tools' splitter find the frames as offset and size spans, and
 * copies each span into a vector of its own.
 */
#include "support/sample_streams.h"

#include <fstream>
#include <iterator>

#include "../../tools/common/stream_file.h"

namespace quenver::test {

std::vector<std::vector<unsigned char>> ReadSampleFrames(const std::string& path) {
    std::ifstream in(std::string(QUENVER_SOURCE_DIR) + "/" + path, std::ios::binary);
    const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::vector<unsigned char>> frames;
    tools::StreamSplit split;
    std::string error;
    // The error text is dropped, so a caller sees a failed split only as an empty list.
    if (!tools::SplitStream(file.data(), file.size(), &split, &error)) return frames;
    for (const tools::FrameSpan& span : split.frames) {
        const auto begin = file.begin() + std::ptrdiff_t(span.offset);
        frames.emplace_back(begin, begin + std::ptrdiff_t(span.size));
    }
    return frames;
}

}  // namespace quenver::test
