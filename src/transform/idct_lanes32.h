// The inverse DCT family on four 32-bit lanes at a time, written once for the SIMD variants.
//
// Each instruction-set file supplies an operations struct `Ops` (a lane vector type V of four
// uint32 lanes and wrapping add, subtract, multiply by a constant, shifts, masks and the
// transposes and narrowing stores) and instantiates IdctLanes<Ops>.
//
// Results equal the references for every int input: every sum and product wraps modulo 2^32
// as in the reference, the shifts are arithmetic, and the DC shortcuts of both passes are kept
// lane by lane (a column or row whose AC inputs are all zero takes x0 * 4 or (x0 + 16) >> 5,
// which differ from the butterfly when x0 * 8192 wraps). Negative constants are applied as a
// subtraction of the positive product, the same value modulo 2^32.
//
// Column pass: lanes are four neighbouring columns, loaded straight from the rows of the
// coefficient block, and written back to it like the reference's workspace. Row pass: four
// rows are transposed into lanes, transformed, and transposed back to be stored.
#ifndef QUENVER_TRANSFORM_IDCT_LANES32_H
#define QUENVER_TRANSFORM_IDCT_LANES32_H

#include <cstddef>
#include <cstdint>

#include "transform/fixed_point.h"

namespace quenver::detail {

template <class Ops>
struct IdctLanes {
    using V = typename Ops::V;

    struct Octet {
        V v[8];
    };

    template <unsigned kShift>
    static Octet Outputs(V e0, V e1, V e2, V e3, V o0, V o1, V o2, V o3) {
        return {{Ops::template Sar<kShift>(Ops::Add(e0, o3)), Ops::template Sar<kShift>(Ops::Add(e1, o2)),
                 Ops::template Sar<kShift>(Ops::Add(e2, o1)), Ops::template Sar<kShift>(Ops::Add(e3, o0)),
                 Ops::template Sar<kShift>(Ops::Sub(e3, o0)), Ops::template Sar<kShift>(Ops::Sub(e2, o1)),
                 Ops::template Sar<kShift>(Ops::Sub(e1, o2)), Ops::template Sar<kShift>(Ops::Sub(e0, o3))}};
    }

    // The reference butterfly, lane by lane.
    template <unsigned kShift>
    static Octet Butterfly(const V (&x)[8], V bias) {
        const V z = Ops::template Mul<kFix0541>(Ops::Add(x[2], x[6]));
        const V t2 = Ops::Sub(z, Ops::template Mul<kFix1847>(x[6]));
        const V t3 = Ops::Add(z, Ops::template Mul<kFix0765>(x[2]));
        const V t0 = Ops::Add(Ops::template Shl<13>(Ops::Add(x[0], x[4])), bias);
        const V t1 = Ops::Add(Ops::template Shl<13>(Ops::Sub(x[0], x[4])), bias);

        const V sum71 = Ops::Add(x[7], x[1]);
        const V sum53 = Ops::Add(x[5], x[3]);
        const V sum73 = Ops::Add(x[7], x[3]);
        const V sum51 = Ops::Add(x[5], x[1]);
        const V m1 = Ops::template Mul<kFix0899>(sum71);  // z1 = -m1
        const V m2 = Ops::template Mul<kFix2562>(sum53);  // z2 = -m2
        const V z5 = Ops::template Mul<kFix1175>(Ops::Add(sum73, sum51));
        const V z3 = Ops::Sub(z5, Ops::template Mul<kFix1961>(sum73));
        const V z4 = Ops::Sub(z5, Ops::template Mul<kFix0390>(sum51));
        const V o0 = Ops::Add(Ops::Sub(Ops::template Mul<kFix0298>(x[7]), m1), z3);
        const V o1 = Ops::Add(Ops::Sub(Ops::template Mul<kFix2053>(x[5]), m2), z4);
        const V o2 = Ops::Add(Ops::Sub(Ops::template Mul<kFix3072>(x[3]), m2), z3);
        const V o3 = Ops::Add(Ops::Sub(Ops::template Mul<kFix1501>(x[1]), m1), z4);
        return Outputs<kShift>(Ops::Add(t0, t3), Ops::Add(t1, t2), Ops::Sub(t1, t2), Ops::Sub(t0, t3), o0, o1, o2, o3);
    }

