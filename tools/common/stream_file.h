// Compressed streams as the tools read and write them. Two layouts, told apart by content:
// - .qvv: a 12-byte header ("QUENVER1", then the format version as a 32-bit little-endian
//   word, 1), then per picture a 32-bit little-endian byte count and the picture's bytes;
// - a raw elementary stream: pictures back to back, each starting at its picture start code
//   (16 zero bits, then a one) on a byte boundary. See tools/README.md.
//
// The splitter treats the data as hostile: every count is checked against kMaxFrameBytes and
// against what the data still holds; it never copies a frame.
#ifndef QUENVER_TOOLS_STREAM_FILE_H
#define QUENVER_TOOLS_STREAM_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quenver::tools {

constexpr char kStreamMagic[8] = {'Q', 'U', 'E', 'N', 'V', 'E', 'R', '1'};
constexpr uint32_t kStreamVersion = 1;
constexpr std::size_t kStreamHeaderBytes = 12;
// Above the encoder's worst case for a 4096 x 4096 picture (65536 macroblocks of at most
// 1300 bytes); it bounds what a damaged count can claim.
constexpr uint32_t kMaxFrameBytes = 1u << 27;

enum class StreamFormat { kQvv, kRaw };

struct FrameSpan {
    std::size_t offset;
    std::size_t size;
};

struct StreamSplit {
    StreamFormat format = StreamFormat::kQvv;
    std::vector<FrameSpan> frames;  // the pictures before any damage
    std::string damage;             // empty, or why the .qvv layout ended early
};

// Splits data into pictures. False (with the reason in *error) when the data is neither
// layout: empty, a .qvv header cut short or of another version, or no start code at the
// beginning.
bool SplitStream(const unsigned char* data, std::size_t size, StreamSplit* split, std::string* error);

// The .qvv header, and the count before a picture of `size` bytes.
std::vector<unsigned char> QvvHeader();
void QvvRecordPrefix(uint32_t size, unsigned char prefix[4]);

}  // namespace quenver::tools

#endif
