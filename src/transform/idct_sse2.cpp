// SSE2 variants of the inverse DCT family: 16-bit lanes for the blocks whose first pass
// provably fits them, 32-bit lanes (the shared code of idct_lanes.h) for every other block.
//
// 16-bit lanes. Each butterfly output is a sum of products x_k * W[n][k] (the reference's
// products regrouped, the same value modulo 2^32; W below), formed by pmaddwd two inputs at a
// time: exact 32-bit products and sums. The first pass's outputs are Sar(sum + 2^10, 11); with
// |x| <= 2048 in row 0 of the block (gain 8192 each) and |x| <= 949 in rows 1..7 (their gains
// add up to at most 53022 per output) the sum stays below 24576 * 2^11 + 8192 * 2^11 - 2^10,
// so every first-pass output lies in -32768..32767 and packs into 16 bits exactly, and with
// no sum wrapping the DC shortcuts give the butterfly's own values. The decoder's coefficients
// (at most 2047 in magnitude, dequantised) nearly always qualify; a block that does not goes
// to the 32-bit lanes. The second pass's sums (at most 61214 * 32767 + 2^17) fit 32 bits and
// Sar(., 18) leaves -7653..7652: the reference's low 16 bits are the value itself. Intra
// samples of 4096 and above become 0 as the reference's packed clip makes them (its DC-only
// rows stay within -1024..1024, where both of its clamps agree).
//
// SSE2 has no 32-bit low multiply. Every constant is below 2^16, so x * k modulo 2^32 is
// lo(xl * k) + ((hi(xl * k) + lo(xh * k)) << 16) for the 16-bit halves xl, xh of each lane:
// pmullw gives lo(xl * k) and lo(xh * k) in place, pmulhuw gives hi(xl * k), shifted up into
// the high half (its own high half, hi(xh * k), falls off the lane).
#include "transform/transform_dsp.h"

#if defined(QUENVER_SIMD_X86_64)

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "transform/idct_lanes.h"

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

// pmaddwd weights: a for the first input of a pair (the low lane), b for the second.
inline __m128i Weights(int a, int b) {
    return _mm_set1_epi32(int((uint32_t(uint16_t(b)) << 16) | uint32_t(uint16_t(a))));
}

// One butterfly over eight 16-bit lane vectors x[0..7] (x[k] holds input k of eight 1-D
// transforms); y[n] and y[8 + n] receive output n of transforms 0..3 and 4..7, as 32 bits.
// Even part: e0 = 8192 (x0 + x4) + 10703 x2 + 4433 x6, e1 = 8192 (x0 - x4) + 4433 x2 - 10704 x6,
// e2 = 8192 (x0 - x4) - 4433 x2 + 10704 x6, e3 = 8192 (x0 + x4) - 10703 x2 - 4433 x6. Odd part:
// o0 = 2260 x1 - 6436 x3 + 9633 x5 - 11363 x7, o1 = 6437 x1 - 11362 x3 + 2261 x5 + 9633 x7,
// o2 = 9633 x1 - 2259 x3 - 11362 x5 - 6436 x7, o3 = 11363 x1 + 9633 x3 + 6437 x5 + 2260 x7.
template <int kShift, bool kFour, int kHalves>
inline void Butterfly16(const __m128i (&x)[8], __m128i bias, __m128i (&y)[16]) {
    for (int half = 0; half < kHalves; ++half) {
        const auto pair = [half](__m128i a, __m128i b) {
            return half == 0 ? _mm_unpacklo_epi16(a, b) : _mm_unpackhi_epi16(a, b);
        };
        const __m128i x04 = pair(x[0], x[4]), x26 = pair(x[2], x[6]), x13 = pair(x[1], x[3]);
        const __m128i p0 = _mm_add_epi32(_mm_madd_epi16(x04, Weights(8192, 8192)), bias);
        const __m128i p1 = kFour ? p0 : _mm_add_epi32(_mm_madd_epi16(x04, Weights(8192, -8192)), bias);
        const __m128i q0 = _mm_madd_epi16(x26, Weights(10703, 4433));
        const __m128i q1 = _mm_madd_epi16(x26, Weights(4433, -10704));
        const __m128i e0 = _mm_add_epi32(p0, q0), e3 = _mm_sub_epi32(p0, q0);
        const __m128i e1 = _mm_add_epi32(p1, q1), e2 = _mm_sub_epi32(p1, q1);
        __m128i o0 = _mm_madd_epi16(x13, Weights(2260, -6436));
        __m128i o1 = _mm_madd_epi16(x13, Weights(6437, -11362));
        __m128i o2 = _mm_madd_epi16(x13, Weights(9633, -2259));
        __m128i o3 = _mm_madd_epi16(x13, Weights(11363, 9633));
        if constexpr (!kFour) {
            const __m128i x57 = pair(x[5], x[7]);
            o0 = _mm_add_epi32(o0, _mm_madd_epi16(x57, Weights(9633, -11363)));
            o1 = _mm_add_epi32(o1, _mm_madd_epi16(x57, Weights(2261, 9633)));
            o2 = _mm_add_epi32(o2, _mm_madd_epi16(x57, Weights(-11362, -6436)));
            o3 = _mm_add_epi32(o3, _mm_madd_epi16(x57, Weights(6437, 2260)));
        }
        __m128i* out = y + 8 * half;
        out[0] = _mm_srai_epi32(_mm_add_epi32(e0, o3), kShift);
        out[1] = _mm_srai_epi32(_mm_add_epi32(e1, o2), kShift);
        out[2] = _mm_srai_epi32(_mm_add_epi32(e2, o1), kShift);
        out[3] = _mm_srai_epi32(_mm_add_epi32(e3, o0), kShift);
        out[4] = _mm_srai_epi32(_mm_sub_epi32(e3, o0), kShift);
        out[5] = _mm_srai_epi32(_mm_sub_epi32(e2, o1), kShift);
        out[6] = _mm_srai_epi32(_mm_sub_epi32(e1, o2), kShift);
        out[7] = _mm_srai_epi32(_mm_sub_epi32(e0, o3), kShift);
    }
    if constexpr (kHalves == 1) {
        for (int n = 8; n < 16; ++n) y[n] = _mm_setzero_si128();
    }
}

