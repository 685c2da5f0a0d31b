// Forward 8x8 DCT in 13-bit fixed point (LLM factorisation), rows first, the inverse of
// InvDctFixedPoint to within one unit per sample.
//
// Numeric budget. Samples are signed 16-bit (-255..255 for residuals). The row pass keeps
// 2 extra bits: w0 and w4 are exact sums times 4, the others are rounded and shifted by 11;
// for 9-bit samples they stay within +-8160, so the column pass sums stay below 2^29. Full
// 16-bit samples can drive the column sums past 32 bits; they wrap as 32-bit two's
// complement, as on the 32-bit target. The column pass drops the 2 extra bits, the 13
// fraction bits and the factor 8 with rounding (+16 >> 5 for the even pair, +2^17 >> 18
// elsewhere). Nothing is clamped.
#include <cstdint>

#include "quenver/transform.h"
#include "transform/fixed_point.h"

namespace {

using namespace quenver::detail;

// Forward butterfly of d0..d7: w1, w2, w3, w5, w6, w7 rounded by bias and shifted; the even
// sums e10 and e11 are left to the caller, whose scaling of w0 and w4 differs per pass.
struct ForwardOut {
    uint32_t w[8];
    uint32_t e10, e11;
};

inline ForwardOut ForwardButterfly(const uint32_t (&d)[8], uint32_t bias, unsigned shift) {
    const uint32_t t0 = d[0] + d[7], t7 = d[0] - d[7];
    const uint32_t t1 = d[1] + d[6], t6 = d[1] - d[6];
    const uint32_t t2 = d[2] + d[5], t5 = d[2] - d[5];
    const uint32_t t3 = d[3] + d[4], t4 = d[3] - d[4];
    const uint32_t e10 = t0 + t3, e13 = t0 - t3, e11 = t1 + t2, e12 = t1 - t2;

    const uint32_t z = (e12 + e13) * kFix0541;
    const uint32_t z1 = (t4 + t7) * Neg(kFix0899);
    const uint32_t z2 = (t5 + t6) * Neg(kFix2562);
    const uint32_t z5 = (t4 + t6 + t5 + t7) * kFix1175;
    const uint32_t z3 = (t4 + t6) * Neg(kFix1961) + z5;
    const uint32_t z4 = (t5 + t7) * Neg(kFix0390) + z5;

    ForwardOut out{};
    out.w[2] = Sar(z + e13 * kFix0765 + bias, shift);
    out.w[6] = Sar(z + e12 * Neg(kFix1847) + bias, shift);
    out.w[7] = Sar(t4 * kFix0298 + z1 + z3 + bias, shift);
    out.w[5] = Sar(t5 * kFix2053 + z2 + z4 + bias, shift);
    out.w[3] = Sar(t6 * kFix3072 + z2 + z3 + bias, shift);
    out.w[1] = Sar(t7 * kFix1501 + z1 + z4 + bias, shift);
    out.e10 = e10;
    out.e11 = e11;
    return out;
}

}  // namespace

void DctFixedPoint(short* samples, int* coefficients) {
    uint32_t workspace[64];
    for (int n = 0; n < 8; ++n) {
        uint32_t d[8];
        for (int k = 0; k < 8; ++k) d[k] = uint32_t(int32_t(samples[8 * n + k]));
        ForwardOut out = ForwardButterfly(d, kPass1Bias, kPass1Shift);
        out.w[0] = (out.e10 + out.e11) << 2;
        out.w[4] = (out.e10 - out.e11) << 2;
        for (int k = 0; k < 8; ++k) workspace[8 * n + k] = out.w[k];
    }
    for (int v = 0; v < 8; ++v) {
        uint32_t d[8];
        for (int k = 0; k < 8; ++k) d[k] = workspace[8 * k + v];
        ForwardOut out = ForwardButterfly(d, kPass2Bias, kPass2Shift);
        out.w[0] = Sar(out.e10 + out.e11 + 16u, 5);
        out.w[4] = Sar(out.e10 - out.e11 + 16u, 5);
        for (int k = 0; k < 8; ++k) coefficients[8 * k + v] = ToInt(out.w[k]);
    }
}
