// 16-bit span and pixel blits in the EPixelFormat layouts. Each 5-bit channel is the top five
// bits of the 8-bit value, each 4-bit channel the top four (no rounding, no dithering); RGB565
// fills green bits 6..10 only, so bit 5 is always 0. A format other than 4, 5 or 6 is packed
// as 4. As for the 32-bit blits, the converters trust their coordinates and the blits clip:
// pixels outside the picture are 0 and read nothing. Spans of 8-bit samples take the vector
// variant when one is compiled in, the span is long enough and the converter holds the
// standard tables.
#include <cstdint>

#include "color/pixel.h"
#include "color/span.h"
#include "color/tables.h"
#include "color/variants.h"
#include "quenver/color.h"
#include "quenver/decompress.h"

using quenver::detail::ClipSpan;
using quenver::detail::ConvertCharYUV12ToRGB16ASpanReference;
using quenver::detail::ConvertCharYUV12ToRGB16SpanReference;
using quenver::detail::Fill;
using quenver::detail::HasPicture;
using quenver::detail::HasStandardTables;
using quenver::detail::InPicture;
using quenver::detail::kVectorPixels;
using quenver::detail::kVectorSpanMinimum;
using quenver::detail::LayoutFor;
using quenver::detail::PackRgb16;
using quenver::detail::PackRgb565;
using quenver::detail::PixelAt;
using quenver::detail::Rgb16Layout_t;
using quenver::detail::SpanClip_t;
using quenver::detail::WalkSpan;

void quenver::detail::ConvertCharYUV12ToRGB16SpanReference(const ColorConverter_t* converter, int /*width*/,
                                                           int /*height*/, int lumaStride, int chromaStride,
                                                           const unsigned char* yPlane, const unsigned char* uPlane,
                                                           const unsigned char* vPlane, unsigned short* out,
                                                           int count, int x, int y, EPixelFormat format) {
    const Rgb16Layout_t layout = LayoutFor(format);
    WalkSpan(*converter, lumaStride, chromaStride, yPlane, uPlane, vPlane, out, count, x, y,
             [&layout](uint32_t s) { return PackRgb16(s, layout); });
}

namespace {

// The vector variants when `standard` (the converter holds the standard tables), else the
// references.
void Rgb16Span(const ColorConverter_t* converter, bool standard, int width, int height, int lumaStride,
               int chromaStride, const unsigned char* yPlane, const unsigned char* uPlane, const unsigned char* vPlane,
               unsigned short* out, int count, int x, int y, EPixelFormat format) {
#if defined(QUENVER_COLOR_VECTOR)
    if (standard) {
        QUENVER_COLOR_VECTOR(ConvertCharYUV12ToRGB16Span)(converter, width, height, lumaStride, chromaStride, yPlane,
                                                          uPlane, vPlane, out, count, x, y, format);
        return;
    }
#else
    (void)standard;
#endif
    ConvertCharYUV12ToRGB16SpanReference(converter, width, height, lumaStride, chromaStride, yPlane, uPlane, vPlane,
                                         out, count, x, y, format);
}

void Rgb565Span(const ColorConverter_t* converter, bool standard, int width, int height, int lumaStride,
                int chromaStride, const unsigned char* yPlane, const unsigned char* uPlane, const unsigned char* vPlane,
                unsigned short* out, int count, int x, int y) {
#if defined(QUENVER_COLOR_VECTOR)
    if (standard) {
        QUENVER_COLOR_VECTOR(ConvertCharYUV12ToRGB16ASpan)(converter, width, height, lumaStride, chromaStride,
                                                           yPlane, uPlane, vPlane, out, count, x, y);
        return;
    }
#else
    (void)standard;
#endif
    ConvertCharYUV12ToRGB16ASpanReference(converter, width, height, lumaStride, chromaStride, yPlane, uPlane,
                                          vPlane, out, count, x, y);
}

}  // namespace

// A caller's converter is checked (its tables could be anything) when the span is long enough
// to pay for the check.
void ConvertCharYUV12ToRGB16Span(const ColorConverter_t* converter, int width, int height, int lumaStride,
                                 int chromaStride, const unsigned char* yPlane, const unsigned char* uPlane,
                                 const unsigned char* vPlane, unsigned short* out, int count, int x, int y,
                                 EPixelFormat format) {
    Rgb16Span(converter, count >= kVectorSpanMinimum && HasStandardTables(*converter), width, height, lumaStride,
              chromaStride, yPlane, uPlane, vPlane, out, count, x, y, format);
}

void ConvertShortYUV12ToRGB16Span(const ColorConverter_t* converter, int /*width*/, int /*height*/, int lumaStride,
                                  int chromaStride, const short* yPlane, const short* uPlane, const short* vPlane,
                                  unsigned short* out, int count, int x, int y, EPixelFormat format) {
    const Rgb16Layout_t layout = LayoutFor(format);
    WalkSpan(*converter, lumaStride, chromaStride, yPlane, uPlane, vPlane, out, count, x, y,
             [&layout](uint32_t s) { return PackRgb16(s, layout); });
}

