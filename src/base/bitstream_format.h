// Constants of the bitstream format, for every layer that reads it and for the tools' encoder,
// which writes it: the picture header's fields, the macroblock types, DQUANT, the coefficients'
// scan order, the chroma vectors' rounding and the margin of a reference plane. The code tables
// are in decoder/vlc_codes.h.
#ifndef QUENVER_BASE_BITSTREAM_FORMAT_H
#define QUENVER_BASE_BITSTREAM_FORMAT_H

#include <cstdint>

#include "base/clamp.h"

namespace quenver::detail {

// Picture header: start code (17 bits), version (5), temporal reference (8), size code (3),
// custom width and height (8 + 8 or 16 + 16), type (2), deblocking flag (1), quantiser (5),
// then extra information: flag bits, each 1 followed by one skipped byte, ended by a 0.
constexpr uint32_t kStartCode = 1;
constexpr unsigned kStartCodeBits = 17;
constexpr uint32_t kMaxVersion = 1;

// Size codes: 0 and 1 are followed by the width and height in 8 or 16 bits each, 2..6 name
// the standard sizes below, 7 is refused.
constexpr uint32_t kSizeCustom8 = 0;
constexpr uint32_t kSizeCustom16 = 1;
constexpr uint32_t kSizeRefused = 7;
struct StandardSize {
    uint32_t code;
    uint32_t width;
    uint32_t height;
};
constexpr StandardSize kStandardSizes[5] = {{2, 352, 288}, {3, 176, 144}, {4, 128, 96}, {5, 320, 240}, {6, 160, 120}};

// Macroblock types, MCBPC / 4 (kept per macroblock: vector prediction reads the neighbours').
enum MacroblockType : int {
    kInter = 0,
    kInterQ = 1,
    kInter4V = 2,
    kIntra = 3,
    kIntraQ = 4,
};

// The quantiser change of DQUANT codes 0..3.
constexpr int kDquantChange[4] = {-1, -2, 1, 2};

// ITU-T H.263 zigzag scan: entry k is the raster index of the k-th transmitted coefficient.
constexpr unsigned char kZigzagScan[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                           12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                           35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                           58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Luma component of a one-vector macroblock to chroma: halve, and move quarter positions
// (|v| not a multiple of 4) to the half position. |v| 0..8 give 0 1 1 1 2 3 3 3 4.
inline int ChromaFromOne(int v) {
    const uint32_t a = uint32_t(WrappingAbs(v));
    const uint32_t c = (a >> 1) | ((a & 3u) != 0 ? 1u : 0u);
    return v < 0 ? int(0u - c) : int(c);
}

// Sum of the four block components to chroma: sixteenth-sample rounding of H.263 Annex F
// (remainder 0..2 -> 0, 3..13 -> 1, 14..15 -> 2) on 2 * (|s| / 16).
inline int ChromaFromFour(int32_t s) {
    const uint32_t a = uint32_t(WrappingAbs(s));
    const uint32_t r = a & 15u;
    const uint32_t c = 2u * (a >> 4) + uint32_t(r >= 3u) + uint32_t(r >= 14u);
    return s < 0 ? int(0u - c) : int(c);
}

// Samples of margin around every plane of a reference picture (chroma too), filled by
// replicating the picture's edge: the vectors' range, -16 to 15.5 samples, keeps every
// prediction inside it.
constexpr int kReferenceMargin = 16;

}  // namespace quenver::detail

#endif
