// The packed BT.601 pixel step shared by every colour converter, and the output packings.
//
// Numeric budget. A packed word holds three 10-bit fields: red in bits 22..31, green 12..21,
// blue 2..11 (bits 0..1 stay 0 in every table entry). yImpact puts the luma value L (0..254)
// in all three fields; uImpact and vImpact put 256 + their chroma contribution (30..482) in
// each field. T = v + u - 512 per field is the chroma term; S = T + L holds the unclamped
// channels R -179..433, G -135..389, B -226..479 modulo 2^32. A field in 256..511 has its lower
// headroom bit set; a negative field is its 10-bit two's complement (both headroom bits set)
// and has borrowed 1 from the field above. When none of the lower headroom bits (0x40100400)
// is set, all channels are 0..255 and S is used as is; otherwise the fields are clamped from
// blue up, so each step repays the borrow of the field below before its own field is tested.
// After the clamp the channel values are bits 22..29, 12..19 and 2..9.
#ifndef QUENVER_COLOR_PIXEL_H
#define QUENVER_COLOR_PIXEL_H

#include <cstdint>
#include <cstring>

#include "quenver/color.h"

namespace quenver::detail {

// 512 in each field: removes the bias of 256 that each chroma table adds.
constexpr uint32_t kChromaBias = 0x80200800u;
// The lower headroom bit of each field (bits 10, 20, 30).
constexpr uint32_t kLowerHeadroom = 0x40100400u;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

// Table index of a sample. 8-bit samples index directly; 16-bit samples must be 0..255, and
// the mask keeps any other value inside the tables instead of reading past them.
inline unsigned SampleIndex(unsigned char sample) { return sample; }
inline unsigned SampleIndex(short sample) { return uint16_t(sample) & 0xFFu; }

inline uint32_t ChromaTerm(const ColorConverter_t& converter, unsigned u, unsigned v) {
    return converter.vImpact[v] + converter.uImpact[u] - kChromaBias;
}

// The pixel step: luma entry plus chroma term, then the clamp when a channel left 0..255.
inline uint32_t PackedPixel(const uint32_t* yImpact, uint32_t chromaTerm, unsigned y) {
    uint32_t s = chromaTerm + yImpact[y];
    if ((s & kLowerHeadroom) == 0) return s;
    if (s & 0x400u) s = (s & 0x800u) ? (s & ~0x3FFu) + 0x400u : s | 0x3FFu;
    if (s & 0x100000u) s = (s & 0x200000u) ? (s & ~0xFFC00u) + 0x100000u : s | 0xFFC00u;
    if (s & 0x40000000u) s = (s & 0x80000000u) ? (s & ~0x3FF00000u) + 0x40000000u : (s | 0x3FF00000u) & 0x3FFFFFFFu;
    return s;
}

// Red << 16 | green << 8 | blue of a clamped packed word.
inline uint32_t ColourBits(uint32_t s) { return ((s >> 6) & 0xFF0000u) | ((s >> 4) & 0xFF00u) | ((s >> 2) & 0xFFu); }

inline uint32_t OpaqueWord(uint32_t s) { return kOpaqueBlack | ColourBits(s); }

// Premultiplied form: each channel limited to the alpha value (a = 0 gives 0).
inline uint32_t AlphaWord(uint32_t s, uint32_t a) {
    uint32_t r = (s >> 22) & 0xFFu;
    uint32_t g = (s >> 12) & 0xFFu;
    uint32_t b = (s >> 2) & 0xFFu;
    r = r < a ? r : a;
    g = g < a ? g : a;
    b = b < a ? b : a;
    return a << 24 | r << 16 | g << 8 | b;
}

// A 16-bit layout resolved once per call: pixel = constant | ((S >> 2) & blueMask) >> blueShift
// | ((S >> 4) & greenMask) >> greenShift | ((S >> 6) & redMask) >> redShift.
struct Rgb16Layout_t {
    uint32_t blueMask;
    uint32_t greenMask;
    uint32_t redMask;
    unsigned blueShift;
    unsigned greenShift;
    unsigned redShift;
    uint32_t constant;
};

// Formats other than 5 and 6 are packed as 4 (RGB555): the same mapping the host object applies
// to unknown host codes, and a layout that sets no bit outside the 16-bit pixel.
inline Rgb16Layout_t LayoutFor(int32_t format) {
    switch (format) {
        case kPixelFormatRGB565:
            return {0xF8u, 0xF800u, 0xF80000u, 3, 5, 8, 0};
        case kPixelFormatARGB4444:
            return {0xF0u, 0xF000u, 0xF00000u, 4, 8, 12, 0xF000u};
        default:
            return {0xF8u, 0xF800u, 0xF80000u, 3, 6, 9, 0};
    }
}

inline unsigned short PackRgb16(uint32_t s, const Rgb16Layout_t& layout) {
    return static_cast<unsigned short>(layout.constant | ((s >> 2) & layout.blueMask) >> layout.blueShift |
                                       ((s >> 4) & layout.greenMask) >> layout.greenShift |
                                       ((s >> 6) & layout.redMask) >> layout.redShift);
}

// RGB565 straight from S: blue bits 5..9, green 15..19 (into 6..10; bit 5 stays 0), red 25..29.
inline unsigned short PackRgb565(uint32_t s) {
    return static_cast<unsigned short>(((s >> 5) & 0x1Fu) | ((s >> 9) & 0x7C0u) | ((s >> 14) & 0xF800u));
}

// Output buffers carry no alignment promise (rowBytes may be any size): one unaligned store.
inline void Store32(unsigned char* at, uint32_t word) { std::memcpy(at, &word, sizeof word); }

}  // namespace quenver::detail

#endif
