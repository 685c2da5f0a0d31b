// AVX2 variants of the deblocking kernels: sixteen lines per register in 16-bit lanes, the
// filter of the SSE2 file (see there for the value ranges) on twice the lanes.
// Rows: 32 columns (four segments) a time; a register's low 128-bit half holds segments k and
// k + 2, its high half k + 1 and k + 3, as the per-half byte interleaves leave them.
// Columns: two segments a time (the next two to filter), each row's 8 bytes of the first in the
// low half and of the second in the high half; the transpose of the SSE2 file then runs in both
// halves at once.
#include "filter/deblock_dsp.h"

#if defined(QUENVER_SIMD_X86_64)

#include <immintrin.h>

#include <cstddef>
#include <cstring>

namespace {

inline __m256i Abs(__m256i x) { return _mm256_abs_epi16(x); }

// 2w - 5x + 5y - 2z.
inline __m256i StepSum(__m256i w, __m256i x, __m256i y, __m256i z) {
    const __m256i wz = _mm256_sub_epi16(w, z);
    const __m256i yx = _mm256_sub_epi16(y, x);
    return _mm256_add_epi16(_mm256_add_epi16(wz, wz), _mm256_add_epi16(_mm256_slli_epi16(yx, 2), yx));
}

// The filter on lines v[0..7] (16-bit lanes) at strengths s: v[3] and v[4] change.
inline void Filter(__m256i* v, __m256i s) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i x0 = StepSum(v[2], v[3], v[4], v[5]);
    const __m256i m0 = _mm256_srli_epi16(Abs(x0), 3);
    const __m256i m1 = _mm256_srli_epi16(Abs(StepSum(v[0], v[1], v[2], v[3])), 3);
    const __m256i m2 = _mm256_srli_epi16(Abs(StepSum(v[4], v[5], v[6], v[7])), 3);
    const __m256i t = _mm256_sub_epi16(m0, _mm256_min_epi16(m0, _mm256_min_epi16(m1, m2)));
    const __m256i diff = _mm256_srli_epi16(_mm256_add_epi16(_mm256_slli_epi16(t, 2), t), 3);
    // -sign(a0) diff: diff where x0 < 0, -diff elsewhere (sign_epi16 gives 0 where x0 is 0,
    // and diff is 0 there anyway).
    __m256i d = _mm256_sign_epi16(diff, _mm256_sub_epi16(zero, x0));
    const __m256i h = _mm256_sub_epi16(v[3], v[4]);
    const __m256i half = _mm256_sign_epi16(_mm256_srli_epi16(Abs(h), 1), h);
    d = _mm256_min_epi16(_mm256_max_epi16(d, _mm256_min_epi16(half, zero)), _mm256_max_epi16(half, zero));
    d = _mm256_and_si256(d, _mm256_cmpgt_epi16(s, m0));
    v[3] = _mm256_sub_epi16(v[3], d);
    v[4] = _mm256_add_epi16(v[4], d);
}

// Strength a of lanes 0..7, b of lanes 8..15.
inline __m256i Strengths(int a, int b) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_set1_epi16(short(a))), _mm_set1_epi16(short(b)), 1);
}

void DeblockRowsAvx2(unsigned char* p, int stride, const uint8_t* strengths, int count) {
    const __m256i zero = _mm256_setzero_si256();
    const std::ptrdiff_t s = stride;
    int k = 0;
    for (; k + 3 < count; k += 4, p += 32) {
        if ((strengths[k] | strengths[k + 1] | strengths[k + 2] | strengths[k + 3]) == 0) continue;
        __m256i lo[8], hi[8];
        for (int r = 0; r < 8; ++r) {
            const __m256i row = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + (r - 4) * s));
            lo[r] = _mm256_unpacklo_epi8(row, zero);  // columns 0..7 and 16..23
            hi[r] = _mm256_unpackhi_epi8(row, zero);  // columns 8..15 and 24..31
        }
        Filter(lo, Strengths(strengths[k], strengths[k + 2]));
        Filter(hi, Strengths(strengths[k + 1], strengths[k + 3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p - s), _mm256_packus_epi16(lo[3], hi[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_packus_epi16(lo[4], hi[4]));
    }
    // One or two segments a time: 16 lanes, the second segment's at strength 0 when alone.
    for (; k < count; k += 2, p += 16) {
        const bool two = k + 1 < count;
        const int second = two ? strengths[k + 1] : 0;
        if ((strengths[k] | second) == 0) continue;
        __m256i v[8];
        for (int r = 0; r < 8; ++r) {
            const unsigned char* q = p + (r - 4) * s;
            const __m128i row = two ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(q))
                                    : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q));
            v[r] = _mm256_cvtepu8_epi16(row);
        }
        Filter(v, Strengths(strengths[k], second));
        for (int r = 3; r <= 4; ++r) {
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v[r], v[r]), 0x08);
            const __m128i bytes = _mm256_castsi256_si128(packed);
            unsigned char* q = p + (r - 4) * s;
            if (two) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(q), bytes);
            } else {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(q), bytes);
            }
        }
    }
}

