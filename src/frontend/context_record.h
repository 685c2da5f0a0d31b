// The record behind a decompression context: the public DecompressContext first (the handle
// points at it), then what only the front end keeps.
#ifndef QUENVER_FRONTEND_CONTEXT_RECORD_H
#define QUENVER_FRONTEND_CONTEXT_RECORD_H

#include <cstddef>
#include <cstdint>

#include "color/color_dsp.h"
#include "decoder/frame_driver.h"
#include "quenver/decompress.h"

namespace quenver::detail {

// DecompressOpen allocates one of these; every context with a decoder is one.
struct ContextRecord_t {
    DecompressContext context;
    // The colour kernels for the context's converter (it holds the standard tables: it comes
    // from OpenColorConverter and is never changed), built for the decoder's CPU flags
    // `colorFlags`; rebuilt only when the decoder's flags change (a mask set on it).
    ColorDsp colorDsp;
    uint32_t colorFlags;
};
static_assert(offsetof(ContextRecord_t, context) == 0, "the handle points at the public record");

inline ContextRecord_t* RecordOf(DecompressContext* context) { return reinterpret_cast<ContextRecord_t*>(context); }

// The kernels a context converts with: its own table when it has a decoder, else (a record
// that was not opened, so there is no mask to follow) every set the CPU has.
const ColorDsp& ContextColorDsp(DecompressContext* context);

// DecompressFrame for a frame parsed with ParseFrame on the context's decoder (nothing may
// have used the decoder since).
int DecompressParsedFrame(DecompressContext* context, const ParsedFrame_t& frame, QVImage_t* image);

}  // namespace quenver::detail

#endif
