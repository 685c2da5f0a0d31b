// Attaching the five decode tables (shared constant trees) to a support object.
#ifndef QUENVER_DECODER_HUFFMAN_H
#define QUENVER_DECODER_HUFFMAN_H

#include "decoder/instance.h"

namespace quenver::detail {

// Points the instance's support object at the five trees (nothing is allocated).
void AttachDecodeTables(DecodeInstance_t* instance);
// Forgets them; a null support object is ignored.
void DetachDecodeTables(DecodeInstance_t* instance);

}  // namespace quenver::detail

#endif