inline void Transpose8x8(__m128i (&v)[8]) {
    __m128i a[8], b[8];
    for (int i = 0; i < 4; ++i) {
        a[2 * i] = _mm_unpacklo_epi16(v[2 * i], v[2 * i + 1]);
        a[2 * i + 1] = _mm_unpackhi_epi16(v[2 * i], v[2 * i + 1]);
    }
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            b[4 * i + 2 * j] = _mm_unpacklo_epi32(a[4 * i + j], a[4 * i + j + 2]);
            b[4 * i + 2 * j + 1] = _mm_unpackhi_epi32(a[4 * i + j], a[4 * i + j + 2]);
        }
    }
    for (int i = 0; i < 4; ++i) {
        v[2 * i] = _mm_unpacklo_epi64(b[i], b[i + 4]);
        v[2 * i + 1] = _mm_unpackhi_epi64(b[i], b[i + 4]);
    }
}

// Any lane of v outside -bound..bound.
inline __m128i OutOf(__m128i v, int bound) {
    return _mm_or_si128(_mm_cmpgt_epi32(v, _mm_set1_epi32(bound)), _mm_cmpgt_epi32(_mm_set1_epi32(-bound), v));
}

// The block in 16-bit lanes: false (nothing read beyond the coefficients, nothing written)
// when a coefficient lies outside the bounds above. Otherwise the first pass's outputs go back
// to the coefficients (columns 0..3 only when kTen, as the ten-coefficient reference leaves
// the others) and rows[n] holds output row n as eight 16-bit samples. kTen reads only the
// ten-coefficient reference's entries and takes every other one as zero.
template <bool kTen>
inline bool Transform16(int* c, __m128i (&rows)[8]) {
    __m128i lo[8], hi[8];
    __m128i outside = _mm_setzero_si128();
    for (int k = 0; k < 8; ++k) {
        lo[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 8 * k));
        hi[k] = kTen ? _mm_setzero_si128() : _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 8 * k + 4));
    }
    if constexpr (kTen) {
        lo[1] = _mm_and_si128(lo[1], _mm_set_epi32(0, -1, -1, -1));
        lo[2] = _mm_and_si128(lo[2], _mm_set_epi32(0, 0, -1, -1));
        lo[3] = _mm_and_si128(lo[3], _mm_set_epi32(0, 0, -1, -1));
        for (int k = 4; k < 8; ++k) lo[k] = _mm_setzero_si128();
    }
    for (int k = 0; k < 8; ++k) {
        const int bound = k == 0 ? 2048 : 949;
        outside = _mm_or_si128(outside, _mm_or_si128(OutOf(lo[k], bound), OutOf(hi[k], bound)));
    }
    if (_mm_movemask_epi8(outside) != 0) return false;

    // Reduced butterflies where the block allows: rows 4..7 zero drop inputs 4..7 of the
    // first pass; columns 4..7 zero leave its columns 4..7 zero (a zero column gives 0) and
    // drop inputs 4..7 of the second. The ten-coefficient block is always the latter.
    __m128i upper = _mm_setzero_si128(), right = _mm_setzero_si128();
    for (int k = 0; k < 8; ++k) {
        if (k >= 4) upper = _mm_or_si128(upper, _mm_or_si128(lo[k], hi[k]));
        right = _mm_or_si128(right, hi[k]);
    }
    const bool rowsFour = kTen || _mm_movemask_epi8(_mm_cmpeq_epi32(upper, _mm_setzero_si128())) == 0xFFFF;
    const bool columnsFour = kTen || _mm_movemask_epi8(_mm_cmpeq_epi32(right, _mm_setzero_si128())) == 0xFFFF;

    __m128i x[8], y[16];
    for (int k = 0; k < 8; ++k) x[k] = _mm_packs_epi32(lo[k], hi[k]);
    const __m128i bias1 = _mm_set1_epi32(1 << 10);
    if (rowsFour && columnsFour) {
        Butterfly16<11, true, 1>(x, bias1, y);
    } else if (rowsFour) {
        Butterfly16<11, true, 2>(x, bias1, y);
    } else {
        Butterfly16<11, false, 2>(x, bias1, y);
    }
    for (int n = 0; n < 8; ++n) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c + 8 * n), y[n]);
        if (!kTen) _mm_storeu_si128(reinterpret_cast<__m128i*>(c + 8 * n + 4), y[8 + n]);
        x[n] = _mm_packs_epi32(y[n], y[8 + n]);  // row n of the first pass
    }
    Transpose8x8(x);  // x[k]: entry k of every row
    const __m128i bias2 = _mm_set1_epi32(1 << 17);
    if (columnsFour) {
        Butterfly16<18, true, 2>(x, bias2, y);
    } else {
        Butterfly16<18, false, 2>(x, bias2, y);
    }
    for (int n = 0; n < 8; ++n) rows[n] = _mm_packs_epi32(y[n], y[8 + n]);  // sample n of every row
    Transpose8x8(rows);
    return true;
}

