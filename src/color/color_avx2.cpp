// AVX2 colour converters: 32 pixels per step in signed 16-bit lanes of 256-bit registers, and
// a last odd 16-pixel block of a run in 128-bit registers; the arithmetic of
// color/vector_walk.h. Two forms save instructions over the SSE2 kernels:
//   (c * f + 128) >> 8 is mulhrs(c, 128 f): (c * 128 f + 2^14) >> 15 with nothing dropped;
//   (516 * cb) >> 8 is mulhi(8 cb, 16512), since 8 * 16512 = 516 * 256;
// and the chroma samples are centred by flipping their top bit after the clamp (U - 128 as a
// signed byte). The 256-bit unpacks work within each 128-bit half, so a step's outputs come
// out as halves of different pixel groups; one cross-half permute per stored register puts
// them back in order. All loads and stores are unaligned.
#include "color/color_dsp.h"

#if defined(QUENVER_SIMD_X86_64)

#include <immintrin.h>

#include "color/vector_walk.h"

namespace {

using quenver::detail::FrameRows_t;

// The operations the kernels use, for both register widths.
inline __m128i Add16(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
inline __m256i Add16(__m256i a, __m256i b) { return _mm256_add_epi16(a, b); }
inline __m128i MulHrs(__m128i a, __m128i b) { return _mm_mulhrs_epi16(a, b); }
inline __m256i MulHrs(__m256i a, __m256i b) { return _mm256_mulhrs_epi16(a, b); }
inline __m128i MulHi(__m128i a, __m128i b) { return _mm_mulhi_epi16(a, b); }
inline __m256i MulHi(__m256i a, __m256i b) { return _mm256_mulhi_epi16(a, b); }
inline __m128i MulHiU(__m128i a, __m128i b) { return _mm_mulhi_epu16(a, b); }
inline __m256i MulHiU(__m256i a, __m256i b) { return _mm256_mulhi_epu16(a, b); }
inline __m128i And(__m128i a, __m128i b) { return _mm_and_si128(a, b); }
inline __m256i And(__m256i a, __m256i b) { return _mm256_and_si256(a, b); }
inline __m128i Or(__m128i a, __m128i b) { return _mm_or_si128(a, b); }
inline __m256i Or(__m256i a, __m256i b) { return _mm256_or_si256(a, b); }
inline __m128i MinU8(__m128i a, __m128i b) { return _mm_min_epu8(a, b); }
inline __m256i MinU8(__m256i a, __m256i b) { return _mm256_min_epu8(a, b); }
inline __m128i SubsU8(__m128i a, __m128i b) { return _mm_subs_epu8(a, b); }
inline __m256i SubsU8(__m256i a, __m256i b) { return _mm256_subs_epu8(a, b); }
inline __m128i PackUs(__m128i a, __m128i b) { return _mm_packus_epi16(a, b); }
inline __m256i PackUs(__m256i a, __m256i b) { return _mm256_packus_epi16(a, b); }
inline __m128i UnpackLo8(__m128i a, __m128i b) { return _mm_unpacklo_epi8(a, b); }
inline __m256i UnpackLo8(__m256i a, __m256i b) { return _mm256_unpacklo_epi8(a, b); }
inline __m128i UnpackHi8(__m128i a, __m128i b) { return _mm_unpackhi_epi8(a, b); }
inline __m256i UnpackHi8(__m256i a, __m256i b) { return _mm256_unpackhi_epi8(a, b); }
inline __m128i UnpackLo16(__m128i a, __m128i b) { return _mm_unpacklo_epi16(a, b); }
inline __m256i UnpackLo16(__m256i a, __m256i b) { return _mm256_unpacklo_epi16(a, b); }
inline __m128i UnpackHi16(__m128i a, __m128i b) { return _mm_unpackhi_epi16(a, b); }
inline __m256i UnpackHi16(__m256i a, __m256i b) { return _mm256_unpackhi_epi16(a, b); }
template <int kBits>
inline __m128i Sll16(__m128i a) {
    return _mm_slli_epi16(a, kBits);
}
template <int kBits>
inline __m256i Sll16(__m256i a) {
    return _mm256_slli_epi16(a, kBits);
}
template <int kBits>
inline __m128i Srl16(__m128i a) {
    return _mm_srli_epi16(a, kBits);
}
template <int kBits>
inline __m256i Srl16(__m256i a) {
    return _mm256_srli_epi16(a, kBits);
}

// Loads, stores and broadcasts per width: Narrow is one 16-pixel block, Wide two.
struct Narrow {
    using V = __m128i;
    static constexpr int kBlocks = 1;
    static V Bytes(const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
    static V Set8(int value) { return _mm_set1_epi8(char(value)); }
    static V Set16(int value) { return _mm_set1_epi16(short(value)); }
    static V Zero() { return _mm_setzero_si128(); }
    // 8 chroma samples clamped to 16..240 and centred, in 16-bit lanes.
    static V Chroma(const unsigned char* at) {
        __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
        c = _mm_min_epu8(_mm_max_epu8(c, _mm_set1_epi8(16)), _mm_set1_epi8(char(240)));
        return _mm_cvtepi8_epi16(_mm_xor_si128(c, _mm_set1_epi8(char(0x80))));
    }
    // Four registers of 16-byte pixel groups 0..3, stored in order.
    static void Store4(unsigned char* out, V q0, V q1, V q2, V q3) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), q0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), q1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), q2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), q3);
    }
    // 16-bit pixels 0..7 and 8..15.
    static void Store2(unsigned char* out, V lo, V hi) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), hi);
    }
};

