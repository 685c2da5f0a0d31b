// SSE2 variants of the 8x8 prediction kernels and the uncoded-macroblock copy.
//
// Budget: two rows of eight samples share one register (row r in the low 8 bytes, r + 1 in
// the high 8). pavgb is exactly (a + b + 1) >> 1 per byte. The diagonal phase cannot be two
// pavgb (the double rounding differs), so it sums in 16 bits: a + b per row is 0..510, the
// four-sample sum plus 2 at most 1022. The residual is added to P (0..255) with signed 16-bit
// saturation and packed with unsigned saturation: P + residual lies in -32768..33022, where
// saturating to 32767 first changes nothing after the clamp to 0..255, so the result is the
// exact clamp for every 16-bit residual.
// Reads: 8-byte loads only. The horizontal and diagonal phases load each row at source and
// at source + 1, which covers the nine samples and nothing beyond; vertical and diagonal
// load the nine rows once. No load depends on the source's alignment.
#include "motion/motion_dsp.h"

#if defined(QUENVER_SIMD_X86_64)

#include <emmintrin.h>

#include <cstddef>

namespace {

inline const unsigned char* Row(const unsigned char* p, int row, int stride) {
    return p + std::ptrdiff_t(row) * stride;
}

inline __m128i Load8(const unsigned char* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

inline void Store8(unsigned char* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

// Rows r and r + 1 of a source, low and high half.
inline __m128i LoadPair(const unsigned char* p, int stride) { return _mm_unpacklo_epi64(Load8(p), Load8(p + stride)); }

// Eight samples as 16-bit lanes.
inline __m128i Widen(__m128i bytes) { return _mm_unpacklo_epi8(bytes, _mm_setzero_si128()); }

// Stores output rows `row` and row + 1 from the predictions in `p` (row in the low half),
// adding and clamping the residual when kAdd.
template <bool kAdd>
inline void EmitPair(unsigned char* dest, int stride, const short* residual, int residualStride, int row, __m128i p) {
    unsigned char* d = dest + std::ptrdiff_t(row) * stride;
    if constexpr (kAdd) {
        const short* r = residual + std::ptrdiff_t(row) * residualStride;
        const __m128i zero = _mm_setzero_si128();
        const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
        const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + residualStride));
        const __m128i s0 = _mm_adds_epi16(_mm_unpacklo_epi8(p, zero), r0);
        const __m128i s1 = _mm_adds_epi16(_mm_unpackhi_epi8(p, zero), r1);
        p = _mm_packus_epi16(s0, s1);
    } else {
        (void)residual;
        (void)residualStride;
    }
    Store8(d, p);
    Store8(d + stride, _mm_srli_si128(p, 8));
}

template <bool kAdd>
inline void Full(const unsigned char* source, const short* residual, unsigned char* dest, int stride,
                 int residualStride) {
    for (int row = 0; row < 8; row += 2) {
        EmitPair<kAdd>(dest, stride, residual, residualStride, row, LoadPair(Row(source, row, stride), stride));
    }
}

template <bool kAdd>
inline void Horizontal(const unsigned char* source, const short* residual, unsigned char* dest, int stride,
                       int residualStride) {
    for (int row = 0; row < 8; row += 2) {
        const unsigned char* s = Row(source, row, stride);
        const __m128i p = _mm_avg_epu8(LoadPair(s, stride), LoadPair(s + 1, stride));
        EmitPair<kAdd>(dest, stride, residual, residualStride, row, p);
    }
}

template <bool kAdd>
inline void Vertical(const unsigned char* source, const short* residual, unsigned char* dest, int stride,
                     int residualStride) {
    __m128i above = Load8(source);
    for (int row = 0; row < 8; row += 2) {
        const __m128i middle = Load8(Row(source, row + 1, stride));
        const __m128i below = Load8(Row(source, row + 2, stride));
        const __m128i p = _mm_avg_epu8(_mm_unpacklo_epi64(above, middle), _mm_unpacklo_epi64(middle, below));
        EmitPair<kAdd>(dest, stride, residual, residualStride, row, p);
        above = below;
    }
}

// a + b of one row, j = 0..7, in 16-bit lanes.
inline __m128i HorizontalSums(const unsigned char* s) { return _mm_add_epi16(Widen(Load8(s)), Widen(Load8(s + 1))); }

template <bool kAdd>
inline void Diagonal(const unsigned char* source, const short* residual, unsigned char* dest, int stride,
                     int residualStride) {
    const __m128i two = _mm_set1_epi16(2);
    __m128i above = HorizontalSums(source);
    for (int row = 0; row < 8; row += 2) {
        const __m128i middle = HorizontalSums(Row(source, row + 1, stride));
        const __m128i below = HorizontalSums(Row(source, row + 2, stride));
        const __m128i p0 = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(above, middle), two), 2);
        const __m128i p1 = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(middle, below), two), 2);
        EmitPair<kAdd>(dest, stride, residual, residualStride, row, _mm_packus_epi16(p0, p1));
        above = below;
    }
}

}  // namespace

