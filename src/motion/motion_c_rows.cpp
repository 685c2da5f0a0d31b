// Prediction of a run of uncoded macroblocks that share one vector: a width x height region
// at one half-sample phase, row by row (the 8x8 Zb kernels' results over a wider area).
//
// Budget: as the 8x8 kernels, P = (a + b + 1) >> 1 or (a + b + c + d + 2) >> 2 of samples
// 0..255, no clamp. Reads: height rows of width bytes from the source, one more column for
// the horizontal and diagonal phases, one more row for the vertical and diagonal phases;
// the union of what the 8x8 kernels read for the blocks of the region.
#include <cstddef>
#include <cstring>

#include "motion/motion_dsp.h"

namespace {

template <int kPhase>
void PredictRows(const unsigned char* source, unsigned char* dest, int stride, int width, int height) {
    constexpr bool kHorizontal = (kPhase & 1) != 0;
    constexpr bool kVertical = (kPhase & 2) != 0;
    for (int r = 0; r < height; ++r) {
        const unsigned char* a = source + std::ptrdiff_t(r) * stride;
        const unsigned char* b = a + stride;
        unsigned char* d = dest + std::ptrdiff_t(r) * stride;
        if constexpr (!kHorizontal && !kVertical) {
            std::memcpy(d, a, std::size_t(width));
        } else {
            for (int j = 0; j < width; ++j) {
                if constexpr (kHorizontal && kVertical) {
                    d[j] = static_cast<unsigned char>((a[j] + a[j + 1] + b[j] + b[j + 1] + 2) >> 2);
                } else if constexpr (kHorizontal) {
                    d[j] = static_cast<unsigned char>((a[j] + a[j + 1] + 1) >> 1);
                } else {
                    d[j] = static_cast<unsigned char>((a[j] + b[j] + 1) >> 1);
                }
            }
        }
    }
}

}  // namespace

namespace quenver::detail {

void PredictRowsCopyReference(const unsigned char* source, unsigned char* dest, int stride, int width, int height) {
    PredictRows<0>(source, dest, stride, width, height);
}

void PredictRowsHorizReference(const unsigned char* source, unsigned char* dest, int stride, int width, int height) {
    PredictRows<1>(source, dest, stride, width, height);
}

void PredictRowsVertReference(const unsigned char* source, unsigned char* dest, int stride, int width, int height) {
    PredictRows<2>(source, dest, stride, width, height);
}

void PredictRowsDiagonalReference(const unsigned char* source, unsigned char* dest, int stride, int width, int height) {
    PredictRows<3>(source, dest, stride, width, height);
}

}  // namespace quenver::detail
