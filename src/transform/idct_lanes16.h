// The inverse DCT family in 16-bit lanes, written once for the SIMD variants: for the blocks
// whose first pass provably fits 16 bits; the others take the 32-bit lanes (idct_lanes32.h).
//
// Each instruction-set file supplies an operations struct `Ops`: a vector type V whose 128-bit
// lanes each hold one block's eight 16-bit (or four 32-bit) values (V of one lane, one block,
// for SSE2; two lanes, two blocks side by side, for AVX2), the lane-wise operations below and
// the loads and stores of each block's rows. Every operation stays within its 128-bit lane, so
// each block is transformed exactly as alone.
//
// Numeric budget. Each butterfly output is a sum of products x_k * W[n][k] (the reference's
// products regrouped, the same value modulo 2^32; W at Butterfly), formed by pmaddwd two
// inputs at a time: exact 32-bit products and sums. The first pass's outputs are
// Sar(sum + 2^10, 11); with |x| <= 2048 in row 0 of the block (gain 8192 each) and |x| <= 949
// in rows 1..7 (their gains add up to at most 53022 per output) the sum stays below
// 24576 * 2^11 + 8192 * 2^11 - 2^10, so every first-pass output lies in -32768..32767 and
// packs into 16 bits exactly, and with no sum wrapping the reference's DC shortcuts give the
// butterfly's own values. The decoder's coefficients (at most 2047 in magnitude, dequantised)
// nearly always qualify. The second pass's sums (at most 61214 * 32767 + 2^17) fit 32 bits and
// Sar(., 18) leaves -7653..7652: the reference's low 16 bits are the value itself. Intra
// samples of 4096 and above become 0 as the reference's packed clip makes them (its DC-only
// rows stay within -1024..1024, where both of its clamps agree).
#ifndef QUENVER_TRANSFORM_IDCT_LANES16_H
#define QUENVER_TRANSFORM_IDCT_LANES16_H

#include <cstddef>
#include <cstdint>
#include <utility>

#include "transform/fixed_point.h"

namespace quenver::detail {

template <class Ops>
struct IdctWords {
    using V = typename Ops::V;

    // pmaddwd weights in every 32-bit lane: a for the first input of a pair (the low 16-bit
    // lane), b for the second.
    static V Weights(int a, int b) { return Ops::Set(int((uint32_t(uint16_t(b)) << 16) | uint32_t(uint16_t(a)))); }

    // One butterfly: x[k] holds input k of eight 1-D transforms (16-bit lanes); y[n] and
    // y[8 + n] receive output n of transforms 0..3 and 4..7 (32-bit lanes). kFour: inputs
    // 4..7 are zero. kHalves 1: transforms 4..7 have zero inputs, so their outputs are 0.
    // Even part: e0 = 8192 (x0 + x4) + 10703 x2 + 4433 x6, e1 = 8192 (x0 - x4) + 4433 x2 - 10704 x6,
    // e2 = 8192 (x0 - x4) - 4433 x2 + 10704 x6, e3 = 8192 (x0 + x4) - 10703 x2 - 4433 x6. Odd part:
    // o0 = 2260 x1 - 6436 x3 + 9633 x5 - 11363 x7, o1 = 6437 x1 - 11362 x3 + 2261 x5 + 9633 x7,
    // o2 = 9633 x1 - 2259 x3 - 11362 x5 - 6436 x7, o3 = 11363 x1 + 9633 x3 + 6437 x5 + 2260 x7.
    template <int kShift, bool kFour, int kHalves>
    static void Butterfly(const V (&x)[8], V bias, V (&y)[16]) {
        for (int half = 0; half < kHalves; ++half) {
            const auto pair = [half](V a, V b) { return half == 0 ? Ops::UnpackLo16(a, b) : Ops::UnpackHi16(a, b); };
            const V x04 = pair(x[0], x[4]), x26 = pair(x[2], x[6]), x13 = pair(x[1], x[3]);
            const V p0 = Ops::Add(Ops::Madd(x04, Weights(8192, 8192)), bias);
            const V p1 = kFour ? p0 : Ops::Add(Ops::Madd(x04, Weights(8192, -8192)), bias);
            const V q0 = Ops::Madd(x26, Weights(10703, 4433));
            const V q1 = Ops::Madd(x26, Weights(4433, -10704));
            const V e0 = Ops::Add(p0, q0), e3 = Ops::Sub(p0, q0);
            const V e1 = Ops::Add(p1, q1), e2 = Ops::Sub(p1, q1);
            V o0 = Ops::Madd(x13, Weights(2260, -6436));
            V o1 = Ops::Madd(x13, Weights(6437, -11362));
            V o2 = Ops::Madd(x13, Weights(9633, -2259));
            V o3 = Ops::Madd(x13, Weights(11363, 9633));
            if constexpr (!kFour) {
                const V x57 = pair(x[5], x[7]);
                o0 = Ops::Add(o0, Ops::Madd(x57, Weights(9633, -11363)));
                o1 = Ops::Add(o1, Ops::Madd(x57, Weights(2261, 9633)));
                o2 = Ops::Add(o2, Ops::Madd(x57, Weights(-11362, -6436)));
                o3 = Ops::Add(o3, Ops::Madd(x57, Weights(6437, 2260)));
            }
            V* out = y + 8 * half;
            out[0] = Ops::template Sar<kShift>(Ops::Add(e0, o3));
            out[1] = Ops::template Sar<kShift>(Ops::Add(e1, o2));
            out[2] = Ops::template Sar<kShift>(Ops::Add(e2, o1));
            out[3] = Ops::template Sar<kShift>(Ops::Add(e3, o0));
            out[4] = Ops::template Sar<kShift>(Ops::Sub(e3, o0));
            out[5] = Ops::template Sar<kShift>(Ops::Sub(e2, o1));
            out[6] = Ops::template Sar<kShift>(Ops::Sub(e1, o2));
            out[7] = Ops::template Sar<kShift>(Ops::Sub(e0, o3));
        }
        if constexpr (kHalves == 1) Zeros(y + 8, std::make_index_sequence<8>());
    }

