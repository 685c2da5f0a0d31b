/*
 * Copies the caller's eight values into a default-constructed settings record and returns it, so a
 * field not assigned here keeps the default its type gives it.
 */
#include "support/encoder_settings.h"

namespace quenver::test {

quenver::tools::EncoderSettings EncoderSettingsFor(int w, int h, int q, int version, bool four, bool aq,
                                                   bool disposable, int period) {
    quenver::tools::EncoderSettings s;
    s.width = w;
    s.height = h;
    s.quantizer = q;
    s.version = version;
    s.inter4v = four;
    s.adaptiveQuant = aq;
    s.disposable = disposable;
    s.intraPeriod = period;
    return s;
}

}  // namespace quenver::test
