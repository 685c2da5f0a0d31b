/*
 * Cuts a compressed stream into pictures, from a whole buffer in memory (SplitStream) or step by
 * step from a descriptor (StreamReader). Both test for the .qvv magic first and a picture start
 * code second, then walk counted records or search for start codes. StreamReader keeps its unread
 * bytes between start_ and end_ of one buffer; Open must succeed before Next, which reads more as
 * needed and moves start_ past the record. Those reads may shift or reallocate the buffer, so a
 * record handed out lasts only until the next call.
 */
#include "stream_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quenver::tools {

namespace {

// Bytes 04 01 00 00 give 260. Each byte is widened before its shift, as p[3] << 24 in int could
// reach the sign bit.
uint32_t GetLe32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Matches 00 00 80 up to 00 00 FF, but not 00 00 01. Needs at <= size, or the subtraction wraps.
bool StartsPicture(const unsigned char* data, std::size_t size, std::size_t at) {
    return size - at >= 3 && data[at] == 0 && data[at + 1] == 0 && (data[at + 2] & 0x80) != 0;
}

// Damage ends the walk but keeps the frames found before it. at never passes size, so the checks
// subtract from size and cannot wrap, whatever the count says. With a count of 5 at byte 12 the
// frame is {16, 5} and the next count is at 21.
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

// The caller has matched a start code at 0, so the search begins at 1. Each match closes the
// picture before it, and the last picture runs to the end. In 00 00 00 80 the match is at the
// second zero; the first stays with the previous picture.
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
        // The result is true even when SplitQvv met damage, so callers have to look at
        // split->damage as well.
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

namespace {

// What one read asks for at least: enough that a file is read in few calls, small enough that a
// pipe's pictures are handed on as they arrive (a read returns what the pipe holds).
constexpr std::size_t kReadBytes = 1 << 16;

bool IsMagic(const unsigned char* data, std::size_t size) {
    return size >= sizeof(kStreamMagic) && std::memcmp(data, kStreamMagic, sizeof(kStreamMagic)) == 0;
}

}  // namespace

bool StreamReader::ReadMore(std::size_t want, std::string* error) {
    // Unread bytes move to the front only when the buffer is full or at least half used up, so
    // small records do not each cost a move. scan_ shifts with them to stay on the same byte.
    if (start_ > 0 && (end_ == buffer_.size() || start_ >= buffer_.size() / 2)) {
        std::memmove(buffer_.data(), buffer_.data() + start_, held());
        end_ -= start_;
        scan_ = scan_ > start_ ? scan_ - start_ : 0;
        start_ = 0;
    }
    if (end_ == buffer_.size()) {
        // Grow with the bytes that arrived (doubling), never to what a count claims at once.
        const std::size_t size = buffer_.size();
        // An empty buffer becomes 65536 bytes, a full one of that size 131072. The size always
        // rises here, so the read below has room and a return of 0 means the end of input.
        buffer_.resize(std::min(std::max(kReadBytes, 2 * size), std::max(start_ + want, size + kReadBytes)));
    }
    for (;;) {
        const ssize_t n = read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = "cannot read " + name_ + ": " + std::strerror(errno);
            return false;
        }
        if (n == 0) eof_ = true;
        end_ += std::size_t(n);
        bytesRead_ += uint64_t(n);
        return true;
    }
}

// Also true at the end of input with fewer bytes than asked for, so callers check held() again.
bool StreamReader::Fill(std::size_t want, std::string* error) {
    while (held() < want && !eof_) {
        if (!ReadMore(want, error)) return false;
    }
    return true;
}

bool StreamReader::Open(int fd, const std::string& name, std::string* error) {
    fd_ = fd;
    name_ = name;
    if (!Fill(kStreamHeaderBytes, error)) return false;
    const unsigned char* data = buffer_.data() + start_;
    if (held() == 0) {
        *error = name + ": the file is empty";
        return false;
    }
    if (IsMagic(data, held())) {
        if (held() < kStreamHeaderBytes) {
            *error = name + ": the .qvv header is cut short";
            return false;
        }
        const uint32_t version = GetLe32(data + 8);
        if (version != kStreamVersion) {
            *error = name + ": unsupported .qvv format version " + std::to_string(version);
            return false;
        }
        format_ = StreamFormat::kQvv;
        start_ += kStreamHeaderBytes;
        recordAt_ = kStreamHeaderBytes;
        return true;
    }
    if (StartsPicture(data, held(), 0)) {
        format_ = StreamFormat::kRaw;
        return true;
    }
    *error = name + ": not a Quenver stream: neither a .qvv file nor a raw stream starting with a picture start code";
    return false;
}

