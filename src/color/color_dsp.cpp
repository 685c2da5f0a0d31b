// The colour kernel table: the references, then the SIMD levels for converters known to hold
// the standard tables.
#include "color/color_dsp.h"

namespace quenver::detail {

namespace {

constexpr ColorDsp MakeReferenceColorDsp() {
    ColorDsp dsp{};
    QUENVER_COLOR_SET_SLOTS(dsp, Reference);
    return dsp;
}

// Built at compile time, so it can be copied or handed out without any initialization order to
// respect.
constexpr ColorDsp kReferenceColorDsp = MakeReferenceColorDsp();

// Fixes the third argument to give the two-parameter form passed to DefaultDspTable.
void InitStandardColorDsp(ColorDsp& dsp, unsigned flags) { InitColorDsp(dsp, flags, true); }

}  // namespace

void InitColorDsp(ColorDsp& dsp, unsigned flags, bool standardTables) {
    // Filling every slot first means a level that overrides only some slots leaves working kernels
    // in the rest.
    dsp = kReferenceColorDsp;
    if (!standardTables) return;
#if defined(QUENVER_SIMD_X86_64)
    // Levels run in ascending order, each overriding the one before, and the first missing flag
    // ends the chain: AVX2 without SSE41 stops at the SSE2 kernels.
    if ((flags & QUENVER_CPU_SSE2) == 0) return;
    InitColorDspSse2(dsp);
    if ((flags & QUENVER_CPU_SSE41) == 0) return;
    InitColorDspSse41(dsp);
    if ((flags & QUENVER_CPU_AVX2) == 0) return;
    InitColorDspAvx2(dsp);
    if ((flags & QUENVER_CPU_AVX512) == 0) return;
    InitColorDspAvx512(dsp);
#elif defined(QUENVER_SIMD_ARM)
    if ((flags & QUENVER_CPU_NEON) == 0) return;
    InitColorDspNeon(dsp);
#elif defined(QUENVER_SIMD_WASM)
    if ((flags & QUENVER_CPU_SIMD128) == 0) return;
    InitColorDspSimd128(dsp);
#else
    (void)flags;
#endif
}

const ColorDsp& DefaultColorDsp() { return DefaultDspTable(InitStandardColorDsp); }

const ColorDsp& ReferenceColorDsp() { return kReferenceColorDsp; }

}  // namespace quenver::detail
