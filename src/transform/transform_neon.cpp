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
        const int16x8_t words = vcombine_s16(vqmovn_s32(vreinterpretq_s32_u32(lo)),
                                             vqmovn_s32(vreinterpretq_s32_u32(hi)));
        vst1_u8(p, vqmovun_s16(words));
    }
};

using Lanes = quenver::detail::IdctLanes<NeonOps>;

// The two passes of the 16-bit lanes, written out: GCC 12 keeps the butterflies' sums and the
// other half's values in registers until it spills them, which cost more than the transform.
// Registers: the weights in d0..d2 (8192, 10703, 4433, 10704 | 2260, 6436, 9633, 11363 |
// 6437, 11362, 2261, 2259), a half's inputs x0..x7 in d registers, the even parts (bias
// included) e0..e3 in q4, q5, q3, q2, each odd part in q6 just before its two outputs (n and
// 7 - n are the shifts of e[n] + o[3 - n] and e[n] - o[3 - n]), a half's 16-bit outputs y0..y7
// in d registers, stored four at a time with vst4, which transposes them.
// The stanzas below take register numbers (X for inputs, Y for outputs, E for an even part's
// q register) and are pasted into the asm text; their order is the instruction order.
// clang-format off
#define QV_NEON_CLOBBERS                                                                                         \
    "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", "d12", "d13", "d14", "d15", "d16", \
        "d17", "d18", "d19", "d20", "d21", "d22", "d23", "d24", "d25", "d26", "d27", "d28", "d29", "d30", "d31"

// q2 = bias + 8192 x0: the second pass's bias 2^17 and the four-input first pass's 2^10.
#define QV_BIAS_X0(BIAS, X0)      \
    "vmov.i32 q2, #" #BIAS "\n\t" \
    "vmlal.s16 q2, d" #X0 ", d0[0]\n\t"
// q2 = 8192 x0 alone: the first pass's bias 2^10 is in vrshr's rounding.
#define QV_X0(X0) "vshll.s16 q2, d" #X0 ", #13\n\t"
// The even parts from q2: e0 = q2 + 8192 x4 + 10703 x2 + 4433 x6, e1 = q2 - 8192 x4 + 4433 x2
// - 10704 x6, e2 = q2 - 8192 x4 - 4433 x2 + 10704 x6, e3 = q2 + 8192 x4 - 10703 x2 - 4433 x6.
#define QV_EVEN8(X2, X4, X6)            \
    "vmov q3, q2\n\t"                   \
    "vmlal.s16 q2, d" #X4 ", d0[0]\n\t" \
    "vmlsl.s16 q3, d" #X4 ", d0[0]\n\t" \
    "vmov q4, q2\n\t"                   \
    "vmlal.s16 q4, d" #X2 ", d0[1]\n\t" \
    "vmlal.s16 q4, d" #X6 ", d0[2]\n\t" \
    "vmlsl.s16 q2, d" #X2 ", d0[1]\n\t" \
    "vmlsl.s16 q2, d" #X6 ", d0[2]\n\t" \
    "vmov q5, q3\n\t"                   \
    "vmlal.s16 q5, d" #X2 ", d0[2]\n\t" \
    "vmlsl.s16 q5, d" #X6 ", d0[3]\n\t" \
    "vmlsl.s16 q3, d" #X2 ", d0[2]\n\t" \
    "vmlal.s16 q3, d" #X6 ", d0[3]\n\t"
// The even parts when x4 = x6 = 0: e0 = q2 + 10703 x2, e1 = q2 + 4433 x2, e2 = q2 - 4433 x2,
// e3 = q2 - 10703 x2.
#define QV_EVEN4(X2)                    \
    "vmov q4, q2\n\t"                   \
    "vmlal.s16 q4, d" #X2 ", d0[1]\n\t" \
    "vmov q5, q2\n\t"                   \
    "vmlal.s16 q5, d" #X2 ", d0[2]\n\t" \
    "vmov q3, q2\n\t"                   \
    "vmlsl.s16 q3, d" #X2 ", d0[2]\n\t" \
    "vmlsl.s16 q2, d" #X2 ", d0[1]\n\t"
