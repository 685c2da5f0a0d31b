// The walks the vector converters share: which pixels go through 16-pixel vector blocks and
// which through the reference, so every output pixel is the one the reference writes.
//
// A block is 16 pixels of a row over 8 chroma columns, starting at an even column. A frame is
// converted in blocks row pair by row pair (the last row alone when the height is odd): its
// first 16 * floor(width / 16) columns, then, when the even part of the width reaches past
// them, one more block ending at the last even column, which overlaps the blocks before it and
// writes those pixels again with the same values. An odd last column goes to the reference as
// a picture of its own: its first column is even, so each of its pixels still meets chroma
// column x / 2. A span gives an odd first pixel and an odd last pixel to the reference and the
// even stretch between to blocks, its last block likewise ending at its end; a stretch shorter
// than a block goes to the reference. The blocks read only samples of pixels they convert.
//
// The arithmetic of a block, per pixel (the direct form of the table step, equal to it for
// all 2^24 inputs; the test runs every one of them through each variant):
//   L  = (298 * (clamp(Y, 16, 235) - 16) + 1) >> 8      0..254; the product fits 16 bits unsigned
//   cb = clamp(U, 16, 240) - 128, cr likewise             -112..112
//   red   = cr + ((153 * cr + 128) >> 8)                  409 = 256 + 153; |153 * cr + 128| < 2^15
//   green = ((-100 * cb + 128) >> 8) + ((-208 * cr + 128) >> 8)      each product < 2^15
//   blue  = 2 * cb + (cb >> 6)                            516 = 512 + 4: (4 * cb) >> 8 = cb >> 6
//   R = clamp(L + red, 0, 255), G, B likewise             sums within -226..433: 16-bit lanes
// with ">>" the floor shift. Splitting 409 c and 516 c as 256 c + rest is exact because 256 c
// is a multiple of 256, so every intermediate fits a signed 16-bit lane and the final clamp is
// a saturating narrow to bytes.
#ifndef QUENVER_COLOR_VECTOR_WALK_H
#define QUENVER_COLOR_VECTOR_WALK_H

#include <cstddef>
#include <cstdint>

#include "color/pixel.h"
#include "color/color_dsp.h"
#include "quenver/color.h"

