// The frame driver in two steps, for callers that need the picture header's fields before
// they decide to decode: the header is parsed once and the decode continues from it.
#ifndef QUENVER_DECODER_FRAME_DRIVER_H
#define QUENVER_DECODER_FRAME_DRIVER_H

#include <cstdint>

#include "decoder/decoder_instance.h"

namespace quenver::detail {

struct ParsedFrame_t {
    PictureHeader_t header;  // fields not read are 0
    int result;              // of the header parse: 0, or 12 when the data is no picture
    bool headerRead;
    uint32_t headerBits;  // where the macroblock data starts
};

// Points the instance's FIFO at the frame and parses its header; returns frame->result. The
// FIFO then stands at the first macroblock bit, so nothing may use the instance until
// DecodeParsedFrame.
int ParseFrame(DecodeInstance_t* instance, unsigned char* data, int size, ParsedFrame_t* frame);
// The rest of H263DecompressFrame for a parsed frame: the parse's error,
// kQuenverErrorSizeChanged for a size other than the instance's, or the picture's result, with
// the same outputs.
// With concealment on, a picture that fails after its header returns its error all the same,
// with the concealed picture's outputs, and becomes the reference as a decoded one does.
int DecodeParsedFrame(DecodeInstance_t* instance, const ParsedFrame_t& frame, unsigned char*** planes, int* lumaStride,
                      int* chromaStride);

// Forgets where the last frame failed and what was concealed (a new frame, or a refused one).
void ClearDamage(DecodeInstance_t* instance);

}  // namespace quenver::detail

#endif
