// NEON colour converters: 16 pixels per block, the arithmetic of color/vector_walk.h in an
// equivalent form that needs no 16-bit luma lanes of its own. With y' = clamp(Y, 16, 235) - 16,
// L = (298 y' + 1) >> 8 equals floor(149 y' / 128) (298 y' + 1 = 2 * 149 y' + 1, and the 1 never
// carries past a multiple of 256), so a channel is floor((149 y' + 128 c) / 128) for its chroma
// term c: vmull_u8 gives 149 y' (at most 32631), the chroma terms are kept times 128 (|128 c| <
// 2^15), their saturating sum keeps every channel's clamp (a sum beyond 32767 is a channel
// above 255, below -32768 one below 0), and vqshrun_n_s16(., 7) is the floor shift with the
// clamp to 0..255. Every constant is set up once per call, and each 8-pixel half is stored
// with vst4_u8 (B, G, R, A) straight from its registers. The byte loads and stores carry no
// alignment hint, so any address is allowed.
#include "color/color_dsp.h"

#if defined(QUENVER_SIMD_ARM)

#include <arm_neon.h>

#include "color/vector_walk.h"

namespace {

using quenver::detail::FrameRows_t;

// The constants of a call, built once before its loops.
struct Constants {
    uint8x16_t lumaFloor;  // 16
    uint8x16_t lumaSpan;   // 219 = 235 - 16
    uint8x8_t lumaScale;   // 149
    uint8x8_t chromaLow;   // 16
    uint8x8_t chromaHigh;  // 240
    uint8x8_t center;      // 128
    uint8x8_t opaque;      // 255
};

inline Constants MakeConstants() {
    return {vdupq_n_u8(16), vdupq_n_u8(219), vdup_n_u8(149), vdup_n_u8(16),
            vdup_n_u8(240), vdup_n_u8(128),  vdup_n_u8(255)};
}

// Chroma terms times 128 of 8 chroma columns, each doubled for its two pixels: index 0 holds
// pixels 0..7 of the block, index 1 pixels 8..15.
struct Chroma {
    int16x8_t red[2];
    int16x8_t green[2];
    int16x8_t blue[2];
};

inline int16x8_t CenteredChroma(const unsigned char* samples, const Constants& k) {
    const uint8x8_t c = vmin_u8(vmax_u8(vld1_u8(samples), k.chromaLow), k.chromaHigh);
    return vreinterpretq_s16_u16(vsubl_u8(c, k.center));
}

inline Chroma ChromaOf(const unsigned char* u, const unsigned char* v, const Constants& k) {
    const int16x8_t cb = CenteredChroma(u, k);
    const int16x8_t cr = CenteredChroma(v, k);
    // red = cr + ((153 cr + 128) >> 8), green = ((-100 cb + 128) >> 8) + ((-208 cr + 128) >> 8),
    // blue = 2 cb + (cb >> 6).
    const int16x8_t red = vrsraq_n_s16(cr, vmulq_n_s16(cr, 153), 8);
    const int16x8_t green = vrsraq_n_s16(vrshrq_n_s16(vmulq_n_s16(cb, -100), 8), vmulq_n_s16(cr, -208), 8);
    const int16x8_t blue = vsraq_n_s16(vaddq_s16(cb, cb), cb, 6);
    const int16x8x2_t r = vzipq_s16(vshlq_n_s16(red, 7), vshlq_n_s16(red, 7));
    const int16x8x2_t g = vzipq_s16(vshlq_n_s16(green, 7), vshlq_n_s16(green, 7));
    const int16x8x2_t b = vzipq_s16(vshlq_n_s16(blue, 7), vshlq_n_s16(blue, 7));
    return {{r.val[0], r.val[1]}, {g.val[0], g.val[1]}, {b.val[0], b.val[1]}};
}

// 149 y' of 16 luma samples: pixels 0..7 in lo, 8..15 in hi.
struct Luma {
    int16x8_t lo, hi;
};

inline Luma LumaOf(const unsigned char* luma, const Constants& k) {
    const uint8x16_t y = vminq_u8(vqsubq_u8(vld1q_u8(luma), k.lumaFloor), k.lumaSpan);
    return {vreinterpretq_s16_u16(vmull_u8(vget_low_u8(y), k.lumaScale)),
            vreinterpretq_s16_u16(vmull_u8(vget_high_u8(y), k.lumaScale))};
}

inline uint8x8_t Channel(int16x8_t luma, int16x8_t chroma) { return vqshrun_n_s16(vqaddq_s16(luma, chroma), 7); }

// B, G, R of 8 pixels (half 0 or 1 of a block).
struct Colours {
    uint8x8_t b, g, r;
};

inline Colours ColoursOf(int16x8_t luma, const Chroma& c, int half) {
    return {Channel(luma, c.blue[half]), Channel(luma, c.green[half]), Channel(luma, c.red[half])};
}

inline void StoreBgra(unsigned char* out, const Colours& p, uint8x8_t alpha) {
    const uint8x8x4_t q = {{p.b, p.g, p.r, alpha}};
    vst4_u8(out, q);
}

// The text of one row in OpaqueRowPairs: its luma (in q0) clamped, 149 y' of each half in q1,
// the half's B, G, R from its chroma terms into d16..d18, stored by vst4 at `out`.
// `beforeLastStore` goes between the last narrowing and the last store.
// clang-format off
#define QUENVER_NEON_CHANNELS(blue, green, red) \
    "vqadd.s16 q2, q1, " blue "\n\t"             \
    "vqshrun.s16 d16, q2, #7\n\t"                \
    "vqadd.s16 q2, q1, " green "\n\t"            \
    "vqshrun.s16 d17, q2, #7\n\t"                \
    "vqadd.s16 q2, q1, " red "\n\t"              \
    "vqshrun.s16 d18, q2, #7\n\t"
#define QUENVER_NEON_BGRA_ROW(out, beforeLastStore) \
    "vqsub.u8 q0, q0, %q[floor]\n\t"                \
    "vmin.u8 q0, q0, %q[span]\n\t"                  \
    "vmull.u8 q1, d0, %P[scale]\n\t"                \
    QUENVER_NEON_CHANNELS("q14", "q12", "q10")      \
    "vmull.u8 q1, d1, %P[scale]\n\t"                \
    "vst4.8 {d16-d19}, [%[" out "]]!\n\t"           \
    QUENVER_NEON_CHANNELS("q15", "q13", "q11")      \
    beforeLastStore                                 \
    "vst4.8 {d16-d19}, [%[" out "]]!\n\t"
// clang-format on

// Blocks of two rows to opaque BGRA, the frame's main loop, written out (loop included): GCC 12 passes every
// uint8x8x4_t of vst4_u8 through the stack in this loop (and rebuilds its scalar constants
// each block). The same arithmetic as ChromaOf and ColoursOf, per block: the chroma terms
// times 128 in q10..q15 (red, green, blue; pixels 0..7, then 8..15), each row's luma in q0,
// 149 y' of a half in q1, the half's B, G, R in d16..d18 with alpha in d19, stored by vst4.
inline void OpaqueRowPairs(const unsigned char* u, const unsigned char* v, const unsigned char* luma0,
                           const unsigned char* luma1, unsigned char* out0, unsigned char* out1, int blocks,
                           const Constants& k) {
    if (blocks <= 0) return;
    const int16x4_t factors = {153, -100, -208, 0};
    asm volatile(
        "1:\n\t"
        "vld1.8 {d4}, [%[u]]!\n\t"
        "vld1.8 {d5}, [%[v]]!\n\t"
        "vmax.u8 d4, d4, %e[floor]\n\t"
        "vmax.u8 d5, d5, %e[floor]\n\t"
        "vmin.u8 d4, d4, %P[high]\n\t"
        "vmin.u8 d5, d5, %P[high]\n\t"
        "vsubl.u8 q0, d4, %P[center]\n\t"  // cb
        "vsubl.u8 q1, d5, %P[center]\n\t"  // cr
        "vmul.i16 q2, q1, %P[factors][0]\n\t"
        "vrshr.s16 q2, q2, #8\n\t"
        "vadd.i16 q10, q1, q2\n\t"  // red
        "vmul.i16 q12, q0, %P[factors][1]\n\t"
        "vmul.i16 q2, q1, %P[factors][2]\n\t"
        "vrshr.s16 q12, q12, #8\n\t"
        "vrsra.s16 q12, q2, #8\n\t"  // green
        "vadd.i16 q14, q0, q0\n\t"
        "vsra.s16 q14, q0, #6\n\t"  // blue
        "vshl.i16 q11, q10, #7\n\t"
        "vshl.i16 q10, q10, #7\n\t"
        "vshl.i16 q13, q12, #7\n\t"
        "vshl.i16 q12, q12, #7\n\t"
        "vshl.i16 q15, q14, #7\n\t"
        "vshl.i16 q14, q14, #7\n\t"
        "vzip.16 q10, q11\n\t"
        "vzip.16 q12, q13\n\t"
        "vzip.16 q14, q15\n\t"
        "vmov.i8 d19, #255\n\t"
        "vld1.8 {d0-d1}, [%[luma0]]!\n\t"  // row 0; its second half loads row 1
        QUENVER_NEON_BGRA_ROW("out0", "vld1.8 {d0-d1}, [%[luma1]]!\n\t")
        QUENVER_NEON_BGRA_ROW("out1", "")
        "subs %[blocks], %[blocks], #1\n\t"
        "bne 1b\n\t"
        : [u] "+r"(u), [v] "+r"(v), [luma0] "+r"(luma0), [luma1] "+r"(luma1), [out0] "+r"(out0), [out1] "+r"(out1),
          [blocks] "+r"(blocks)
        : [floor] "w"(k.lumaFloor), [span] "w"(k.lumaSpan), [scale] "w"(k.lumaScale), [high] "w"(k.chromaHigh),
          [center] "w"(k.center), [factors] "x"(factors)
        : "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23", "d24",
          "d25", "d26", "d27", "d28", "d29", "d30", "d31", "cc");
}
#undef QUENVER_NEON_BGRA_ROW
#undef QUENVER_NEON_CHANNELS

// 16 pixels of one row to BGRA.
template <bool kAlpha>
inline void BgraRow(const unsigned char* luma, const unsigned char* alpha, unsigned char* out, const Chroma& c,
                    const Constants& k) {
    const Luma y = LumaOf(luma, k);
    Colours lo = ColoursOf(y.lo, c, 0);
    Colours hi = ColoursOf(y.hi, c, 1);
    if constexpr (kAlpha) {
        const uint8x16_t a = vld1q_u8(alpha);
        const uint8x8_t a0 = vget_low_u8(a), a1 = vget_high_u8(a);
        lo = {vmin_u8(lo.b, a0), vmin_u8(lo.g, a0), vmin_u8(lo.r, a0)};
        hi = {vmin_u8(hi.b, a1), vmin_u8(hi.g, a1), vmin_u8(hi.r, a1)};
        StoreBgra(out, lo, a0);
        StoreBgra(out + 32, hi, a1);
    } else {
        (void)alpha;
        StoreBgra(out, lo, k.opaque);
        StoreBgra(out + 32, hi, k.opaque);
    }
}

// The 16-bit packings from the channel bytes, with shift-right-and-insert: each channel's
// byte placed at the top of a 16-bit lane (vshll), the next one's top bits inserted below it.
// RGB565 here fills green bits 6..10 only (bit 5 stays 0), so green's low three bits are
// dropped first; every other format value is packed as RGB555 (LayoutFor).
enum class Packing { k565, k555, k4444 };

template <Packing kPacking>
inline uint16x8_t Pack16(const Colours& p) {
    if constexpr (kPacking == Packing::k565) {
        const uint16x8_t rg = vsriq_n_u16(vshll_n_u8(p.r, 8), vshll_n_u8(vand_u8(p.g, vdup_n_u8(0xF8)), 8), 5);
        return vsriq_n_u16(rg, vshll_n_u8(p.b, 8), 11);
    } else if constexpr (kPacking == Packing::k555) {
        const uint16x8_t rg = vsriq_n_u16(vshll_n_u8(p.r, 7), vshll_n_u8(p.g, 8), 6);
        return vsriq_n_u16(rg, vshll_n_u8(p.b, 8), 11);
    } else {
        const uint16x8_t rg = vsriq_n_u16(vshll_n_u8(p.r, 4), vshll_n_u8(p.g, 8), 8);
        return vorrq_u16(vsriq_n_u16(rg, vshll_n_u8(p.b, 8), 12), vdupq_n_u16(0xF000));
    }
}

template <Packing kPacking>
void Span16Of(const unsigned char* luma, const unsigned char* u, const unsigned char* v, unsigned short* out,
              int blocks) {
    const Constants k = MakeConstants();
    for (int b = 0; b < blocks; ++b, luma += 16, u += 8, v += 8, out += 16) {
        const Chroma c = ChromaOf(u, v, k);
        const Luma y = LumaOf(luma, k);
        vst1q_u16(out, Pack16<kPacking>(ColoursOf(y.lo, c, 0)));
        vst1q_u16(out + 8, Pack16<kPacking>(ColoursOf(y.hi, c, 1)));
    }
}

struct KernelNeon {
    static constexpr std::size_t kStreamAlignment = 0;  // no non-temporal stores here
    static void EndStreaming() {}

