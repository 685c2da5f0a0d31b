// The 8x8 prediction kernels, the uncoded-macroblock copy and the region predictors of the
// SSE2 and WebAssembly SIMD128 files, written once over the including file's lanes L.
//
// Budget: two rows of eight samples share one register (row r in the low 8 bytes, r + 1 in
// the high 8). The rounding average is exactly (a + b + 1) >> 1 per byte. The diagonal phase
// cannot be two averages (the double rounding differs), so it sums in 16 bits: a + b per row is
// 0..510, the four-sample sum plus 2 at most 1022. The residual is added to P (0..255) with
// signed 16-bit saturation and packed with unsigned saturation: P + residual lies in
// -32768..33022, where saturating to 32767 first changes nothing after the clamp to 0..255, so
// the result is the exact clamp for every 16-bit residual.
// Reads: 8-byte loads for rows of eight, 16-byte loads for the strips of sixteen. The
// horizontal and diagonal phases load each row at source and at source + 1, which covers the
// samples they need and nothing beyond; vertical and diagonal load each row once. No load
// depends on the source's alignment.
//
// L, 128-bit registers of 16 bytes or 8 16-bit lanes:
//   V; Load8(p) 8 bytes into the low half (the rest 0), Load16(p) 16 bytes, LoadWords(p) eight
//   16-bit values; Store8(p, v) the low 8 bytes, StoreTwo8(p, stride, v) the low 8 at p and
//   the high 8 at p + stride, Store16(p, v)
//   Join64(a, b): the low halves of a and b; WidenLo8, WidenHi8: the low or high 8 bytes
//   zero-extended to 16-bit lanes; AvgU8 (rounding average of bytes); Set16 (splat); Add16,
//   AddSat16 (signed saturating), Srl16<n>; PackUs16 (saturating narrow to unsigned bytes)
// Everything here has internal linkage, so each including file builds its own copy with its own
// instruction-set flags, and only files of a SIMD level include it.
#ifndef QUENVER_MOTION_PREDICTION_LANES_H
#define QUENVER_MOTION_PREDICTION_LANES_H

#include <cstddef>

#include "motion/motion_dsp.h"

namespace {

template <class L>
struct PredictionLanes {
    using V = typename L::V;

    static const unsigned char* Row(const unsigned char* p, int row, int stride) {
        return p + std::ptrdiff_t(row) * stride;
    }

    // Rows r and r + 1 of a source, low and high half.
    static V LoadPair(const unsigned char* p, int stride) { return L::Join64(L::Load8(p), L::Load8(p + stride)); }

    // Stores output rows `row` and row + 1 from the predictions in `p` (row in the low half),
    // adding and clamping the residual when kAdd.
    template <bool kAdd>
    static void EmitPair(unsigned char* dest, int stride, const short* residual, int residualStride, int row, V p) {
        unsigned char* d = dest + std::ptrdiff_t(row) * stride;
        if constexpr (kAdd) {
            const short* r = residual + std::ptrdiff_t(row) * residualStride;
            const V r0 = L::LoadWords(r);
            const V r1 = L::LoadWords(r + residualStride);
            const V s0 = L::AddSat16(L::WidenLo8(p), r0);
            const V s1 = L::AddSat16(L::WidenHi8(p), r1);
            p = L::PackUs16(s0, s1);
        } else {
            (void)residual;
            (void)residualStride;
        }
        L::StoreTwo8(d, stride, p);
    }

    template <bool kAdd>
    static void Full(const unsigned char* source, const short* residual, unsigned char* dest, int stride,
                     int residualStride) {
        for (int row = 0; row < 8; row += 2) {
            EmitPair<kAdd>(dest, stride, residual, residualStride, row, LoadPair(Row(source, row, stride), stride));
        }
    }

    template <bool kAdd>
    static void Horizontal(const unsigned char* source, const short* residual, unsigned char* dest, int stride,
                           int residualStride) {
        for (int row = 0; row < 8; row += 2) {
            const unsigned char* s = Row(source, row, stride);
            const V p = L::AvgU8(LoadPair(s, stride), LoadPair(s + 1, stride));
            EmitPair<kAdd>(dest, stride, residual, residualStride, row, p);
        }
    }

    template <bool kAdd>
    static void Vertical(const unsigned char* source, const short* residual, unsigned char* dest, int stride,
                         int residualStride) {
        V above = L::Load8(source);
        for (int row = 0; row < 8; row += 2) {
            const V middle = L::Load8(Row(source, row + 1, stride));
            const V below = L::Load8(Row(source, row + 2, stride));
            const V p = L::AvgU8(L::Join64(above, middle), L::Join64(middle, below));
            EmitPair<kAdd>(dest, stride, residual, residualStride, row, p);
            above = below;
        }
    }

    // a + b of one row, j = 0..7, in 16-bit lanes.
    static V HorizontalSums(const unsigned char* s) {
        return L::Add16(L::WidenLo8(L::Load8(s)), L::WidenLo8(L::Load8(s + 1)));
    }

