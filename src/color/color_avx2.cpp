// AVX2 colour converters: the pair-lane kernels of color/pair_lanes.h, 32 pixels per step.
#include "color/color_dsp.h"

#if defined(QUENVER_SIMD_X86_64)

#include "color/pair_lanes.h"

namespace quenver::detail {

QUENVER_COLOR_DEFINE_VARIANTS(Avx2, ::KernelPairLanes)

void InitColorDspAvx2(ColorDsp& dsp) {
    dsp.convertCharYUV12ToBGRA = ConvertCharYUV12ToBGRAAvx2;
    dsp.convertCharYUV12AToBGRA = ConvertCharYUV12AToBGRAAvx2;
    dsp.convertCharYUV12ToRGBASpan = ConvertCharYUV12ToRGBASpanAvx2;
    dsp.convertCharYUV12ToRGB16Span = ConvertCharYUV12ToRGB16SpanAvx2;
    dsp.convertCharYUV12ToRGB16ASpan = ConvertCharYUV12ToRGB16ASpanAvx2;
}

}  // namespace quenver::detail

#endif
