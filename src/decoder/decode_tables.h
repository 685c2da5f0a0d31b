// Attaching the five decode tables (shared constant trees) to a support object.
#ifndef QUENVER_DECODER_DECODE_TABLES_H
#define QUENVER_DECODER_DECODE_TABLES_H

#include "decoder/decoder_instance.h"

namespace quenver::detail {

// Points the instance's support object at the five trees (nothing is allocated).
void AttachDecodeTables(DecodeInstance_t* instance);
// Forgets them; a null support object is ignored.
void DetachDecodeTables(DecodeInstance_t* instance);

}  // namespace quenver::detail

#endif
