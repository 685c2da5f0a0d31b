// The span walk shared by the 32-bit and 16-bit span converters, the kernel table their exported
// forms run, and the clipping of blit requests against the picture.
#ifndef QUENVER_COLOR_SPAN_H
#define QUENVER_COLOR_SPAN_H

#include <cstddef>
#include <cstdint>

#include "color/bt601_tables.h"
#include "color/color_dsp.h"
#include "color/pixel.h"
#include "quenver/color.h"

namespace quenver::detail {

// The table an exported span converter runs: a caller's converter is checked (its tables could
// be anything) when the span is long enough to pay for the check, and every set the CPU has is
// used for one that holds the standard tables; otherwise the references.
inline const ColorDsp& SpanColorDsp(const ColorConverter_t& converter, int count) {
    return count >= kVectorSpanMinimum && HasStandardTables(converter) ? DefaultColorDsp() : ReferenceColorDsp();
}

// Converts count pixels of row y from column x (x >= 0, the span inside the planes) with one
// chroma term per pair of columns 2c, 2c + 1. An odd x converts its first pixel alone, and a
// pixel left at the end takes the next chroma column, so every pixel uses chroma column
// x / 2 exactly as if converted alone. pack turns a clamped packed word into an Out.
template <typename Sample, typename Out, typename Pack>
inline void WalkSpan(const ColorConverter_t& converter, int lumaStride, int chromaStride, const Sample* yPlane,
                     const Sample* uPlane, const Sample* vPlane, Out* out, int count, int x, int y, Pack pack) {
    if (count <= 0) return;
    const std::ptrdiff_t chromaRow = std::ptrdiff_t(y / 2) * chromaStride + x / 2;
    const Sample* luma = yPlane + std::ptrdiff_t(y) * lumaStride + x;
    const Sample* u = uPlane + chromaRow;
    const Sample* v = vPlane + chromaRow;
    const uint32_t* yImpact = converter.yImpact;
    if (x & 1) {
        const uint32_t t = ChromaTerm(converter, SampleIndex(*u++), SampleIndex(*v++));
        *out++ = pack(PackedPixel(yImpact, t, SampleIndex(*luma++)));
        --count;
    }
    for (int pairs = count >> 1; pairs > 0; --pairs) {
        const uint32_t t = ChromaTerm(converter, SampleIndex(*u++), SampleIndex(*v++));
        out[0] = pack(PackedPixel(yImpact, t, SampleIndex(luma[0])));
        out[1] = pack(PackedPixel(yImpact, t, SampleIndex(luma[1])));
        luma += 2;
        out += 2;
    }
    if (count & 1) {
        const uint32_t t = ChromaTerm(converter, SampleIndex(*u), SampleIndex(*v));
        *out = pack(PackedPixel(yImpact, t, SampleIndex(*luma)));
    }
}

// One pixel at (x, y), inside the planes.
template <typename Sample>
inline uint32_t PixelAt(const ColorConverter_t& converter, int lumaStride, int chromaStride, const Sample* yPlane,
                        const Sample* uPlane, const Sample* vPlane, int x, int y) {
    const std::ptrdiff_t chroma = std::ptrdiff_t(y / 2) * chromaStride + x / 2;
    const uint32_t t = ChromaTerm(converter, SampleIndex(uPlane[chroma]), SampleIndex(vPlane[chroma]));
    return PackedPixel(converter.yImpact, t, SampleIndex(yPlane[std::ptrdiff_t(y) * lumaStride + x]));
}

// A request of count pixels of row y from column x, split into pixels before the picture,
// pixels inside it (from column start) and pixels after it. Computed in 64 bits so that no
// x + count overflows; lead + inside + trail == count for count >= 0.
struct SpanClip_t {
    int lead;
    int inside;
    int trail;
    int start;
};

inline SpanClip_t ClipSpan(int width, int height, int x, int y, int count) {
    if (count <= 0) return {0, 0, 0, 0};
    if (y < 0 || y >= height || width <= 0) return {count, 0, 0, 0};
    const int64_t first = x;
    const int64_t end = first + count;
    const int64_t lead = first < 0 ? (-first < count ? -first : count) : 0;
    const int64_t start = first + lead;
    const int64_t insideEnd = end < width ? end : width;
    const int64_t inside = insideEnd > start ? insideEnd - start : 0;
    return {int(lead), int(inside), int(count - lead - inside), int(inside > 0 ? start : 0)};
}

inline bool InPicture(int width, int height, int x, int y) { return x >= 0 && x < width && y >= 0 && y < height; }

template <typename Out>
inline void Fill(Out* out, int count, Out value) {
    for (int i = 0; i < count; ++i) out[i] = value;
}

}  // namespace quenver::detail

#endif