    // The butterfly with x4..x7 = 0, products regrouped as in the reference (exact modulo 2^32).
    template <unsigned kShift>
    static Octet Butterfly4(V x0, V x1, V x2, V x3, V bias) {
        const V t0 = Ops::Add(Ops::template Shl<13>(x0), bias);
        const V t2 = Ops::template Mul<kFix0541>(x2);
        const V t3 = Ops::template Mul<kFix0541 + kFix0765>(x2);
        const V z5 = Ops::template Mul<kFix1175>(Ops::Add(x1, x3));
        const V z3 = Ops::Sub(z5, Ops::template Mul<kFix1961>(x3));
        const V z4 = Ops::Sub(z5, Ops::template Mul<kFix0390>(x1));
        const V o0 = Ops::Sub(z3, Ops::template Mul<kFix0899>(x1));
        const V o1 = Ops::Sub(z4, Ops::template Mul<kFix2562>(x3));
        const V o2 = Ops::Add(Ops::template Mul<kFix3072 - kFix2562>(x3), z3);
        const V o3 = Ops::Add(Ops::template Mul<kFix1501 - kFix0899>(x1), z4);
        return Outputs<kShift>(Ops::Add(t0, t3), Ops::Add(t0, t2), Ops::Sub(t0, t2), Ops::Sub(t0, t3), o0, o1, o2, o3);
    }

    // Lanes whose AC inputs are all zero take `fill`, the others the butterfly's output.
    static void SelectDc(V dcLanes, V fill, Octet& y) {
        for (V& v : y.v) v = Ops::Select(dcLanes, fill, v);
    }

    static V RowFill(V x0) { return Ops::template Sar<5>(Ops::Add(x0, Ops::Set(16u))); }

    // Full column pass over columns v0..v0 + 3.
    static void Columns(int* c, int v0) {
        V x[8];
        for (int k = 0; k < 8; ++k) x[k] = Ops::Load(c + 8 * k + v0);
        const V ac = Ops::Or(Ops::Or(Ops::Or(x[1], x[2]), Ops::Or(x[3], x[4])), Ops::Or(Ops::Or(x[5], x[6]), x[7]));
        Octet y = Butterfly<kPass1Shift>(x, Ops::Set(kPass1Bias));
        SelectDc(Ops::ZeroLanes(ac), Ops::template Shl<2>(x[0]), y);
        for (int k = 0; k < 8; ++k) Ops::Store(c + 8 * k + v0, y.v[k]);
    }

    // Rows n0..n0 + 3, entries 0..3 into x[0..3] and 4..7 into x[4..7], lane i for row n0 + i.
    static void LoadRows(const int* c, int n0, V (&x)[8]) {
        const int* r = c + 8 * n0;
        for (int half = 0; half < 2; ++half) {
            V a = Ops::Load(r + 4 * half), b = Ops::Load(r + 8 + 4 * half), d = Ops::Load(r + 16 + 4 * half),
              e = Ops::Load(r + 24 + 4 * half);
            Ops::Transpose(a, b, d, e);
            x[4 * half] = a;
            x[4 * half + 1] = b;
            x[4 * half + 2] = d;
            x[4 * half + 3] = e;
        }
    }

    // Row pass of the full transform over rows n0..n0 + 3; y.v[k] holds sample k of each row.
    static Octet Rows(const int* c, int n0, V* dcLanes) {
        V x[8];
        LoadRows(c, n0, x);
        const V ac = Ops::Or(Ops::Or(Ops::Or(x[1], x[2]), Ops::Or(x[3], x[4])), Ops::Or(Ops::Or(x[5], x[6]), x[7]));
        Octet y = Butterfly<kPass2Shift>(x, Ops::Set(kPass2Bias));
        *dcLanes = Ops::ZeroLanes(ac);
        SelectDc(*dcLanes, RowFill(x[0]), y);
        return y;
    }

