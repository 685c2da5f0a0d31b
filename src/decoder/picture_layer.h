// The macroblock layers of intra and inter pictures.
#ifndef QUENVER_DECODER_PICTURE_LAYER_H
#define QUENVER_DECODER_PICTURE_LAYER_H

#include "decoder/decoder_instance.h"

namespace quenver::detail {

// Both walk the macroblocks in raster order, up to the end or to a macroblock that reads no bit
// (the data is exhausted: the rest are left as they were); bit errors stay in the FIFO. After the
// first error the picture is bound to fail: with concealment on they stop, else they read the
// rest without reconstructing it (the result stays that of decoding it all). Intra
// returns kQuenverOk; inter returns kQuenverOk or kQuenverErrorMacroblockType for a macroblock
// type outside 0..4.
// Planes are written at the instance's strides.
int DecodeIntraPicture(DecodeInstance_t* instance, const PictureHeader_t* header, unsigned char** planes);
int DecodeInterPicture(DecodeInstance_t* instance, const PictureHeader_t* header, unsigned char** planes,
                       unsigned char** reference);

}  // namespace quenver::detail

#endif
