// Picture header parsing.
#ifndef QUENVER_DECODER_PICTURE_HEADER_H
#define QUENVER_DECODER_PICTURE_HEADER_H

#include "quenver/decoder.h"
#include "quenver/fifo.h"

namespace quenver::detail {

// Points the FIFO at one frame and parses its picture header: kQuenverOk with the FIFO at the
// first macroblock bit, or kQuenverErrorBadData when the data is not a picture of this format
// (or too large). A header cut short is not refused: its unread fields are 0 and
// kQuenverErrorDataEnded waits in the FIFO.
int ReadPictureStart(fifo_t* fifo, unsigned char* data, unsigned int size, PictureHeader_t* header);
// The fields after the version: kQuenverOk, or kQuenverErrorBadData for size code 7.
int ParsePictureHeader(fifo_t* fifo, PictureHeader_t* header);

}  // namespace quenver::detail

#endif
