// Byte-reading 8x8 prediction kernels: horizontal, vertical and diagonal half-sample phases.
//
// Budget: samples 0..255; a two-sample sum needs 9 bits, a four-sample sum plus 2 at most
// 1022 (10 bits); P = (sum + 1) >> 1 or (sum + 2) >> 2 is back in 0..255, rounded up at .5.
// The residual (signed 16-bit, any value) is added to the finished P in 32 bits
// (-32768..33022) and clamped once to 0..255. Zb outputs need no clamp.
// Reads: horizontal 8 rows x 9, vertical 9 rows x 8, diagonal 9 rows x 9 bytes from the
// source address, nothing else. Each row is loaded once and kept for the next row's pair.
#include <cstddef>
#include <cstdint>

#include "motion/swar.h"
#include "motion/motion_dsp.h"

namespace {

using quenver::detail::StoreAddRow;
using quenver::detail::StoreRow;

template <int kCount>
inline void LoadBytes(const unsigned char* s, uint32_t (&v)[kCount]) {
#pragma GCC unroll 16
    for (int j = 0; j < kCount; ++j) v[j] = s[j];
}

// Stores output row `row`; the Zb forms never touch (or offset) their null residual.
template <bool kAdd>
inline void Emit(unsigned char* dest, int stride, const short* residual, int residualStride, int row,
                 const uint32_t (&p)[8]) {
    unsigned char* d = dest + std::ptrdiff_t(row) * stride;
    if constexpr (kAdd) {
        StoreAddRow(d, residual + std::ptrdiff_t(row) * residualStride, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
    } else {
        (void)residual;
        (void)residualStride;
        StoreRow(d, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
    }
}

template <bool kAdd>
inline void Horizontal(const unsigned char* source, const short* residual, unsigned char* dest, int stride,
                       int residualStride) {
#pragma GCC unroll 2
    for (int row = 0; row < 8; ++row) {
        uint32_t a[9];
        LoadBytes(source + std::ptrdiff_t(row) * stride, a);
        uint32_t p[8];
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) p[j] = (a[j] + a[j + 1] + 1) >> 1;
        Emit<kAdd>(dest, stride, residual, residualStride, row, p);
    }
}

template <bool kAdd>
inline void Vertical(const unsigned char* source, const short* residual, unsigned char* dest, int stride,
                     int residualStride) {
    uint32_t a[8];
    LoadBytes(source, a);
#pragma GCC unroll 2
    for (int row = 0; row < 8; ++row) {
        uint32_t c[8];
        LoadBytes(source + std::ptrdiff_t(row + 1) * stride, c);
        uint32_t p[8];
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
            p[j] = (a[j] + c[j] + 1) >> 1;
            a[j] = c[j];
        }
        Emit<kAdd>(dest, stride, residual, residualStride, row, p);
    }
}

// Column sums S_j of the two rows each serve outputs j - 1 and j.
template <bool kAdd>
inline void Diagonal(const unsigned char* source, const short* residual, unsigned char* dest, int stride,
                     int residualStride) {
    uint32_t a[9];
    LoadBytes(source, a);
#pragma GCC unroll 2
    for (int row = 0; row < 8; ++row) {
        uint32_t c[9];
        LoadBytes(source + std::ptrdiff_t(row + 1) * stride, c);
        uint32_t sum[9];
#pragma GCC unroll 9
        for (int j = 0; j < 9; ++j) {
            sum[j] = a[j] + c[j];
            a[j] = c[j];
        }
        uint32_t p[8];
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) p[j] = (sum[j] + sum[j + 1] + 2) >> 2;
        Emit<kAdd>(dest, stride, residual, residualStride, row, p);
    }
}

}  // namespace

namespace quenver::detail {

void AddIn8x8HorizInterpolateReference(const unsigned char* source, const short* residual, unsigned char* dest,
                                       int stride, int residualStride) {
    Horizontal<true>(source, residual, dest, stride, residualStride);
}

// Aligned and unaligned vertical kernels are one routine: byte reads do not care.
void AddIn8x8VertInterpolateAlignedReference(const unsigned char* source, const short* residual, unsigned char* dest,
                                             int stride, int residualStride) {
    Vertical<true>(source, residual, dest, stride, residualStride);
}

void AddIn8x8VertInterpolateUnalignedReference(const unsigned char* source, const short* residual, unsigned char* dest,
                                               int stride, int residualStride) {
    Vertical<true>(source, residual, dest, stride, residualStride);
}

void AddIn8x8DiagonalInterpolateReference(const unsigned char* source, const short* residual, unsigned char* dest,
                                          int stride, int residualStride) {
    Diagonal<true>(source, residual, dest, stride, residualStride);
}

void AddIn8x8HorizInterpolateUnalignedZbReference(const unsigned char* source, unsigned char* dest, int stride) {
    Horizontal<false>(source, nullptr, dest, stride, 0);
}

void AddIn8x8DiagonalInterpolateZbReference(const unsigned char* source, unsigned char* dest, int stride) {
    Diagonal<false>(source, nullptr, dest, stride, 0);
}

}  // namespace quenver::detail
