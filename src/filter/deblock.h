// The deblocking post-filter over a whole picture, in place: the caller filters a copy, so the
// decoded picture (the reference of the next) stays as it is.
#ifndef QUENVER_FILTER_DEBLOCK_H
#define QUENVER_FILTER_DEBLOCK_H

#include <cstdint>

#include "filter/deblock_dsp.h"
#include "quenver/limits.h"

namespace quenver::detail {

// A macroblock's entry of the quantisers the filter reads: the quantiser (1..31) in the low
// bits, and kDeblockEdgesInside where the edges through it (luma's at 8) hold block edges of
// their own (the decoder marks intra and coded macroblocks of inter pictures).
inline constexpr uint8_t kDeblockQuantBits = 31;
inline constexpr uint8_t kDeblockEdgesInside = 0x80;

// The strength of an edge between macroblocks of quantiser entries qa and qb: twice their
// quantisers' mean rounded up (the mark bits are ignored).
inline uint8_t DeblockPairStrength(unsigned qa, unsigned qb) {
    return uint8_t(((qa & kDeblockQuantBits) + (qb & kDeblockQuantBits) + 1) & ~1u);
}

// The strengths of one macroblock row's edges, a byte per macroblock column, 0 where an edge is
// not filtered: the horizontal edge along its top, the edges through it, the vertical edge along
// its left side (column 0's: 0). Only columns first .. last are read, and may hold a non-zero
// strength; `any` is false when none does (nothing is read then), anyInside and anyLeft false
// when none of the inside or left ones does.
inline constexpr int kDeblockMaxColumns = QUENVER_MAX_DIMENSION / 16 + 1;
struct DeblockRowStrengths {
    uint8_t above[kDeblockMaxColumns];
    uint8_t inside[kDeblockMaxColumns];
    uint8_t left[kDeblockMaxColumns];
    int first;
    int last;
    bool any;
    bool anyInside;
    bool anyLeft;
};

// The edges of macroblock row r given its strengths and those of row r + 1
// (next: null for the last row): the horizontal ones through row r and along the top of row r +
// 1, then the vertical ones of row r. Called for rows in ascending order (any of them left out
// where neither strengths hold any), it filters as DeblockPicture does: each edge reads four
// samples on either side, so row r's vertical edges come after the horizontal edges whose
// samples they read and before any that reads what they change.
void DeblockMacroblockRow(const DeblockDsp& dsp, unsigned char* const* planes, int lumaStride, int chromaStride, int r,
                          const DeblockRowStrengths& row, const DeblockRowStrengths* next);

// Filters the coded area (codedWidth x codedHeight luma, half of each in chroma; both
// multiples of 16) of the Y, U, V planes across the 8x8 block edges inside the picture, first
// the horizontal edges, then the vertical ones, in all three planes. An edge's strength comes
// from the quantisers of the macroblocks on both sides (mbQuant, one per macroblock in raster
// order): their mean, rounded up, doubled; the marks are ignored.
void DeblockPicture(const DeblockDsp& dsp, unsigned char* const* planes, int codedWidth, int codedHeight,
                    int lumaStride, int chromaStride, const uint8_t* mbQuant);

}  // namespace quenver::detail

#endif
