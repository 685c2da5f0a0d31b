// A rate control: one quantiser per picture, chosen from the bits of the pictures before it so
// that the stream lands on a target bit rate.
//
// Model: a picture coded with quantiser q takes about c / q bits, where its complexity c (bits
// times quantiser) is learnt per type (intra, or predicted) as a running average weighted
// towards the last picture of that type. Each picture gets the quantiser that makes the next 12
// pictures (fewer near a known end) cost their share of the target plus the bits the stream is
// behind (minus those it is ahead; at least a quarter of their share), so the running total is
// steered back onto the target.
//
// Without a plan every picture's share is the same. With one (the bits of every picture in first
// passes at quantisers 31, 6 and 1; the caller may carry the line through the first two on to 1
// instead of coding the third), each picture has its own model of bits against q,
// through those three points and straight in 1 / q between them: a picture whose macroblocks are
// all skipped costs the same at every quantiser, a busy one nearly 1 / q. The shares are what
// each picture costs at the one quantiser that gives the target overall, so a quiet stretch
// leaves its bits to a busy one later, which one pass alone cannot foresee; what is learnt is
// only how far the models are off (per type), which quiet and busy pictures share.
#ifndef QUENVER_TOOLS_RATE_CONTROL_H
#define QUENVER_TOOLS_RATE_CONTROL_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quenver::tools {

// The coarsest and finest quantisers: the bounds of what rate control can reach.
constexpr int kCoarsestQuantizer = 31;
constexpr int kFinestQuantizer = 1;
// The quantisers of the first passes, coarsest first.
constexpr int kPlanQuantizers[3] = {kCoarsestQuantizer, 6, kFinestQuantizer};

// The bits of one picture in each first pass.
struct PlannedPicture {
    double bits[3] = {0, 0, 0};
};

class RateControl {
public:
    // Target in bits per second; intraPeriod as the encoder's (0: the first picture only);
    // totalPictures 0 when the length is not known. `plan`: empty, or the first passes' bits of
    // each of the totalPictures pictures.
    RateControl(double bitsPerSecond, double picturesPerSecond, int width, int height, int intraPeriod,
                long totalPictures, const std::vector<PlannedPicture>& plan = {});

    int QuantizerFor(uint32_t pictureType, long pictureIndex) const;
    void Record(uint32_t pictureType, int quantizer, std::size_t bytes);

private:
    // A picture's bits at the quantisers of the first passes, times what is learnt.
    struct Model {
        double bits[3] = {0, 0, 0};
        double Bits(double q) const;
        void Add(const Model& m, double scale);
    };
    bool Planned(long index) const { return index >= 0 && std::size_t(index) < models_.size(); }
    // Picture `index`'s model as now learnt, and its share of the target.
    Model Expected(bool intra, long index) const;
    double Share(long index) const;

    double targetPerPicture_;
    int intraPeriod_;
    long totalPictures_;
    std::vector<Model> models_;
    std::vector<double> shares_;
    // Without a plan: bits x quantiser. With one: how many times its model's bits a picture takes.
    double intraComplexity_;
    double interComplexity_;
    double spent_ = 0;   // bits of the pictures so far
    double shared_ = 0;  // their shares of the target
    long pictures_ = 0;
};

}  // namespace quenver::tools

#endif
