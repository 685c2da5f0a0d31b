// Motion vector differences read from the macroblock layer's register window.
#ifndef QUENVER_DECODER_MOTION_VECTORS_H
#define QUENVER_DECODER_MOTION_VECTORS_H

#include "decoder/bit_reader.h"
#include "quenver/motion.h"

namespace quenver::detail {

// GetMotionVectors on a reader: the same vectors, errors and consumption; `column` is
// mb % (width / 16).
void ReadMotionVectors(BitReader& reader, const HuffDecodeTable* table, int mb, int column, short* mbType,
                       macroblockvec_t* vectors, int width, long firstRow);

}  // namespace quenver::detail

#endif