namespace quenver::detail {

void AddIn8x8PlainCopyAlignedSse2(const unsigned char* source, const short* residual, unsigned char* dest, int stride,
                                  int residualStride) {
    Full<true>(source, residual, dest, stride, residualStride);
}

void AddIn8x8PlainCopyUnAlignedSse2(const unsigned char* source, const short* residual, unsigned char* dest, int stride,
                                    int residualStride) {
    Full<true>(source, residual, dest, stride, residualStride);
}

void AddIn8x8HorizInterpolateSse2(const unsigned char* source, const short* residual, unsigned char* dest, int stride,
                                  int residualStride) {
    Horizontal<true>(source, residual, dest, stride, residualStride);
}

void AddIn8x8VertInterpolateAlignedSse2(const unsigned char* source, const short* residual, unsigned char* dest,
                                        int stride, int residualStride) {
    Vertical<true>(source, residual, dest, stride, residualStride);
}

void AddIn8x8VertInterpolateUnalignedSse2(const unsigned char* source, const short* residual, unsigned char* dest,
                                          int stride, int residualStride) {
    Vertical<true>(source, residual, dest, stride, residualStride);
}

void AddIn8x8DiagonalInterpolateSse2(const unsigned char* source, const short* residual, unsigned char* dest,
                                     int stride, int residualStride) {
    Diagonal<true>(source, residual, dest, stride, residualStride);
}

void AddIn8x8PlainCopyAlignedZbSse2(const unsigned char* source, unsigned char* dest, int stride) {
    Full<false>(source, nullptr, dest, stride, 0);
}

void AddIn8x8PlainCopyUnAlignedZbSse2(const unsigned char* source, unsigned char* dest, int stride) {
    Full<false>(source, nullptr, dest, stride, 0);
}

void AddIn8x8HorizInterpolateAlignedZbSse2(const unsigned char* source, unsigned char* dest, int stride) {
    Horizontal<false>(source, nullptr, dest, stride, 0);
}

void AddIn8x8HorizInterpolateUnalignedZbSse2(const unsigned char* source, unsigned char* dest, int stride) {
    Horizontal<false>(source, nullptr, dest, stride, 0);
}

void AddIn8x8VertInterpolateAlignedZbSse2(const unsigned char* source, unsigned char* dest, int stride) {
    Vertical<false>(source, nullptr, dest, stride, 0);
}

void AddIn8x8VertInterpolateUnAlignedZbSse2(const unsigned char* source, unsigned char* dest, int stride) {
    Vertical<false>(source, nullptr, dest, stride, 0);
}

void AddIn8x8DiagonalInterpolateZbSse2(const unsigned char* source, unsigned char* dest, int stride) {
    Diagonal<false>(source, nullptr, dest, stride, 0);
}

// Luma rows as one 16-byte load and store each, chroma rows as 8 bytes.
void CopyRefMacroBlockSse2(unsigned char** reference, int x, int y, unsigned char* luma, unsigned char* cb,
                           unsigned char* cr, int lumaStride, int chromaStride) {
    const unsigned char* source = reference[0] + std::ptrdiff_t(y) * lumaStride + x;
    for (int r = 0; r < 16; ++r) {
        const std::ptrdiff_t step = std::ptrdiff_t(r) * lumaStride;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(luma + step),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + step)));
    }
    const std::ptrdiff_t chromaOffset = std::ptrdiff_t(y / 2) * chromaStride + x / 2;
    for (int r = 0; r < 8; ++r) {
        const std::ptrdiff_t step = std::ptrdiff_t(r) * chromaStride;
        Store8(cb + step, Load8(reference[1] + chromaOffset + step));
        Store8(cr + step, Load8(reference[2] + chromaOffset + step));
    }
}

}  // namespace quenver::detail

namespace {

// Region prediction in strips of 16 columns (8 for the last strip of a width that is an odd
// multiple of 8), each strip top to bottom so that a row loaded (or its horizontal sums) serves
// two output rows. A strip at column j loads columns j .. j + 15 (j + 1 .. j + 16 too for the
// horizontal phases), so the loads of a row end at the reference's last column. The plain copy
// stays the reference's memcpy per row.
template <bool kWide>
inline __m128i LoadStrip(const unsigned char* p) {
    if constexpr (kWide) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    } else {
        return Load8(p);
    }
}

