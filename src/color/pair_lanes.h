// The pair-lane colour kernels of the SSE4.1, AVX2 and AVX-512 files, the arithmetic of
// color/vector_walk.h: 16 pixels per step in 128-bit registers; in a file built for AVX2, 32
// pixels per step in 256-bit registers with a run's last odd 16-pixel block in 128-bit ones;
// in a file built for AVX-512, 64 pixels per step in 512-bit registers before those.
// Everything here has internal linkage: each including file builds its own copy with its own
// instruction-set flags, so only files of a SIMD level include it.
//
// Each 16-bit lane holds one pixel pair, i.e. one chroma column: the even pixel's luma in its
// low byte, the odd pixel's in its high byte, so a lane's chroma contribution serves both
// pixels without being duplicated. The chroma sample, clamped and centred as a signed byte
// (U - 128 is U with its top bit flipped), goes into the lane's high byte, giving 256 c:
//   red   = mulhrs(128 cr, 409)            = (409 cr + 128) >> 8
//   green = mulhrs(256 cb, -50) + mulhrs(256 cr, -104)
//   blue  = (256 cb >> 7) + (256 cb >> 14)  = 2 cb + (cb >> 6) = (516 cb) >> 8
// (mulhrs(a, b) is (a b + 2^14) >> 15, exact here).
// After the sums, packus(even, odd) and one byte shuffle per 128-bit half put each half's
// pixels in pair order. The output unpacks work within 128-bit halves, so a 256-bit step picks
// at load time which pairs each half holds (Order below) and its output registers come out
// whole and in pixel order, with no cross-half permute per store. All loads and stores are
// unaligned.
#ifndef QUENVER_COLOR_PAIR_LANES_H
#define QUENVER_COLOR_PAIR_LANES_H

#include <immintrin.h>

#include <cstdint>

#include "color/vector_walk.h"