// The odd parts in q6, the x1 and x3 terms (the four-input form stops there), then the x5 and
// x7 terms: o3 = 11363 x1 + 9633 x3 + 6437 x5 + 2260 x7, o2 = 9633 x1 - 2259 x3 - 11362 x5
// - 6436 x7, o1 = 6437 x1 - 11362 x3 + 2261 x5 + 9633 x7, o0 = 2260 x1 - 6436 x3 + 9633 x5
// - 11363 x7.
#define QV_ODD3(X1, X3) "vmull.s16 q6, d" #X1 ", d1[3]\n\t" "vmlal.s16 q6, d" #X3 ", d1[2]\n\t"
#define QV_ODD2(X1, X3) "vmull.s16 q6, d" #X1 ", d1[2]\n\t" "vmlsl.s16 q6, d" #X3 ", d2[3]\n\t"
#define QV_ODD1(X1, X3) "vmull.s16 q6, d" #X1 ", d2[0]\n\t" "vmlsl.s16 q6, d" #X3 ", d2[1]\n\t"
#define QV_ODD0(X1, X3) "vmull.s16 q6, d" #X1 ", d1[0]\n\t" "vmlsl.s16 q6, d" #X3 ", d1[1]\n\t"
#define QV_ODD3_MORE(X5, X7) "vmlal.s16 q6, d" #X5 ", d2[0]\n\t" "vmlal.s16 q6, d" #X7 ", d1[0]\n\t"
#define QV_ODD2_MORE(X5, X7) "vmlsl.s16 q6, d" #X5 ", d2[1]\n\t" "vmlsl.s16 q6, d" #X7 ", d1[1]\n\t"
#define QV_ODD1_MORE(X5, X7) "vmlal.s16 q6, d" #X5 ", d2[2]\n\t" "vmlal.s16 q6, d" #X7 ", d1[2]\n\t"
#define QV_ODD0_MORE(X5, X7) "vmlal.s16 q6, d" #X5 ", d1[2]\n\t" "vmlsl.s16 q6, d" #X7 ", d1[3]\n\t"
// A first pass's outputs n (dY) and 7 - n (dZ) from e[n] in qE and o[3 - n] in q6: the 32-bit
// sums shifted by SHIFT (vshr after a bias, vrshr for the bias of 2^10) go to the workspace,
// row n at top and row 7 - n at bottom, and narrow exactly to 16 bits.
#define QV_OUT_WORDS(SHIFT, E, Y, Z)              \
    "vadd.i32 q7, q" #E ", q6\n\t"                \
    "vsub.i32 q" #E ", q" #E ", q6\n\t"           \
    SHIFT ".s32 q7, q7, #11\n\t"                  \
    SHIFT ".s32 q" #E ", q" #E ", #11\n\t"        \
    "vst1.32 {d14-d15}, [%[top]], %[step]\n\t"    \
    "vst1.32 {q" #E "}, [%[bottom]], %[back]\n\t" \
    "vmovn.i32 d" #Y ", q7\n\t"                   \
    "vmovn.i32 d" #Z ", q" #E "\n\t"
#define QV_OUT_SHR(E, Y, Z) QV_OUT_WORDS("vshr", E, Y, Z)
#define QV_OUT_RSHR(E, Y, Z) QV_OUT_WORDS("vrshr", E, Y, Z)
// A second pass's outputs n (dY) and 7 - n (dZ): the high halves of e[n] +- o[3 - n], that is
// the shift by 16 of the 32-bit sums (the shift by 2 that ends it comes with the stores).
#define QV_OUT_HIGH(E, Y, Z)              \
    "vaddhn.i32 d" #Y ", q" #E ", q6\n\t" \
    "vsubhn.i32 d" #Z ", q" #E ", q6\n\t"
// The odd parts and the eight outputs of a half, after its even parts: OUT is one of the
// QV_OUT_ stanzas; the four-input form reads x1 and x3 only.
#define QV_ODD_OUT4(OUT, X1, X3, Y0, Y1, Y2, Y3, Y4, Y5, Y6, Y7)  \
    QV_ODD3(X1, X3) OUT(4, Y0, Y7) QV_ODD2(X1, X3) OUT(5, Y1, Y6) \
    QV_ODD1(X1, X3) OUT(3, Y2, Y5) QV_ODD0(X1, X3) OUT(2, Y3, Y4)
