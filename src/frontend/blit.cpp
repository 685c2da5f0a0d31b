// The context-level converters and blitters: the context's last picture described to colour
// as planes, strides and a size, converted with the kernels its decoder's CPU flags allow.
//
// A context's converter comes from OpenColorConverter and is never changed, so it holds the
// standard tables: the SIMD converters are fit for it without checking the tables per call.
#include "color/picture.h"
#include "decoder/instance.h"
#include "quenver/color.h"
#include "quenver/decompress.h"

namespace {

using quenver::detail::ColorDsp;
using quenver::detail::ColorPicture_t;

// The picture of a context (no picture when the planes are not there yet) and its kernels,
// which `dsp` receives.
ColorPicture_t PictureOf(const DecompressContext& c, ColorDsp& dsp) {
    // A record without a decoder was not opened, so there is no mask to follow: every set the
    // CPU has, as for the exported converters.
    const ColorDsp* kernels = &quenver::detail::DefaultColorDsp();
    if (c.decoder != nullptr) {
        quenver::detail::InitColorDsp(dsp, static_cast<const DecodeInstance_t*>(c.decoder)->cpuFlags, true);
        kernels = &dsp;
    }
    ColorPicture_t p{c.converter, kernels, c.width, c.height, {}, c.lumaStride, c.chromaStride, c.alphaStride,
                     c.charSamples};
    if (c.planes != nullptr) {
        for (int i = 0; i < 4; ++i) p.planes[i] = c.planes[i];
    }
    return p;
}

}  // namespace

int CreateBGRAFromYUV(void* context, QVImage_t* image) {
    const auto* ctx = static_cast<const DecompressContext*>(context);
    if (ctx == nullptr) return kQuenverOk;
    ColorDsp dsp;
    return quenver::detail::ConvertPictureToBGRA(PictureOf(*ctx, dsp), image);
}

int BlitYUVto32(void* context, int x, int y, int count, unsigned int* out) {
    const auto* ctx = static_cast<const DecompressContext*>(context);
    if (ctx == nullptr || out == nullptr || count <= 0) return 0;
    ColorDsp dsp;
    quenver::detail::BlitSpan32(PictureOf(*ctx, dsp), x, y, count, out);
    return 0;
}

int BlitYUVto32Single(void* context, int x, int y, unsigned int* out) {
    const auto* ctx = static_cast<const DecompressContext*>(context);
    if (ctx == nullptr || out == nullptr) return 0;
    ColorDsp dsp;
    quenver::detail::BlitPixel32(PictureOf(*ctx, dsp), x, y, out);
    return 0;
}

int BlitYUVto16(void* context, int x, int y, int count, unsigned short* out, EPixelFormat format) {
    const auto* ctx = static_cast<const DecompressContext*>(context);
    if (ctx == nullptr || out == nullptr || count <= 0) return 0;
    ColorDsp dsp;
    quenver::detail::BlitSpan16(PictureOf(*ctx, dsp), x, y, count, out, format);
    return 0;
}

int BlitYUVto16Single(void* context, int x, int y, unsigned short* out, EPixelFormat format) {
    const auto* ctx = static_cast<const DecompressContext*>(context);
    if (ctx == nullptr || out == nullptr) return 0;
    ColorDsp dsp;
    quenver::detail::BlitPixel16(PictureOf(*ctx, dsp), x, y, out, format);
    return 0;
}
