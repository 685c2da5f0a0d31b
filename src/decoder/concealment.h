// Error concealment: the macroblocks of a failed picture from the first one that failed on,
// filled from the reference so the picture can be shown and predicted from.
#ifndef QUENVER_DECODER_CONCEALMENT_H
#define QUENVER_DECODER_CONCEALMENT_H

#include "decoder/decoder_instance.h"
#include "decoder/picture_header.h"

namespace quenver::detail {

// Fills macroblocks first .. mbCount - 1 of `planes` (raster order) from `reference`: in an
// inter picture each with a vector taken from its decoded or already concealed neighbours
// (the one above, else the one to the left, else none), in an intra picture from the
// co-located macroblock. Each becomes an uncoded one-vector macroblock with the picture's
// quantiser for the post-filter and a record of kind kQuenverMbConcealed for inspection.
void ConcealMacroblocks(DecodeInstance_t* instance, const PictureHeader_t& header, int first, unsigned char** planes,
                        unsigned char** reference);

}  // namespace quenver::detail

#endif
