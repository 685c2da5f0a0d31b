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

// The two passes of the 16-bit lanes, written out: GCC 12 keeps the butterflies' sums and the
// other half's values in registers until it spills them, which cost more than the transform.
// Registers: the weights in d0..d2 (8192, 10703, 4433, 10704 | 2260, 6436, 9633, 11363 |
// 6437, 11362, 2261, 2259), a half's inputs x0..x7 in d16..d23, the even parts (bias included)
// e0..e3 in q4, q5, q3, q2, each odd part in q6 just before its two outputs (n and 7 - n are
// the shifts of e[n] + o[3 - n] and e[n] - o[3 - n]; o3 = 11363 x1 + 9633 x3 + 6437 x5 + 2260 x7,
// o2 = 9633 x1 - 2259 x3 - 11362 x5 - 6436 x7, o1 = 6437 x1 - 11362 x3 + 2261 x5 + 9633 x7,
// o0 = 2260 x1 - 6436 x3 + 9633 x5 - 11363 x7), a half's 16-bit outputs in d24..d31 (0..3,
// then 4..7), stored four at a time with vst4, which transposes them.
//   in: the 16-bit inputs by halves, in[32 h + 4 k + j] = row k, column 4 h + j (the four-input
//       form: h = 0 and k < 4 only);
//   c: the workspace, which receives the first pass's 32-bit outputs (the four-input form:
//      columns 0..3 only);
//   s: scratch, the first pass's outputs by column, s[32 q + 4 k + j] = row 4 q + j, column k;
//   t: the second pass's outputs, t[32 q + 16 h + 4 r + j] = row 4 q + r, column 4 h + j.
// The four-input form is for blocks whose rows 4..7 and columns 4..7 are zero: one half of
// four inputs in the first pass, four inputs in the second.
inline void PassesFull(const int16_t* in, int* c, int16_t* s, int16_t* t) {
    static constexpr int16_t kWeights[12] = {8192, 10703, 4433, 10704, 2260, 6436, 9633, 11363, 6437, 11362, 2261, 2259};
    int* top;
    int* bottom;
    int16_t* at;
    int step, back;
    asm volatile(
            "vld1.16 {d0-d2}, [%[w]]\n\t"
            "mov %[step], #32\n\t"
            "mvn %[back], #31\n\t"
            "vld1.16 {d16-d19}, [%[in]]!\n\t"
            "vld1.16 {d20-d23}, [%[in]]!\n\t"
            "add %[top], %[c], #0\n\t"
            "add %[bottom], %[c], #224\n\t"
            "vmov.i32 q2, #1024\n\t"
            "vmlal.s16 q2, d16, d0[0]\n\t"
            "vmov q3, q2\n\t"
            "vmlal.s16 q2, d20, d0[0]\n\t"
            "vmlsl.s16 q3, d20, d0[0]\n\t"
            "vmov q4, q2\n\t"
            "vmlal.s16 q4, d18, d0[1]\n\t"
            "vmlal.s16 q4, d22, d0[2]\n\t"
            "vmlsl.s16 q2, d18, d0[1]\n\t"
            "vmlsl.s16 q2, d22, d0[2]\n\t"
            "vmov q5, q3\n\t"
            "vmlal.s16 q5, d18, d0[2]\n\t"
            "vmlsl.s16 q5, d22, d0[3]\n\t"
            "vmlsl.s16 q3, d18, d0[2]\n\t"
            "vmlal.s16 q3, d22, d0[3]\n\t"
            "vmull.s16 q6, d17, d1[3]\n\t"
            "vmlal.s16 q6, d19, d1[2]\n\t"
            "vmlal.s16 q6, d21, d2[0]\n\t"
            "vmlal.s16 q6, d23, d1[0]\n\t"
            "vadd.i32 q7, q4, q6\n\t"
            "vsub.i32 q4, q4, q6\n\t"
            "vshr.s32 q7, q7, #11\n\t"
            "vshr.s32 q4, q4, #11\n\t"
            "vst1.32 {d14-d15}, [%[top]], %[step]\n\t"
            "vst1.32 {d8-d9}, [%[bottom]], %[back]\n\t"
            "vmovn.i32 d24, q7\n\t"
            "vmovn.i32 d31, q4\n\t"
            "vmull.s16 q6, d17, d1[2]\n\t"
            "vmlsl.s16 q6, d19, d2[3]\n\t"
            "vmlsl.s16 q6, d21, d2[1]\n\t"
            "vmlsl.s16 q6, d23, d1[1]\n\t"
            "vadd.i32 q7, q5, q6\n\t"
            "vsub.i32 q5, q5, q6\n\t"
            "vshr.s32 q7, q7, #11\n\t"
            "vshr.s32 q5, q5, #11\n\t"
            "vst1.32 {d14-d15}, [%[top]], %[step]\n\t"
            "vst1.32 {d10-d11}, [%[bottom]], %[back]\n\t"
            "vmovn.i32 d25, q7\n\t"
            "vmovn.i32 d30, q5\n\t"
            "vmull.s16 q6, d17, d2[0]\n\t"
            "vmlsl.s16 q6, d19, d2[1]\n\t"
            "vmlal.s16 q6, d21, d2[2]\n\t"
            "vmlal.s16 q6, d23, d1[2]\n\t"
            "vadd.i32 q7, q3, q6\n\t"
            "vsub.i32 q3, q3, q6\n\t"
            "vshr.s32 q7, q7, #11\n\t"
            "vshr.s32 q3, q3, #11\n\t"
            "vst1.32 {d14-d15}, [%[top]], %[step]\n\t"
            "vst1.32 {d6-d7}, [%[bottom]], %[back]\n\t"
            "vmovn.i32 d26, q7\n\t"
            "vmovn.i32 d29, q3\n\t"
            "vmull.s16 q6, d17, d1[0]\n\t"
            "vmlsl.s16 q6, d19, d1[1]\n\t"
            "vmlal.s16 q6, d21, d1[2]\n\t"
            "vmlsl.s16 q6, d23, d1[3]\n\t"
            "vadd.i32 q7, q2, q6\n\t"
            "vsub.i32 q2, q2, q6\n\t"
            "vshr.s32 q7, q7, #11\n\t"
            "vshr.s32 q2, q2, #11\n\t"
            "vst1.32 {d14-d15}, [%[top]], %[step]\n\t"
            "vst1.32 {d4-d5}, [%[bottom]], %[back]\n\t"
            "vmovn.i32 d27, q7\n\t"
            "vmovn.i32 d28, q2\n\t"
            "add %[at], %[s], #0\n\t"
            "vst4.16 {d24-d27}, [%[at]]!\n\t"
            "add %[at], %[at], #32\n\t"
            "vst4.16 {d28-d31}, [%[at]]\n\t"
            "vld1.16 {d16-d19}, [%[in]]!\n\t"
            "vld1.16 {d20-d23}, [%[in]]!\n\t"
            "add %[top], %[c], #16\n\t"
            "add %[bottom], %[c], #240\n\t"
            "vmov.i32 q2, #1024\n\t"
            "vmlal.s16 q2, d16, d0[0]\n\t"
            "vmov q3, q2\n\t"
            "vmlal.s16 q2, d20, d0[0]\n\t"
            "vmlsl.s16 q3, d20, d0[0]\n\t"
            "vmov q4, q2\n\t"
            "vmlal.s16 q4, d18, d0[1]\n\t"
            "vmlal.s16 q4, d22, d0[2]\n\t"
            "vmlsl.s16 q2, d18, d0[1]\n\t"
            "vmlsl.s16 q2, d22, d0[2]\n\t"
            "vmov q5, q3\n\t"
            "vmlal.s16 q5, d18, d0[2]\n\t"
            "vmlsl.s16 q5, d22, d0[3]\n\t"
            "vmlsl.s16 q3, d18, d0[2]\n\t"
            "vmlal.s16 q3, d22, d0[3]\n\t"
            "vmull.s16 q6, d17, d1[3]\n\t"
            "vmlal.s16 q6, d19, d1[2]\n\t"
            "vmlal.s16 q6, d21, d2[0]\n\t"
            "vmlal.s16 q6, d23, d1[0]\n\t"
            "vadd.i32 q7, q4, q6\n\t"
            "vsub.i32 q4, q4, q6\n\t"
            "vshr.s32 q7, q7, #11\n\t"
            "vshr.s32 q4, q4, #11\n\t"
            "vst1.32 {d14-d15}, [%[top]], %[step]\n\t"
            "vst1.32 {d8-d9}, [%[bottom]], %[back]\n\t"
            "vmovn.i32 d24, q7\n\t"
            "vmovn.i32 d31, q4\n\t"
            "vmull.s16 q6, d17, d1[2]\n\t"
            "vmlsl.s16 q6, d19, d2[3]\n\t"
            "vmlsl.s16 q6, d21, d2[1]\n\t"
            "vmlsl.s16 q6, d23, d1[1]\n\t"
            "vadd.i32 q7, q5, q6\n\t"
            "vsub.i32 q5, q5, q6\n\t"
            "vshr.s32 q7, q7, #11\n\t"
            "vshr.s32 q5, q5, #11\n\t"
            "vst1.32 {d14-d15}, [%[top]], %[step]\n\t"
            "vst1.32 {d10-d11}, [%[bottom]], %[back]\n\t"
            "vmovn.i32 d25, q7\n\t"
            "vmovn.i32 d30, q5\n\t"
            "vmull.s16 q6, d17, d2[0]\n\t"
            "vmlsl.s16 q6, d19, d2[1]\n\t"
            "vmlal.s16 q6, d21, d2[2]\n\t"
            "vmlal.s16 q6, d23, d1[2]\n\t"
            "vadd.i32 q7, q3, q6\n\t"
            "vsub.i32 q3, q3, q6\n\t"
            "vshr.s32 q7, q7, #11\n\t"
            "vshr.s32 q3, q3, #11\n\t"
            "vst1.32 {d14-d15}, [%[top]], %[step]\n\t"
            "vst1.32 {d6-d7}, [%[bottom]], %[back]\n\t"
            "vmovn.i32 d26, q7\n\t"
            "vmovn.i32 d29, q3\n\t"
            "vmull.s16 q6, d17, d1[0]\n\t"
            "vmlsl.s16 q6, d19, d1[1]\n\t"
            "vmlal.s16 q6, d21, d1[2]\n\t"
            "vmlsl.s16 q6, d23, d1[3]\n\t"
            "vadd.i32 q7, q2, q6\n\t"
            "vsub.i32 q2, q2, q6\n\t"
            "vshr.s32 q7, q7, #11\n\t"
            "vshr.s32 q2, q2, #11\n\t"
            "vst1.32 {d14-d15}, [%[top]], %[step]\n\t"
            "vst1.32 {d4-d5}, [%[bottom]], %[back]\n\t"
            "vmovn.i32 d27, q7\n\t"
            "vmovn.i32 d28, q2\n\t"
            "add %[at], %[s], #32\n\t"
            "vst4.16 {d24-d27}, [%[at]]!\n\t"
            "add %[at], %[at], #32\n\t"
            "vst4.16 {d28-d31}, [%[at]]\n\t"
            "add %[at], %[s], #0\n\t"
            "vld1.16 {d16-d19}, [%[at]]!\n\t"
            "vld1.16 {d20-d23}, [%[at]]\n\t"
            "vmov.i32 q2, #0x20000\n\t"
            "vmlal.s16 q2, d16, d0[0]\n\t"
            "vmov q3, q2\n\t"
            "vmlal.s16 q2, d20, d0[0]\n\t"
            "vmlsl.s16 q3, d20, d0[0]\n\t"
            "vmov q4, q2\n\t"
            "vmlal.s16 q4, d18, d0[1]\n\t"
            "vmlal.s16 q4, d22, d0[2]\n\t"
            "vmlsl.s16 q2, d18, d0[1]\n\t"
            "vmlsl.s16 q2, d22, d0[2]\n\t"
            "vmov q5, q3\n\t"
            "vmlal.s16 q5, d18, d0[2]\n\t"
            "vmlsl.s16 q5, d22, d0[3]\n\t"
            "vmlsl.s16 q3, d18, d0[2]\n\t"
            "vmlal.s16 q3, d22, d0[3]\n\t"
            "vmull.s16 q6, d17, d1[3]\n\t"
            "vmlal.s16 q6, d19, d1[2]\n\t"
            "vmlal.s16 q6, d21, d2[0]\n\t"
            "vmlal.s16 q6, d23, d1[0]\n\t"
            "vaddhn.i32 d24, q4, q6\n\t"
            "vsubhn.i32 d31, q4, q6\n\t"
            "vmull.s16 q6, d17, d1[2]\n\t"
            "vmlsl.s16 q6, d19, d2[3]\n\t"
            "vmlsl.s16 q6, d21, d2[1]\n\t"
            "vmlsl.s16 q6, d23, d1[1]\n\t"
            "vaddhn.i32 d25, q5, q6\n\t"
            "vsubhn.i32 d30, q5, q6\n\t"
            "vmull.s16 q6, d17, d2[0]\n\t"
            "vmlsl.s16 q6, d19, d2[1]\n\t"
            "vmlal.s16 q6, d21, d2[2]\n\t"
            "vmlal.s16 q6, d23, d1[2]\n\t"
            "vaddhn.i32 d26, q3, q6\n\t"
            "vsubhn.i32 d29, q3, q6\n\t"
            "vmull.s16 q6, d17, d1[0]\n\t"
            "vmlsl.s16 q6, d19, d1[1]\n\t"
            "vmlal.s16 q6, d21, d1[2]\n\t"
            "vmlsl.s16 q6, d23, d1[3]\n\t"
            "vaddhn.i32 d27, q2, q6\n\t"
            "vsubhn.i32 d28, q2, q6\n\t"
            "vshr.s16 q12, q12, #2\n\t"
            "vshr.s16 q13, q13, #2\n\t"
            "vshr.s16 q14, q14, #2\n\t"
            "vshr.s16 q15, q15, #2\n\t"
            "vst4.16 {d24-d27}, [%[t]]!\n\t"
            "vst4.16 {d28-d31}, [%[t]]!\n\t"
            "add %[at], %[s], #64\n\t"
            "vld1.16 {d16-d19}, [%[at]]!\n\t"
            "vld1.16 {d20-d23}, [%[at]]\n\t"
            "vmov.i32 q2, #0x20000\n\t"
            "vmlal.s16 q2, d16, d0[0]\n\t"
            "vmov q3, q2\n\t"
            "vmlal.s16 q2, d20, d0[0]\n\t"
            "vmlsl.s16 q3, d20, d0[0]\n\t"
            "vmov q4, q2\n\t"
            "vmlal.s16 q4, d18, d0[1]\n\t"
            "vmlal.s16 q4, d22, d0[2]\n\t"
            "vmlsl.s16 q2, d18, d0[1]\n\t"
            "vmlsl.s16 q2, d22, d0[2]\n\t"
            "vmov q5, q3\n\t"
            "vmlal.s16 q5, d18, d0[2]\n\t"
            "vmlsl.s16 q5, d22, d0[3]\n\t"
            "vmlsl.s16 q3, d18, d0[2]\n\t"
            "vmlal.s16 q3, d22, d0[3]\n\t"
            "vmull.s16 q6, d17, d1[3]\n\t"
            "vmlal.s16 q6, d19, d1[2]\n\t"
            "vmlal.s16 q6, d21, d2[0]\n\t"
            "vmlal.s16 q6, d23, d1[0]\n\t"
            "vaddhn.i32 d24, q4, q6\n\t"
            "vsubhn.i32 d31, q4, q6\n\t"
            "vmull.s16 q6, d17, d1[2]\n\t"
            "vmlsl.s16 q6, d19, d2[3]\n\t"
            "vmlsl.s16 q6, d21, d2[1]\n\t"
            "vmlsl.s16 q6, d23, d1[1]\n\t"
            "vaddhn.i32 d25, q5, q6\n\t"
            "vsubhn.i32 d30, q5, q6\n\t"
            "vmull.s16 q6, d17, d2[0]\n\t"
            "vmlsl.s16 q6, d19, d2[1]\n\t"
            "vmlal.s16 q6, d21, d2[2]\n\t"
            "vmlal.s16 q6, d23, d1[2]\n\t"
            "vaddhn.i32 d26, q3, q6\n\t"
            "vsubhn.i32 d29, q3, q6\n\t"
            "vmull.s16 q6, d17, d1[0]\n\t"
            "vmlsl.s16 q6, d19, d1[1]\n\t"
            "vmlal.s16 q6, d21, d1[2]\n\t"
            "vmlsl.s16 q6, d23, d1[3]\n\t"
            "vaddhn.i32 d27, q2, q6\n\t"
            "vsubhn.i32 d28, q2, q6\n\t"
            "vshr.s16 q12, q12, #2\n\t"
            "vshr.s16 q13, q13, #2\n\t"
            "vshr.s16 q14, q14, #2\n\t"
            "vshr.s16 q15, q15, #2\n\t"
            "vst4.16 {d24-d27}, [%[t]]!\n\t"
            "vst4.16 {d28-d31}, [%[t]]!\n\t"
        : [in] "+r"(in), [t] "+r"(t), [top] "=&r"(top), [bottom] "=&r"(bottom), [at] "=&r"(at), [step] "=&r"(step),
          [back] "=&r"(back)
        : [c] "r"(c), [s] "r"(s), [w] "r"(kWeights)
        : "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", "d12", "d13", "d14",
          "d15", "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23", "d24", "d25", "d26", "d27", "d28", "d29",
          "d30", "d31");
}

