// SSE2 variants of the deblocking kernels: eight edge positions per register in 16-bit lanes.
// The filter's values stay small (A - 4B + 4C - D within +-2040), so 16 bits hold every step;
// divisions truncate toward zero by adding the divisor less one to negative values before the
// arithmetic shift. B' and C' are clamped by the unsigned-saturating pack; A' and D' lie
// between A and D.
// Columns: the four samples of eight rows around an edge are gathered with 32-bit loads and
// transposed by three byte interleaves (each rotates the index bits of the 32 bytes by one,
// so five give the identity: two more transpose back).
#include "filter/deblock_dsp.h"

#if defined(QUENVER_SIMD_X86_64)

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

namespace {

inline __m128i Load8(const unsigned char* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void Store8(unsigned char* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

// The filter on A, B, C, D in 16-bit lanes at strength s.
inline void Filter(__m128i& a, __m128i& b, __m128i& c, __m128i& d, __m128i s) {
    const __m128i zero = _mm_setzero_si128();
    // Lanes whose sides are not flat (|A - B| or |C - D| above s) keep their samples.
    const __m128i ab = _mm_sub_epi16(a, b);
    const __m128i cd = _mm_sub_epi16(c, d);
    const __m128i rough = _mm_or_si128(_mm_cmpgt_epi16(_mm_max_epi16(ab, _mm_sub_epi16(zero, ab)), s),
                                       _mm_cmpgt_epi16(_mm_max_epi16(cd, _mm_sub_epi16(zero, cd)), s));
    const __m128i x = _mm_add_epi16(_mm_sub_epi16(a, d), _mm_slli_epi16(_mm_sub_epi16(c, b), 2));
    const __m128i delta = _mm_srai_epi16(_mm_add_epi16(x, _mm_and_si128(_mm_srai_epi16(x, 15), _mm_set1_epi16(7))), 3);
    const __m128i sign = _mm_srai_epi16(delta, 15);
    const __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(delta, sign), sign);
    const __m128i over = _mm_max_epi16(_mm_sub_epi16(magnitude, s), zero);
    const __m128i ramp = _mm_max_epi16(_mm_sub_epi16(magnitude, _mm_add_epi16(over, over)), zero);
    const __m128i d1 = _mm_andnot_si128(rough, _mm_sub_epi16(_mm_xor_si128(ramp, sign), sign));
    const __m128i y = _mm_sub_epi16(a, d);
    const __m128i quarter = _mm_srai_epi16(_mm_add_epi16(y, _mm_and_si128(_mm_srai_epi16(y, 15), _mm_set1_epi16(3))),
                                           2);
    const __m128i limit = _mm_srli_epi16(ramp, 1);
    const __m128i d2 = _mm_andnot_si128(rough,
                                        _mm_min_epi16(_mm_max_epi16(quarter, _mm_sub_epi16(zero, limit)), limit));
    a = _mm_sub_epi16(a, d2);
    b = _mm_add_epi16(b, d1);
    c = _mm_sub_epi16(c, d1);
    d = _mm_add_epi16(d, d2);
}

void DeblockRowsSse2(unsigned char* p, int stride, const uint8_t* strengths, int count) {
    const __m128i zero = _mm_setzero_si128();
    const std::ptrdiff_t s = stride;
    int k = 0;
    // Two segments a time: 16 columns, the low eight lanes at one strength, the high at the next.
    for (; k + 1 < count; k += 2, p += 16) {
        if ((strengths[k] | strengths[k + 1]) == 0) continue;
        const __m128i rows[4] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 2 * s)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - s)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + s))};
        __m128i lo[4], hi[4];
        for (int r = 0; r < 4; ++r) {
            lo[r] = _mm_unpacklo_epi8(rows[r], zero);
            hi[r] = _mm_unpackhi_epi8(rows[r], zero);
        }
        Filter(lo[0], lo[1], lo[2], lo[3], _mm_set1_epi16(short(strengths[k])));
        Filter(hi[0], hi[1], hi[2], hi[3], _mm_set1_epi16(short(strengths[k + 1])));
        for (int r = 0; r < 4; ++r) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + (r - 2) * s), _mm_packus_epi16(lo[r], hi[r]));
        }
    }
    for (; k < count; ++k, p += 8) {
        if (strengths[k] == 0) continue;
        __m128i a = _mm_unpacklo_epi8(Load8(p - 2 * s), zero);
        __m128i b = _mm_unpacklo_epi8(Load8(p - s), zero);
        __m128i c = _mm_unpacklo_epi8(Load8(p), zero);
        __m128i d = _mm_unpacklo_epi8(Load8(p + s), zero);
        Filter(a, b, c, d, _mm_set1_epi16(short(strengths[k])));
        Store8(p - 2 * s, _mm_packus_epi16(a, a));
        Store8(p - s, _mm_packus_epi16(b, b));
        Store8(p, _mm_packus_epi16(c, c));
        Store8(p + s, _mm_packus_epi16(d, d));
    }
}

inline __m128i Load4(const unsigned char* p) {
    int v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

inline void Store4(unsigned char* p, __m128i v) {
    const int w = _mm_cvtsi128_si32(v);
    std::memcpy(p, &w, 4);
}

// Rows r .. r + 3, four bytes each, in one register.
inline __m128i LoadQuad(const unsigned char* p, std::ptrdiff_t s) {
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(Load4(p), Load4(p + s)),
                              _mm_unpacklo_epi32(Load4(p + 2 * s), Load4(p + 3 * s)));
}

inline void StoreQuad(unsigned char* p, std::ptrdiff_t s, __m128i v) {
    Store4(p, v);
    Store4(p + s, _mm_srli_si128(v, 4));
    Store4(p + 2 * s, _mm_srli_si128(v, 8));
    Store4(p + 3 * s, _mm_srli_si128(v, 12));
}

inline void Interleave(__m128i& x, __m128i& y) {
    const __m128i lo = _mm_unpacklo_epi8(x, y);
    y = _mm_unpackhi_epi8(x, y);
    x = lo;
}

void DeblockColumnsSse2(unsigned char* p, int stride, const uint8_t* strengths, int count) {
    const __m128i zero = _mm_setzero_si128();
    const std::ptrdiff_t s = stride;
    for (int k = 0; k < count; ++k, p += 8) {
        if (strengths[k] == 0) continue;
        __m128i x0 = LoadQuad(p - 2, s);          // rows 0..3: A B C D each
        __m128i x1 = LoadQuad(p - 2 + 4 * s, s);  // rows 4..7
        Interleave(x0, x1);
        Interleave(x0, x1);
        Interleave(x0, x1);  // x0: A of rows 0..7, then B; x1: C, then D
        __m128i a = _mm_unpacklo_epi8(x0, zero);
        __m128i b = _mm_unpackhi_epi8(x0, zero);
        __m128i c = _mm_unpacklo_epi8(x1, zero);
        __m128i d = _mm_unpackhi_epi8(x1, zero);
        Filter(a, b, c, d, _mm_set1_epi16(short(strengths[k])));
        x0 = _mm_packus_epi16(a, b);
        x1 = _mm_packus_epi16(c, d);
        Interleave(x0, x1);
        Interleave(x0, x1);
        StoreQuad(p - 2, s, x0);
        StoreQuad(p - 2 + 4 * s, s, x1);
    }
}

}  // namespace

namespace quenver::detail {

void InitDeblockDspSse2(DeblockDsp& dsp) {
    dsp.rows = DeblockRowsSse2;
    dsp.columns = DeblockColumnsSse2;
}

}  // namespace quenver::detail

#endif
