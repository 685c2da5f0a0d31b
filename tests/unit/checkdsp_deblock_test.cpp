// Every variant of the deblocking kernels this CPU has against its reference: the same plane
// through both, every byte of it compared (the samples around the edges and all others). Under
// AddressSanitizer every byte outside the eight rows or columns at the edges is poisoned while
// the variant runs, so a wider access fails the test.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "filter/deblock.h"
#include "filter/deblock_dsp.h"
#include "support/checkdsp.h"

namespace {

using quenver::detail::DeblockDsp;
using quenver::detail::DeblockKernel;
using quenver::detail::DeblockStrength;
using quenver::detail::InitDeblockDsp;
using quenver::test::BenchVariant;
using quenver::test::CheckDspSeed;
using quenver::test::ReadWindow;
using quenver::test::ReferenceOf;
using quenver::test::VariantsOf;

struct Slot {
    const char* name;
    DeblockKernel DeblockDsp::*slot;
    bool columns;
};

const Slot kSlots[] = {{"DeblockRows", &DeblockDsp::rows, false}, {"DeblockColumns", &DeblockDsp::columns, true}};

// What the samples across each edge look like: steps of every height (each branch of the
// ramp at every strength), the extremes (the clamps), and noise.
enum Fill { kNoise, kSteps, kExtremes };

constexpr int kStride = 80;
constexpr int kRows = 16;

// A 16 x 80 plane; edges at row 8 (rows kernel) or at columns 8, 16, ... (columns kernel).
std::vector<unsigned char> MakePlane(Fill fill, int step, std::mt19937& rng) {
    std::vector<unsigned char> plane(size_t(kRows) * kStride);
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kStride; ++c) {
            unsigned char& s = plane[size_t(r) * kStride + c];
            switch (fill) {
                case kNoise:
                    s = (unsigned char)(rng() & 255u);
                    break;
                case kSteps: {
                    // A side and a side `step` higher or lower, each with noise of up to 0 .. 14
                    // (by step), so the step measures meet every strength from both sides.
                    const bool after = ((c / 8) & 1) != 0 || r >= 8;
                    const int noise = int(rng() % (1u + unsigned(step < 0 ? -step : step) % 15u));
                    const int v = 128 + (after ? step : 0) + noise;
                    s = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
                    break;
                }
                case kExtremes:
                    s = (rng() & 1u) != 0 ? 255 : 0;
                    break;
            }
        }
    }
    return plane;
}

void Filter(const Slot& slot, DeblockKernel kernel, std::vector<unsigned char>& plane, const uint8_t* strengths,
            int count, bool poison) {
    unsigned char* p = slot.columns ? plane.data() + 4 * kStride + 8 : plane.data() + 8 * kStride;
    ReadWindow window(plane.data(), poison ? plane.size() : 0);
    if (poison) {
        if (slot.columns) {
            for (int r = 0; r < 8; ++r) {
                for (int k = 0; k < count; ++k) window.Allow(p + r * kStride + 8 * k - 4, 8);
            }
        } else {
            for (int r = -4; r < 4; ++r) window.Allow(p + r * kStride, size_t(8 * count));
        }
    }
    kernel(p, kStride, strengths, count);
}

TEST(CheckDspDeblock, EveryQuantiserStepAndEdgeCount) {
    const unsigned seed = CheckDspSeed();
    std::mt19937 rng(seed);
    for (const Slot& slot : kSlots) {
        const DeblockKernel reference = ReferenceOf(slot.slot, InitDeblockDsp);
        for (const auto& variant : VariantsOf(slot.slot, InitDeblockDsp)) {
            for (int q = 0; q < 32; ++q) {
                for (const Fill fill : {kNoise, kSteps, kExtremes}) {
                    for (int step = -60; step <= 60; step += fill == kSteps ? 1 : 121) {
                        const int count = 1 + int(rng() % 8u);  // up to 8 edges, 64 columns
                        uint8_t strengths[8];
                        // The quantiser's strength, with neighbouring edges at other strengths.
                        for (int k = 0; k < count; ++k) {
                            strengths[k] = uint8_t(k == 0 ? DeblockStrength(q) : DeblockStrength(int(rng() % 32u)));
                        }
                        std::vector<unsigned char> expected = MakePlane(fill, step, rng);
                        std::vector<unsigned char> actual = expected;
                        Filter(slot, reference, expected, strengths, count, false);
                        Filter(slot, variant.fn, actual, strengths, count, true);
                        ASSERT_EQ(expected, actual)
                            << slot.name << " " << variant.level << " quantiser " << q << " fill " << int(fill)
                            << " step " << step << " edges " << count << " seed " << seed;
                    }
                }
            }
        }
    }
}

