// Compressed streams as the tools read and write them. Two layouts, told apart by content:
// - .qvv: a 12-byte header ("QUENVER1", then the format version as a 32-bit little-endian
//   word, 1), then per picture a 32-bit little-endian byte count and the picture's bytes;
// - a raw elementary stream: pictures back to back, each starting at its picture start code
//   (16 zero bits, then a one) on a byte boundary. See tools/README.md.
//
// Both readers treat the data as hostile: every count is checked against kMaxFrameBytes and
// against what the data still holds. SplitStream splits data in memory without copying a
// frame; StreamReader reads a file or pipe record by record as the bytes arrive, holding one
// record at a time.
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
// The library's QUENVER_MAX_FRAME_BYTES (quenver/limits.h): it refuses any larger frame, so a
// larger record is damage or foreign data, and no reader holds one. Above the encoder's worst
// case for a 4096 x 4096 picture (65536 macroblocks of at most 1300 bytes).
constexpr uint32_t kMaxFrameBytes = 0x0FFFFFFFu;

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

// Reads a stream from a file descriptor (a file, standard input, a pipe) one record at a time,
// as the bytes arrive: a .qvv record is complete when its count of bytes has arrived, a raw
// stream's picture when the next start code (or the end) has. Memory is one record and one
// read's worth of bytes; a count is never allocated before its bytes arrive.
class StreamReader {
public:
    enum class Status { kRecord, kEnd, kDamaged, kRefused };

    // `fd` is not owned; `name` names it in messages. Reads the first bytes and tells the
    // layout apart. False (with the reason) for an empty input, one of neither layout, a .qvv
    // header cut short or of another version, or a read error.
    bool Open(int fd, const std::string& name, std::string* error);
    // kRecord: *data and *size hold the next record, valid until the next call. kEnd: no more.
    // kDamaged: the .qvv layout ends inside a count or a record (*error says where); the
    // records before it were complete. kRefused: a read error, or a record larger than
    // kMaxFrameBytes (a .qvv count says so at once; a raw stream finds no start code within
    // it), before its bytes are held.
    Status Next(const unsigned char** data, std::size_t* size, std::string* error);

    // The records of a .qvv regular file, counted from their counts without reading their
    // bytes (up to any damage); -1 for a raw stream or an input that is not a regular file.
    long CountRecords() const;

    StreamFormat format() const { return format_; }
    // Bytes read from the descriptor so far.
    uint64_t bytesRead() const { return bytesRead_; }

private:
    // One read (what a pipe holds, or up to the room left), first making room for `want` bytes
    // past start_ at most. False on a read error.
    bool ReadMore(std::size_t want, std::string* error);
    // Reads until `want` bytes past start_ are held, or the end.
    bool Fill(std::size_t want, std::string* error);
    Status NextQvv(const unsigned char** data, std::size_t* size, std::string* error);
    Status NextRaw(const unsigned char** data, std::size_t* size, std::string* error);
    std::size_t held() const { return end_ - start_; }

    int fd_ = -1;
    std::string name_;
    StreamFormat format_ = StreamFormat::kQvv;
    std::vector<unsigned char> buffer_;
    std::size_t start_ = 0;  // first byte not yet handed out
    std::size_t end_ = 0;    // end of the bytes read
    std::size_t scan_ = 0;   // raw streams: start codes are searched from here on
    uint64_t bytesRead_ = 0;
    uint64_t recordAt_ = 0;  // offset in the stream of buffer_[start_]
    bool eof_ = false;
};

// The .qvv header, and the count before a picture of `size` bytes.
std::vector<unsigned char> QvvHeader();
void QvvRecordPrefix(uint32_t size, unsigned char prefix[4]);

}  // namespace quenver::tools

#endif
