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

double RateControl::Model::Bits(double q) const {
    // Straight in 1 / q between the measured quantisers; without a plan, bits x quantiser.
    for (int i = 0; i < 2; ++i) {
        const double coarse = kPlanQuantizers[i];
        const double fine = kPlanQuantizers[i + 1];
        if (q >= fine || i == 1) {
            const double t = (1 / q - 1 / coarse) / (1 / fine - 1 / coarse);
            return bits[i] + t * (bits[i + 1] - bits[i]);
        }
    }
    return bits[0];
}

void RateControl::Model::Add(const Model& m, double scale) {
    for (int i = 0; i < 3; ++i) bits[i] += scale * m.bits[i];
}

RateControl::RateControl(double bitsPerSecond, double picturesPerSecond, int width, int height, int intraPeriod,
                         long totalPictures, const std::vector<PlannedPicture>& plan)
    : targetPerPicture_(bitsPerSecond / picturesPerSecond),
      intraPeriod_(intraPeriod),
      totalPictures_(totalPictures),
      intraComplexity_(kIntraBitsPerPixel * width * height),
      interComplexity_(kInterBitsPerPixel * width * height) {
    if (plan.empty()) return;
    // A picture's bits never rise with q: one coded more coarsely is not dearer.
    Model all;
    for (const PlannedPicture& p : plan) {
        Model m;
        m.bits[0] = p.bits[0] > 8 ? p.bits[0] : 8;
        for (int i = 1; i < 3; ++i) m.bits[i] = p.bits[i] > m.bits[i - 1] ? p.bits[i] : m.bits[i - 1];
        models_.push_back(m);
        all.Add(m, 1);
    }
    // The one quantiser that gives the target over the whole input (bisection: bits fall as q
    // rises), and each picture's bits there as its share, scaled to the target.
    const double target = targetPerPicture_ * double(plan.size());
    double fine = kFinestQuantizer;
    double coarse = kCoarsestQuantizer;
    for (int k = 0; k < 60; ++k) {
        const double q = (fine + coarse) / 2;
        (all.Bits(q) > target ? fine : coarse) = q;
    }
    const double q = (fine + coarse) / 2;
    const double scale = target / all.Bits(q);
    for (const Model& m : models_) shares_.push_back(m.Bits(q) * scale);
    intraComplexity_ = 1;
    interComplexity_ = 1;
}

RateControl::Model RateControl::Expected(bool intra, long index) const {
    const double c = intra ? intraComplexity_ : interComplexity_;
    Model m;
    if (Planned(index)) {
        m.Add(models_[std::size_t(index)], c);
    } else {
        // bits = c / q through the three quantisers
        for (int i = 0; i < 3; ++i) m.bits[i] = c / kPlanQuantizers[i];
    }
    return m;
}

double RateControl::Share(long index) const { return Planned(index) ? shares_[std::size_t(index)] : targetPerPicture_; }

int RateControl::QuantizerFor(uint32_t pictureType, long pictureIndex) const {
    // The expected bits of the window, with this picture's type first.
    long window = kWindow;
    if (totalPictures_ > pictureIndex && totalPictures_ - pictureIndex < window) window = totalPictures_ - pictureIndex;
    Model cost = Expected(pictureType == kPictureIntra, pictureIndex);
    double share = Share(pictureIndex);
    for (long k = 1; k < window; ++k) {
        const long index = pictureIndex + k;
        const bool intra = intraPeriod_ > 0 && index % intraPeriod_ == 0;
        cost.Add(Expected(intra, index), 1);
        share += Share(index);
    }
    const double behind = shared_ - spent_;
    double budget = share + behind;
    if (budget < share / 4) budget = share / 4;
    // The quantiser whose expected bits are nearest the budget.
    int best = kCoarsestQuantizer;
    for (int q = kFinestQuantizer; q < kCoarsestQuantizer; ++q) {
        if (std::fabs(cost.Bits(q) - budget) < std::fabs(cost.Bits(best) - budget)) best = q;
    }
    return best;
}

void RateControl::Record(uint32_t pictureType, int quantizer, std::size_t bytes) {
    const double bits = double(bytes) * 8;
    double& c = pictureType == kPictureIntra ? intraComplexity_ : interComplexity_;
    const double measured = Planned(pictures_) ? bits / models_[std::size_t(pictures_)].Bits(quantizer)
                                               : bits * quantizer;
    c = (1 - kLearning) * c + kLearning * measured;
    spent_ += bits;
    shared_ += Share(pictures_);
    ++pictures_;
}

}  // namespace quenver::tools