#define QV_ODD_OUT8(OUT, X1, X3, X5, X7, Y0, Y1, Y2, Y3, Y4, Y5, Y6, Y7)                     \
    QV_ODD3(X1, X3) QV_ODD3_MORE(X5, X7) OUT(4, Y0, Y7) QV_ODD2(X1, X3) QV_ODD2_MORE(X5, X7) \
    OUT(5, Y1, Y6) QV_ODD1(X1, X3) QV_ODD1_MORE(X5, X7) OUT(3, Y2, Y5) QV_ODD0(X1, X3)       \
    QV_ODD0_MORE(X5, X7) OUT(2, Y3, Y4)
// A half of the second pass: four transforms over scratch at p (the first pass's outputs by
// column), their outputs y0..y7 in d24..d31; QV_SECOND4 for blocks whose columns 4..7 are zero.
#define QV_SECOND4                       \
    "vld1.16 {d16-d19}, [%[p]]!\n\t"     \
    QV_BIAS_X0(0x20000, 16) QV_EVEN4(18) \
    QV_ODD_OUT4(QV_OUT_HIGH, 17, 19, 24, 25, 26, 27, 28, 29, 30, 31)
#define QV_SECOND8                               \
    "vld1.16 {d16-d19}, [%[p]]!\n\t"             \
    "vld1.16 {d20-d23}, [%[p]]\n\t"              \
    QV_BIAS_X0(0x20000, 16) QV_EVEN8(18, 20, 22) \
    QV_ODD_OUT8(QV_OUT_HIGH, 17, 19, 21, 23, 24, 25, 26, 27, 28, 29, 30, 31)
// Both halves of the second pass (scratch's rows 0..3, then 4..7), each followed by OUT.
#define QV_SECOND_PASS(SECOND, OUT) \
    "add %[p], %[s], #0\n\t" SECOND OUT "add %[p], %[s], #64\n\t" SECOND OUT

// The second pass's outputs to t: the shift by 2, then vst4, which transposes them.
#define QV_FOUR_STORE                \
    "vshr.s16 q12, q12, #2\n\t"      \
    "vshr.s16 q13, q13, #2\n\t"      \
    "vshr.s16 q14, q14, #2\n\t"      \
    "vshr.s16 q15, q15, #2\n\t"      \
    "vst4.16 {d24-d27}, [%[t]]!\n\t" \
    "vst4.16 {d28-d31}, [%[t]]!\n\t"
// clang-format on

// Both passes in the four-input form, for blocks whose rows 4..7 and columns 4..7 are zero: one
// half of four inputs in the first pass, four inputs in the second.
//   in: the 16-bit inputs, in[4 k + j] = row k, column j (k < 4);
//   c: the workspace, which receives the first pass's 32-bit outputs (columns 0..3 only);
//   s: scratch, the first pass's outputs by column, s[32 q + 4 k + j] = row 4 q + j, column k;
//   t: the second pass's outputs, t[32 q + 16 h + 4 r + j] = row 4 q + r, column 4 h + j.
inline void PassesFour(const int16_t* in, int* c, int16_t* s, int16_t* t) {
    static constexpr int16_t kWeights[12] = {8192, 10703, 4433, 10704, 2260, 6436,
                                             9633, 11363, 6437, 11362, 2261, 2259};
    int* top;
    int* bottom;
    int16_t* p;
    int step, back;
    asm volatile(
        "vld1.16 {d0-d2}, [%[w]]\n\t"
        "mov %[step], #32\n\t"
        "mvn %[back], #31\n\t"
        "vld1.16 {d16-d19}, [%[in]]!\n\t"
        "add %[top], %[c], #0\n\t"
        "add %[bottom], %[c], #224\n\t"
        QV_BIAS_X0(1024, 16) QV_EVEN4(18)
        QV_ODD_OUT4(QV_OUT_SHR, 17, 19, 24, 25, 26, 27, 28, 29, 30, 31)
        "add %[p], %[s], #0\n\t"
        "vst4.16 {d24-d27}, [%[p]]!\n\t"
        "add %[p], %[p], #32\n\t"
        "vst4.16 {d28-d31}, [%[p]]\n\t"
        QV_SECOND_PASS(QV_SECOND4, QV_FOUR_STORE)
        : [in] "+r"(in), [t] "+r"(t), [top] "=&r"(top), [bottom] "=&r"(bottom), [p] "=&r"(p), [step] "=&r"(step),
          [back] "=&r"(back)
        : [c] "r"(c), [s] "r"(s), [w] "r"(kWeights)
        : "memory", QV_NEON_CLOBBERS);
}