    template <bool kAlpha>
    static void Frame(const FrameRows_t& rows, int blocks) {
        const Constants k = MakeConstants();
        const unsigned char* u = rows.u;
        const unsigned char* v = rows.v;
        const unsigned char* luma0 = rows.luma[0];
        const unsigned char* alpha0 = rows.alpha[0];
        unsigned char* out0 = rows.out[0];
        if (rows.count == 2) {
            const unsigned char* luma1 = rows.luma[1];
            const unsigned char* alpha1 = rows.alpha[1];
            unsigned char* out1 = rows.out[1];
            if constexpr (!kAlpha) {
                OpaqueRowPairs(u, v, luma0, rows.luma[1], out0, rows.out[1], blocks, k);
                return;
            }
            for (int b = 0; b < blocks; ++b) {
                const Chroma c = ChromaOf(u + 8 * b, v + 8 * b, k);
                BgraRow<kAlpha>(luma0 + 16 * b, kAlpha ? alpha0 + 16 * b : nullptr, out0 + 64 * b, c, k);
                BgraRow<kAlpha>(luma1 + 16 * b, kAlpha ? alpha1 + 16 * b : nullptr, out1 + 64 * b, c, k);
            }
        } else {
            for (int b = 0; b < blocks; ++b) {
                const Chroma c = ChromaOf(u + 8 * b, v + 8 * b, k);
                BgraRow<kAlpha>(luma0 + 16 * b, kAlpha ? alpha0 + 16 * b : nullptr, out0 + 64 * b, c, k);
            }
        }
    }

    static void Span32(const unsigned char* luma, const unsigned char* u, const unsigned char* v, unsigned int* out,
                       int blocks) {
        const Constants k = MakeConstants();
        unsigned char* bytes = reinterpret_cast<unsigned char*>(out);
        for (int b = 0; b < blocks; ++b) {
            BgraRow<false>(luma + 16 * b, nullptr, bytes + 64 * b, ChromaOf(u + 8 * b, v + 8 * b, k), k);
        }
    }

    static void Span16(const unsigned char* luma, const unsigned char* u, const unsigned char* v, unsigned short* out,
                       int blocks, EPixelFormat format) {
        switch (format) {
            case kPixelFormatRGB565:
                Span16Of<Packing::k565>(luma, u, v, out, blocks);
                break;
            case kPixelFormatARGB4444:
                Span16Of<Packing::k4444>(luma, u, v, out, blocks);
                break;
            default:
                Span16Of<Packing::k555>(luma, u, v, out, blocks);
                break;
        }
    }
};

}  // namespace

namespace quenver::detail {

QUENVER_COLOR_DEFINE_LEVEL(Neon, ::KernelNeon)

}  // namespace quenver::detail

#endif