namespace {

using quenver::detail::FrameRows_t;

// Which pairs each half of a 256-bit step holds:
//   kBgra:  low half pairs 0,1,4,5,8,9,12,13 (pixel groups of four 0, 2, 4, 6), high the others;
//   kRgb16: low half pairs 0..3 and 8..11 (pixel groups of eight 0 and 2), high the others.
// A 128-bit block holds pairs 0..7 in order either way.
enum class Order { kBgra, kRgb16 };

// The operations the kernels use, for each register width: V the register type, P the prefix of
// its intrinsics' names and S the suffix of its whole-register ones.
#define QUENVER_PAIR_LANE_OPERATIONS(V, P, S)                             \
    inline V Add16(V a, V b) { return P##add_epi16(a, b); }               \
    inline V MulHrs(V a, V b) { return P##mulhrs_epi16(a, b); }           \
    inline V MulHiU(V a, V b) { return P##mulhi_epu16(a, b); }            \
    inline V And(V a, V b) { return P##and_##S(a, b); }                   \
    inline V Or(V a, V b) { return P##or_##S(a, b); }                     \
    inline V Xor(V a, V b) { return P##xor_##S(a, b); }                   \
    inline V MinU8(V a, V b) { return P##min_epu8(a, b); }                \
    inline V MaxU8(V a, V b) { return P##max_epu8(a, b); }                \
    inline V SubsU8(V a, V b) { return P##subs_epu8(a, b); }              \
    inline V PackUs(V a, V b) { return P##packus_epi16(a, b); }           \
    inline V Shuffle8(V a, V order) { return P##shuffle_epi8(a, order); } \
    inline V UnpackLo8(V a, V b) { return P##unpacklo_epi8(a, b); }       \
    inline V UnpackHi8(V a, V b) { return P##unpackhi_epi8(a, b); }       \
    inline V UnpackLo16(V a, V b) { return P##unpacklo_epi16(a, b); }     \
    inline V UnpackHi16(V a, V b) { return P##unpackhi_epi16(a, b); }     \
    template <int kBits>                                                  \
    inline V Sll16(V a) {                                                 \
        return P##slli_epi16(a, kBits);                                   \
    }                                                                     \
    template <int kBits>                                                  \
    inline V Srl16(V a) {                                                 \
        return P##srli_epi16(a, kBits);                                   \
    }                                                                     \
    template <int kBits>                                                  \
    inline V Sra16(V a) {                                                 \
        return P##srai_epi16(a, kBits);                                   \
    }

QUENVER_PAIR_LANE_OPERATIONS(__m128i, _mm_, si128)
#if defined(__AVX2__)
QUENVER_PAIR_LANE_OPERATIONS(__m256i, _mm256_, si256)
#endif
#if defined(__AVX512BW__)
QUENVER_PAIR_LANE_OPERATIONS(__m512i, _mm512_, si512)
#endif
#undef QUENVER_PAIR_LANE_OPERATIONS

// Hides a value from the compiler: a constant it cannot see is neither rebuilt inside the loops
// (splat constants cost a scalar move and a broadcast each) nor spread over registers it needs;
// it stays in a register or is read from its stack slot as a memory operand.
template <class V>
inline V Kept(V v) {
#if defined(__AVX512F__)
    __asm__("" : "+v"(v));  // any of the 32 registers
#else
    __asm__("" : "+x"(v));
#endif
    return v;
}

// The splat constants as 64-byte rows in read-only data (narrower steps read the first part).
struct alignas(64) Row {
    uint8_t bytes[64];
};

constexpr Row Splat8(int value) {
    Row row{};
    for (auto& b : row.bytes) b = uint8_t(value);
    return row;
}

constexpr Row Splat16(int value) {
    Row row{};
    for (int i = 0; i < 64; i += 2) {
        row.bytes[i] = uint8_t(value);
        row.bytes[i + 1] = uint8_t(unsigned(value) >> 8);
    }
    return row;
}

enum RowName {
    kSixteen,
    kChromaMax,
    kLumaRange,
    kSignFlip,
    kOpaque,
    kLumaGain,
    kOddLuma,
    kRed,
    kGreenFromU,
    kGreenFromV,
    kRowCount
};

constexpr Row kRows[kRowCount] = {Splat8(16),   Splat8(240),   Splat8(219),  Splat8(0x80), Splat8(0xFF),
                                  Splat16(298), Splat16(-256), Splat16(409), Splat16(-50), Splat16(-104)};

// The table's address, hidden so that the rows are loaded, not rebuilt.
inline const Row* Rows() {
    const Row* rows = kRows;
    __asm__("" : "+r"(rows));
    return rows;
}

// The lane's chroma byte p into the high byte of 16-bit lane j (low byte 0), for j = 0..7.
inline __m128i ChromaLanes(int p0, int p1, int p2, int p3, int p4, int p5, int p6, int p7) {
    return _mm_setr_epi8(-128, char(p0), -128, char(p1), -128, char(p2), -128, char(p3), -128, char(p4), -128, char(p5),
                         -128, char(p6), -128, char(p7));
}

// packus(even, odd) holds a half's even pixels, then its odd ones: back to pixel order.
inline __m128i EvenOddInterleave() { return _mm_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15); }

// Loads, stores and constants per width: Narrow is one 16-pixel block, Wide two.
struct Narrow {
    using V = __m128i;
    static V Load(const Row& row) { return _mm_load_si128(reinterpret_cast<const __m128i*>(row.bytes)); }
    static V Set8(int value) { return _mm_set1_epi8(char(value)); }
    static V Set16(int value) { return _mm_set1_epi16(short(value)); }
    static V Zero() { return _mm_setzero_si128(); }
    static V Interleave() { return EvenOddInterleave(); }
    template <Order>
    static V ChromaLanes() {
        return ::ChromaLanes(0, 1, 2, 3, 4, 5, 6, 7);
    }
    template <Order>
    static V LumaOrder() {
        return _mm_setzero_si128();
    }
    template <Order>
    static V Luma(const unsigned char* at, V /*order*/) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    }
    // The clamped, centred chroma samples into the high bytes of their lanes.
    static V Spread(V samples, V lanes) { return _mm_shuffle_epi8(samples, lanes); }
    // 8 chroma samples, in the low half.
    static V ChromaSamples(const unsigned char* at) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)); }
    // Non-temporal (out 16-byte aligned) when kStream.
    template <bool kStream = false>
    static void Store4(unsigned char* out, V q0, V q1, V q2, V q3) {
        if constexpr (kStream) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(out), q0);
            _mm_stream_si128(reinterpret_cast<__m128i*>(out + 16), q1);
            _mm_stream_si128(reinterpret_cast<__m128i*>(out + 32), q2);
            _mm_stream_si128(reinterpret_cast<__m128i*>(out + 48), q3);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), q0);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), q1);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), q2);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), q3);
        }
    }
    static void Store2(unsigned char* out, V lo, V hi) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), hi);
    }
};