namespace quenver::detail {

// The rows one call of a frame kernel converts: count 1 or 2 rows over one chroma row.
// stream: the kernel may write them with non-temporal stores (its out rows are aligned for them).
struct FrameRows_t {
    const unsigned char* luma[2];
    const unsigned char* alpha[2];
    unsigned char* out[2];
    const unsigned char* u;
    const unsigned char* v;
    int count;
    bool stream;
};

// A 16-bit layout applied to channel bytes: pixel = constant | (R & redMask) << redLeft |
// (G & greenMask) << greenLeft | (B & blueMask) >> blueRight. Derived from LayoutFor, whose
// masks select bits of the channel values at S >> 6 (red at bit 16), S >> 4 (green at bit 8)
// and S >> 2 (blue at bit 0), so both packings agree for every format value.
struct Rgb16Bytes_t {
    uint16_t redMask;
    uint16_t greenMask;
    uint16_t blueMask;
    int redLeft;
    int greenLeft;
    int blueRight;
    uint16_t constant;
};

inline Rgb16Bytes_t BytesLayoutFor(EPixelFormat format) {
    const Rgb16Layout_t layout = LayoutFor(format);
    return {uint16_t(layout.redMask >> 16), uint16_t(layout.greenMask >> 8), uint16_t(layout.blueMask),
            16 - int(layout.redShift),      8 - int(layout.greenShift),      int(layout.blueShift),
            uint16_t(layout.constant)};
}

// Kernel: the instruction set's block functions.
//   Kernel::kStreamAlignment: the alignment its non-temporal stores need, 0 for none
//   Kernel::EndStreaming(): orders its non-temporal stores before the later ones
//   Kernel::Frame<kAlpha>(const FrameRows_t&, int blocks)
//   Kernel::Span32(luma, u, v, unsigned int* out, int blocks)
//   Kernel::Span16(luma, u, v, unsigned short* out, int blocks, EPixelFormat)
// Kernel::Frame<kAlpha> for a kernel whose FrameOf<kAlpha, kStream> takes the choice of
// non-temporal stores as a template argument (a base of the kernel: struct K : StreamingFrame<K>).
// A kernel without such stores (kStreamAlignment 0) is never asked for them.
template <class Kernel>
struct StreamingFrame {
    template <bool kAlpha>
    static void Frame(const FrameRows_t& rows, int blocks) {
        if constexpr (Kernel::kStreamAlignment > 0) {
            if (rows.stream) {
                Kernel::template FrameOf<kAlpha, true>(rows, blocks);
            } else {
                Kernel::template FrameOf<kAlpha, false>(rows, blocks);
            }
        } else {
            Kernel::template FrameOf<kAlpha, false>(rows, blocks);
        }
    }
};

template <class Kernel, bool kAlpha>
void ConvertFrameVector(const ColorConverter_t* converter, int width, int height, int lumaStride, int chromaStride,
                        int alphaStride, const unsigned char* yPlane, const unsigned char* uPlane,
                        const unsigned char* vPlane, const unsigned char* alphaPlane, QVImage_t* image) {
    if (width <= 0 || height <= 0) return;
    const int blocks = width / kVectorPixels;
    const int evenWidth = width & ~1;
    // The column of the block that ends at the last even column, when the blocks stop short of it.
    const int lastBlock = blocks > 0 && evenWidth > blocks * kVectorPixels ? evenWidth - kVectorPixels : -1;
    const int referenceFrom = blocks > 0 ? evenWidth : 0;
    if (blocks > 0) {
        const std::ptrdiff_t rowBytes = image->rowBytes;
        constexpr std::size_t kAlign = Kernel::kStreamAlignment;
        const bool stream = kAlign > 0 &&
                            std::size_t(image->height) * std::size_t(image->rowBytes) >= kStreamingBytes &&
                            reinterpret_cast<uintptr_t>(image->pixels) % (kAlign > 0 ? kAlign : 1) == 0 &&
                            std::size_t(image->rowBytes) % (kAlign > 0 ? kAlign : 1) == 0;
        const std::ptrdiff_t outStep = image->bottomUp != 0 ? -rowBytes : rowBytes;
        std::ptrdiff_t out = image->bottomUp != 0 ? std::ptrdiff_t(image->height - 1) * rowBytes : 0;
        std::ptrdiff_t luma = 0;
        std::ptrdiff_t chroma = 0;
        std::ptrdiff_t alpha = 0;
        for (int row = 0; row < height; row += 2) {
            FrameRows_t rows{};
            rows.count = row + 1 < height ? 2 : 1;
            rows.stream = stream;
            rows.u = uPlane + chroma;
            rows.v = vPlane + chroma;
            rows.luma[0] = yPlane + luma;
            rows.out[0] = image->pixels + out;
            if (kAlpha) rows.alpha[0] = alphaPlane + alpha;
            if (rows.count == 2) {
                rows.luma[1] = yPlane + luma + lumaStride;
                rows.out[1] = image->pixels + out + outStep;
                if (kAlpha) rows.alpha[1] = alphaPlane + alpha + alphaStride;
                out += 2 * outStep;
                luma += 2 * std::ptrdiff_t(lumaStride);
                chroma += chromaStride;
                alpha += 2 * std::ptrdiff_t(alphaStride);
            }
            Kernel::template Frame<kAlpha>(rows, blocks);
            if (lastBlock >= 0) {
                FrameRows_t last = rows;
                last.stream = false;  // its rows start off the alignment
                last.u += lastBlock / 2;
                last.v += lastBlock / 2;
                for (int r = 0; r < rows.count; ++r) {
                    last.luma[r] += lastBlock;
                    last.out[r] += 4 * std::ptrdiff_t(lastBlock);
                    if (kAlpha) last.alpha[r] += lastBlock;
                }
                Kernel::template Frame<kAlpha>(last, 1);
            }
        }
        if (stream) Kernel::EndStreaming();
    }
    if (referenceFrom < width) {
        QVImage_t strip = *image;
        strip.width = width - referenceFrom;
        strip.pixels = image->pixels + 4 * std::ptrdiff_t(referenceFrom);
        const int chromaColumn = referenceFrom / 2;
        if (kAlpha) {
            ConvertCharYUV12AToBGRAReference(converter, strip.width, height, lumaStride, chromaStride, alphaStride,
                                             yPlane + referenceFrom, uPlane + chromaColumn, vPlane + chromaColumn,
                                             alphaPlane + referenceFrom, &strip);
        } else {
            ConvertCharYUV12ToBGRAReference(converter, strip.width, height, lumaStride, chromaStride,
                                            yPlane + referenceFrom, uPlane + chromaColumn, vPlane + chromaColumn,
                                            &strip);
        }
    }
}

// blocks(luma, u, v, out, n) converts n blocks from an even column; reference(out, count, x)
// converts count pixels of the row from column x.
template <typename Out, typename Blocks, typename Reference>
void WalkSpanVector(int lumaStride, int chromaStride, const unsigned char* yPlane, const unsigned char* uPlane,
                    const unsigned char* vPlane, Out* out, int count, int x, int y, Blocks blocks,
                    Reference reference) {
    if (count <= 0) return;
    if (x & 1) {
        reference(out, 1, x);
        ++out;
        --count;
        ++x;
    }
    const int evenCount = count & ~1;
    const int n = evenCount / kVectorPixels;
    if (n == 0) {
        if (count > 0) reference(out, count, x);
        return;
    }
    const std::ptrdiff_t chroma = std::ptrdiff_t(y / 2) * chromaStride + x / 2;
    const unsigned char* luma = yPlane + std::ptrdiff_t(y) * lumaStride + x;
    blocks(luma, uPlane + chroma, vPlane + chroma, out, n);
    if (evenCount > n * kVectorPixels) {
        const int last = evenCount - kVectorPixels;  // even: its chroma column is last / 2
        blocks(luma + last, uPlane + chroma + last / 2, vPlane + chroma + last / 2, out + last, 1);
    }
    if (count > evenCount) reference(out + evenCount, 1, x + evenCount);
}

// The five variants of one instruction set, over its Kernel.
template <class Kernel>
struct VectorConverters {
    static void ToBgra(const ColorConverter_t* converter, int width, int height, int lumaStride, int chromaStride,
                       const unsigned char* yPlane, const unsigned char* uPlane, const unsigned char* vPlane,
                       QVImage_t* image) {
        ConvertFrameVector<Kernel, false>(converter, width, height, lumaStride, chromaStride, 0, yPlane, uPlane, vPlane,
                                          nullptr, image);
    }