    // Zeros in v[0..n), as separate stores: as a loop, the compiler makes a memset of them
    // (`rep stos` on the stack, about a tenth of the transform's time).
    template <std::size_t... I>
    static void Zeros(V* v, std::index_sequence<I...>) {
        ((v[I] = Ops::Zero()), ...);
    }

    // 8x8 transpose of 16-bit lanes.
    static void Transpose(V (&v)[8]) {
        V a[8], b[8];
        for (int i = 0; i < 4; ++i) {
            a[2 * i] = Ops::UnpackLo16(v[2 * i], v[2 * i + 1]);
            a[2 * i + 1] = Ops::UnpackHi16(v[2 * i], v[2 * i + 1]);
        }
        for (int i = 0; i < 2; ++i) {
            for (int j = 0; j < 2; ++j) {
                b[4 * i + 2 * j] = Ops::UnpackLo32(a[4 * i + j], a[4 * i + j + 2]);
                b[4 * i + 2 * j + 1] = Ops::UnpackHi32(a[4 * i + j], a[4 * i + j + 2]);
            }
        }
        for (int i = 0; i < 4; ++i) {
            v[2 * i] = Ops::UnpackLo64(b[i], b[i + 4]);
            v[2 * i + 1] = Ops::UnpackHi64(b[i], b[i + 4]);
        }
    }

    // Lanes outside -bound..bound (all ones there).
    static V OutOf(V v, int bound) {
        return Ops::Or(Ops::GreaterThan(v, Ops::Set(bound)), Ops::GreaterThan(Ops::Set(-bound), v));
    }

    // The block (or blocks) `c` in 16-bit lanes: false (nothing written) when a coefficient
    // of any of them lies outside the bounds above. Otherwise the first pass's outputs go back
    // to the coefficients (columns 0..3 only when kTen, as the ten-coefficient reference leaves
    // the others) and rows[n] holds output row n as eight 16-bit samples. kTen reads only the
    // ten-coefficient reference's entries and takes every other one as zero.
    //
    // Reduced butterflies where the blocks allow: rows 4..7 zero drop inputs 4..7 of the first
    // pass; columns 4..7 zero leave its columns 4..7 zero (a zero column gives 0) and drop
    // inputs 4..7 of the second. The ten-coefficient block is always the latter.
    template <bool kTen>
    static bool Transform(int* const (&c)[Ops::kBlocks], V (&rows)[8]) {
        V lo[8], hi[8];
        if constexpr (kTen) {
            for (int k = 0; k < 4; ++k) lo[k] = Ops::Load(c, 8 * k);
            lo[1] = Ops::And(lo[1], Ops::Lanes(-1, -1, -1, 0));
            lo[2] = Ops::And(lo[2], Ops::Lanes(-1, -1, 0, 0));
            lo[3] = Ops::And(lo[3], Ops::Lanes(-1, -1, 0, 0));
            Zeros(lo + 4, std::make_index_sequence<4>());
            Zeros(hi, std::make_index_sequence<8>());
        } else {
            for (int k = 0; k < 8; ++k) {
                lo[k] = Ops::Load(c, 8 * k);
                hi[k] = Ops::Load(c, 8 * k + 4);
            }
        }
        V outside = Ops::Or(OutOf(lo[0], 2048), OutOf(hi[0], 2048));
        for (int k = 1; k < 8; ++k) outside = Ops::Or(outside, Ops::Or(OutOf(lo[k], 949), OutOf(hi[k], 949)));
        if (!Ops::AllZero(outside)) return false;

        V upper = Ops::Zero(), right = Ops::Zero();
        for (int k = 0; k < 8; ++k) {
            if (k >= 4) upper = Ops::Or(upper, Ops::Or(lo[k], hi[k]));
            right = Ops::Or(right, hi[k]);
        }
        const bool rowsFour = kTen || Ops::AllZero(upper);
        const bool columnsFour = kTen || Ops::AllZero(right);

        V x[8], y[16];
        for (int k = 0; k < 8; ++k) x[k] = Ops::Packs(lo[k], hi[k]);
        const V bias1 = Ops::Set(1 << 10);
        if (rowsFour && columnsFour) {
            Butterfly<11, true, 1>(x, bias1, y);
        } else if (rowsFour) {
            Butterfly<11, true, 2>(x, bias1, y);
        } else {
            Butterfly<11, false, 2>(x, bias1, y);
        }
        for (int n = 0; n < 8; ++n) {
            Ops::Store(c, 8 * n, y[n]);
            if (!kTen) Ops::Store(c, 8 * n + 4, y[8 + n]);
            x[n] = Ops::Packs(y[n], y[8 + n]);  // row n of the first pass
        }
        Transpose(x);  // x[k]: entry k of every row
        const V bias2 = Ops::Set(1 << 17);
        if (columnsFour) {
            Butterfly<18, true, 2>(x, bias2, y);
        } else {
            Butterfly<18, false, 2>(x, bias2, y);
        }
        for (int n = 0; n < 8; ++n) rows[n] = Ops::Packs(y[n], y[8 + n]);  // sample n of every row
        Transpose(rows);
        return true;
    }

