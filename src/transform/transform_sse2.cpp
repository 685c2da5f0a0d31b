// SSE2 variants of the inverse DCT family: the 16-bit lanes of idct_lanes16.h for the blocks
// whose first pass provably fits them, the 32-bit lanes of idct_lanes32.h for every other block.
//
// SSE2 has no 32-bit low multiply. Every constant is below 2^16, so x * k modulo 2^32 is
// lo(xl * k) + ((hi(xl * k) + lo(xh * k)) << 16) for the 16-bit halves xl, xh of each lane:
// pmullw gives lo(xl * k) and lo(xh * k) in place, pmulhuw gives hi(xl * k), shifted up into
// the high half (its own high half, hi(xh * k), falls off the lane).
#include "transform/transform_dsp.h"

#if defined(QUENVER_SIMD_X86_64)

#include <emmintrin.h>

#include <cstdint>

#include "transform/idct_lanes32.h"
#include "transform/idct_lanes16.h"

namespace {

struct Sse2Ops {
    using V = __m128i;

    static V Load(const int* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void Store(int* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static V Set(uint32_t k) { return _mm_set1_epi32(int(k)); }
    static V Lanes(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return _mm_set_epi32(int(d), int(c), int(b), int(a));
    }
    static V Add(V a, V b) { return _mm_add_epi32(a, b); }
    static V Sub(V a, V b) { return _mm_sub_epi32(a, b); }
    static V Or(V a, V b) { return _mm_or_si128(a, b); }
    static V And(V a, V b) { return _mm_and_si128(a, b); }
    static V AndNot(V a, V b) { return _mm_andnot_si128(a, b); }  // ~a & b
    template <uint32_t kFactor>
    static V Mul(V x) {
        static_assert(kFactor < 0x8000u, "16-bit constants only");
        const __m128i k = _mm_set1_epi16(short(kFactor));
        return _mm_add_epi32(_mm_mullo_epi16(x, k), _mm_slli_epi32(_mm_mulhi_epu16(x, k), 16));
    }
    template <unsigned kShift>
    static V Shl(V x) {
        return _mm_slli_epi32(x, kShift);
    }
    template <unsigned kShift>
    static V Sar(V x) {
        return _mm_srai_epi32(x, kShift);
    }
    static V ZeroLanes(V v) { return _mm_cmpeq_epi32(v, _mm_setzero_si128()); }
    static V Select(V mask, V a, V b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }
    static V GreaterThan(V a, V b) { return _mm_cmpgt_epi32(a, b); }
    static V SignExtend16(V v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); }
    static void Transpose(V& a, V& b, V& c, V& d) {
        const __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpacklo_epi32(c, d);
        const __m128i t2 = _mm_unpackhi_epi32(a, b), t3 = _mm_unpackhi_epi32(c, d);
        a = _mm_unpacklo_epi64(t0, t1);
        b = _mm_unpackhi_epi64(t0, t1);
        c = _mm_unpacklo_epi64(t2, t3);
        d = _mm_unpackhi_epi64(t2, t3);
    }
    // Low 16 bits of samples 0..3 (lo) and 4..7 (hi); sign-extended first, so the saturating
    // pack is exact.
    static void StoreShorts(short* p, V lo, V hi) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(SignExtend16(lo), SignExtend16(hi)));
    }
    // Lanes already in -32768..32767, clamped to 0..255.
    static void StoreClampedBytes(unsigned char* p, V lo, V hi) {
        const __m128i words = _mm_packs_epi32(lo, hi);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(words, words));
    }
};

using Lanes = quenver::detail::IdctLanes<Sse2Ops>;

// The 16-bit lanes on one block per register.
struct WordsSse2Ops {
    using V = __m128i;
    static constexpr int kBlocks = 1;
    static V Load(int* const (&c)[1], int offset) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(c[0] + offset));
    }
    static void Store(int* const (&c)[1], int offset, V v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c[0] + offset), v);
    }
    static V Zero() { return _mm_setzero_si128(); }
    static V Set(int k) { return _mm_set1_epi32(k); }
    static V Set16(short k) { return _mm_set1_epi16(k); }
    static V Lanes(int a, int b, int c, int d) { return _mm_setr_epi32(a, b, c, d); }
    static V Madd(V a, V b) { return _mm_madd_epi16(a, b); }
    static V Add(V a, V b) { return _mm_add_epi32(a, b); }
    static V Sub(V a, V b) { return _mm_sub_epi32(a, b); }
    template <int kShift>
    static V Sar(V v) {
        return _mm_srai_epi32(v, kShift);
    }
    static V And(V a, V b) { return _mm_and_si128(a, b); }
    static V Or(V a, V b) { return _mm_or_si128(a, b); }
    static V GreaterThan(V a, V b) { return _mm_cmpgt_epi32(a, b); }
    static V GreaterThan16(V a, V b) { return _mm_cmpgt_epi16(a, b); }
    static bool AllZero(V v) { return _mm_movemask_epi8(_mm_cmpeq_epi32(v, _mm_setzero_si128())) == 0xFFFF; }
    static V Packs(V a, V b) { return _mm_packs_epi32(a, b); }
    static V Packus(V a, V b) { return _mm_packus_epi16(a, b); }
    static V UnpackLo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
    static V UnpackHi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
    static V UnpackLo32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
    static V UnpackHi32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
    static V UnpackLo64(V a, V b) { return _mm_unpacklo_epi64(a, b); }
    static V UnpackHi64(V a, V b) { return _mm_unpackhi_epi64(a, b); }
    static void StoreRow(short* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static void StoreLow64(unsigned char* p, V v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
};

using Members = quenver::detail::IdctWordsMembers<WordsSse2Ops, Lanes>;

}  // namespace

namespace quenver::detail {

void InvDctFixedPointSse2(int* coefficients, short* output, int stride) { Members::Full(coefficients, output, stride); }

void InvDct10FixedPointSse2(int* coefficients, short* output, int stride) {
    Members::Ten(coefficients, output, stride);
}

void InvDct1FixedPointSse2(int* coefficients, short* output, int stride) { Members::Dc(coefficients, output, stride); }

void InvDctFixedPointIntraSse2(int* coefficients, unsigned char* output, int stride) {
    Members::Intra(coefficients, output, stride);
}

void InitTransformDspSse2(TransformDsp& dsp) {
    dsp.invDctFixedPoint = InvDctFixedPointSse2;
    dsp.invDct10FixedPoint = InvDct10FixedPointSse2;
    dsp.invDct1FixedPoint = InvDct1FixedPointSse2;
    dsp.invDctFixedPointIntra = InvDctFixedPointIntraSse2;
    dsp.invDctFixedPointPair = TwiceOf<InvDctFixedPointSse2>;
    dsp.invDct10FixedPointPair = TwiceOf<InvDct10FixedPointSse2>;
    dsp.invDctFixedPointIntraPair = TwiceOfIntra<InvDctFixedPointIntraSse2>;
}

}  // namespace quenver::detail

#endif
