// SSE2 colour converters: 16 pixels per block in signed 16-bit lanes, the arithmetic of
// color/vector_walk.h. Sample clamps are unsigned byte min/max; the channel clamp is the
// saturating pack to unsigned bytes. All loads and stores are unaligned.
#include "color/color_dsp.h"

#if defined(QUENVER_SIMD_X86_64)

#include <emmintrin.h>

#include "color/vector_walk.h"

namespace {

using quenver::detail::FrameRows_t;
using quenver::detail::Rgb16Bytes_t;

// Chroma contributions of 8 chroma columns, each lane doubled for the two pixels it serves:
// index 0 holds pixels 0..7 of the block, index 1 pixels 8..15.
struct Chroma {
    __m128i red[2];
    __m128i green[2];
    __m128i blue[2];
};

struct Channels {
    __m128i r, g, b;  // 16 bytes each
};

inline __m128i CenteredChroma(const unsigned char* samples) {
    __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples));
    c = _mm_min_epu8(_mm_max_epu8(c, _mm_set1_epi8(16)), _mm_set1_epi8(char(240)));
    return _mm_sub_epi16(_mm_unpacklo_epi8(c, _mm_setzero_si128()), _mm_set1_epi16(128));
}

// (product + 128) >> 8, floor.
inline __m128i RoundedProduct(__m128i c, short factor) {
    return _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(c, _mm_set1_epi16(factor)), _mm_set1_epi16(128)), 8);
}

inline Chroma ChromaOf(const unsigned char* u, const unsigned char* v) {
    const __m128i cb = CenteredChroma(u);
    const __m128i cr = CenteredChroma(v);
    const __m128i red = _mm_add_epi16(cr, RoundedProduct(cr, 153));
    const __m128i green = _mm_add_epi16(RoundedProduct(cb, -100), RoundedProduct(cr, -208));
    const __m128i blue = _mm_add_epi16(_mm_add_epi16(cb, cb), _mm_srai_epi16(cb, 6));
    return {{_mm_unpacklo_epi16(red, red), _mm_unpackhi_epi16(red, red)},
            {_mm_unpacklo_epi16(green, green), _mm_unpackhi_epi16(green, green)},
            {_mm_unpacklo_epi16(blue, blue), _mm_unpackhi_epi16(blue, blue)}};
}

// L from (Y' = clamp(Y, 16, 235) - 16) << 8: the high half of Y' * 256 * 298 is
// floor(298 Y' / 256), which equals (298 Y' + 1) >> 8 since 298 Y' is even and so never
// 255 modulo 256.
inline __m128i LumaLanes(__m128i offsetSamplesHigh) { return _mm_mulhi_epu16(offsetSamplesHigh, _mm_set1_epi16(298)); }

inline Channels PixelsOf(const unsigned char* luma, const Chroma& c) {
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma));
    y = _mm_sub_epi8(_mm_min_epu8(_mm_max_epu8(y, _mm_set1_epi8(16)), _mm_set1_epi8(char(235))), _mm_set1_epi8(16));
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = LumaLanes(_mm_unpacklo_epi8(zero, y));
    const __m128i hi = LumaLanes(_mm_unpackhi_epi8(zero, y));
    return {_mm_packus_epi16(_mm_add_epi16(lo, c.red[0]), _mm_add_epi16(hi, c.red[1])),
            _mm_packus_epi16(_mm_add_epi16(lo, c.green[0]), _mm_add_epi16(hi, c.green[1])),
            _mm_packus_epi16(_mm_add_epi16(lo, c.blue[0]), _mm_add_epi16(hi, c.blue[1]))};
}

// 16 bytes at out: non-temporal (out 16-byte aligned) when kStream.
template <bool kStream>
inline void Store16(unsigned char* out, __m128i v) {
    if constexpr (kStream) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(out), v);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    }
}

// 16 pixels as bytes B, G, R, A.
template <bool kStream = false>
inline void StoreBgra(unsigned char* out, const Channels& p, __m128i a) {
    const __m128i bgLo = _mm_unpacklo_epi8(p.b, p.g);
    const __m128i bgHi = _mm_unpackhi_epi8(p.b, p.g);
    const __m128i raLo = _mm_unpacklo_epi8(p.r, a);
    const __m128i raHi = _mm_unpackhi_epi8(p.r, a);
    Store16<kStream>(out, _mm_unpacklo_epi16(bgLo, raLo));
    Store16<kStream>(out + 16, _mm_unpackhi_epi16(bgLo, raLo));
    Store16<kStream>(out + 32, _mm_unpacklo_epi16(bgHi, raHi));
    Store16<kStream>(out + 48, _mm_unpackhi_epi16(bgHi, raHi));
}

