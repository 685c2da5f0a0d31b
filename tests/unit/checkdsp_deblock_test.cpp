// Every variant of the deblocking kernels this CPU has against its reference: the same plane
// through both, every byte of it compared (the samples around the edges and all others). Under
// AddressSanitizer every byte outside the eight rows or columns at the edges is poisoned while
// the variant runs, so a wider access fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "filter/deblock.h"
#include "filter/deblock_dsp.h"
#include "support/checkdsp.h"
#include "support/deblock_reference.h"

namespace {

using quenver::detail::DeblockDsp;
using quenver::detail::DeblockKernel;
using quenver::detail::InitDeblockDsp;
using quenver::test::BenchVariant;
using quenver::test::CheckDspSeed;
using quenver::test::DeblockStrength;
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

constexpr int kStride = 176;
constexpr int kRows = 16;

// A 16 x 176 plane; edges at row 8 (rows kernel) or at columns 8, 16, ... (columns kernel).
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
                        const int count = 1 + int(rng() % 20u);  // up to 20 edges, 160 columns
                        uint8_t strengths[20];
                        // The quantiser's strength, with neighbouring edges at other strengths.
                        for (int k = 0; k < count; ++k) {
                            // One in three others left alone: stretches with gaps.
                            const int other = rng() % 3u == 0 ? 0 : int(rng() % 32u);
                            strengths[k] = uint8_t(k == 0 ? DeblockStrength(q) : DeblockStrength(other));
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

using quenver::detail::DeblockMacroblockRow;
using quenver::detail::DeblockPairStrength;
using quenver::detail::DeblockPicture;
using quenver::detail::DeblockRowStrengths;
using quenver::detail::kDeblockEdgesInside;
using quenver::test::kDeblockEdgeAbove;
using quenver::test::kDeblockEdgeLeft;

// The rows of one picture's strengths as the shown copy hands them to the row walk: each row's
// range only the columns from its first to its last marked edge, the entries outside it set to
// a strength the walk would filter with, were it to read them.
std::vector<DeblockRowStrengths> TightRows(const std::vector<uint8_t>& quant, int columns, bool onlyMarked) {
    const int rows = int(quant.size()) / columns;
    std::vector<DeblockRowStrengths> out(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        DeblockRowStrengths& s = out[size_t(r)];
        const uint8_t* q = quant.data() + r * columns;
        const auto strength = [&](bool edge, unsigned qa, unsigned qb, uint8_t mark) -> uint8_t {
            return edge && (!onlyMarked || (qb & mark) != 0) ? DeblockPairStrength(qa, qb) : 0;
        };
        s.first = columns;
        s.last = -1;
        s.anyInside = s.anyLeft = false;
        for (int c = 0; c < columns; ++c) {
            s.above[c] = strength(r > 0, r > 0 ? q[c - columns] : 0, q[c], kDeblockEdgeAbove);
            s.inside[c] = strength(true, q[c], q[c], kDeblockEdgesInside);
            s.left[c] = strength(c > 0, c > 0 ? q[c - 1] : 0, q[c], kDeblockEdgeLeft);
            s.anyInside |= s.inside[c] != 0;
            s.anyLeft |= s.left[c] != 0;
            if ((s.above[c] | s.inside[c] | s.left[c]) != 0) {
                s.first = std::min(s.first, c);
                s.last = c;
            }
        }
        s.any = s.first <= s.last;
        for (int c = 0; c < columns; ++c) {
            if (c >= s.first && c <= s.last) continue;
            s.above[c] = s.inside[c] = s.left[c] = 60;
        }
    }
    return out;
}

// The walks over a picture (row by row, the kernels this CPU has) give the bytes of the plain one
// (every horizontal edge, then every vertical one, a segment at a time through the references):
// the whole-picture walk, and the row walk over each row's marked columns only, for whole
// pictures and for only marked edges in patterns that leave gaps of every length, single
// macroblocks, alternate edges and none.
TEST(DeblockPicture, GivesThePlainWalksBytes) {
    struct Size {
        int width, height;
    };
    const Size sizes[] = {{16, 16}, {96, 80}, {176, 48}, {352, 64}};
    struct Marks {
        const char* name;
        int percent;  // of the macroblocks' edges marked, at random
    };
    const Marks patterns[] = {{"whole", -1}, {"none", 0}, {"few", 5}, {"half", 50}, {"most", 90}, {"every", 100}};
    std::mt19937 rng(CheckDspSeed());
    DeblockDsp dsp;
    InitDeblockDsp(dsp, quenver::detail::CpuFlagsAtOpen());
    for (const Size& size : sizes) {
        const int lumaStride = size.width + 32, chromaStride = size.width / 2 + 32;
        const int macroblocks = (size.width / 16) * (size.height / 16);
        for (const Marks& marks : patterns) {
            for (int round = 0; round < 4; ++round) {
                std::vector<unsigned char> planes[3];
                for (int p = 0; p < 3; ++p) {
                    const int stride = p == 0 ? lumaStride : chromaStride;
                    const int h = p == 0 ? size.height : size.height / 2;
                    planes[p].resize(size_t(stride) * size_t(h));
                    // Blocks of levels a small step apart with noise: edges the filter changes.
                    for (int y = 0; y < h; ++y) {
                        for (int x = 0; x < stride; ++x) {
                            planes[p][size_t(y) * stride + x] = (unsigned char)(90 + 7 * ((x / 8 + 3 * (y / 8)) % 5) +
                                                                                int(rng() % 6u));
                        }
                    }
                }
                std::vector<uint8_t> quant(static_cast<size_t>(macroblocks));
                for (uint8_t& q : quant) {
                    q = uint8_t(1 + rng() % 31u);
                    for (const uint8_t bit : {kDeblockEdgeAbove, kDeblockEdgeLeft, kDeblockEdgesInside}) {
                        if (int(rng() % 100u) < marks.percent) q |= bit;
                    }
                }
                const bool onlyMarked = marks.percent >= 0;
                std::vector<unsigned char> expected[3] = {planes[0], planes[1], planes[2]};
                std::vector<unsigned char> ranged[3] = {planes[0], planes[1], planes[2]};
                unsigned char* rangedPointers[3] = {ranged[0].data(), ranged[1].data(), ranged[2].data()};
                const std::vector<DeblockRowStrengths> rows = TightRows(quant, size.width / 16, onlyMarked);
                for (size_t r = 0; r < rows.size(); ++r) {
                    const DeblockRowStrengths* next = r + 1 < rows.size() ? &rows[r + 1] : nullptr;
                    if (!rows[r].any && (next == nullptr || !next->any)) continue;
                    DeblockMacroblockRow(dsp, rangedPointers, lumaStride, chromaStride, int(r), rows[r], next);
                }
                unsigned char* actualPointers[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
                unsigned char* expectedPointers[3] = {expected[0].data(), expected[1].data(), expected[2].data()};
                if (!onlyMarked) {
                    DeblockPicture(dsp, actualPointers, size.width, size.height, lumaStride, chromaStride,
                                   quant.data());
                }
                quenver::test::DeblockPictureSimply(expectedPointers, size.width, size.height, lumaStride, chromaStride,
                                                    quant.data(), onlyMarked);
                for (int p = 0; p < 3; ++p) {
                    if (!onlyMarked) {
                        EXPECT_EQ(planes[p], expected[p])
                            << size.width << "x" << size.height << " " << marks.name << " plane " << p;
                    }
                    EXPECT_EQ(ranged[p], expected[p])
                        << size.width << "x" << size.height << " " << marks.name << " plane " << p << ", row walk";
                }
            }
        }
    }
}

}  // namespace picture

}  // namespace
