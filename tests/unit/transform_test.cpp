// The fixed-point DCT family against a double-precision transform, against each other, and on
// known blocks. Random tests print their seed; set QUENVER_TEST_SEED to replay one.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "quenver/transform.h"
#include "support/checkdsp.h"

namespace {

using Block = std::array<int, 64>;
using Samples = std::array<short, 64>;
using Pixels = std::array<unsigned char, 64>;

constexpr int kFirstTenZigzag[10] = {0, 1, 8, 16, 9, 2, 3, 10, 17, 24};

// The members take their block by value here: all but the DC one clobber it.
Samples Full(Block c) {
    Samples s{};
    InvDctFixedPoint(c.data(), s.data());
    return s;
}
Samples Ten(Block c) {
    Samples s{};
    InvDct10FixedPoint(c.data(), s.data(), 8);
    return s;
}
Samples Dc(Block c) {
    Samples s{};
    InvDct1FixedPoint(c.data(), s.data(), 8);
    return s;
}
Pixels Intra(Block c) {
    Pixels p{};
    InvDctFixedPointIntra(c.data(), p.data(), 8);
    return p;
}
Samples LowFrequency(Block c) {
    Samples s{};
    InvDctFixedPointHH(c.data(), s.data(), 0, nullptr);
    return s;
}

// basis[u][n] = a(u) / 2 * cos((2n + 1) u pi / 16): the orthonormal 8-point DCT basis.
struct Basis {
    double b[8][8];
    Basis() {
        const double pi = std::acos(-1.0);
        for (int u = 0; u < 8; ++u) {
            for (int n = 0; n < 8; ++n) {
                b[u][n] = (u == 0 ? std::sqrt(0.5) : 1.0) / 2 * std::cos((2 * n + 1) * u * pi / 16);
            }
        }
    }
};
const Basis kBasis;

std::array<double, 64> RealInverse(const Block& c, int frequencies = 8) {
    std::array<double, 64> out{};
    for (int n = 0; n < 8; ++n) {
        for (int k = 0; k < 8; ++k) {
            double sum = 0;
            for (int u = 0; u < frequencies; ++u) {
                for (int v = 0; v < frequencies; ++v) sum += c[8 * u + v] * kBasis.b[u][n] * kBasis.b[v][k];
            }
            out[8 * n + k] = sum;
        }
    }
    return out;
}

class Seeded : public ::testing::Test {
protected:
    void SetUp() override {
        seed_ = quenver::test::CheckDspSeed();
        rng_.seed(seed_);
    }
    std::string Trace() const { return "seed " + std::to_string(seed_) + " (QUENVER_TEST_SEED to replay)"; }
    int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool Coin() { return (rng_() & 1u) != 0; }
    // Dense or sparse: sparse blocks reach the DC-only columns and rows.
    Block RandomBlock(int lo, int hi) {
        Block c{};
        const bool sparse = Coin();
        for (int& x : c) x = sparse && Uniform(0, 7) != 0 ? 0 : Uniform(lo, hi);
        return c;
    }
    Block RandomTen(int lo, int hi) {
        Block c{};
        for (int i : kFirstTenZigzag) c[i] = Coin() ? Uniform(lo, hi) : 0;
        return c;
    }

