// The deblocking kernels' references (deblock_dsp.h gives the filter).
#include <cstddef>
#include <cstdlib>

#include "filter/deblock_dsp.h"

namespace quenver::detail {

namespace {

inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// The four samples at p[-2 step], p[-step], p[0], p[step]: A B | C D.
inline void FilterEdge(unsigned char* p, ptrdiff_t step, int strength) {
    const int a = p[-2 * step];
    const int b = p[-step];
    const int c = p[0];
    const int d = p[step];
    // Only across an edge with flat sides: a step inside texture is picture content.
    if (std::abs(a - b) > strength || std::abs(c - d) > strength) return;
    const int delta = (a - 4 * b + 4 * c - d) / 8;
    const int magnitude = delta < 0 ? -delta : delta;
    int ramp = magnitude - 2 * (magnitude - strength > 0 ? magnitude - strength : 0);
    if (ramp < 0) ramp = 0;
    const int d1 = delta < 0 ? -ramp : ramp;
    const int limit = ramp / 2;
    int d2 = (a - d) / 4;
    if (d2 > limit) d2 = limit;
    if (d2 < -limit) d2 = -limit;
    p[-2 * step] = static_cast<unsigned char>(a - d2);
    p[-step] = static_cast<unsigned char>(Clamp255(b + d1));
    p[0] = static_cast<unsigned char>(Clamp255(c - d1));
    p[step] = static_cast<unsigned char>(d + d2);
}

}  // namespace

void DeblockRowsReference(unsigned char* p, int stride, const uint8_t* strengths, int count) {
    for (int k = 0; k < count; ++k) {
        for (int i = 0; i < 8; ++i) FilterEdge(p + 8 * k + i, stride, strengths[k]);
    }
}

void DeblockColumnsReference(unsigned char* p, int stride, const uint8_t* strengths, int count) {
    for (int k = 0; k < count; ++k) {
        for (int r = 0; r < 8; ++r) FilterEdge(p + ptrdiff_t(r) * stride + 8 * k, 1, strengths[k]);
    }
}

}  // namespace quenver::detail
