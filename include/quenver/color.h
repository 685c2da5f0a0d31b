// BT.601 YUV 4:2:0 to RGB conversion: lookup tables, whole-frame conversion to 32-bit BGRA,
// and 32-bit and 16-bit span and pixel blits.
//
// A 32-bit output pixel is alpha << 24 | red << 16 | green << 8 | blue (bytes B, G, R, A on a
// little-endian machine). A converter is read-only after OpenColorConverter and may be shared
// by threads; blits and conversions read a context that must not be decoding at the same time.
// The output image record QVImage_t is declared in quenver/image.h.
#ifndef QUENVER_COLOR_H
#define QUENVER_COLOR_H

#include <cstdint>

#include "quenver/allocator.h"
#include "quenver/image.h"
#include "quenver/export.h"

// Three tables of packed colour words (red bits 22..31, green 12..21, blue 2..11).
struct ColorConverter_t {
    uint32_t yImpact[256];
    uint32_t vImpact[256];
    uint32_t uImpact[256];
};

// The 16-bit pixel formats.
enum EPixelFormat : int32_t {
    kPixelFormatRGB555 = 4,
    kPixelFormatRGB565 = 5,
    kPixelFormatARGB4444 = 6,
};

// Allocates and fills a converter; null when the allocation fails (or the allocator is null).
QUENVER_API ColorConverter_t* OpenColorConverter(IAllocator* allocator);
// Releases a converter; null does nothing.
QUENVER_API void CloseColorConverter(ColorConverter_t* converter);
QUENVER_API void SetYImpact(unsigned int* table);
QUENVER_API void SetUVImpact(unsigned int* uTable, unsigned int* vTable);

// Writes the context's last picture into image: kQuenverOk; kQuenverErrorImageFormat for a bad
// descriptor (format other than kImageFormatBGRA32, size other than the picture's, rowBytes below
// 4 * width, null pixels), nothing written.
QUENVER_API int CreateBGRAFromYUV(void* context, QVImage_t* image);
QUENVER_API void ConvertCharYUV12ToBGRA(const ColorConverter_t* converter, int width, int height, int lumaStride,
                                        int chromaStride, const unsigned char* yPlane, const unsigned char* uPlane,
                                        const unsigned char* vPlane, QVImage_t* image);
QUENVER_API void ConvertCharYUV12AToBGRA(const ColorConverter_t* converter, int width, int height, int lumaStride,
                                         int chromaStride, int alphaStride, const unsigned char* yPlane,
                                         const unsigned char* uPlane, const unsigned char* vPlane,
                                         const unsigned char* alphaPlane, QVImage_t* image);

// 32-bit blits of `count` pixels of row y from column x, or of one pixel. Pixels outside the
// picture, or all pixels before the first decoded frame, are written as 0xFF000000. Return
// kQuenverOk.
QUENVER_API int BlitYUVto32(void* context, int x, int y, int count, unsigned int* out);
QUENVER_API int BlitYUVto32Single(void* context, int x, int y, unsigned int* out);
QUENVER_API void ConvertCharYUV12ToRGBASpan(const ColorConverter_t* converter, int width, int height, int lumaStride,
                                            int chromaStride, const unsigned char* yPlane, const unsigned char* uPlane,
                                            const unsigned char* vPlane, unsigned int* out, int count, int x, int y);
QUENVER_API void ConvertShortYUV12ToRGBASpan(const ColorConverter_t* converter, int width, int height, int lumaStride,
                                             int chromaStride, const short* yPlane, const short* uPlane,
                                             const short* vPlane, unsigned int* out, int count, int x, int y);

// 16-bit blits; pixels outside the picture, or before the first decoded frame, are 0. Return
// kQuenverOk.
QUENVER_API int BlitYUVto16(void* context, int x, int y, int count, unsigned short* out, EPixelFormat format);
QUENVER_API int BlitYUVto16Single(void* context, int x, int y, unsigned short* out, EPixelFormat format);
QUENVER_API void ConvertCharYUV12ToRGB16Span(const ColorConverter_t* converter, int width, int height, int lumaStride,
                                             int chromaStride, const unsigned char* yPlane, const unsigned char* uPlane,
                                             const unsigned char* vPlane, unsigned short* out, int count, int x, int y,
                                             EPixelFormat format);
QUENVER_API void ConvertShortYUV12ToRGB16Span(const ColorConverter_t* converter, int width, int height, int lumaStride,
                                              int chromaStride, const short* yPlane, const short* uPlane,
                                              const short* vPlane, unsigned short* out, int count, int x, int y,
                                              EPixelFormat format);
// Format 5 (RGB565) only.
QUENVER_API void ConvertCharYUV12ToRGB16ASpan(const ColorConverter_t* converter, int width, int height, int lumaStride,
                                              int chromaStride, const unsigned char* yPlane,
                                              const unsigned char* uPlane, const unsigned char* vPlane,
                                              unsigned short* out, int count, int x, int y);
QUENVER_API void ConvertCharYUV12ToRGB16Single(const ColorConverter_t* converter, int width, int height, int lumaStride,
                                               int chromaStride, const unsigned char* yPlane,
                                               const unsigned char* uPlane, const unsigned char* vPlane,
                                               unsigned short* out, int x, int y, EPixelFormat format);

#endif
