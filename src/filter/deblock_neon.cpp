// NEON variants of the deblocking kernels: eight lines per register in 16-bit lanes, as the
// SSE2 file does (see there for the value ranges). Columns gather the eight samples of each row
// around the edge into lanes with two vld4_lane (a transpose on load) and scatter the two that
// change back with vst2_lane.
#include "filter/deblock_dsp.h"

#if defined(QUENVER_SIMD_ARM)

#include <arm_neon.h>

#include <cstddef>

namespace {

// 2w - 5x + 5y - 2z.
inline int16x8_t StepSum(int16x8_t w, int16x8_t x, int16x8_t y, int16x8_t z) {
    const int16x8_t wz = vsubq_s16(w, z);
    const int16x8_t yx = vsubq_s16(y, x);
    return vaddq_s16(vaddq_s16(wz, wz), vaddq_s16(vshlq_n_s16(yx, 2), yx));
}

// The filter on lines v[0..7] (16-bit lanes) at strength s: v[3] and v[4] change.
inline void Filter(int16x8_t* v, int16x8_t s) {
    const int16x8_t zero = vdupq_n_s16(0);
    const int16x8_t x0 = StepSum(v[2], v[3], v[4], v[5]);
    const int16x8_t m0 = vshrq_n_s16(vabsq_s16(x0), 3);
    const int16x8_t m1 = vshrq_n_s16(vabsq_s16(StepSum(v[0], v[1], v[2], v[3])), 3);
    const int16x8_t m2 = vshrq_n_s16(vabsq_s16(StepSum(v[4], v[5], v[6], v[7])), 3);
    const int16x8_t t = vsubq_s16(m0, vminq_s16(m0, vminq_s16(m1, m2)));
    const int16x8_t diff = vshrq_n_s16(vaddq_s16(vshlq_n_s16(t, 2), t), 3);
    int16x8_t d = vbslq_s16(vcltq_s16(x0, zero), diff, vnegq_s16(diff));
    const int16x8_t h = vsubq_s16(v[3], v[4]);
    const int16x8_t halfMagnitude = vshrq_n_s16(vabsq_s16(h), 1);
    const int16x8_t half = vbslq_s16(vcltq_s16(h, zero), vnegq_s16(halfMagnitude), halfMagnitude);
    d = vminq_s16(vmaxq_s16(d, vminq_s16(half, zero)), vmaxq_s16(half, zero));
    d = vandq_s16(d, vreinterpretq_s16_u16(vcltq_s16(m0, s)));
    v[3] = vsubq_s16(v[3], d);
    v[4] = vaddq_s16(v[4], d);
}

inline int16x8_t Widen(uint8x8_t v) { return vreinterpretq_s16_u16(vmovl_u8(v)); }

void DeblockRowsNeon(unsigned char* p, int stride, const uint8_t* strengths, int count) {
    const std::ptrdiff_t s = stride;
    int k = 0;
    // Two segments a time: 16 columns, the low eight lanes at one strength, the high at the next.
    for (; k + 1 < count; k += 2, p += 16) {
        if ((strengths[k] | strengths[k + 1]) == 0) continue;
        int16x8_t lo[8], hi[8];
        for (int r = 0; r < 8; ++r) {
            const uint8x16_t row = vld1q_u8(p + (r - 4) * s);
            lo[r] = Widen(vget_low_u8(row));
            hi[r] = Widen(vget_high_u8(row));
        }
        Filter(lo, vdupq_n_s16(int16_t(strengths[k])));
        Filter(hi, vdupq_n_s16(int16_t(strengths[k + 1])));
        vst1q_u8(p - s, vcombine_u8(vqmovun_s16(lo[3]), vqmovun_s16(hi[3])));
        vst1q_u8(p, vcombine_u8(vqmovun_s16(lo[4]), vqmovun_s16(hi[4])));
    }
    for (; k < count; ++k, p += 8) {
        if (strengths[k] == 0) continue;
        int16x8_t v[8];
        for (int r = 0; r < 8; ++r) v[r] = Widen(vld1_u8(p + (r - 4) * s));
        Filter(v, vdupq_n_s16(int16_t(strengths[k])));
        vst1_u8(p - s, vqmovun_s16(v[3]));
        vst1_u8(p, vqmovun_s16(v[4]));
    }
}

#define QUENVER_DEBLOCK_LANES(op) op(0) op(1) op(2) op(3) op(4) op(5) op(6) op(7)

void DeblockColumnsNeon(unsigned char* p, int stride, const uint8_t* strengths, int count) {
    const std::ptrdiff_t s = stride;
    for (int k = 0; k < count; ++k, p += 8) {
        if (strengths[k] == 0) continue;
        uint8x8x4_t left, right;  // v0..v3 and v4..v7 of rows 0..7, a row a lane
        left.val[0] = left.val[1] = left.val[2] = left.val[3] = vdup_n_u8(0);
        right = left;
#define QUENVER_LOAD_LANE(r)                     \
    left = vld4_lane_u8(p - 4 + (r)*s, left, r); \
    right = vld4_lane_u8(p + (r)*s, right, r);
        QUENVER_DEBLOCK_LANES(QUENVER_LOAD_LANE)
#undef QUENVER_LOAD_LANE
        int16x8_t v[8];
        for (int i = 0; i < 4; ++i) {
            v[i] = Widen(left.val[i]);
            v[i + 4] = Widen(right.val[i]);
        }
        Filter(v, vdupq_n_s16(int16_t(strengths[k])));
        uint8x8x2_t changed;
        changed.val[0] = vqmovun_s16(v[3]);
        changed.val[1] = vqmovun_s16(v[4]);
#define QUENVER_STORE_LANE(r) vst2_lane_u8(p - 1 + (r)*s, changed, r);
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
