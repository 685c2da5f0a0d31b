// A simple rate control: one quantiser per picture, chosen from the bits of the pictures
// before it so that the stream lands on a target bit rate.
//
// Model: a picture of type t coded with quantiser q takes about c_t / q bits, where the
// complexity c_t (bits times quantiser) is learnt per type (intra, or predicted) as a running
// average weighted towards the last picture of that type. Each picture gets the quantiser that
// makes the next 12 pictures (fewer near a known end), with their expected mix of types, cost
// their target plus the bits the stream is behind (minus those it is ahead; at least a quarter
// of their target), so the running total is steered back onto the target.
#ifndef QUENVER_TOOLS_RATE_CONTROL_H
#define QUENVER_TOOLS_RATE_CONTROL_H

#include <cstddef>
#include <cstdint>

namespace quenver::tools {

class RateControl {
public:
    // Target in bits per second; intraPeriod as the encoder's (0: the first picture only);
    // totalPictures 0 when the length is not known.
    RateControl(double bitsPerSecond, double picturesPerSecond, int width, int height, int intraPeriod,
                long totalPictures);

    int QuantizerFor(uint32_t pictureType, long pictureIndex) const;
    void Record(uint32_t pictureType, int quantizer, std::size_t bytes);

private:
    double Complexity(bool intra) const { return intra ? intraComplexity_ : interComplexity_; }

    double targetPerPicture_;
    int intraPeriod_;
    long totalPictures_;
    double intraComplexity_;
    double interComplexity_;
    double spent_ = 0;   // bits of the pictures so far
    long pictures_ = 0;
};

}  // namespace quenver::tools

#endif
