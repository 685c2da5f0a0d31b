// Block-layer constants shared by the picture layers.
#ifndef QUENVER_DECODER_BLOCK_H
#define QUENVER_DECODER_BLOCK_H

namespace quenver::detail {

// Residual buffer layout of one macroblock.
constexpr int kResidualCb = 256;
constexpr int kResidualCr = 320;

}  // namespace quenver::detail

#endif
