// Inverse 8x8 DCT in 13-bit fixed point (LLM factorisation), columns first, in place.
//
// Numeric budget. Dequantised coefficients are -2048..2047. The column pass multiplies by the
// 13-bit constants (gain of one output at most 7.48 * 2^13) and shifts by 11 with rounding, so
// its results carry 2 extra bits and stay within +-61214 (17 bits signed). The row pass forms
// sums of up to 61214 * 7.48 * 2^13 (about 2^31.8), adds 2^17 and shifts by 18: a sample of
// magnitude 8192 or more (reachable only by adversarial sign patterns) wraps in 32 bits. All
// sums and products wrap as 32-bit two's complement for any int input, as on the 32-bit
// target. Residual samples are the low 16 bits, unclipped; intra rows clamp to 0..255 at the
// store: DC-only rows exactly, the others through ClampPackedLanes (exact for -4096..4095,
// 4096 and above give 0).
//
// Columns and rows whose AC inputs are all zero skip the butterfly: x0 * 4 for a column,
// (x0 + 16) >> 5 for a row, which equal the butterfly's outputs unless x0 * 8192 wraps.
#include <cstdint>
#include <cstring>

#include "base/clamp.h"
#include "quenver/transform.h"
#include "transform/fixed_point.h"
#include "transform/transform_dsp.h"

namespace {

using namespace quenver::detail;

// One 8-point inverse butterfly: y_n = (sum_k x_k * C[n][k] + bias) >> shift.
inline Octet Butterfly(const uint32_t (&x)[8], uint32_t bias, unsigned shift) {
    const uint32_t z = (x[2] + x[6]) * kFix0541;
    const uint32_t t2 = z + x[6] * Neg(kFix1847);
    const uint32_t t3 = z + x[2] * kFix0765;
    const uint32_t t0 = (x[0] + x[4]) * 8192u + bias;
    const uint32_t t1 = (x[0] - x[4]) * 8192u + bias;
    const uint32_t e0 = t0 + t3, e3 = t0 - t3, e1 = t1 + t2, e2 = t1 - t2;

    const uint32_t z1 = (x[7] + x[1]) * Neg(kFix0899);
    const uint32_t z2 = (x[5] + x[3]) * Neg(kFix2562);
    const uint32_t z5 = (x[7] + x[3] + x[5] + x[1]) * kFix1175;
    const uint32_t z3 = (x[7] + x[3]) * Neg(kFix1961) + z5;
    const uint32_t z4 = (x[5] + x[1]) * Neg(kFix0390) + z5;
    const uint32_t o0 = x[7] * kFix0298 + z1 + z3;
    const uint32_t o1 = x[5] * kFix2053 + z2 + z4;
    const uint32_t o2 = x[3] * kFix3072 + z2 + z3;
    const uint32_t o3 = x[1] * kFix1501 + z1 + z4;

    return {{Sar(e0 + o3, shift), Sar(e1 + o2, shift), Sar(e2 + o1, shift), Sar(e3 + o0, shift), Sar(e3 - o0, shift),
             Sar(e2 - o1, shift), Sar(e1 - o2, shift), Sar(e0 - o3, shift)}};
}

// The butterfly with x4..x7 = 0, the products regrouped (exact modulo 2^32):
// 10703 = 4433 + 6270, 4926 = 12299 - 7373, 4177 = 25172 - 20995.
inline Octet Butterfly4(uint32_t x0, uint32_t x1, uint32_t x2, uint32_t x3, uint32_t bias, unsigned shift) {
    const uint32_t t0 = x0 * 8192u + bias;
    const uint32_t t2 = x2 * kFix0541;
    const uint32_t t3 = x2 * (kFix0541 + kFix0765);
    const uint32_t e0 = t0 + t3, e3 = t0 - t3, e1 = t0 + t2, e2 = t0 - t2;

    const uint32_t z5 = (x1 + x3) * kFix1175;
    const uint32_t z3 = x3 * Neg(kFix1961) + z5;
    const uint32_t z4 = x1 * Neg(kFix0390) + z5;
    const uint32_t o0 = x1 * Neg(kFix0899) + z3;
    const uint32_t o1 = x3 * Neg(kFix2562) + z4;
    const uint32_t o2 = x3 * (kFix3072 - kFix2562) + z3;
    const uint32_t o3 = x1 * (kFix1501 - kFix0899) + z4;

    return {{Sar(e0 + o3, shift), Sar(e1 + o2, shift), Sar(e2 + o1, shift), Sar(e3 + o0, shift), Sar(e3 - o0, shift),
             Sar(e2 - o1, shift), Sar(e1 - o2, shift), Sar(e0 - o3, shift)}};
}

inline void StoreColumn(int* column, const Octet& y) {
    for (int k = 0; k < 8; ++k) column[8 * k] = ToInt(y.v[k]);
}

inline void FillColumn(int* column, uint32_t dc) {
    const int value = ToInt(dc << 2);
    for (int k = 0; k < 8; ++k) column[8 * k] = value;
}

inline uint32_t RowDc(uint32_t x0) { return Sar(x0 + 16u, 5); }

inline void StoreRow(short* row, const Octet& y) {
    for (int k = 0; k < 8; ++k) row[k] = LowShort(y.v[k]);
}

inline void FillRow(short* row, uint32_t dc) {
    const short value = LowShort(RowDc(dc));
    for (int k = 0; k < 8; ++k) row[k] = value;
}

void ColumnPass(int* coefficients) {
    for (int v = 0; v < 8; ++v) {
        int* column = coefficients + v;
        uint32_t x[8];
        for (int k = 0; k < 8; ++k) x[k] = uint32_t(column[8 * k]);
        if ((x[1] | x[2] | x[3] | x[4] | x[5] | x[6] | x[7]) == 0) {
            FillColumn(column, x[0]);
        } else {
            StoreColumn(column, Butterfly(x, kPass1Bias, kPass1Shift));
        }
    }
}

inline void LoadRow(const int* row, uint32_t (&x)[8]) {
    for (int k = 0; k < 8; ++k) x[k] = uint32_t(row[k]);
}

inline bool AcZero(const uint32_t (&x)[8]) { return (x[1] | x[2] | x[3] | x[4] | x[5] | x[6] | x[7]) == 0; }

inline unsigned char ClampByte(int value) {
    return static_cast<unsigned char>(value < 0 ? 0 : value > 255 ? 255 : value);
}

}  // namespace

