// AVX-512 variants of the deblocking kernels: the AVX2 file's kernels on 32 lines per register
// (see the SSE2 file for the value ranges), eight segments a step; what is left of a row (fewer
// than eight segments) goes through the AVX2 kernels.
// Rows: 64 columns a step; the per-half byte interleaves leave segments 0, 2, 4, 6 in the low
// halves' register and 1, 3, 5, 7 in the high halves'.
// Columns: the eight rows' 64 bytes from column 8k - 4, transposed within each 128-bit lane as
// in the AVX2 file, which gives the rows' layout; written back as whole rows.
#include "filter/deblock_dsp.h"

#if defined(QUENVER_SIMD_X86_64)

// GCC 12 takes the undefined pass-through operand inside its own AVX-512 intrinsics (the
// 32-bit interleaves, the lane broadcast) for an uninitialised value.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstddef>
#include <cstring>

namespace {

// 2w - 5x + 5y - 2z.
inline __m512i StepSum(__m512i w, __m512i x, __m512i y, __m512i z) {
    const __m512i wz = _mm512_sub_epi16(w, z);
    const __m512i yx = _mm512_sub_epi16(y, x);
    return _mm512_add_epi16(_mm512_add_epi16(wz, wz), _mm512_add_epi16(_mm512_slli_epi16(yx, 2), yx));
}

// The filter on lines v[0..7] (16-bit lanes) at strengths s: v[3] and v[4] change.
inline void Filter(__m512i* v, __m512i s) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i x0 = StepSum(v[2], v[3], v[4], v[5]);
    const __m512i m0 = _mm512_srli_epi16(_mm512_abs_epi16(x0), 3);
    const __m512i m1 = _mm512_srli_epi16(_mm512_abs_epi16(StepSum(v[0], v[1], v[2], v[3])), 3);
    const __m512i m2 = _mm512_srli_epi16(_mm512_abs_epi16(StepSum(v[4], v[5], v[6], v[7])), 3);
    const __m512i t = _mm512_sub_epi16(m0, _mm512_min_epi16(m0, _mm512_min_epi16(m1, m2)));
    const __m512i diff = _mm512_srli_epi16(_mm512_add_epi16(_mm512_slli_epi16(t, 2), t), 3);
    // -sign(a0) diff: -diff where x0 >= 0 (diff is 0 where x0 is).
    __m512i d = _mm512_mask_sub_epi16(diff, _mm512_cmpge_epi16_mask(x0, zero), zero, diff);
    const __m512i h = _mm512_sub_epi16(v[3], v[4]);
    const __m512i magnitude = _mm512_srli_epi16(_mm512_abs_epi16(h), 1);
    const __m512i half = _mm512_mask_sub_epi16(magnitude, _mm512_cmplt_epi16_mask(h, zero), zero, magnitude);
    d = _mm512_min_epi16(_mm512_max_epi16(d, _mm512_min_epi16(half, zero)), _mm512_max_epi16(half, zero));
    d = _mm512_maskz_mov_epi16(_mm512_cmpgt_epi16_mask(s, m0), d);
    v[3] = _mm512_sub_epi16(v[3], d);
    v[4] = _mm512_add_epi16(v[4], d);
}

// Segment 2 (i / 8) + odd's strength in lane i, of the eight at `strengths`.
inline __m512i Strengths(const uint8_t* strengths, int odd) {
    const __m512i eight = _mm512_zextsi128_si512(
        _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(strengths))));
    const __m512i index = _mm512_add_epi16(_mm512_set1_epi16(short(odd)),
                                           _mm512_set_epi16(6, 6, 6, 6, 6, 6, 6, 6, 4, 4, 4, 4, 4, 4, 4, 4, 2, 2, 2, 2,
                                                            2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0));
    return _mm512_permutexvar_epi16(index, eight);
}

inline uint64_t EightOf(const uint8_t* strengths) {
    uint64_t eight;
    std::memcpy(&eight, strengths, 8);
    return eight;
}

}  // namespace

