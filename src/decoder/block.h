// The block layer as the picture layers call it: on a bit reader, with the shared tables.
#ifndef QUENVER_DECODER_BLOCK_H
#define QUENVER_DECODER_BLOCK_H

#include "decoder/bit_reader.h"
#include "transform/transform_dsp.h"

namespace quenver::detail {

// DecompressInterBlock and DecompressIntraBlock (quenver/decoder.h) on a reader.
void DecodeInterBlock(BitReader& reader, const TransformDsp& dsp, bool coded, int version, int quantizer, short* output, int stride);
void DecodeIntraBlock(BitReader& reader, const TransformDsp& dsp, bool coded, int version, int quantizer, unsigned char* output,
                      int stride);

// Residual buffer layout of one macroblock.
constexpr int kResidualCb = 256;
constexpr int kResidualCr = 320;

}  // namespace quenver::detail

#endif
