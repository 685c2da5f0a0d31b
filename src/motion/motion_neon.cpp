// NEON variants of the 8x8 prediction kernels and the uncoded-macroblock copy.
//
// Budget: one row of eight samples per 64-bit register. vrhadd is exactly (a + b + 1) >> 1 per
// byte. The diagonal phase cannot be two vrhadd (the double rounding differs), so it sums in
// 16 bits: a + b per row is 0..510, the four-sample sum at most 1020, and the rounding narrow
// shift adds the 2 before shifting by 2. The residual is added to P (0..255) with signed
// 16-bit saturation and narrowed with unsigned saturation: P + residual lies in
// -32768..33022, where saturating to 32767 first changes nothing after the clamp to 0..255,
// so the result is the exact clamp for every 16-bit residual.
// Reads: 8-byte vld1 loads only, which take any address. The horizontal and diagonal phases
// load each row at source and at source + 1, which covers the nine samples and nothing
// beyond; vertical and diagonal load the nine rows once.
// The region predictors (predictRows) walk the region in column strips of 16 samples (8 for a
// last strip of 8), every row of a strip before the next, so the vertical and diagonal phases
// load each source row of the strip once. A strip's loads at source + 1 end at column
// width, the one more column the reference reads; nothing else beyond the region is read.
#include "motion/motion_dsp.h"

#if defined(QUENVER_SIMD_ARM)

#include <arm_neon.h>

#include <cstddef>
#include <type_traits>

namespace {

inline const unsigned char* Row(const unsigned char* p, int row, int stride) {
    return p + std::ptrdiff_t(row) * stride;
}

// Stores output row `row` from the predictions in `p`, adding and clamping the residual when
// kAdd.
template <bool kAdd>
inline void Emit(unsigned char* dest, int stride, const short* residual, int residualStride, int row, uint8x8_t p) {
    unsigned char* d = dest + std::ptrdiff_t(row) * stride;
    if constexpr (kAdd) {
        const int16x8_t r = vld1q_s16(residual + std::ptrdiff_t(row) * residualStride);
        p = vqmovun_s16(vqaddq_s16(vreinterpretq_s16_u16(vmovl_u8(p)), r));
    } else {
        (void)residual;
        (void)residualStride;
    }
    vst1_u8(d, p);
}

template <bool kAdd>
inline void Full(const unsigned char* source, const short* residual, unsigned char* dest, int stride,
                 int residualStride) {
    for (int row = 0; row < 8; ++row) {
        Emit<kAdd>(dest, stride, residual, residualStride, row, vld1_u8(Row(source, row, stride)));
    }
}

template <bool kAdd>
inline void Horizontal(const unsigned char* source, const short* residual, unsigned char* dest, int stride,
                       int residualStride) {
    for (int row = 0; row < 8; ++row) {
        const unsigned char* s = Row(source, row, stride);
        Emit<kAdd>(dest, stride, residual, residualStride, row, vrhadd_u8(vld1_u8(s), vld1_u8(s + 1)));
    }
}

template <bool kAdd>
inline void Vertical(const unsigned char* source, const short* residual, unsigned char* dest, int stride,
                     int residualStride) {
    uint8x8_t above = vld1_u8(source);
    for (int row = 0; row < 8; ++row) {
        const uint8x8_t below = vld1_u8(Row(source, row + 1, stride));
        Emit<kAdd>(dest, stride, residual, residualStride, row, vrhadd_u8(above, below));
        above = below;
    }
}

// a + b of one row, j = 0..7, in 16-bit lanes.
inline uint16x8_t HorizontalSums(const unsigned char* s) { return vaddl_u8(vld1_u8(s), vld1_u8(s + 1)); }

template <bool kAdd>
inline void Diagonal(const unsigned char* source, const short* residual, unsigned char* dest, int stride,
                     int residualStride) {
    uint16x8_t above = HorizontalSums(source);
    for (int row = 0; row < 8; ++row) {
        const uint16x8_t below = HorizontalSums(Row(source, row + 1, stride));
        Emit<kAdd>(dest, stride, residual, residualStride, row, vrshrn_n_u16(vaddq_u16(above, below), 2));
        above = below;
    }
}

// One strip of the region predictors: 16 samples a row (kWide) or 8.
template <bool kWide>
struct Strip {
    using V = std::conditional_t<kWide, uint8x16_t, uint8x8_t>;
    static V Load(const unsigned char* p) {
        if constexpr (kWide) {
            return vld1q_u8(p);
        } else {
            return vld1_u8(p);
        }
    }
    static void Store(unsigned char* p, V v) {
        if constexpr (kWide) {
            vst1q_u8(p, v);
        } else {
            vst1_u8(p, v);
        }
    }
    static V Average(V a, V b) {
        if constexpr (kWide) {
            return vrhaddq_u8(a, b);
        } else {
            return vrhadd_u8(a, b);
        }
    }
    // a[j] + a[j + 1] in 16-bit lanes: samples 0..7 in lo, 8..15 in hi (kWide).
    struct Sums {
        uint16x8_t lo, hi;
    };
    static Sums PairSums(const unsigned char* a) {
        const V a0 = Load(a), a1 = Load(a + 1);
        if constexpr (kWide) {
            return {vaddl_u8(vget_low_u8(a0), vget_low_u8(a1)), vaddl_u8(vget_high_u8(a0), vget_high_u8(a1))};
        } else {
            return {vaddl_u8(a0, a1), vaddl_u8(a0, a1)};
        }
    }
    static V Quarter(const Sums& above, const Sums& below) {
        const uint8x8_t lo = vrshrn_n_u16(vaddq_u16(above.lo, below.lo), 2);
        if constexpr (kWide) {
            return vcombine_u8(lo, vrshrn_n_u16(vaddq_u16(above.hi, below.hi), 2));
        } else {
            return lo;
        }
    }

