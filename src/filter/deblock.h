// The deblocking post-filter over a whole picture: a filtered copy of a decoded picture, the
// decoded one (the reference of the next) left as it is.
#ifndef QUENVER_FILTER_DEBLOCK_H
#define QUENVER_FILTER_DEBLOCK_H

#include <cstdint>

#include "filter/deblock_dsp.h"

namespace quenver::detail {

// The edge strength of quantiser q (1..31; 0 and anything above 31 give 0, no filtering).
int DeblockStrength(int q);

// What a picture's filtering may take from its reference's filtered copy: the copy, which
// macroblocks hold the same samples as the reference (same, those whose entry is held), and
// the quantisers the copy was filtered with (previousQuant). scratch: one byte per macroblock.
struct DeblockReuse {
    unsigned char* const* previous;
    const uint16_t* same;
    uint16_t held;
    const uint8_t* previousQuant;
    uint8_t* scratch;
};

// Copies the coded area (codedWidth x codedHeight luma, half of each in chroma; both
// multiples of 16) of source's Y, U, V planes into dest's, then filters dest across every
// 8x8 block edge inside the picture, first the horizontal edges, then the vertical ones, in
// all three planes. An edge's strength comes from the quantisers of the macroblocks on both
// sides (mbQuant, one per macroblock in raster order): their mean, rounded up, doubled.
// With reuse, a macroblock whose 3x3 neighbourhood holds the reference's samples at the
// reference's quantisers is taken from the reference's filtered copy (a macroblock's result
// reads samples at most 4 away and the strengths of those neighbours only), and only the
// edges the others' results need are filtered: the same bytes as without reuse.
void DeblockPicture(const DeblockDsp& dsp, unsigned char* const* source, unsigned char* const* dest, int codedWidth,
                    int codedHeight, int lumaStride, int chromaStride, const uint8_t* mbQuant,
                    const DeblockReuse* reuse = nullptr);

}  // namespace quenver::detail

#endif