void quenver::detail::ConvertCharYUV12ToRGB16ASpanReference(const ColorConverter_t* converter, int /*width*/,
                                                            int /*height*/, int lumaStride, int chromaStride,
                                                            const unsigned char* yPlane, const unsigned char* uPlane,
                                                            const unsigned char* vPlane, unsigned short* out,
                                                            int count, int x, int y) {
    WalkSpan(*converter, lumaStride, chromaStride, yPlane, uPlane, vPlane, out, count, x, y,
             [](uint32_t s) { return PackRgb565(s); });
}

void ConvertCharYUV12ToRGB16ASpan(const ColorConverter_t* converter, int width, int height, int lumaStride,
                                  int chromaStride, const unsigned char* yPlane, const unsigned char* uPlane,
                                  const unsigned char* vPlane, unsigned short* out, int count, int x, int y) {
    Rgb565Span(converter, count >= kVectorSpanMinimum && HasStandardTables(*converter), width, height, lumaStride,
               chromaStride, yPlane, uPlane, vPlane, out, count, x, y);
}

void ConvertCharYUV12ToRGB16Single(const ColorConverter_t* converter, int /*width*/, int /*height*/, int lumaStride,
                                   int chromaStride, const unsigned char* yPlane, const unsigned char* uPlane,
                                   const unsigned char* vPlane, unsigned short* out, int x, int y,
                                   EPixelFormat format) {
    *out = PackRgb16(PixelAt(*converter, lumaStride, chromaStride, yPlane, uPlane, vPlane, x, y), LayoutFor(format));
}

int BlitYUVto16(void* context, int x, int y, int count, unsigned short* out, EPixelFormat format) {
    const auto* ctx = static_cast<const DecompressContext*>(context);
    if (ctx == nullptr || out == nullptr || count <= 0) return 0;
    if (!HasPicture(*ctx)) {
        Fill(out, count, static_cast<unsigned short>(0));
        return 0;
    }
    const SpanClip_t clip = ClipSpan(ctx->width, ctx->height, x, y, count);
    Fill(out, clip.lead, static_cast<unsigned short>(0));
    unsigned short* inside = out + clip.lead;
    if (ctx->charSamples == 0) {
        ConvertShortYUV12ToRGB16Span(ctx->converter, ctx->width, ctx->height, ctx->lumaStride, ctx->chromaStride,
                                     reinterpret_cast<const short*>(ctx->planes[0]),
                                     reinterpret_cast<const short*>(ctx->planes[1]),
                                     reinterpret_cast<const short*>(ctx->planes[2]), inside, clip.inside, clip.start,
                                     y, format);
    } else {
        // A context's converter was filled by OpenColorConverter and never changes: it holds
        // the standard tables, so the per-row blits skip the check.
        const bool standard = clip.inside >= kVectorPixels;
        if (format == kPixelFormatRGB565) {
            Rgb565Span(ctx->converter, standard, ctx->width, ctx->height, ctx->lumaStride, ctx->chromaStride,
                       ctx->planes[0], ctx->planes[1], ctx->planes[2], inside, clip.inside, clip.start, y);
        } else {
            Rgb16Span(ctx->converter, standard, ctx->width, ctx->height, ctx->lumaStride, ctx->chromaStride,
                      ctx->planes[0], ctx->planes[1], ctx->planes[2], inside, clip.inside, clip.start, y, format);
        }
    }
    Fill(inside + clip.inside, clip.trail, static_cast<unsigned short>(0));
    return 0;
}

int BlitYUVto16Single(void* context, int x, int y, unsigned short* out, EPixelFormat format) {
    const auto* ctx = static_cast<const DecompressContext*>(context);
    if (ctx == nullptr || out == nullptr) return 0;
    if (!HasPicture(*ctx) || !InPicture(ctx->width, ctx->height, x, y)) {
        *out = 0;
        return 0;
    }
    if (ctx->charSamples != 0) {
        ConvertCharYUV12ToRGB16Single(ctx->converter, ctx->width, ctx->height, ctx->lumaStride, ctx->chromaStride,
                                      ctx->planes[0], ctx->planes[1], ctx->planes[2], out, x, y, format);
        return 0;
    }
    const uint32_t s = PixelAt(*ctx->converter, ctx->lumaStride, ctx->chromaStride,
                               reinterpret_cast<const short*>(ctx->planes[0]),
                               reinterpret_cast<const short*>(ctx->planes[1]),
                               reinterpret_cast<const short*>(ctx->planes[2]), x, y);
    *out = PackRgb16(s, LayoutFor(format));
    return 0;
}
