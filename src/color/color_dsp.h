// The colour family's kernel table: the frame converters and the span converters of 8-bit
// samples. Each slot has the signature of the exported function it is named after.
//
// The plain C++ converters (`...Reference`) read the converter's tables and define the results.
// The SIMD variants compute the channels with the direct BT.601 arithmetic, which equals the
// table step for every (Y, U, V) only with the standard tables: they never read the tables, so
// a table holds them only when its converter is known to hold the standard tables. Any size,
// parity and count is handled: odd edge pixels, and parts narrower than a vector block, by the
// reference.
#ifndef QUENVER_COLOR_COLOR_DSP_H
#define QUENVER_COLOR_COLOR_DSP_H

#include <cstddef>

#include "base/cpu.h"
#include "quenver/color.h"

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
                                           int chromaStride, const unsigned char* yPlane, const unsigned char* uPlane,
                                           const unsigned char* vPlane, unsigned short* out, int count, int x, int y);

using ToBgraKernel = void (*)(const ColorConverter_t* converter, int width, int height, int lumaStride,
                              int chromaStride, const unsigned char* yPlane, const unsigned char* uPlane,
                              const unsigned char* vPlane, QVImage_t* image);
using AlphaToBgraKernel = void (*)(const ColorConverter_t* converter, int width, int height, int lumaStride,
                                   int chromaStride, int alphaStride, const unsigned char* yPlane,
                                   const unsigned char* uPlane, const unsigned char* vPlane,
                                   const unsigned char* alphaPlane, QVImage_t* image);
using RgbaSpanKernel = void (*)(const ColorConverter_t* converter, int width, int height, int lumaStride,
                                int chromaStride, const unsigned char* yPlane, const unsigned char* uPlane,
                                const unsigned char* vPlane, unsigned int* out, int count, int x, int y);
using Rgb16SpanKernel = void (*)(const ColorConverter_t* converter, int width, int height, int lumaStride,
                                 int chromaStride, const unsigned char* yPlane, const unsigned char* uPlane,
                                 const unsigned char* vPlane, unsigned short* out, int count, int x, int y,
                                 EPixelFormat format);
using Rgb565SpanKernel = void (*)(const ColorConverter_t* converter, int width, int height, int lumaStride,
                                  int chromaStride, const unsigned char* yPlane, const unsigned char* uPlane,
                                  const unsigned char* vPlane, unsigned short* out, int count, int x, int y);

struct ColorDsp {
    ToBgraKernel convertCharYUV12ToBGRA;
    AlphaToBgraKernel convertCharYUV12AToBGRA;
    RgbaSpanKernel convertCharYUV12ToRGBASpan;
    Rgb16SpanKernel convertCharYUV12ToRGB16Span;
    Rgb565SpanKernel convertCharYUV12ToRGB16ASpan;
};

// References first; then, when standardTables (the converters these kernels will be given hold
// the tables OpenColorConverter fills), every level of `flags` (QUENVER_CPU_*) with variants.
void InitColorDsp(ColorDsp& dsp, unsigned flags, bool standardTables);

// For converters with the standard tables, every set the CPU has (DefaultDspTable); and the
// references alone.
const ColorDsp& DefaultColorDsp();
const ColorDsp& ReferenceColorDsp();

// One per SIMD level: overrides the slots the level has variants for.
#if defined(QUENVER_SIMD_X86_64)
void InitColorDspSse2(ColorDsp& dsp);
void InitColorDspSse41(ColorDsp& dsp);
void InitColorDspAvx2(ColorDsp& dsp);
void InitColorDspAvx512(ColorDsp& dsp);
// memcmp(&converter, &standard, sizeof converter) == 0 with 64-byte loads.
bool SameTablesAvx512(const ColorConverter_t& converter, const ColorConverter_t& standard);
#elif defined(QUENVER_SIMD_ARM)
void InitColorDspNeon(ColorDsp& dsp);
#elif defined(QUENVER_SIMD_WASM)
void InitColorDspSimd128(ColorDsp& dsp);
#endif

// Sets each slot of the table `dsp` to the function of its exported name followed by Suffix
// (Reference, Sse2, ...).
#define QUENVER_COLOR_SET_SLOTS(dsp, Suffix)                                 \
    (dsp).convertCharYUV12ToBGRA = ConvertCharYUV12ToBGRA##Suffix;           \
    (dsp).convertCharYUV12AToBGRA = ConvertCharYUV12AToBGRA##Suffix;         \
    (dsp).convertCharYUV12ToRGBASpan = ConvertCharYUV12ToRGBASpan##Suffix;   \
    (dsp).convertCharYUV12ToRGB16Span = ConvertCharYUV12ToRGB16Span##Suffix; \
    (dsp).convertCharYUV12ToRGB16ASpan = ConvertCharYUV12ToRGB16ASpan##Suffix

// Pixels per vector block; narrower frames have nothing for a variant to do.
constexpr int kVectorPixels = 16;

// Pictures of at least this many bytes are written with non-temporal stores where the kernel
// has them (Kernel::kStreamAlignment > 0) and the rows are aligned for them: a picture this
// large would push the decoder's frame buffers out of the caches for nothing, as the converter
// never reads it back (a 1920x1080 BGRA picture is 8 MB; 1280x720 stays below).
constexpr std::size_t kStreamingBytes = std::size_t(4) << 20;

// Spans shorter than this go to the reference without the table check: the check costs about
// as much as converting them.
constexpr int kVectorSpanMinimum = 32;

}  // namespace quenver::detail

#endif