inline void StoreSamples16(const __m128i (&rows)[8], short* output, int stride) {
    for (int n = 0; n < 8; ++n) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + std::ptrdiff_t(n) * stride), rows[n]);
    }
}

}  // namespace

namespace quenver::detail {

void InvDctFixedPointSse2(int* coefficients, short* output, int stride) {
    __m128i rows[8];
    if (Transform16<false>(coefficients, rows)) {
        StoreSamples16(rows, output, stride);
    } else {
        Lanes::Full(coefficients, output, stride);
    }
}

void InvDct10FixedPointSse2(int* coefficients, short* output, int stride) {
    __m128i rows[8];
    if (Transform16<true>(coefficients, rows)) {
        StoreSamples16(rows, output, stride);
    } else {
        Lanes::Ten(coefficients, output, stride);
    }
}

void InvDct1FixedPointSse2(int* coefficients, short* output, int stride) {
    const __m128i value = _mm_set1_epi16(LowShort(Sar(uint32_t(coefficients[0]) + 4u, 3)));
    for (int n = 0; n < 8; ++n) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + std::ptrdiff_t(n) * stride), value);
    }
}

void InvDctFixedPointIntraSse2(int* coefficients, unsigned char* output, int stride) {
    __m128i rows[8];
    if (!Transform16<false>(coefficients, rows)) {
        Lanes::Intra(coefficients, output, stride);
        return;
    }
    const __m128i limit = _mm_set1_epi16(4095);
    for (int n = 0; n < 8; n += 2) {
        const __m128i a = _mm_or_si128(rows[n], _mm_cmpgt_epi16(rows[n], limit));
        const __m128i b = _mm_or_si128(rows[n + 1], _mm_cmpgt_epi16(rows[n + 1], limit));
        const __m128i bytes = _mm_packus_epi16(a, b);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(output + std::ptrdiff_t(n) * stride), bytes);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(output + std::ptrdiff_t(n + 1) * stride),
                         _mm_unpackhi_epi64(bytes, bytes));
    }
}

void InitTransformDspSse2(TransformDsp& dsp) {
    dsp.invDctFixedPoint = InvDctFixedPointSse2;
    dsp.invDct10FixedPoint = InvDct10FixedPointSse2;
    dsp.invDct1FixedPoint = InvDct1FixedPointSse2;
    dsp.invDctFixedPointIntra = InvDctFixedPointIntraSse2;
}

}  // namespace quenver::detail

#endif
