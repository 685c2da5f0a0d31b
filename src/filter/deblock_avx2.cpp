// AVX2 variants of the deblocking kernels: 32 lines a step (four segments), the AVX-512 file's
// filter (see there: step measures from byte pairs by maddubs, v3 and v4 changed as bytes) on
// half the lanes; the last one to three segments of a row in a step of their own.
// Rows: the byte interleaves of rows -4 .. 3 are the pairs, segments 0 and 2 in the low halves'
// lanes, 1 and 3 in the high halves'.
// Columns: each row's qword from column 8k - 4 is a line, its words the pairs, transposed by
// 16, 32 and 64-bit interleaves into the rows' layout; the changed bytes are shuffled into
// their places and blended into the rows as loaded.
// The pairs, the signed difference and the change of v3 and v4 are filter/deblock_lanes.h's.
#include "filter/deblock_dsp.h"

#if defined(QUENVER_SIMD_X86_64)

#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "filter/deblock_lanes.h"

namespace {

struct LanesAvx2 {
    using V = __m256i;
    static V Zero() { return _mm256_setzero_si256(); }
    static V Set16(short value) { return _mm256_set1_epi16(value); }
    static V UnpackLo8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
    static V UnpackHi8(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
    static V UnpackLo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
    static V UnpackHi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
    static V UnpackLo32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
    static V UnpackHi32(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
    static V UnpackLo64(V a, V b) { return _mm256_unpacklo_epi64(a, b); }
    static V UnpackHi64(V a, V b) { return _mm256_unpackhi_epi64(a, b); }
    static V Maddubs16(V a, V b) { return _mm256_maddubs_epi16(a, b); }
    static V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
    static V Abs16(V a) { return _mm256_abs_epi16(a); }
    static V Min16(V a, V b) { return _mm256_min_epi16(a, b); }
    static V And(V a, V b) { return _mm256_and_si256(a, b); }
    static V SubBelow(V s, V a, V b) { return _mm256_and_si256(_mm256_sub_epi16(a, b), _mm256_cmpgt_epi16(s, a)); }
    static V MulHiU16(V a, V b) { return _mm256_mulhi_epu16(a, b); }
    static V SignOf(V d, V x) { return _mm256_sign_epi16(d, x); }
    static V MaxU8(V a, V b) { return _mm256_max_epu8(a, b); }
    static V AvgU8(V a, V b) { return _mm256_avg_epu8(a, b); }
    static V Add8(V a, V b) { return _mm256_add_epi8(a, b); }
    static V Sub8(V a, V b) { return _mm256_sub_epi8(a, b); }
    static V MinI8(V a, V b) { return _mm256_min_epi8(a, b); }
    static V MaxI8(V a, V b) { return _mm256_max_epi8(a, b); }
};

using Lanes = DeblockLanes<LanesAvx2>;

// Eight times strength a in lanes 0..7, b in lanes 8..15.
inline __m256i Strengths(int a, int b) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_set1_epi16(short(8 * a))), _mm_set1_epi16(short(8 * b)),
                                   1);
}

// The first 8 n bytes at p (n = 1 .. 4 segments) in a register's order: segments 0 and 1 in the
// low half, 2 and 3 in the high half; the bytes past them zero.
template <int n>
inline __m256i Load(const unsigned char* p) {
    if (n == 4) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m128i low = n == 1 ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))
                               : _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m256i wide = _mm256_zextsi128_si256(low);
    if (n < 3) return wide;
    return _mm256_inserti128_si256(wide, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16)), 1);
}

template <int n>
inline void Store(unsigned char* p, __m256i v) {
    if (n == 4) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
        return;
    }
    const __m128i low = _mm256_castsi256_si128(v);
    if (n == 1) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), low);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), low);
    }
    if (n == 3) _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm256_extracti128_si256(v, 1));
}

// Segments 0 .. n - 1 at p.
template <int n>
inline void Rows(unsigned char* p, std::ptrdiff_t s, const uint8_t* strengths) {
    __m256i v[8], lo[4], hi[4];
    for (int r = 0; r < 8; ++r) v[r] = Load<n>(p + (r - 4) * s);
    Lanes::RowPairs(v, lo, hi);
    const int s1 = n > 1 ? strengths[1] : 0, s2 = n > 2 ? strengths[2] : 0, s3 = n > 3 ? strengths[3] : 0;
    const __m256i e = _mm256_packs_epi16(Lanes::SignedDiff(lo, Strengths(strengths[0], s2)),
                                         Lanes::SignedDiff(hi, Strengths(s1, s3)));
    Lanes::Apply(e, v[3], v[4]);
    Store<n>(p - s, v[3]);
    Store<n>(p, v[4]);
}