// Four output rows in q12, q14, q13, q15 (row order) stored at out, stride apart: an intra
// block's as bytes (values that would reach 4096 made -1 first, so the saturating shift by 2
// clips them to 255), an inter block's as 16-bit residuals (the shift by 2).
// clang-format off
#define QV_ROW_OUT_INTRA(Q, D)             \
    "vcgt.s16 q3, q" #Q ", q2\n\t"         \
    "vorr q" #Q ", q" #Q ", q3\n\t"        \
    "vqshrun.s16 d" #D ", q" #Q ", #2\n\t" \
    "vst1.8 {d" #D "}, [%[out]], %[stride]\n\t"
#define QV_ROWS_OUT_INTRA                                                                                 \
    "vdup.16 q2, %[limit]\n\t" QV_ROW_OUT_INTRA(12, 24) QV_ROW_OUT_INTRA(14, 28) QV_ROW_OUT_INTRA(13, 26) \
        QV_ROW_OUT_INTRA(15, 30)
#define QV_ROWS_OUT_INTER                        \
    "vshr.s16 q12, q12, #2\n\t"                  \
    "vshr.s16 q14, q14, #2\n\t"                  \
    "vshr.s16 q13, q13, #2\n\t"                  \
    "vshr.s16 q15, q15, #2\n\t"                  \
    "vst1.16 {d24-d25}, [%[out]], %[stride]\n\t" \
    "vst1.16 {d28-d29}, [%[out]], %[stride]\n\t" \
    "vst1.16 {d26-d27}, [%[out]], %[stride]\n\t" \
    "vst1.16 {d30-d31}, [%[out]], %[stride]\n\t"

// The whole transform of a block outside the ten-coefficient form, written out: the loads and
// their narrowing to 16 bits, the bounds (false, nothing written, for a block outside them),
// both passes as above (the first pass's bias of 2^10 taken by vrshr's rounding instead; the
// four-input forms where rows or columns 4..7 are zero) and the output rows (intra: the shift
// by 2 in vqshrun's, after the values that would reach 4096 are made -1). The full form keeps a
// half's inputs in every other d register (x_k in d16 + 2 k + h for half h) and its outputs in
// the others, which vst4 takes spaced by two; the high halves wait in scratch while the low
// ones are transformed. The second pass's outputs (columns of four rows) become rows with two
// 4x4 transposes and two swaps.
// QV_BLOCK16_ASM is that text for both kinds of block, ROWS_OUT the stores of each four
// output rows; IntraBlock and InterBlock run it with their own operands.

// Row k of the coefficients (32-bit) narrowed with saturation into dA (columns 0..3) and dB.
#define QV_LOAD_ROW(A, B)          \
    "vld1.32 {d4-d7}, [%[p]]!\n\t" \
    "vqmovn.s32 d" #A ", q2\n\t"   \
    "vqmovn.s32 d" #B ", q3\n\t"
// q2 = max(q2, |qQ|), saturating: the bound of rows 1..7.
#define QV_MAX_ABS(Q)           \
    "vqabs.s16 q3, q" #Q "\n\t" \
    "vmax.s16 q2, q2, q3\n\t"
// A first pass over a half of the block (its x0..x7 in dX0..dX7, outputs to dY0..dY7): the
// full form, and the four-input form for rows 4..7 zero (X4..X7 unread).
#define QV_FIRST8(X0, X1, X2, X3, X4, X5, X6, X7, Y0, Y1, Y2, Y3, Y4, Y5, Y6, Y7) \
    QV_X0(X0) QV_EVEN8(X2, X4, X6) QV_ODD_OUT8(QV_OUT_RSHR, X1, X3, X5, X7, Y0, Y1, Y2, Y3, Y4, Y5, Y6, Y7)
#define QV_FIRST4(X0, X1, X2, X3, X4, X5, X6, X7, Y0, Y1, Y2, Y3, Y4, Y5, Y6, Y7) \
    QV_X0(X0) QV_EVEN4(X2) QV_ODD_OUT4(QV_OUT_RSHR, X1, X3, Y0, Y1, Y2, Y3, Y4, Y5, Y6, Y7)
