/*
 * Reads YUV4MPEG2 video, a text header line and then a FRAME line and raw 4:2:0 planes for each
 * picture, and builds such header lines. Y4mReader::Open must succeed first, since the width and
 * height it stores fix frameBytes, which Next and RemainingPictures depend on. Lines and planes
 * come from the same FILE, whose position carries the reading from one call to the next.
 */
#include "y4m.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace quenver::tools {

namespace {

// Bounds what ReadLine stores when the input has no newline for a long stretch, as a binary file
// may.
constexpr std::size_t kMaxLine = 4096;
constexpr int kMaxDimension = 1 << 15;

// A line up to '\n' (not stored); false at end of file or when longer than kMaxLine.
bool ReadLine(std::FILE* f, std::string* line, bool* ended) {
    line->clear();
    *ended = false;
    for (;;) {
        const int c = std::fgetc(f);
        if (c == EOF) {
            *ended = true;
            return false;
        }
        if (c == '\n') return true;
        if (line->size() >= kMaxLine) return false;
        line->push_back(char(c));
    }
}

// Takes digits only, so signs, spaces and empty text fail. Nine digits at most keep v below 10^9,
// which fits a 32-bit long, before it is compared with max.
bool ParsePositive(const std::string& text, long max, long* out) {
    if (text.empty() || text.size() > 9) return false;
    long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < 1 || v > max) return false;
    *out = v;
    return true;
}

}  // namespace

// "30000:1001" gives 30000/1001 and "25" gives 25/1, while "25:" fails on its empty second part.
// *rate is written only once both parts are good.
bool ParseFrameRate(const char* text, FrameRate* rate) {
    const std::string s = text;
    const std::size_t colon = s.find(':');
    long n = 0;
    long d = 1;
    if (!ParsePositive(s.substr(0, colon), 1000000, &n)) return false;
    if (colon != std::string::npos && !ParsePositive(s.substr(colon + 1), 1000000, &d)) return false;
    rate->numerator = int(n);
    rate->denominator = int(d);
    return true;
}

std::string Y4mHeader(int width, int height, const FrameRate& rate) {
    return "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) + " F" +
           std::to_string(rate.numerator) + ":" + std::to_string(rate.denominator) +
           " Ip A1:1 C420jpeg XCOLORRANGE=LIMITED\n";
}

// Chroma sides round up for odd sizes: 5 x 3 has 15 luma bytes and two planes of 3 x 2, 27 bytes
// in all.
std::size_t Y4mReader::frameBytes() const {
    const std::size_t luma = std::size_t(width_) * std::size_t(height_);
    const std::size_t chroma = std::size_t((width_ + 1) / 2) * std::size_t((height_ + 1) / 2);
    return luma + 2 * chroma;
}

bool Y4mReader::Open(std::FILE* file, const std::string& name, std::string* error) {
    file_ = file;
    name_ = name;
    std::string line;
    bool ended = false;
    if (!ReadLine(file, &line, &ended) || line.compare(0, 10, "YUV4MPEG2 ") != 0) {
        *error = name + ": not a YUV4MPEG2 file";
        return false;
    }
    long w = 0;
    long h = 0;
    std::size_t pos = 10;
    while (pos < line.size()) {
        std::size_t end = line.find(' ', pos);
        if (end == std::string::npos) end = line.size();
        const std::string token = line.substr(pos, end - pos);
        pos = end + 1;
        if (token.empty()) continue;
        const std::string value = token.substr(1);
        switch (token[0]) {
            case 'W':
                if (!ParsePositive(value, kMaxDimension, &w)) {
                    *error = name + ": bad width in the YUV4MPEG2 header";
                    return false;
                }
                break;
            case 'H':
                if (!ParsePositive(value, kMaxDimension, &h)) {
                    *error = name + ": bad height in the YUV4MPEG2 header";
                    return false;
                }
                break;
            case 'F':
                if (!ParseFrameRate(value.c_str(), &rate_)) {
                    *error = name + ": bad frame rate in the YUV4MPEG2 header";
                    return false;
                }
                break;
            // C420p10 also begins with 420 but is refused, as its samples are wider than 8 bits. A
            // header without a C token is read as 4:2:0.
            case 'C':
                // Every 4:2:0 siting has the same plane layout.
                if (value.compare(0, 3, "420") != 0 ||
                    (value.size() > 3 && value != "420jpeg" && value != "420mpeg2" && value != "420paldv")) {
                    *error = name + ": colour space C" + value + " is not 8-bit 4:2:0";
                    return false;
                }
                break;
            default:  // interlacing, aspect, extensions: no effect on the planes
                break;
        }
    }
    // ParsePositive never yields 0, so 0 here means that the token was missing.
    if (w == 0 || h == 0) {
        *error = name + ": the YUV4MPEG2 header has no width or height";
        return false;
    }
    width_ = int(w);
    height_ = int(h);
    return true;
}

// Divides the bytes after the current position by the size of one picture with a plain frame line.
// A remainder, as FRAME parameters usually cause, gives -1 rather than a wrong count. The limit of
// 2^30 keeps the result within a 32-bit long.
long Y4mReader::RemainingPictures() const {
    struct stat st;
    if (fstat(fileno(file_), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    const off_t at = ftello(file_);
    if (at < 0 || st.st_size < at) return -1;
    const uint64_t left = uint64_t(st.st_size - at);
    const uint64_t picture = sizeof(kY4mFrameLine) - 1 + frameBytes();
    return left % picture == 0 && left / picture <= uint64_t(1) << 30 ? long(left / picture) : -1;
}

Y4mReader::Status Y4mReader::Next(std::vector<unsigned char>* planes, std::string* error) {
    std::string line;
    bool ended = false;
    if (!ReadLine(file_, &line, &ended)) {
        // Only an end of file right between pictures is a regular end; a partial line, an overlong
        // one or a read error is not.
        if (ended && line.empty() && std::ferror(file_) == 0) return Status::kEnd;
        *error = std::ferror(file_) != 0 ? "cannot read " + name_ + ": " + std::strerror(errno)
                                         : name_ + ": damaged FRAME line after picture " + std::to_string(frames_);
        return Status::kError;
    }
    // Parameters after "FRAME " are accepted and ignored; "FRAMES" counts as damage.
    if (line.compare(0, 5, "FRAME") != 0 || (line.size() > 5 && line[5] != ' ')) {
        *error = name_ + ": damaged FRAME line after picture " + std::to_string(frames_);
        return Status::kError;
    }
    planes->resize(frameBytes());
    const std::size_t got = std::fread(planes->data(), 1, planes->size(), file_);
    if (got != planes->size()) {
        *error = std::ferror(file_) != 0 ? "cannot read " + name_ + ": " + std::strerror(errno)
                                         : name_ + ": file ends inside picture " + std::to_string(frames_);
        return Status::kError;
    }
    ++frames_;
    return Status::kFrame;
}

}  // namespace quenver::tools
