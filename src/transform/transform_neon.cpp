// NEON variants of the inverse DCT family (the shared lane code is in idct_lanes32.h). NEON's
// 32-bit multiply, add and shift instructions wrap modulo 2^32 like the reference.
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

}  // namespace

namespace quenver::detail {

void InvDctFixedPointNeon(int* coefficients, short* output, int stride) { Lanes::Full(coefficients, output, stride); }

void InvDct10FixedPointNeon(int* coefficients, short* output, int stride) {
    Lanes::Ten(coefficients, output, stride);
}

void InvDct1FixedPointNeon(int* coefficients, short* output, int stride) {
    const int16x8_t value = vdupq_n_s16(LowShort(Sar(uint32_t(coefficients[0]) + 4u, 3)));
    for (int n = 0; n < 8; ++n) vst1q_s16(output + std::ptrdiff_t(n) * stride, value);
}

void InvDctFixedPointIntraNeon(int* coefficients, unsigned char* output, int stride) {
    Lanes::Intra(coefficients, output, stride);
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
