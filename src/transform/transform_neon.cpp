// NEON variants of the inverse DCT family: 16-bit lanes for the blocks whose first pass provably
// fits them (the bounds and the numeric budget of idct_lanes16.h), the 32-bit lanes of
// idct_lanes32.h for every other block. NEON's 32-bit multiply, add and shift instructions wrap
// modulo 2^32 like the reference.
//
// The 16-bit lanes here take NEON's own form of the butterfly of idct_lanes16.h: each output's
// sum of products x_k * W[n][k] (the same weights) built by widening multiply-accumulates
// (vmlal_n_s16 and vmlsl_n_s16: exact 32-bit products and sums) over four transforms at a time
// (one half of a block's rows or columns). The first pass keeps its 32-bit outputs
// Sar(sum, 11) for the coefficient workspace, as the reference leaves it, and narrows them
// exactly; the second pass's Sar(sum, 18) is vaddhn (the high half of the 32-bit sum, exact as
// the sum fits 32 bits) and a 16-bit shift by 2.
#include "transform/transform_dsp.h"

#if defined(QUENVER_SIMD_ARM)

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "transform/idct_lanes32.h"

namespace {

struct NeonOps {
    using V = uint32x4_t;

    static V Load(const int* p) { return vreinterpretq_u32_s32(vld1q_s32(p)); }
    static void Store(int* p, V v) { vst1q_s32(p, vreinterpretq_s32_u32(v)); }
    static V Set(uint32_t k) { return vdupq_n_u32(k); }
    static V Lanes(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        const uint32_t lanes[4] = {a, b, c, d};
        return vld1q_u32(lanes);
    }
    static V Add(V a, V b) { return vaddq_u32(a, b); }
    static V Sub(V a, V b) { return vsubq_u32(a, b); }
    static V Or(V a, V b) { return vorrq_u32(a, b); }
    static V And(V a, V b) { return vandq_u32(a, b); }
    static V AndNot(V a, V b) { return vbicq_u32(b, a); }  // ~a & b
    template <uint32_t kFactor>
    static V Mul(V x) {
        return vmulq_n_u32(x, kFactor);
    }
    template <unsigned kShift>
    static V Shl(V x) {
        return vshlq_n_u32(x, kShift);
    }
    template <unsigned kShift>
    static V Sar(V x) {
        return vreinterpretq_u32_s32(vshrq_n_s32(vreinterpretq_s32_u32(x), kShift));
    }
    static V ZeroLanes(V v) { return vceqq_u32(v, vdupq_n_u32(0)); }
    static V Select(V mask, V a, V b) { return vbslq_u32(mask, a, b); }
    static V GreaterThan(V a, V b) { return vcgtq_s32(vreinterpretq_s32_u32(a), vreinterpretq_s32_u32(b)); }
    static V SignExtend16(V v) {
        return vreinterpretq_u32_s32(vshrq_n_s32(vshlq_n_s32(vreinterpretq_s32_u32(v), 16), 16));
    }
    static void Transpose(V& a, V& b, V& c, V& d) {
        const uint32x4x2_t ab = vtrnq_u32(a, b);
        const uint32x4x2_t cd = vtrnq_u32(c, d);
        a = vcombine_u32(vget_low_u32(ab.val[0]), vget_low_u32(cd.val[0]));
        b = vcombine_u32(vget_low_u32(ab.val[1]), vget_low_u32(cd.val[1]));
        c = vcombine_u32(vget_high_u32(ab.val[0]), vget_high_u32(cd.val[0]));
        d = vcombine_u32(vget_high_u32(ab.val[1]), vget_high_u32(cd.val[1]));
    }
    // Low 16 bits of samples 0..3 (lo) and 4..7 (hi).
    static void StoreShorts(short* p, V lo, V hi) {
        vst1q_s16(p, vreinterpretq_s16_u16(vcombine_u16(vmovn_u32(lo), vmovn_u32(hi))));
    }
    // Lanes already in -32768..32767, clamped to 0..255.
    static void StoreClampedBytes(unsigned char* p, V lo, V hi) {
        const int16x8_t words =
            vcombine_s16(vqmovn_s32(vreinterpretq_s32_u32(lo)), vqmovn_s32(vreinterpretq_s32_u32(hi)));
        vst1_u8(p, vqmovun_s16(words));
    }
};

using Lanes = quenver::detail::IdctLanes<NeonOps>;

// Eight 1-D transforms, four at a time: x[k] holds input k of transforms 0..3 (one half);
// e[n] and o[n] receive the even and odd parts (bias included in e) whose sum and difference
// are the outputs: output n is e[n] + o[3 - n], output 7 - n is e[n] - o[3 - n]. kFour: inputs
// 4..7 are zero.
template <bool kFour>
inline void Butterfly(const int16x4_t (&x)[8], int32x4_t bias, int32x4_t (&e)[4], int32x4_t (&o)[4]) {
    const int32x4_t t = vmlal_n_s16(bias, x[0], 8192);
    const int32x4_t p0 = kFour ? t : vmlal_n_s16(t, x[4], 8192);
    const int32x4_t p1 = kFour ? t : vmlsl_n_s16(t, x[4], 8192);
    if constexpr (kFour) {
        e[0] = vmlal_n_s16(p0, x[2], 10703);
        e[3] = vmlsl_n_s16(p0, x[2], 10703);
        e[1] = vmlal_n_s16(p1, x[2], 4433);
        e[2] = vmlsl_n_s16(p1, x[2], 4433);
        o[0] = vmlsl_n_s16(vmull_n_s16(x[1], 2260), x[3], 6436);
        o[1] = vmlsl_n_s16(vmull_n_s16(x[1], 6437), x[3], 11362);
        o[2] = vmlsl_n_s16(vmull_n_s16(x[1], 9633), x[3], 2259);
        o[3] = vmlal_n_s16(vmull_n_s16(x[1], 11363), x[3], 9633);
    } else {
        e[0] = vmlal_n_s16(vmlal_n_s16(p0, x[2], 10703), x[6], 4433);
        e[3] = vmlsl_n_s16(vmlsl_n_s16(p0, x[2], 10703), x[6], 4433);
        e[1] = vmlsl_n_s16(vmlal_n_s16(p1, x[2], 4433), x[6], 10704);
        e[2] = vmlal_n_s16(vmlsl_n_s16(p1, x[2], 4433), x[6], 10704);
        o[0] = vmlsl_n_s16(vmlal_n_s16(vmlsl_n_s16(vmull_n_s16(x[1], 2260), x[3], 6436), x[5], 9633), x[7], 11363);
        o[1] = vmlal_n_s16(vmlal_n_s16(vmlsl_n_s16(vmull_n_s16(x[1], 6437), x[3], 11362), x[5], 2261), x[7], 9633);
        o[2] = vmlsl_n_s16(vmlsl_n_s16(vmlsl_n_s16(vmull_n_s16(x[1], 9633), x[3], 2259), x[5], 11362), x[7], 6436);
        o[3] = vmlal_n_s16(vmlal_n_s16(vmlal_n_s16(vmull_n_s16(x[1], 11363), x[3], 9633), x[5], 6437), x[7], 2260);
    }
}

inline int16x4_t Half(int16x8_t v, int half) { return half == 0 ? vget_low_s16(v) : vget_high_s16(v); }

// 8x8 transpose of 16-bit lanes.
inline void Transpose(int16x8_t (&v)[8]) {
    const int16x8x2_t t0 = vtrnq_s16(v[0], v[1]), t1 = vtrnq_s16(v[2], v[3]);
    const int16x8x2_t t2 = vtrnq_s16(v[4], v[5]), t3 = vtrnq_s16(v[6], v[7]);
    const auto w = [](int16x8_t a) { return vreinterpretq_s32_s16(a); };
    const int32x4x2_t u0 = vtrnq_s32(w(t0.val[0]), w(t1.val[0])), u1 = vtrnq_s32(w(t0.val[1]), w(t1.val[1]));
    const int32x4x2_t u2 = vtrnq_s32(w(t2.val[0]), w(t3.val[0])), u3 = vtrnq_s32(w(t2.val[1]), w(t3.val[1]));
    const auto lo = [](int32x4_t a, int32x4_t b) {
        return vreinterpretq_s16_s32(vcombine_s32(vget_low_s32(a), vget_low_s32(b)));
    };
    const auto hi = [](int32x4_t a, int32x4_t b) {
        return vreinterpretq_s16_s32(vcombine_s32(vget_high_s32(a), vget_high_s32(b)));
    };
    v[0] = lo(u0.val[0], u2.val[0]);
    v[1] = lo(u1.val[0], u3.val[0]);
    v[2] = lo(u0.val[1], u2.val[1]);
    v[3] = lo(u1.val[1], u3.val[1]);
    v[4] = hi(u0.val[0], u2.val[0]);
    v[5] = hi(u1.val[0], u3.val[0]);
    v[6] = hi(u0.val[1], u2.val[1]);
    v[7] = hi(u1.val[1], u3.val[1]);
}

inline bool AnyLane(uint16x8_t v) {
    const uint32x2_t t = vreinterpret_u32_u16(vorr_u16(vget_low_u16(v), vget_high_u16(v)));
    return (vget_lane_u32(t, 0) | vget_lane_u32(t, 1)) != 0;
}

// The block in 16-bit lanes: false (nothing written) when a coefficient lies outside the
// bounds of idct_lanes16.h. Otherwise the first pass's outputs go back to the coefficients
// (columns 0..3 only when kTen, as the ten-coefficient reference leaves the others) and
// rows[n] holds output row n. kTen reads only the ten-coefficient reference's entries and takes
// every other one as zero. Reduced butterflies where the block allows: rows 4..7 zero drop
// inputs 4..7 of the first pass; columns 4..7 zero leave its columns 4..7 zero (nothing to
// compute or store) and drop inputs 4..7 of the second.
template <bool kTen>
inline bool Words(int* c, int16x8_t (&rows)[8]) {
    int16x8_t x[8];
    if constexpr (kTen) {
        const int32x4_t keep3 = {-1, -1, -1, 0}, keep2 = {-1, -1, 0, 0};
        const int16x4_t r0 = vqmovn_s32(vld1q_s32(c));
        const int16x4_t r1 = vqmovn_s32(vandq_s32(vld1q_s32(c + 8), keep3));
        const int16x4_t r2 = vqmovn_s32(vandq_s32(vld1q_s32(c + 16), keep2));
        const int16x4_t r3 = vqmovn_s32(vandq_s32(vld1q_s32(c + 24), keep2));
        const int16x4_t zero = vdup_n_s16(0);
        x[0] = vcombine_s16(r0, zero);
        x[1] = vcombine_s16(r1, zero);
        x[2] = vcombine_s16(r2, zero);
        x[3] = vcombine_s16(r3, zero);
        for (int k = 4; k < 8; ++k) x[k] = vdupq_n_s16(0);
        const uint16x8_t outside = vorrq_u16(vcgtq_s16(vqabsq_s16(x[0]), vdupq_n_s16(2048)),
                                             vcgtq_s16(vmaxq_s16(vmaxq_s16(vqabsq_s16(x[1]), vqabsq_s16(x[2])),
                                                                 vqabsq_s16(x[3])),
                                                       vdupq_n_s16(949)));
        if (AnyLane(outside)) return false;
    } else {
        for (int k = 0; k < 8; ++k) x[k] = vcombine_s16(vqmovn_s32(vld1q_s32(c + 8 * k)), vqmovn_s32(vld1q_s32(c + 8 * k + 4)));
        int16x8_t largest = vqabsq_s16(x[1]);
        for (int k = 2; k < 8; ++k) largest = vmaxq_s16(largest, vqabsq_s16(x[k]));
        const uint16x8_t outside =
            vorrq_u16(vcgtq_s16(vqabsq_s16(x[0]), vdupq_n_s16(2048)), vcgtq_s16(largest, vdupq_n_s16(949)));
        if (AnyLane(outside)) return false;
    }
    bool rowsFour = kTen, columnsFour = kTen;
    if constexpr (!kTen) {
        const int16x8_t upper = vorrq_s16(vorrq_s16(x[4], x[5]), vorrq_s16(x[6], x[7]));
        int16x8_t all = vorrq_s16(vorrq_s16(x[0], x[1]), vorrq_s16(x[2], x[3]));
        all = vorrq_s16(all, upper);
        rowsFour = !AnyLane(vreinterpretq_u16_s16(upper));
        const uint16x4_t right = vreinterpret_u16_s16(vget_high_s16(all));
        const uint32x2_t r = vreinterpret_u32_u16(right);
        columnsFour = (vget_lane_u32(r, 0) | vget_lane_u32(r, 1)) == 0;
    }

    // First pass: the columns, half by half; output n is row n.
    const int32x4_t bias1 = vdupq_n_s32(1 << 10);
    int16x4_t first[2][8];
    for (int half = 0; half < 2; ++half) {
        if (half == 1 && columnsFour) {
            for (int n = 0; n < 8; ++n) first[1][n] = vdup_n_s16(0);
            break;
        }
        int16x4_t in[8];
        for (int k = 0; k < 8; ++k) in[k] = Half(x[k], half);
        int32x4_t e[4], o[4];
        if (rowsFour) {
            Butterfly<true>(in, bias1, e, o);
        } else {
            Butterfly<false>(in, bias1, e, o);
        }
        for (int n = 0; n < 4; ++n) {
            const int32x4_t top = vshrq_n_s32(vaddq_s32(e[n], o[3 - n]), 11);
            const int32x4_t bottom = vshrq_n_s32(vsubq_s32(e[n], o[3 - n]), 11);
            vst1q_s32(c + 8 * n + 4 * half, top);
            vst1q_s32(c + 8 * (7 - n) + 4 * half, bottom);
            first[half][n] = vmovn_s32(top);
            first[half][7 - n] = vmovn_s32(bottom);
        }
    }
    for (int n = 0; n < 8; ++n) rows[n] = vcombine_s16(first[0][n], first[1][n]);
    Transpose(rows);  // rows[k]: entry k of every row

    // Second pass: the rows, half by half (rows 0..3, then 4..7); output n is column n.
    const int32x4_t bias2 = vdupq_n_s32(1 << 17);
    int16x4_t second[2][8];
    for (int half = 0; half < 2; ++half) {
        int16x4_t in[8];
        for (int k = 0; k < 8; ++k) in[k] = Half(rows[k], half);
        int32x4_t e[4], o[4];
        if (columnsFour) {
            Butterfly<true>(in, bias2, e, o);
        } else {
            Butterfly<false>(in, bias2, e, o);
        }
        for (int n = 0; n < 4; ++n) {
            second[half][n] = vaddhn_s32(e[n], o[3 - n]);
            second[half][7 - n] = vsubhn_s32(e[n], o[3 - n]);
        }
    }
    for (int n = 0; n < 8; ++n) rows[n] = vshrq_n_s16(vcombine_s16(second[0][n], second[1][n]), 2);
    Transpose(rows);
    return true;
}

inline void StoreSamples16(const int16x8_t (&rows)[8], short* output, int stride) {
    for (int n = 0; n < 8; ++n) vst1q_s16(output + std::ptrdiff_t(n) * stride, rows[n]);
}

// Intra pixels: samples of 4096 and above become -1 first, so the unsigned saturation gives
// them 0 (as the reference's packed clip does).
inline void StorePixels(const int16x8_t (&rows)[8], unsigned char* output, int stride) {
    const int16x8_t limit = vdupq_n_s16(4095);
    for (int n = 0; n < 8; ++n) {
        const int16x8_t v = vorrq_s16(rows[n], vreinterpretq_s16_u16(vcgtq_s16(rows[n], limit)));
        vst1_u8(output + std::ptrdiff_t(n) * stride, vqmovun_s16(v));
    }
}

}  // namespace

