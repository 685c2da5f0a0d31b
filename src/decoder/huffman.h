// Building and releasing the five decode tables of a support object.
#ifndef QUENVER_DECODER_HUFFMAN_H
#define QUENVER_DECODER_HUFFMAN_H

#include "decoder/instance.h"

namespace quenver::detail {

// Builds the five tables on first use and counts one more user: 0, or 1 (nothing built).
int BuildDecodeTables(DecodeInstance_t* instance);
// Counts one user less and frees the tables when none is left.
void ReleaseDecodeTables(DecodeInstance_t* instance);

}  // namespace quenver::detail

using quenver::detail::BuildDecodeTables;

#endif
