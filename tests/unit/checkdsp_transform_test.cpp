// Every variant of the inverse DCT family this CPU has against its reference: the same block
// through both, every output sample, the guard samples around the output and the coefficient
// workspace left behind compared. Under AddressSanitizer everything around the 64 coefficients
// and the 8x8 output is poisoned while the variant runs, so a load or store outside them fails.
// Inputs are any int, since the variants must wrap exactly as the reference does.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/checkdsp.h"
#include "transform/transform_dsp.h"

namespace {

using Block = std::array<int, 64>;
using quenver::detail::InitTransformDsp;
using quenver::detail::InvDctIntraKernel;
using quenver::detail::InvDctIntraPairKernel;
using quenver::detail::InvDctKernel;
using quenver::detail::InvDctPairKernel;
using quenver::detail::TransformDsp;
using quenver::test::CheckDspSeed;
using quenver::test::ReferenceOf;
using quenver::test::VariantsOf;

struct SampleSlot {
    const char* name;
    InvDctKernel TransformDsp::*slot;
};

const SampleSlot kSampleSlots[] = {
    {"InvDctFixedPoint", &TransformDsp::invDctFixedPoint},
    {"InvDct10FixedPoint", &TransformDsp::invDct10FixedPoint},
    {"InvDct1FixedPoint", &TransformDsp::invDct1FixedPoint},
};

template <typename Fn>
struct Member {
    std::string name;  // kernel and level
    Fn reference;
    Fn variant;
};

struct Members {
    std::vector<Member<InvDctKernel>> samples;
    std::vector<Member<InvDctIntraKernel>> pixels;
    std::vector<Member<InvDctPairKernel>> samplePairs;
    std::vector<Member<InvDctIntraPairKernel>> pixelPairs;
    bool empty() const { return samples.empty() && pixels.empty() && samplePairs.empty() && pixelPairs.empty(); }
};

struct PairSlot {
    const char* name;
    InvDctPairKernel TransformDsp::*slot;
};

const PairSlot kPairSlots[] = {
    {"InvDctFixedPoint pair", &TransformDsp::invDctFixedPointPair},
    {"InvDct10FixedPoint pair", &TransformDsp::invDct10FixedPointPair},
};

Members AllMembers() {
    Members m;
    for (const SampleSlot& s : kSampleSlots) {
        for (const auto& v : VariantsOf(s.slot, InitTransformDsp)) {
            m.samples.push_back({std::string(s.name) + " " + v.level, ReferenceOf(s.slot, InitTransformDsp), v.fn});
        }
    }
    for (const auto& v : VariantsOf(&TransformDsp::invDctFixedPointIntra, InitTransformDsp)) {
        m.pixels.push_back({"InvDctFixedPointIntra " + v.level,
                            ReferenceOf(&TransformDsp::invDctFixedPointIntra, InitTransformDsp), v.fn});
    }
    for (const PairSlot& s : kPairSlots) {
        for (const auto& v : VariantsOf(s.slot, InitTransformDsp)) {
            m.samplePairs.push_back({std::string(s.name) + " " + v.level, ReferenceOf(s.slot, InitTransformDsp), v.fn});
        }
    }
    for (const auto& v : VariantsOf(&TransformDsp::invDctFixedPointIntraPair, InitTransformDsp)) {
        m.pixelPairs.push_back({"InvDctFixedPointIntra pair " + v.level,
                                ReferenceOf(&TransformDsp::invDctFixedPointIntraPair, InitTransformDsp), v.fn});
    }
    return m;
}

constexpr short kGuardSample = 0x5A5A;
constexpr unsigned char kGuardPixel = 0xA5;
constexpr int kFirstTenZigzag[10] = {0, 1, 8, 16, 9, 2, 3, 10, 17, 24};

// Output of 8 rows at `stride` with a guard row above and below and guard samples around.
template <typename T>
struct Output {
    Output(int strideIn, T guard) : stride(strideIn), buffer(std::size_t(10 * strideIn + 16), guard) {}
    T* block() { return buffer.data() + stride + 4; }
    int stride;
    std::vector<T> buffer;
};

std::string Where(const std::string& name, int stride, const std::string& what, unsigned seed) {
    return name + " stride " + std::to_string(stride) + " " + what + " seed " + std::to_string(seed);
}

// The 64 coefficients with 16 ints on either side, which no member may touch.
struct Workspace {
    static constexpr std::size_t kMargin = 16;
    explicit Workspace(const Block& block) : buffer(64 + 2 * kMargin, 0x5A5A5A5A) {
        std::copy(block.begin(), block.end(), data());
    }
    int* data() { return buffer.data() + kMargin; }
    std::vector<int> buffer;
};

// Runs `variant` with only the coefficients and the 8x8 output readable and writable.
template <typename Fn, typename T>
void RunInWindows(Fn variant, Workspace& work, Output<T>& output) {
    quenver::test::ReadWindow coefficients(work.buffer.data(), work.buffer.size() * sizeof(int));
    coefficients.Allow(work.data(), 64 * sizeof(int));
    quenver::test::ReadWindow samples(output.buffer.data(), output.buffer.size() * sizeof(T));
    for (int row = 0; row < 8; ++row) samples.Allow(output.block() + row * output.stride, 8 * sizeof(T));
    variant(work.data(), output.block(), output.stride);
}

// Runs every member's reference and variant on `block` and compares outputs and workspaces.
template <typename Fn, typename T>
void CheckMembers(const std::vector<Member<Fn>>& members, const Block& block, T guard, const std::string& what,
                  unsigned seed) {
    for (int stride : {8, 16, 21}) {
        for (const auto& m : members) {
            SCOPED_TRACE(Where(m.name, stride, what, seed));
            Workspace refWork(block);
            Workspace varWork(block);
            Output<T> expected(stride, guard);
            Output<T> actual(stride, guard);
            m.reference(refWork.data(), expected.block(), stride);
            RunInWindows(m.variant, varWork, actual);
            ASSERT_EQ(actual.buffer, expected.buffer) << "output";
            ASSERT_EQ(varWork.buffer, refWork.buffer) << "workspace";
        }
    }
}

// The two-block members on (first, second): both outputs and both workspaces compared.
template <typename Fn, typename T>
void CheckPairs(const std::vector<Member<Fn>>& members, const Block& first, const Block& second, T guard,
                const std::string& what, unsigned seed) {
    for (int stride : {8, 21}) {
        for (const auto& m : members) {
            SCOPED_TRACE(Where(m.name, stride, what + " (paired with the block before)", seed));
            Workspace refWork[2] = {Workspace(first), Workspace(second)};
            Workspace varWork[2] = {Workspace(first), Workspace(second)};
            Output<T> expected[2] = {Output<T>(stride, guard), Output<T>(stride, guard)};
            Output<T> actual[2] = {Output<T>(stride, guard), Output<T>(stride, guard)};
            m.reference(refWork[0].data(), expected[0].block(), refWork[1].data(), expected[1].block(), stride);
            {
                quenver::test::ReadWindow c0(varWork[0].buffer.data(), varWork[0].buffer.size() * sizeof(int));
                quenver::test::ReadWindow c1(varWork[1].buffer.data(), varWork[1].buffer.size() * sizeof(int));
                c0.Allow(varWork[0].data(), 64 * sizeof(int));
                c1.Allow(varWork[1].data(), 64 * sizeof(int));
                quenver::test::ReadWindow o0(actual[0].buffer.data(), actual[0].buffer.size() * sizeof(T));
                quenver::test::ReadWindow o1(actual[1].buffer.data(), actual[1].buffer.size() * sizeof(T));
                for (int row = 0; row < 8; ++row) {
                    o0.Allow(actual[0].block() + row * stride, 8 * sizeof(T));
                    o1.Allow(actual[1].block() + row * stride, 8 * sizeof(T));
                }
                m.variant(varWork[0].data(), actual[0].block(), varWork[1].data(), actual[1].block(), stride);
            }
            for (int k = 0; k < 2; ++k) {
                ASSERT_EQ(actual[k].buffer, expected[k].buffer) << "output of block " << k;
                ASSERT_EQ(varWork[k].buffer, refWork[k].buffer) << "workspace of block " << k;
            }
        }
    }
}

void CheckBlock(const Members& members, const Block& block, const Block& before, const std::string& what,
                unsigned seed) {
    CheckMembers(members.samples, block, kGuardSample, what, seed);
    CheckMembers(members.pixels, block, kGuardPixel, what, seed);
    CheckPairs(members.samplePairs, block, before, kGuardSample, what, seed);
    CheckPairs(members.pixelPairs, before, block, kGuardPixel, what, seed);
}

class CheckDspTransform : public ::testing::Test {
protected:
    CheckDspTransform() : members_(AllMembers()), seed_(CheckDspSeed()), rng_(seed_) {}
    void SetUp() override {
        if (members_.empty()) GTEST_SKIP() << "no variant of the inverse DCT on this CPU";
    }
    // Each block also goes through the two-block members beside the block checked before it.
    void CheckBlock(const Block& block, const std::string& what, unsigned seed) {
        ::CheckBlock(members_, block, before_, what, seed);
        before_ = block;
    }
    Block before_{};
    Members members_;
    int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    int AnyInt() { return int(rng_()); }
    unsigned seed_;
    std::mt19937 rng_;
};

// Dequantised ranges, wider ranges whose sums wrap, and any int; dense, sparse (reaching the
// DC-only shortcuts of single columns and rows) and restricted to the first ten zigzag
// positions (the ten-coefficient member's own input).
TEST_F(CheckDspTransform, RandomBlocks) {
    for (int round = 0; round < 3000; ++round) {
        const int range = round % 3;
        const int shape = (round / 3) % 3;
        Block c{};
        auto value = [&] {
            return range == 0 ? Uniform(-2048, 2047) : range == 1 ? Uniform(-(1 << 20), 1 << 20) : AnyInt();
        };
        if (shape == 2) {
            for (int position : kFirstTenZigzag) c[std::size_t(position)] = Uniform(0, 2) == 0 ? 0 : value();
        } else {
            for (int& x : c) x = shape == 1 && Uniform(0, 7) != 0 ? 0 : value();
        }
        CheckBlock(c, "random round " + std::to_string(round), seed_);
        if (HasFatalFailure()) return;
    }
}

// DC-only blocks, single coefficients at every position, saturated and alternating blocks,
// and blocks whose only non-zero row or column makes every column (or row) DC-only.
TEST_F(CheckDspTransform, BlocksRandomRarelyReaches) {
    const int extremes[] = {1, -1, 3, 4, -5, 2047, -2048, 65535, -65536, INT_MAX, INT_MIN, INT_MAX / 8192 + 1};
    for (int v : extremes) {
        Block dc{};
        dc[0] = v;
        CheckBlock(dc, "DC only " + std::to_string(v), seed_);
        for (int position = 1; position < 64; ++position) {
            Block single{};
            single[std::size_t(position)] = v;
            CheckBlock(single, "position " + std::to_string(position) + " value " + std::to_string(v), seed_);
            single[0] = int(0u - unsigned(v));  // wraps for INT_MIN
            CheckBlock(single, "with DC, position " + std::to_string(position) + " value " + std::to_string(v), seed_);
        }
        Block all{};
        all.fill(v);
        CheckBlock(all, "all " + std::to_string(v), seed_);
        Block alternating{};
        for (int i = 0; i < 64; ++i) alternating[std::size_t(i)] = ((i + i / 8) & 1) ? v : ~v;
        CheckBlock(alternating, "alternating " + std::to_string(v), seed_);
        Block firstRow{};
        Block firstColumn{};
        for (int i = 0; i < 8; ++i) {
            firstRow[std::size_t(i)] = i & 1 ? v : Uniform(-2048, 2047);
            firstColumn[std::size_t(8 * i)] = i & 1 ? v : Uniform(-2048, 2047);
        }
        CheckBlock(firstRow, "first row " + std::to_string(v), seed_);
        CheckBlock(firstColumn, "first column " + std::to_string(v), seed_);
        if (HasFatalFailure()) return;
    }
}

// Pixels around both ends of the intra clip: DC-only rows clamp (4096 and above give 255),
// other rows clip through the packed clip (4096 and above give 0).
TEST_F(CheckDspTransform, IntraClipBoundaries) {
    for (int dc = -40000; dc <= 40000 * 8; dc += 97) {
        Block c{};
        c[0] = dc * 4;
        CheckBlock(c, "intra DC " + std::to_string(dc), seed_);
        c[1] = 64;
        CheckBlock(c, "intra DC+AC " + std::to_string(dc), seed_);
        if (HasFatalFailure()) return;
    }
}

// Blocks as the decoder makes them (DC -2048..2047 first, small levels after; dense, or within
// the first four rows or columns or both) and around the
// largest values whose first pass still fits 16 bits: row 0 up to 2048 in magnitude, rows 1..7
// up to 949, with the signs of a column output's largest sum, and one step beyond either.
TEST_F(CheckDspTransform, DecoderRangeAndSixteenBitBounds) {
    // Shapes: anywhere, rows 0..3 only, columns 0..3 only, both (the reduced transforms).
    for (int round = 0; round < 4000; ++round) {
        const int shape = round % 4;
        Block c{};
        for (int i = 0; i < 64; ++i) {
            if (((shape & 1) != 0 && i >= 32) || ((shape & 2) != 0 && i % 8 >= 4)) continue;
            const int spread = i < 8 ? 2048 : (round / 4) % 2 == 0 ? 949 : 120;
            c[std::size_t(i)] = Uniform(0, 3) == 0 ? Uniform(-spread, spread) : 0;
        }
        CheckBlock(c, "decoder range round " + std::to_string(round), seed_);
        if (HasFatalFailure()) return;
    }
    // Signs of the first pass's weights for output rows 0 and 3 (the largest sums), rows 1..7.
    const int signs[2][7] = {{1, 1, 1, 1, 1, 1, 1}, {1, -1, -1, 1, 1, -1, -1}};
    for (const auto& pattern : signs) {
        for (int dc : {2048, -2048, 2049}) {
            for (int ac : {949, -949, 950, -950}) {
                Block c{};
                for (int column = 0; column < 8; ++column) {
                    c[std::size_t(column)] = column & 1 ? -dc : dc;
                    for (int k = 1; k < 8; ++k) c[std::size_t(8 * k + column)] = pattern[k - 1] * ac;
                }
                CheckBlock(c, "bounds dc " + std::to_string(dc) + " ac " + std::to_string(ac), seed_);
                if (HasFatalFailure()) return;
            }
        }
    }
}

// With --bench: every variant against its reference on dequantised coefficients.
TEST_F(CheckDspTransform, Bench) {
    if (!quenver::test::CheckDspBench()) GTEST_SKIP() << "run with --bench to time the variants";
    Block source{};
    for (int position : kFirstTenZigzag) source[std::size_t(position)] = Uniform(-400, 400);
    for (int i = 10; i < 64; i += 3) source[std::size_t(i)] = Uniform(-60, 60);
    Block work{};
    short samples[64];
    unsigned char pixels[64];
    auto bench = [&](const auto& m, auto* output) {
        quenver::test::BenchPair(
            m.name, "",
            [&] {
                work = source;
                m.reference(work.data(), output, 8);
            },
            [&] {
                work = source;
                m.variant(work.data(), output, 8);
            });
    };
    for (const auto& m : members_.samples) bench(m, samples);
    for (const auto& m : members_.pixels) bench(m, pixels);
    Block work2{};
    short samples2[64];
    unsigned char pixels2[64];
    auto benchPair = [&](const auto& m, auto* output, auto* output2) {
        quenver::test::BenchPair(
            m.name, "",
            [&] {
                work = source;
                work2 = source;
                m.reference(work.data(), output, work2.data(), output2, 8);
            },
            [&] {
                work = source;
                work2 = source;
                m.variant(work.data(), output, work2.data(), output2, 8);
            });
    };
    for (const auto& m : members_.samplePairs) benchPair(m, samples, samples2);
    for (const auto& m : members_.pixelPairs) benchPair(m, pixels, pixels2);
}

}  // namespace

// Every mask, narrowed as an open narrows it, builds a table these tests check.
TEST(CheckDspTables, EveryTransformDspMaskBuildsACheckedTable) {
    EXPECT_EQ(quenver::test::MasksWithUncheckedTables(quenver::detail::InitTransformDsp), std::vector<unsigned>{});
}