// The first pass over columns 0..3 (FIRST one of the forms above): its outputs to the
// workspace's columns 0..3 and, by column, to scratch (rows 0..3 at s, rows 4..7 at s + 64).
#define QV_FIRST_LOW(FIRST)                                               \
    "add %[top], %[c], #0\n\t"                                            \
    "add %[bottom], %[c], #224\n\t"                                       \
    FIRST(16, 18, 20, 22, 24, 26, 28, 30, 17, 19, 21, 23, 25, 27, 29, 31) \
    "add %[p], %[s], #0\n\t"                                              \
    "vst4.16 {d17, d19, d21, d23}, [%[p]]\n\t"                            \
    "add %[p], %[p], #64\n\t"                                             \
    "vst4.16 {d25, d27, d29, d31}, [%[p]]\n\t"
// The first pass over columns 4..7, taken back from scratch (QV_SPILL_HIGH set them aside
// before the low half): outputs to the workspace's columns 4..7, s + 32 and s + 96.
#define QV_FIRST_HIGH(FIRST)                                              \
    "add %[p], %[s], #128\n\t"                                            \
    "vld4.16 {d17, d19, d21, d23}, [%[p]]!\n\t"                           \
    "vld4.16 {d25, d27, d29, d31}, [%[p]]\n\t"                            \
    "add %[top], %[c], #16\n\t"                                           \
    "add %[bottom], %[c], #240\n\t"                                       \
    FIRST(17, 19, 21, 23, 25, 27, 29, 31, 16, 18, 20, 22, 24, 26, 28, 30) \
    "add %[p], %[s], #32\n\t"                                             \
    "vst4.16 {d16, d18, d20, d22}, [%[p]]\n\t"                            \
    "add %[p], %[p], #64\n\t"                                             \
    "vst4.16 {d24, d26, d28, d30}, [%[p]]\n\t"
#define QV_SPILL_HIGH                           \
    "add %[p], %[s], #128\n\t"                  \
    "vst4.16 {d17, d19, d21, d23}, [%[p]]!\n\t" \
    "vst4.16 {d25, d27, d29, d31}, [%[p]]\n\t"
// The second pass's outputs, columns of four rows, made rows 0..3 (then 4..7) in q12, q14, q13,
// q15.
#define QV_TRANSPOSE       \
    "vtrn.16 d24, d25\n\t" \
    "vtrn.16 d26, d27\n\t" \
    "vtrn.32 d24, d26\n\t" \
    "vtrn.32 d25, d27\n\t" \
    "vtrn.16 d28, d29\n\t" \
    "vtrn.16 d30, d31\n\t" \
    "vtrn.32 d28, d30\n\t" \
    "vtrn.32 d29, d31\n\t" \
    "vswp d25, d28\n\t"    \
    "vswp d27, d30\n\t"