// Hops from count to count with pread, which leaves the descriptor's position alone, so Next can
// carry on afterwards. A record that is too large or runs past the end breaks out before ++records
// and is not counted. A 26-byte file with a count of 10 at byte 12 has one record, as at becomes
// exactly 26.
long StreamReader::CountRecords() const {
    struct stat st;
    if (format_ != StreamFormat::kQvv || fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    const uint64_t size = uint64_t(st.st_size);
    long records = 0;
    for (uint64_t at = kStreamHeaderBytes; at + 4 <= size; ++records) {
        unsigned char count[4];
        if (pread(fd_, count, 4, off_t(at)) != 4) break;
        at += 4 + uint64_t(GetLe32(count));
        if (GetLe32(count) > kMaxFrameBytes || at > size) break;
    }
    return records;
}

StreamReader::Status StreamReader::Next(const unsigned char** data, std::size_t* size, std::string* error) {
    return format_ == StreamFormat::kQvv ? NextQvv(data, size, error) : NextRaw(data, size, error);
}

StreamReader::Status StreamReader::NextQvv(const unsigned char** data, std::size_t* size, std::string* error) {
    if (!Fill(4, error)) return Status::kRefused;
    // Nothing left at a record boundary is the regular end; one to three bytes are a count cut
    // short.
    if (held() == 0) return Status::kEnd;
    const std::string at = std::to_string(recordAt_);
    if (held() < 4) {
        *error = name_ + ": file ends inside a frame record at byte " + at;
        return Status::kDamaged;
    }
    const uint32_t count = GetLe32(buffer_.data() + start_);
    if (count > kMaxFrameBytes) {
        *error = name_ + ": frame record of " + std::to_string(count) + " bytes at byte " + at +
                 " is larger than any picture (at most " + std::to_string(kMaxFrameBytes) + " bytes); refused";
        return Status::kRefused;
    }
    // This may move the bytes, so the record's address is taken from start_ only afterwards.
    if (!Fill(4 + std::size_t(count), error)) return Status::kRefused;
    if (held() < 4 + std::size_t(count)) {
        *error = name_ + ": file ends inside a frame record at byte " + at;
        return Status::kDamaged;
    }
    *data = buffer_.data() + start_ + 4;
    *size = count;
    start_ += 4 + std::size_t(count);
    recordAt_ += 4 + uint64_t(count);
    return Status::kRecord;
}

StreamReader::Status StreamReader::NextRaw(const unsigned char** data, std::size_t* size, std::string* error) {
    if (!Fill(1, error)) return Status::kRefused;
    if (held() == 0) return Status::kEnd;
    // The record runs from start_ to the next start code after its first byte.
    scan_ = std::max(scan_, start_ + 1);
    for (;;) {
        const unsigned char* const base = buffer_.data();
        std::size_t i = scan_;
        while (end_ >= 3 && i <= end_ - 3) {
            // The search leaves out the last two bytes held, so base[i + 2] can be read; scan_
            // then stays on them until more bytes complete a possible start code.
            const void* zero = std::memchr(base + i, 0, end_ - 2 - i);
            if (zero == nullptr) {
                i = end_ - 2;
                break;
            }
            i = std::size_t(static_cast<const unsigned char*>(zero) - base);
            if (base[i + 1] == 0 && (base[i + 2] & 0x80) != 0) {
                *data = base + start_;
                *size = i - start_;
                recordAt_ += i - start_;
                start_ = i;
                scan_ = i + 1;
                return Status::kRecord;
            }
            ++i;
        }
        scan_ = std::max(i, start_ + 1);
        // Every place a start code could end a record of kMaxFrameBytes has been looked at.
        if (held() >= std::size_t(kMaxFrameBytes) + 3 || (eof_ && held() > kMaxFrameBytes)) {
            *error = name_ + ": no picture start code within " + std::to_string(kMaxFrameBytes) +
                     " bytes of the picture at byte " + std::to_string(recordAt_) +
                     ": larger than any picture; refused";
            return Status::kRefused;
        }
        // No start code follows the last picture, so the end of input closes it. With start_ at
        // end_, the next call returns kEnd.
        if (eof_) {
            *data = base + start_;
            *size = held();
            recordAt_ += held();
            start_ = end_;
            return Status::kRecord;
        }
        if (!ReadMore(std::size_t(kMaxFrameBytes) + 3, error)) return Status::kRefused;
    }
}

std::vector<unsigned char> QvvHeader() {
    std::vector<unsigned char> header(kStreamHeaderBytes);
    std::memcpy(header.data(), kStreamMagic, sizeof(kStreamMagic));
    QvvRecordPrefix(kStreamVersion, header.data() + sizeof(kStreamMagic));
    return header;
}

// The reverse of GetLe32: 260 is stored as 04 01 00 00. QvvHeader writes the version with it too.
void QvvRecordPrefix(uint32_t size, unsigned char prefix[4]) {
    for (int i = 0; i < 4; ++i) prefix[i] = static_cast<unsigned char>(size >> (8 * i));
}

}  // namespace quenver::tools
