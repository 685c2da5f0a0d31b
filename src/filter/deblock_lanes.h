// The parts the AVX2 and AVX-512 deblocking kernels share, written once over the including
// file's lanes L: the rows' and the columns' pairs, the filter's signed difference from them and
// its change of v3 and v4 (the arithmetic is described in deblock_avx512.cpp). What differs by
// width stays in the files: loads, stores, strengths, the columns' way back into the rows.
// Everything here has internal linkage, so each including file builds its own copy with its own
// instruction-set flags, and only files of a SIMD level include it.
//
// L, registers of 32 or 64 bytes (interleaves within each 16-byte lane):
//   V; Zero(); Set16 (splat)
//   UnpackLo8, UnpackHi8, UnpackLo16, UnpackHi16, UnpackLo32, UnpackHi32, UnpackLo64, UnpackHi64
//   Maddubs16 (unsigned bytes by signed bytes, pairs summed); Add16, Abs16, Min16 (signed); And
//   SubBelow(s, a, b): a - b in the 16-bit lanes where s > a (signed), 0 elsewhere
//   MulHiU16; SignOf(d, x): d negated in the 16-bit lanes where x < 0 (d is 0 where x is 0)
//   MaxU8, AvgU8, Add8, Sub8, MinI8, MaxI8 (signed)
#ifndef QUENVER_FILTER_DEBLOCK_LANES_H
#define QUENVER_FILTER_DEBLOCK_LANES_H

namespace {

template <class L>
struct DeblockLanes {
    using V = typename L::V;

    // The two pair builders are forced inline so that they are expanded before the kernels'
    // own loops are unrolled, as code written in the kernels is; expanded later, the kernels
    // come out with other registers and schedules.

    // The byte interleaves of rows v[0..7]: the pairs of the lines in the rows' low (lo) and high
    // (hi) halves of each 16-byte lane.
    __attribute__((always_inline)) static void RowPairs(const V (&v)[8], V (&lo)[4], V (&hi)[4]) {
        for (int i = 0; i < 4; ++i) {
            lo[i] = L::UnpackLo8(v[2 * i], v[2 * i + 1]);
            hi[i] = L::UnpackHi8(v[2 * i], v[2 * i + 1]);
        }
    }

    // Rows r[0..7] whose qwords are lines (a segment each) transposed into the rows' layout: pair
    // j of the lines of even segments in lo[j], of odd segments in hi[j].
    __attribute__((always_inline)) static void ColumnPairs(const V (&r)[8], V (&lo)[4], V (&hi)[4]) {
        V a[8], b[8];
        // Rows 2i, 2i + 1: a line's words alternate between them.
        for (int i = 0; i < 4; ++i) {
            a[2 * i] = L::UnpackLo16(r[2 * i], r[2 * i + 1]);      // even segments
            a[2 * i + 1] = L::UnpackHi16(r[2 * i], r[2 * i + 1]);  // odd segments
        }
        for (int h = 0; h < 2; ++h) {  // rows 0 .. 3, 4 .. 7: words 0, 1 and 2, 3 of four rows
            for (int o = 0; o < 2; ++o) {
                b[4 * h + 2 * o] = L::UnpackLo32(a[4 * h + o], a[4 * h + 2 + o]);
                b[4 * h + 2 * o + 1] = L::UnpackHi32(a[4 * h + o], a[4 * h + 2 + o]);
            }
        }
        for (int o = 0; o < 2; ++o) {  // word j of the eight rows: pair j
            V* u = o == 0 ? lo : hi;
            u[0] = L::UnpackLo64(b[2 * o], b[4 + 2 * o]);
            u[1] = L::UnpackHi64(b[2 * o], b[4 + 2 * o]);
            u[2] = L::UnpackLo64(b[2 * o + 1], b[4 + 2 * o + 1]);
            u[3] = L::UnpackHi64(b[2 * o + 1], b[4 + 2 * o + 1]);
        }
    }

    // sign(a0) diff of the lines whose pairs are the 16-bit lanes of u[0..3], at strengths s / 8:
    // 0 where |a0| >= s / 8.
    static V SignedDiff(const V* u, V s) {
        const V w25 = L::Set16(short(0xFB02));  // bytes 2, -5
        const V w52 = L::Set16(short(0xFE05));  // bytes 5, -2
        const V x0 = L::Add16(L::Maddubs16(u[1], w25), L::Maddubs16(u[2], w52));
        const V x1 = L::Add16(L::Maddubs16(u[0], w25), L::Maddubs16(u[1], w52));
        const V x2 = L::Add16(L::Maddubs16(u[2], w25), L::Maddubs16(u[3], w52));
        // 8 |a0| and 8 m (the low three bits cleared), compared and subtracted as they are.
        const V clear = L::Set16(~7);
        const V a0 = L::Abs16(x0);
        const V least = L::Min16(a0, L::Min16(L::Abs16(x1), L::Abs16(x2)));
        const V m0 = L::And(a0, clear);
        const V t = L::SubBelow(s, m0, L::And(least, clear));
        const V diff = L::MulHiU16(t, L::Set16(5120));  // 5 (t / 8) / 8
        return L::SignOf(diff, x0);
    }

    // v3 and v4 (bytes) moved by e = sign(a0) diff (bytes), each at most half their difference.
    static void Apply(V e, V& v3, V& v4) {
        // The differences' halves, truncated: x - ceil(x / 2), with x = max(v3, v4) - v4 or - v3.
        const V high = L::MaxU8(v3, v4), zero = L::Zero();
        const V down = L::Sub8(high, v4), up = L::Sub8(high, v3);
        const V below = L::Sub8(L::AvgU8(down, zero), down);
        e = L::MaxI8(L::MinI8(e, L::Sub8(up, L::AvgU8(up, zero))), below);
        v3 = L::Add8(v3, e);
        v4 = L::Sub8(v4, e);
    }
};

}  // namespace

#endif
