// WebAssembly SIMD128 variants of the 8x8 prediction kernels, the uncoded-macroblock copy and
// the region predictors, for the inspector's module: the SSE2 variants instruction for
// instruction (u8x16.avgr_u is pavgb, i16x8.add_sat_s is paddsw, u8x16.narrow_i16x8 is
// packuswb), with their budget and their reads: 8-byte loads (v128.load64_zero) for rows of
// eight, 16-byte loads for the strips of sixteen, none beyond the samples each phase needs.
#include "motion/motion_dsp.h"

#if defined(QUENVER_SIMD_WASM)

#include <wasm_simd128.h>

#include <cstddef>

namespace {

inline const unsigned char* Row(const unsigned char* p, int row, int stride) {
    return p + std::ptrdiff_t(row) * stride;
}

inline v128_t Load8(const unsigned char* p) { return wasm_v128_load64_zero(p); }

inline void Store8(unsigned char* p, v128_t v) { wasm_v128_store64_lane(p, v, 0); }

// Rows r and r + 1 of a source, low and high half.
inline v128_t LoadPair(const unsigned char* p, int stride) {
    return wasm_i64x2_shuffle(Load8(p), Load8(p + stride), 0, 2);
}

// Eight samples as 16-bit lanes.
inline v128_t Widen(v128_t bytes) { return wasm_u16x8_extend_low_u8x16(bytes); }

// Stores output rows `row` and row + 1 from the predictions in `p` (row in the low half),
// adding and clamping the residual when kAdd.
template <bool kAdd>
inline void EmitPair(unsigned char* dest, int stride, const short* residual, int residualStride, int row, v128_t p) {
    unsigned char* d = dest + std::ptrdiff_t(row) * stride;
    if constexpr (kAdd) {
        const short* r = residual + std::ptrdiff_t(row) * residualStride;
        const v128_t r0 = wasm_v128_load(r);
        const v128_t r1 = wasm_v128_load(r + residualStride);
        const v128_t s0 = wasm_i16x8_add_sat(wasm_u16x8_extend_low_u8x16(p), r0);
        const v128_t s1 = wasm_i16x8_add_sat(wasm_u16x8_extend_high_u8x16(p), r1);
        p = wasm_u8x16_narrow_i16x8(s0, s1);
    } else {
        (void)residual;
        (void)residualStride;
    }
    Store8(d, p);
    wasm_v128_store64_lane(d + stride, p, 1);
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
        const v128_t p = wasm_u8x16_avgr(LoadPair(s, stride), LoadPair(s + 1, stride));
        EmitPair<kAdd>(dest, stride, residual, residualStride, row, p);
    }
}

template <bool kAdd>
inline void Vertical(const unsigned char* source, const short* residual, unsigned char* dest, int stride,
                     int residualStride) {
    v128_t above = Load8(source);
    for (int row = 0; row < 8; row += 2) {
        const v128_t middle = Load8(Row(source, row + 1, stride));
        const v128_t below = Load8(Row(source, row + 2, stride));
        const v128_t p = wasm_u8x16_avgr(wasm_i64x2_shuffle(above, middle, 0, 2),
                                         wasm_i64x2_shuffle(middle, below, 0, 2));
        EmitPair<kAdd>(dest, stride, residual, residualStride, row, p);
        above = below;
    }
}

// a + b of one row, j = 0..7, in 16-bit lanes.
inline v128_t HorizontalSums(const unsigned char* s) { return wasm_i16x8_add(Widen(Load8(s)), Widen(Load8(s + 1))); }

template <bool kAdd>
inline void Diagonal(const unsigned char* source, const short* residual, unsigned char* dest, int stride,
                     int residualStride) {
    const v128_t two = wasm_i16x8_splat(2);
    v128_t above = HorizontalSums(source);
    for (int row = 0; row < 8; row += 2) {
        const v128_t middle = HorizontalSums(Row(source, row + 1, stride));
        const v128_t below = HorizontalSums(Row(source, row + 2, stride));
        const v128_t p0 = wasm_u16x8_shr(wasm_i16x8_add(wasm_i16x8_add(above, middle), two), 2);
        const v128_t p1 = wasm_u16x8_shr(wasm_i16x8_add(wasm_i16x8_add(middle, below), two), 2);
        EmitPair<kAdd>(dest, stride, residual, residualStride, row, wasm_u8x16_narrow_i16x8(p0, p1));
        above = below;
    }
}

}  // namespace

