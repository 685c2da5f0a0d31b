// Whole-picture conversion to 32-bit BGRA, opaque or with an alpha plane.
//
// The planes are walked in 2x2 blocks that share one chroma term (1x2 at an odd right edge,
// pairs and a single pixel on an odd last row), so the output equals converting every pixel
// on its own with chroma sample (x / 2, y / 2). Row positions are kept as ptrdiff_t offsets
// and turned into pointers only for rows that exist: a bottom-up image walks its rows with
// a negative step, and no offset is ever formed outside a plane or the buffer. The exported
// converters run the default kernel table when the converter holds the standard tables (the
// SIMD variants compute the channels instead of looking them up), else the references.
#include <cstddef>
#include <cstdint>

#include "color/pixel.h"
#include "color/span.h"
#include "color/bt601_tables.h"
#include "color/color_dsp.h"
#include "color/color_picture.h"
#include "quenver/color.h"
#include "quenver/result.h"

using quenver::detail::AlphaWord;
using quenver::detail::ChromaTerm;
using quenver::detail::ConvertCharYUV12AToBGRAReference;
using quenver::detail::ConvertCharYUV12ToBGRAReference;
using quenver::detail::HasStandardTables;
using quenver::detail::kVectorPixels;
using quenver::detail::OpaqueWord;
using quenver::detail::PackedPixel;
using quenver::detail::Store32;

namespace {

// Writes one output row left to right; an alpha row also walks its alpha samples.
struct OpaqueRow {
    unsigned char* out;
    void Put(uint32_t s) {
        Store32(out, OpaqueWord(s));
        out += 4;
    }
};

struct AlphaRow {
    unsigned char* out;
    const unsigned char* alpha;
    void Put(uint32_t s) {
        Store32(out, AlphaWord(s, *alpha++));
        out += 4;
    }
};

struct OpaqueRows {
    unsigned char* pixels;
    OpaqueRow At(std::ptrdiff_t outOffset, std::ptrdiff_t /*alphaOffset*/) const { return {pixels + outOffset}; }
};

struct AlphaRows {
    unsigned char* pixels;
    const unsigned char* alpha;
    AlphaRow At(std::ptrdiff_t outOffset, std::ptrdiff_t alphaOffset) const {
        return {pixels + outOffset, alpha + alphaOffset};
    }
};

// One row (kRows 1) or a row pair (kRows 2) of width pixels over one chroma row.
template <int kRows, class Row>
void ConvertRows(const ColorConverter_t& converter, const unsigned char* luma0, const unsigned char* luma1,
                 const unsigned char* u, const unsigned char* v, Row& top, Row& bottom, int width) {
    const uint32_t* yImpact = converter.yImpact;
    for (int pairs = width >> 1; pairs > 0; --pairs) {
        const uint32_t t = ChromaTerm(converter, *u++, *v++);
        top.Put(PackedPixel(yImpact, t, luma0[0]));
        top.Put(PackedPixel(yImpact, t, luma0[1]));
        luma0 += 2;
        if (kRows == 2) {
            bottom.Put(PackedPixel(yImpact, t, luma1[0]));
            bottom.Put(PackedPixel(yImpact, t, luma1[1]));
            luma1 += 2;
        }
    }
    if (width & 1) {
        const uint32_t t = ChromaTerm(converter, *u, *v);
        top.Put(PackedPixel(yImpact, t, *luma0));
        if (kRows == 2) bottom.Put(PackedPixel(yImpact, t, *luma1));
    }
}

template <class Rows>
void ConvertFrame(const ColorConverter_t& converter, int width, int height, int lumaStride, int chromaStride,
                  int alphaStride, const unsigned char* yPlane, const unsigned char* uPlane,
                  const unsigned char* vPlane, const QVImage_t& image, const Rows& rows) {
    if (width <= 0 || height <= 0) return;
    const std::ptrdiff_t rowBytes = image.rowBytes;
    const std::ptrdiff_t outStep = image.bottomUp != 0 ? -rowBytes : rowBytes;
    std::ptrdiff_t out = image.bottomUp != 0 ? std::ptrdiff_t(image.height - 1) * rowBytes : 0;
    std::ptrdiff_t luma = 0;
    std::ptrdiff_t chroma = 0;
    std::ptrdiff_t alpha = 0;
    int row = 0;
    for (; row + 1 < height; row += 2) {
        auto top = rows.At(out, alpha);
        auto bottom = rows.At(out + outStep, alpha + alphaStride);
        ConvertRows<2>(converter, yPlane + luma, yPlane + luma + lumaStride, uPlane + chroma, vPlane + chroma, top,
                       bottom, width);
        out += 2 * outStep;
        luma += 2 * std::ptrdiff_t(lumaStride);
        chroma += chromaStride;
        alpha += 2 * std::ptrdiff_t(alphaStride);
    }
    if (row < height) {
        auto top = rows.At(out, alpha);
        ConvertRows<1>(converter, yPlane + luma, nullptr, uPlane + chroma, vPlane + chroma, top, top, width);
    }
}

}  // namespace