#if defined(__AVX2__)
struct Wide {
    using V = __m256i;
    static V Load(const Row& row) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(row.bytes)); }
    static V Set8(int value) { return _mm256_set1_epi8(char(value)); }
    static V Set16(int value) { return _mm256_set1_epi16(short(value)); }
    static V Zero() { return _mm256_setzero_si256(); }
    static V Interleave() { return _mm256_broadcastsi128_si256(EvenOddInterleave()); }
    template <Order kOrder>
    static V ChromaLanes() {
        if (kOrder == Order::kBgra) {
            return _mm256_setr_m128i(::ChromaLanes(0, 1, 4, 5, 8, 9, 12, 13),
                                     ::ChromaLanes(2, 3, 6, 7, 10, 11, 14, 15));
        }
        return _mm256_setr_m128i(::ChromaLanes(0, 1, 2, 3, 8, 9, 10, 11), ::ChromaLanes(4, 5, 6, 7, 12, 13, 14, 15));
    }
    template <Order>
    static V LumaOrder() {
        return _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    }
    static V Spread(V samples, V lanes) { return _mm256_shuffle_epi8(samples, lanes); }
    // 32 luma (or alpha) samples, their 4-byte (kBgra) or 8-byte (kRgb16) groups moved to the
    // halves of their pairs.
    template <Order kOrder>
    static V Luma(const unsigned char* at, V order) {
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        if (kOrder == Order::kBgra) return _mm256_permutevar8x32_epi32(y, order);
        return _mm256_permute4x64_epi64(y, 0xD8);
    }
    // 16 chroma samples, read into both halves.
    static V ChromaSamples(const unsigned char* at) {
        return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
    }
    // Non-temporal (out 32-byte aligned) when kStream.
    template <bool kStream = false>
    static void Store4(unsigned char* out, V q0, V q1, V q2, V q3) {
        if constexpr (kStream) {
            _mm256_stream_si256(reinterpret_cast<__m256i*>(out), q0);
            _mm256_stream_si256(reinterpret_cast<__m256i*>(out + 32), q1);
            _mm256_stream_si256(reinterpret_cast<__m256i*>(out + 64), q2);
            _mm256_stream_si256(reinterpret_cast<__m256i*>(out + 96), q3);
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), q0);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), q1);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64), q2);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 96), q3);
        }
    }
    static void Store2(unsigned char* out, V lo, V hi) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), lo);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), hi);
    }
};
#endif

