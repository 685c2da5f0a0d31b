// Low-frequency inverse 8x8 DCT: only the 4x4 lowest coefficients, 16-bit fraction constants,
// rows first, into a contiguous block at a quarter of the orthonormal scale.
//
// Numeric budget. Each product is (x * k) >> 16 with k < 2^16, truncated towards minus
// infinity. For coefficients in -2048..2047 a row value is at most 3.5 * 2048 (15 bits
// signed); rows are stored back reduced to their low 16 bits, so the column pass products
// are below 2^31 and only the row pass of coefficients beyond 16 bits wraps (as 32-bit two's
// complement, like the 32-bit target). The column pass adds 8 and shifts by 4; samples are the
// low 16 bits, unclipped. Rows 4..7 of the coefficients are never read or written.
#include <cstdint>

#include "quenver/transform.h"
#include "transform/fixed_point.h"

namespace {

using namespace quenver::detail;

constexpr uint32_t kCos4 = 46341;  // cos(pi/4) * 2^16
constexpr uint32_t kCos2 = 60547;  // cos(pi/8)
constexpr uint32_t kSin2 = 25080;  // sin(pi/8)
constexpr uint32_t kCos1 = 64277;  // cos(pi/16)
constexpr uint32_t kSin1 = 12785;  // sin(pi/16)
constexpr uint32_t kCos3 = 54491;  // cos(3pi/16)
constexpr uint32_t kSin3 = 36410;  // sin(3pi/16)

inline uint32_t MulFrac(uint32_t x, uint32_t k) { return Sar(x * k, 16); }

// Eight outputs of a four-input inverse butterfly, each twice the orthonormal value plus bias.
inline Octet ButterflyHH(uint32_t x0, uint32_t x1, uint32_t x2, uint32_t x3, uint32_t bias) {
    const uint32_t a = MulFrac(x0, kCos4) + bias;
    const uint32_t c2 = MulFrac(x2, kCos2), s2 = MulFrac(x2, kSin2);
    const uint32_t c1 = MulFrac(x1, kCos1), s1 = MulFrac(x1, kSin1);
    const uint32_t c3 = MulFrac(x3, kCos3), s3 = MulFrac(x3, kSin3);
    const uint32_t e0 = a + c2, e1 = a - c2;
    const uint32_t g = MulFrac(c1 - c3, kCos4), h = MulFrac(s1 + s3, kCos4);
    const uint32_t o0 = c1 + c3, o3 = s1 - s3;
    const uint32_t f0 = a + g, f1 = a - g;
    const uint32_t h0 = h + s2, h1 = h - s2;
    return {{e0 + o0, f0 + h0, f0 - h0, e1 + o3, e1 - o3, f1 + h1, f1 - h1, e0 - o0}};
}

}  // namespace

void InvDctFixedPointHH(int* coefficients, short* output, int /*unused*/, int* /*unusedPointer*/) {
    for (int n = 0; n < 4; ++n) {
        int* row = coefficients + 8 * n;
        const uint32_t x0 = uint32_t(row[0]), x1 = uint32_t(row[1]), x2 = uint32_t(row[2]), x3 = uint32_t(row[3]);
        if ((x0 | x1 | x2 | x3) == 0) continue;  // entries 4..7 of a zero row stay for the column pass
        const Octet y = ButterflyHH(x0, x1, x2, x3, 0);
        for (int k = 0; k < 8; ++k) row[k] = LowShort(y.v[k]);
    }
    for (int v = 0; v < 8; ++v) {
        const uint32_t x0 = uint32_t(coefficients[v]), x1 = uint32_t(coefficients[8 + v]),
                       x2 = uint32_t(coefficients[16 + v]), x3 = uint32_t(coefficients[24 + v]);
        if ((x0 | x1 | x2 | x3) == 0) {
            for (int n = 0; n < 8; ++n) output[8 * n + v] = 0;
            continue;
        }
        const Octet y = ButterflyHH(x0, x1, x2, x3, 8);
        for (int n = 0; n < 8; ++n) output[8 * n + v] = LowShort(Sar(y.v[n], 4));
    }
}