void quenver::detail::ConvertCharYUV12ToBGRAReference(const ColorConverter_t* converter, int width, int height,
                                                      int lumaStride, int chromaStride, const unsigned char* yPlane,
                                                      const unsigned char* uPlane, const unsigned char* vPlane,
                                                      QVImage_t* image) {
    ConvertFrame(*converter, width, height, lumaStride, chromaStride, 0, yPlane, uPlane, vPlane, *image,
                 OpaqueRows{image->pixels});
}

void quenver::detail::ConvertCharYUV12AToBGRAReference(const ColorConverter_t* converter, int width, int height,
                                                       int lumaStride, int chromaStride, int alphaStride,
                                                       const unsigned char* yPlane, const unsigned char* uPlane,
                                                       const unsigned char* vPlane, const unsigned char* alphaPlane,
                                                       QVImage_t* image) {
    ConvertFrame(*converter, width, height, lumaStride, chromaStride, alphaStride, yPlane, uPlane, vPlane, *image,
                 AlphaRows{image->pixels, alphaPlane});
}

namespace {

const quenver::detail::ColorDsp& FrameDsp(const ColorConverter_t* converter, int width, int height) {
    return width >= kVectorPixels && height > 0 && HasStandardTables(*converter) ? quenver::detail::DefaultColorDsp()
                                                                                 : quenver::detail::ReferenceColorDsp();
}

}  // namespace

void ConvertCharYUV12ToBGRA(const ColorConverter_t* converter, int width, int height, int lumaStride, int chromaStride,
                            const unsigned char* yPlane, const unsigned char* uPlane, const unsigned char* vPlane,
                            QVImage_t* image) {
    FrameDsp(converter, width, height)
        .convertCharYUV12ToBGRA(converter, width, height, lumaStride, chromaStride, yPlane, uPlane, vPlane, image);
}

void ConvertCharYUV12AToBGRA(const ColorConverter_t* converter, int width, int height, int lumaStride, int chromaStride,
                             int alphaStride, const unsigned char* yPlane, const unsigned char* uPlane,
                             const unsigned char* vPlane, const unsigned char* alphaPlane, QVImage_t* image) {
    FrameDsp(converter, width, height)
        .convertCharYUV12AToBGRA(converter, width, height, lumaStride, chromaStride, alphaStride, yPlane, uPlane,
                                 vPlane, alphaPlane, image);
}

// Checks the descriptor before anything is written: format 3, the picture's own size, rows
// of at least 4 * width bytes (a negative rowBytes fails here), a buffer, and row offsets
// (up to height + 1 rows, the walk's two-row step included) that fit a pointer difference.
int quenver::detail::ConvertPictureToBGRA(const ColorPicture_t& p, QVImage_t* image) {
    if (image == nullptr || !HasPicture(p)) return kQuenverOk;
    if (image->format != kImageFormatBGRA32) return kQuenverErrorImageFormat;
    if (image->width != p.width || image->height != p.height || image->pixels == nullptr ||
        int64_t(image->rowBytes) < 4 * int64_t(image->width) ||
        int64_t(image->rowBytes) * (int64_t(image->height) + 1) > int64_t(PTRDIFF_MAX)) {
        return kQuenverErrorImageFormat;
    }
    if (p.charSamples == 0) return kQuenverOk;
    if (p.planes[3] != nullptr) {
        p.dsp->convertCharYUV12AToBGRA(p.converter, p.width, p.height, p.lumaStride, p.chromaStride, p.alphaStride,
                                       p.planes[0], p.planes[1], p.planes[2], p.planes[3], image);
    } else {
        p.dsp->convertCharYUV12ToBGRA(p.converter, p.width, p.height, p.lumaStride, p.chromaStride, p.planes[0],
                                      p.planes[1], p.planes[2], image);
    }
    return kQuenverOk;
}