#if defined(__AVX512BW__) && defined(__AVX512VBMI__)
// Four 16-pixel blocks in 512-bit registers. The output unpacks work within 128-bit quarters:
// each 64-byte BGRA store takes 4 pixels from each quarter, so quarter q holds the pixels
// 16 k + 4 q .. 16 k + 4 q + 3 (k = 0..3), i.e. chroma columns 8 k + 2 q and 8 k + 2 q + 1;
// each 64-byte store of 16-bit pixels takes 8 from each, so quarter q holds pixels
// 32 k + 8 q .. 32 k + 8 q + 7 (k = 0, 1), chroma columns 16 k + 4 q .. 16 k + 4 q + 3.
// One byte permute (VBMI) spreads the chroma samples over the lanes, across the quarters.
struct Wide512 {
    using V = __m512i;
    static V Load(const Row& row) { return _mm512_load_si512(row.bytes); }
    static V Set8(int value) { return _mm512_set1_epi8(char(value)); }
    static V Set16(int value) { return _mm512_set1_epi16(short(value)); }
    static V Zero() { return _mm512_setzero_si512(); }
    static V Interleave() {
        alignas(64) uint8_t order[64];
        for (int i = 0; i < 64; ++i) order[i] = uint8_t(i % 2 == 0 ? (i % 16) / 2 : 8 + (i % 16) / 2);
        return _mm512_load_si512(order);
    }
    // Byte permute indices: the chroma column of each lane's high byte (the low bytes are
    // cleared by Spread's mask).
    template <Order kOrder>
    static V ChromaLanes() {
        alignas(64) uint8_t index[64] = {};
        for (int q = 0; q < 4; ++q) {
            for (int j = 0; j < 8; ++j) {
                const int column = kOrder == Order::kBgra ? 8 * (j / 2) + 2 * q + j % 2 : 16 * (j / 4) + 4 * q + j % 4;
                index[16 * q + 2 * j + 1] = uint8_t(column);
            }
        }
        return _mm512_load_si512(index);
    }
    template <Order kOrder>
    static V LumaOrder() {
        if (kOrder == Order::kBgra) return _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
        return _mm512_setr_epi32(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    }
    // 64 luma (or alpha) samples, their 4-byte (kBgra) or 8-byte (kRgb16) groups moved to the
    // quarters of their pairs (by the order's dword indices).
    template <Order>
    static V Luma(const unsigned char* at, V order) {
        return _mm512_maskz_permutexvar_epi32(0xFFFF, order, _mm512_loadu_si512(at));
    }
    // 32 chroma samples, in the low half.
    static V ChromaSamples(const unsigned char* at) { return _mm512_maskz_loadu_epi8(0xFFFFFFFFu, at); }
    static V Spread(V samples, V lanes) { return _mm512_maskz_permutexvar_epi8(0xAAAAAAAAAAAAAAAAull, lanes, samples); }
    template <bool kStream = false>
    static void Store4(unsigned char* out, V q0, V q1, V q2, V q3) {
        static_assert(!kStream, "streamed pictures take the 256-bit steps (32-byte alignment)");
        _mm512_storeu_si512(out, q0);
        _mm512_storeu_si512(out + 64, q1);
        _mm512_storeu_si512(out + 128, q2);
        _mm512_storeu_si512(out + 192, q3);
    }
    static void Store2(unsigned char* out, V lo, V hi) {
        _mm512_storeu_si512(out, lo);
        _mm512_storeu_si512(out + 64, hi);
    }
};
#endif

// The constants of one width and order, read once per call.
template <class W, Order kOrder>
struct Constants {
    using V = typename W::V;
    explicit Constants(const Row* rows = Rows())
        : sixteen(Kept(W::Load(rows[kSixteen]))),
          chromaMax(Kept(W::Load(rows[kChromaMax]))),
          lumaRange(Kept(W::Load(rows[kLumaRange]))),
          signFlip(Kept(W::Load(rows[kSignFlip]))),
          opaque(Kept(W::Load(rows[kOpaque]))),
          lumaGain(Kept(W::Load(rows[kLumaGain]))),
          oddLuma(Kept(W::Load(rows[kOddLuma]))),
          red(Kept(W::Load(rows[kRed]))),
          greenFromU(Kept(W::Load(rows[kGreenFromU]))),
          greenFromV(Kept(W::Load(rows[kGreenFromV]))),
          chromaLanes(Kept(W::template ChromaLanes<kOrder>())),
          interleave(Kept(W::Interleave())),
          lumaOrder(Kept(W::template LumaOrder<kOrder>())) {}
    V sixteen, chromaMax, lumaRange, signFlip, opaque, lumaGain, oddLuma, red, greenFromU, greenFromV;
    V chromaLanes, interleave, lumaOrder;
};

template <class W, Order kOrder>
struct Chroma {
    typename W::V red, green, blue;
};

template <class W, Order kOrder>
inline typename W::V ChromaLanesOf(const unsigned char* at, const Constants<W, kOrder>& k) {
    const auto c = Xor(MinU8(MaxU8(W::ChromaSamples(at), k.sixteen), k.chromaMax), k.signFlip);
    return W::Spread(c, k.chromaLanes);
}

template <class W, Order kOrder>
inline Chroma<W, kOrder> ChromaOf(const unsigned char* u, const unsigned char* v, const Constants<W, kOrder>& k) {
    const auto cb = ChromaLanesOf<W>(u, k);
    const auto cr = ChromaLanesOf<W>(v, k);
    return {MulHrs(Sra16<1>(cr), k.red), Add16(MulHrs(cb, k.greenFromU), MulHrs(cr, k.greenFromV)),
            Add16(Sra16<7>(cb), Sra16<14>(cb))};
}

template <class W>
struct Channels {
    typename W::V r, g, b;  // one byte per pixel, in the order's layout
};

// L = high half of (clamp(Y, 16, 235) - 16) << 8 times 298 for the even and the odd pixel of
// each lane, as in the SSE2 kernels.
template <class W, Order kOrder>
inline Channels<W> PixelsOf(const unsigned char* luma, const Chroma<W, kOrder>& c, const Constants<W, kOrder>& k) {
    const auto y = MinU8(SubsU8(W::template Luma<kOrder>(luma, k.lumaOrder), k.sixteen), k.lumaRange);
    const auto even = MulHiU(Sll16<8>(y), k.lumaGain);
    const auto odd = MulHiU(And(y, k.oddLuma), k.lumaGain);
    return {Shuffle8(PackUs(Add16(even, c.red), Add16(odd, c.red)), k.interleave),
            Shuffle8(PackUs(Add16(even, c.green), Add16(odd, c.green)), k.interleave),
            Shuffle8(PackUs(Add16(even, c.blue), Add16(odd, c.blue)), k.interleave)};
}

// The pixels as bytes B, G, R, A.
template <class W, bool kStream = false>
inline void StoreBgra(unsigned char* out, const Channels<W>& p, typename W::V a) {
    const auto bgLo = UnpackLo8(p.b, p.g);
    const auto bgHi = UnpackHi8(p.b, p.g);
    const auto raLo = UnpackLo8(p.r, a);
    const auto raHi = UnpackHi8(p.r, a);
    W::template Store4<kStream>(out, UnpackLo16(bgLo, raLo), UnpackHi16(bgLo, raLo), UnpackLo16(bgHi, raHi),
                                UnpackHi16(bgHi, raHi));
}

template <class W, bool kAlpha, bool kStream = false>
inline void FrameStep(const unsigned char* luma, const unsigned char* alpha, unsigned char* out,
                      const Chroma<W, Order::kBgra>& c, const Constants<W, Order::kBgra>& k) {
    Channels<W> p = PixelsOf<W>(luma, c, k);
    if (kAlpha) {
        const auto a = W::template Luma<Order::kBgra>(alpha, k.lumaOrder);
        p.r = MinU8(p.r, a);
        p.g = MinU8(p.g, a);
        p.b = MinU8(p.b, a);
        StoreBgra<W, kStream>(out, p, a);
    } else {
        StoreBgra<W, kStream>(out, p, k.opaque);
    }
}

// A 16-bit layout with its shifts and masks as constants: pixel = constant | (R & redMask) <<
// redLeft | (G & greenMask) << greenLeft | B >> blueRight (the blue mask only clears bits the
// shift drops). Red and green travel together as the word G | R << 8.
template <int kRedMask, int kRedLeft, int kGreenMask, int kGreenLeft, int kBlueRight, int kConstant>
struct Layout16 {
    template <class W>
    struct Masks {
        typename W::V red = Kept(W::Set16(kRedMask << 8));
        typename W::V green = Kept(W::Set16(kGreenMask));
        typename W::V constant = Kept(W::Set16(kConstant));
    };