    unsigned seed_ = 0;
    std::mt19937 rng_;
};

using InvDctRandom = Seeded;

TEST_F(InvDctRandom, FullTransformWithinOneOfRealTransform) {
    SCOPED_TRACE(Trace());
    for (int trial = 0; trial < 4000; ++trial) {
        const Block c = RandomBlock(-2048, 2047);
        const Samples s = Full(c);
        const std::array<double, 64> ref = RealInverse(c);
        for (int i = 0; i < 64; ++i) {
            ASSERT_LE(std::fabs(s[i] - ref[i]), 1.0) << "trial " << trial << " sample " << i;
        }
    }
}

TEST_F(InvDctRandom, ReducedMembersMatchFullTransform) {
    SCOPED_TRACE(Trace());
    // Every sum and product wraps modulo 2^32, so the regrouped ten-coefficient member agrees
    // with the full one for any values, not only dequantised ones.
    const std::pair<int, int> ranges[] = {{-2048, 2047}, {INT_MIN, INT_MAX}};
    for (const auto& range : ranges) {
        for (int trial = 0; trial < 3000; ++trial) {
            const Block c = RandomTen(range.first, range.second);
            ASSERT_EQ(Ten(c), Full(c)) << "trial " << trial << " range " << range.first;
        }
    }
    // DC only: the shortcut (F + 4) >> 3 agrees while 4 F fits in 32 bits.
    for (int trial = 0; trial < 3000; ++trial) {
        Block c{};
        c[0] = trial < 1500 ? Uniform(-2048, 2047) : Uniform(-(1 << 29), (1 << 29) - 1);
        const Block before = c;
        Samples s{};
        InvDct1FixedPoint(c.data(), s.data(), 8);
        ASSERT_EQ(c, before) << "the DC member must not touch its coefficients";
        ASSERT_EQ(s, Full(c)) << "F = " << c[0];
        ASSERT_EQ(s, Ten(c)) << "F = " << c[0];
    }
}

struct KnownBlock {
    const char* name;
    std::vector<std::pair<int, int>> entries;  // {raster index, value}
    std::array<short, 8> row;                  // every row of the output
    bool dcOnly;
};

TEST(InvDct, KnownBlocks) {
    const KnownBlock cases[] = {
        {"horizontal frequency 1", {{1, 100}}, {17, 15, 10, 3, -3, -10, -15, -17}, false},
        {"DC and frequency 1", {{0, 64}, {1, 64}}, {19, 17, 14, 10, 6, 2, -1, -3}, false},
        {"DC 64", {{0, 64}}, {8, 8, 8, 8, 8, 8, 8, 8}, true},
        {"DC 2032", {{0, 2032}}, {254, 254, 254, 254, 254, 254, 254, 254}, true},
        {"DC 3 rounds to 0", {{0, 3}}, {0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"DC 4 rounds to 1", {{0, 4}}, {1, 1, 1, 1, 1, 1, 1, 1}, true},
        {"DC -5 rounds to -1", {{0, -5}}, {-1, -1, -1, -1, -1, -1, -1, -1}, true},
        // 2^18 / 8 = 32768: the low 16 bits are kept, nothing saturates.
        {"DC 2^18 wraps to -32768",
         {{0, 1 << 18}},
         {-32768, -32768, -32768, -32768, -32768, -32768, -32768, -32768},
         true},
    };
    for (const KnownBlock& kc : cases) {
        SCOPED_TRACE(kc.name);
        Block c{};
        for (const auto& e : kc.entries) c[e.first] = e.second;
        Samples expected{};
        Pixels expectedPixels{};
        for (int i = 0; i < 64; ++i) {
            expected[i] = kc.row[i % 8];
            expectedPixels[i] = static_cast<unsigned char>(std::min(255, std::max(0, int(kc.row[i % 8]))));
        }
        EXPECT_EQ(Full(c), expected);
        EXPECT_EQ(Ten(c), expected);
        if (kc.dcOnly) {
            EXPECT_EQ(Dc(c), expected);
        }
        EXPECT_EQ(Intra(c), expectedPixels);
    }
}

TEST(InvDct, WrapsLikeThe32BitTarget) {
    // With an AC input present the column butterfly scales x0 by 8192, so x0 + 2^19 is the
    // same input modulo 2^32; a widened or saturating implementation would differ.
    Block a{};
    a[0] = 300;
    a[8] = 40;
    Block b = a;
    b[0] += 1 << 19;
    EXPECT_EQ(Full(a), Full(b));
    EXPECT_EQ(Ten(a), Ten(b));

    // Extreme patterns run through every member (UBSan checks the arithmetic); where the
    // ten-coefficient precondition holds its output must still equal the full transform's.
    std::vector<Block> extremes;
    for (const int v : {INT_MAX, INT_MIN, 2047, -2048}) {
        Block c;
        c.fill(v);
        extremes.push_back(c);
        for (int i = 0; i < 64; ++i) c[i] = (i + i / 8) % 2 == 0 ? v : (v == INT_MIN ? INT_MAX : -v);
        extremes.push_back(c);
    }
    Block worstInRange{};  // signs of sample (3, 3)'s basis products: about 14000, wraps in the row pass
    for (int i = 0; i < 64; ++i) worstInRange[i] = kBasis.b[i / 8][3] * kBasis.b[i % 8][3] >= 0 ? 2047 : -2048;
    extremes.push_back(worstInRange);
    for (const Block& c : extremes) {
        Block ten{};
        for (int i : kFirstTenZigzag) ten[i] = c[i];
        EXPECT_EQ(Ten(ten), Full(ten));
        Full(c);
        Dc(c);
        Intra(c);
        LowFrequency(c);
    }
    short samples[64];
    int coefficients[64];
    for (const short v : {short(32767), short(-32768)}) {
        for (int i = 0; i < 64; ++i) samples[i] = (i + i / 8) % 2 == 0 ? v : short(-1 - v);
        DctFixedPoint(samples, coefficients);
        for (short& s : samples) s = v;
        DctFixedPoint(samples, coefficients);
    }
}

TEST(InvDct, StrideLeavesTheRestOfTheRowAlone) {
    Block c{};
    c[0] = 200;
    c[1] = -90;
    c[8] = 55;
    c[2] = 31;
    c[24] = -17;
    const Samples narrow = Full(c);
    const Samples narrowDc = Dc(c);
    const Pixels narrowIntra = Intra(c);

    using ShortMember = void (*)(int*, short*, int);
    const std::pair<ShortMember, Samples> members[] = {{InvDctFixedPoint, narrow},
                                                       {InvDct10FixedPoint, narrow},
                                                       {InvDct1FixedPoint, narrowDc}};
    for (const auto& m : members) {
        short wide[8 * 16];
        std::fill(std::begin(wide), std::end(wide), short(0x7777));
        Block work = c;
        m.first(work.data(), wide, 16);
        for (int n = 0; n < 8; ++n) {
            for (int k = 0; k < 16; ++k) {
                EXPECT_EQ(wide[16 * n + k], k < 8 ? m.second[8 * n + k] : short(0x7777)) << n << "," << k;
            }
        }
    }
    unsigned char wide[8 * 16];
    std::fill(std::begin(wide), std::end(wide), 0xA5);
    Block work = c;
    InvDctFixedPointIntra(work.data(), wide, 16);
    for (int n = 0; n < 8; ++n) {
        for (int k = 0; k < 16; ++k) {
            EXPECT_EQ(wide[16 * n + k], k < 8 ? narrowIntra[8 * n + k] : 0xA5) << n << "," << k;
        }
    }
}

using IntraRandom = Seeded;

TEST_F(IntraRandom, ClampsTheFullTransform) {
    SCOPED_TRACE(Trace());
    for (int trial = 0; trial < 3000; ++trial) {
        const Block c = RandomBlock(-2048, 2047);
        const Samples s = Full(c);
        Pixels expected{};
        bool inClipRange = true;  // the pair clip is an exact clamp for -4096..4095
        for (int i = 0; i < 64; ++i) {
            inClipRange = inClipRange && s[i] >= -4096 && s[i] <= 4095;
            expected[i] = static_cast<unsigned char>(std::min(255, std::max(0, int(s[i]))));
        }
        if (!inClipRange) continue;
        ASSERT_EQ(Intra(c), expected) << "trial " << trial;
    }
}

TEST(Intra, SamplesOf4096AndAboveDependOnTheRowPath) {
    // A DC-only row clamps (5000 -> 255); a row through the butterfly is clipped in pairs,
    // which maps 4096 and above to 0.
    Block dcOnly{};
    dcOnly[0] = 40000;
    Pixels all255;
    all255.fill(255);
    EXPECT_EQ(Intra(dcOnly), all255);

    Block withAc = dcOnly;
    withAc[1] = 8;
    const Samples high = Full(withAc);
    ASSERT_GE(*std::min_element(high.begin(), high.end()), 4096);
    EXPECT_EQ(Intra(withAc), Pixels{});

    Block highAndLow{};  // a ramp from about 300 down to -100 with both clamps in every row
    highAndLow[0] = 800;
    highAndLow[1] = 1100;
    const Samples s = Full(highAndLow);
    const Pixels p = Intra(highAndLow);
    ASSERT_GT(s[0], 255);
    ASSERT_LT(s[7], 0);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], std::min(255, std::max(0, int(s[i])))) << i;
}