inline void Store2(unsigned char* p, int w) {
    const uint16_t pair = uint16_t(w);
    std::memcpy(p, &pair, 2);
}

// A row's 8 bytes at a (the first segment's) in the low half, those at b (the second's) in the
// high one, each in the half's low 8 bytes.
inline __m256i SplitRow(const unsigned char* a, const unsigned char* b) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a))),
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)), 1);
}

// v3' and v4' of eight rows (16-bit pairs of bytes, row r in lane r) at q + 3, q + 3 + s, ...:
// four rows a 64-bit word, taken out to a general register and stored two bytes at a time.
inline void StorePairs(unsigned char* q, std::ptrdiff_t s, __m128i pairs) {
    uint64_t low = uint64_t(_mm_cvtsi128_si64(pairs));
    uint64_t high = uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(pairs, pairs)));
    for (int r = 0; r < 4; ++r, low >>= 16, high >>= 16) {
        Store2(q + 3 + r * s, int(low & 0xffff));
        Store2(q + 3 + (r + 4) * s, int(high & 0xffff));
    }
}

// Two segments a time, the next two of nonzero strength (neighbours or not), so that a row whose
// every other edge is left alone keeps both halves busy; a last one alone runs with the second
// half on a copy of it at strength 0 (nothing stored for it).
void DeblockColumnsAvx2(unsigned char* p, int stride, const uint8_t* strengths, int count) {
    const __m256i zero = _mm256_setzero_si256();
    const std::ptrdiff_t s = stride;
    int k = 0;
    for (;;) {
        while (k < count && strengths[k] == 0) ++k;
        if (k >= count) return;
        int j = k + 1;
        while (j < count && strengths[j] == 0) ++j;
        const bool two = j < count;
        unsigned char* qa = p + 8 * std::ptrdiff_t(k) - 4;
        unsigned char* qb = two ? p + 8 * std::ptrdiff_t(j) - 4 : qa;
        const __m256i r01 = _mm256_unpacklo_epi8(SplitRow(qa, qb), SplitRow(qa + s, qb + s));
        const __m256i r23 = _mm256_unpacklo_epi8(SplitRow(qa + 2 * s, qb + 2 * s), SplitRow(qa + 3 * s, qb + 3 * s));
        const __m256i r45 = _mm256_unpacklo_epi8(SplitRow(qa + 4 * s, qb + 4 * s), SplitRow(qa + 5 * s, qb + 5 * s));
        const __m256i r67 = _mm256_unpacklo_epi8(SplitRow(qa + 6 * s, qb + 6 * s), SplitRow(qa + 7 * s, qb + 7 * s));
        const __m256i t0 = _mm256_unpacklo_epi16(r01, r23);  // columns 0..3 of rows 0..3
        const __m256i t1 = _mm256_unpackhi_epi16(r01, r23);  // columns 4..7 of rows 0..3
        const __m256i t2 = _mm256_unpacklo_epi16(r45, r67);
        const __m256i t3 = _mm256_unpackhi_epi16(r45, r67);
        const __m256i c01 = _mm256_unpacklo_epi32(t0, t2);
        const __m256i c23 = _mm256_unpackhi_epi32(t0, t2);
        const __m256i c45 = _mm256_unpacklo_epi32(t1, t3);
        const __m256i c67 = _mm256_unpackhi_epi32(t1, t3);
        __m256i v[8] = {_mm256_unpacklo_epi8(c01, zero), _mm256_unpackhi_epi8(c01, zero),
                        _mm256_unpacklo_epi8(c23, zero), _mm256_unpackhi_epi8(c23, zero),
                        _mm256_unpacklo_epi8(c45, zero), _mm256_unpackhi_epi8(c45, zero),
                        _mm256_unpacklo_epi8(c67, zero), _mm256_unpackhi_epi8(c67, zero)};
        Filter(v, Strengths(strengths[k], two ? strengths[j] : 0));
        const __m256i pairs = _mm256_unpacklo_epi8(_mm256_packus_epi16(v[3], v[3]), _mm256_packus_epi16(v[4], v[4]));
        StorePairs(qa, s, _mm256_castsi256_si128(pairs));
        if (two) StorePairs(qb, s, _mm256_extracti128_si256(pairs, 1));
        k = j + 1;
    }
}

}  // namespace

namespace quenver::detail {

void InitDeblockDspAvx2(DeblockDsp& dsp) {
    dsp.rows = DeblockRowsAvx2;
    dsp.columns = DeblockColumnsAvx2;
}

}  // namespace quenver::detail

#endif
