// The decompression API's decode for a frame whose header its caller has parsed already.
#ifndef QUENVER_FRONTEND_CONTEXT_H
#define QUENVER_FRONTEND_CONTEXT_H

#include "decoder/frame.h"
#include "quenver/decompress.h"

namespace quenver::detail {

// DecompressFrame for a frame parsed with ParseFrame on the context's decoder (nothing may
// have used the decoder since).
int DecompressParsedFrame(DecompressContext* context, const ParsedFrame_t& frame, QVImage_t* image);

}  // namespace quenver::detail

#endif
