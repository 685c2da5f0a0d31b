// NEON variants of the deblocking kernels: sixteen lines a step (two segments; a last single
// segment in the low half). The step measures 2 (w - z) + 5 (y - x) are taken in 16-bit lanes
// from the bytes by widening subtractions (within +-1785); everything after them in bytes:
// |a| = |x| >> 3 (truncating toward zero) fits a byte as the narrowing shift leaves it, t = |a0|
// - m does too, and 5 t / 8 is (t + (t >> 2)) / 2 by a halving add (exact for every t: with t =
// 8 q + r, both are 5 q + (0, 0, 1, 1, 2, 3, 3, 4)[r]). v3 and v4 move by the smaller of diff and
// |v3 - v4| / 2, toward each other where the edge's step a0 and v3 - v4 have opposite signs
// (elsewhere the clamp to between 0 and (v3 - v4) / 2 leaves them).
// Columns: the eight rows' sixteen bytes from column 8k - 4 transposed by 8, 16 and 32-bit
// element swaps (vtrn) in each half: column i of segment k in the low half of t[i], of segment
// k + 1 in the high half; the two changed columns are stored back two bytes a row (vst2_lane).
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
    const int16x8_t x12 = vminq_s16(vabsq_s16(StepSum(v[0], v[1], v[2], v[3])), vabsq_s16(StepSum(v[4], v[5], v[6], v[7])));
    const uint16x8_t least = vreinterpretq_u16_s16(vminq_s16(a0, x12));
    return {vshrn_n_u16(vreinterpretq_u16_s16(a0), 3), vshrn_n_u16(least, 3), vshrn_n_s16(x0, 8)};
}

// The filter on sixteen lines v[0..7] (v3 and v4 change) at strengths s, from the measures of
// lines 0..7 (low) and 8..15 (high).
inline void Filter(uint8x16_t* v, uint8x16_t s, const Measures& low, const Measures& high) {
    const uint8x16_t m0 = vcombine_u8(low.m0, high.m0);
    const uint8x16_t t = vandq_u8(vsubq_u8(m0, vcombine_u8(low.least, high.least)), vcltq_u8(m0, s));
    const uint8x16_t diff = vhaddq_u8(t, vshrq_n_u8(t, 2));
    const uint8x16_t above = vcgtq_u8(v[3], v[4]);  // v3 > v4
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

// Segment k's strength in lanes 0..7, segment k + 1's (or 0) in lanes 8..15.
inline uint8x16_t Strengths(int a, int b) { return vcombine_u8(vdup_n_u8(uint8_t(a)), vdup_n_u8(uint8_t(b))); }

void DeblockRowsNeon(unsigned char* p, int stride, const uint8_t* strengths, int count) {
    const std::ptrdiff_t s = stride;
    for (int k = 0; k < count; k += 2, p += 16) {
        const bool two = k + 1 < count;
        const int second = two ? strengths[k + 1] : 0;
        if ((strengths[k] | second) == 0) continue;
        uint8x16_t v[8];
        const unsigned char* row = p - 4 * s;
        for (int r = 0; r < 8; ++r, row += s) v[r] = two ? vld1q_u8(row) : vcombine_u8(vld1_u8(row), vdup_n_u8(0));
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

#define QUENVER_DEBLOCK_LANES(op) op(0) op(1) op(2) op(3) op(4) op(5) op(6) op(7)

void DeblockColumnsNeon(unsigned char* p, int stride, const uint8_t* strengths, int count) {
    const std::ptrdiff_t s = stride;
    for (int k = 0; k < count; k += 2, p += 16) {
        const bool two = k + 1 < count;
        const int second = two ? strengths[k + 1] : 0;
        if ((strengths[k] | second) == 0) continue;
        uint8x16_t r[8];
        const unsigned char* row = p - 4;
        for (int i = 0; i < 8; ++i, row += s) r[i] = two ? vld1q_u8(row) : vcombine_u8(vld1_u8(row), vdup_n_u8(0));
        // Bytes, then 16-bit pairs, then 32-bit quads of rows 2^n apart change places.
        for (int i = 0; i < 8; i += 2) {
            const uint8x16x2_t t = vtrnq_u8(r[i], r[i + 1]);
            r[i] = t.val[0];
            r[i + 1] = t.val[1];
        }
        for (int i = 0; i < 8; i += 4) {
            for (int j = 0; j < 2; ++j) {
                const uint16x8x2_t t = vtrnq_u16(vreinterpretq_u16_u8(r[i + j]), vreinterpretq_u16_u8(r[i + j + 2]));
                r[i + j] = vreinterpretq_u8_u16(t.val[0]);
                r[i + j + 2] = vreinterpretq_u8_u16(t.val[1]);
            }
        }
        for (int j = 0; j < 4; ++j) {
            const uint32x4x2_t t = vtrnq_u32(vreinterpretq_u32_u8(r[j]), vreinterpretq_u32_u8(r[j + 4]));
            r[j] = vreinterpretq_u8_u32(t.val[0]);
            r[j + 4] = vreinterpretq_u8_u32(t.val[1]);
        }
        FilterSixteen(r, Strengths(strengths[k], second));
        uint8x8x2_t first, next;
        first.val[0] = vget_low_u8(r[3]);
        first.val[1] = vget_low_u8(r[4]);
        next.val[0] = vget_high_u8(r[3]);
        next.val[1] = vget_high_u8(r[4]);
        // A running pointer, so that each store steps it (post-increment by the stride).
        unsigned char* out = p - 1;
#define QUENVER_STORE_LANE(i)         \
    vst2_lane_u8(out, first, i); \
    out += s;
        QUENVER_DEBLOCK_LANES(QUENVER_STORE_LANE)
#undef QUENVER_STORE_LANE
        if (!two) continue;
        out = p + 7;
#define QUENVER_STORE_LANE(i)        \
    vst2_lane_u8(out, next, i); \
    out += s;
        QUENVER_DEBLOCK_LANES(QUENVER_STORE_LANE)
#undef QUENVER_STORE_LANE
    }
}

#undef QUENVER_DEBLOCK_LANES

}  // namespace

namespace quenver::detail {

void InitDeblockDspNeon(DeblockDsp& dsp) {
    dsp.rows = DeblockRowsNeon;
    dsp.columns = DeblockColumnsNeon;
}

}  // namespace quenver::detail

#endif
