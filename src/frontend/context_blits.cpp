// The context-level converters and blitters (quenver/color.h): the context's last picture
// described to colour as planes, strides and a size, converted with the context's kernels.
//
// They take a decompression context, which colour (below the front end) cannot see, so they
// live here and hand colour a ColorPicture_t; the conversions themselves are colour's.
#include "color/color_picture.h"
#include "decoder/decoder_instance.h"
#include "frontend/context_record.h"
#include "quenver/color.h"
#include "quenver/decompress.h"

namespace quenver::detail {

const ColorDsp& ContextColorDsp(DecompressContext* context) {
    if (context->decoder == nullptr) return DefaultColorDsp();
    ContextRecord_t* record = RecordOf(context);
    const uint32_t flags = static_cast<const DecodeInstance_t*>(context->decoder)->cpuFlags;
    if (flags != record->colorFlags) {
        InitColorDsp(record->colorDsp, flags, true);
        record->colorFlags = flags;
    }
    return record->colorDsp;
}

}  // namespace quenver::detail

namespace {

using quenver::detail::ColorPicture_t;

// The picture of a context; no picture when the planes are not there yet.
ColorPicture_t PictureOf(DecompressContext* c) {
    ColorPicture_t p{c->converter,
                     &quenver::detail::ContextColorDsp(c),
                     c->width,
                     c->height,
                     {},
                     c->lumaStride,
                     c->chromaStride,
                     c->alphaStride,
                     c->charSamples};
    if (c->planes != nullptr) {
        for (int i = 0; i < 4; ++i) p.planes[i] = c->planes[i];
    }
    return p;
}

DecompressContext* ContextOf(void* context) { return static_cast<DecompressContext*>(context); }

}  // namespace

int CreateBGRAFromYUV(void* context, QVImage_t* image) {
    if (context == nullptr) return kQuenverOk;
    return quenver::detail::ConvertPictureToBGRA(PictureOf(ContextOf(context)), image);
}

int BlitYUVto32(void* context, int x, int y, int count, unsigned int* out) {
    if (context == nullptr || out == nullptr || count <= 0) return 0;
    quenver::detail::BlitSpan32(PictureOf(ContextOf(context)), x, y, count, out);
    return 0;
}

int BlitYUVto32Single(void* context, int x, int y, unsigned int* out) {
    if (context == nullptr || out == nullptr) return 0;
    quenver::detail::BlitPixel32(PictureOf(ContextOf(context)), x, y, out);
    return 0;
}

int BlitYUVto16(void* context, int x, int y, int count, unsigned short* out, EPixelFormat format) {
    if (context == nullptr || out == nullptr || count <= 0) return 0;
    quenver::detail::BlitSpan16(PictureOf(ContextOf(context)), x, y, count, out, format);
    return 0;
}

int BlitYUVto16Single(void* context, int x, int y, unsigned short* out, EPixelFormat format) {
    if (context == nullptr || out == nullptr) return 0;
    quenver::detail::BlitPixel16(PictureOf(ContextOf(context)), x, y, out, format);
    return 0;
}
