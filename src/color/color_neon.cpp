// NEON colour converters: 16 pixels per block in signed 16-bit lanes, the arithmetic of
// color/vector_walk.h. vrshrq_n_s16(p, 8) is (p + 128) >> 8 without an intermediate
// overflow; the channel clamp is the saturating narrow to unsigned bytes; vst4q_u8 interleaves
// B, G, R, A. The byte loads and stores carry no alignment hint, so any address is allowed.
#include "color/color_dsp.h"

#if defined(QUENVER_SIMD_ARM)

#include <arm_neon.h>

#include "color/vector_walk.h"

namespace {

using quenver::detail::FrameRows_t;
using quenver::detail::Rgb16Bytes_t;

// Chroma contributions of 8 chroma columns, each lane doubled for the two pixels it serves:
// index 0 holds pixels 0..7 of the block, index 1 pixels 8..15.
struct Chroma {
    int16x8_t red[2];
    int16x8_t green[2];
    int16x8_t blue[2];
};

inline int16x8_t CenteredChroma(const unsigned char* samples) {
    const uint8x8_t c = vmin_u8(vmax_u8(vld1_u8(samples), vdup_n_u8(16)), vdup_n_u8(240));
    return vreinterpretq_s16_u16(vsubl_u8(c, vdup_n_u8(128)));
}

inline Chroma ChromaOf(const unsigned char* u, const unsigned char* v) {
    const int16x8_t cb = CenteredChroma(u);
    const int16x8_t cr = CenteredChroma(v);
    const int16x8_t red = vaddq_s16(cr, vrshrq_n_s16(vmulq_n_s16(cr, 153), 8));
    const int16x8_t green = vaddq_s16(vrshrq_n_s16(vmulq_n_s16(cb, -100), 8), vrshrq_n_s16(vmulq_n_s16(cr, -208), 8));
    const int16x8_t blue = vaddq_s16(vaddq_s16(cb, cb), vshrq_n_s16(cb, 6));
    const int16x8x2_t r = vzipq_s16(red, red);
    const int16x8x2_t g = vzipq_s16(green, green);
    const int16x8x2_t b = vzipq_s16(blue, blue);
    return {{r.val[0], r.val[1]}, {g.val[0], g.val[1]}, {b.val[0], b.val[1]}};
}

inline int16x8_t LumaLanes(uint8x8_t offsetSamples) {
    const uint16x8_t sum = vmlaq_n_u16(vdupq_n_u16(1), vmovl_u8(offsetSamples), 298);
    return vreinterpretq_s16_u16(vshrq_n_u16(sum, 8));
}

inline uint8x16_t Channel(int16x8_t lo, int16x8_t hi, const int16x8_t chroma[2]) {
    return vcombine_u8(vqmovun_s16(vaddq_s16(lo, chroma[0])), vqmovun_s16(vaddq_s16(hi, chroma[1])));
}

// Channels of 16 pixels as val[0] = B, val[1] = G, val[2] = R; val[3] is left for alpha.
inline uint8x16x4_t PixelsOf(const unsigned char* luma, const Chroma& c) {
    uint8x16_t y = vminq_u8(vmaxq_u8(vld1q_u8(luma), vdupq_n_u8(16)), vdupq_n_u8(235));
    y = vsubq_u8(y, vdupq_n_u8(16));
    const int16x8_t lo = LumaLanes(vget_low_u8(y));
    const int16x8_t hi = LumaLanes(vget_high_u8(y));
    uint8x16x4_t p;
    p.val[0] = Channel(lo, hi, c.blue);
    p.val[1] = Channel(lo, hi, c.green);
    p.val[2] = Channel(lo, hi, c.red);
    p.val[3] = vdupq_n_u8(0xFF);
    return p;
}

struct Packing16 {
    uint16x8_t redMask, greenMask, blueMask, constant;
    int16x8_t redLeft, greenLeft, blueLeft;  // negative counts shift right
};

inline Packing16 PackingOf(const Rgb16Bytes_t& layout) {
    return {vdupq_n_u16(layout.redMask),         vdupq_n_u16(layout.greenMask),
            vdupq_n_u16(layout.blueMask),        vdupq_n_u16(layout.constant),
            vdupq_n_s16(int16_t(layout.redLeft)), vdupq_n_s16(int16_t(layout.greenLeft)),
            vdupq_n_s16(int16_t(-layout.blueRight))};
}

inline uint16x8_t Pack16(uint8x8_t r, uint8x8_t g, uint8x8_t b, const Packing16& k) {
    const uint16x8_t red = vshlq_u16(vandq_u16(vmovl_u8(r), k.redMask), k.redLeft);
    const uint16x8_t green = vshlq_u16(vandq_u16(vmovl_u8(g), k.greenMask), k.greenLeft);
    const uint16x8_t blue = vshlq_u16(vandq_u16(vmovl_u8(b), k.blueMask), k.blueLeft);
    return vorrq_u16(vorrq_u16(k.constant, red), vorrq_u16(green, blue));
}

struct KernelNeon {
    template <bool kAlpha>
    static void Frame(const FrameRows_t& rows, int blocks) {
        for (int b = 0; b < blocks; ++b) {
            const Chroma c = ChromaOf(rows.u + 8 * b, rows.v + 8 * b);
            for (int r = 0; r < rows.count; ++r) {
                uint8x16x4_t p = PixelsOf(rows.luma[r] + 16 * b, c);
                if (kAlpha) {
                    const uint8x16_t a = vld1q_u8(rows.alpha[r] + 16 * b);
                    p.val[0] = vminq_u8(p.val[0], a);
                    p.val[1] = vminq_u8(p.val[1], a);
                    p.val[2] = vminq_u8(p.val[2], a);
                    p.val[3] = a;
                }
                vst4q_u8(rows.out[r] + 64 * b, p);
            }
        }
    }