#define QV_BLOCK16_ASM(ROWS_OUT)                                                    \
    "vld1.16 {d0-d2}, [%[w]]\n\t"                                                   \
    "mov %[p], %[c]\n\t"                                                            \
    QV_LOAD_ROW(16, 17) QV_LOAD_ROW(18, 19) QV_LOAD_ROW(20, 21) QV_LOAD_ROW(22, 23) \
    QV_LOAD_ROW(24, 25) QV_LOAD_ROW(26, 27) QV_LOAD_ROW(28, 29) QV_LOAD_ROW(30, 31) \
    "vqabs.s16 q2, q9\n\t"                                                          \
    QV_MAX_ABS(10) QV_MAX_ABS(11) QV_MAX_ABS(12) QV_MAX_ABS(13) QV_MAX_ABS(14)      \
    QV_MAX_ABS(15)                                                                  \
    "vqabs.s16 q3, q8\n\t"                                                          \
    "movw %[top], #949\n\t"                                                         \
    "vdup.16 q4, %[top]\n\t"                                                        \
    "vcgt.s16 q2, q2, q4\n\t"                                                       \
    "vmov.i16 q4, #0x800\n\t"                                                       \
    "vcgt.s16 q3, q3, q4\n\t"                                                       \
    "vorr q2, q2, q3\n\t"                                                           \
    "vorr d4, d4, d5\n\t"                                                           \
    "vmov %[top], %[bottom], d4\n\t"                                                \
    "orrs %[top], %[top], %[bottom]\n\t"                                            \
    "mov %[ok], #0\n\t"                                                             \
    "bne 9f\n\t"                                                                    \
    "vorr q2, q12, q13\n\t"                                                         \
    "vorr q3, q14, q15\n\t"                                                         \
    "vorr q2, q2, q3\n\t"                                                           \
    "vorr d4, d4, d5\n\t"                                                           \
    "vmov %[top], %[bottom], d4\n\t"                                                \
    "orr %[back], %[top], %[bottom]\n\t"                                            \
    "vorr d6, d17, d19\n\t"                                                         \
    "vorr d7, d21, d23\n\t"                                                         \
    "vorr d6, d6, d7\n\t"                                                           \
    "vorr d7, d25, d27\n\t"                                                         \
    "vorr d6, d6, d7\n\t"                                                           \
    "vorr d7, d29, d31\n\t"                                                         \
    "vorr d6, d6, d7\n\t"                                                           \
    "vmov %[top], %[bottom], d6\n\t"                                                \
    "orr %[step], %[top], %[bottom]\n\t"                                            \
    "orrs %[top], %[back], %[step]\n\t"                                             \
    "beq 5f\n\t"                                                                    \
    "cmp %[step], #0\n\t"                                                           \
    "beq 6f\n\t"                                                                    \
    "cmp %[back], #0\n\t"                                                           \
    "mov %[step], #32\n\t"                                                          \
    "mvn %[back], #31\n\t"                                                          \
    "beq 7f\n\t"                                                                    \
    QV_SPILL_HIGH QV_FIRST_LOW(QV_FIRST8) QV_FIRST_HIGH(QV_FIRST8)                  \
    QV_SECOND_PASS(QV_SECOND8, QV_TRANSPOSE ROWS_OUT)                               \
    "b 8f\n\t"                                                                      \
    "7:\n\t"                                                                        \
    QV_SPILL_HIGH QV_FIRST_LOW(QV_FIRST4) QV_FIRST_HIGH(QV_FIRST4)                  \
    QV_SECOND_PASS(QV_SECOND8, QV_TRANSPOSE ROWS_OUT)                               \
    "b 8f\n\t"                                                                      \
    "6:\n\t"                                                                        \
    "mov %[step], #32\n\t"                                                          \
    "mvn %[back], #31\n\t"                                                          \
    QV_FIRST_LOW(QV_FIRST8)                                                         \
    QV_SECOND_PASS(QV_SECOND4, QV_TRANSPOSE ROWS_OUT)                               \
    "b 8f\n\t"                                                                      \
    "5:\n\t"                                                                        \
    "mov %[step], #32\n\t"                                                          \
    "mvn %[back], #31\n\t"                                                          \
    QV_FIRST_LOW(QV_FIRST4)                                                         \
    QV_SECOND_PASS(QV_SECOND4, QV_TRANSPOSE ROWS_OUT)                               \
    "8:\n\t"                                                                        \
    "mov %[ok], #1\n\t"                                                             \
    "9:\n\t"
// clang-format on

inline bool IntraBlock(int* c, unsigned char* output, int stride) {
    static constexpr int16_t kWeights[12] = {8192, 10703, 4433, 10704, 2260, 6436,
                                             9633, 11363, 6437, 11362, 2261, 2259};
    alignas(16) int16_t scratch[96];
    int ok;
    int* top;
    int* bottom;
    int16_t* p;
    int step, back;
    unsigned char* out = output;
    asm volatile(QV_BLOCK16_ASM(QV_ROWS_OUT_INTRA)
                 : [ok] "=&r"(ok), [out] "+r"(out), [top] "=&r"(top), [bottom] "=&r"(bottom), [p] "=&r"(p),
                   [step] "=&r"(step), [back] "=&r"(back)
                 : [c] "r"(c), [s] "r"(scratch), [w] "r"(kWeights), [stride] "r"(stride), [limit] "r"(16383)
                 : "memory", "cc", QV_NEON_CLOBBERS);
    return ok != 0;
}

