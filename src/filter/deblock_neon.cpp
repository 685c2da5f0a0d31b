// NEON variants of the deblocking kernels: sixteen lines a step (two segments; a last single
// segment in the low half). The step measures 2 (w - z) + 5 (y - x) are taken in 16-bit lanes
// from the bytes by widening subtractions (within +-1785); everything after them in bytes:
// |a| = |x| >> 3 (truncating toward zero) fits a byte as the narrowing shift leaves it, t = |a0|
// - m does too, and 5 t / 8 is (t + (t >> 2)) / 2 by a halving add (exact for every t: with t =
// 8 q + r, both are 5 q + (0, 0, 1, 1, 2, 3, 3, 4)[r]). v3 and v4 move by the smaller of diff and
// |v3 - v4| / 2, toward each other where the edge's step a0 and v3 - v4 have opposite signs
// (elsewhere the clamp to between 0 and (v3 - v4) / 2 leaves them).
// Columns: the eight rows' sixteen bytes from column 8k - 4 transposed by 8, 16 and 32-bit
// element swaps (vtrn) in each half: column i of segment k in the low half of r[i], of segment
// k + 1 in the high half; the two changed columns are stored back two bytes a row (vst2 lanes).
// On 32-bit ARM the rows' loads, the transposes and the stores are asm: GCC 12 copies vtrn's
// results and keeps the rows' eight addresses apart, which cost as much as the filter.
#include "filter/deblock_dsp.h"

#if defined(QUENVER_SIMD_ARM)

#include <arm_neon.h>

#include <cstddef>

