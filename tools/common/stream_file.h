// The .qvv stream file: a 12-byte header ("QUENVER1", then the format version as a 32-bit
// little-endian word, 1), then per frame a 32-bit little-endian byte count and the frame's
// bytes (one picture, header included). See tools/README.md.
//
// The reader treats the file as hostile: every count is checked against kMaxFrameBytes and
// against what the file still holds before any memory is sized from it.
#ifndef QUENVER_TOOLS_STREAM_FILE_H
#define QUENVER_TOOLS_STREAM_FILE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quenver::tools {

constexpr char kStreamMagic[8] = {'Q', 'U', 'E', 'N', 'V', 'E', 'R', '1'};
constexpr uint32_t kStreamVersion = 1;
constexpr std::size_t kStreamHeaderBytes = 12;
// Above the encoder's worst case for a 4096 x 4096 picture (65536 macroblocks of at most
// 1300 bytes); it bounds what a damaged count can make a reader allocate.
constexpr uint32_t kMaxFrameBytes = 1u << 27;

class StreamFileWriter {
public:
    StreamFileWriter() = default;
    ~StreamFileWriter();
    StreamFileWriter(const StreamFileWriter&) = delete;
    StreamFileWriter& operator=(const StreamFileWriter&) = delete;

    bool Open(const std::string& path, std::string* error);
    bool WriteFrame(const unsigned char* data, std::size_t size, std::string* error);
    // Flushes and closes; false when any write failed.
    bool Close(std::string* error);

private:
    std::FILE* file_ = nullptr;
};

enum class ReadStatus {
    kFrame,      // *frame holds the next frame
    kEnd,        // the file ended cleanly after the last frame
    kTruncated,  // the file ended inside a count or a frame
    kTooLarge,   // a count above kMaxFrameBytes
    kIoError,
};

class StreamFileReader {
public:
    StreamFileReader() = default;
    ~StreamFileReader();
    StreamFileReader(const StreamFileReader&) = delete;
    StreamFileReader& operator=(const StreamFileReader&) = delete;

    // Opens the file and checks magic and version.
    bool Open(const std::string& path, std::string* error);
    ReadStatus Next(std::vector<unsigned char>* frame);
    // Byte offset of the record Next returned last (or is about to read).
    uint64_t offset() const { return recordOffset_; }

private:
    std::FILE* file_ = nullptr;
    uint64_t fileSize_ = 0;
    uint64_t position_ = 0;
    uint64_t recordOffset_ = 0;
};

const char* ReadStatusName(ReadStatus status);

}  // namespace quenver::tools

#endif