inline bool InterBlock(int* c, short* output, int stride) {
    static constexpr int16_t kWeights[12] = {8192, 10703, 4433, 10704, 2260, 6436,
                                             9633, 11363, 6437, 11362, 2261, 2259};
    alignas(16) int16_t scratch[96];
    int ok;
    int* top;
    int* bottom;
    int16_t* p;
    int step, back;
    short* out = output;
    asm volatile(QV_BLOCK16_ASM(QV_ROWS_OUT_INTER)
                 : [ok] "=&r"(ok), [out] "+r"(out), [top] "=&r"(top), [bottom] "=&r"(bottom), [p] "=&r"(p),
                   [step] "=&r"(step), [back] "=&r"(back)
                 : [c] "r"(c), [s] "r"(scratch), [w] "r"(kWeights), [stride] "r"(2 * stride)
                 : "memory", "cc", QV_NEON_CLOBBERS);
    return ok != 0;
}

#undef QV_NEON_CLOBBERS
#undef QV_BIAS_X0
#undef QV_X0
#undef QV_EVEN8
#undef QV_EVEN4
#undef QV_ODD3
#undef QV_ODD2
#undef QV_ODD1
#undef QV_ODD0
#undef QV_ODD3_MORE
#undef QV_ODD2_MORE
#undef QV_ODD1_MORE
#undef QV_ODD0_MORE
#undef QV_OUT_WORDS
#undef QV_OUT_SHR
#undef QV_OUT_RSHR
#undef QV_OUT_HIGH
#undef QV_ODD_OUT4
#undef QV_ODD_OUT8
#undef QV_SECOND4
#undef QV_SECOND8
#undef QV_SECOND_PASS
#undef QV_FOUR_STORE
#undef QV_ROW_OUT_INTRA
#undef QV_ROWS_OUT_INTRA
#undef QV_ROWS_OUT_INTER
#undef QV_LOAD_ROW
#undef QV_MAX_ABS
#undef QV_FIRST8
#undef QV_FIRST4
#undef QV_FIRST_LOW
#undef QV_FIRST_HIGH
#undef QV_SPILL_HIGH
#undef QV_TRANSPOSE
#undef QV_BLOCK16_ASM

// The ten-coefficient block in 16-bit lanes: false (nothing written) when a coefficient lies
// outside the bounds of idct_lanes16.h. Otherwise the first pass's outputs go back to columns
// 0..3 of the coefficients (the ten-coefficient reference leaves the others) and rows[n] holds
// output row n. Only the ten-coefficient reference's entries are read, every other one taken
// as zero: the four-input passes.
inline bool TenWords(int* c, int16x8_t (&rows)[8]) {
    const int32x4_t keep3 = {-1, -1, -1, 0}, keep2 = {-1, -1, 0, 0};
    int16x4_t x[4];
    x[0] = vqmovn_s32(vld1q_s32(c));
    x[1] = vqmovn_s32(vandq_s32(vld1q_s32(c + 8), keep3));
    x[2] = vqmovn_s32(vandq_s32(vld1q_s32(c + 16), keep2));
    x[3] = vqmovn_s32(vandq_s32(vld1q_s32(c + 24), keep2));
    const uint16x4_t outside = vorr_u16(vcgt_s16(vqabs_s16(x[0]), vdup_n_s16(2048)),
                                        vcgt_s16(vmax_s16(vmax_s16(vqabs_s16(x[1]), vqabs_s16(x[2])), vqabs_s16(x[3])),
                                                 vdup_n_s16(949)));
    const uint32x2_t any = vreinterpret_u32_u16(outside);
    if ((vget_lane_u32(any, 0) | vget_lane_u32(any, 1)) != 0) return false;
    alignas(16) int16_t in[16];
    alignas(16) int16_t scratch[64];
    alignas(16) int16_t t[64];
    for (int k = 0; k < 4; ++k) vst1_s16(in + 4 * k, x[k]);
    PassesFour(in, c, scratch, t);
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

}  // namespace

namespace quenver::detail {

void InvDctFixedPointNeon(int* coefficients, short* output, int stride) {
    if (!InterBlock(coefficients, output, stride)) FullLanes(coefficients, output, stride);
}

void InvDct10FixedPointNeon(int* coefficients, short* output, int stride) {
    int16x8_t rows[8];
    if (TenWords(coefficients, rows)) {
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
    if (!IntraBlock(coefficients, output, stride)) IntraLanes(coefficients, output, stride);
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