namespace {

// 2 (w - z) + 5 (y - x) of eight lines.
inline int16x8_t StepSum(uint8x8_t w, uint8x8_t x, uint8x8_t y, uint8x8_t z) {
    const int16x8_t wz = vreinterpretq_s16_u16(vsubl_u8(w, z));
    return vmlaq_s16(vaddq_s16(wz, wz), vreinterpretq_s16_u16(vsubl_u8(y, x)), vdupq_n_s16(5));
}

// |a0| and min(|a0|, |a1|, |a2|) (bytes, each |x| >> 3) and the sign of 2 a0 (high byte of x0)
// of eight lines.
struct Measures {
    uint8x8_t m0, least;
    int8x8_t sign;
};

inline Measures MeasuresOf(const uint8x8_t* v) {
    const int16x8_t x0 = StepSum(v[2], v[3], v[4], v[5]);
    const int16x8_t a0 = vabsq_s16(x0);
    const int16x8_t x12 = vminq_s16(vabsq_s16(StepSum(v[0], v[1], v[2], v[3])),
                                    vabsq_s16(StepSum(v[4], v[5], v[6], v[7])));
    const uint16x8_t least = vreinterpretq_u16_s16(vminq_s16(a0, x12));
    return {vshrn_n_u16(vreinterpretq_u16_s16(a0), 3), vshrn_n_u16(least, 3), vshrn_n_s16(x0, 8)};
}

// The filter on sixteen lines v[0..7] (v3 and v4 change) at strengths s, from the measures of
// lines 0..7 (low) and 8..15 (high).
inline void Filter(uint8x16_t* v, uint8x16_t s, const Measures& low, const Measures& high) {
    const uint8x16_t m0 = vcombine_u8(low.m0, high.m0);
    const uint8x16_t t = vandq_u8(vsubq_u8(m0, vcombine_u8(low.least, high.least)), vcltq_u8(m0, s));
    const uint8x16_t diff = vhaddq_u8(t, vshrq_n_u8(t, 2));
    const uint8x16_t above = vcgtq_u8(v[3], v[4]);                                          // v3 > v4
    const uint8x16_t negative = vcltq_s8(vcombine_s8(low.sign, high.sign), vdupq_n_s8(0));  // a0 < 0
    // Moved where a0 < 0 and v3 > v4, or a0 >= 0 and v3 <= v4 (diff or half 0 where either is 0).
    const uint8x16_t moved = vceqq_u8(above, negative);
    const uint8x16_t step = vandq_u8(vminq_u8(diff, vshrq_n_u8(vabdq_u8(v[3], v[4]), 1)), moved);
    // +step toward v4 from v3: -step where v3 > v4.
    const uint8x16_t e = vsubq_u8(veorq_u8(step, above), above);
    v[3] = vaddq_u8(v[3], e);
    v[4] = vsubq_u8(v[4], e);
}

inline void FilterSixteen(uint8x16_t* v, uint8x16_t s) {
    uint8x8_t low[8], high[8];
    for (int i = 0; i < 8; ++i) {
        low[i] = vget_low_u8(v[i]);
        high[i] = vget_high_u8(v[i]);
    }
    Filter(v, s, MeasuresOf(low), MeasuresOf(high));
}

// The 2 x 2 transposes of `bits`-wide elements of a and b (vtrn), in place. One instruction as
// asm on 32-bit ARM: GCC 12 copies the intrinsic's pair of results into further registers.
template <int bits>
inline void Transpose2(uint8x16_t& a, uint8x16_t& b) {
#if defined(__arm__)
    if (bits == 8) asm("vtrn.8 %q0, %q1" : "+w"(a), "+w"(b));
    if (bits == 16) asm("vtrn.16 %q0, %q1" : "+w"(a), "+w"(b));
    if (bits == 32) asm("vtrn.32 %q0, %q1" : "+w"(a), "+w"(b));
#else
    if (bits == 8) {
        const uint8x16x2_t t = vtrnq_u8(a, b);
        a = t.val[0];
        b = t.val[1];
    } else if (bits == 16) {
        const uint16x8x2_t t = vtrnq_u16(vreinterpretq_u16_u8(a), vreinterpretq_u16_u8(b));
        a = vreinterpretq_u8_u16(t.val[0]);
        b = vreinterpretq_u8_u16(t.val[1]);
    } else {
        const uint32x4x2_t t = vtrnq_u32(vreinterpretq_u32_u8(a), vreinterpretq_u32_u8(b));
        a = vreinterpretq_u8_u32(t.val[0]);
        b = vreinterpretq_u8_u32(t.val[1]);
    }
#endif
}

// Segment k's strength in lanes 0..7, segment k + 1's (or 0) in lanes 8..15.
inline uint8x16_t Strengths(int a, int b) { return vcombine_u8(vdup_n_u8(uint8_t(a)), vdup_n_u8(uint8_t(b))); }

// Rows row, row + stride, ... row + 7 stride: sixteen bytes each (two), or eight in the low
// half (the high half left as it was). As asm on 32-bit ARM, the pointer stepped by each load.
inline void LoadRows(const unsigned char* row, std::ptrdiff_t stride, bool two, uint8x16_t* r) {
#if defined(__arm__)
    if (two) {
        asm volatile(
            "vld1.8 {%q0}, [%8], %9\n\t"
            "vld1.8 {%q1}, [%8], %9\n\t"
            "vld1.8 {%q2}, [%8], %9\n\t"
            "vld1.8 {%q3}, [%8], %9\n\t"
            "vld1.8 {%q4}, [%8], %9\n\t"
            "vld1.8 {%q5}, [%8], %9\n\t"
            "vld1.8 {%q6}, [%8], %9\n\t"
            "vld1.8 {%q7}, [%8], %9"
            : "=w"(r[0]), "=w"(r[1]), "=w"(r[2]), "=w"(r[3]), "=w"(r[4]), "=w"(r[5]), "=w"(r[6]), "=w"(r[7]), "+r"(row)
            : "r"(stride)
            : "memory");
    } else {
        for (int i = 0; i < 8; ++i) r[i] = vdupq_n_u8(0);
        asm volatile(
            "vld1.8 {%e0}, [%8], %9\n\t"
            "vld1.8 {%e1}, [%8], %9\n\t"
            "vld1.8 {%e2}, [%8], %9\n\t"
            "vld1.8 {%e3}, [%8], %9\n\t"
            "vld1.8 {%e4}, [%8], %9\n\t"
            "vld1.8 {%e5}, [%8], %9\n\t"
            "vld1.8 {%e6}, [%8], %9\n\t"
            "vld1.8 {%e7}, [%8], %9"
            : "+w"(r[0]), "+w"(r[1]), "+w"(r[2]), "+w"(r[3]), "+w"(r[4]), "+w"(r[5]), "+w"(r[6]), "+w"(r[7]), "+r"(row)
            : "r"(stride)
            : "memory");
    }
#else
    for (int i = 0; i < 8; ++i, row += stride) r[i] = two ? vld1q_u8(row) : vcombine_u8(vld1_u8(row), vdup_n_u8(0));
#endif
}

void DeblockRowsNeon(unsigned char* p, int stride, const uint8_t* strengths, int count) {
    const std::ptrdiff_t s = stride;
    for (int k = 0; k < count; k += 2, p += 16) {
        const bool two = k + 1 < count;
        const int second = two ? strengths[k + 1] : 0;
        if ((strengths[k] | second) == 0) continue;
        uint8x16_t v[8];
        LoadRows(p - 4 * s, s, two, v);
        FilterSixteen(v, Strengths(strengths[k], second));
        if (two) {
            vst1q_u8(p - s, v[3]);
            vst1q_u8(p, v[4]);
        } else {
            vst1_u8(p - s, vget_low_u8(v[3]));
            vst1_u8(p, vget_low_u8(v[4]));
        }
    }
}

// Lane i of v3 and of v4 to out[i stride] and out[i stride + 1], i = 0..7. As asm on 32-bit ARM,
// with the pointer stepped by each store: GCC 12 keeps eight addresses and spills them.
inline void StoreChanged(unsigned char* out, std::ptrdiff_t stride, uint8x8_t v3, uint8x8_t v4) {
#if defined(__arm__)
    const uint8x16_t pair = vcombine_u8(v3, v4);
    asm volatile(
        "vst2.8 {%e1[0], %f1[0]}, [%0], %2\n\t"
        "vst2.8 {%e1[1], %f1[1]}, [%0], %2\n\t"
        "vst2.8 {%e1[2], %f1[2]}, [%0], %2\n\t"
        "vst2.8 {%e1[3], %f1[3]}, [%0], %2\n\t"
        "vst2.8 {%e1[4], %f1[4]}, [%0], %2\n\t"
        "vst2.8 {%e1[5], %f1[5]}, [%0], %2\n\t"
        "vst2.8 {%e1[6], %f1[6]}, [%0], %2\n\t"
        "vst2.8 {%e1[7], %f1[7]}, [%0], %2"
        : "+r"(out)
        : "w"(pair), "r"(stride)
        : "memory");
#else
    uint8x8x2_t pair;
    pair.val[0] = v3;
    pair.val[1] = v4;
    for (int i = 0; i < 8; ++i, out += stride) {  // lane 0 stored, the next one rotated in
        vst2_lane_u8(out, pair, 0);
        pair.val[0] = vext_u8(pair.val[0], pair.val[0], 1);
        pair.val[1] = vext_u8(pair.val[1], pair.val[1], 1);
    }
#endif
}

void DeblockColumnsNeon(unsigned char* p, int stride, const uint8_t* strengths, int count) {
    const std::ptrdiff_t s = stride;
    for (int k = 0; k < count; k += 2, p += 16) {
        const bool two = k + 1 < count;
        const int second = two ? strengths[k + 1] : 0;
        if ((strengths[k] | second) == 0) continue;
        uint8x16_t r[8];
        LoadRows(p - 4, s, two, r);
        // Bytes, then 16-bit pairs, then 32-bit quads of rows 1, 2 and 4 apart change places.
        for (int i = 0; i < 8; i += 2) Transpose2<8>(r[i], r[i + 1]);
        for (int i = 0; i < 8; i += 4) {
            Transpose2<16>(r[i], r[i + 2]);
            Transpose2<16>(r[i + 1], r[i + 3]);
        }
        for (int j = 0; j < 4; ++j) Transpose2<32>(r[j], r[j + 4]);
        FilterSixteen(r, Strengths(strengths[k], second));
        // v3' and v4' of row i of segment k to p - 1 + i s, of segment k + 1 to p + 7 + i s.
        StoreChanged(p - 1, s, vget_low_u8(r[3]), vget_low_u8(r[4]));
        if (two) StoreChanged(p + 7, s, vget_high_u8(r[3]), vget_high_u8(r[4]));
    }
}

}  // namespace

namespace quenver::detail {

void InitDeblockDspNeon(DeblockDsp& dsp) {
    dsp.rows = DeblockRowsNeon;
    dsp.columns = DeblockColumnsNeon;
}

}  // namespace quenver::detail

#endif