template <bool kWide>
inline void StoreStrip(unsigned char* p, __m128i v) {
    if constexpr (kWide) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    } else {
        Store8(p, v);
    }
}

// Horizontal pair sums a[j] + a[j + 1] of a strip's row as 16-bit lanes (low and high 8).
struct PairSums {
    __m128i lo, hi;
};

template <bool kWide>
inline PairSums HorizontalSums(const unsigned char* a) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i a0 = LoadStrip<kWide>(a), a1 = LoadStrip<kWide>(a + 1);
    PairSums s;
    s.lo = _mm_add_epi16(_mm_unpacklo_epi8(a0, zero), _mm_unpacklo_epi8(a1, zero));
    s.hi = kWide ? _mm_add_epi16(_mm_unpackhi_epi8(a0, zero), _mm_unpackhi_epi8(a1, zero)) : s.lo;
    return s;
}

template <int kPhase, bool kWide>
inline void PredictStrip(const unsigned char* source, unsigned char* dest, int stride, int height) {
    if constexpr (kPhase == 1) {
        for (int r = 0; r < height; ++r) {
            const unsigned char* a = Row(source, r, stride);
            StoreStrip<kWide>(dest + std::ptrdiff_t(r) * stride,
                              _mm_avg_epu8(LoadStrip<kWide>(a), LoadStrip<kWide>(a + 1)));
        }
    } else if constexpr (kPhase == 2) {
        __m128i above = LoadStrip<kWide>(source);
        for (int r = 0; r < height; ++r) {
            const __m128i below = LoadStrip<kWide>(Row(source, r + 1, stride));
            StoreStrip<kWide>(dest + std::ptrdiff_t(r) * stride, _mm_avg_epu8(above, below));
            above = below;
        }
    } else {
        const __m128i two = _mm_set1_epi16(2);
        PairSums above = HorizontalSums<kWide>(source);
        for (int r = 0; r < height; ++r) {
            const PairSums below = HorizontalSums<kWide>(Row(source, r + 1, stride));
            const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(above.lo, below.lo), two), 2);
            const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(above.hi, below.hi), two), 2);
            StoreStrip<kWide>(dest + std::ptrdiff_t(r) * stride, _mm_packus_epi16(lo, hi));
            above = below;
        }
    }
}

template <int kPhase>
void PredictRowsSse2(const unsigned char* source, unsigned char* dest, int stride, int width, int height) {
    int j = 0;
    for (; j + 16 <= width; j += 16) PredictStrip<kPhase, true>(source + j, dest + j, stride, height);
    if (j < width) PredictStrip<kPhase, false>(source + j, dest + j, stride, height);
}

}  // namespace

namespace quenver::detail {

void InitMotionDspSse2(MotionDsp& dsp) {
    dsp.predictRows[1] = PredictRowsSse2<1>;
    dsp.predictRows[2] = PredictRowsSse2<2>;
    dsp.predictRows[3] = PredictRowsSse2<3>;
    dsp.addIn8x8PlainCopyAligned = AddIn8x8PlainCopyAlignedSse2;
    dsp.addIn8x8PlainCopyUnAligned = AddIn8x8PlainCopyUnAlignedSse2;
    dsp.addIn8x8HorizInterpolate = AddIn8x8HorizInterpolateSse2;
    dsp.addIn8x8VertInterpolateAligned = AddIn8x8VertInterpolateAlignedSse2;
    dsp.addIn8x8VertInterpolateUnaligned = AddIn8x8VertInterpolateUnalignedSse2;
    dsp.addIn8x8DiagonalInterpolate = AddIn8x8DiagonalInterpolateSse2;
    dsp.addIn8x8PlainCopyAlignedZb = AddIn8x8PlainCopyAlignedZbSse2;
    dsp.addIn8x8PlainCopyUnAlignedZb = AddIn8x8PlainCopyUnAlignedZbSse2;
    dsp.addIn8x8HorizInterpolateAlignedZb = AddIn8x8HorizInterpolateAlignedZbSse2;
    dsp.addIn8x8HorizInterpolateUnalignedZb = AddIn8x8HorizInterpolateUnalignedZbSse2;
    dsp.addIn8x8VertInterpolateAlignedZb = AddIn8x8VertInterpolateAlignedZbSse2;
    dsp.addIn8x8VertInterpolateUnAlignedZb = AddIn8x8VertInterpolateUnAlignedZbSse2;
    dsp.addIn8x8DiagonalInterpolateZb = AddIn8x8DiagonalInterpolateZbSse2;
    dsp.copyRefMacroBlock = CopyRefMacroBlockSse2;
}

}  // namespace quenver::detail

#endif
