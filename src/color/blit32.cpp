// 32-bit span and pixel blits: 0xFF000000 | R << 16 | G << 8 | B per picture pixel.
//
// The span converters trust their coordinates. The blits clip: pixels of a request outside
// the picture are written as opaque black and read nothing, and the pixels inside come out
// exactly as the unclipped span would give them (each pixel's chroma column is x / 2).
// Spans of 8-bit samples take the vector variant when one is compiled in, the span is long
// enough and the converter holds the standard tables.
#include <cstdint>

#include "color/pixel.h"
#include "color/span.h"
#include "color/tables.h"
#include "color/variants.h"
#include "quenver/color.h"
#include "quenver/decompress.h"

using quenver::detail::ClipSpan;
using quenver::detail::ConvertCharYUV12ToRGBASpanReference;
using quenver::detail::Fill;
using quenver::detail::HasPicture;
using quenver::detail::HasStandardTables;
using quenver::detail::InPicture;
using quenver::detail::kOpaqueBlack;
using quenver::detail::kVectorPixels;
using quenver::detail::kVectorSpanMinimum;
using quenver::detail::OpaqueWord;
using quenver::detail::PixelAt;
using quenver::detail::SpanClip_t;
using quenver::detail::WalkSpan;

void quenver::detail::ConvertCharYUV12ToRGBASpanReference(const ColorConverter_t* converter, int /*width*/,
                                                          int /*height*/, int lumaStride, int chromaStride,
                                                          const unsigned char* yPlane, const unsigned char* uPlane,
                                                          const unsigned char* vPlane, unsigned int* out, int count,
                                                          int x, int y) {
    WalkSpan(*converter, lumaStride, chromaStride, yPlane, uPlane, vPlane, out, count, x, y,
             [](uint32_t s) { return OpaqueWord(s); });
}

namespace {

// The vector variant when `standard` (the converter holds the standard tables), else the reference.
void RgbaSpan(const ColorConverter_t* converter, bool standard, int width, int height, int lumaStride,
              int chromaStride, const unsigned char* yPlane, const unsigned char* uPlane, const unsigned char* vPlane,
              unsigned int* out, int count, int x, int y) {
#if defined(QUENVER_COLOR_VECTOR)
    if (standard) {
        QUENVER_COLOR_VECTOR(ConvertCharYUV12ToRGBASpan)(converter, width, height, lumaStride, chromaStride, yPlane,
                                                         uPlane, vPlane, out, count, x, y);
        return;
    }
#else
    (void)standard;
#endif
    ConvertCharYUV12ToRGBASpanReference(converter, width, height, lumaStride, chromaStride, yPlane, uPlane, vPlane,
                                        out, count, x, y);
}

}  // namespace

// A caller's converter is checked (its tables could be anything) when the span is long enough
// to pay for the check.
void ConvertCharYUV12ToRGBASpan(const ColorConverter_t* converter, int width, int height, int lumaStride,
                                int chromaStride, const unsigned char* yPlane, const unsigned char* uPlane,
                                const unsigned char* vPlane, unsigned int* out, int count, int x, int y) {
    RgbaSpan(converter, count >= kVectorSpanMinimum && HasStandardTables(*converter), width, height, lumaStride,
             chromaStride, yPlane, uPlane, vPlane, out, count, x, y);
}

void ConvertShortYUV12ToRGBASpan(const ColorConverter_t* converter, int /*width*/, int /*height*/, int lumaStride,
                                 int chromaStride, const short* yPlane, const short* uPlane, const short* vPlane,
                                 unsigned int* out, int count, int x, int y) {
    WalkSpan(*converter, lumaStride, chromaStride, yPlane, uPlane, vPlane, out, count, x, y,
             [](uint32_t s) { return OpaqueWord(s); });
}

int BlitYUVto32(void* context, int x, int y, int count, unsigned int* out) {
    const auto* ctx = static_cast<const DecompressContext*>(context);
    if (ctx == nullptr || out == nullptr || count <= 0) return 0;
    if (!HasPicture(*ctx)) {
        Fill(out, count, static_cast<unsigned int>(kOpaqueBlack));
        return 0;
    }
    const SpanClip_t clip = ClipSpan(ctx->width, ctx->height, x, y, count);
    Fill(out, clip.lead, static_cast<unsigned int>(kOpaqueBlack));
    unsigned int* inside = out + clip.lead;
    if (ctx->charSamples != 0) {
        // A context's converter was filled by OpenColorConverter and never changes: it holds
        // the standard tables, so the per-row blits skip the check.
        RgbaSpan(ctx->converter, clip.inside >= kVectorPixels, ctx->width, ctx->height, ctx->lumaStride,
                 ctx->chromaStride, ctx->planes[0], ctx->planes[1], ctx->planes[2], inside, clip.inside, clip.start,
                 y);
    } else {
        ConvertShortYUV12ToRGBASpan(ctx->converter, ctx->width, ctx->height, ctx->lumaStride, ctx->chromaStride,
                                    reinterpret_cast<const short*>(ctx->planes[0]),
                                    reinterpret_cast<const short*>(ctx->planes[1]),
                                    reinterpret_cast<const short*>(ctx->planes[2]), inside, clip.inside, clip.start, y);
    }
    Fill(inside + clip.inside, clip.trail, static_cast<unsigned int>(kOpaqueBlack));
    return 0;
}

int BlitYUVto32Single(void* context, int x, int y, unsigned int* out) {
    const auto* ctx = static_cast<const DecompressContext*>(context);
    if (ctx == nullptr || out == nullptr) return 0;
    if (!HasPicture(*ctx) || !InPicture(ctx->width, ctx->height, x, y)) {
        *out = kOpaqueBlack;
        return 0;
    }
    const uint32_t s = ctx->charSamples != 0
                           ? PixelAt(*ctx->converter, ctx->lumaStride, ctx->chromaStride, ctx->planes[0],
                                     ctx->planes[1], ctx->planes[2], x, y)
                           : PixelAt(*ctx->converter, ctx->lumaStride, ctx->chromaStride,
                                     reinterpret_cast<const short*>(ctx->planes[0]),
                                     reinterpret_cast<const short*>(ctx->planes[1]),
                                     reinterpret_cast<const short*>(ctx->planes[2]), x, y);
    *out = OpaqueWord(s);
    return 0;
}