    template <int kPhase>
    static void Predict(const unsigned char* source, unsigned char* dest, int stride, int height) {
        const std::ptrdiff_t step = stride;
        if constexpr (kPhase == 0) {
            for (int r = 0; r < height; ++r, source += step, dest += step) Store(dest, Load(source));
        } else if constexpr (kPhase == 1) {
            for (int r = 0; r < height; ++r, source += step, dest += step) {
                Store(dest, Average(Load(source), Load(source + 1)));
            }
        } else if constexpr (kPhase == 2) {
            V above = Load(source);
            for (int r = 0; r < height; ++r, dest += step) {
                source += step;
                const V below = Load(source);
                Store(dest, Average(above, below));
                above = below;
            }
        } else {
            Sums above = PairSums(source);
            for (int r = 0; r < height; ++r, dest += step) {
                source += step;
                const Sums below = PairSums(source);
                Store(dest, Quarter(above, below));
                above = below;
            }
        }
    }
};

template <int kPhase>
void PredictRowsNeon(const unsigned char* source, unsigned char* dest, int stride, int width, int height) {
    int j = 0;
    for (; j + 16 <= width; j += 16) Strip<true>::Predict<kPhase>(source + j, dest + j, stride, height);
    if (j < width) Strip<false>::Predict<kPhase>(source + j, dest + j, stride, height);
}

}  // namespace