    template <class W>
    static typename W::V Pixels(typename W::V greenRed, typename W::V blue, const Masks<W>& m) {
        auto red = And(greenRed, m.red);
        if (kRedLeft != 8) red = Srl16<8 - kRedLeft>(red);
        auto green = And(greenRed, m.green);
        if (kGreenLeft != 0) green = Sll16<kGreenLeft>(green);
        auto pixels = Or(Or(red, green), Srl16<kBlueRight>(blue));
        if (kConstant != 0) pixels = Or(pixels, m.constant);
        return pixels;
    }
};
using Layout565 = Layout16<0xF8, 8, 0xF8, 3, 3, 0>;
using Layout555 = Layout16<0xF8, 7, 0xF8, 2, 3, 0>;
using Layout4444 = Layout16<0xF0, 4, 0xF0, 0, 4, 0xF000>;

template <class W, class Layout>
inline void Span16Step(const unsigned char* luma, const unsigned char* u, const unsigned char* v, unsigned short* out,
                       const Constants<W, Order::kRgb16>& k, const typename Layout::template Masks<W>& m) {
    const Channels<W> p = PixelsOf<W>(luma, ChromaOf<W>(u, v, k), k);
    const auto zero = W::Zero();
    const auto lo = Layout::template Pixels<W>(UnpackLo8(p.g, p.r), UnpackLo8(p.b, zero), m);
    const auto hi = Layout::template Pixels<W>(UnpackHi8(p.g, p.r), UnpackHi8(p.b, zero), m);
    W::Store2(reinterpret_cast<unsigned char*>(out), lo, hi);
}

template <class Layout>
void Span16Of(const unsigned char* luma, const unsigned char* u, const unsigned char* v, unsigned short* out,
              int blocks) {
    int b = 0;
#if defined(__AVX512BW__) && defined(__AVX512VBMI__)
    if (blocks >= 4) {
        const Constants<Wide512, Order::kRgb16> k;
        const typename Layout::template Masks<Wide512> m;
        for (; b + 4 <= blocks; b += 4) {
            Span16Step<Wide512, Layout>(luma + 16 * b, u + 8 * b, v + 8 * b, out + 16 * b, k, m);
        }
    }
#endif
#if defined(__AVX2__)
    if (b + 2 <= blocks) {
        const Constants<Wide, Order::kRgb16> k;
        const typename Layout::template Masks<Wide> m;
        for (; b + 2 <= blocks; b += 2)
            Span16Step<Wide, Layout>(luma + 16 * b, u + 8 * b, v + 8 * b, out + 16 * b, k, m);
    }
#endif
    if (b < blocks) {
        const Constants<Narrow, Order::kRgb16> k;
        const typename Layout::template Masks<Narrow> m;
        for (; b < blocks; ++b) Span16Step<Narrow, Layout>(luma + 16 * b, u + 8 * b, v + 8 * b, out + 16 * b, k, m);
    }
}

// The kernel over 16-pixel blocks: four at a time in 512-bit steps where the file is built for
// AVX-512 (not for streamed pictures, whose rows are aligned for 32-byte stores only), two at
// a time in 256-bit steps where it is built for AVX2, the rest one at a time in 128-bit steps.
struct KernelPairLanes : quenver::detail::StreamingFrame<KernelPairLanes> {
    static constexpr std::size_t kStreamAlignment = 32;
    static void EndStreaming() { _mm_sfence(); }