    static void Span32(const unsigned char* luma, const unsigned char* u, const unsigned char* v, unsigned int* out,
                       int blocks) {
        unsigned char* bytes = reinterpret_cast<unsigned char*>(out);
        for (int b = 0; b < blocks; ++b) {
            vst4q_u8(bytes + 64 * b, PixelsOf(luma + 16 * b, ChromaOf(u + 8 * b, v + 8 * b)));
        }
    }

    static void Span16(const unsigned char* luma, const unsigned char* u, const unsigned char* v,
                       unsigned short* out, int blocks, EPixelFormat format) {
        const Packing16 k = PackingOf(quenver::detail::BytesLayoutFor(format));
        for (int b = 0; b < blocks; ++b) {
            const uint8x16x4_t p = PixelsOf(luma + 16 * b, ChromaOf(u + 8 * b, v + 8 * b));
            const uint16x8_t lo =
                Pack16(vget_low_u8(p.val[2]), vget_low_u8(p.val[1]), vget_low_u8(p.val[0]), k);
            const uint16x8_t hi =
                Pack16(vget_high_u8(p.val[2]), vget_high_u8(p.val[1]), vget_high_u8(p.val[0]), k);
            vst1q_u16(out + 16 * b, lo);
            vst1q_u16(out + 16 * b + 8, hi);
        }
    }
};

}  // namespace

namespace quenver::detail {

QUENVER_COLOR_DEFINE_VARIANTS(Neon, ::KernelNeon)

void InitColorDspNeon(ColorDsp& dsp) {
    dsp.convertCharYUV12ToBGRA = ConvertCharYUV12ToBGRANeon;
    dsp.convertCharYUV12AToBGRA = ConvertCharYUV12AToBGRANeon;
    dsp.convertCharYUV12ToRGBASpan = ConvertCharYUV12ToRGBASpanNeon;
    dsp.convertCharYUV12ToRGB16Span = ConvertCharYUV12ToRGB16SpanNeon;
    dsp.convertCharYUV12ToRGB16ASpan = ConvertCharYUV12ToRGB16ASpanNeon;
}

}  // namespace quenver::detail

#endif