using DctRandom = Seeded;

TEST(Dct, FlatBlockGivesOnlyDc) {
    short samples[64];
    std::fill(std::begin(samples), std::end(samples), short(100));
    Block c{};
    DctFixedPoint(samples, c.data());
    Block expected{};
    expected[0] = 800;
    EXPECT_EQ(c, expected);
    for (const short s : samples) EXPECT_EQ(s, 100);
}

TEST_F(DctRandom, InverseReproducesSamplesWithinOne) {
    SCOPED_TRACE(Trace());
    for (int trial = 0; trial < 4000; ++trial) {
        short samples[64];
        for (short& s : samples) s = short(Uniform(-255, 255));
        Block c{};
        DctFixedPoint(samples, c.data());
        const Samples back = Full(c);
        for (int i = 0; i < 64; ++i) {
            ASSERT_LE(std::abs(back[i] - samples[i]), 1) << "trial " << trial << " sample " << i;
        }
    }
}

using LowFrequencyRandom = Seeded;

TEST(InvDctHH, KnownBlocks) {
    Samples all2;
    all2.fill(2);
    Samples column4{};  // 64 skips the row pass: (64 k4 >> 16) + 8 >> 4 = 3
    for (int n = 0; n < 8; ++n) column4[8 * n + 4] = 3;
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> entries;
        Samples expected;
    };
    const Case cases[] = {
        {"DC 64", {{0, 64}}, all2},
        {"rows 4..7 are ignored", {{32, 500}, {45, -300}, {63, 1000}}, Samples{}},
        // A row that is zero in columns 0..3 is left alone, so its entry in column 4 is used...
        {"column 4 of a zero row", {{4, 64}}, column4},
        // ...while a row with low-frequency content overwrites it.
        {"column 4 of a non-zero row", {{0, 64}, {4, 1000}}, all2},
    };
    for (const Case& kc : cases) {
        SCOPED_TRACE(kc.name);
        Block c{};
        for (const auto& e : kc.entries) c[e.first] = e.second;
        Block work = c;
        Samples s{};
        InvDctFixedPointHH(work.data(), s.data(), 0, nullptr);
        EXPECT_EQ(s, kc.expected);
        for (int i = 32; i < 64; ++i) EXPECT_EQ(work[i], c[i]) << "row " << i / 8 << " must not be written";

        int unusedWord = 12345;
        work = c;
        Samples other{};
        InvDctFixedPointHH(work.data(), other.data(), 99, &unusedWord);
        EXPECT_EQ(other, s);
        EXPECT_EQ(unusedWord, 12345);
    }
}

TEST_F(LowFrequencyRandom, QuarterOfRealTransformOfLowCoefficients) {
    SCOPED_TRACE(Trace());
    for (int trial = 0; trial < 3000; ++trial) {
        Block c = RandomBlock(-2048, 2047);
        for (int n = 0; n < 4; ++n) {
            for (int k = 4; k < 8; ++k) c[8 * n + k] = 0;  // would enter the column pass of zero rows
        }
        const std::array<double, 64> ref = RealInverse(c, 4);
        const Samples s = LowFrequency(c);
        // Each pass truncates up to three products per value, hence two units.
        for (int i = 0; i < 64; ++i) {
            ASSERT_LE(std::fabs(s[i] - ref[i] / 4), 2.0) << "trial " << trial << " sample " << i;
        }
    }
}

}  // namespace
