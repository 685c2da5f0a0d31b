// The motion vectors of one inter macroblock, read from the macroblock layer's register window.
#ifndef QUENVER_DECODER_MOTION_VECTORS_H
#define QUENVER_DECODER_MOTION_VECTORS_H

#include "decoder/bit_reader.h"
#include "decoder/instance.h"
#include "quenver/motion.h"

namespace quenver::detail {

// GetMotionVectors (quenver/motion.h) on a reader over the instance's FIFO, into the
// instance's own types, vectors and coded width: the same vectors, errors and consumption.
// `column` is mb's column, mb % (codedWidth / 16).
void ReadMotionVectors(BitReader& reader, const DecodeInstance_t* instance, int mb, int column, long firstRow);

}  // namespace quenver::detail

#endif
