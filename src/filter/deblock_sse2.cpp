// SSE2 variants of the deblocking kernels: eight lines per register in 16-bit lanes. The
// filter's values stay small (2w - 5x + 5y - 2z within +-1785), so 16 bits hold every step;
// |x / 8| truncated toward zero is |x| >> 3, and (v3 - v4) / 2 truncated toward zero is its
// magnitude's half with the sign put back. v3' and v4' lie between v3 and v4.
// Columns: the eight samples of eight rows around an edge are transposed by byte, 16-bit and
// 32-bit interleaves; only the two changed columns are written back, two bytes a row.
#include "filter/deblock_dsp.h"

#if defined(QUENVER_SIMD_X86_64)

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

namespace {

inline __m128i Load8(const unsigned char* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Abs(__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x)); }

// 2w - 5x + 5y - 2z.
inline __m128i StepSum(__m128i w, __m128i x, __m128i y, __m128i z) {
    const __m128i wz = _mm_sub_epi16(w, z);
    const __m128i yx = _mm_sub_epi16(y, x);
    return _mm_add_epi16(_mm_add_epi16(wz, wz), _mm_add_epi16(_mm_slli_epi16(yx, 2), yx));
}

// The filter on lines v[0..7] (16-bit lanes) at strength s: v[3] and v[4] change.
inline void Filter(__m128i* v, __m128i s) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i x0 = StepSum(v[2], v[3], v[4], v[5]);
    const __m128i m0 = _mm_srli_epi16(Abs(x0), 3);
    const __m128i m1 = _mm_srli_epi16(Abs(StepSum(v[0], v[1], v[2], v[3])), 3);
    const __m128i m2 = _mm_srli_epi16(Abs(StepSum(v[4], v[5], v[6], v[7])), 3);
    const __m128i t = _mm_sub_epi16(m0, _mm_min_epi16(m0, _mm_min_epi16(m1, m2)));
    const __m128i diff = _mm_srli_epi16(_mm_add_epi16(_mm_slli_epi16(t, 2), t), 3);
    // -sign(a0) diff: diff where x0 < 0, -diff elsewhere (diff is 0 where x0 is).
    const __m128i negative = _mm_srai_epi16(x0, 15);
    __m128i d = _mm_sub_epi16(_mm_xor_si128(_mm_sub_epi16(zero, diff), negative), negative);
    const __m128i h = _mm_sub_epi16(v[3], v[4]);
    const __m128i hs = _mm_srai_epi16(h, 15);
    const __m128i half = _mm_sub_epi16(_mm_xor_si128(_mm_srli_epi16(Abs(h), 1), hs), hs);
    d = _mm_min_epi16(_mm_max_epi16(d, _mm_min_epi16(half, zero)), _mm_max_epi16(half, zero));
    d = _mm_and_si128(d, _mm_cmplt_epi16(m0, s));
    v[3] = _mm_sub_epi16(v[3], d);
    v[4] = _mm_add_epi16(v[4], d);
}

void DeblockRowsSse2(unsigned char* p, int stride, const uint8_t* strengths, int count) {
    const __m128i zero = _mm_setzero_si128();
    const std::ptrdiff_t s = stride;
    int k = 0;
    // Two segments a time: 16 columns, the low eight lanes at one strength, the high at the next.
    for (; k + 1 < count; k += 2, p += 16) {
        if ((strengths[k] | strengths[k + 1]) == 0) continue;
        __m128i lo[8], hi[8];
        for (int r = 0; r < 8; ++r) {
            const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + (r - 4) * s));
            lo[r] = _mm_unpacklo_epi8(row, zero);
            hi[r] = _mm_unpackhi_epi8(row, zero);
        }
        Filter(lo, _mm_set1_epi16(short(strengths[k])));
        Filter(hi, _mm_set1_epi16(short(strengths[k + 1])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p - s), _mm_packus_epi16(lo[3], hi[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(lo[4], hi[4]));
    }
    for (; k < count; ++k, p += 8) {
        if (strengths[k] == 0) continue;
        __m128i v[8];
        for (int r = 0; r < 8; ++r) v[r] = _mm_unpacklo_epi8(Load8(p + (r - 4) * s), zero);
        Filter(v, _mm_set1_epi16(short(strengths[k])));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p - s), _mm_packus_epi16(v[3], v[3]));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v[4], v[4]));
    }
}

inline void Store2(unsigned char* p, int w) {
    const uint16_t pair = uint16_t(w);
    std::memcpy(p, &pair, 2);
}

void DeblockColumnsSse2(unsigned char* p, int stride, const uint8_t* strengths, int count) {
    const __m128i zero = _mm_setzero_si128();
    const std::ptrdiff_t s = stride;
    for (int k = 0; k < count; ++k, p += 8) {
        if (strengths[k] == 0) continue;
        unsigned char* q = p - 4;
        // Rows 0..7, eight bytes each, transposed into columns 0..7 (two a register).
        const __m128i r01 = _mm_unpacklo_epi8(Load8(q), Load8(q + s));
        const __m128i r23 = _mm_unpacklo_epi8(Load8(q + 2 * s), Load8(q + 3 * s));
        const __m128i r45 = _mm_unpacklo_epi8(Load8(q + 4 * s), Load8(q + 5 * s));
        const __m128i r67 = _mm_unpacklo_epi8(Load8(q + 6 * s), Load8(q + 7 * s));
        const __m128i t0 = _mm_unpacklo_epi16(r01, r23);  // columns 0..3 of rows 0..3
        const __m128i t1 = _mm_unpackhi_epi16(r01, r23);  // columns 4..7 of rows 0..3
        const __m128i t2 = _mm_unpacklo_epi16(r45, r67);
        const __m128i t3 = _mm_unpackhi_epi16(r45, r67);
        const __m128i c01 = _mm_unpacklo_epi32(t0, t2);
        const __m128i c23 = _mm_unpackhi_epi32(t0, t2);
        const __m128i c45 = _mm_unpacklo_epi32(t1, t3);
        const __m128i c67 = _mm_unpackhi_epi32(t1, t3);
        __m128i v[8] = {_mm_unpacklo_epi8(c01, zero), _mm_unpackhi_epi8(c01, zero), _mm_unpacklo_epi8(c23, zero),
                        _mm_unpackhi_epi8(c23, zero), _mm_unpacklo_epi8(c45, zero), _mm_unpackhi_epi8(c45, zero),
                        _mm_unpacklo_epi8(c67, zero), _mm_unpackhi_epi8(c67, zero)};
        Filter(v, _mm_set1_epi16(short(strengths[k])));
        // v3' and v4' of row r as one 16-bit lane: the bytes at columns 3 and 4; four rows a
        // 64-bit word, taken out to a general register and stored two bytes at a time.
        const __m128i pairs = _mm_unpacklo_epi8(_mm_packus_epi16(v[3], v[3]), _mm_packus_epi16(v[4], v[4]));
        uint64_t low = uint64_t(_mm_cvtsi128_si64(pairs));
        uint64_t high = uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(pairs, pairs)));
        for (int r = 0; r < 4; ++r, low >>= 16, high >>= 16) {
            Store2(q + 3 + r * s, int(low & 0xffff));
            Store2(q + 3 + (r + 4) * s, int(high & 0xffff));
        }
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
