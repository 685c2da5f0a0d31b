// The transform kernel table and the exported inverse DCT members, which run the default
// table's entry (the best variant for the running CPU, or the reference).
#include "transform/transform_dsp.h"

#include "quenver/transform.h"

namespace quenver::detail {

// Every slot is filled before the first flag test, so each early return leaves a complete table,
// even with flags 0.
void InitTransformDsp(TransformDsp& dsp, unsigned flags) {
    dsp.invDctFixedPoint = InvDctFixedPointReference;
    dsp.invDct10FixedPoint = InvDct10FixedPointReference;
    dsp.invDct1FixedPoint = InvDct1FixedPointReference;
    dsp.invDctFixedPointIntra = InvDctFixedPointIntraReference;
    // The pair slots name their member at compile time, so a level that overrides only a
    // single-block slot leaves its pair on the reference.
    dsp.invDctFixedPointPair = TwiceOf<InvDctFixedPointReference>;
    dsp.invDct10FixedPointPair = TwiceOf<InvDct10FixedPointReference>;
    dsp.invDctFixedPointIntraPair = TwiceOfIntra<InvDctFixedPointIntraReference>;
#if defined(QUENVER_SIMD_X86_64)
    if ((flags & QUENVER_CPU_SSE2) == 0) return;
    InitTransformDspSse2(dsp);
    if ((flags & QUENVER_CPU_SSE41) == 0) return;
    // Flags with SSE2 and AVX2 but no SSE41 stop above, keeping the SSE2 table.
    if ((flags & QUENVER_CPU_AVX2) == 0) return;
    InitTransformDspAvx2(dsp);
#elif defined(QUENVER_SIMD_ARM)
    if ((flags & QUENVER_CPU_NEON) == 0) return;
    InitTransformDspNeon(dsp);
#elif defined(QUENVER_SIMD_WASM)
    if ((flags & QUENVER_CPU_SIMD128) == 0) return;
    InitTransformDspSimd128(dsp);
#else
    (void)flags;
#endif
}

const TransformDsp& DefaultTransformDsp() { return DefaultDspTable(InitTransformDsp); }

}  // namespace quenver::detail

using quenver::detail::DefaultTransformDsp;

// The exported members run the default table's entry.
void InvDctFixedPoint(int* coefficients, short* output, int stride) {
    // The stride counts shorts, not bytes, and the coefficients are overwritten by the column
    // pass.
    DefaultTransformDsp().invDctFixedPoint(coefficients, output, stride);
}

void InvDctFixedPoint(int* coefficients, short* output) {
    // Stride 8 packs the rows into 64 consecutive shorts.
    DefaultTransformDsp().invDctFixedPoint(coefficients, output, 8);
}

void InvDct10FixedPoint(int* coefficients, short* output, int stride) {
    // Coefficients outside the ten entries are ignored, not transformed.
    DefaultTransformDsp().invDct10FixedPoint(coefficients, output, stride);
}

void InvDct1FixedPoint(int* coefficients, short* output, int stride) {
    // Only coefficients[0] is read and the workspace stays unchanged: 100 gives (100 + 4) >> 3 =
    // 13 in all 64 samples.
    DefaultTransformDsp().invDct1FixedPoint(coefficients, output, stride);
}

void InvDctFixedPointIntra(int* coefficients, unsigned char* output, int stride) {
    DefaultTransformDsp().invDctFixedPointIntra(coefficients, output, stride);
}
