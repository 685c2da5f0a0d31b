// The deblocking post-filter over a picture written the plain way (deblock_reference.h).
#include "support/deblock_reference.h"

#include <cstddef>

#include "filter/deblock.h"
#include "filter/deblock_dsp.h"

namespace quenver::test {

using quenver::detail::kDeblockEdgesInside;
using quenver::detail::kDeblockQuantBits;

void DeblockPictureSimply(unsigned char* const* planes, int codedWidth, int codedHeight, int lumaStride,
                          int chromaStride, const uint8_t* mbQuant, bool onlyMarked) {
    const int columns = codedWidth / 16;
    // The edge between macroblocks a and b (b below or to the right, or a == b inside one),
    // marked on b by `mark`.
    const auto strength = [&](int a, int b, uint8_t mark) -> uint8_t {
        if (onlyMarked && (mbQuant[b] & mark) == 0) return 0;
        const int qa = mbQuant[a] & kDeblockQuantBits, qb = mbQuant[b] & kDeblockQuantBits;
        return uint8_t(DeblockStrength((qa + qb + 1) / 2));
    };
    for (int p = 0; p < 3; ++p) {
        const int m = p == 0 ? 16 : 8;  // a macroblock's side in this plane
        const int w = codedWidth * m / 16, h = codedHeight * m / 16;
        const int stride = p == 0 ? lumaStride : chromaStride;
        unsigned char* plane = planes[p];
        for (int y = 8; y < h; y += 8) {
            for (int x = 0; x < w; x += 8) {
                const int below = (y / m) * columns + x / m;
                const uint8_t s = y % m == 0 ? strength(below - columns, below, kDeblockEdgeAbove)
                                             : strength(below, below, kDeblockEdgesInside);
                quenver::detail::DeblockRowsReference(plane + ptrdiff_t(y) * stride + x, stride, &s, 1);
            }
        }
        for (int y = 0; y < h; y += 8) {
            for (int x = 8; x < w; x += 8) {
                const int right = (y / m) * columns + x / m;
                const uint8_t s = x % m == 0 ? strength(right - 1, right, kDeblockEdgeLeft)
                                             : strength(right, right, kDeblockEdgesInside);
                quenver::detail::DeblockColumnsReference(plane + ptrdiff_t(y) * stride + x, stride, &s, 1);
            }
        }
    }
}

}  // namespace quenver::test
