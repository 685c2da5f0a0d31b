// Encoder settings for tests that make streams with the command-line encoder.
#ifndef QUENVER_TESTS_ENCODER_SETTINGS_H
#define QUENVER_TESTS_ENCODER_SETTINGS_H

#include "../../tools/encoder/encoder.h"

namespace quenver::test {

// Settings of a w x h stream at quantiser q in bitstream version `version`, with four vectors,
// adaptive quantisation and disposable pictures as given, an intra picture every `period`
// pictures (0: the first only), every other setting at its default.
quenver::tools::EncoderSettings EncoderSettingsFor(int w, int h, int q, int version, bool four, bool aq,
                                                   bool disposable, int period);

}  // namespace quenver::test

#endif
