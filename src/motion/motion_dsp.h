// The motion family's kernel table: the 8x8 prediction kernels and the uncoded-macroblock copy.
//
// The plain C++ references (`...Reference`) define the results. InitMotionDsp stores them all,
// then lets each SIMD level the flags allow override the slots it has, lowest level first.
// Every variant stores the same bytes as its reference for every input, and reads no source
// byte the reference does not read.
#ifndef QUENVER_MOTION_MOTION_DSP_H
#define QUENVER_MOTION_MOTION_DSP_H

#include "base/cpu.h"

namespace quenver::detail {

using AddKernel = void (*)(const unsigned char* source, const short* residual, unsigned char* dest, int stride,
                           int residualStride);
using ZbKernel = void (*)(const unsigned char* source, unsigned char* dest, int stride);
// A width x height region (width a multiple of 8, both at least 1) at one half-sample phase.
using PredictRowsKernel = void (*)(const unsigned char* source, unsigned char* dest, int stride, int width, int height);
using CopyMacroBlockKernel = void (*)(unsigned char** reference, int x, int y, unsigned char* luma, unsigned char* cb,
                                      unsigned char* cr, int lumaStride, int chromaStride);

// The references.
#define QUENVER_DECLARE_MOTION_KERNELS(suffix)                                                                   \
    void AddIn8x8PlainCopyAligned##suffix(const unsigned char*, const short*, unsigned char*, int, int);         \
    void AddIn8x8PlainCopyUnAligned##suffix(const unsigned char*, const short*, unsigned char*, int, int);       \
    void AddIn8x8HorizInterpolate##suffix(const unsigned char*, const short*, unsigned char*, int, int);         \
    void AddIn8x8VertInterpolateAligned##suffix(const unsigned char*, const short*, unsigned char*, int, int);   \
    void AddIn8x8VertInterpolateUnaligned##suffix(const unsigned char*, const short*, unsigned char*, int, int); \
    void AddIn8x8DiagonalInterpolate##suffix(const unsigned char*, const short*, unsigned char*, int, int);      \
    void AddIn8x8PlainCopyAlignedZb##suffix(const unsigned char*, unsigned char*, int);                          \
    void AddIn8x8PlainCopyUnAlignedZb##suffix(const unsigned char*, unsigned char*, int);                        \
    void AddIn8x8HorizInterpolateAlignedZb##suffix(const unsigned char*, unsigned char*, int);                   \
    void AddIn8x8HorizInterpolateUnalignedZb##suffix(const unsigned char*, unsigned char*, int);                 \
    void AddIn8x8VertInterpolateAlignedZb##suffix(const unsigned char*, unsigned char*, int);                    \
    void AddIn8x8VertInterpolateUnAlignedZb##suffix(const unsigned char*, unsigned char*, int);                  \
    void AddIn8x8DiagonalInterpolateZb##suffix(const unsigned char*, unsigned char*, int);                       \
    void CopyRefMacroBlock##suffix(unsigned char**, int, int, unsigned char*, unsigned char*, unsigned char*, int, int);

QUENVER_DECLARE_MOTION_KERNELS(Reference)
void PredictRowsCopyReference(const unsigned char*, unsigned char*, int, int, int);
void PredictRowsHorizReference(const unsigned char*, unsigned char*, int, int, int);
void PredictRowsVertReference(const unsigned char*, unsigned char*, int, int, int);
void PredictRowsDiagonalReference(const unsigned char*, unsigned char*, int, int, int);

#undef QUENVER_DECLARE_MOTION_KERNELS

// One slot per exported kernel, named after it; predictRows (internal) by phase: bit 0
// horizontal half sample, bit 1 vertical.
struct MotionDsp {
    AddKernel addIn8x8PlainCopyAligned;
    AddKernel addIn8x8PlainCopyUnAligned;
    AddKernel addIn8x8HorizInterpolate;
    AddKernel addIn8x8VertInterpolateAligned;
    AddKernel addIn8x8VertInterpolateUnaligned;
    AddKernel addIn8x8DiagonalInterpolate;
    ZbKernel addIn8x8PlainCopyAlignedZb;
    ZbKernel addIn8x8PlainCopyUnAlignedZb;
    ZbKernel addIn8x8HorizInterpolateAlignedZb;
    ZbKernel addIn8x8HorizInterpolateUnalignedZb;
    ZbKernel addIn8x8VertInterpolateAlignedZb;
    ZbKernel addIn8x8VertInterpolateUnAlignedZb;
    ZbKernel addIn8x8DiagonalInterpolateZb;
    CopyMacroBlockKernel copyRefMacroBlock;
    PredictRowsKernel predictRows[4];
};

// References first, then every level of `flags` (QUENVER_CPU_*) that has variants.
void InitMotionDsp(MotionDsp& dsp, unsigned flags);

// The table of the exported kernels: every set the CPU has (DefaultDspTable).
const MotionDsp& DefaultMotionDsp();

// One per SIMD level: overrides the slots the level has variants for.
#if defined(QUENVER_SIMD_X86_64)
void InitMotionDspSse2(MotionDsp& dsp);
#elif defined(QUENVER_SIMD_ARM)
void InitMotionDspNeon(MotionDsp& dsp);
#elif defined(QUENVER_SIMD_WASM)
void InitMotionDspSimd128(MotionDsp& dsp);
#endif

}  // namespace quenver::detail

#endif
