// AVX-512 colour converters: the pair-lane kernels of color/pair_lanes.h, 64 pixels per step
// (and the AVX2 steps for what is left of a run).
#include "color/color_dsp.h"

#if defined(QUENVER_SIMD_X86_64)

#include "color/pair_lanes.h"

#include <cstddef>

namespace quenver::detail {

QUENVER_COLOR_DEFINE_VARIANTS(Avx512, ::KernelPairLanes)

// 64 bytes per load and no early exit: the differences of all 3 KB are OR-ed together (one
// ternary-logic step per pair of loads) and tested once, so the check is bound by its 96 loads.
bool SameTablesAvx512(const ColorConverter_t& converter, const ColorConverter_t& standard) {
    static_assert(sizeof(ColorConverter_t) % 256 == 0, "whole groups of four 64-byte loads");
    const auto* a = reinterpret_cast<const unsigned char*>(&converter);
    const auto* b = reinterpret_cast<const unsigned char*>(&standard);
    __m512i d0 = _mm512_setzero_si512();
    __m512i d1 = _mm512_setzero_si512();
    for (std::size_t i = 0; i < sizeof(ColorConverter_t); i += 256) {
        // 0xF6: d | (a ^ b).
        d0 = _mm512_ternarylogic_epi64(d0, _mm512_loadu_si512(a + i), _mm512_loadu_si512(b + i), 0xF6);
        d1 = _mm512_ternarylogic_epi64(d1, _mm512_loadu_si512(a + i + 64), _mm512_loadu_si512(b + i + 64), 0xF6);
        d0 = _mm512_ternarylogic_epi64(d0, _mm512_loadu_si512(a + i + 128), _mm512_loadu_si512(b + i + 128), 0xF6);
        d1 = _mm512_ternarylogic_epi64(d1, _mm512_loadu_si512(a + i + 192), _mm512_loadu_si512(b + i + 192), 0xF6);
    }
    const __m512i d = _mm512_or_si512(d0, d1);
    return _mm512_test_epi64_mask(d, d) == 0;
}

void InitColorDspAvx512(ColorDsp& dsp) {
    dsp.convertCharYUV12ToBGRA = ConvertCharYUV12ToBGRAAvx512;
    dsp.convertCharYUV12AToBGRA = ConvertCharYUV12AToBGRAAvx512;
    dsp.convertCharYUV12ToRGBASpan = ConvertCharYUV12ToRGBASpanAvx512;
    dsp.convertCharYUV12ToRGB16Span = ConvertCharYUV12ToRGB16SpanAvx512;
    dsp.convertCharYUV12ToRGB16ASpan = ConvertCharYUV12ToRGB16ASpanAvx512;
}

}  // namespace quenver::detail

#endif
