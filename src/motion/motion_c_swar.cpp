// Word-reading 8x8 prediction kernels: full-sample copies and the aligned half-sample Zb forms.
//
// Budget: samples 0..255 move four to a 32-bit word (leftmost in the low byte). Averages are
// done four per word by AverageBytes, exactly (a + b + 1) >> 1 per byte, no carry between
// bytes. The residual (signed 16-bit, any value) is added per sample to P in 32 bits
// (-32768..33022) and clamped once to 0..255.
// Reads: "Aligned" forms load two words per row at the source (plus, for the horizontal
// form, the single byte 8). Funneled forms load the three 4-byte-aligned words that hold
// the row's samples, base = source rounded down to 4; at offset 0 they take the aligned path
// and read no third word, so no load touches a word without a needed sample. The bases of
// later rows are word-aligned only for a stride that is a multiple of 4 (every plane of the
// decoder); for any other stride these kernels load each row's words where they lie, since
// a word-aligned load at an unaligned address faults on 32-bit ARM (LDRD).
#include <cstddef>
#include <cstdint>

#include "motion/swar.h"
#include "motion/motion_dsp.h"

namespace {

using quenver::detail::AverageBytes;
using quenver::detail::LoadFunneled8;
using quenver::detail::LoadSamples4;
using quenver::detail::StoreAddRow;
using quenver::detail::StoreSamples4;

inline unsigned SourceOffset(const unsigned char* source) { return unsigned(uintptr_t(source) & 3u); }

// True when every row's funnel base, source rounded down to 4 plus a multiple of the stride,
// is word-aligned and the row starts off it.
inline bool FunnelRows(unsigned offset, int stride) { return offset != 0 && (unsigned(stride) & 3u) == 0; }

inline void CopyAdd(const unsigned char* source, const short* residual, unsigned char* dest, int stride,
                    int residualStride) {
#pragma GCC unroll 8
    for (int row = 0; row < 8; ++row) {
        const unsigned char* s = source + std::ptrdiff_t(row) * stride;
        StoreAddRow(dest + std::ptrdiff_t(row) * stride, residual + std::ptrdiff_t(row) * residualStride,
                    LoadSamples4(s), LoadSamples4(s + 4));
    }
}

inline void Copy(const unsigned char* source, unsigned char* dest, int stride) {
#pragma GCC unroll 8
    for (int row = 0; row < 8; ++row) {
        const unsigned char* s = source + std::ptrdiff_t(row) * stride;
        unsigned char* d = dest + std::ptrdiff_t(row) * stride;
        StoreSamples4(d, LoadSamples4(s));
        StoreSamples4(d + 4, LoadSamples4(s + 4));
    }
}

inline void VerticalAverage(const unsigned char* source, unsigned char* dest, int stride) {
    uint32_t a0 = LoadSamples4(source);
    uint32_t a1 = LoadSamples4(source + 4);
#pragma GCC unroll 8
    for (int row = 0; row < 8; ++row) {
        const unsigned char* s = source + std::ptrdiff_t(row + 1) * stride;
        const uint32_t c0 = LoadSamples4(s);
        const uint32_t c1 = LoadSamples4(s + 4);
        unsigned char* d = dest + std::ptrdiff_t(row) * stride;
        StoreSamples4(d, AverageBytes(a0, c0));
        StoreSamples4(d + 4, AverageBytes(a1, c1));
        a0 = c0;
        a1 = c1;
    }
}

// Walks the 8 rows of a block whose source is off the word grid as two funnel-shifted words
// per row, handing each to store(row, w0, w1). False (nothing done) when the rows' funnel
// bases are not all word-aligned; the caller then reads the rows where they lie.
template <typename Store>
inline bool FunneledRows(const unsigned char* source, int stride, Store store) {
    const unsigned offset = SourceOffset(source);
    if (!FunnelRows(offset, stride)) return false;
    const unsigned char* base = source - offset;
    const unsigned shift = 8u * offset;
#pragma GCC unroll 8
    for (int row = 0; row < 8; ++row) {
        uint32_t w0;
        uint32_t w1;
        LoadFunneled8(base + std::ptrdiff_t(row) * stride, shift, &w0, &w1);
        store(row, w0, w1);
    }
    return true;
}

}  // namespace

namespace quenver::detail {

void AddIn8x8PlainCopyAlignedReference(const unsigned char* source, const short* residual, unsigned char* dest,
                                       int stride, int residualStride) {
    CopyAdd(source, residual, dest, stride, residualStride);
}

void AddIn8x8PlainCopyUnAlignedReference(const unsigned char* source, const short* residual, unsigned char* dest,
                                         int stride, int residualStride) {
    const bool done = FunneledRows(source, stride, [&](int row, uint32_t w0, uint32_t w1) {
        StoreAddRow(dest + std::ptrdiff_t(row) * stride, residual + std::ptrdiff_t(row) * residualStride, w0, w1);
    });
    if (!done) CopyAdd(source, residual, dest, stride, residualStride);
}

void AddIn8x8PlainCopyAlignedZbReference(const unsigned char* source, unsigned char* dest, int stride) {
    Copy(source, dest, stride);
}

void AddIn8x8PlainCopyUnAlignedZbReference(const unsigned char* source, unsigned char* dest, int stride) {
    const bool done = FunneledRows(source, stride, [&](int row, uint32_t w0, uint32_t w1) {
        unsigned char* d = dest + std::ptrdiff_t(row) * stride;
        StoreSamples4(d, w0);
        StoreSamples4(d + 4, w1);
    });
    if (!done) Copy(source, dest, stride);
}

// Samples 1..4 and 5..8 are samples 0..7 moved down one byte, topped up from the next word;
// sample 8 is the only one needed from the third word, so it is read alone.
void AddIn8x8HorizInterpolateAlignedZbReference(const unsigned char* source, unsigned char* dest, int stride) {
#pragma GCC unroll 8
    for (int row = 0; row < 8; ++row) {
        const unsigned char* s = source + std::ptrdiff_t(row) * stride;
        const uint32_t a = LoadSamples4(s);
        const uint32_t b = LoadSamples4(s + 4);
        const uint32_t right0 = (a >> 8) | (b << 24);
        const uint32_t right1 = (b >> 8) | (uint32_t(s[8]) << 24);
        unsigned char* d = dest + std::ptrdiff_t(row) * stride;
        StoreSamples4(d, AverageBytes(a, right0));
        StoreSamples4(d + 4, AverageBytes(b, right1));
    }
}

void AddIn8x8VertInterpolateAlignedZbReference(const unsigned char* source, unsigned char* dest, int stride) {
    VerticalAverage(source, dest, stride);
}

void AddIn8x8VertInterpolateUnAlignedZbReference(const unsigned char* source, unsigned char* dest, int stride) {
    const unsigned offset = SourceOffset(source);
    if (!FunnelRows(offset, stride)) {
        VerticalAverage(source, dest, stride);
        return;
    }
    const unsigned char* base = source - offset;
    const unsigned shift = 8u * offset;
    uint32_t a0;
    uint32_t a1;
    LoadFunneled8(base, shift, &a0, &a1);
#pragma GCC unroll 8
    for (int row = 0; row < 8; ++row) {
        uint32_t c0;
        uint32_t c1;
        LoadFunneled8(base + std::ptrdiff_t(row + 1) * stride, shift, &c0, &c1);
        unsigned char* d = dest + std::ptrdiff_t(row) * stride;
        StoreSamples4(d, AverageBytes(a0, c0));
        StoreSamples4(d + 4, AverageBytes(a1, c1));
        a0 = c0;
        a1 = c1;
    }
}

}  // namespace quenver::detail
