// The deblocking post-filter over a whole picture, in place: the caller filters a copy, so the
// decoded picture (the reference of the next) stays as it is.
#ifndef QUENVER_FILTER_DEBLOCK_H
#define QUENVER_FILTER_DEBLOCK_H

#include <cstdint>

#include "filter/deblock_dsp.h"

namespace quenver::detail {

// A macroblock's entry of the quantisers the filter reads: the quantiser (1..31) in the low
// bits, and which of its edges are filtered when only marked ones are: the horizontal edge
// along its top, the vertical one along its left side, the edges through it (luma's at 8).
inline constexpr uint8_t kDeblockQuantBits = 31;
inline constexpr uint8_t kDeblockEdgeAbove = 0x20;
inline constexpr uint8_t kDeblockEdgeLeft = 0x40;
inline constexpr uint8_t kDeblockEdgesInside = 0x80;

// The edge strength of quantiser q (1..31; 0 and anything above 31 give 0, no filtering).
int DeblockStrength(int q);

// Filters the coded area (codedWidth x codedHeight luma, half of each in chroma; both
// multiples of 16) of the Y, U, V planes across the 8x8 block edges inside the picture, first
// the horizontal edges, then the vertical ones, in all three planes. An edge's strength comes
// from the quantisers of the macroblocks on both sides (mbQuant, one per macroblock in raster
// order): their mean, rounded up, doubled. With onlyMarked, only the edges their macroblock's
// entry marks (the one below or to the right of an edge between two) are filtered; the samples
// changed then lie in the macroblocks on either side of a marked edge. rowMarked, when given with
// onlyMarked, holds a byte per macroblock row, 0 where the row's entries hold no mark: the walk
// passes over those rows without reading their entries.
void DeblockPicture(const DeblockDsp& dsp, unsigned char* const* planes, int codedWidth, int codedHeight,
                    int lumaStride, int chromaStride, const uint8_t* mbQuant, bool onlyMarked,
                    const uint8_t* rowMarked = nullptr);

}  // namespace quenver::detail

#endif
