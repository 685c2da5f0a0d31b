// AVX-512 colour converters: the pair-lane kernels of color/pair_lanes.h, 64 pixels per step
// (and the AVX2 steps for what is left of a run).
#include "color/color_dsp.h"

#if defined(QUENVER_SIMD_X86_64)

#include "color/pair_lanes.h"

namespace quenver::detail {

QUENVER_COLOR_DEFINE_VARIANTS(Avx512, ::KernelPairLanes)

void InitColorDspAvx512(ColorDsp& dsp) {
    dsp.convertCharYUV12ToBGRA = ConvertCharYUV12ToBGRAAvx512;
    dsp.convertCharYUV12AToBGRA = ConvertCharYUV12AToBGRAAvx512;
    dsp.convertCharYUV12ToRGBASpan = ConvertCharYUV12ToRGBASpanAvx512;
    dsp.convertCharYUV12ToRGB16Span = ConvertCharYUV12ToRGB16SpanAvx512;
    dsp.convertCharYUV12ToRGB16ASpan = ConvertCharYUV12ToRGB16ASpanAvx512;
}

}  // namespace quenver::detail

#endif