    template <bool kAlpha, bool kStream>
    static void FrameOf(const FrameRows_t& rows, int blocks) {
        const unsigned char* const u = rows.u;
        const unsigned char* const v = rows.v;
        const unsigned char* const luma0 = rows.luma[0];
        const unsigned char* const luma1 = rows.luma[1];
        const unsigned char* const alpha0 = rows.alpha[0];
        const unsigned char* const alpha1 = rows.alpha[1];
        unsigned char* const out0 = rows.out[0];
        unsigned char* const out1 = rows.out[1];
        const bool both = rows.count == 2;
        int b = 0;
#if defined(__AVX512BW__) && defined(__AVX512VBMI__)
        if (!kStream && blocks >= 4) {
            const Constants<Wide512, Order::kBgra> k;
            for (; b + 4 <= blocks; b += 4) {
                const auto c = ChromaOf<Wide512>(u + 8 * b, v + 8 * b, k);
                FrameStep<Wide512, kAlpha>(luma0 + 16 * b, kAlpha ? alpha0 + 16 * b : nullptr, out0 + 64 * b, c, k);
                if (both) {
                    FrameStep<Wide512, kAlpha>(luma1 + 16 * b, kAlpha ? alpha1 + 16 * b : nullptr, out1 + 64 * b, c, k);
                }
            }
        }
#endif
#if defined(__AVX2__)
        if (b + 2 <= blocks) {
            const Constants<Wide, Order::kBgra> k;
            for (; b + 2 <= blocks; b += 2) {
                const auto c = ChromaOf<Wide>(u + 8 * b, v + 8 * b, k);
                FrameStep<Wide, kAlpha, kStream>(luma0 + 16 * b, kAlpha ? alpha0 + 16 * b : nullptr, out0 + 64 * b, c,
                                                 k);
                if (both) {
                    FrameStep<Wide, kAlpha, kStream>(luma1 + 16 * b, kAlpha ? alpha1 + 16 * b : nullptr, out1 + 64 * b,
                                                     c, k);
                }
            }
        }
#endif
        if (b < blocks) {
            const Constants<Narrow, Order::kBgra> k;
            for (; b < blocks; ++b) {
                const auto c = ChromaOf<Narrow>(u + 8 * b, v + 8 * b, k);
                FrameStep<Narrow, kAlpha, kStream>(luma0 + 16 * b, kAlpha ? alpha0 + 16 * b : nullptr, out0 + 64 * b, c,
                                                   k);
                if (both) {
                    FrameStep<Narrow, kAlpha, kStream>(luma1 + 16 * b, kAlpha ? alpha1 + 16 * b : nullptr,
                                                       out1 + 64 * b, c, k);
                }
            }
        }
    }