namespace quenver::detail {

void AddIn8x8PlainCopyAlignedSimd128(const unsigned char* source, const short* residual, unsigned char* dest,
                                     int stride, int residualStride) {
    Full<true>(source, residual, dest, stride, residualStride);
}

void AddIn8x8PlainCopyUnAlignedSimd128(const unsigned char* source, const short* residual, unsigned char* dest,
                                       int stride, int residualStride) {
    Full<true>(source, residual, dest, stride, residualStride);
}

void AddIn8x8HorizInterpolateSimd128(const unsigned char* source, const short* residual, unsigned char* dest,
                                     int stride, int residualStride) {
    Horizontal<true>(source, residual, dest, stride, residualStride);
}

void AddIn8x8VertInterpolateAlignedSimd128(const unsigned char* source, const short* residual, unsigned char* dest,
                                           int stride, int residualStride) {
    Vertical<true>(source, residual, dest, stride, residualStride);
}

void AddIn8x8VertInterpolateUnalignedSimd128(const unsigned char* source, const short* residual, unsigned char* dest,
                                             int stride, int residualStride) {
    Vertical<true>(source, residual, dest, stride, residualStride);
}

void AddIn8x8DiagonalInterpolateSimd128(const unsigned char* source, const short* residual, unsigned char* dest,
                                        int stride, int residualStride) {
    Diagonal<true>(source, residual, dest, stride, residualStride);
}

void AddIn8x8PlainCopyAlignedZbSimd128(const unsigned char* source, unsigned char* dest, int stride) {
    Full<false>(source, nullptr, dest, stride, 0);
}

void AddIn8x8PlainCopyUnAlignedZbSimd128(const unsigned char* source, unsigned char* dest, int stride) {
    Full<false>(source, nullptr, dest, stride, 0);
}

void AddIn8x8HorizInterpolateAlignedZbSimd128(const unsigned char* source, unsigned char* dest, int stride) {
    Horizontal<false>(source, nullptr, dest, stride, 0);
}

void AddIn8x8HorizInterpolateUnalignedZbSimd128(const unsigned char* source, unsigned char* dest, int stride) {
    Horizontal<false>(source, nullptr, dest, stride, 0);
}

void AddIn8x8VertInterpolateAlignedZbSimd128(const unsigned char* source, unsigned char* dest, int stride) {
    Vertical<false>(source, nullptr, dest, stride, 0);
}

void AddIn8x8VertInterpolateUnAlignedZbSimd128(const unsigned char* source, unsigned char* dest, int stride) {
    Vertical<false>(source, nullptr, dest, stride, 0);
}

void AddIn8x8DiagonalInterpolateZbSimd128(const unsigned char* source, unsigned char* dest, int stride) {
    Diagonal<false>(source, nullptr, dest, stride, 0);
}

// Luma rows as one 16-byte load and store each, chroma rows as 8 bytes.
void CopyRefMacroBlockSimd128(unsigned char** reference, int x, int y, unsigned char* luma, unsigned char* cb,
                              unsigned char* cr, int lumaStride, int chromaStride) {
    const unsigned char* source = reference[0] + std::ptrdiff_t(y) * lumaStride + x;
    for (int r = 0; r < 16; ++r) {
        const std::ptrdiff_t step = std::ptrdiff_t(r) * lumaStride;
        wasm_v128_store(luma + step, wasm_v128_load(source + step));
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
inline v128_t LoadStrip(const unsigned char* p) {
    if constexpr (kWide) {
        return wasm_v128_load(p);
    } else {
        return Load8(p);
    }
}

template <bool kWide>
inline void StoreStrip(unsigned char* p, v128_t v) {
    if constexpr (kWide) {
        wasm_v128_store(p, v);
    } else {
        Store8(p, v);
    }
}

// Horizontal pair sums a[j] + a[j + 1] of a strip's row as 16-bit lanes (low and high 8).
struct PairSums {
    v128_t lo, hi;
};

template <bool kWide>
inline PairSums HorizontalSums(const unsigned char* a) {
    const v128_t a0 = LoadStrip<kWide>(a), a1 = LoadStrip<kWide>(a + 1);
    PairSums s;
    s.lo = wasm_i16x8_add(wasm_u16x8_extend_low_u8x16(a0), wasm_u16x8_extend_low_u8x16(a1));
    s.hi = kWide ? wasm_i16x8_add(wasm_u16x8_extend_high_u8x16(a0), wasm_u16x8_extend_high_u8x16(a1)) : s.lo;
    return s;
}

template <int kPhase, bool kWide>
inline void PredictStrip(const unsigned char* source, unsigned char* dest, int stride, int height) {
    if constexpr (kPhase == 1) {
        for (int r = 0; r < height; ++r) {
            const unsigned char* a = Row(source, r, stride);
            StoreStrip<kWide>(dest + std::ptrdiff_t(r) * stride,
                              wasm_u8x16_avgr(LoadStrip<kWide>(a), LoadStrip<kWide>(a + 1)));
        }
    } else if constexpr (kPhase == 2) {
        v128_t above = LoadStrip<kWide>(source);
        for (int r = 0; r < height; ++r) {
            const v128_t below = LoadStrip<kWide>(Row(source, r + 1, stride));
            StoreStrip<kWide>(dest + std::ptrdiff_t(r) * stride, wasm_u8x16_avgr(above, below));
            above = below;
        }
    } else {
        const v128_t two = wasm_i16x8_splat(2);
        PairSums above = HorizontalSums<kWide>(source);
        for (int r = 0; r < height; ++r) {
            const PairSums below = HorizontalSums<kWide>(Row(source, r + 1, stride));
            const v128_t lo = wasm_u16x8_shr(wasm_i16x8_add(wasm_i16x8_add(above.lo, below.lo), two), 2);
            const v128_t hi = wasm_u16x8_shr(wasm_i16x8_add(wasm_i16x8_add(above.hi, below.hi), two), 2);
            StoreStrip<kWide>(dest + std::ptrdiff_t(r) * stride, wasm_u8x16_narrow_i16x8(lo, hi));
            above = below;
        }
    }
}

template <int kPhase>
void PredictRowsSimd128(const unsigned char* source, unsigned char* dest, int stride, int width, int height) {
    int j = 0;
    for (; j + 16 <= width; j += 16) PredictStrip<kPhase, true>(source + j, dest + j, stride, height);
    if (j < width) PredictStrip<kPhase, false>(source + j, dest + j, stride, height);
}

}  // namespace

namespace quenver::detail {

void InitMotionDspSimd128(MotionDsp& dsp) {
    dsp.predictRows[1] = PredictRowsSimd128<1>;
    dsp.predictRows[2] = PredictRowsSimd128<2>;
    dsp.predictRows[3] = PredictRowsSimd128<3>;
    dsp.addIn8x8PlainCopyAligned = AddIn8x8PlainCopyAlignedSimd128;
    dsp.addIn8x8PlainCopyUnAligned = AddIn8x8PlainCopyUnAlignedSimd128;
    dsp.addIn8x8HorizInterpolate = AddIn8x8HorizInterpolateSimd128;
    dsp.addIn8x8VertInterpolateAligned = AddIn8x8VertInterpolateAlignedSimd128;
    dsp.addIn8x8VertInterpolateUnaligned = AddIn8x8VertInterpolateUnalignedSimd128;
    dsp.addIn8x8DiagonalInterpolate = AddIn8x8DiagonalInterpolateSimd128;
    dsp.addIn8x8PlainCopyAlignedZb = AddIn8x8PlainCopyAlignedZbSimd128;
    dsp.addIn8x8PlainCopyUnAlignedZb = AddIn8x8PlainCopyUnAlignedZbSimd128;
    dsp.addIn8x8HorizInterpolateAlignedZb = AddIn8x8HorizInterpolateAlignedZbSimd128;
    dsp.addIn8x8HorizInterpolateUnalignedZb = AddIn8x8HorizInterpolateUnalignedZbSimd128;
    dsp.addIn8x8VertInterpolateAlignedZb = AddIn8x8VertInterpolateAlignedZbSimd128;
    dsp.addIn8x8VertInterpolateUnAlignedZb = AddIn8x8VertInterpolateUnAlignedZbSimd128;
    dsp.addIn8x8DiagonalInterpolateZb = AddIn8x8DiagonalInterpolateZbSimd128;
    dsp.copyRefMacroBlock = CopyRefMacroBlockSimd128;
}

}  // namespace quenver::detail

#endif
