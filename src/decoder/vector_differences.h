// The motion vectors of one inter macroblock, read from the macroblock layer's register window.
#ifndef QUENVER_DECODER_VECTOR_DIFFERENCES_H
#define QUENVER_DECODER_VECTOR_DIFFERENCES_H

#include "decoder/bit_reader.h"
#include "decoder/decoder_instance.h"
#include "motion/vector_prediction.h"
#include "quenver/motion.h"

namespace quenver::detail {

// GetMotionVectors (quenver/motion.h) on a reader over the instance's FIFO, into the
// instance's own types, vectors and coded width: the same vectors, errors and consumption.
// `column` is mb's column, mb % (codedWidth / 16).
void ReadMotionVectors(BitReader& reader, const DecodeInstance_t* instance, int mb, int column, long firstRow);

// A vector component from its difference and predictor, both in -32..31: their sum back into
// -32..31 with one correction.
inline int32_t WrapVector(int32_t difference, int32_t predictor) {
    const int32_t v = int32_t(uint32_t(difference) + uint32_t(predictor));
    if (v > 31) return v - 64;
    if (v < -32) return v + 64;
    return v;
}

// The vector of one-vector macroblock `mb` (its type already stored) from differences already
// read: what ReadMotionVectors stores for them.
inline void SetOneVector(const DecodeInstance_t* instance, int mb, int column, long firstRow, int32_t dx, int32_t dy) {
    int px;
    int py;
    PredictVectorAt(mb, column, instance->codedWidth / 16, 0, firstRow, instance->mbType, instance->mbVectors, &px,
                    &py);
    auto& mv = instance->mbVectors[mb].mv[0];
    mv.x = WrapVector(dx, px);
    mv.y = WrapVector(dy, py);
}

}  // namespace quenver::detail

#endif
