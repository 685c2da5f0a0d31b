// The deblocking kernels' references (deblock_dsp.h gives the filter).
#include <cstddef>
#include <cstdlib>

#include "filter/deblock_dsp.h"

namespace quenver::detail {

namespace {

// The step measure of four samples around a point between the second and third: a / 8,
// truncated toward zero.
inline int Step(int a, int b, int c, int d) { return (2 * a - 5 * b + 5 * c - 2 * d) / 8; }

// The line of eight samples v0 .. v7 at p[-4 step] .. p[3 step] across the edge between v3
// and v4, at the edge's strength.
inline void FilterLine(unsigned char* p, ptrdiff_t step, int strength) {
    int v[8];
    for (int i = 0; i < 8; ++i) v[i] = p[(i - 4) * step];
    const int a0 = Step(v[2], v[3], v[4], v[5]);
    const int m0 = std::abs(a0);
    if (m0 >= strength) return;
    const int m1 = std::abs(Step(v[0], v[1], v[2], v[3]));
    const int m2 = std::abs(Step(v[4], v[5], v[6], v[7]));
    int m = m1 < m2 ? m1 : m2;
    m = m < m0 ? m : m0;
    const int diff = (5 * (m0 - m)) / 8;
    int d = a0 < 0 ? diff : -diff;
    const int half = (v[3] - v[4]) / 2;
    const int lo = half < 0 ? half : 0;
    const int hi = half > 0 ? half : 0;
    d = d < lo ? lo : (d > hi ? hi : d);
    p[-step] = static_cast<unsigned char>(v[3] - d);
    p[0] = static_cast<unsigned char>(v[4] + d);
}

}  // namespace

void DeblockRowsReference(unsigned char* p, int stride, const uint8_t* strengths, int count) {
    for (int k = 0; k < count; ++k) {
        for (int i = 0; i < 8; ++i) FilterLine(p + 8 * k + i, stride, strengths[k]);
    }
}

void DeblockColumnsReference(unsigned char* p, int stride, const uint8_t* strengths, int count) {
    for (int k = 0; k < count; ++k) {
        for (int r = 0; r < 8; ++r) FilterLine(p + ptrdiff_t(r) * stride + 8 * k, 1, strengths[k]);
    }
}

}  // namespace quenver::detail