    template <bool kAdd>
    static void Diagonal(const unsigned char* source, const short* residual, unsigned char* dest, int stride,
                         int residualStride) {
        const V two = L::Set16(2);
        V above = HorizontalSums(source);
        for (int row = 0; row < 8; row += 2) {
            const V middle = HorizontalSums(Row(source, row + 1, stride));
            const V below = HorizontalSums(Row(source, row + 2, stride));
            const V p0 = L::template Srl16<2>(L::Add16(L::Add16(above, middle), two));
            const V p1 = L::template Srl16<2>(L::Add16(L::Add16(middle, below), two));
            EmitPair<kAdd>(dest, stride, residual, residualStride, row, L::PackUs16(p0, p1));
            above = below;
        }
    }

    // Luma rows as one 16-byte load and store each, chroma rows as 8 bytes.
    static void CopyRefMacroBlock(unsigned char** reference, int x, int y, unsigned char* luma, unsigned char* cb,
                                  unsigned char* cr, int lumaStride, int chromaStride) {
        const unsigned char* source = reference[0] + std::ptrdiff_t(y) * lumaStride + x;
        for (int r = 0; r < 16; ++r) {
            const std::ptrdiff_t step = std::ptrdiff_t(r) * lumaStride;
            L::Store16(luma + step, L::Load16(source + step));
        }
        const std::ptrdiff_t chromaOffset = std::ptrdiff_t(y / 2) * chromaStride + x / 2;
        for (int r = 0; r < 8; ++r) {
            const std::ptrdiff_t step = std::ptrdiff_t(r) * chromaStride;
            L::Store8(cb + step, L::Load8(reference[1] + chromaOffset + step));
            L::Store8(cr + step, L::Load8(reference[2] + chromaOffset + step));
        }
    }

    // Region prediction in strips of 16 columns (8 for the last strip of a width that is an odd
    // multiple of 8), each strip top to bottom so that a row loaded (or its horizontal sums)
    // serves two output rows. A strip at column j loads columns j .. j + 15 (j + 1 .. j + 16 too
    // for the horizontal phases), so the loads of a row end at the reference's last column. The
    // plain copy stays the reference's memcpy per row.
    template <bool kWide>
    static V LoadStrip(const unsigned char* p) {
        if constexpr (kWide) {
            return L::Load16(p);
        } else {
            return L::Load8(p);
        }
    }

    template <bool kWide>
    static void StoreStrip(unsigned char* p, V v) {
        if constexpr (kWide) {
            L::Store16(p, v);
        } else {
            L::Store8(p, v);
        }
    }

    // Horizontal pair sums a[j] + a[j + 1] of a strip's row as 16-bit lanes (low and high 8).
    struct PairSums {
        V lo, hi;
    };

    template <bool kWide>
    static PairSums StripSums(const unsigned char* a) {
        const V a0 = LoadStrip<kWide>(a), a1 = LoadStrip<kWide>(a + 1);
        PairSums s;
        s.lo = L::Add16(L::WidenLo8(a0), L::WidenLo8(a1));
        s.hi = kWide ? L::Add16(L::WidenHi8(a0), L::WidenHi8(a1)) : s.lo;
        return s;
    }

    template <int kPhase, bool kWide>
    static void PredictStrip(const unsigned char* source, unsigned char* dest, int stride, int height) {
        if constexpr (kPhase == 1) {
            for (int r = 0; r < height; ++r) {
                const unsigned char* a = Row(source, r, stride);
                StoreStrip<kWide>(dest + std::ptrdiff_t(r) * stride,
                                  L::AvgU8(LoadStrip<kWide>(a), LoadStrip<kWide>(a + 1)));
            }
        } else if constexpr (kPhase == 2) {
            V above = LoadStrip<kWide>(source);
            for (int r = 0; r < height; ++r) {
                const V below = LoadStrip<kWide>(Row(source, r + 1, stride));
                StoreStrip<kWide>(dest + std::ptrdiff_t(r) * stride, L::AvgU8(above, below));
                above = below;
            }
        } else {
            const V two = L::Set16(2);
            PairSums above = StripSums<kWide>(source);
            for (int r = 0; r < height; ++r) {
                const PairSums below = StripSums<kWide>(Row(source, r + 1, stride));
                const V lo = L::template Srl16<2>(L::Add16(L::Add16(above.lo, below.lo), two));
                const V hi = L::template Srl16<2>(L::Add16(L::Add16(above.hi, below.hi), two));
                StoreStrip<kWide>(dest + std::ptrdiff_t(r) * stride, L::PackUs16(lo, hi));
                above = below;
            }
        }
    }

    template <int kPhase>
    static void PredictRows(const unsigned char* source, unsigned char* dest, int stride, int width, int height) {
        int j = 0;
        for (; j + 16 <= width; j += 16) PredictStrip<kPhase, true>(source + j, dest + j, stride, height);
        if (j < width) PredictStrip<kPhase, false>(source + j, dest + j, stride, height);
    }
};

}  // namespace