namespace quenver::detail {

void DeblockRowsAvx512(unsigned char* p, int stride, const uint8_t* strengths, int count) {
    const __m512i zero = _mm512_setzero_si512();
    const std::ptrdiff_t s = stride;
    int k = 0;
    for (; k + 7 < count; k += 8, p += 64) {
        if (EightOf(strengths + k) == 0) continue;
        __m512i lo[8], hi[8];
        for (int r = 0; r < 8; ++r) {
            const __m512i row = _mm512_loadu_si512(p + (r - 4) * s);
            lo[r] = _mm512_unpacklo_epi8(row, zero);
            hi[r] = _mm512_unpackhi_epi8(row, zero);
        }
        Filter(lo, Strengths(strengths + k, 0));
        Filter(hi, Strengths(strengths + k, 1));
        _mm512_storeu_si512(p - s, _mm512_packus_epi16(lo[3], hi[3]));
        _mm512_storeu_si512(p, _mm512_packus_epi16(lo[4], hi[4]));
    }
    if (k < count) DeblockRowsAvx2(p, stride, strengths + k, count - k);
}

void DeblockColumnsAvx512(unsigned char* p, int stride, const uint8_t* strengths, int count) {
    const __m512i zero = _mm512_setzero_si512();
    const std::ptrdiff_t s = stride;
    unsigned char* q = p - 4;
    int k = 0;
    for (; k + 7 < count; k += 8, q += 64) {
        if (EightOf(strengths + k) == 0) continue;
        __m512i r[8], a[8], b[8], v[16];
        for (int i = 0; i < 8; ++i) r[i] = _mm512_loadu_si512(q + i * s);
        for (int i = 0; i < 4; ++i) {
            a[2 * i] = _mm512_unpacklo_epi8(r[2 * i], r[2 * i + 1]);
            a[2 * i + 1] = _mm512_unpackhi_epi8(r[2 * i], r[2 * i + 1]);
        }
        for (int h = 0; h < 2; ++h) {
            b[4 * h] = _mm512_unpacklo_epi16(a[4 * h], a[4 * h + 2]);
            b[4 * h + 1] = _mm512_unpackhi_epi16(a[4 * h], a[4 * h + 2]);
            b[4 * h + 2] = _mm512_unpacklo_epi16(a[4 * h + 1], a[4 * h + 3]);
            b[4 * h + 3] = _mm512_unpackhi_epi16(a[4 * h + 1], a[4 * h + 3]);
        }
        for (int j = 0; j < 4; ++j) {
            const __m512i lo = _mm512_unpacklo_epi32(b[j], b[j + 4]);
            const __m512i hi = _mm512_unpackhi_epi32(b[j], b[j + 4]);
            v[4 * j] = _mm512_unpacklo_epi8(lo, zero);
            v[4 * j + 1] = _mm512_unpackhi_epi8(lo, zero);
            v[4 * j + 2] = _mm512_unpacklo_epi8(hi, zero);
            v[4 * j + 3] = _mm512_unpackhi_epi8(hi, zero);
        }
        Filter(v, Strengths(strengths + k, 0));
        Filter(v + 8, Strengths(strengths + k, 1));
        const __m512i first = _mm512_packus_epi16(v[3], v[4]);
        const __m512i second = _mm512_packus_epi16(v[11], v[12]);
        const __m512i threes = _mm512_unpacklo_epi8(first, second);
        const __m512i fours = _mm512_unpackhi_epi8(first, second);
        const __m512i w[2] = {_mm512_unpacklo_epi16(threes, fours), _mm512_unpackhi_epi16(threes, fours)};
        constexpr __mmask64 kChanged = 0x1818181818181818ull;  // bytes 3, 4, 11, 12 of each lane
        for (int i = 0; i < 8; ++i) {
            const char d = char(4 * (i & 3));
            const __m512i place = _mm512_broadcast_i32x4(_mm_setr_epi8(-1, -1, -1, d, char(d + 2), -1, -1, -1, -1, -1,
                                                                       -1, char(d + 1), char(d + 3), -1, -1, -1));
            const __m512i row = _mm512_mask_blend_epi8(kChanged, r[i], _mm512_shuffle_epi8(w[i >> 2], place));
            _mm512_storeu_si512(q + i * s, row);
        }
    }
    if (k < count) DeblockColumnsAvx2(q + 4, stride, strengths + k, count - k);
}

void InitDeblockDspAvx512(DeblockDsp& dsp) {
    dsp.rows = DeblockRowsAvx512;
    dsp.columns = DeblockColumnsAvx512;
}

}  // namespace quenver::detail

#endif