// Shift counts live in the low 64 bits of a register for _mm_sll_epi16 / _mm_srl_epi16.
struct Packing16 {
    __m128i redMask, greenMask, blueMask, constant;
    __m128i redLeft, greenLeft, blueRight;
};

inline Packing16 PackingOf(const Rgb16Bytes_t& layout) {
    return {_mm_set1_epi16(short(layout.redMask)),  _mm_set1_epi16(short(layout.greenMask)),
            _mm_set1_epi16(short(layout.blueMask)), _mm_set1_epi16(short(layout.constant)),
            _mm_cvtsi32_si128(layout.redLeft),      _mm_cvtsi32_si128(layout.greenLeft),
            _mm_cvtsi32_si128(layout.blueRight)};
}

inline __m128i Pack16(__m128i r, __m128i g, __m128i b, const Packing16& k) {
    const __m128i red = _mm_sll_epi16(_mm_and_si128(r, k.redMask), k.redLeft);
    const __m128i green = _mm_sll_epi16(_mm_and_si128(g, k.greenMask), k.greenLeft);
    const __m128i blue = _mm_srl_epi16(_mm_and_si128(b, k.blueMask), k.blueRight);
    return _mm_or_si128(_mm_or_si128(k.constant, red), _mm_or_si128(green, blue));
}

struct KernelSse2 {
    static constexpr std::size_t kStreamAlignment = 16;
    static void EndStreaming() { _mm_sfence(); }

    template <bool kAlpha>
    static void Frame(const FrameRows_t& rows, int blocks) {
        if (rows.stream) {
            FrameOf<kAlpha, true>(rows, blocks);
        } else {
            FrameOf<kAlpha, false>(rows, blocks);
        }
    }

    template <bool kAlpha, bool kStream>
    static void FrameOf(const FrameRows_t& rows, int blocks) {
        const __m128i opaque = _mm_set1_epi8(char(0xFF));
        for (int b = 0; b < blocks; ++b) {
            const Chroma c = ChromaOf(rows.u + 8 * b, rows.v + 8 * b);
            for (int r = 0; r < rows.count; ++r) {
                Channels p = PixelsOf(rows.luma[r] + 16 * b, c);
                unsigned char* out = rows.out[r] + 64 * b;
                if (kAlpha) {
                    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.alpha[r] + 16 * b));
                    p.r = _mm_min_epu8(p.r, a);
                    p.g = _mm_min_epu8(p.g, a);
                    p.b = _mm_min_epu8(p.b, a);
                    StoreBgra<kStream>(out, p, a);
                } else {
                    StoreBgra<kStream>(out, p, opaque);
                }
            }
        }
    }

    static void Span32(const unsigned char* luma, const unsigned char* u, const unsigned char* v, unsigned int* out,
                       int blocks) {
        const __m128i opaque = _mm_set1_epi8(char(0xFF));
        for (int b = 0; b < blocks; ++b) {
            const Channels p = PixelsOf(luma + 16 * b, ChromaOf(u + 8 * b, v + 8 * b));
            StoreBgra(reinterpret_cast<unsigned char*>(out + 16 * b), p, opaque);
        }
    }

    static void Span16(const unsigned char* luma, const unsigned char* u, const unsigned char* v, unsigned short* out,
                       int blocks, EPixelFormat format) {
        const Packing16 k = PackingOf(quenver::detail::BytesLayoutFor(format));
        const __m128i zero = _mm_setzero_si128();
        for (int b = 0; b < blocks; ++b) {
            const Channels p = PixelsOf(luma + 16 * b, ChromaOf(u + 8 * b, v + 8 * b));
            const __m128i lo = Pack16(_mm_unpacklo_epi8(p.r, zero), _mm_unpacklo_epi8(p.g, zero),
                                      _mm_unpacklo_epi8(p.b, zero), k);
            const __m128i hi = Pack16(_mm_unpackhi_epi8(p.r, zero), _mm_unpackhi_epi8(p.g, zero),
                                      _mm_unpackhi_epi8(p.b, zero), k);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * b), lo);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * b + 8), hi);
        }
    }
};

}  // namespace

namespace quenver::detail {

QUENVER_COLOR_DEFINE_VARIANTS(Sse2, ::KernelSse2)

void InitColorDspSse2(ColorDsp& dsp) {
    dsp.convertCharYUV12ToBGRA = ConvertCharYUV12ToBGRASse2;
    dsp.convertCharYUV12AToBGRA = ConvertCharYUV12AToBGRASse2;
    dsp.convertCharYUV12ToRGBASpan = ConvertCharYUV12ToRGBASpanSse2;
    dsp.convertCharYUV12ToRGB16Span = ConvertCharYUV12ToRGB16SpanSse2;
    dsp.convertCharYUV12ToRGB16ASpan = ConvertCharYUV12ToRGB16ASpanSse2;
}

}  // namespace quenver::detail

#endif
