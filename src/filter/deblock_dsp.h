// The deblocking family's kernel table: the post-filter across 8x8 block edges.
//
// Each kernel filters the four samples A B | C D that straddle an edge, B and C next to it,
// when both sides are flat at the edge's strength S (|A - B| <= S and |C - D| <= S; otherwise
// the step is taken for texture and nothing changes):
//   d  = (A - 4B + 4C - D) / 8                     (division truncating toward zero)
//   d1 = sign(d) * max(0, |d| - max(0, 2 (|d| - S)))   (S the edge's strength)
//   B' = clamp(B + d1), C' = clamp(C - d1)          (clamp to 0..255)
//   d2 = (A - D) / 4 limited to -(|d1| / 2) .. |d1| / 2
//   A' = A - d2, D' = D + d2                        (stays between A and D, no clamp needed)
// Small steps (|d| < S) are smoothed fully, steps up to 2S less and less, larger ones are
// taken for picture content and left alone; strength 0 changes nothing.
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
//   rows -2 .. 1 change.
// - columns: the vertical edge between column 8k - 1 and 8k of rows 0 .. 7 of p; columns
//   8k - 2 .. 8k + 1 change.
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
#elif defined(QUENVER_SIMD_ARM)
void InitDeblockDspNeon(DeblockDsp& dsp);
#endif

}  // namespace quenver::detail

#endif
