// The block layer as the picture layers call it: on a bit reader, with the shared tables.
#ifndef QUENVER_DECODER_BLOCK_LAYER_H
#define QUENVER_DECODER_BLOCK_LAYER_H

#include "decoder/bit_reader.h"
#include "motion/compensation.h"
#include "transform/transform_dsp.h"

namespace quenver::detail {

// DecompressInterBlock and DecompressIntraBlock (quenver/decoder.h) on a reader.
void DecodeInterBlock(BitReader& reader, const TransformDsp& dsp, bool coded, int version, int quantizer, short* output,
                      int stride);
void DecodeIntraBlock(BitReader& reader, const TransformDsp& dsp, bool coded, int version, int quantizer,
                      unsigned char* output, int stride);

// The six blocks of one macroblock in stream order (luma 0..3 by the pattern bits 3..0 of
// `lumaCoded`, then Cb and Cr by bits 1 and 0 of `chromaCoded`), with the results of the
// single-block functions above; the blocks of a luma row, and Cb with Cr, are read first and
// then transformed together through the table's pair members.
void DecodeIntraMacroblock(BitReader& reader, const TransformDsp& dsp, int version, int quantizer, int lumaCoded,
                           int chromaCoded, unsigned char* luma, unsigned char* cb, unsigned char* cr, int lumaStride,
                           int chromaStride);
// The residual at the layout of motion/compensation.h; blocks not coded are left as they are.
void DecodeInterMacroblock(BitReader& reader, const TransformDsp& dsp, int version, int quantizer, int lumaCoded,
                           int chromaCoded, short* residual);

// The six blocks of a macroblock read as the two functions above read them (the same bits
// consumed, the same errors recorded), with nothing reconstructed: for a picture that is bound
// to fail.
void ReadMacroblockBlocks(BitReader& reader, int version, int quantizer, bool intra, int lumaCoded, int chromaCoded);

// The levels of one block's TCOEF events from scan position `start` (0 inter, 1 intra after
// its INTRADC), read as the block functions above read them (the same bits consumed), stored
// at their raster positions in `levels`; for syntax accounting. The scan positions taken, or
// -1 when a run pushes past position 63 (the levels before it stay).
int ReadBlockLevels(BitReader& reader, int version, int start, int16_t* levels);

}  // namespace quenver::detail

#endif
