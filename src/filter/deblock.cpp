// The deblocking post-filter's walk over a picture's edges.
#include "filter/deblock.h"

#include <cstddef>
#include <cstring>

#include "quenver/limits.h"

namespace quenver::detail {

namespace {

// Strength by quantiser 0..31: the quantiser's step, twice the quantiser (the steps of an edge
// within it are taken for quantisation's, larger ones for picture content).
constexpr uint8_t kStrength[32] = {0,  2,  4,  6,  8,  10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30,
                                   32, 34, 36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 62};

constexpr int kMaxSegments = QUENVER_MAX_DIMENSION / 8 + 2;

struct Plane {
    unsigned char* samples;
    int width;
    int height;
    int stride;
    int mbSize;  // samples of one macroblock's side in this plane
};

// The strength of an edge between macroblocks of quantisers qa and qb (both 0..31).
inline uint8_t PairStrength(int qa, int qb) { return kStrength[((qa + qb + 1) >> 1) & 31]; }

// The strengths are worked out once per macroblock, then spread over the macroblock's
// segments (two per side in luma, one in chroma).
void FilterPlane(const DeblockDsp& dsp, const Plane& plane, int mbColumns, const uint8_t* mbQuant) {
    uint8_t strengths[kMaxSegments];
    const int segments = plane.width / 8;
    const int m = plane.mbSize;
    const int perMacroblock = m / 8;
    for (int y = 8; y < plane.height; y += 8) {
        const uint8_t* above = mbQuant + ptrdiff_t((y - 1) / m) * mbColumns;
        const uint8_t* below = mbQuant + ptrdiff_t(y / m) * mbColumns;
        uint8_t* out = strengths;
        for (int c = 0; c < mbColumns; ++c) {
            const uint8_t strength = PairStrength(above[c], below[c]);
            for (int k = 0; k < perMacroblock; ++k) *out++ = strength;
        }
        dsp.rows(plane.samples + ptrdiff_t(y) * plane.stride, plane.stride, strengths, segments);
    }
    if (segments < 2) return;
    for (int y = 0; y < plane.height; y += 8) {
        if (y % m == 0) {
            // Edge k lies at column 8 (k + 1): inside macroblock c, or between c - 1 and c.
            const uint8_t* q = mbQuant + ptrdiff_t(y / m) * mbColumns;
            for (int k = 0; k + 1 < segments; ++k) {
                const int c = (8 * (k + 1)) / m;
                strengths[k] = (8 * (k + 1)) % m == 0 ? PairStrength(q[c - 1], q[c]) : PairStrength(q[c], q[c]);
            }
        }
        dsp.columns(plane.samples + ptrdiff_t(y) * plane.stride + 8, plane.stride, strengths, segments - 1);
    }
}

void CopyPlane(const unsigned char* source, unsigned char* dest, int width, int height, int stride) {
    for (int y = 0; y < height; ++y) {
        std::memcpy(dest + ptrdiff_t(y) * stride, source + ptrdiff_t(y) * stride, size_t(width));
    }
}

}  // namespace

int DeblockStrength(int q) { return q >= 0 && q < 32 ? kStrength[q] : 0; }

void DeblockPicture(const DeblockDsp& dsp, unsigned char* const* source, unsigned char* const* dest, int codedWidth,
                    int codedHeight, int lumaStride, int chromaStride, const uint8_t* mbQuant) {
    const int mbColumns = codedWidth / 16;
    for (int p = 0; p < 3; ++p) {
        const bool luma = p == 0;
        const Plane plane{dest[p], luma ? codedWidth : codedWidth / 2, luma ? codedHeight : codedHeight / 2,
                          luma ? lumaStride : chromaStride, luma ? 16 : 8};
        CopyPlane(source[p], plane.samples, plane.width, plane.height, plane.stride);
        FilterPlane(dsp, plane, mbColumns, mbQuant);
    }
}

}  // namespace quenver::detail