namespace quenver::detail {

void InvDctFixedPointReference(int* coefficients, short* output, int stride) {
    ColumnPass(coefficients);
    for (int n = 0; n < 8; ++n, output += stride) {
        uint32_t x[8];
        LoadRow(coefficients + 8 * n, x);
        if (AcZero(x)) {
            FillRow(output, x[0]);
        } else {
            StoreRow(output, Butterfly(x, kPass2Bias, kPass2Shift));
        }
    }
}

void InvDctFixedPointIntraReference(int* coefficients, unsigned char* output, int stride) {
    ColumnPass(coefficients);
    for (int n = 0; n < 8; ++n, output += stride) {
        uint32_t x[8];
        LoadRow(coefficients + 8 * n, x);
        if (AcZero(x)) {
            std::memset(output, ClampByte(LowShort(RowDc(x[0]))), 8);
            continue;
        }
        const Octet y = Butterfly(x, kPass2Bias, kPass2Shift);
        for (int k = 0; k < 8; k += 2) {
            const unsigned int pair = ClampPackedLanes((y.v[k] & 0xFFFFu) | (y.v[k + 1] << 16));
            output[k] = static_cast<unsigned char>(pair & 0xFFu);
            output[k + 1] = static_cast<unsigned char>((pair >> 16) & 0xFFu);
        }
    }
}

// Only raster entries 0..3, 8..10, 16, 17 and 24 may be non-zero: column v holds rows 0..3-v,
// so columns 4..7 stay zero and are left as they are (the full column pass writes 0 * 4 there).
void InvDct10FixedPointReference(int* coefficients, short* output, int stride) {
    int* const c = coefficients;
    for (int v = 0; v < 2; ++v) {
        const uint32_t x0 = uint32_t(c[v]), x1 = uint32_t(c[8 + v]), x2 = uint32_t(c[16 + v]), x3 = uint32_t(c[24 + v]);
        if ((x1 | x2 | x3) == 0) {
            FillColumn(c + v, x0);
        } else {
            StoreColumn(c + v, Butterfly4(x0, x1, x2, x3, kPass1Bias, kPass1Shift));
        }
    }
    // Column 2, x0 and x1 only: 11363, 9633, 6437 and 2260 are the butterfly's gains for a lone x1.
    {
        const uint32_t x0 = uint32_t(c[2]), x1 = uint32_t(c[10]);
        if (x1 == 0) {
            FillColumn(c + 2, x0);
        } else {
            const uint32_t t = x0 * 8192u + kPass1Bias;
            const uint32_t p0 = x1 * 11363u, p1 = x1 * 9633u, p2 = x1 * 6437u, p3 = x1 * 2260u;
            const Octet y = {{Sar(t + p0, kPass1Shift), Sar(t + p1, kPass1Shift), Sar(t + p2, kPass1Shift),
                              Sar(t + p3, kPass1Shift), Sar(t - p3, kPass1Shift), Sar(t - p2, kPass1Shift),
                              Sar(t - p1, kPass1Shift), Sar(t - p0, kPass1Shift)}};
            StoreColumn(c + 2, y);
        }
    }
    FillColumn(c + 3, uint32_t(c[3]));

    for (int n = 0; n < 8; ++n, output += stride) {
        const int* row = c + 8 * n;
        const uint32_t x0 = uint32_t(row[0]), x1 = uint32_t(row[1]), x2 = uint32_t(row[2]), x3 = uint32_t(row[3]);
        if ((x1 | x2 | x3) == 0) {
            FillRow(output, x0);
        } else {
            StoreRow(output, Butterfly4(x0, x1, x2, x3, kPass2Bias, kPass2Shift));
        }
    }
}

void InvDct1FixedPointReference(int* coefficients, short* output, int stride) {
    const short value = LowShort(Sar(uint32_t(coefficients[0]) + 4u, 3));
    for (int n = 0; n < 8; ++n, output += stride) {
        for (int k = 0; k < 8; ++k) output[k] = value;
    }
}

}  // namespace quenver::detail
