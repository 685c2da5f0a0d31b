// The plain C++ converters (the definition) and the vector variants compiled into this build.
// Each has the signature of the exported function it stands for; the exported function calls
// the variant when one is compiled in and the converter holds the standard tables, and the
// reference otherwise.
//
// Which variants exist is decided when compiling: SSE2 where the compiler targets it (every
// x86-64), NEON where it targets NEON (-mfpu=neon on 32-bit ARM, always on AArch64), and
// neither without QUENVER_ENABLE_SIMD.
#ifndef QUENVER_COLOR_VARIANTS_H
#define QUENVER_COLOR_VARIANTS_H

#include "quenver/color.h"

// QUENVER_COLOR_VECTOR(Name) names the best variant of Name compiled in, if there is one.
#if defined(QUENVER_ENABLE_SIMD) && defined(__SSE2__)
#define QUENVER_COLOR_SSE2 1
#define QUENVER_COLOR_VECTOR(name) quenver::detail::name##Sse2
#elif defined(QUENVER_ENABLE_SIMD) && defined(__ARM_NEON)
#define QUENVER_COLOR_NEON 1
#define QUENVER_COLOR_VECTOR(name) quenver::detail::name##Neon
#endif

namespace quenver::detail {

void ConvertCharYUV12ToBGRAReference(const ColorConverter_t* converter, int width, int height, int lumaStride,
                                     int chromaStride, const unsigned char* yPlane, const unsigned char* uPlane,
                                     const unsigned char* vPlane, QVImage_t* image);
void ConvertCharYUV12AToBGRAReference(const ColorConverter_t* converter, int width, int height, int lumaStride,
                                      int chromaStride, int alphaStride, const unsigned char* yPlane,
                                      const unsigned char* uPlane, const unsigned char* vPlane,
                                      const unsigned char* alphaPlane, QVImage_t* image);
void ConvertCharYUV12ToRGBASpanReference(const ColorConverter_t* converter, int width, int height, int lumaStride,
                                         int chromaStride, const unsigned char* yPlane, const unsigned char* uPlane,
                                         const unsigned char* vPlane, unsigned int* out, int count, int x, int y);
void ConvertCharYUV12ToRGB16SpanReference(const ColorConverter_t* converter, int width, int height, int lumaStride,
                                          int chromaStride, const unsigned char* yPlane, const unsigned char* uPlane,
                                          const unsigned char* vPlane, unsigned short* out, int count, int x, int y,
                                          EPixelFormat format);
void ConvertCharYUV12ToRGB16ASpanReference(const ColorConverter_t* converter, int width, int height, int lumaStride,
                                           int chromaStride, const unsigned char* yPlane,
                                           const unsigned char* uPlane, const unsigned char* vPlane,
                                           unsigned short* out, int count, int x, int y);

// The variants below compute the channels with the direct BT.601 arithmetic, which equals the
// table step for every (Y, U, V) only with the standard tables: they expect
// HasStandardTables(*converter) and never read the tables. Any size, parity and count is
// handled, the parts narrower than a vector by the reference.
#define QUENVER_COLOR_DECLARE_VARIANTS(Isa)                                                                       \
    void ConvertCharYUV12ToBGRA##Isa(const ColorConverter_t* converter, int width, int height, int lumaStride,  \
                                     int chromaStride, const unsigned char* yPlane, const unsigned char* uPlane, \
                                     const unsigned char* vPlane, QVImage_t* image);                             \
    void ConvertCharYUV12AToBGRA##Isa(const ColorConverter_t* converter, int width, int height, int lumaStride, \
                                      int chromaStride, int alphaStride, const unsigned char* yPlane,           \
                                      const unsigned char* uPlane, const unsigned char* vPlane,                 \
                                      const unsigned char* alphaPlane, QVImage_t* image);                       \
    void ConvertCharYUV12ToRGBASpan##Isa(const ColorConverter_t* converter, int width, int height,              \
                                         int lumaStride, int chromaStride, const unsigned char* yPlane,         \
                                         const unsigned char* uPlane, const unsigned char* vPlane,              \
                                         unsigned int* out, int count, int x, int y);                           \
    void ConvertCharYUV12ToRGB16Span##Isa(const ColorConverter_t* converter, int width, int height,             \
                                          int lumaStride, int chromaStride, const unsigned char* yPlane,        \
                                          const unsigned char* uPlane, const unsigned char* vPlane,             \
                                          unsigned short* out, int count, int x, int y, EPixelFormat format);   \
    void ConvertCharYUV12ToRGB16ASpan##Isa(const ColorConverter_t* converter, int width, int height,            \
                                           int lumaStride, int chromaStride, const unsigned char* yPlane,       \
                                           const unsigned char* uPlane, const unsigned char* vPlane,            \
                                           unsigned short* out, int count, int x, int y);

#if defined(QUENVER_COLOR_SSE2)
QUENVER_COLOR_DECLARE_VARIANTS(Sse2)
#endif
#if defined(QUENVER_COLOR_NEON)
QUENVER_COLOR_DECLARE_VARIANTS(Neon)
#endif

#undef QUENVER_COLOR_DECLARE_VARIANTS

// Pixels per vector block; narrower frames have nothing for a variant to do.
constexpr int kVectorPixels = 16;

// Spans shorter than this go to the reference without the table check: the check costs about
// as much as converting them.
constexpr int kVectorSpanMinimum = 32;

}  // namespace quenver::detail

#endif
