// 32-bit span and pixel blits: 0xFF000000 | R << 16 | G << 8 | B per picture pixel.
//
// The span converters trust their coordinates. The blits clip: pixels of a request outside
// the picture are written as opaque black and read nothing, and the pixels inside come out
// exactly as the unclipped span would give them (each pixel's chroma column is x / 2).
// Spans of 8-bit samples run the kernel table's span converter: the caller's table for a
// picture, the default one for the exported span converter when its converter holds the
// standard tables and the span is long enough to pay for that check.
#include <cstdint>

#include "color/pixel.h"
#include "color/span.h"
#include "color/bt601_tables.h"
#include "color/color_dsp.h"
#include "color/color_picture.h"
#include "quenver/color.h"

using quenver::detail::ConvertCharYUV12ToRGBASpanReference;
using quenver::detail::kOpaqueBlack;
using quenver::detail::OpaqueWord;
using quenver::detail::SpanColorDsp;
using quenver::detail::WalkSpan;

void quenver::detail::ConvertCharYUV12ToRGBASpanReference(const ColorConverter_t* converter, int /*width*/,
                                                          int /*height*/, int lumaStride, int chromaStride,
                                                          const unsigned char* yPlane, const unsigned char* uPlane,
                                                          const unsigned char* vPlane, unsigned int* out, int count,
                                                          int x, int y) {
    WalkSpan(*converter, lumaStride, chromaStride, yPlane, uPlane, vPlane, out, count, x, y,
             [](uint32_t s) { return OpaqueWord(s); });
}

void ConvertCharYUV12ToRGBASpan(const ColorConverter_t* converter, int width, int height, int lumaStride,
                                int chromaStride, const unsigned char* yPlane, const unsigned char* uPlane,
                                const unsigned char* vPlane, unsigned int* out, int count, int x, int y) {
    const auto& dsp = SpanColorDsp(*converter, count);
    dsp.convertCharYUV12ToRGBASpan(converter, width, height, lumaStride, chromaStride, yPlane, uPlane, vPlane, out,
                                   count, x, y);
}

void ConvertShortYUV12ToRGBASpan(const ColorConverter_t* converter, int /*width*/, int /*height*/, int lumaStride,
                                 int chromaStride, const short* yPlane, const short* uPlane, const short* vPlane,
                                 unsigned int* out, int count, int x, int y) {
    WalkSpan(*converter, lumaStride, chromaStride, yPlane, uPlane, vPlane, out, count, x, y,
             [](uint32_t s) { return OpaqueWord(s); });
}

namespace quenver::detail {

void BlitSpan32(const ColorPicture_t& p, int x, int y, int count, unsigned int* out) {
    BlitClippedSpan(p, x, y, count, out, static_cast<unsigned int>(kOpaqueBlack),
                    [&](unsigned int* to, int n, int column) {
                        if (p.charSamples != 0) {
                            p.dsp->convertCharYUV12ToRGBASpan(p.converter, p.width, p.height, p.lumaStride,
                                                              p.chromaStride, p.planes[0], p.planes[1], p.planes[2], to,
                                                              n, column, y);
                        } else {
                            ConvertShortYUV12ToRGBASpan(p.converter, p.width, p.height, p.lumaStride, p.chromaStride,
                                                        reinterpret_cast<const short*>(p.planes[0]),
                                                        reinterpret_cast<const short*>(p.planes[1]),
                                                        reinterpret_cast<const short*>(p.planes[2]), to, n, column, y);
                        }
                    });
}

void BlitPixel32(const ColorPicture_t& p, int x, int y, unsigned int* out) {
    *out = BlitClippedPixel(p, x, y, static_cast<unsigned int>(kOpaqueBlack), [](uint32_t s) { return OpaqueWord(s); });
}

}  // namespace quenver::detail
