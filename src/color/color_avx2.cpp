// AVX2 colour converters: the pair-lane kernels of color/pair_lanes.h, 32 pixels per step.
#include "color/color_dsp.h"

#if defined(QUENVER_SIMD_X86_64)

#include "color/pair_lanes.h"

namespace quenver::detail {

QUENVER_COLOR_DEFINE_LEVEL(Avx2, ::KernelPairLanes)

}  // namespace quenver::detail

#endif
