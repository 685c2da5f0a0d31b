// A picture as the whole-frame converter and the clipping blitters read it: planes, strides,
// size and the kernel table to convert with. The front end describes its context's picture
// with one; colour knows nothing of contexts.
#ifndef QUENVER_COLOR_COLOR_PICTURE_H
#define QUENVER_COLOR_COLOR_PICTURE_H

#include <cstdint>

#include "color/color_dsp.h"
#include "color/span.h"
#include "quenver/color.h"

namespace quenver::detail {

struct ColorPicture_t {
    const ColorConverter_t* converter;
    const ColorDsp* dsp;  // kernels fit for the converter's tables
    int32_t width;
    int32_t height;
    const unsigned char* planes[4];  // Y, U, V, then alpha or null; Y, U or V null: no picture
    int32_t lumaStride;
    int32_t chromaStride;
    int32_t alphaStride;
    int32_t charSamples;  // 0: the planes hold 16-bit samples
};

inline bool HasPicture(const ColorPicture_t& p) {
    return p.converter != nullptr && p.planes[0] != nullptr && p.planes[1] != nullptr && p.planes[2] != nullptr;
}

// The packed colour word of pixel (x, y), inside the picture.
inline uint32_t PixelOf(const ColorPicture_t& p, int x, int y) {
    if (p.charSamples != 0) {
        return PixelAt(*p.converter, p.lumaStride, p.chromaStride, p.planes[0], p.planes[1], p.planes[2], x, y);
    }
    return PixelAt(*p.converter, p.lumaStride, p.chromaStride, reinterpret_cast<const short*>(p.planes[0]),
                   reinterpret_cast<const short*>(p.planes[1]), reinterpret_cast<const short*>(p.planes[2]), x, y);
}

// The clipping of the blits: count pixels of row y from column x, those outside the picture
// (all of them when there is no picture) set to outside, the others converted by
// convert(to, n, column), n pixels from the picture's column.
template <typename Out, typename Convert>
inline void BlitClippedSpan(const ColorPicture_t& p, int x, int y, int count, Out* out, Out outside, Convert convert) {
    if (count <= 0) return;
    if (!HasPicture(p)) {
        Fill(out, count, outside);
        return;
    }
    const SpanClip_t clip = ClipSpan(p.width, p.height, x, y, count);
    Fill(out, clip.lead, outside);
    Out* inside = out + clip.lead;
    convert(inside, clip.inside, clip.start);
    Fill(inside + clip.inside, clip.trail, outside);
}

// Pixel (x, y) packed by pack from its colour word, or outside for one outside the picture.
template <typename Out, typename Pack>
inline Out BlitClippedPixel(const ColorPicture_t& p, int x, int y, Out outside, Pack pack) {
    if (!HasPicture(p) || !InPicture(p.width, p.height, x, y)) return outside;
    return pack(PixelOf(p, x, y));
}

// Converts the picture into image: kQuenverOk, or kQuenverErrorImageFormat for a bad descriptor
// (nothing written). A picture that is not there, or of 16-bit samples, writes nothing and gives
// kQuenverOk.
int ConvertPictureToBGRA(const ColorPicture_t& picture, QVImage_t* image);

// Blits that clip to the picture. Pixels outside it, or all pixels when there is no picture,
// are 0xFF000000 (32-bit) or 0 (16-bit).
void BlitSpan32(const ColorPicture_t& picture, int x, int y, int count, unsigned int* out);
void BlitPixel32(const ColorPicture_t& picture, int x, int y, unsigned int* out);
void BlitSpan16(const ColorPicture_t& picture, int x, int y, int count, unsigned short* out, EPixelFormat format);
void BlitPixel16(const ColorPicture_t& picture, int x, int y, unsigned short* out, EPixelFormat format);

}  // namespace quenver::detail

#endif
