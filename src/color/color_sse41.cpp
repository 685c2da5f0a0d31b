// SSE4.1 colour converters: the pair-lane kernels of color/pair_lanes.h, 16 pixels per step
// (pshufb and pmulhrsw, which SSE2 lacks, carry the pair layout).
#include "color/color_dsp.h"

#if defined(QUENVER_SIMD_X86_64)

#include "color/pair_lanes.h"

namespace quenver::detail {

QUENVER_COLOR_DEFINE_LEVEL(Sse41, ::KernelPairLanes)

}  // namespace quenver::detail

#endif
