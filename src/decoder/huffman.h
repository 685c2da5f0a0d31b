// Building and releasing the five decode tables of a support object.
#ifndef QUENVER_DECODER_HUFFMAN_H
#define QUENVER_DECODER_HUFFMAN_H

#include "decoder/instance.h"

namespace quenver::detail {

// Points the support object at the five shared constant trees on first use and counts one
// more user; always 0 (nothing is allocated).
int BuildDecodeTables(DecodeInstance_t* instance);
// Counts one user less and forgets the trees when none is left.
void ReleaseDecodeTables(DecodeInstance_t* instance);

}  // namespace quenver::detail

using quenver::detail::BuildDecodeTables;

#endif
