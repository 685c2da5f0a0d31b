#include "rate_control.h"

#include <cmath>

#include "quenver/decoder.h"

namespace quenver::tools {

namespace {

// Pictures over which a deviation from the target is made up.
constexpr int kWindow = 12;
// Starting complexities in bits x quantiser per pixel, from photos at moderate quantisers:
// an intra picture takes about seven times a predicted one.
constexpr double kIntraBitsPerPixel = 8;
constexpr double kInterBitsPerPixel = 1.2;
// How much of a new measurement enters a complexity.
constexpr double kLearning = 0.6;

}  // namespace

RateControl::RateControl(double bitsPerSecond, double picturesPerSecond, int width, int height, int intraPeriod,
                         long totalPictures)
    : targetPerPicture_(bitsPerSecond / picturesPerSecond),
      intraPeriod_(intraPeriod),
      totalPictures_(totalPictures),
      intraComplexity_(kIntraBitsPerPixel * width * height),
      interComplexity_(kInterBitsPerPixel * width * height) {}

int RateControl::QuantizerFor(uint32_t pictureType, long pictureIndex) const {
    // The expected cost of the window at quantiser 1, with this picture's type first.
    long window = kWindow;
    if (totalPictures_ > pictureIndex && totalPictures_ - pictureIndex < window) window = totalPictures_ - pictureIndex;
    double cost = Complexity(pictureType == kPictureIntra);
    for (long k = 1; k < window; ++k) {
        const long index = pictureIndex + k;
        const bool intra = intraPeriod_ > 0 && index % intraPeriod_ == 0;
        cost += Complexity(intra);
    }
    const double behind = targetPerPicture_ * double(pictures_) - spent_;
    double budget = targetPerPicture_ * double(window) + behind;
    if (budget < targetPerPicture_ * double(window) / 4) budget = targetPerPicture_ * double(window) / 4;
    // Bits go as 1 / q: of the two whole quantisers around cost / budget, the one whose
    // expected bits are nearer the budget.
    const double exact = cost / budget;
    long q = long(std::floor(exact));
    if (q < 1 || std::fabs(cost / double(q) - budget) > std::fabs(cost / double(q + 1) - budget)) ++q;
    return q < 1 ? 1 : (q > 31 ? 31 : int(q));
}

void RateControl::Record(uint32_t pictureType, int quantizer, std::size_t bytes) {
    const double bits = double(bytes) * 8;
    double& c = pictureType == kPictureIntra ? intraComplexity_ : interComplexity_;
    c = (1 - kLearning) * c + kLearning * bits * quantizer;
    spent_ += bits;
    ++pictures_;
}

}  // namespace quenver::tools
