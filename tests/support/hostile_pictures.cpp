#include "support/hostile_pictures.h"

#include <cstddef>
#include <cstdint>

#include "decoder/vlc_tables.h"
#include "quenver/decoder.h"
#include "quenver/fifo.h"

namespace quenver::test {

namespace {

using namespace quenver::detail;

// Bits through the library's own FIFO writer, in a buffer sized for the picture.
class Writer {
public:
    explicit Writer(std::size_t bits) : buffer_(bits / 8 + 16, 0) {
        SetFifoBuffer(&fifo_, buffer_.data(), int(buffer_.size()), 0, 0);
    }
    void Bits(uint32_t value, unsigned count) { PutFifo(&fifo_, value, count); }
    void Code(const HuffCodeSpec* codes, int symbol) {
        const int index = symbol - codes[1];
        Bits(uint16_t(codes[3 + 2 * index]), unsigned(codes[2 + 2 * index]));
    }
    void Header(int width, int height, uint32_t type) {
        Bits(1, 17);  // start code
        Bits(0, 5);   // version
        Bits(0, 8);   // temporal reference
        if (width == 352 && height == 288) {
            Bits(2, 3);
        } else {
            Bits(1, 3);  // 16-bit custom size
            Bits(uint32_t(width), 16);
            Bits(uint32_t(height), 16);
        }
        Bits(type, 2);
        Bits(0, 1);  // deblocking flag
        Bits(8, 5);  // quantiser
        Bits(0, 1);  // no extra information
    }
    // A block's only event: LAST, run 0, level 1.
    void LastEvent() {
        Code(kTcoefCodes, kTcoefFirstLast);
        Bits(0, 1);
    }
    // Version-0 escapes of LAST 0, run 0, level 1 at every scan position and one more, which
    // pushes the block past position 63 (abandoned).
    void EscapeBlock() {
        for (int k = 0; k < 65; ++k) {
            Code(kTcoefCodes, kTcoefEscape);
            Bits(0, 1);
            Bits(0, 6);
            Bits(1, 8);
        }
    }
    // COD 0, INTER with Cb and Cr coded, every luma block coded (inter CBPY is inverted).
    void CodedInterHeader() {
        Bits(0, 1);
        Code(kMcbpcInterCodes, 3);
        Code(kCbpyCodes, 0);
    }
    std::vector<unsigned char> Bytes() const {
        return std::vector<unsigned char>(buffer_.begin(), buffer_.begin() + (fifo_.putBitPos + 7) / 8);
    }

private:
    std::vector<unsigned char> buffer_;
    fifo_t fifo_{};
};

constexpr int kEscapeBlockBits = 65 * 22;

}  // namespace

std::vector<HostilePicture> HostilePictures(int width, int height, bool heavy) {
    const int mbs = ((width + 15) / 16) * ((height + 15) / 16);
    std::vector<HostilePicture> out;
    {
        Writer w(std::size_t(mbs) + 128);
        w.Header(width, height, kPictureInter);
        for (int mb = 0; mb < mbs; ++mb) w.Bits(1, 1);
        out.push_back({"every macroblock skipped", w.Bytes()});
    }
    for (const uint32_t type : {kPictureInter, kPictureIntra}) {
        Writer w(128);
        w.Header(width, height, type);
        out.push_back({type == kPictureInter ? "inter header only" : "intra header only", w.Bytes()});
    }
    {
        // The data ends after the first macroblock: the later ones' reads fail and keep its
        // type and pattern.
        Writer w(1024);
        w.Header(width, height, kPictureIntra);
        w.Code(kMcbpcIntraCodes, 3);  // INTRA, Cb and Cr coded
        w.Code(kCbpyCodes, 15);       // every luma block coded
        for (int b = 0; b < 6; ++b) {
            w.Bits(128, 8);
            w.LastEvent();
        }
        out.push_back({"one intra macroblock, then the end", w.Bytes()});
    }
    {
        Writer w(1024);
        w.Header(width, height, kPictureInter);
        w.Bits(0, 1);
        w.Code(kMcbpcInterCodes, 11);                      // INTER4V, Cb and Cr coded
        w.Code(kCbpyCodes, 0);                             // every luma block coded
        for (int k = 0; k < 8; ++k) w.Code(kMvdCodes, 1);  // half a sample right and down
        for (int b = 0; b < 6; ++b) w.LastEvent();
        out.push_back({"one four-vector macroblock, then the end", w.Bytes()});
    }
    {
        // The same macroblock, then zero bits, one a macroblock: each later macroblock reads
        // its COD bit (coded), and no other code exists in zeros, so every read after it fails
        // and keeps the first macroblock's type and pattern while the data lasts.
        Writer w(std::size_t(mbs) + 1024);
        w.Header(width, height, kPictureInter);
        w.Bits(0, 1);
        w.Code(kMcbpcInterCodes, 11);
        w.Code(kCbpyCodes, 0);
        for (int k = 0; k < 8; ++k) w.Code(kMvdCodes, 1);
        for (int b = 0; b < 6; ++b) w.LastEvent();
        for (int mb = 1; mb < mbs; ++mb) w.Bits(0, 1);
        out.push_back({"one four-vector macroblock, then a zero bit for each other", w.Bytes()});
    }
    {
        Writer w(6 * kEscapeBlockBits + 1024);
        w.Header(width, height, kPictureInter);
        w.CodedInterHeader();
        w.Code(kMvdCodes, 0);
        w.Code(kMvdCodes, 0);
        for (int b = 0; b < 6; ++b) w.EscapeBlock();
        out.push_back({"one macroblock of endless escapes, then the end", w.Bytes()});
    }
    if (heavy) {
        Writer w(std::size_t(mbs) * (6 * kEscapeBlockBits + 64) + 1024);
        w.Header(width, height, kPictureInter);
        for (int mb = 0; mb < mbs; ++mb) {
            w.CodedInterHeader();
            w.Code(kMvdCodes, 0);
            w.Code(kMvdCodes, 0);
            for (int b = 0; b < 6; ++b) w.EscapeBlock();
        }
        out.push_back({"endless escapes in every block", w.Bytes()});
    }
    {
        // One vector of half a sample everywhere: the first macroblock sends it, the others
        // predict it and send a zero difference.
        Writer w(std::size_t(mbs) * 8 + 128);
        w.Header(width, height, kPictureInter);
        for (int mb = 0; mb < mbs; ++mb) {
            w.Bits(0, 1);
            w.Code(kMcbpcInterCodes, 0);  // INTER, no chroma coded
            w.Code(kCbpyCodes, 15);       // no luma coded
            w.Code(kMvdCodes, mb == 0 ? 1 : 0);
            w.Code(kMvdCodes, 0);
        }
        out.push_back({"half-sample vector in every macroblock", w.Bytes()});
    }
    return out;
}

}  // namespace quenver::test