// The named kernels of a level (AddIn8x8PlainCopyAligned##Isa, ...) over PredictionLanes<L> and
// its InitMotionDsp##Isa, which sets every slot they fill; used inside namespace quenver::detail.
#define QUENVER_MOTION_DEFINE_KERNEL(Name, Isa, L, Phase)                                                         \
    void AddIn8x8##Name##Isa(const unsigned char* source, const short* residual, unsigned char* dest, int stride, \
                             int residualStride) {                                                                \
        PredictionLanes<L>::Phase<true>(source, residual, dest, stride, residualStride);                          \
    }
#define QUENVER_MOTION_DEFINE_ZB_KERNEL(Name, Isa, L, Phase)                                 \
    void AddIn8x8##Name##Isa(const unsigned char* source, unsigned char* dest, int stride) { \
        PredictionLanes<L>::Phase<false>(source, nullptr, dest, stride, 0);                  \
    }
#define QUENVER_MOTION_DEFINE_LEVEL(Isa, L)                                                                      \
    QUENVER_MOTION_DEFINE_KERNEL(PlainCopyAligned, Isa, L, Full)                                                 \
    QUENVER_MOTION_DEFINE_KERNEL(PlainCopyUnAligned, Isa, L, Full)                                               \
    QUENVER_MOTION_DEFINE_KERNEL(HorizInterpolate, Isa, L, Horizontal)                                           \
    QUENVER_MOTION_DEFINE_KERNEL(VertInterpolateAligned, Isa, L, Vertical)                                       \
    QUENVER_MOTION_DEFINE_KERNEL(VertInterpolateUnaligned, Isa, L, Vertical)                                     \
    QUENVER_MOTION_DEFINE_KERNEL(DiagonalInterpolate, Isa, L, Diagonal)                                          \
    QUENVER_MOTION_DEFINE_ZB_KERNEL(PlainCopyAlignedZb, Isa, L, Full)                                            \
    QUENVER_MOTION_DEFINE_ZB_KERNEL(PlainCopyUnAlignedZb, Isa, L, Full)                                          \
    QUENVER_MOTION_DEFINE_ZB_KERNEL(HorizInterpolateAlignedZb, Isa, L, Horizontal)                               \
    QUENVER_MOTION_DEFINE_ZB_KERNEL(HorizInterpolateUnalignedZb, Isa, L, Horizontal)                             \
    QUENVER_MOTION_DEFINE_ZB_KERNEL(VertInterpolateAlignedZb, Isa, L, Vertical)                                  \
    QUENVER_MOTION_DEFINE_ZB_KERNEL(VertInterpolateUnAlignedZb, Isa, L, Vertical)                                \
    QUENVER_MOTION_DEFINE_ZB_KERNEL(DiagonalInterpolateZb, Isa, L, Diagonal)                                     \
    void CopyRefMacroBlock##Isa(unsigned char** reference, int x, int y, unsigned char* luma, unsigned char* cb, \
                                unsigned char* cr, int lumaStride, int chromaStride) {                           \
        PredictionLanes<L>::CopyRefMacroBlock(reference, x, y, luma, cb, cr, lumaStride, chromaStride);          \
    }                                                                                                            \
    void InitMotionDsp##Isa(MotionDsp& dsp) {                                                                    \
        dsp.predictRows[1] = PredictionLanes<L>::PredictRows<1>;                                                 \
        dsp.predictRows[2] = PredictionLanes<L>::PredictRows<2>;                                                 \
        dsp.predictRows[3] = PredictionLanes<L>::PredictRows<3>;                                                 \
        dsp.addIn8x8PlainCopyAligned = AddIn8x8PlainCopyAligned##Isa;                                            \
        dsp.addIn8x8PlainCopyUnAligned = AddIn8x8PlainCopyUnAligned##Isa;                                        \
        dsp.addIn8x8HorizInterpolate = AddIn8x8HorizInterpolate##Isa;                                            \
        dsp.addIn8x8VertInterpolateAligned = AddIn8x8VertInterpolateAligned##Isa;                                \
        dsp.addIn8x8VertInterpolateUnaligned = AddIn8x8VertInterpolateUnaligned##Isa;                            \
        dsp.addIn8x8DiagonalInterpolate = AddIn8x8DiagonalInterpolate##Isa;                                      \
        dsp.addIn8x8PlainCopyAlignedZb = AddIn8x8PlainCopyAlignedZb##Isa;                                        \
        dsp.addIn8x8PlainCopyUnAlignedZb = AddIn8x8PlainCopyUnAlignedZb##Isa;                                    \
        dsp.addIn8x8HorizInterpolateAlignedZb = AddIn8x8HorizInterpolateAlignedZb##Isa;                          \
        dsp.addIn8x8HorizInterpolateUnalignedZb = AddIn8x8HorizInterpolateUnalignedZb##Isa;                      \
        dsp.addIn8x8VertInterpolateAlignedZb = AddIn8x8VertInterpolateAlignedZb##Isa;                            \
        dsp.addIn8x8VertInterpolateUnAlignedZb = AddIn8x8VertInterpolateUnAlignedZb##Isa;                        \
        dsp.addIn8x8DiagonalInterpolateZb = AddIn8x8DiagonalInterpolateZb##Isa;                                  \
        dsp.copyRefMacroBlock = CopyRefMacroBlock##Isa;                                                          \
    }

#endif
