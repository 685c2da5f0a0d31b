// The motion vectors of one inter macroblock as the picture layer reads them: from the
// instance's bit FIFO into its per-macroblock arrays.
#ifndef QUENVER_DECODER_MOTION_VECTORS_H
#define QUENVER_DECODER_MOTION_VECTORS_H

#include "decoder/instance.h"

namespace quenver::detail {

// GetMotionVectors (quenver/motion.h) on the instance's own FIFO, types, vectors and coded width.
void DecodeMotionVectors(DecodeInstance_t* instance, int mb, long firstRow);

}  // namespace quenver::detail

#endif
