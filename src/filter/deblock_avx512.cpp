// AVX-512 variants of the deblocking kernels: 64 lines a step (eight segments), the last step
// of a row through byte-masked loads and stores, so every segment count runs here.
// The step measures come from byte pairs: with a line's pairs (v0, v1), (v2, v3), (v4, v5),
// (v6, v7) as 16-bit lanes, maddubs by (2, -5) and (5, -2) gives 2w - 5x and 5y - 2z of each
// measure (within +-1785, 16 bits hold them). |x / 8| truncated toward zero is |x| >> 3; kept
// as 8 (|x| >> 3) (the low bits cleared), the strength test is against 8 S and 5 t / 8 is the
// high half of 8 t * 5120. The change d fits a byte (|d| <= |v3 - v4| / 2 <= 127), so v3 and v4
// stay bytes: v3' = v3 + e, v4' = v4 - e with e = -d = sign(a0) diff clamped to
// [-(v3 - v4) / 2, (v4 - v3) / 2], each bound where it is positive (0 elsewhere).
// Rows: the byte interleaves of rows -4 .. 3 are the pairs, segments 0, 2, 4, 6 in the low
// halves' lanes and 1, 3, 5, 7 in the high halves'.
// Columns: each row's qword from column 8k - 4 is a line, its 16-bit words the pairs; a
// transpose by 16, 32 and 64-bit interleaves gives the rows' layout. No transpose back: v3 and
// v4 are picked out of the pairs by byte permutes, and each row's changed bytes are put in place
// by one two-source byte permute from v3' and v4' and stored under a byte mask.
// The pairs, the signed difference and the change of v3 and v4 are filter/deblock_lanes.h's.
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

#include "filter/deblock_lanes.h"

namespace {

struct LanesAvx512 {
    using V = __m512i;
    static V Zero() { return _mm512_setzero_si512(); }
    static V Set16(short value) { return _mm512_set1_epi16(value); }
    static V UnpackLo8(V a, V b) { return _mm512_unpacklo_epi8(a, b); }
    static V UnpackHi8(V a, V b) { return _mm512_unpackhi_epi8(a, b); }
    static V UnpackLo16(V a, V b) { return _mm512_unpacklo_epi16(a, b); }
    static V UnpackHi16(V a, V b) { return _mm512_unpackhi_epi16(a, b); }
    static V UnpackLo32(V a, V b) { return _mm512_unpacklo_epi32(a, b); }
    static V UnpackHi32(V a, V b) { return _mm512_unpackhi_epi32(a, b); }
    static V UnpackLo64(V a, V b) { return _mm512_unpacklo_epi64(a, b); }
    static V UnpackHi64(V a, V b) { return _mm512_unpackhi_epi64(a, b); }
    static V Maddubs16(V a, V b) { return _mm512_maddubs_epi16(a, b); }
    static V Add16(V a, V b) { return _mm512_add_epi16(a, b); }
    static V Abs16(V a) { return _mm512_abs_epi16(a); }
    static V Min16(V a, V b) { return _mm512_min_epi16(a, b); }
    static V And(V a, V b) { return _mm512_and_si512(a, b); }
    // The compare's mask zeroes the subtraction's other lanes.
    static V SubBelow(V s, V a, V b) { return _mm512_maskz_sub_epi16(_mm512_cmpgt_epi16_mask(s, a), a, b); }
    static V MulHiU16(V a, V b) { return _mm512_mulhi_epu16(a, b); }
    // No 16-bit sign instruction at this width: 0 - d under x's sign bits.
    static V SignOf(V d, V x) { return _mm512_mask_sub_epi16(d, _mm512_movepi16_mask(x), _mm512_setzero_si512(), d); }
    static V MaxU8(V a, V b) { return _mm512_max_epu8(a, b); }
    static V AvgU8(V a, V b) { return _mm512_avg_epu8(a, b); }
    static V Add8(V a, V b) { return _mm512_add_epi8(a, b); }
    static V Sub8(V a, V b) { return _mm512_sub_epi8(a, b); }
    static V MinI8(V a, V b) { return _mm512_min_epi8(a, b); }
    static V MaxI8(V a, V b) { return _mm512_max_epi8(a, b); }
};

using Lanes = DeblockLanes<LanesAvx512>;

// Eight times the strengths of segments 0, 2, 4, 6 (odd 0) or 1, 3, 5, 7 (odd 1) in 16-bit
// lanes, eight each, of the eight bytes in `eight`.
inline __m512i Strengths(__m128i eight, int odd) {
    const __m512i wide = _mm512_zextsi128_si512(_mm_slli_epi16(_mm_cvtepu8_epi16(eight), 3));
    const __m512i index = _mm512_add_epi16(_mm512_set1_epi16(short(odd)),
                                           _mm512_set_epi16(6, 6, 6, 6, 6, 6, 6, 6, 4, 4, 4, 4, 4, 4, 4, 4, 2, 2, 2, 2,
                                                            2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0));
    return _mm512_permutexvar_epi16(index, wide);
}

// Segments k .. k + 7 (those below count) and the mask of their bytes in a row.
struct Step {
    __m128i strengths;
    __mmask64 bytes;
};

inline Step StepAt(const uint8_t* strengths, int k, int count) {
    const int n = count - k;
    if (n >= 8) return {_mm_loadl_epi64(reinterpret_cast<const __m128i*>(strengths + k)), ~__mmask64(0)};
    return {_mm_maskz_loadu_epi8(__mmask16((1u << n) - 1), strengths + k), (__mmask64(1) << (8 * n)) - 1};
}

inline bool Filtered(const Step& step) { return _mm_testz_si128(step.strengths, step.strengths) == 0; }

// A row's last step (fewer than eight segments) loads and stores under byte masks; the others
// take plain loads and stores, which cost less here (a masked load with every byte set too).
inline __m512i Load(const unsigned char* p, __mmask64 bytes) { return _mm512_maskz_loadu_epi8(bytes, p); }

// The columns kernel's byte permutes.
struct ColumnIndices {
    // v3 (odd bytes of the (v2, v3) words) and v4 (odd - 1: even bytes of (v4, v5)) of the low
    // (bytes 0 .. 63) and high (64 .. 127) halves' lines in the order a 16-bit pack leaves
    // them: segment k's row r at byte 8 k + r.
    alignas(64) int8_t odd[64] = {};
    // Row r's v3' and v4' of segment k (bytes 8 k + r of v3' and of v4', the latter 64 on as
    // the permute's second source) to bytes 8 k + 3 and 8 k + 4 (the bytes between are not
    // stored).
    alignas(64) int8_t put[8][64] = {};

