// 16-bit span and pixel blits in the EPixelFormat layouts. Each 5-bit channel is the top five
// bits of the 8-bit value, each 4-bit channel the top four (no rounding, no dithering); RGB565
// fills green bits 6..10 only, so bit 5 is always 0. A format other than 4, 5 or 6 is packed
// as 4. As for the 32-bit blits, the converters trust their coordinates and the blits clip:
// pixels outside the picture are 0 and read nothing. Spans of 8-bit samples run the kernel
// table's converters as the 32-bit blits do.
#include <cstdint>

#include "color/pixel.h"
#include "color/span.h"
#include "color/bt601_tables.h"
#include "color/color_dsp.h"
#include "color/color_picture.h"
#include "quenver/color.h"

using quenver::detail::ConvertCharYUV12ToRGB16ASpanReference;
using quenver::detail::ConvertCharYUV12ToRGB16SpanReference;
using quenver::detail::LayoutFor;
using quenver::detail::PackRgb16;
using quenver::detail::PackRgb565;
using quenver::detail::PixelAt;
using quenver::detail::Rgb16Layout_t;
using quenver::detail::SpanColorDsp;
using quenver::detail::WalkSpan;

// The portable converter for 8-bit samples: WalkSpan goes along the row and hands each pixel's
// colour to the lambda, which packs it. Width and height are unnamed because nothing is checked
// against them, yet they keep the argument list the same as that of the kernel table's entry.
void quenver::detail::ConvertCharYUV12ToRGB16SpanReference(const ColorConverter_t* converter, int /*width*/,
                                                           int /*height*/, int lumaStride, int chromaStride,
                                                           const unsigned char* yPlane, const unsigned char* uPlane,
                                                           const unsigned char* vPlane, unsigned short* out, int count,
                                                           int x, int y, EPixelFormat format) {
    // Looked up once for the span, since the format can't change between pixels; the lambda then
    // only packs.
    const Rgb16Layout_t layout = LayoutFor(format);
    WalkSpan(*converter, lumaStride, chromaStride, yPlane, uPlane, vPlane, out, count, x, y,
             [&layout](uint32_t s) { return PackRgb16(s, layout); });
}

// Forwards every argument unchanged to the table entry that SpanColorDsp picks.
void ConvertCharYUV12ToRGB16Span(const ColorConverter_t* converter, int width, int height, int lumaStride,
                                 int chromaStride, const unsigned char* yPlane, const unsigned char* uPlane,
                                 const unsigned char* vPlane, unsigned short* out, int count, int x, int y,
                                 EPixelFormat format) {
    // The choice depends on count as well as on the converter, so a short and a long span of one
    // picture may run different kernels. They must give identical pixels, or the result would
    // change with the span's length.
    const auto& dsp = SpanColorDsp(*converter, count);
    dsp.convertCharYUV12ToRGB16Span(converter, width, height, lumaStride, chromaStride, yPlane, uPlane, vPlane, out,
                                    count, x, y, format);
}

// Samples of 16 bits have no table entry here, so this walk is the only path for them, and
// BlitSpan16 calls it directly.
void ConvertShortYUV12ToRGB16Span(const ColorConverter_t* converter, int /*width*/, int /*height*/, int lumaStride,
                                  int chromaStride, const short* yPlane, const short* uPlane, const short* vPlane,
                                  unsigned short* out, int count, int x, int y, EPixelFormat format) {
    const Rgb16Layout_t layout = LayoutFor(format);
    WalkSpan(*converter, lumaStride, chromaStride, yPlane, uPlane, vPlane, out, count, x, y,
             [&layout](uint32_t s) { return PackRgb16(s, layout); });
}

