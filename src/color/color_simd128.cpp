// WebAssembly SIMD128 colour converters, for the inspector's module: the SSE2 converters' blocks
// of 16 pixels in signed 16-bit lanes, the arithmetic of color/vector_walk.h, instruction for
// instruction where SIMD128 has one. The luma product takes 16-bit lanes: 298 Y' stays below
// 2^16 for Y' of 0..219, so (298 Y') >> 8 in unsigned lanes is the SSE2 high half of
// (Y' << 8) * 298. All loads and stores are unaligned.
#include "color/color_dsp.h"

#if defined(QUENVER_SIMD_WASM)

#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "color/vector_walk.h"

namespace {

using quenver::detail::FrameRows_t;
using quenver::detail::Rgb16Bytes_t;

using V = v128_t;

inline V Load(const void* p) { return wasm_v128_load(p); }
inline void Store(void* p, V v) { wasm_v128_store(p, v); }
inline V Load64(const unsigned char* p) {
    uint64_t bytes;
    std::memcpy(&bytes, p, 8);
    return wasm_i64x2_make(int64_t(bytes), 0);
}
inline V UnpackLo8(V a, V b) {
    return wasm_i8x16_shuffle(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
}
inline V UnpackHi8(V a, V b) {
    return wasm_i8x16_shuffle(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
}
inline V UnpackLo16(V a, V b) { return wasm_i16x8_shuffle(a, b, 0, 8, 1, 9, 2, 10, 3, 11); }
inline V UnpackHi16(V a, V b) { return wasm_i16x8_shuffle(a, b, 4, 12, 5, 13, 6, 14, 7, 15); }

// Chroma contributions of 8 chroma columns, each lane doubled for the two pixels it serves:
// index 0 holds pixels 0..7 of the block, index 1 pixels 8..15.
struct Chroma {
    V red[2];
    V green[2];
    V blue[2];
};

struct Channels {
    V r, g, b;  // 16 bytes each
};

inline V CenteredChroma(const unsigned char* samples) {
    V c = Load64(samples);
    c = wasm_u8x16_min(wasm_u8x16_max(c, wasm_i8x16_splat(16)), wasm_i8x16_splat(int8_t(240)));
    return wasm_i16x8_sub(wasm_u16x8_extend_low_u8x16(c), wasm_i16x8_splat(128));
}

// (product + 128) >> 8, floor.
inline V RoundedProduct(V c, short factor) {
    return wasm_i16x8_shr(wasm_i16x8_add(wasm_i16x8_mul(c, wasm_i16x8_splat(factor)), wasm_i16x8_splat(128)), 8);
}

inline Chroma ChromaOf(const unsigned char* u, const unsigned char* v) {
    const V cb = CenteredChroma(u);
    const V cr = CenteredChroma(v);
    const V red = wasm_i16x8_add(cr, RoundedProduct(cr, 153));
    const V green = wasm_i16x8_add(RoundedProduct(cb, -100), RoundedProduct(cr, -208));
    const V blue = wasm_i16x8_add(wasm_i16x8_add(cb, cb), wasm_i16x8_shr(cb, 6));
    return {{UnpackLo16(red, red), UnpackHi16(red, red)},
            {UnpackLo16(green, green), UnpackHi16(green, green)},
            {UnpackLo16(blue, blue), UnpackHi16(blue, blue)}};
}

// L = floor(298 Y' / 256) for Y' = clamp(Y, 16, 235) - 16 in 16-bit lanes.
inline V LumaLanes(V offsetSamples) { return wasm_u16x8_shr(wasm_i16x8_mul(offsetSamples, wasm_i16x8_splat(298)), 8); }

inline Channels PixelsOf(const unsigned char* luma, const Chroma& c) {
    V y = Load(luma);
    y = wasm_i8x16_sub(wasm_u8x16_min(wasm_u8x16_max(y, wasm_i8x16_splat(16)), wasm_i8x16_splat(int8_t(235))),
                       wasm_i8x16_splat(16));
    const V lo = LumaLanes(wasm_u16x8_extend_low_u8x16(y));
    const V hi = LumaLanes(wasm_u16x8_extend_high_u8x16(y));
    return {wasm_u8x16_narrow_i16x8(wasm_i16x8_add(lo, c.red[0]), wasm_i16x8_add(hi, c.red[1])),
            wasm_u8x16_narrow_i16x8(wasm_i16x8_add(lo, c.green[0]), wasm_i16x8_add(hi, c.green[1])),
            wasm_u8x16_narrow_i16x8(wasm_i16x8_add(lo, c.blue[0]), wasm_i16x8_add(hi, c.blue[1]))};
}

// 16 pixels as bytes B, G, R, A.
inline void StoreBgra(unsigned char* out, const Channels& p, V a) {
    const V bgLo = UnpackLo8(p.b, p.g);
    const V bgHi = UnpackHi8(p.b, p.g);
    const V raLo = UnpackLo8(p.r, a);
    const V raHi = UnpackHi8(p.r, a);
    Store(out, UnpackLo16(bgLo, raLo));
    Store(out + 16, UnpackHi16(bgLo, raLo));
    Store(out + 32, UnpackLo16(bgHi, raHi));
    Store(out + 48, UnpackHi16(bgHi, raHi));
}

struct Packing16 {
    V redMask, greenMask, blueMask, constant;
    int redLeft, greenLeft, blueRight;
};

inline Packing16 PackingOf(const Rgb16Bytes_t& layout) {
    return {wasm_i16x8_splat(short(layout.redMask)),
            wasm_i16x8_splat(short(layout.greenMask)),
            wasm_i16x8_splat(short(layout.blueMask)),
            wasm_i16x8_splat(short(layout.constant)),
            int(layout.redLeft),
            int(layout.greenLeft),
            int(layout.blueRight)};
}

// Shift counts of 16 and more clear a lane, as SSE2's register-count shifts do (SIMD128 takes
// the count modulo 16).
inline V ShiftLeft(V v, int count) { return count >= 16 ? wasm_i16x8_splat(0) : wasm_i16x8_shl(v, uint32_t(count)); }
inline V ShiftRight(V v, int count) { return count >= 16 ? wasm_i16x8_splat(0) : wasm_u16x8_shr(v, uint32_t(count)); }

inline V Pack16(V r, V g, V b, const Packing16& k) {
    const V red = ShiftLeft(wasm_v128_and(r, k.redMask), k.redLeft);
    const V green = ShiftLeft(wasm_v128_and(g, k.greenMask), k.greenLeft);
    const V blue = ShiftRight(wasm_v128_and(b, k.blueMask), k.blueRight);
    return wasm_v128_or(wasm_v128_or(k.constant, red), wasm_v128_or(green, blue));
}

struct KernelSimd128 {
    // SIMD128 has no non-temporal stores.
    static constexpr std::size_t kStreamAlignment = 0;
    static void EndStreaming() {}

    template <bool kAlpha>
    static void Frame(const FrameRows_t& rows, int blocks) {
        const V opaque = wasm_i8x16_splat(int8_t(0xFF));
        for (int b = 0; b < blocks; ++b) {
            const Chroma c = ChromaOf(rows.u + 8 * b, rows.v + 8 * b);
            for (int r = 0; r < rows.count; ++r) {
                Channels p = PixelsOf(rows.luma[r] + 16 * b, c);
                unsigned char* out = rows.out[r] + 64 * b;
                if (kAlpha) {
                    const V a = Load(rows.alpha[r] + 16 * b);
                    p.r = wasm_u8x16_min(p.r, a);
                    p.g = wasm_u8x16_min(p.g, a);
                    p.b = wasm_u8x16_min(p.b, a);
                    StoreBgra(out, p, a);
                } else {
                    StoreBgra(out, p, opaque);
                }
            }
        }
    }

    static void Span32(const unsigned char* luma, const unsigned char* u, const unsigned char* v, unsigned int* out,
                       int blocks) {
        const V opaque = wasm_i8x16_splat(int8_t(0xFF));
        for (int b = 0; b < blocks; ++b) {
            const Channels p = PixelsOf(luma + 16 * b, ChromaOf(u + 8 * b, v + 8 * b));
            StoreBgra(reinterpret_cast<unsigned char*>(out + 16 * b), p, opaque);
        }
    }

    static void Span16(const unsigned char* luma, const unsigned char* u, const unsigned char* v, unsigned short* out,
                       int blocks, EPixelFormat format) {
        const Packing16 k = PackingOf(quenver::detail::BytesLayoutFor(format));
        for (int b = 0; b < blocks; ++b) {
            const Channels p = PixelsOf(luma + 16 * b, ChromaOf(u + 8 * b, v + 8 * b));
            const V lo = Pack16(wasm_u16x8_extend_low_u8x16(p.r), wasm_u16x8_extend_low_u8x16(p.g),
                                wasm_u16x8_extend_low_u8x16(p.b), k);
            const V hi = Pack16(wasm_u16x8_extend_high_u8x16(p.r), wasm_u16x8_extend_high_u8x16(p.g),
                                wasm_u16x8_extend_high_u8x16(p.b), k);
            Store(out + 16 * b, lo);
            Store(out + 16 * b + 8, hi);
        }
    }
};

}  // namespace

namespace quenver::detail {

QUENVER_COLOR_DEFINE_VARIANTS(Simd128, ::KernelSimd128)

void InitColorDspSimd128(ColorDsp& dsp) {
    dsp.convertCharYUV12ToBGRA = ConvertCharYUV12ToBGRASimd128;
    dsp.convertCharYUV12AToBGRA = ConvertCharYUV12AToBGRASimd128;
    dsp.convertCharYUV12ToRGBASpan = ConvertCharYUV12ToRGBASpanSimd128;
    dsp.convertCharYUV12ToRGB16Span = ConvertCharYUV12ToRGB16SpanSimd128;
    dsp.convertCharYUV12ToRGB16ASpan = ConvertCharYUV12ToRGB16ASpanSimd128;
}

}  // namespace quenver::detail

#endif
