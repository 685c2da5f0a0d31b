#include "support/hostile_pictures.h"

#include <cstddef>
#include <cstdint>

#include "decoder/vlc_tables.h"
#include "quenver/decoder.h"
#include "support/pictures.h"

namespace quenver::test {

namespace {

using namespace quenver::detail;

// The bytes of a writer with room for `bits` bits.
std::size_t RoomFor(std::size_t bits) { return bits / 8 + 16; }

// The header of a picture of width x height: the size code of 352x288, else a 16-bit custom
// size.
HeaderFields HeaderFor(int width, int height, uint32_t type) {
    const bool cif = width == 352 && height == 288;
    return PictureFields(cif ? kSizeCodeCif : kSizeCodeCustom16, type, cif ? 0 : uint32_t(width),
                         cif ? 0 : uint32_t(height));
}

void Header(StreamWriter& w, int width, int height, uint32_t type) { w.Header(HeaderFor(width, height, type)); }

// A block's only event: LAST, run 0, level 1.
void LastEvent(StreamWriter& w) { w.Event(1, 0, 1); }

// Version-0 escapes of LAST 0, run 0, level 1 at every scan position and one more, which
// pushes the block past position 63 (abandoned).
void EscapeBlock(StreamWriter& w) {
    for (int k = 0; k < 65; ++k) {
        w.Code(kTcoefCodes, kTcoefEscape);
        w.Bits(0, 1);
        w.Bits(0, 6);
        w.Bits(1, 8);
    }
}

// COD 0, INTER with Cb and Cr coded, every luma block coded (inter CBPY is inverted).
void CodedInterHeader(StreamWriter& w) {
    w.Bits(0, 1);
    w.Code(kMcbpcInterCodes, 3);
    w.Code(kCbpyCodes, 0);
}

constexpr int kEscapeBlockBits = 65 * 22;

// An inter picture's header and its first macroblock: INTER4V with a vector of half a sample
// right and down in each block, every block coded with one event.
void FourVectorMacroblock(StreamWriter& w, int width, int height) {
    Header(w, width, height, kPictureInter);
    w.Bits(0, 1);
    w.Code(kMcbpcInterCodes, 11);  // INTER4V, Cb and Cr coded
    w.Code(kCbpyCodes, 0);         // every luma block coded
    for (int k = 0; k < 8; ++k) w.Code(kMvdCodes, 1);
    for (int b = 0; b < 6; ++b) LastEvent(w);
}

}  // namespace

std::vector<HostilePicture> HostilePictures(int width, int height, bool heavy) {
    const int mbs = MacroblocksOf(width, height);
    std::vector<HostilePicture> out;
    out.push_back({"every macroblock skipped", SkippedInterPicture(HeaderFor(width, height, kPictureInter), mbs)});
    for (const uint32_t type : {kPictureInter, kPictureIntra}) {
        StreamWriter w(RoomFor(128));
        Header(w, width, height, type);
        out.push_back({type == kPictureInter ? "inter header only" : "intra header only", w.Bytes()});
    }
    {
        // The data ends after the first macroblock: the later ones' reads fail and keep its
        // type and pattern.
        StreamWriter w(RoomFor(1024));
        Header(w, width, height, kPictureIntra);
        w.Code(kMcbpcIntraCodes, 3);  // INTRA, Cb and Cr coded
        w.Code(kCbpyCodes, 15);       // every luma block coded
        for (int b = 0; b < 6; ++b) {
            w.Bits(128, 8);
            LastEvent(w);
        }
        out.push_back({"one intra macroblock, then the end", w.Bytes()});
    }
    {
        StreamWriter w(RoomFor(1024));
        FourVectorMacroblock(w, width, height);
        out.push_back({"one four-vector macroblock, then the end", w.Bytes()});
    }
    {
        // The same macroblock, then zero bits, one a macroblock: each later macroblock reads
        // its COD bit (coded), and no other code exists in zeros, so every read after it fails
        // and keeps the first macroblock's type and pattern while the data lasts.
        StreamWriter w(RoomFor(std::size_t(mbs) + 1024));
        FourVectorMacroblock(w, width, height);
        for (int mb = 1; mb < mbs; ++mb) w.Bits(0, 1);
        out.push_back({"one four-vector macroblock, then a zero bit for each other", w.Bytes()});
    }
    {
        // The zeros end halfway and other bits follow: where the zeros end, the codes of the
        // last macroblocks read into those bits, first an MVD code that starts with the most
        // zeros any code has (10).
        const int zeros = (mbs - 1) / 2;
        StreamWriter w(RoomFor(std::size_t(zeros) + 8 * std::size_t(mbs) + 1024));
        FourVectorMacroblock(w, width, height);
        for (int mb = 0; mb < zeros; ++mb) w.Bits(0, 1);
        w.Bits(5, 3);  // with ten of the zeros, 0000 0000 0010 1
        uint32_t seed = 17;
        for (int k = 0; k < mbs; ++k) {
            seed = seed * 1664525u + 1013904223u;
            w.Bits(seed >> 24, 8);
        }
        out.push_back({"one four-vector macroblock, zero bits for half the others, then random bits", w.Bytes()});
    }
    {
        // Each later macroblock reads its COD and DQUANT (00: one lower) from the zeros.
        StreamWriter w(RoomFor(3 * std::size_t(mbs) + 1024));
        Header(w, width, height, kPictureInter);
        w.Bits(0, 1);
        w.Code(kMcbpcInterCodes, 4);  // INTER+Q, no chroma coded
        w.Code(kCbpyCodes, 15);       // no luma coded
        w.Bits(3, 2);                 // DQUANT +2
        w.Code(kMvdCodes, 0);
        w.Code(kMvdCodes, 0);
        for (int mb = 1; mb < mbs; ++mb) w.Bits(0, 3);
        out.push_back({"one quantiser-changing inter macroblock, then zeros for each other", w.Bytes()});
    }
    for (const uint32_t type : {kPictureIntra, kPictureInter}) {
        // Each later macroblock reads its fixed fields from the zeros: six INTRADC values, and
        // in the inter picture its COD and DQUANT before them.
        StreamWriter w(RoomFor(51 * std::size_t(mbs) + 1024));
        Header(w, width, height, type);
        const bool inter = type == kPictureInter;
        if (inter) w.Bits(0, 1);
        w.Code(inter ? kMcbpcInterCodes : kMcbpcIntraCodes, inter ? 16 + 3 : 3);  // INTRA(+Q in inter), Cb and Cr
        w.Code(kCbpyCodes, 15);                                                   // every luma block coded
        if (inter) w.Bits(2, 2);                                                  // DQUANT +1
        for (int b = 0; b < 6; ++b) {
            w.Bits(128, 8);
            LastEvent(w);
        }
        const int bits = inter ? 1 + 2 + 48 : 48;
        for (int mb = 1; mb < mbs; ++mb) {
            for (int k = 0; k < bits; k += 16) w.Bits(0, unsigned(bits - k < 16 ? bits - k : 16));
        }
        out.push_back({inter ? "one intra macroblock in an inter picture, then zeros for each other"
                             : "one intra macroblock, then zeros for each other",
                       w.Bytes()});
    }
    {
        StreamWriter w(RoomFor(6 * kEscapeBlockBits + 1024));
        Header(w, width, height, kPictureInter);
        CodedInterHeader(w);
        w.Code(kMvdCodes, 0);
        w.Code(kMvdCodes, 0);
        for (int b = 0; b < 6; ++b) EscapeBlock(w);
        out.push_back({"one macroblock of endless escapes, then the end", w.Bytes()});
    }
    if (heavy) {
        StreamWriter w(RoomFor(std::size_t(mbs) * (6 * kEscapeBlockBits + 64) + 1024));
        Header(w, width, height, kPictureInter);
        for (int mb = 0; mb < mbs; ++mb) {
            CodedInterHeader(w);
            w.Code(kMvdCodes, 0);
            w.Code(kMvdCodes, 0);
            for (int b = 0; b < 6; ++b) EscapeBlock(w);
        }
        out.push_back({"endless escapes in every block", w.Bytes()});
    }
    // One vector of half a sample everywhere: the first macroblock sends it, the others
    // predict it and send a zero difference.
    out.push_back({"half-sample vector in every macroblock",
                   PanInterPicture(HeaderFor(width, height, kPictureInter), mbs, 1, 0)});
    return out;
}

}  // namespace quenver::test