    constexpr ColumnIndices() {
        for (int j = 0; j < 64; ++j) {
            odd[j] = int8_t(((j & 8) << 3) + 16 * (j >> 4) + 2 * (j & 7) + 1);
            for (int r = 0; r < 8; ++r) {
                const int at = (j & ~7) + r;
                put[r][j] = int8_t((j & 7) == 3 ? at : (j & 7) == 4 ? at + 64 : 0);
            }
        }
    }
};

constexpr ColumnIndices kColumnIndices;

void DeblockRowsAvx512(unsigned char* p, int stride, const uint8_t* strengths, int count) {
    const std::ptrdiff_t s = stride;
    for (int k = 0; k < count; k += 8, p += 64) {
        const Step step = StepAt(strengths, k, count);
        if (!Filtered(step)) continue;
        __m512i v[8], lo[4], hi[4];
        if (step.bytes == ~__mmask64(0)) {
            for (int r = 0; r < 8; ++r) v[r] = _mm512_loadu_si512(p + (r - 4) * s);
        } else {
            for (int r = 0; r < 8; ++r) v[r] = Load(p + (r - 4) * s, step.bytes);
        }
        Lanes::RowPairs(v, lo, hi);
        const __m512i e = _mm512_packs_epi16(Lanes::SignedDiff(lo, Strengths(step.strengths, 0)),
                                             Lanes::SignedDiff(hi, Strengths(step.strengths, 1)));
        Lanes::Apply(e, v[3], v[4]);
        if (step.bytes == ~__mmask64(0)) {
            _mm512_storeu_si512(p - s, v[3]);
            _mm512_storeu_si512(p, v[4]);
        } else {
            _mm512_mask_storeu_epi8(p - s, step.bytes, v[3]);
            _mm512_mask_storeu_epi8(p, step.bytes, v[4]);
        }
    }
}

void DeblockColumnsAvx512(unsigned char* p, int stride, const uint8_t* strengths, int count) {
    const std::ptrdiff_t s = stride;
    unsigned char* q = p - 4;
    const __m512i odd = _mm512_load_si512(kColumnIndices.odd);
    const __m512i even = _mm512_sub_epi8(odd, _mm512_set1_epi8(1));
    constexpr __mmask64 kChanged = 0x1818181818181818ull;  // bytes 3 and 4 of each line
    __m512i put[8];
    for (int i = 0; i < 8; ++i) put[i] = _mm512_load_si512(kColumnIndices.put[i]);
    // Each step's v3' and v4' are put in place and stored after the next step's loads and
    // transpose (which read none of the bytes they change), so that the two steps' work overlaps.
    __m512i pending[2] = {_mm512_setzero_si512(), _mm512_setzero_si512()};
    unsigned char* pendingAt = nullptr;
    __mmask64 pendingBytes = 0;
    const auto flush = [&] {
        for (int i = 0; i < 8; ++i) {
            _mm512_mask_storeu_epi8(pendingAt + i * s, pendingBytes,
                                    _mm512_permutex2var_epi8(pending[0], put[i], pending[1]));
        }
    };
    for (int k = 0; k < count; k += 8, q += 64) {
        const Step step = StepAt(strengths, k, count);
        if (!Filtered(step)) continue;
        __m512i r[8], lo[4], hi[4];
        if (step.bytes == ~__mmask64(0)) {
            for (int i = 0; i < 8; ++i) r[i] = _mm512_loadu_si512(q + i * s);
        } else {
            for (int i = 0; i < 8; ++i) r[i] = Load(q + i * s, step.bytes);
        }
        Lanes::ColumnPairs(r, lo, hi);
        if (pendingAt != nullptr) flush();
        const __m512i e = _mm512_packs_epi16(Lanes::SignedDiff(lo, Strengths(step.strengths, 0)),
                                             Lanes::SignedDiff(hi, Strengths(step.strengths, 1)));
        __m512i v3 = _mm512_permutex2var_epi8(lo[1], odd, hi[1]);
        __m512i v4 = _mm512_permutex2var_epi8(lo[2], even, hi[2]);
        Lanes::Apply(e, v3, v4);
        pending[0] = v3;
        pending[1] = v4;
        pendingAt = q;
        pendingBytes = kChanged & step.bytes;
    }
    if (pendingAt != nullptr) flush();
}

}  // namespace

namespace quenver::detail {

void InitDeblockDspAvx512(DeblockDsp& dsp) {
    dsp.rows = DeblockRowsAvx512;
    dsp.columns = DeblockColumnsAvx512;
}

}  // namespace quenver::detail

#endif
