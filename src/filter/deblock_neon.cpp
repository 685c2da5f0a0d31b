// NEON variants of the deblocking kernels: eight edge positions per register in 16-bit lanes,
// as the SSE2 file does (see there for the value ranges). Columns gather the four samples of
// each row around the edge into lanes with vld4_lane (a transpose on load) and scatter them
// back with vst4_lane.
#include "filter/deblock_dsp.h"

#if defined(QUENVER_SIMD_ARM)

#include <arm_neon.h>

#include <cstddef>

namespace {

inline void Filter(int16x8_t& a, int16x8_t& b, int16x8_t& c, int16x8_t& d, int16x8_t s) {
    const int16x8_t zero = vdupq_n_s16(0);
    // Lanes whose sides are flat (|A - B| and |C - D| at most s) are filtered; others keep theirs.
    const int16x8_t flat = vreinterpretq_s16_u16(
        vandq_u16(vcleq_s16(vabdq_s16(a, b), s), vcleq_s16(vabdq_s16(c, d), s)));
    const int16x8_t x = vaddq_s16(vsubq_s16(a, d), vshlq_n_s16(vsubq_s16(c, b), 2));
    const int16x8_t delta = vshrq_n_s16(vaddq_s16(x, vandq_s16(vshrq_n_s16(x, 15), vdupq_n_s16(7))), 3);
    const int16x8_t magnitude = vabsq_s16(delta);
    const int16x8_t over = vmaxq_s16(vsubq_s16(magnitude, s), zero);
    const int16x8_t ramp = vmaxq_s16(vsubq_s16(magnitude, vshlq_n_s16(over, 1)), zero);
    const int16x8_t d1 = vandq_s16(flat, vbslq_s16(vcltq_s16(delta, zero), vnegq_s16(ramp), ramp));
    const int16x8_t y = vsubq_s16(a, d);
    const int16x8_t quarter = vshrq_n_s16(vaddq_s16(y, vandq_s16(vshrq_n_s16(y, 15), vdupq_n_s16(3))), 2);
    const int16x8_t limit = vshrq_n_s16(ramp, 1);
    const int16x8_t d2 = vandq_s16(flat, vminq_s16(vmaxq_s16(quarter, vnegq_s16(limit)), limit));
    a = vsubq_s16(a, d2);
    b = vaddq_s16(b, d1);
    c = vsubq_s16(c, d1);
    d = vaddq_s16(d, d2);
}

inline int16x8_t Widen(uint8x8_t v) { return vreinterpretq_s16_u16(vmovl_u8(v)); }

void DeblockRowsNeon(unsigned char* p, int stride, const uint8_t* strengths, int count) {
    const std::ptrdiff_t s = stride;
    int k = 0;
    // Two segments a time: 16 columns, the low eight lanes at one strength, the high at the next.
    for (; k + 1 < count; k += 2, p += 16) {
        if ((strengths[k] | strengths[k + 1]) == 0) continue;
        uint8x16_t rows[4] = {vld1q_u8(p - 2 * s), vld1q_u8(p - s), vld1q_u8(p), vld1q_u8(p + s)};
        int16x8_t lo[4], hi[4];
        for (int r = 0; r < 4; ++r) {
            lo[r] = Widen(vget_low_u8(rows[r]));
            hi[r] = Widen(vget_high_u8(rows[r]));
        }
        Filter(lo[0], lo[1], lo[2], lo[3], vdupq_n_s16(int16_t(strengths[k])));
        Filter(hi[0], hi[1], hi[2], hi[3], vdupq_n_s16(int16_t(strengths[k + 1])));
        for (int r = 0; r < 4; ++r) vst1q_u8(p + (r - 2) * s, vcombine_u8(vqmovun_s16(lo[r]), vqmovun_s16(hi[r])));
    }
    for (; k < count; ++k, p += 8) {
        if (strengths[k] == 0) continue;
        int16x8_t a = Widen(vld1_u8(p - 2 * s));
        int16x8_t b = Widen(vld1_u8(p - s));
        int16x8_t c = Widen(vld1_u8(p));
        int16x8_t d = Widen(vld1_u8(p + s));
        Filter(a, b, c, d, vdupq_n_s16(int16_t(strengths[k])));
        vst1_u8(p - 2 * s, vqmovun_s16(a));
        vst1_u8(p - s, vqmovun_s16(b));
        vst1_u8(p, vqmovun_s16(c));
        vst1_u8(p + s, vqmovun_s16(d));
    }
}

#define QUENVER_DEBLOCK_LANES(op) op(0) op(1) op(2) op(3) op(4) op(5) op(6) op(7)

void DeblockColumnsNeon(unsigned char* p, int stride, const uint8_t* strengths, int count) {
    const std::ptrdiff_t s = stride;
    for (int k = 0; k < count; ++k, p += 8) {
        if (strengths[k] == 0) continue;
        unsigned char* q = p - 2;
        uint8x8x4_t v;
        v.val[0] = v.val[1] = v.val[2] = v.val[3] = vdup_n_u8(0);
#define QUENVER_LOAD_LANE(r) v = vld4_lane_u8(q + (r)*s, v, r);
        QUENVER_DEBLOCK_LANES(QUENVER_LOAD_LANE)
#undef QUENVER_LOAD_LANE
        int16x8_t a = Widen(v.val[0]);
        int16x8_t b = Widen(v.val[1]);
        int16x8_t c = Widen(v.val[2]);
        int16x8_t d = Widen(v.val[3]);
        Filter(a, b, c, d, vdupq_n_s16(int16_t(strengths[k])));
        v.val[0] = vqmovun_s16(a);
        v.val[1] = vqmovun_s16(b);
        v.val[2] = vqmovun_s16(c);
        v.val[3] = vqmovun_s16(d);
#define QUENVER_STORE_LANE(r) vst4_lane_u8(q + (r)*s, v, r);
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