// Segments 0 .. n - 1 whose rows start at q (column 8k - 4 of segment k).
template <int n>
inline void Columns(unsigned char* q, std::ptrdiff_t s, const uint8_t* strengths) {
    __m256i r[8], lo[4], hi[4];
    for (int i = 0; i < 8; ++i) r[i] = Load<n>(q + i * s);
    Lanes::ColumnPairs(r, lo, hi);
    const int s1 = n > 1 ? strengths[1] : 0, s2 = n > 2 ? strengths[2] : 0, s3 = n > 3 ? strengths[3] : 0;
    const __m256i e = _mm256_packs_epi16(Lanes::SignedDiff(lo, Strengths(strengths[0], s2)),
                                         Lanes::SignedDiff(hi, Strengths(s1, s3)));
    // v3 (high bytes of the (v2, v3) words) and v4 (low bytes of (v4, v5)) in the pack's order.
    const __m256i low = _mm256_set1_epi16(0xff);
    __m256i v3 = _mm256_packus_epi16(_mm256_srli_epi16(lo[1], 8), _mm256_srli_epi16(hi[1], 8));
    __m256i v4 = _mm256_packus_epi16(_mm256_and_si256(lo[2], low), _mm256_and_si256(hi[2], low));
    Lanes::Apply(e, v3, v4);
    // Row i's v3' and v4' of the half's even segment, then of its odd one: dword i % 4 of w[i / 4].
    const __m256i even = _mm256_unpacklo_epi8(v3, v4), odd = _mm256_unpackhi_epi8(v3, v4);
    const __m256i w[2] = {_mm256_unpacklo_epi16(even, odd), _mm256_unpackhi_epi16(even, odd)};
    const __m256i changed = _mm256_setr_epi8(0, 0, 0, -1, -1, 0, 0, 0, 0, 0, 0, -1, -1, 0, 0, 0, 0, 0, 0, -1, -1, 0, 0,
                                             0, 0, 0, 0, -1, -1, 0, 0, 0);
    for (int i = 0; i < 8; ++i) {
        const char d = char(4 * (i & 3));
        const __m256i place = _mm256_setr_epi8(-1, -1, -1, d, char(d + 1), -1, -1, -1, -1, -1, -1, char(d + 2),
                                               char(d + 3), -1, -1, -1, -1, -1, -1, d, char(d + 1), -1, -1, -1, -1, -1,
                                               -1, char(d + 2), char(d + 3), -1, -1, -1);
        Store<n>(q + i * s, _mm256_blendv_epi8(r[i], _mm256_shuffle_epi8(w[i >> 2], place), changed));
    }
}

inline uint32_t FourOf(const uint8_t* strengths) {
    uint32_t four;
    std::memcpy(&four, strengths, 4);
    return four;
}

// The kernel over count segments: four a step, then the one to three left.
template <void (*four)(unsigned char*, std::ptrdiff_t, const uint8_t*),
          void (*three)(unsigned char*, std::ptrdiff_t, const uint8_t*),
          void (*two)(unsigned char*, std::ptrdiff_t, const uint8_t*),
          void (*one)(unsigned char*, std::ptrdiff_t, const uint8_t*)>
inline void Segments(unsigned char* p, int stride, const uint8_t* strengths, int count) {
    const std::ptrdiff_t s = stride;
    int k = 0;
    for (; k + 3 < count; k += 4) {
        if (FourOf(strengths + k) != 0) four(p + 8 * k, s, strengths + k);
    }
    const int left = count - k;
    int any = 0;
    for (int i = 0; i < left; ++i) any |= strengths[k + i];
    if (any == 0) return;
    if (left == 3) three(p + 8 * k, s, strengths + k);
    if (left == 2) two(p + 8 * k, s, strengths + k);
    if (left == 1) one(p + 8 * k, s, strengths + k);
}

void DeblockRowsAvx2(unsigned char* p, int stride, const uint8_t* strengths, int count) {
    Segments<Rows<4>, Rows<3>, Rows<2>, Rows<1>>(p, stride, strengths, count);
}

void DeblockColumnsAvx2(unsigned char* p, int stride, const uint8_t* strengths, int count) {
    Segments<Columns<4>, Columns<3>, Columns<2>, Columns<1>>(p - 4, stride, strengths, count);
}

}  // namespace

namespace quenver::detail {

void InitDeblockDspAvx2(DeblockDsp& dsp) {
    dsp.rows = DeblockRowsAvx2;
    dsp.columns = DeblockColumnsAvx2;
}

}  // namespace quenver::detail

#endif