    static void AlphaToBgra(const ColorConverter_t* converter, int width, int height, int lumaStride, int chromaStride,
                            int alphaStride, const unsigned char* yPlane, const unsigned char* uPlane,
                            const unsigned char* vPlane, const unsigned char* alphaPlane, QVImage_t* image) {
        ConvertFrameVector<Kernel, true>(converter, width, height, lumaStride, chromaStride, alphaStride, yPlane,
                                         uPlane, vPlane, alphaPlane, image);
    }

    static void RgbaSpan(const ColorConverter_t* converter, int width, int height, int lumaStride, int chromaStride,
                         const unsigned char* yPlane, const unsigned char* uPlane, const unsigned char* vPlane,
                         unsigned int* out, int count, int x, int y) {
        WalkSpanVector(
            lumaStride, chromaStride, yPlane, uPlane, vPlane, out, count, x, y,
            [](const unsigned char* luma, const unsigned char* u, const unsigned char* v, unsigned int* to, int n) {
                Kernel::Span32(luma, u, v, to, n);
            },
            [&](unsigned int* to, int n, int at) {
                ConvertCharYUV12ToRGBASpanReference(converter, width, height, lumaStride, chromaStride, yPlane, uPlane,
                                                    vPlane, to, n, at, y);
            });
    }

    static void Rgb16Span(const ColorConverter_t* converter, int width, int height, int lumaStride, int chromaStride,
                          const unsigned char* yPlane, const unsigned char* uPlane, const unsigned char* vPlane,
                          unsigned short* out, int count, int x, int y, EPixelFormat format) {
        WalkSpanVector(
            lumaStride, chromaStride, yPlane, uPlane, vPlane, out, count, x, y,
            [format](const unsigned char* luma, const unsigned char* u, const unsigned char* v, unsigned short* to,
                     int n) { Kernel::Span16(luma, u, v, to, n, format); },
            [&](unsigned short* to, int n, int at) {
                ConvertCharYUV12ToRGB16SpanReference(converter, width, height, lumaStride, chromaStride, yPlane, uPlane,
                                                     vPlane, to, n, at, y, format);
            });
    }

