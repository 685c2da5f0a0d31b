// The transform family's kernel table: the inverse DCT members the decoder calls per block.
//
// The plain C++ references (`...Reference`) define the results. InitTransformDsp stores them
// all, then lets each SIMD level the flags allow override the slots it has, lowest level
// first. Every variant gives the reference's bytes for every int input and leaves the
// coefficient workspace as it does.
#ifndef QUENVER_TRANSFORM_TRANSFORM_DSP_H
#define QUENVER_TRANSFORM_TRANSFORM_DSP_H

#include "base/cpu.h"

namespace quenver::detail {

using InvDctKernel = void (*)(int* coefficients, short* output, int stride);
using InvDctIntraKernel = void (*)(int* coefficients, unsigned char* output, int stride);
// Two blocks at once, each with the results of the single-block member (same stride).
using InvDctPairKernel = void (*)(int* first, short* firstOutput, int* second, short* secondOutput, int stride);
using InvDctIntraPairKernel = void (*)(int* first, unsigned char* firstOutput, int* second, unsigned char* secondOutput,
                                       int stride);

void InvDctFixedPointReference(int* coefficients, short* output, int stride);
void InvDct10FixedPointReference(int* coefficients, short* output, int stride);
void InvDct1FixedPointReference(int* coefficients, short* output, int stride);
void InvDctFixedPointIntraReference(int* coefficients, unsigned char* output, int stride);

// One slot per exported member, named after it; the pair slots (internal) run their member on
// two blocks, which a level may do in one pass.
struct TransformDsp {
    InvDctKernel invDctFixedPoint;
    InvDctKernel invDct10FixedPoint;
    InvDctKernel invDct1FixedPoint;
    InvDctIntraKernel invDctFixedPointIntra;
    InvDctPairKernel invDctFixedPointPair;
    InvDctPairKernel invDct10FixedPointPair;
    InvDctIntraPairKernel invDctFixedPointIntraPair;
};

}  // namespace quenver::detail

// A pair slot for a level without a two-block form: its single-block member on each block.
// In an unnamed namespace, so each file's instantiations stay its own (internal linkage, no
// weak definitions shared between files built for different instruction sets).
namespace {

template <quenver::detail::InvDctKernel kMember>
void TwiceOf(int* first, short* firstOutput, int* second, short* secondOutput, int stride) {
    kMember(first, firstOutput, stride);
    kMember(second, secondOutput, stride);
}
template <quenver::detail::InvDctIntraKernel kMember>
void TwiceOfIntra(int* first, unsigned char* firstOutput, int* second, unsigned char* secondOutput, int stride) {
    kMember(first, firstOutput, stride);
    kMember(second, secondOutput, stride);
}

}  // namespace

namespace quenver::detail {

// References first, then every level of `flags` (QUENVER_CPU_*) that has variants.
void InitTransformDsp(TransformDsp& dsp, unsigned flags);

// The table of the exported members: every set the CPU has (DefaultDspTable).
const TransformDsp& DefaultTransformDsp();

// One per SIMD level: overrides the slots the level has variants for.
#if defined(QUENVER_SIMD_X86_64)
void InitTransformDspSse2(TransformDsp& dsp);
void InitTransformDspAvx2(TransformDsp& dsp);
// The SSE2 members, which the AVX2 pairs hand the blocks outside their 16-bit bounds.
void InvDctFixedPointSse2(int* coefficients, short* output, int stride);
void InvDct10FixedPointSse2(int* coefficients, short* output, int stride);
void InvDctFixedPointIntraSse2(int* coefficients, unsigned char* output, int stride);
#elif defined(QUENVER_SIMD_ARM)
void InitTransformDspNeon(TransformDsp& dsp);
#elif defined(QUENVER_SIMD_WASM)
void InitTransformDspSimd128(TransformDsp& dsp);
#endif

}  // namespace quenver::detail

#endif
