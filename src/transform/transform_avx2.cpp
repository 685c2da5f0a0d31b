// AVX2 variants of the inverse DCT members that take two blocks: the 16-bit lanes of
// idct_lanes16.h with one block in each 128-bit half of a register, so every instruction
// transforms both (the operations stay within their halves). A pair with a block outside the
// 16-bit bounds goes to the SSE2 members one block at a time.
#include "transform/transform_dsp.h"

#if defined(QUENVER_SIMD_X86_64)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "transform/idct_lanes16.h"

namespace {

// Supplies the 256-bit operations for the shared 16-bit transform and builds the two-block members
// on it. Both coefficient pointers go into one transform call, which yields eight registers, one
// per output row, with the first block's samples in the low half and the second's in the high
// half. The store steps split those halves again and send each to its own output. One yes-or-no
// answer covers the pair, so a single unsuitable block sends both to the SSE2 functions. The init
// function puts the three pair members into the dispatch table.
struct WordsAvx2Ops {
    using V = __m256i;
    static constexpr int kBlocks = 2;
    // The offset counts ints and applies to both blocks, so lane i of each half holds the same
    // coefficient position. Loads are unaligned, so the blocks need no special alignment.
    static V Load(int* const (&c)[2], int offset) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c[0] + offset));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c[1] + offset));
        return _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
    }
    static void Store(int* const (&c)[2], int offset, V v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c[0] + offset), _mm256_castsi256_si128(v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c[1] + offset), _mm256_extracti128_si256(v, 1));
    }
    static V Zero() { return _mm256_setzero_si256(); }
    static V Set(int k) { return _mm256_set1_epi32(k); }
    static V Set16(short k) { return _mm256_set1_epi16(k); }
    // The four values repeat in both halves, with a in the lowest lane, so one pattern acts alike
    // on both blocks.
    static V Lanes(int a, int b, int c, int d) { return _mm256_setr_epi32(a, b, c, d, a, b, c, d); }
    // Multiplies signed 16-bit pairs and adds neighbours into 32 bits: inputs 3 and 2 with weights
    // 8192 and -8192 give 8192. The sum wraps only if all four values are -32768.
    static V Madd(V a, V b) { return _mm256_madd_epi16(a, b); }
    static V Add(V a, V b) { return _mm256_add_epi32(a, b); }
    static V Sub(V a, V b) { return _mm256_sub_epi32(a, b); }
    template <int kShift>
    static V Sar(V v) {
        return _mm256_srai_epi32(v, kShift);
    }
    static V And(V a, V b) { return _mm256_and_si256(a, b); }
    static V Or(V a, V b) { return _mm256_or_si256(a, b); }
    static V GreaterThan(V a, V b) { return _mm256_cmpgt_epi32(a, b); }
    static V GreaterThan16(V a, V b) { return _mm256_cmpgt_epi16(a, b); }
    // True only when all 256 bits are clear, so one nonzero lane in either block makes it false
    // for the pair.
    static bool AllZero(V v) { return _mm256_testz_si256(v, v) != 0; }
    // Packs within each half, four lanes of a and then four of b, so the blocks never mix. Values
    // saturate: 40000 becomes 32767.
    static V Packs(V a, V b) { return _mm256_packs_epi32(a, b); }
    static V Packus(V a, V b) { return _mm256_packus_epi16(a, b); }
    static V UnpackLo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
    static V UnpackHi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
    static V UnpackLo32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
    static V UnpackHi32(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
    static V UnpackLo64(V a, V b) { return _mm256_unpacklo_epi64(a, b); }
    static V UnpackHi64(V a, V b) { return _mm256_unpackhi_epi64(a, b); }
};

using Words = quenver::detail::IdctWords<WordsAvx2Ops>;

__attribute__((always_inline)) inline void StoreSamples(const __m256i (&rows)[8], short* first, short* second,
                                                        int stride) {
    for (int n = 0; n < 8; ++n) {
        const std::ptrdiff_t at = std::ptrdiff_t(n) * stride;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(first + at), _mm256_castsi256_si128(rows[n]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(second + at), _mm256_extracti128_si256(rows[n], 1));
    }
}

// Two blocks of 16-bit residuals in one pass, or each alone through kSingle (the SSE2 member)
// when either lies outside the 16-bit bounds; inlined with StoreSamples into each named member.
template <bool kTen, void (*kSingle)(int*, short*, int)>
__attribute__((always_inline)) inline void SamplesPair(int* first, short* firstOutput, int* second, short* secondOutput,
                                                       int stride) {
    __m256i rows[8];
    // The fallback reads the coefficients again from both blocks, so it depends on a false return
    // leaving them unchanged.
    if (Words::Transform<kTen>({first, second}, rows)) {
        StoreSamples(rows, firstOutput, secondOutput, stride);
    } else {
        kSingle(first, firstOutput, stride);
        kSingle(second, secondOutput, stride);
    }
}

}  // namespace

namespace quenver::detail {

void InvDctFixedPointPairAvx2(int* first, short* firstOutput, int* second, short* secondOutput, int stride) {
    SamplesPair<false, InvDctFixedPointSse2>(first, firstOutput, second, secondOutput, stride);
}

// The template flag and the fallback must agree: true goes with the ten-coefficient SSE2 function.
void InvDct10FixedPointPairAvx2(int* first, short* firstOutput, int* second, short* secondOutput, int stride) {
    SamplesPair<true, InvDct10FixedPointSse2>(first, firstOutput, second, secondOutput, stride);
}

void InvDctFixedPointIntraPairAvx2(int* first, unsigned char* firstOutput, int* second, unsigned char* secondOutput,
                                   int stride) {
    __m256i rows[8];
    if (!Words::Transform<false>({first, second}, rows)) {
        InvDctFixedPointIntraSse2(first, firstOutput, stride);
        InvDctFixedPointIntraSse2(second, secondOutput, stride);
        return;
    }
    for (int n = 0; n < 8; n += 2) {
        const __m256i bytes = Words::PixelPair(rows, n);  // per half: row n, then row n + 1
        const __m128i a = _mm256_castsi256_si128(bytes), b = _mm256_extracti128_si256(bytes, 1);
        const std::ptrdiff_t at = std::ptrdiff_t(n) * stride;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(firstOutput + at), a);
        // The 64-bit store writes only the low eight bytes, so the upper eight are moved down
        // first. With n = 6 and a stride of 16, the two rows start at bytes 96 and 112.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(firstOutput + at + stride), _mm_unpackhi_epi64(a, a));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(secondOutput + at), b);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(secondOutput + at + stride), _mm_unpackhi_epi64(b, b));
    }
}

// Assigns only the pair entries and leaves the rest of the table alone. The fallbacks are called
// by name, not through the table.
void InitTransformDspAvx2(TransformDsp& dsp) {
    dsp.invDctFixedPointPair = InvDctFixedPointPairAvx2;
    dsp.invDct10FixedPointPair = InvDct10FixedPointPairAvx2;
    dsp.invDctFixedPointIntraPair = InvDctFixedPointIntraPairAvx2;
}

}  // namespace quenver::detail

#endif