struct Wide {
    using V = __m256i;
    static constexpr int kBlocks = 2;
    static V Bytes(const unsigned char* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }
    static V Set8(int value) { return _mm256_set1_epi8(char(value)); }
    static V Set16(int value) { return _mm256_set1_epi16(short(value)); }
    static V Zero() { return _mm256_setzero_si256(); }
    // 16 chroma samples, lanes in order: the low half serves pixels 0..15, the high half 16..31.
    static V Chroma(const unsigned char* at) {
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        c = _mm_min_epu8(_mm_max_epu8(c, _mm_set1_epi8(16)), _mm_set1_epi8(char(240)));
        return _mm256_cvtepi8_epi16(_mm_xor_si128(c, _mm_set1_epi8(char(0x80))));
    }
    // q0..q3 hold 16-byte groups (0, 4), (1, 5), (2, 6), (3, 7) in their low and high halves.
    static void Store4(unsigned char* out, V q0, V q1, V q2, V q3) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(q0, q1, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_permute2x128_si256(q2, q3, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64), _mm256_permute2x128_si256(q0, q1, 0x31));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 96), _mm256_permute2x128_si256(q2, q3, 0x31));
    }
    // lo and hi hold 16-byte groups (0, 2) and (1, 3).
    static void Store2(unsigned char* out, V lo, V hi) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
};

constexpr int kRedFactor = 153 * 128;      // cr * 409 = 256 cr + 153 cr
constexpr int kGreenFromU = -100 * 128;
constexpr int kGreenFromV = -208 * 128;
constexpr int kBlueFactor = 16512;         // of 8 cb

// Chroma contributions, each lane doubled for the two pixels it serves: index 0 holds the
// pixels of the unpacks' low halves, index 1 those of the high halves.
template <class W>
struct Chroma {
    typename W::V red[2];
    typename W::V green[2];
    typename W::V blue[2];
};

template <class W>
inline Chroma<W> ChromaOf(const unsigned char* u, const unsigned char* v) {
    using V = typename W::V;
    const V cb = W::Chroma(u);
    const V cr = W::Chroma(v);
    const V red = Add16(cr, MulHrs(cr, W::Set16(kRedFactor)));
    const V green = Add16(MulHrs(cb, W::Set16(kGreenFromU)), MulHrs(cr, W::Set16(kGreenFromV)));
    const V blue = MulHi(Sll16<3>(cb), W::Set16(kBlueFactor));
    return {{UnpackLo16(red, red), UnpackHi16(red, red)},
            {UnpackLo16(green, green), UnpackHi16(green, green)},
            {UnpackLo16(blue, blue), UnpackHi16(blue, blue)}};
}

template <class W>
struct Channels {
    typename W::V r, g, b;  // one byte per pixel, in pixel order
};

// L = high half of (clamp(Y, 16, 235) - 16) << 8 times 298, as in the SSE2 kernels.
template <class W>
inline Channels<W> PixelsOf(const unsigned char* luma, const Chroma<W>& c) {
    using V = typename W::V;
    const V y = MinU8(SubsU8(W::Bytes(luma), W::Set8(16)), W::Set8(219));
    const V lo = MulHiU(UnpackLo8(W::Zero(), y), W::Set16(298));
    const V hi = MulHiU(UnpackHi8(W::Zero(), y), W::Set16(298));
    return {PackUs(Add16(lo, c.red[0]), Add16(hi, c.red[1])), PackUs(Add16(lo, c.green[0]), Add16(hi, c.green[1])),
            PackUs(Add16(lo, c.blue[0]), Add16(hi, c.blue[1]))};
}

// The pixels as bytes B, G, R, A.
template <class W>
inline void StoreBgra(unsigned char* out, const Channels<W>& p, typename W::V a) {
    using V = typename W::V;
    const V bgLo = UnpackLo8(p.b, p.g);
    const V bgHi = UnpackHi8(p.b, p.g);
    const V raLo = UnpackLo8(p.r, a);
    const V raHi = UnpackHi8(p.r, a);
    W::Store4(out, UnpackLo16(bgLo, raLo), UnpackHi16(bgLo, raLo), UnpackLo16(bgHi, raHi), UnpackHi16(bgHi, raHi));
}

