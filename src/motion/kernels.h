// The 8x8 prediction kernels and the uncoded-macroblock copy under internal names: the plain
// C++ references, which define the results, and the SIMD variants built for the target.
//
// The variant set is fixed at compile time: SSE2 when the compiler targets it (baseline on
// x86-64), NEON when it targets NEON (-mfpu=neon on 32-bit ARM), nothing else when
// QUENVER_ENABLE_SIMD is off. Every variant stores the same bytes as its reference for every
// input, and reads no source byte the reference does not read.
#ifndef QUENVER_MOTION_KERNELS_H
#define QUENVER_MOTION_KERNELS_H

#if defined(QUENVER_ENABLE_SIMD) && defined(__SSE2__)
#define QUENVER_MOTION_SSE2 1
#elif defined(QUENVER_ENABLE_SIMD) && defined(__ARM_NEON)
#define QUENVER_MOTION_NEON 1
#endif

namespace quenver::detail {

using AddKernel = void (*)(const unsigned char* source, const short* residual, unsigned char* dest, int stride,
                           int residualStride);
using ZbKernel = void (*)(const unsigned char* source, unsigned char* dest, int stride);
using CopyMacroBlockKernel = void (*)(unsigned char** reference, int x, int y, unsigned char* luma,
                                      unsigned char* cb, unsigned char* cr, int lumaStride, int chromaStride);

// One declaration set per suffix: Reference, Sse2, Neon.
#define QUENVER_DECLARE_MOTION_KERNELS(suffix)                                                                  \
    void AddIn8x8PlainCopyAligned##suffix(const unsigned char*, const short*, unsigned char*, int, int);       \
    void AddIn8x8PlainCopyUnAligned##suffix(const unsigned char*, const short*, unsigned char*, int, int);     \
    void AddIn8x8HorizInterpolate##suffix(const unsigned char*, const short*, unsigned char*, int, int);       \
    void AddIn8x8VertInterpolateAligned##suffix(const unsigned char*, const short*, unsigned char*, int, int); \
    void AddIn8x8VertInterpolateUnaligned##suffix(const unsigned char*, const short*, unsigned char*, int,     \
                                                  int);                                                         \
    void AddIn8x8DiagonalInterpolate##suffix(const unsigned char*, const short*, unsigned char*, int, int);    \
    void AddIn8x8PlainCopyAlignedZb##suffix(const unsigned char*, unsigned char*, int);                        \
    void AddIn8x8PlainCopyUnAlignedZb##suffix(const unsigned char*, unsigned char*, int);                      \
    void AddIn8x8HorizInterpolateAlignedZb##suffix(const unsigned char*, unsigned char*, int);                 \
    void AddIn8x8HorizInterpolateUnalignedZb##suffix(const unsigned char*, unsigned char*, int);               \
    void AddIn8x8VertInterpolateAlignedZb##suffix(const unsigned char*, unsigned char*, int);                  \
    void AddIn8x8VertInterpolateUnAlignedZb##suffix(const unsigned char*, unsigned char*, int);                \
    void AddIn8x8DiagonalInterpolateZb##suffix(const unsigned char*, unsigned char*, int);                     \
    void CopyRefMacroBlock##suffix(unsigned char**, int, int, unsigned char*, unsigned char*, unsigned char*,  \
                                   int, int);

QUENVER_DECLARE_MOTION_KERNELS(Reference)
#if defined(QUENVER_MOTION_SSE2)
QUENVER_DECLARE_MOTION_KERNELS(Sse2)
#endif
#if defined(QUENVER_MOTION_NEON)
QUENVER_DECLARE_MOTION_KERNELS(Neon)
#endif

#undef QUENVER_DECLARE_MOTION_KERNELS

// The variant the exported kernels and the compensation driver call: QUENVER_MOTION_BEST(Name)
// names Name's SIMD variant when one is built, else its reference.
#if defined(QUENVER_MOTION_SSE2)
#define QUENVER_MOTION_BEST(name) ::quenver::detail::name##Sse2
#elif defined(QUENVER_MOTION_NEON)
#define QUENVER_MOTION_BEST(name) ::quenver::detail::name##Neon
#else
#define QUENVER_MOTION_BEST(name) ::quenver::detail::name##Reference
#endif

}  // namespace quenver::detail

#endif