    static void Rgb565Span(const ColorConverter_t* converter, int width, int height, int lumaStride, int chromaStride,
                           const unsigned char* yPlane, const unsigned char* uPlane, const unsigned char* vPlane,
                           unsigned short* out, int count, int x, int y) {
        WalkSpanVector(
            lumaStride, chromaStride, yPlane, uPlane, vPlane, out, count, x, y,
            [](const unsigned char* luma, const unsigned char* u, const unsigned char* v, unsigned short* to, int n) {
                Kernel::Span16(luma, u, v, to, n, kPixelFormatRGB565);
            },
            [&](unsigned short* to, int n, int at) {
                ConvertCharYUV12ToRGB16ASpanReference(converter, width, height, lumaStride, chromaStride, yPlane,
                                                      uPlane, vPlane, to, n, at, y);
            });
    }
};

}  // namespace quenver::detail

// Defines the five exported-signature variants of one instruction set over
// VectorConverters<Kernel>, and the level's InitColorDsp<Isa>, which sets every slot to them.
#define QUENVER_COLOR_DEFINE_LEVEL(Isa, Kernel)                                                                        \
    void ConvertCharYUV12ToBGRA##Isa(const ColorConverter_t* converter, int width, int height, int lumaStride,         \
                                     int chromaStride, const unsigned char* yPlane, const unsigned char* uPlane,       \
                                     const unsigned char* vPlane, QVImage_t* image) {                                  \
        VectorConverters<Kernel>::ToBgra(converter, width, height, lumaStride, chromaStride, yPlane, uPlane, vPlane,   \
                                         image);                                                                       \
    }                                                                                                                  \
    void ConvertCharYUV12AToBGRA##Isa(const ColorConverter_t* converter, int width, int height, int lumaStride,        \
                                      int chromaStride, int alphaStride, const unsigned char* yPlane,                  \
                                      const unsigned char* uPlane, const unsigned char* vPlane,                        \
                                      const unsigned char* alphaPlane, QVImage_t* image) {                             \
        VectorConverters<Kernel>::AlphaToBgra(converter, width, height, lumaStride, chromaStride, alphaStride, yPlane, \
                                              uPlane, vPlane, alphaPlane, image);                                      \
    }                                                                                                                  \
    void ConvertCharYUV12ToRGBASpan##Isa(const ColorConverter_t* converter, int width, int height, int lumaStride,     \
                                         int chromaStride, const unsigned char* yPlane, const unsigned char* uPlane,   \
                                         const unsigned char* vPlane, unsigned int* out, int count, int x, int y) {    \
        VectorConverters<Kernel>::RgbaSpan(converter, width, height, lumaStride, chromaStride, yPlane, uPlane, vPlane, \
                                           out, count, x, y);                                                          \
    }                                                                                                                  \
    void ConvertCharYUV12ToRGB16Span##Isa(const ColorConverter_t* converter, int width, int height, int lumaStride,    \
                                          int chromaStride, const unsigned char* yPlane, const unsigned char* uPlane,  \
                                          const unsigned char* vPlane, unsigned short* out, int count, int x, int y,   \
                                          EPixelFormat format) {                                                       \
        VectorConverters<Kernel>::Rgb16Span(converter, width, height, lumaStride, chromaStride, yPlane, uPlane,        \
                                            vPlane, out, count, x, y, format);                                         \
    }                                                                                                                  \
    void ConvertCharYUV12ToRGB16ASpan##Isa(const ColorConverter_t* converter, int width, int height, int lumaStride,   \
                                           int chromaStride, const unsigned char* yPlane, const unsigned char* uPlane, \
                                           const unsigned char* vPlane, unsigned short* out, int count, int x,         \
                                           int y) {                                                                    \
        VectorConverters<Kernel>::Rgb565Span(converter, width, height, lumaStride, chromaStride, yPlane, uPlane,       \
                                             vPlane, out, count, x, y);                                                \
    }                                                                                                                  \
    void InitColorDsp##Isa(ColorDsp& dsp) { QUENVER_COLOR_SET_SLOTS(dsp, Isa); }

#endif
