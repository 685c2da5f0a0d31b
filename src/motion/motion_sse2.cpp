// SSE2 variants of the 8x8 prediction kernels, the uncoded-macroblock copy and the region
// predictors: prediction_lanes.h over SSE2's lanes (pavgb is the rounding average, paddsw the
// saturating add, packuswb the narrow to unsigned bytes).
#include "motion/motion_dsp.h"

#if defined(QUENVER_SIMD_X86_64)

#include <emmintrin.h>

#include "motion/prediction_lanes.h"

namespace {

struct Sse2Lanes {
    using V = __m128i;

    static V Load8(const unsigned char* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
    static V Load16(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static V LoadWords(const short* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void Store8(unsigned char* p, V v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
    static void StoreTwo8(unsigned char* p, int stride, V v) {
        Store8(p, v);
        Store8(p + stride, _mm_srli_si128(v, 8));
    }
    static void Store16(unsigned char* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static V Join64(V a, V b) { return _mm_unpacklo_epi64(a, b); }
    static V WidenLo8(V v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
    static V WidenHi8(V v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
    static V AvgU8(V a, V b) { return _mm_avg_epu8(a, b); }
    static V Set16(short k) { return _mm_set1_epi16(k); }
    static V Add16(V a, V b) { return _mm_add_epi16(a, b); }
    static V AddSat16(V a, V b) { return _mm_adds_epi16(a, b); }
    template <int kShift>
    static V Srl16(V v) {
        return _mm_srli_epi16(v, kShift);
    }
    static V PackUs16(V a, V b) { return _mm_packus_epi16(a, b); }
};

}  // namespace

namespace quenver::detail {

QUENVER_MOTION_DEFINE_LEVEL(Sse2, Sse2Lanes)

}  // namespace quenver::detail

#endif
