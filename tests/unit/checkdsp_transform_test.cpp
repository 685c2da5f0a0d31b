// Every SIMD variant of the inverse DCT family built for this target against its reference:
// the same block through both, every output sample, the guard samples around the output and
// the coefficient workspace left behind compared. Inputs are any int, since the variants must
// wrap exactly as the reference does. Random data use a fixed seed; set QUENVER_TEST_SEED to
// replay another.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "transform/idct.h"

namespace {

#if defined(QUENVER_TRANSFORM_SSE2)
#define VARIANT(name) quenver::detail::name##Sse2
constexpr const char* kVariantSet = "Sse2";
#elif defined(QUENVER_TRANSFORM_NEON)
#define VARIANT(name) quenver::detail::name##Neon
constexpr const char* kVariantSet = "Neon";
#endif

#if defined(VARIANT)

using Block = std::array<int, 64>;
using SampleFn = void (*)(int*, short*, int);
using PixelFn = void (*)(int*, unsigned char*, int);

struct SampleMember {
    const char* name;
    SampleFn reference;
    SampleFn variant;
};

const SampleMember kSampleMembers[] = {
    {"InvDctFixedPoint", quenver::detail::InvDctFixedPointReference, VARIANT(InvDctFixedPoint)},
    {"InvDct10FixedPoint", quenver::detail::InvDct10FixedPointReference, VARIANT(InvDct10FixedPoint)},
    {"InvDct1FixedPoint", quenver::detail::InvDct1FixedPointReference, VARIANT(InvDct1FixedPoint)},
};

constexpr short kGuardSample = 0x5A5A;
constexpr unsigned char kGuardPixel = 0xA5;
constexpr int kFirstTenZigzag[10] = {0, 1, 8, 16, 9, 2, 3, 10, 17, 24};

unsigned Seed() {
    const char* env = std::getenv("QUENVER_TEST_SEED");
    return env != nullptr ? unsigned(std::strtoul(env, nullptr, 0)) : 20240611u;
}

// Output of 8 rows at `stride` with a guard row above and below and guard samples around.
template <typename T>
struct Output {
    Output(int strideIn, T guard) : stride(strideIn), buffer(std::size_t(10 * strideIn + 16), guard) {}
    T* block() { return buffer.data() + stride + 4; }
    int stride;
    std::vector<T> buffer;
};

std::string Where(const char* name, int stride, const std::string& what, unsigned seed) {
    return std::string(name) + kVariantSet + " stride " + std::to_string(stride) + " " + what + " seed " +
           std::to_string(seed);
}

// Runs every member's reference and variant on `block` and compares outputs and workspaces.
void CheckBlock(const Block& block, const std::string& what, unsigned seed) {
    for (int stride : {8, 16, 21}) {
        for (const SampleMember& m : kSampleMembers) {
            SCOPED_TRACE(Where(m.name, stride, what, seed));
            Block refWork = block;
            Block varWork = block;
            Output<short> expected(stride, kGuardSample);
            Output<short> actual(stride, kGuardSample);
            m.reference(refWork.data(), expected.block(), stride);
            m.variant(varWork.data(), actual.block(), stride);
            ASSERT_EQ(actual.buffer, expected.buffer) << "output";
            ASSERT_EQ(varWork, refWork) << "workspace";
        }
        SCOPED_TRACE(Where("InvDctFixedPointIntra", stride, what, seed));
        Block refWork = block;
        Block varWork = block;
        Output<unsigned char> expected(stride, kGuardPixel);
        Output<unsigned char> actual(stride, kGuardPixel);
        quenver::detail::InvDctFixedPointIntraReference(refWork.data(), expected.block(), stride);
        VARIANT(InvDctFixedPointIntra)(varWork.data(), actual.block(), stride);
        ASSERT_EQ(actual.buffer, expected.buffer) << "output";
        ASSERT_EQ(varWork, refWork) << "workspace";
    }
}

class CheckDspTransform : public ::testing::Test {
protected:
    CheckDspTransform() : seed_(Seed()), rng_(seed_) {}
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
            CheckBlock(single, "with DC, position " + std::to_string(position) + " value " + std::to_string(v),
                       seed_);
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

#else

TEST(CheckDspTransform, NoVariantBuilt) { GTEST_SKIP() << "no SIMD variant of the inverse DCT for this target"; }

#endif

}  // namespace
