// SSE4.1 colour converters: the pair-lane kernels of color/pair_lanes.h, 16 pixels per step
// (pshufb and pmulhrsw, which SSE2 lacks, carry the pair layout).
#include "color/color_dsp.h"

#if defined(QUENVER_SIMD_X86_64)

#include "color/pair_lanes.h"

namespace quenver::detail {

QUENVER_COLOR_DEFINE_VARIANTS(Sse41, ::KernelPairLanes)

void InitColorDspSse41(ColorDsp& dsp) {
    dsp.convertCharYUV12ToBGRA = ConvertCharYUV12ToBGRASse41;
    dsp.convertCharYUV12AToBGRA = ConvertCharYUV12AToBGRASse41;
    dsp.convertCharYUV12ToRGBASpan = ConvertCharYUV12ToRGBASpanSse41;
    dsp.convertCharYUV12ToRGB16Span = ConvertCharYUV12ToRGB16SpanSse41;
    dsp.convertCharYUV12ToRGB16ASpan = ConvertCharYUV12ToRGB16ASpanSse41;
}

}  // namespace quenver::detail

#endif
