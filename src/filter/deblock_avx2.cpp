// AVX2 variants of the deblocking kernels: sixteen lines per register in 16-bit lanes, the
// filter of the SSE2 file (see there for the value ranges) on twice the lanes.
// Rows: 32 columns (four segments) a time; a register's low 128-bit half holds segments k and
// k + 2, its high half k + 1 and k + 3, as the per-half byte interleaves leave them.
// Columns: four segments a time through a transpose of eight rows into the rows' layout.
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

}  // namespace

namespace quenver::detail {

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

}  // namespace quenver::detail

namespace {

// Up to four edges a time, k .. k + n - 1 (n = 1, 2 or 4): each of the eight rows' 8 n bytes
// from column 8k - 4 are the edges' lines. Transposed by 8, 16 and 32-bit interleaves within
// each 128-bit half and widened, column i of edge k in v[i] (edge k + 2 in the high half) and
// of edge k + 1 in v[8 + i] (k + 3 high): the rows kernel's layout. Written back as whole rows,
// the four changed columns shuffled into their places and blended into the rows as loaded.
template <int n>
inline void ColumnsGroup(unsigned char* q, std::ptrdiff_t s, const uint8_t* strengths) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i r[8];
    for (int i = 0; i < 8; ++i) {
        const unsigned char* row = q + i * s;
        if (n == 4) {
            r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
        } else if (n == 2) {
            r[i] = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)));
        } else {
            r[i] = _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)));
        }
    }
    __m256i a[8], b[8], v[16];
    for (int i = 0; i < 4; ++i) {
        a[2 * i] = _mm256_unpacklo_epi8(r[2 * i], r[2 * i + 1]);  // columns 0..7 of two rows
        a[2 * i + 1] = _mm256_unpackhi_epi8(r[2 * i], r[2 * i + 1]);
    }
    for (int h = 0; h < 2; ++h) {  // rows 0..3, then 4..7: four columns a register
        b[4 * h] = _mm256_unpacklo_epi16(a[4 * h], a[4 * h + 2]);
        b[4 * h + 1] = _mm256_unpackhi_epi16(a[4 * h], a[4 * h + 2]);
        b[4 * h + 2] = _mm256_unpacklo_epi16(a[4 * h + 1], a[4 * h + 3]);
        b[4 * h + 3] = _mm256_unpackhi_epi16(a[4 * h + 1], a[4 * h + 3]);
    }
    for (int j = 0; j < 4; ++j) {  // two whole columns a register
        const __m256i lo = _mm256_unpacklo_epi32(b[j], b[j + 4]);
        const __m256i hi = _mm256_unpackhi_epi32(b[j], b[j + 4]);
        v[4 * j] = _mm256_unpacklo_epi8(lo, zero);
        v[4 * j + 1] = _mm256_unpackhi_epi8(lo, zero);
        v[4 * j + 2] = _mm256_unpacklo_epi8(hi, zero);
        v[4 * j + 3] = _mm256_unpackhi_epi8(hi, zero);
    }
    Filter(v, Strengths(strengths[0], n == 4 ? strengths[2] : 0));
    if (n >= 2) Filter(v + 8, Strengths(strengths[1], n == 4 ? strengths[3] : 0));
    // Row i's bytes in dword i % 4 of w[i / 4]: v3 and v4 of the first edge of the half at 0
    // and 2, of the second at 1 and 3.
    const __m256i first = _mm256_packus_epi16(v[3], v[4]);
    const __m256i second = _mm256_packus_epi16(v[11], v[12]);
    const __m256i threes = _mm256_unpacklo_epi8(first, second);
    const __m256i fours = _mm256_unpackhi_epi8(first, second);
    const __m256i w[2] = {_mm256_unpacklo_epi16(threes, fours), _mm256_unpackhi_epi16(threes, fours)};
    const __m256i changed = _mm256_setr_epi8(0, 0, 0, -1, -1, 0, 0, 0, 0, 0, 0, -1, -1, 0, 0, 0, 0, 0, 0, -1, -1, 0, 0,
                                             0, 0, 0, 0, -1, -1, 0, 0, 0);
    for (int i = 0; i < 8; ++i) {
        const char d = char(4 * (i & 3));
        const __m256i place = _mm256_setr_epi8(-1, -1, -1, d, char(d + 2), -1, -1, -1, -1, -1, -1, char(d + 1),
                                               char(d + 3), -1, -1, -1, -1, -1, -1, d, char(d + 2), -1, -1, -1, -1, -1,
                                               -1, char(d + 1), char(d + 3), -1, -1, -1);
        const __m256i row = _mm256_blendv_epi8(r[i], _mm256_shuffle_epi8(w[i >> 2], place), changed);
        unsigned char* out = q + i * s;
        if (n == 4) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), row);
        } else if (n == 2) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(row));
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(row));
        }
    }
}

inline uint32_t FourOf(const uint8_t* strengths) {
    uint32_t four;
    std::memcpy(&four, strengths, 4);
    return four;
}

}  // namespace

namespace quenver::detail {

void DeblockColumnsAvx2(unsigned char* p, int stride, const uint8_t* strengths, int count) {
    const std::ptrdiff_t s = stride;
    unsigned char* q = p - 4;
    int k = 0;
    for (; k + 3 < count; k += 4) {
        if (FourOf(strengths + k) != 0) ColumnsGroup<4>(q + 8 * k, s, strengths + k);
    }
    if (k + 1 < count) {
        if ((strengths[k] | strengths[k + 1]) != 0) ColumnsGroup<2>(q + 8 * k, s, strengths + k);
        k += 2;
    }
    if (k < count && strengths[k] != 0) ColumnsGroup<1>(q + 8 * k, s, strengths + k);
}

void InitDeblockDspAvx2(DeblockDsp& dsp) {
    dsp.rows = DeblockRowsAvx2;
    dsp.columns = DeblockColumnsAvx2;
}

}  // namespace quenver::detail

#endif