namespace quenver::detail {

void AddIn8x8PlainCopyAlignedNeon(const unsigned char* source, const short* residual, unsigned char* dest, int stride,
                                  int residualStride) {
    Full<true>(source, residual, dest, stride, residualStride);
}

void AddIn8x8PlainCopyUnAlignedNeon(const unsigned char* source, const short* residual, unsigned char* dest, int stride,
                                    int residualStride) {
    Full<true>(source, residual, dest, stride, residualStride);
}

void AddIn8x8HorizInterpolateNeon(const unsigned char* source, const short* residual, unsigned char* dest, int stride,
                                  int residualStride) {
    Horizontal<true>(source, residual, dest, stride, residualStride);
}

void AddIn8x8VertInterpolateAlignedNeon(const unsigned char* source, const short* residual, unsigned char* dest,
                                        int stride, int residualStride) {
    Vertical<true>(source, residual, dest, stride, residualStride);
}

void AddIn8x8VertInterpolateUnalignedNeon(const unsigned char* source, const short* residual, unsigned char* dest,
                                          int stride, int residualStride) {
    Vertical<true>(source, residual, dest, stride, residualStride);
}

void AddIn8x8DiagonalInterpolateNeon(const unsigned char* source, const short* residual, unsigned char* dest,
                                     int stride, int residualStride) {
    Diagonal<true>(source, residual, dest, stride, residualStride);
}

void AddIn8x8PlainCopyAlignedZbNeon(const unsigned char* source, unsigned char* dest, int stride) {
    Full<false>(source, nullptr, dest, stride, 0);
}

void AddIn8x8PlainCopyUnAlignedZbNeon(const unsigned char* source, unsigned char* dest, int stride) {
    Full<false>(source, nullptr, dest, stride, 0);
}

void AddIn8x8HorizInterpolateAlignedZbNeon(const unsigned char* source, unsigned char* dest, int stride) {
    Horizontal<false>(source, nullptr, dest, stride, 0);
}

void AddIn8x8HorizInterpolateUnalignedZbNeon(const unsigned char* source, unsigned char* dest, int stride) {
    Horizontal<false>(source, nullptr, dest, stride, 0);
}

void AddIn8x8VertInterpolateAlignedZbNeon(const unsigned char* source, unsigned char* dest, int stride) {
    Vertical<false>(source, nullptr, dest, stride, 0);
}

void AddIn8x8VertInterpolateUnAlignedZbNeon(const unsigned char* source, unsigned char* dest, int stride) {
    Vertical<false>(source, nullptr, dest, stride, 0);
}

void AddIn8x8DiagonalInterpolateZbNeon(const unsigned char* source, unsigned char* dest, int stride) {
    Diagonal<false>(source, nullptr, dest, stride, 0);
}

// Luma rows as one 16-byte load and store each, chroma rows as 8 bytes.
void CopyRefMacroBlockNeon(unsigned char** reference, int x, int y, unsigned char* luma, unsigned char* cb,
                           unsigned char* cr, int lumaStride, int chromaStride) {
    const unsigned char* source = reference[0] + std::ptrdiff_t(y) * lumaStride + x;
    for (int r = 0; r < 16; ++r) {
        const std::ptrdiff_t step = std::ptrdiff_t(r) * lumaStride;
        vst1q_u8(luma + step, vld1q_u8(source + step));
    }
    const std::ptrdiff_t chromaOffset = std::ptrdiff_t(y / 2) * chromaStride + x / 2;
    for (int r = 0; r < 8; ++r) {
        const std::ptrdiff_t step = std::ptrdiff_t(r) * chromaStride;
        vst1_u8(cb + step, vld1_u8(reference[1] + chromaOffset + step));
        vst1_u8(cr + step, vld1_u8(reference[2] + chromaOffset + step));
    }
}

void InitMotionDspNeon(MotionDsp& dsp) {
    dsp.addIn8x8PlainCopyAligned = AddIn8x8PlainCopyAlignedNeon;
    dsp.addIn8x8PlainCopyUnAligned = AddIn8x8PlainCopyUnAlignedNeon;
    dsp.addIn8x8HorizInterpolate = AddIn8x8HorizInterpolateNeon;
    dsp.addIn8x8VertInterpolateAligned = AddIn8x8VertInterpolateAlignedNeon;
    dsp.addIn8x8VertInterpolateUnaligned = AddIn8x8VertInterpolateUnalignedNeon;
    dsp.addIn8x8DiagonalInterpolate = AddIn8x8DiagonalInterpolateNeon;
    dsp.addIn8x8PlainCopyAlignedZb = AddIn8x8PlainCopyAlignedZbNeon;
    dsp.addIn8x8PlainCopyUnAlignedZb = AddIn8x8PlainCopyUnAlignedZbNeon;
    dsp.addIn8x8HorizInterpolateAlignedZb = AddIn8x8HorizInterpolateAlignedZbNeon;
    dsp.addIn8x8HorizInterpolateUnalignedZb = AddIn8x8HorizInterpolateUnalignedZbNeon;
    dsp.addIn8x8VertInterpolateAlignedZb = AddIn8x8VertInterpolateAlignedZbNeon;
    dsp.addIn8x8VertInterpolateUnAlignedZb = AddIn8x8VertInterpolateUnAlignedZbNeon;
    dsp.addIn8x8DiagonalInterpolateZb = AddIn8x8DiagonalInterpolateZbNeon;
    dsp.copyRefMacroBlock = CopyRefMacroBlockNeon;
    dsp.predictRows[0] = PredictRowsNeon<0>;
    dsp.predictRows[1] = PredictRowsNeon<1>;
    dsp.predictRows[2] = PredictRowsNeon<2>;
    dsp.predictRows[3] = PredictRowsNeon<3>;
}

}  // namespace quenver::detail

#endif