    static void Span32(const unsigned char* luma, const unsigned char* u, const unsigned char* v, unsigned int* out,
                       int blocks) {
        auto* bytes = reinterpret_cast<unsigned char*>(out);
        int b = 0;
#if defined(__AVX512BW__) && defined(__AVX512VBMI__)
        if (blocks >= 4) {
            const Constants<Wide512, Order::kBgra> k;
            for (; b + 4 <= blocks; b += 4) {
                FrameStep<Wide512, false>(luma + 16 * b, nullptr, bytes + 64 * b,
                                          ChromaOf<Wide512>(u + 8 * b, v + 8 * b, k), k);
            }
        }
#endif
#if defined(__AVX2__)
        if (b + 2 <= blocks) {
            const Constants<Wide, Order::kBgra> k;
            for (; b + 2 <= blocks; b += 2) {
                FrameStep<Wide, false>(luma + 16 * b, nullptr, bytes + 64 * b, ChromaOf<Wide>(u + 8 * b, v + 8 * b, k),
                                       k);
            }
        }
#endif
        if (b < blocks) {
            const Constants<Narrow, Order::kBgra> k;
            for (; b < blocks; ++b) {
                FrameStep<Narrow, false>(luma + 16 * b, nullptr, bytes + 64 * b,
                                         ChromaOf<Narrow>(u + 8 * b, v + 8 * b, k), k);
            }
        }
    }

    // Formats other than 5 and 6 pack as 4, as the references do.
    static void Span16(const unsigned char* luma, const unsigned char* u, const unsigned char* v, unsigned short* out,
                       int blocks, EPixelFormat format) {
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

#endif
