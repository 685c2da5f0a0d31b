// The deblocking post-filter over a whole picture: a filtered copy of a decoded picture, the
// decoded one (the reference of the next) left as it is.
#ifndef QUENVER_FILTER_DEBLOCK_H
#define QUENVER_FILTER_DEBLOCK_H

#include <cstdint>

#include "filter/deblock_dsp.h"

namespace quenver::detail {

// The edge strength of quantiser q (1..31; 0 and anything above 31 give 0, no filtering).
int DeblockStrength(int q);

// Copies the coded area (codedWidth x codedHeight luma, half of each in chroma; both
// multiples of 16) of source's Y, U, V planes into dest's, then filters dest across every
// 8x8 block edge inside the picture, first the horizontal edges, then the vertical ones, in
// all three planes. An edge's strength comes from the quantisers of the macroblocks on both
// sides (mbQuant, one per macroblock in raster order): their mean, rounded up.
void DeblockPicture(const DeblockDsp& dsp, unsigned char* const* source, unsigned char* const* dest, int codedWidth,
                    int codedHeight, int lumaStride, int chromaStride, const uint8_t* mbQuant);

}  // namespace quenver::detail

#endif
