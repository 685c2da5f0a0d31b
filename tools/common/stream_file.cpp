// The .qvv stream file: header, then length-prefixed frames.
#include "stream_file.h"

#include <cstring>

namespace quenver::tools {

namespace {

void PutLe32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

uint32_t GetLe32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace

StreamFileWriter::~StreamFileWriter() {
    if (file_ != nullptr) std::fclose(file_);
}

bool StreamFileWriter::Open(const std::string& path, std::string* error) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        *error = "cannot create " + path;
        return false;
    }
    unsigned char header[kStreamHeaderBytes];
    std::memcpy(header, kStreamMagic, sizeof(kStreamMagic));
    PutLe32(header + 8, kStreamVersion);
    if (std::fwrite(header, 1, sizeof(header), file_) != sizeof(header)) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

bool StreamFileWriter::WriteFrame(const unsigned char* data, std::size_t size, std::string* error) {
    if (size > kMaxFrameBytes) {
        *error = "frame too large for the stream file";
        return false;
    }
    unsigned char count[4];
    PutLe32(count, uint32_t(size));
    if (std::fwrite(count, 1, 4, file_) != 4 || std::fwrite(data, 1, size, file_) != size) {
        *error = "write failed";
        return false;
    }
    return true;
}

bool StreamFileWriter::Close(std::string* error) {
    if (file_ == nullptr) return true;
    const bool ok = std::fflush(file_) == 0 && std::ferror(file_) == 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!ok || !closed) {
        *error = "write failed";
        return false;
    }
    return true;
}

StreamFileReader::~StreamFileReader() {
    if (file_ != nullptr) std::fclose(file_);
}

bool StreamFileReader::Open(const std::string& path, std::string* error) {
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) {
        *error = "cannot open " + path;
        return false;
    }
    if (std::fseek(file_, 0, SEEK_END) != 0) {
        *error = "cannot seek in " + path;
        return false;
    }
    const long size = std::ftell(file_);
    if (size < 0 || std::fseek(file_, 0, SEEK_SET) != 0) {
        *error = "cannot seek in " + path;
        return false;
    }
    fileSize_ = uint64_t(size);
    unsigned char header[kStreamHeaderBytes];
    if (fileSize_ < kStreamHeaderBytes || std::fread(header, 1, sizeof(header), file_) != sizeof(header) ||
        std::memcmp(header, kStreamMagic, sizeof(kStreamMagic)) != 0) {
        *error = path + " is not a Quenver stream file";
        return false;
    }
    const uint32_t version = GetLe32(header + 8);
    if (version != kStreamVersion) {
        *error = path + ": unsupported stream file version " + std::to_string(version);
        return false;
    }
    position_ = kStreamHeaderBytes;
    recordOffset_ = position_;
    return true;
}

ReadStatus StreamFileReader::Next(std::vector<unsigned char>* frame) {
    recordOffset_ = position_;
    if (position_ == fileSize_) return ReadStatus::kEnd;
    if (fileSize_ - position_ < 4) return ReadStatus::kTruncated;
    unsigned char count[4];
    if (std::fread(count, 1, 4, file_) != 4) return ReadStatus::kIoError;
    position_ += 4;
    const uint32_t size = GetLe32(count);
    if (size > kMaxFrameBytes) return ReadStatus::kTooLarge;
    if (fileSize_ - position_ < size) return ReadStatus::kTruncated;
    frame->resize(size);
    if (size != 0 && std::fread(frame->data(), 1, size, file_) != size) return ReadStatus::kIoError;
    position_ += size;
    return ReadStatus::kFrame;
}

const char* ReadStatusName(ReadStatus status) {
    switch (status) {
        case ReadStatus::kFrame: return "frame";
        case ReadStatus::kEnd: return "end of file";
        case ReadStatus::kTruncated: return "file ends inside a frame record";
        case ReadStatus::kTooLarge: return "frame record larger than allowed";
        case ReadStatus::kIoError: return "read error";
    }
    return "unknown";
}

}  // namespace quenver::tools