namespace quenver::detail {

void InvDctFixedPointNeon(int* coefficients, short* output, int stride) {
    int16x8_t rows[8];
    if (Words<false>(coefficients, rows)) {
        StoreSamples16(rows, output, stride);
    } else {
        Lanes::Full(coefficients, output, stride);
    }
}

void InvDct10FixedPointNeon(int* coefficients, short* output, int stride) {
    int16x8_t rows[8];
    if (Words<true>(coefficients, rows)) {
        StoreSamples16(rows, output, stride);
    } else {
        Lanes::Ten(coefficients, output, stride);
    }
}

void InvDct1FixedPointNeon(int* coefficients, short* output, int stride) {
    const int16x8_t value = vdupq_n_s16(LowShort(Sar(uint32_t(coefficients[0]) + 4u, 3)));
    for (int n = 0; n < 8; ++n) vst1q_s16(output + std::ptrdiff_t(n) * stride, value);
}

void InvDctFixedPointIntraNeon(int* coefficients, unsigned char* output, int stride) {
    int16x8_t rows[8];
    if (Words<false>(coefficients, rows)) {
        StorePixels(rows, output, stride);
    } else {
        Lanes::Intra(coefficients, output, stride);
    }
}

void InitTransformDspNeon(TransformDsp& dsp) {
    dsp.invDctFixedPoint = InvDctFixedPointNeon;
    dsp.invDct10FixedPoint = InvDct10FixedPointNeon;
    dsp.invDct1FixedPoint = InvDct1FixedPointNeon;
    dsp.invDctFixedPointIntra = InvDctFixedPointIntraNeon;
    dsp.invDctFixedPointPair = TwiceOf<InvDctFixedPointNeon>;
    dsp.invDct10FixedPointPair = TwiceOf<InvDct10FixedPointNeon>;
    dsp.invDctFixedPointIntraPair = TwiceOfIntra<InvDctFixedPointIntraNeon>;
}

}  // namespace quenver::detail

#endif