inline void PassesFour(const int16_t* in, int* c, int16_t* s, int16_t* t) {
    static constexpr int16_t kWeights[12] = {8192, 10703, 4433, 10704, 2260, 6436, 9633, 11363, 6437, 11362, 2261, 2259};
    int* top;
    int* bottom;
    int16_t* at;
    int step, back;
    asm volatile(
            "vld1.16 {d0-d2}, [%[w]]\n\t"
            "mov %[step], #32\n\t"
            "mvn %[back], #31\n\t"
            "vld1.16 {d16-d19}, [%[in]]!\n\t"
            "add %[top], %[c], #0\n\t"
            "add %[bottom], %[c], #224\n\t"
            "vmov.i32 q2, #1024\n\t"
            "vmlal.s16 q2, d16, d0[0]\n\t"
            "vmov q4, q2\n\t"
            "vmlal.s16 q4, d18, d0[1]\n\t"
            "vmov q5, q2\n\t"
            "vmlal.s16 q5, d18, d0[2]\n\t"
            "vmov q3, q2\n\t"
            "vmlsl.s16 q3, d18, d0[2]\n\t"
            "vmlsl.s16 q2, d18, d0[1]\n\t"
            "vmull.s16 q6, d17, d1[3]\n\t"
            "vmlal.s16 q6, d19, d1[2]\n\t"
            "vadd.i32 q7, q4, q6\n\t"
            "vsub.i32 q4, q4, q6\n\t"
            "vshr.s32 q7, q7, #11\n\t"
            "vshr.s32 q4, q4, #11\n\t"
            "vst1.32 {d14-d15}, [%[top]], %[step]\n\t"
            "vst1.32 {d8-d9}, [%[bottom]], %[back]\n\t"
            "vmovn.i32 d24, q7\n\t"
            "vmovn.i32 d31, q4\n\t"
            "vmull.s16 q6, d17, d1[2]\n\t"
            "vmlsl.s16 q6, d19, d2[3]\n\t"
            "vadd.i32 q7, q5, q6\n\t"
            "vsub.i32 q5, q5, q6\n\t"
            "vshr.s32 q7, q7, #11\n\t"
            "vshr.s32 q5, q5, #11\n\t"
            "vst1.32 {d14-d15}, [%[top]], %[step]\n\t"
            "vst1.32 {d10-d11}, [%[bottom]], %[back]\n\t"
            "vmovn.i32 d25, q7\n\t"
            "vmovn.i32 d30, q5\n\t"
            "vmull.s16 q6, d17, d2[0]\n\t"
            "vmlsl.s16 q6, d19, d2[1]\n\t"
            "vadd.i32 q7, q3, q6\n\t"
            "vsub.i32 q3, q3, q6\n\t"
            "vshr.s32 q7, q7, #11\n\t"
            "vshr.s32 q3, q3, #11\n\t"
            "vst1.32 {d14-d15}, [%[top]], %[step]\n\t"
            "vst1.32 {d6-d7}, [%[bottom]], %[back]\n\t"
            "vmovn.i32 d26, q7\n\t"
            "vmovn.i32 d29, q3\n\t"
            "vmull.s16 q6, d17, d1[0]\n\t"
            "vmlsl.s16 q6, d19, d1[1]\n\t"
            "vadd.i32 q7, q2, q6\n\t"
            "vsub.i32 q2, q2, q6\n\t"
            "vshr.s32 q7, q7, #11\n\t"
            "vshr.s32 q2, q2, #11\n\t"
            "vst1.32 {d14-d15}, [%[top]], %[step]\n\t"
            "vst1.32 {d4-d5}, [%[bottom]], %[back]\n\t"
            "vmovn.i32 d27, q7\n\t"
            "vmovn.i32 d28, q2\n\t"
            "add %[at], %[s], #0\n\t"
            "vst4.16 {d24-d27}, [%[at]]!\n\t"
            "add %[at], %[at], #32\n\t"
            "vst4.16 {d28-d31}, [%[at]]\n\t"
            "add %[at], %[s], #0\n\t"
            "vld1.16 {d16-d19}, [%[at]]!\n\t"
            "vmov.i32 q2, #0x20000\n\t"
            "vmlal.s16 q2, d16, d0[0]\n\t"
            "vmov q4, q2\n\t"
            "vmlal.s16 q4, d18, d0[1]\n\t"
            "vmov q5, q2\n\t"
            "vmlal.s16 q5, d18, d0[2]\n\t"
            "vmov q3, q2\n\t"
            "vmlsl.s16 q3, d18, d0[2]\n\t"
            "vmlsl.s16 q2, d18, d0[1]\n\t"
            "vmull.s16 q6, d17, d1[3]\n\t"
            "vmlal.s16 q6, d19, d1[2]\n\t"
            "vaddhn.i32 d24, q4, q6\n\t"
            "vsubhn.i32 d31, q4, q6\n\t"
            "vmull.s16 q6, d17, d1[2]\n\t"
            "vmlsl.s16 q6, d19, d2[3]\n\t"
            "vaddhn.i32 d25, q5, q6\n\t"
            "vsubhn.i32 d30, q5, q6\n\t"
            "vmull.s16 q6, d17, d2[0]\n\t"
            "vmlsl.s16 q6, d19, d2[1]\n\t"
            "vaddhn.i32 d26, q3, q6\n\t"
            "vsubhn.i32 d29, q3, q6\n\t"
            "vmull.s16 q6, d17, d1[0]\n\t"
            "vmlsl.s16 q6, d19, d1[1]\n\t"
            "vaddhn.i32 d27, q2, q6\n\t"
            "vsubhn.i32 d28, q2, q6\n\t"
            "vshr.s16 q12, q12, #2\n\t"
            "vshr.s16 q13, q13, #2\n\t"
            "vshr.s16 q14, q14, #2\n\t"
            "vshr.s16 q15, q15, #2\n\t"
            "vst4.16 {d24-d27}, [%[t]]!\n\t"
            "vst4.16 {d28-d31}, [%[t]]!\n\t"
            "add %[at], %[s], #64\n\t"
            "vld1.16 {d16-d19}, [%[at]]!\n\t"
            "vmov.i32 q2, #0x20000\n\t"
            "vmlal.s16 q2, d16, d0[0]\n\t"
            "vmov q4, q2\n\t"
            "vmlal.s16 q4, d18, d0[1]\n\t"
            "vmov q5, q2\n\t"
            "vmlal.s16 q5, d18, d0[2]\n\t"
            "vmov q3, q2\n\t"
            "vmlsl.s16 q3, d18, d0[2]\n\t"
            "vmlsl.s16 q2, d18, d0[1]\n\t"
            "vmull.s16 q6, d17, d1[3]\n\t"
            "vmlal.s16 q6, d19, d1[2]\n\t"
            "vaddhn.i32 d24, q4, q6\n\t"
            "vsubhn.i32 d31, q4, q6\n\t"
            "vmull.s16 q6, d17, d1[2]\n\t"
            "vmlsl.s16 q6, d19, d2[3]\n\t"
            "vaddhn.i32 d25, q5, q6\n\t"
            "vsubhn.i32 d30, q5, q6\n\t"
            "vmull.s16 q6, d17, d2[0]\n\t"
            "vmlsl.s16 q6, d19, d2[1]\n\t"
            "vaddhn.i32 d26, q3, q6\n\t"
            "vsubhn.i32 d29, q3, q6\n\t"
            "vmull.s16 q6, d17, d1[0]\n\t"
            "vmlsl.s16 q6, d19, d1[1]\n\t"
            "vaddhn.i32 d27, q2, q6\n\t"
            "vsubhn.i32 d28, q2, q6\n\t"
            "vshr.s16 q12, q12, #2\n\t"
            "vshr.s16 q13, q13, #2\n\t"
            "vshr.s16 q14, q14, #2\n\t"
            "vshr.s16 q15, q15, #2\n\t"
            "vst4.16 {d24-d27}, [%[t]]!\n\t"
            "vst4.16 {d28-d31}, [%[t]]!\n\t"
        : [in] "+r"(in), [t] "+r"(t), [top] "=&r"(top), [bottom] "=&r"(bottom), [at] "=&r"(at), [step] "=&r"(step),
          [back] "=&r"(back)
        : [c] "r"(c), [s] "r"(s), [w] "r"(kWeights)
        : "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", "d12", "d13", "d14",
          "d15", "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23", "d24", "d25", "d26", "d27", "d28", "d29",
          "d30", "d31");
}

