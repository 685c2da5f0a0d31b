#include "stream_file.h"

#include <cstring>

namespace quenver::tools {

namespace {

uint32_t GetLe32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool StartsPicture(const unsigned char* data, std::size_t size, std::size_t at) {
    return size - at >= 3 && data[at] == 0 && data[at + 1] == 0 && (data[at + 2] & 0x80) != 0;
}

void SplitQvv(const unsigned char* data, std::size_t size, StreamSplit* split) {
    std::size_t at = kStreamHeaderBytes;
    while (at < size) {
        if (size - at < 4) {
            split->damage = "file ends inside a frame record at byte " + std::to_string(at);
            return;
        }
        const uint32_t count = GetLe32(data + at);
        if (count > kMaxFrameBytes) {
            split->damage = "frame record larger than allowed at byte " + std::to_string(at);
            return;
        }
        if (size - at - 4 < count) {
            split->damage = "file ends inside a frame record at byte " + std::to_string(at);
            return;
        }
        split->frames.push_back({at + 4, count});
        at += 4 + std::size_t(count);
    }
}

void SplitRaw(const unsigned char* data, std::size_t size, StreamSplit* split) {
    std::size_t start = 0;
    for (std::size_t i = 1; i + 2 < size; ++i) {
        if (StartsPicture(data, size, i)) {
            split->frames.push_back({start, i - start});
            start = i;
        }
    }
    split->frames.push_back({start, size - start});
}

}  // namespace

bool SplitStream(const unsigned char* data, std::size_t size, StreamSplit* split, std::string* error) {
    *split = StreamSplit{};
    if (size == 0) {
        *error = "the file is empty";
        return false;
    }
    if (size >= sizeof(kStreamMagic) && std::memcmp(data, kStreamMagic, sizeof(kStreamMagic)) == 0) {
        if (size < kStreamHeaderBytes) {
            *error = "the .qvv header is cut short";
            return false;
        }
        const uint32_t version = GetLe32(data + 8);
        if (version != kStreamVersion) {
            *error = "unsupported .qvv format version " + std::to_string(version);
            return false;
        }
        split->format = StreamFormat::kQvv;
        SplitQvv(data, size, split);
        return true;
    }
    if (StartsPicture(data, size, 0)) {
        split->format = StreamFormat::kRaw;
        SplitRaw(data, size, split);
        return true;
    }
    *error = "not a Quenver stream: neither a .qvv file nor a raw stream starting with a picture start code";
    return false;
}

std::vector<unsigned char> QvvHeader() {
    std::vector<unsigned char> header(kStreamHeaderBytes);
    std::memcpy(header.data(), kStreamMagic, sizeof(kStreamMagic));
    QvvRecordPrefix(kStreamVersion, header.data() + sizeof(kStreamMagic));
    return header;
}

void QvvRecordPrefix(uint32_t size, unsigned char prefix[4]) {
    for (int i = 0; i < 4; ++i) prefix[i] = static_cast<unsigned char>(size >> (8 * i));
}

}  // namespace quenver::tools