// The reference on hand-worked samples: a step pulled in at the edge, a large step left alone.
TEST(CheckDspDeblock, ReferenceSmoothsSmallStepsOnly) {
    std::vector<unsigned char> plane(size_t(kRows) * kStride, 0);
    for (size_t i = 8 * kStride; i < plane.size(); ++i) plane[i] = 20;
    const uint8_t strong[1] = {12};
    ReferenceOf(&DeblockDsp::rows, InitDeblockDsp)(plane.data() + 8 * kStride, kStride, strong, 1);
    // a0 = (0 - 0 + 100 - 40) / 8 = 7 < 12, a1 = a2 = 0: diff = 35 / 8 = 4 toward each other.
    EXPECT_EQ(plane[6 * kStride], 0);
    EXPECT_EQ(plane[7 * kStride], 4);
    EXPECT_EQ(plane[8 * kStride], 16);
    EXPECT_EQ(plane[9 * kStride], 20);
    EXPECT_EQ(plane[8 * kStride + 8], 20);  // beyond the one segment
    for (size_t i = 8 * kStride; i < plane.size(); ++i) plane[i] = 200;
    for (size_t i = 0; i < 8 * kStride; ++i) plane[i] = 0;
    ReferenceOf(&DeblockDsp::rows, InitDeblockDsp)(plane.data() + 8 * kStride, kStride, strong, 1);
    EXPECT_EQ(plane[7 * kStride], 0);  // a0 = 75
    EXPECT_EQ(plane[8 * kStride], 200);
}

TEST(CheckDspDeblock, Bench) {
    if (!quenver::test::CheckDspBench()) GTEST_SKIP() << "run with --bench to time the variants";
    std::mt19937 rng(CheckDspSeed());
    std::vector<unsigned char> plane = MakePlane(kSteps, 6, rng);
    const uint8_t strengths[8] = {6, 6, 6, 6, 6, 6, 6, 6};
    for (const Slot& slot : kSlots) {
        const DeblockKernel reference = ReferenceOf(slot.slot, InitDeblockDsp);
        for (const auto& variant : VariantsOf(slot.slot, InitDeblockDsp)) {
            BenchVariant(slot.name, variant, reference, [&](DeblockKernel fn) {
                fn(slot.columns ? plane.data() + 4 * kStride + 8 : plane.data() + 8 * kStride, kStride, strengths, 8);
            });
        }
    }
}

TEST(CheckDspTables, EveryDeblockDspMaskBuildsACheckedTable) {
    EXPECT_TRUE(quenver::test::MasksWithUncheckedTables(InitDeblockDsp).empty());
}