    // Intra pixels of rows[n] and rows[n + 1]: samples of 4096 and above become -1 first, so
    // the unsigned saturation gives them 0.
    static V PixelPair(const V (&rows)[8], int n) {
        const V limit = Ops::Set16(4095);
        const V a = Ops::Or(rows[n], Ops::GreaterThan16(rows[n], limit));
        const V b = Ops::Or(rows[n + 1], Ops::GreaterThan16(rows[n + 1], limit));
        return Ops::Packus(a, b);
    }
};

// The single-block members over IdctWords (Ops of one block per register), with the 32-bit
// lanes' members of idct_lanes32.h (Lanes32) for the blocks outside the bounds. Ops also stores
// a block's rows: StoreRow(p, v) eight 16-bit samples, StoreLow64(p, v) the low 8 bytes. Each
// member is inlined into the file's named function, the one the table holds.
template <class Ops, class Lanes32>
struct IdctWordsMembers {
    static_assert(Ops::kBlocks == 1, "one block per register");
    using V = typename Ops::V;
    using Words = IdctWords<Ops>;

    __attribute__((always_inline)) static void Full(int* coefficients, short* output, int stride) {
        V rows[8];
        if (Words::template Transform<false>({coefficients}, rows)) {
            StoreRows(rows, output, stride);
        } else {
            Lanes32::Full(coefficients, output, stride);
        }
    }

    __attribute__((always_inline)) static void Ten(int* coefficients, short* output, int stride) {
        V rows[8];
        if (Words::template Transform<true>({coefficients}, rows)) {
            StoreRows(rows, output, stride);
        } else {
            Lanes32::Ten(coefficients, output, stride);
        }
    }

    // The DC-only block: every sample (c0 + 4) >> 3, as the reference.
    __attribute__((always_inline)) static void Dc(int* coefficients, short* output, int stride) {
        const V value = Ops::Set16(LowShort(Sar(uint32_t(coefficients[0]) + 4u, 3)));
        for (int n = 0; n < 8; ++n) Ops::StoreRow(output + std::ptrdiff_t(n) * stride, value);
    }

    __attribute__((always_inline)) static void Intra(int* coefficients, unsigned char* output, int stride) {
        V rows[8];
        if (!Words::template Transform<false>({coefficients}, rows)) {
            Lanes32::Intra(coefficients, output, stride);
            return;
        }
        for (int n = 0; n < 8; n += 2) {
            const V bytes = Words::PixelPair(rows, n);
            Ops::StoreLow64(output + std::ptrdiff_t(n) * stride, bytes);
            Ops::StoreLow64(output + std::ptrdiff_t(n + 1) * stride, Ops::UnpackHi64(bytes, bytes));
        }
    }

    __attribute__((always_inline)) static void StoreRows(const V (&rows)[8], short* output, int stride) {
        for (int n = 0; n < 8; ++n) Ops::StoreRow(output + std::ptrdiff_t(n) * stride, rows[n]);
    }
};

}  // namespace quenver::detail

#endif
