// YUV4MPEG2 (Y4M) files of 8-bit 4:2:0 pictures: a header line "YUV4MPEG2 W.. H.. F..:.. ...",
// then per picture a "FRAME" line and the Y, U and V planes without padding (chroma planes of
// (W + 1) / 2 x (H + 1) / 2 samples).
#ifndef QUENVER_TOOLS_Y4M_H
#define QUENVER_TOOLS_Y4M_H

#include <cstdio>
#include <string>
#include <vector>

namespace quenver::tools {

struct FrameRate {
    int numerator = 30000;
    int denominator = 1001;
    double perSecond() const { return double(numerator) / double(denominator); }
};

// Parses "N:D" or "N" (a whole number of pictures per second); both parts 1..1000000.
bool ParseFrameRate(const char* text, FrameRate* rate);

// The stream header line for a picture size and rate: progressive, square samples, chroma sited
// as in JPEG (centred), studio range (the BT.601 Y 16..235 and Cb/Cr 16..240 the decoder gives).
// examples/example.c writes the same line for the default rate.
std::string Y4mHeader(int width, int height, const FrameRate& rate);
constexpr char kY4mFrameLine[] = "FRAME\n";

class Y4mReader {
public:
    enum class Status { kFrame, kEnd, kError };

    // Reads and checks the header from `file` (not owned; "name" for messages).
    bool Open(std::FILE* file, const std::string& name, std::string* error);
    // Reads the next picture's three planes into *planes (Y, then U, then V).
    Status Next(std::vector<unsigned char>* planes, std::string* error);

    int width() const { return width_; }
    int height() const { return height_; }
    const FrameRate& rate() const { return rate_; }
    std::size_t frameBytes() const;
    // Pictures left in a regular file whose pictures all have plain "FRAME" lines (its size
    // from here is a whole number of them); -1 when that is not known (a pipe, FRAME lines with
    // parameters). Call right after Open.
    long RemainingPictures() const;

private:
    std::FILE* file_ = nullptr;
    std::string name_;
    int width_ = 0;
    int height_ = 0;
    FrameRate rate_;
    long frames_ = 0;
};

}  // namespace quenver::tools

#endif