namespace picture {

using quenver::detail::DeblockPicture;
using quenver::detail::DeblockReuse;

constexpr int kWidth = 96, kHeight = 80;  // 6 x 5 macroblocks
constexpr int kColumns = kWidth / 16, kMacroblocks = kColumns * (kHeight / 16);

struct Picture {
    std::vector<unsigned char> planes[3];
    unsigned char* pointers[3];
    explicit Picture(std::mt19937* rng) {
        for (int p = 0; p < 3; ++p) {
            const int w = p == 0 ? kWidth : kWidth / 2, h = p == 0 ? kHeight : kHeight / 2;
            planes[p].resize(size_t(w) * h);
            // Blocks of slowly varying levels, a step at each 8x8 edge and a little noise: edges
            // the filter changes.
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const int level = 60 + 10 * ((x / 8 + 3 * (y / 8)) % 5) + x / 4;
                    planes[p][size_t(y) * w + x] = (unsigned char)(rng == nullptr ? 0 : level + int((*rng)() % 5u));
                }
            }
        }
        Point();
    }
    Picture(const Picture& other) : planes{other.planes[0], other.planes[1], other.planes[2]} { Point(); }
    void Point() {
        for (int p = 0; p < 3; ++p) pointers[p] = planes[p].data();
    }
    // Macroblock mb's samples of every plane set anew.
    void Change(int mb, std::mt19937& rng) {
        for (int p = 0; p < 3; ++p) {
            const int m = p == 0 ? 16 : 8, w = p == 0 ? kWidth : kWidth / 2;
            for (int y = 0; y < m; ++y) {
                for (int x = 0; x < m; ++x) {
                    planes[p][size_t((mb / kColumns) * m + y) * w + (mb % kColumns) * m + x] =
                        (unsigned char)(70 + rng() % 40u);
                }
            }
        }
    }
};

Picture Filtered(const DeblockDsp& dsp, const Picture& source, const uint8_t* quant, const DeblockReuse* reuse) {
    Picture out(nullptr);
    Picture in(source);
    DeblockPicture(dsp, in.pointers, out.pointers, kWidth, kHeight, kWidth, kWidth / 2, quant, reuse);
    return out;
}

// A picture filtered taking macroblocks from its reference's filtered copy has the bytes of the
// same picture filtered whole: changed macroblocks (corner, edge, middle, many), quantisers
// changed where the samples are not, and nothing changed.
TEST(DeblockPicture, TakingFromTheReferenceCopyGivesTheSameBytes) {
    struct Case {
        const char* name;
        std::vector<int> changed;      // macroblocks with new samples
        std::vector<int> requantised;  // macroblocks with another quantiser, samples kept
    };
    const Case cases[] = {{"nothing", {}, {}},
                          {"corner", {0}, {}},
                          {"last", {kMacroblocks - 1}, {}},
                          {"edge", {3}, {}},
                          {"middle", {14}, {}},
                          {"two apart", {7, 22}, {}},
                          {"quantiser only", {}, {15}},
                          {"both", {8}, {27}},
                          {"many", {1, 2, 9, 16, 17, 24, 29}, {5, 20}}};
    std::mt19937 rng(CheckDspSeed());
    DeblockDsp dsp;
    InitDeblockDsp(dsp, quenver::detail::CpuFlagsAtOpen());
    for (const Case& c : cases) {
        const Picture reference(&rng);
        std::vector<uint8_t> previousQuant(kMacroblocks), quant(kMacroblocks);
        constexpr uint16_t kHeld = 7;  // the stamp of a macroblock held by both buffers
        std::vector<uint16_t> same(kMacroblocks, kHeld);
        for (int mb = 0; mb < kMacroblocks; ++mb) previousQuant[mb] = uint8_t(1 + rng() % 31u);
        quant = previousQuant;
        Picture current(reference);
        for (int mb : c.changed) {
            current.Change(mb, rng);
            same[mb] = 0;
        }
        for (int mb : c.requantised) quant[mb] = uint8_t(1 + (quant[mb] + 7) % 31);
        const Picture previous = Filtered(dsp, reference, previousQuant.data(), nullptr);
        std::vector<uint8_t> scratch(kMacroblocks);
        const DeblockReuse reuse{previous.pointers, same.data(), kHeld, previousQuant.data(), scratch.data()};
        const Picture whole = Filtered(dsp, current, quant.data(), nullptr);
        const Picture taken = Filtered(dsp, current, quant.data(), &reuse);
        for (int p = 0; p < 3; ++p) EXPECT_EQ(whole.planes[p], taken.planes[p]) << c.name << " plane " << p;
        EXPECT_NE(whole.planes[0], current.planes[0]) << c.name;  // the filter did change samples
    }
}

}  // namespace picture

}  // namespace