    // Writes rows n0..n0 + 3 of samples (low 16 bits of each lane).
    static void StoreSamples(Octet& y, short* output, int n0, int stride) {
        Ops::Transpose(y.v[0], y.v[1], y.v[2], y.v[3]);
        Ops::Transpose(y.v[4], y.v[5], y.v[6], y.v[7]);
        for (int i = 0; i < 4; ++i) {
            Ops::StoreShorts(output + std::ptrdiff_t(n0 + i) * stride, y.v[i], y.v[4 + i]);
        }
    }

    static void Full(int* c, short* output, int stride) {
        Columns(c, 0);
        Columns(c, 4);
        for (int n0 = 0; n0 < 8; n0 += 4) {
            V dcLanes;
            Octet y = Rows(c, n0, &dcLanes);
            StoreSamples(y, output, n0, stride);
        }
    }

    // Pixels: the reference clamps a DC-only row's value to 0..255 and clips other rows with
    // ClampPackedLanes, which turns 256..4095 into 255 but 4096 and above into 0. Both start
    // from the sample's low 16 bits read as signed; taking -1 for a non-DC sample of 4096 or
    // more leaves one clamp, done by the saturating narrowing store.
    static void Intra(int* c, unsigned char* output, int stride) {
        Columns(c, 0);
        Columns(c, 4);
        const V limit = Ops::Set(4095u);
        for (int n0 = 0; n0 < 8; n0 += 4) {
            V dcLanes;
            Octet y = Rows(c, n0, &dcLanes);
            for (V& v : y.v) {
                v = Ops::SignExtend16(v);
                v = Ops::Or(v, Ops::AndNot(dcLanes, Ops::GreaterThan(v, limit)));
            }
            Ops::Transpose(y.v[0], y.v[1], y.v[2], y.v[3]);
            Ops::Transpose(y.v[4], y.v[5], y.v[6], y.v[7]);
            for (int i = 0; i < 4; ++i) {
                Ops::StoreClampedBytes(output + std::ptrdiff_t(n0 + i) * stride, y.v[i], y.v[4 + i]);
            }
        }
    }

    // The reference reads columns 0 and 1 from rows 0..3, column 2 from rows 0..1 and column 3
    // from row 0 (columns 4..7 not at all) and writes columns 0..3 back; the entries it does
    // not read are masked off here, so the result is its own for any block. Column 2's lone
    // x0 and x1 then go through the four-input butterfly, whose sums are the reference's gains
    // 11363, 9633, 6437 and 2260; column 3's lone x0 takes the DC fill.
    static void Ten(int* c, short* output, int stride) {
        const V x0 = Ops::Load(c);
        const V x1 = Ops::And(Ops::Load(c + 8), Ops::Lanes(~0u, ~0u, ~0u, 0u));
        const V x2 = Ops::And(Ops::Load(c + 16), Ops::Lanes(~0u, ~0u, 0u, 0u));
        const V x3 = Ops::And(Ops::Load(c + 24), Ops::Lanes(~0u, ~0u, 0u, 0u));
        Octet y = Butterfly4<kPass1Shift>(x0, x1, x2, x3, Ops::Set(kPass1Bias));
        SelectDc(Ops::ZeroLanes(Ops::Or(Ops::Or(x1, x2), x3)), Ops::template Shl<2>(x0), y);
        for (int k = 0; k < 8; ++k) Ops::Store(c + 8 * k, y.v[k]);

        for (int n0 = 0; n0 < 8; n0 += 4) {
            V r0 = Ops::Load(c + 8 * n0), r1 = Ops::Load(c + 8 * n0 + 8), r2 = Ops::Load(c + 8 * n0 + 16),
              r3 = Ops::Load(c + 8 * n0 + 24);
            Ops::Transpose(r0, r1, r2, r3);
            Octet z = Butterfly4<kPass2Shift>(r0, r1, r2, r3, Ops::Set(kPass2Bias));
            SelectDc(Ops::ZeroLanes(Ops::Or(Ops::Or(r1, r2), r3)), RowFill(r0), z);
            StoreSamples(z, output, n0, stride);
        }
    }
};

}  // namespace quenver::detail

#endif
