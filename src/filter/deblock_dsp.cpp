// The deblocking kernel table.
#include "filter/deblock_dsp.h"

#include "quenver/cpu.h"

namespace quenver::detail {

// Fills both slots with the references, then climbs the SIMD levels in order; the first missing
// flag ends the climb, whatever higher flags are set.
void InitDeblockDsp(DeblockDsp& dsp, unsigned flags) {
    dsp.rows = DeblockRowsReference;
    dsp.columns = DeblockColumnsReference;
#if defined(QUENVER_SIMD_X86_64)
    if ((flags & QUENVER_CPU_SSE2) == 0) return;
    InitDeblockDspSse2(dsp);
    // No kernels are installed for this level, yet it gates the next: AVX2 without SSE4.1 stops
    // after the SSE2 step.
    if ((flags & QUENVER_CPU_SSE41) == 0) return;
    if ((flags & QUENVER_CPU_AVX2) == 0) return;
    InitDeblockDspAvx2(dsp);
    if ((flags & QUENVER_CPU_AVX512) == 0) return;
    InitDeblockDspAvx512(dsp);
#elif defined(QUENVER_SIMD_ARM)
    if ((flags & QUENVER_CPU_NEON) == 0) return;
    InitDeblockDspNeon(dsp);
#else
    (void)flags;
#endif
}

}  // namespace quenver::detail