// The RGB565 form takes no format and needs no layout lookup, as the packing is fixed in the
// lambda. With green's lowest bit left at 0, white comes out as 0xFFDF and not 0xFFFF.
void quenver::detail::ConvertCharYUV12ToRGB16ASpanReference(const ColorConverter_t* converter, int /*width*/,
                                                            int /*height*/, int lumaStride, int chromaStride,
                                                            const unsigned char* yPlane, const unsigned char* uPlane,
                                                            const unsigned char* vPlane, unsigned short* out, int count,
                                                            int x, int y) {
    WalkSpan(*converter, lumaStride, chromaStride, yPlane, uPlane, vPlane, out, count, x, y,
             [](uint32_t s) { return PackRgb565(s); });
}

void ConvertCharYUV12ToRGB16ASpan(const ColorConverter_t* converter, int width, int height, int lumaStride,
                                  int chromaStride, const unsigned char* yPlane, const unsigned char* uPlane,
                                  const unsigned char* vPlane, unsigned short* out, int count, int x, int y) {
    const auto& dsp = SpanColorDsp(*converter, count);
    dsp.convertCharYUV12ToRGB16ASpan(converter, width, height, lumaStride, chromaStride, yPlane, uPlane, vPlane, out,
                                     count, x, y);
}

// Writes exactly one pixel and looks up the layout on each call, so a run of pixels is better
// served by the span converters. No kernel table is involved.
void ConvertCharYUV12ToRGB16Single(const ColorConverter_t* converter, int /*width*/, int /*height*/, int lumaStride,
                                   int chromaStride, const unsigned char* yPlane, const unsigned char* uPlane,
                                   const unsigned char* vPlane, unsigned short* out, int x, int y,
                                   EPixelFormat format) {
    *out = PackRgb16(PixelAt(*converter, lumaStride, chromaStride, yPlane, uPlane, vPlane, x, y), LayoutFor(format));
}

namespace quenver::detail {

// BlitClippedSpan fills what lies outside and calls the lambda for the part inside. With x = -3
// and count = 10 on a row of a 176-wide picture, the first three pixels become 0 and the lambda
// gets n = 7 from column 0.
void BlitSpan16(const ColorPicture_t& p, int x, int y, int count, unsigned short* out, EPixelFormat format) {
    // The cast gives the fill value the pixel type of out; a bare 0 would be an int. The row y is
    // captured as it is, because only the start column and the length change with clipping.
    BlitClippedSpan(p, x, y, count, out, static_cast<unsigned short>(0), [&](unsigned short* to, int n, int column) {
        // The planes are held as byte pointers whatever their samples are, so this flag alone
        // decides how they are read. It must match the data, or samples would be read at the wrong
        // width.
        if (p.charSamples == 0) {
            ConvertShortYUV12ToRGB16Span(p.converter, p.width, p.height, p.lumaStride, p.chromaStride,
                                         reinterpret_cast<const short*>(p.planes[0]),
                                         reinterpret_cast<const short*>(p.planes[1]),
                                         reinterpret_cast<const short*>(p.planes[2]), to, n, column, y, format);
        } else if (format == kPixelFormatRGB565) {
            // The picture brings its own table, so no SpanColorDsp check is paid per span. RGB565
            // has a separate entry, which is why format isn't passed.
            p.dsp->convertCharYUV12ToRGB16ASpan(p.converter, p.width, p.height, p.lumaStride, p.chromaStride,
                                                p.planes[0], p.planes[1], p.planes[2], to, n, column, y);
        } else {
            // Every other format value comes here, unknown ones included, and the converter
            // resolves it from format.
            p.dsp->convertCharYUV12ToRGB16Span(p.converter, p.width, p.height, p.lumaStride, p.chromaStride,
                                               p.planes[0], p.planes[1], p.planes[2], to, n, column, y, format);
        }
    });
}

// Packs RGB565 through PackRgb16 and its layout, while the 8-bit span path uses the dedicated
// RGB565 entry. Both packings must agree bit for bit, or a pixel drawn alone would differ from the
// same pixel in a span.
void BlitPixel16(const ColorPicture_t& p, int x, int y, unsigned short* out, EPixelFormat format) {
    *out = BlitClippedPixel(p, x, y, static_cast<unsigned short>(0),
                            [format](uint32_t s) { return PackRgb16(s, LayoutFor(format)); });
}

}  // namespace quenver::detail
