// The deblocking family's kernel table: the post-filter across 8x8 block edges.
//
// Each kernel filters the lines of eight samples v0 .. v7 that straddle an edge (between v3
// and v4), at the edge's strength S. With the step measures
//   a(w, x, y, z) = (2w - 5x + 5y - 2z) / 8              (division truncating toward zero)
//   a0 = a(v2, v3, v4, v5)   at the edge
//   a1 = a(v0, v1, v2, v3), a2 = a(v4, v5, v6, v7)   just inside either side
// a line with |a0| >= S is left alone (a step that large is picture content); otherwise the
// edge's step is pulled toward the smaller of the three:
//   m = min(|a0|, |a1|, |a2|),  diff = 5 (|a0| - m) / 8
//   d = -sign(a0) diff, limited to between 0 and (v3 - v4) / 2 (truncating toward zero)
//   v3' = v3 - d, v4' = v4 + d                            (stays between v3 and v4)
// Only v3 and v4 change; strength 0 changes nothing.
//
// The plain C++ references (`...Reference`) define the results. InitDeblockDsp stores them,
// then lets each SIMD level the flags allow override the slots it has, lowest level first.
// Every variant stores the same bytes as its reference and touches no other sample.
#ifndef QUENVER_FILTER_DEBLOCK_DSP_H
#define QUENVER_FILTER_DEBLOCK_DSP_H

#include <cstdint>

#include "base/cpu.h"

namespace quenver::detail {

// `count` edge segments of 8 samples each, segment k with strength strengths[k] (0..127):
// - rows: the horizontal edge between row -1 and row 0 of p, over columns 8k .. 8k + 7;
//   rows -4 .. 3 are read, rows -1 and 0 change.
// - columns: the vertical edge between column 8k - 1 and 8k of rows 0 .. 7 of p; columns
//   8k - 4 .. 8k + 3 are read, 8k - 1 and 8k change.

using DeblockKernel = void (*)(unsigned char* p, int stride, const uint8_t* strengths, int count);

void DeblockRowsReference(unsigned char* p, int stride, const uint8_t* strengths, int count);
void DeblockColumnsReference(unsigned char* p, int stride, const uint8_t* strengths, int count);

struct DeblockDsp {
    DeblockKernel rows;
    DeblockKernel columns;
};

// References first, then every level of `flags` (QUENVER_CPU_*) that has variants.
void InitDeblockDsp(DeblockDsp& dsp, unsigned flags);

#if defined(QUENVER_SIMD_X86_64)
void InitDeblockDspSse2(DeblockDsp& dsp);
void InitDeblockDspAvx2(DeblockDsp& dsp);
void InitDeblockDspAvx512(DeblockDsp& dsp);
#elif defined(QUENVER_SIMD_ARM)
void InitDeblockDspNeon(DeblockDsp& dsp);
#endif

}  // namespace quenver::detail

#endif