// A 16-bit layout with its shifts and masks as constants: pixel = constant | (R & redMask) <<
// redLeft | (G & greenMask) << greenLeft | B >> blueRight (the blue mask only clears bits the
// shift drops). Red and green travel together as the word G | R << 8.
template <int kRedMask, int kRedLeft, int kGreenMask, int kGreenLeft, int kBlueRight, int kConstant>
struct Layout16 {
    template <class W>
    static typename W::V Pixels(typename W::V greenRed, typename W::V blue) {
        using V = typename W::V;
        V red = And(greenRed, W::Set16(kRedMask << 8));
        if (kRedLeft != 8) red = Srl16<8 - kRedLeft>(red);
        V green = And(greenRed, W::Set16(kGreenMask));
        if (kGreenLeft != 0) green = Sll16<kGreenLeft>(green);
        V pixels = Or(Or(red, green), Srl16<kBlueRight>(blue));
        if (kConstant != 0) pixels = Or(pixels, W::Set16(kConstant));
        return pixels;
    }
};
using Layout565 = Layout16<0xF8, 8, 0xF8, 3, 3, 0>;
using Layout555 = Layout16<0xF8, 7, 0xF8, 2, 3, 0>;
using Layout4444 = Layout16<0xF0, 4, 0xF0, 0, 4, 0xF000>;

template <class W, class Layout>
inline void Store16(unsigned short* out, const Channels<W>& p) {
    const auto zero = W::Zero();
    const auto lo = Layout::template Pixels<W>(UnpackLo8(p.g, p.r), UnpackLo8(p.b, zero));
    const auto hi = Layout::template Pixels<W>(UnpackHi8(p.g, p.r), UnpackHi8(p.b, zero));
    W::Store2(reinterpret_cast<unsigned char*>(out), lo, hi);
}

// Runs step<W>(block) over `blocks` 16-pixel blocks: two at a time, a last odd one alone.
template <class Step>
inline void EachStep(int blocks, Step step) {
    int b = 0;
    for (; b + 2 <= blocks; b += 2) step(Wide{}, b);
    if (b < blocks) step(Narrow{}, b);
}

template <class Layout>
void Span16Of(const unsigned char* luma, const unsigned char* u, const unsigned char* v, unsigned short* out,
              int blocks) {
    EachStep(blocks, [&](auto width, int b) {
        using W = decltype(width);
        Store16<W, Layout>(out + 16 * b, PixelsOf<W>(luma + 16 * b, ChromaOf<W>(u + 8 * b, v + 8 * b)));
    });
}

struct KernelAvx2 {
    template <bool kAlpha>
    static void Frame(const FrameRows_t& rows, int blocks) {
        EachStep(blocks, [&](auto width, int b) {
            using W = decltype(width);
            const Chroma<W> c = ChromaOf<W>(rows.u + 8 * b, rows.v + 8 * b);
            for (int r = 0; r < rows.count; ++r) {
                Channels<W> p = PixelsOf<W>(rows.luma[r] + 16 * b, c);
                unsigned char* out = rows.out[r] + 64 * b;
                if (kAlpha) {
                    const auto a = W::Bytes(rows.alpha[r] + 16 * b);
                    p.r = MinU8(p.r, a);
                    p.g = MinU8(p.g, a);
                    p.b = MinU8(p.b, a);
                    StoreBgra<W>(out, p, a);
                } else {
                    StoreBgra<W>(out, p, W::Set8(0xFF));
                }
            }
        });
    }

    static void Span32(const unsigned char* luma, const unsigned char* u, const unsigned char* v, unsigned int* out,
                       int blocks) {
        EachStep(blocks, [&](auto width, int b) {
            using W = decltype(width);
            StoreBgra<W>(reinterpret_cast<unsigned char*>(out + 16 * b),
                         PixelsOf<W>(luma + 16 * b, ChromaOf<W>(u + 8 * b, v + 8 * b)), W::Set8(0xFF));
        });
    }

    // Formats other than 5 and 6 pack as 4, as the references do.
    static void Span16(const unsigned char* luma, const unsigned char* u, const unsigned char* v,
                       unsigned short* out, int blocks, EPixelFormat format) {
        switch (format) {
            case kPixelFormatRGB565:
                Span16Of<Layout565>(luma, u, v, out, blocks);
                break;
            case kPixelFormatARGB4444:
                Span16Of<Layout4444>(luma, u, v, out, blocks);
                break;
            default:
                Span16Of<Layout555>(luma, u, v, out, blocks);
                break;
        }
    }
};

}  // namespace

namespace quenver::detail {

QUENVER_COLOR_DEFINE_VARIANTS(Avx2, ::KernelAvx2)

void InitColorDspAvx2(ColorDsp& dsp) {
    dsp.convertCharYUV12ToBGRA = ConvertCharYUV12ToBGRAAvx2;
    dsp.convertCharYUV12AToBGRA = ConvertCharYUV12AToBGRAAvx2;
    dsp.convertCharYUV12ToRGBASpan = ConvertCharYUV12ToRGBASpanAvx2;
    dsp.convertCharYUV12ToRGB16Span = ConvertCharYUV12ToRGB16SpanAvx2;
    dsp.convertCharYUV12ToRGB16ASpan = ConvertCharYUV12ToRGB16ASpanAvx2;
}

}  // namespace quenver::detail

#endif