inline bool AnyLane(uint16x8_t v) {
    const uint32x2_t t = vreinterpret_u32_u16(vorr_u16(vget_low_u16(v), vget_high_u16(v)));
    return (vget_lane_u32(t, 0) | vget_lane_u32(t, 1)) != 0;
}

// The block in 16-bit lanes: false (nothing written) when a coefficient lies outside the
// bounds of idct_lanes16.h. Otherwise the first pass's outputs go back to the coefficients
// (columns 0..3 only when kTen, as the ten-coefficient reference leaves the others) and
// rows[n] holds output row n. kTen reads only the ten-coefficient reference's entries and takes
// every other one as zero. The four-input passes where rows 4..7 and columns 4..7 are zero
// (always for kTen).
template <bool kTen>
inline bool Words(int* c, int16x8_t (&rows)[8]) {
    int16x8_t x[8];
    if constexpr (kTen) {
        const int32x4_t keep3 = {-1, -1, -1, 0}, keep2 = {-1, -1, 0, 0};
        const int16x4_t zero = vdup_n_s16(0);
        x[0] = vcombine_s16(vqmovn_s32(vld1q_s32(c)), zero);
        x[1] = vcombine_s16(vqmovn_s32(vandq_s32(vld1q_s32(c + 8), keep3)), zero);
        x[2] = vcombine_s16(vqmovn_s32(vandq_s32(vld1q_s32(c + 16), keep2)), zero);
        x[3] = vcombine_s16(vqmovn_s32(vandq_s32(vld1q_s32(c + 24), keep2)), zero);
        const uint16x8_t outside = vorrq_u16(vcgtq_s16(vqabsq_s16(x[0]), vdupq_n_s16(2048)),
                                             vcgtq_s16(vmaxq_s16(vmaxq_s16(vqabsq_s16(x[1]), vqabsq_s16(x[2])),
                                                                 vqabsq_s16(x[3])),
                                                       vdupq_n_s16(949)));
        if (AnyLane(outside)) return false;
    } else {
        const int* p = c;
        for (int k = 0; k < 8; ++k, p += 8) x[k] = vcombine_s16(vqmovn_s32(vld1q_s32(p)), vqmovn_s32(vld1q_s32(p + 4)));
        int16x8_t largest = vqabsq_s16(x[1]);
        for (int k = 2; k < 8; ++k) largest = vmaxq_s16(largest, vqabsq_s16(x[k]));
        const uint16x8_t outside =
            vorrq_u16(vcgtq_s16(vqabsq_s16(x[0]), vdupq_n_s16(2048)), vcgtq_s16(largest, vdupq_n_s16(949)));
        if (AnyLane(outside)) return false;
    }
    bool four = kTen;
    if constexpr (!kTen) {
        // Rows 4..7 and columns 4..7 of rows 0..3.
        const int16x8_t upper = vorrq_s16(vorrq_s16(x[4], x[5]), vorrq_s16(x[6], x[7]));
        const int16x4_t right = vorr_s16(vorr_s16(vget_high_s16(x[0]), vget_high_s16(x[1])),
                                         vorr_s16(vget_high_s16(x[2]), vget_high_s16(x[3])));
        four = !AnyLane(vreinterpretq_u16_s16(vorrq_s16(upper, vcombine_s16(right, right))));
    }
    alignas(16) int16_t in[64];
    alignas(16) int16_t scratch[64];
    alignas(16) int16_t t[64];
    if (four) {
        for (int k = 0; k < 4; ++k) vst1_s16(in + 4 * k, vget_low_s16(x[k]));
        PassesFour(in, c, scratch, t);
    } else {
        for (int k = 0; k < 8; ++k) {
            vst1_s16(in + 4 * k, vget_low_s16(x[k]));
            vst1_s16(in + 32 + 4 * k, vget_high_s16(x[k]));
        }
        PassesFull(in, c, scratch, t);
    }
    for (int r = 0; r < 8; ++r) {
        const int16_t* q = t + 32 * (r / 4) + 4 * (r % 4);
        rows[r] = vcombine_s16(vld1_s16(q), vld1_s16(q + 16));
    }
    return true;
}

// The 32-bit lanes, for the blocks outside the 16-bit bounds: out of line, so their setup stays
// out of the 16-bit path.
__attribute__((noinline)) void FullLanes(int* coefficients, short* output, int stride) {
    Lanes::Full(coefficients, output, stride);
}
__attribute__((noinline)) void TenLanes(int* coefficients, short* output, int stride) {
    Lanes::Ten(coefficients, output, stride);
}
__attribute__((noinline)) void IntraLanes(int* coefficients, unsigned char* output, int stride) {
    Lanes::Intra(coefficients, output, stride);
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
        FullLanes(coefficients, output, stride);
    }
}

void InvDct10FixedPointNeon(int* coefficients, short* output, int stride) {
    int16x8_t rows[8];
    if (Words<true>(coefficients, rows)) {
        StoreSamples16(rows, output, stride);
    } else {
        TenLanes(coefficients, output, stride);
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
        IntraLanes(coefficients, output, stride);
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
