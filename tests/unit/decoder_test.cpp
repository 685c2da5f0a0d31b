// Whole pictures built bit by bit and decoded, checked against values derived here
// independently of the decoder: flat and single-coefficient intra blocks, quantiser changes,
// stuffing, skipped and motion-compensated inter pictures, double buffering and errors.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "decoder/bit_fifo_reads.h"
#include "decoder/decoder_instance.h"
#include "decoder/frame_driver.h"
#include "decoder/vlc_tables.h"
#include "quenver/decoder.h"
#include "quenver/inspect.h"
#include "quenver/motion.h"
#include "quenver/transform.h"
#include "support/hostile_pictures.h"
#include "support/pictures.h"
#include "support/sample_streams.h"
#include "support/test_allocator.h"

namespace {

using namespace quenver::detail;
using quenver::test::HeaderFields;
using quenver::test::StreamWriter;
using quenver::test::TestAllocator;

// ITU-T H.263 zigzag scan (raster index of the k-th coefficient).
constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                             41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                             30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Exact inverse DCT of one block at sample (row, col).
double ExactIdct(const double* f, int row, int col) {
    double sum = 0;
    for (int u = 0; u < 8; ++u) {
        for (int v = 0; v < 8; ++v) {
            const double cu = u == 0 ? std::sqrt(0.5) : 1.0;
            const double cv = v == 0 ? std::sqrt(0.5) : 1.0;
            sum += cu * cv * f[8 * u + v] * std::cos((2 * row + 1) * u * M_PI / 16) *
                   std::cos((2 * col + 1) * v * M_PI / 16);
        }
    }
    return sum / 4;
}

// H.263 inverse quantisation, clipped to -2048..2047.
int Reconstruct(int level, int q) {
    if (level == 0) return 0;
    int magnitude = q * (2 * std::abs(level) + 1) - (q % 2 == 0 ? 1 : 0);
    magnitude = std::min(magnitude, level > 0 ? 2047 : 2048);
    return level > 0 ? magnitude : -magnitude;
}

struct Plane {
    int width = 0, height = 0;
    std::vector<uint8_t> samples;
    int At(int x, int y) const {  // edge samples extend outwards
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return samples[size_t(y) * width + x];
    }
};

class DecoderTest : public ::testing::Test {
protected:
    void TearDown() override { H263DecompressClose(handle_); }

    void Open(int width, int height) {
        ASSERT_EQ(H263DecompressOpen(&handle_, width, height, allocator_.get()), 0);
        instance_ = static_cast<DecodeInstance_t*>(handle_);
    }

    // Decodes from an exact-size heap copy, so a read past the data shows under ASan.
    int Decode(const std::vector<unsigned char>& bytes) {
        data_.assign(bytes.begin(), bytes.end());
        planes_ = nullptr;
        return H263DecompressFrame(handle_, data_.data(), int(data_.size()), &planes_, &lumaStride_, &chromaStride_);
    }

    Plane Get(int p) const {
        Plane plane;
        plane.width = p == 0 ? instance_->width : (instance_->width + 1) / 2;
        plane.height = p == 0 ? instance_->height : (instance_->height + 1) / 2;
        const int stride = p == 0 ? lumaStride_ : chromaStride_;
        for (int y = 0; y < plane.height; ++y) {
            for (int x = 0; x < plane.width; ++x) plane.samples.push_back(planes_[p][y * stride + x]);
        }
        return plane;
    }

    HeaderFields Custom(uint32_t type, uint32_t quantizer = 8) const {
        HeaderFields h;
        h.sizeCode = 0;
        h.width = uint32_t(instance_->width);
        h.height = uint32_t(instance_->height);
        h.type = type;
        h.quantizer = quantizer;
        return h;
    }

    // An intra picture of random coded content (a textured reference).
    std::vector<unsigned char> TexturedIntra(uint32_t seed) {
        return quenver::test::TexturedIntraPicture(Custom(kPictureIntra, 4), instance_->mbCount, seed);
    }

    TestAllocator allocator_;
    void* handle_ = nullptr;
    DecodeInstance_t* instance_ = nullptr;
    std::vector<unsigned char> data_;
    unsigned char** planes_ = nullptr;
    int lumaStride_ = 0, chromaStride_ = 0;
};

TEST_F(DecoderTest, FlatIntraBlocksTakeTheirDcValue) {
    Open(32, 16);
    StreamWriter w;
    w.Header(Custom(kPictureIntra));
    const int dc[2][6] = {{16, 0, 128, 254, 255, 1}, {200, 90, 30, 60, 17, 240}};
    w.FlatIntraMacroblock(dc[0]);
    w.FlatIntraMacroblock(dc[1]);
    ASSERT_EQ(Decode(w.Bytes()), 0);
    const Plane y = Get(0), u = Get(1), v = Get(2);
    auto value = [](int d) { return d == 255 ? 128 : d; };
    for (int py = 0; py < 16; ++py) {
        for (int px = 0; px < 32; ++px) {
            const int block = (px % 16) / 8 + 2 * (py / 8);
            ASSERT_EQ(y.At(px, py), value(dc[px / 16][block])) << px << "," << py;
        }
    }
    for (int px = 0; px < 16; ++px) {
        EXPECT_EQ(u.At(px, 3), value(dc[px / 8][4]));
        EXPECT_EQ(v.At(px, 5), value(dc[px / 8][5]));
    }
}

struct CoefficientCase {
    int scanPos;
    int level;
    int quantizer;
    uint32_t version;
};

TEST_F(DecoderTest, SingleCoefficientIntraBlocksMatchTheExactTransform) {
    const CoefficientCase cases[] = {
        {1, 10, 3, 0},  {2, -7, 8, 0},    {5, 1, 31, 0},   {9, 40, 2, 0}, {20, -3, 5, 0},
        {63, 2, 13, 0}, {3, 100, 1, 0},   {4, -127, 1, 0}, {1, 63, 1, 1}, {2, -64, 1, 1},
        {8, 300, 1, 1}, {12, -900, 1, 1}, {7, 40, 31, 1},
    };
    Open(16, 16);
    for (const CoefficientCase& c : cases) {
        StreamWriter w;
        HeaderFields h = Custom(kPictureIntra, uint32_t(c.quantizer));
        h.version = c.version;
        w.Header(h);
        w.Code(kMcbpcIntraCodes, 0);
        w.Code(kCbpyCodes, 8);  // block 0 coded
        const int dc = 100;
        w.Bits(dc, 8);
        w.Event(1, c.scanPos - 1, c.level, int(c.version));
        for (int b = 1; b < 6; ++b) w.Bits(50, 8);
        ASSERT_EQ(Decode(w.Bytes()), 0);
        double f[64] = {};
        f[0] = 8 * dc;
        f[kZigzag[c.scanPos]] = Reconstruct(c.level, c.quantizer);
        const Plane y = Get(0);
        for (int r = 0; r < 8; ++r) {
            for (int k = 0; k < 8; ++k) {
                // Fixed point may round either way within a hair of a half.
                const double exact = ExactIdct(f, r, k);
                const bool nearHalf = std::abs(exact - std::floor(exact) - 0.5) < 0.02;
                const int low = std::clamp(int(std::lround(exact - (nearHalf ? 0.5 : 0))), 0, 255);
                const int high = std::clamp(int(std::lround(exact + (nearHalf ? 0.5 : 0))), 0, 255);
                const int got = y.At(k, r);
                ASSERT_TRUE(got == low || got == high) << "scan " << c.scanPos << " level " << c.level << " at " << r
                                                       << "," << k << ": " << got << " vs " << exact;
            }
        }
        EXPECT_EQ(y.At(8, 0), 50);
    }
}

TEST_F(DecoderTest, DquantAndStuffingApplyToLaterMacroblocks) {
    Open(64, 16);
    StreamWriter w;
    w.Header(Custom(kPictureIntra, 2));
    const int dquantCodes[4] = {1, -1, 3, 3};  // -2 (clamps 2 to 1), none, +2, +2
    for (int mb = 0; mb < 4; ++mb) {
        if (mb == 0) {
            w.Code(kMcbpcIntraCodes, kMcbpcIntraStuffing);
            w.Code(kMcbpcIntraCodes, kMcbpcIntraStuffing);
        }
        w.Code(kMcbpcIntraCodes, dquantCodes[mb] >= 0 ? 4 : 0);
        w.Code(kCbpyCodes, 8);
        if (dquantCodes[mb] >= 0) w.Bits(unsigned(dquantCodes[mb]), 2);
        w.Bits(100, 8);
        w.Event(1, 0, 10);
        for (int b = 1; b < 6; ++b) w.Bits(50, 8);
    }
    ASSERT_EQ(Decode(w.Bytes()), 0);
    const int quantizers[4] = {1, 1, 3, 5};
    const Plane y = Get(0);
    for (int mb = 0; mb < 4; ++mb) {
        double f[64] = {};
        f[0] = 800;
        f[1] = Reconstruct(10, quantizers[mb]);
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(y.At(16 * mb + k, 3), int(std::lround(ExactIdct(f, 3, k)))) << "macroblock " << mb;
        }
    }
}

TEST_F(DecoderTest, SkippedInterPictureReproducesTheReference) {
    Open(48, 32);
    ASSERT_EQ(Decode(TexturedIntra(1)), 0);
    const Plane ry = Get(0), ru = Get(1), rv = Get(2);
    StreamWriter w;
    w.Header(Custom(kPictureInter));
    for (int mb = 0; mb < instance_->mbCount; ++mb) w.Bits(1, 1);
    ASSERT_EQ(Decode(w.Bytes()), 0);
    EXPECT_EQ(Get(0).samples, ry.samples);
    EXPECT_EQ(Get(1).samples, ru.samples);
    EXPECT_EQ(Get(2).samples, rv.samples);
    for (int mb = 0; mb < instance_->mbCount; ++mb) EXPECT_EQ(instance_->mbType[mb], 0);
}

// Motion-compensated sample of a plane at (x, y) moved by (vx, vy) half samples.
int Predict(const Plane& ref, int x, int y, int vx, int vy) {
    const int sx = x + (vx >> 1), sy = y + (vy >> 1);
    const int hx = vx & 1, hy = vy & 1;
    const int a = ref.At(sx, sy), b = ref.At(sx + hx, sy), c = ref.At(sx, sy + hy), d = ref.At(sx + hx, sy + hy);
    if (hx && hy) return (a + b + c + d + 2) >> 2;
    if (hx) return (a + b + 1) >> 1;
    if (hy) return (a + c + 1) >> 1;
    return a;
}

// Chroma component of a one-vector macroblock: half the luma vector, quarter positions moved
// to the half-sample position.
int ChromaOfOne(int v) {
    const int m = std::abs(v);
    const int c = (m % 4 == 0) ? m / 2 : ((m >> 1) | 1);
    return v < 0 ? -c : c;
}

// Chroma component of an INTER4V macroblock from the sum of its four luma components
// (H.263 Annex F rounding of sixteenth-sample positions).
int ChromaOfFour(int sum) {
    static const int kRound[16] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2};
    const int m = std::abs(sum);
    const int c = 2 * (m / 16) + kRound[m % 16];
    return sum < 0 ? -c : c;
}

TEST_F(DecoderTest, WholePicturePanMatchesShiftedReference) {
    const int vectors[][2] = {{1, 0},   {0, 1},   {1, 1},     {-3, 5},   {-1, -1}, {6, -2},
                              {-32, 0}, {31, 31}, {-32, -32}, {31, -32}, {14, 27}};
    for (const auto& v : vectors) {
        H263DecompressClose(handle_);
        Open(64, 48);
        ASSERT_EQ(Decode(TexturedIntra(7)), 0);
        const Plane ref[3] = {Get(0), Get(1), Get(2)};
        const auto pan = quenver::test::PanInterPicture(Custom(kPictureInter), instance_->mbCount, v[0], v[1]);
        ASSERT_EQ(Decode(pan), 0);
        const Plane out[3] = {Get(0), Get(1), Get(2)};
        for (int p = 0; p < 3; ++p) {
            const int vx = p == 0 ? v[0] : ChromaOfOne(v[0]);
            const int vy = p == 0 ? v[1] : ChromaOfOne(v[1]);
            for (int y = 0; y < out[p].height; ++y) {
                for (int x = 0; x < out[p].width; ++x) {
                    ASSERT_EQ(out[p].At(x, y), Predict(ref[p], x, y, vx, vy))
                        << "plane " << p << " vector " << v[0] << "," << v[1] << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST_F(DecoderTest, Inter4VUsesOneVectorPerBlockAndRoundedChroma) {
    // One macroblock: block k's predictor is (0,0) for k = 1, block 1's vector for k = 2, the
    // median of (0,0), v1, v2 for k = 3 and of v3, v1, v2 for k = 4.
    const int v[4][2] = {{5, -7}, {-12, 3}, {30, 9}, {-31, -2}};
    auto median = [](int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); };
    auto wrap = [](int d) { return d > 31 ? d - 64 : (d < -32 ? d + 64 : d); };
    Open(16, 16);
    ASSERT_EQ(Decode(TexturedIntra(3)), 0);
    const Plane ref[3] = {Get(0), Get(1), Get(2)};
    StreamWriter w;
    w.Header(Custom(kPictureInter));
    w.Bits(0, 1);
    w.Code(kMcbpcInterCodes, 8);  // INTER4V
    w.Code(kCbpyCodes, 15);
    for (int k = 0; k < 4; ++k) {
        for (int c = 0; c < 2; ++c) {
            int predictor = 0;
            if (k == 1) predictor = v[0][c];
            if (k == 2) predictor = median(0, v[0][c], v[1][c]);
            if (k == 3) predictor = median(v[2][c], v[0][c], v[1][c]);
            w.Code(kMvdCodes, wrap(v[k][c] - predictor));
        }
    }
    ASSERT_EQ(Decode(w.Bytes()), 0);
    const Plane y = Get(0);
    for (int py = 0; py < 16; ++py) {
        for (int px = 0; px < 16; ++px) {
            const int k = px / 8 + 2 * (py / 8);
            ASSERT_EQ(y.At(px, py), Predict(ref[0], px, py, v[k][0], v[k][1])) << px << "," << py;
        }
    }
    const int cx = ChromaOfFour(v[0][0] + v[1][0] + v[2][0] + v[3][0]);
    const int cy = ChromaOfFour(v[0][1] + v[1][1] + v[2][1] + v[3][1]);
    for (int p = 1; p < 3; ++p) {
        const Plane out = Get(p);
        for (int py = 0; py < 8; ++py) {
            for (int px = 0; px < 8; ++px) ASSERT_EQ(out.At(px, py), Predict(ref[p], px, py, cx, cy));
        }
    }
    EXPECT_EQ(instance_->mbType[0], 2);
}

TEST_F(DecoderTest, InterResidualAddsToThePrediction) {
    // INTER with vector (2, 0) and a DC residual in luma block 3 and in Cr.
    Open(16, 16);
    ASSERT_EQ(Decode(TexturedIntra(5)), 0);
    const Plane ref[3] = {Get(0), Get(1), Get(2)};
    StreamWriter w;
    w.Header(Custom(kPictureInter, 5));
    w.Bits(0, 1);
    w.Code(kMcbpcInterCodes, 1);  // INTER, CBPC 01: Cr coded
    w.Code(kCbpyCodes, 15 - 1);   // luma block 3 coded
    w.Code(kMvdCodes, 2);
    w.Code(kMvdCodes, 0);
    w.Event(1, 0, 3);   // block 3: DC level 3 -> 35, residual (35 + 4) >> 3 = 4
    w.Event(1, 0, -2);  // Cr: DC level -2 -> -25, residual -3
    ASSERT_EQ(Decode(w.Bytes()), 0);
    const Plane y = Get(0), v = Get(2), u = Get(1);
    for (int py = 0; py < 16; ++py) {
        for (int px = 0; px < 16; ++px) {
            const int add = (px >= 8 && py >= 8) ? 4 : 0;
            ASSERT_EQ(y.At(px, py), std::clamp(Predict(ref[0], px, py, 2, 0) + add, 0, 255));
        }
    }
    for (int py = 0; py < 8; ++py) {
        for (int px = 0; px < 8; ++px) {
            ASSERT_EQ(u.At(px, py), Predict(ref[1], px, py, 1, 0));
            ASSERT_EQ(v.At(px, py), std::clamp(Predict(ref[2], px, py, 1, 0) - 3, 0, 255));
        }
    }
}

TEST_F(DecoderTest, DoubleBufferingFollowsPictureTypes) {
    Open(16, 16);
    unsigned char* buffers[2] = {instance_->frame[0][0], instance_->frame[1][0]};
    auto picture = [&](uint32_t type) {
        StreamWriter w;
        w.Header(Custom(type));
        if (type == kPictureIntra) {
            const int dc[6] = {10, 20, 30, 40, 50, 60};
            w.FlatIntraMacroblock(dc);
        } else if (type != kPictureEmpty) {
            w.Bits(1, 1);
        }
        return w.Bytes();
    };
    // intra -> 0; inter -> 1 (from 0); disposable -> 0 (from 1); inter -> 0 (from 1); empty -> 1.
    const struct {
        uint32_t type;
        int buffer;
        int next;
    } steps[] = {{kPictureIntra, 0, 1},
                 {kPictureInter, 1, 0},
                 {kPictureDisposable, 0, 0},
                 {kPictureInter, 0, 1},
                 {kPictureEmpty, 1, 0}};
    for (const auto& s : steps) {
        ASSERT_EQ(Decode(picture(s.type)), 0) << s.type;
        EXPECT_EQ(planes_[0], buffers[s.buffer]) << s.type;
        EXPECT_EQ(instance_->currentFrame, s.next) << s.type;
    }
    // Every picture copied the intra picture's samples along.
    EXPECT_EQ(Get(0).At(0, 0), 10);
    EXPECT_EQ(Get(0).At(15, 15), 40);
}

// Skipped macroblocks, and uncoded ones with the zero vector, take the reference's samples
// whatever the buffer they are decoded into held before, which the decoder tracks to leave
// alone the ones both buffers already hold: after whole skipped rows and partial runs, after
// coded macroblocks, a disposable picture (decoded into the same buffer again), a failed picture
// (part of its buffer rewritten), an empty picture (the buffers swap), a pan, an intra picture
// and a refused size. Each inter picture's copied macroblocks are compared with the reference
// as it was before the picture, the others with their flat values.
TEST_F(DecoderTest, CopiedMacroblocksTakeTheReferenceAfterEveryKindOfPicture) {
    Open(64, 48);  // 4 x 3 macroblocks
    const int columns = 4;
    // kinds: S skipped, Z uncoded INTER with the zero vector, I a flat intra macroblock (DC
    // from `dc`), F the start of a coded one cut short (the picture fails).
    auto picture = [&](uint32_t type, const std::string& kinds, int dc) {
        StreamWriter w;
        w.Header(Custom(type));
        for (const char k : kinds) {
            if (k == 'S') {
                w.Bits(1, 1);
            } else if (k == 'Z') {
                w.Bits(0, 1);
                w.Code(kMcbpcInterCodes, 0);
                w.Code(kCbpyCodes, 15);
                w.Code(kMvdCodes, 0);
                w.Code(kMvdCodes, 0);
            } else if (k == 'I') {
                w.Bits(0, 1);
                w.Code(kMcbpcInterCodes, 12);  // INTRA, no chroma coded
                w.Code(kCbpyCodes, 0);
                for (int b = 0; b < 6; ++b) w.Bits(unsigned(dc + 7 * b), 8);
            } else {
                w.Bits(0, 1);
                w.Code(kMcbpcInterCodes, kMcbpcInterStuffing);
            }
        }
        return w.Bytes();
    };
    const std::string all(12, 'S');
    const struct {
        std::vector<unsigned char> bytes;
        std::string kinds;  // of an inter picture, empty otherwise
        int result;
        int dc;
    } steps[] = {
        {TexturedIntra(1), "", 0, 0},
        {picture(kPictureInter, all, 0), all, 0, 0},  // whole rows copied
        {picture(kPictureInter, all, 0), all, 0, 0},  // both buffers hold them
        {picture(kPictureInter, "SSISZSSSIISS", 30), "SSISZSSSIISS", 0, 30},
        {picture(kPictureInter, all, 0), all, 0, 0},
        {picture(kPictureInter, "SZSSSSSSSSZS", 0), "SZSSSSSSSSZS", 0, 0},
        {picture(kPictureDisposable, "ISSSSSSSSSSI", 90), "ISSSSSSSSSSI", 0, 90},
        {picture(kPictureInter, all, 0), all, 0, 0},
        {picture(kPictureInter, "SIIF", 150), "", 4, 0},  // the data ends in a header
        {picture(kPictureInter, all, 0), all, 0, 0},
        {picture(kPictureEmpty, "", 0), "", 0, 0},
        {picture(kPictureInter, all, 0), all, 0, 0},
        {quenver::test::PanInterPicture(Custom(kPictureInter), 12, 3, 1), "", 0, 0},
        {picture(kPictureInter, all, 0), all, 0, 0},
        {picture(kPictureInter, "SSSSIIIISSSS", 200), "SSSSIIIISSSS", 0, 200},
        {TexturedIntra(2), "", 0, 0},
        {picture(kPictureInter, all, 0), all, 0, 0},
        {picture(kPictureInter, all, 0), all, 0, 0},
    };
    auto snapshot = [&](int buffer) {
        std::vector<Plane> planes(3);
        for (int p = 0; p < 3; ++p) {
            const int stride = p == 0 ? instance_->lumaStride : instance_->chromaStride;
            planes[p].width = p == 0 ? 64 : 32;
            planes[p].height = p == 0 ? 48 : 24;
            for (int y = 0; y < planes[p].height; ++y) {
                for (int x = 0; x < planes[p].width; ++x) {
                    planes[p].samples.push_back(instance_->frame[buffer][p][y * stride + x]);
                }
            }
        }
        return planes;
    };
    int step = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE("step " + std::to_string(step++));
        const std::vector<Plane> reference = snapshot(instance_->currentFrame ^ 1);
        ASSERT_EQ(Decode(s.bytes), s.result);
        if (s.kinds.empty()) continue;
        for (int mb = 0; mb < int(s.kinds.size()); ++mb) {
            for (int p = 0; p < 3; ++p) {
                const int size = p == 0 ? 16 : 8;
                const Plane out = Get(p);
                for (int y = 0; y < size; ++y) {
                    for (int x = 0; x < size; ++x) {
                        const int px = (mb % columns) * size + x, py = (mb / columns) * size + y;
                        const int block = p == 0 ? x / 8 + 2 * (y / 8) : 3 + p;
                        const int expected = s.kinds[mb] == 'I' ? s.dc + 7 * block : reference[p].At(px, py);
                        ASSERT_EQ(out.At(px, py), expected) << "macroblock " << mb << " plane " << p;
                    }
                }
            }
        }
    }
    HeaderFields h = Custom(kPictureIntra);
    h.width = 48;
    StreamWriter other;  // refused: another size
    other.Header(h);
    const std::vector<Plane> reference = snapshot(instance_->currentFrame ^ 1);
    EXPECT_EQ(Decode(other.Bytes()), 30);
    ASSERT_EQ(Decode(picture(kPictureInter, all, 0)), 0);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(Get(p).samples, reference[p].samples) << "plane " << p;
}

// A macroblock coded in every picture keeps the stamp of its last copy while the others are
// stamped on: once the stamps wrap, that old mark must not count as held by both buffers.
TEST_F(DecoderTest, MarksFromBeforeTheStampsWrapAreNotTaken) {
    Open(32, 16);  // 2 x 1 macroblocks
    // S skipped, I a flat intra macroblock (DC `dc` in every block, no chroma coded).
    auto picture = [&](const std::string& kinds, int dc) {
        StreamWriter w;
        w.Header(Custom(kPictureInter));
        for (const char k : kinds) {
            w.Bits(k == 'S' ? 1 : 0, 1);
            if (k == 'S') continue;
            w.Code(kMcbpcInterCodes, 12);
            w.Code(kCbpyCodes, 0);
            for (int b = 0; b < 6; ++b) w.Bits(unsigned(dc), 8);
        }
        return w.Bytes();
    };
    ASSERT_EQ(Decode(TexturedIntra(1)), 0);
    ASSERT_EQ(Decode(picture("SS", 0)), 0);
    ASSERT_EQ(Decode(picture("IS", 40)), 0);
    instance_->sameStamp = UINT16_MAX;  // as after many more such pictures
    ASSERT_EQ(Decode(picture("IS", 80)), 0);
    ASSERT_EQ(Decode(picture("IS", 120)), 0);
    ASSERT_EQ(Decode(picture("SS", 0)), 0);  // the first one copied from the picture before
    EXPECT_EQ(Get(0).At(0, 0), 120);
}

TEST_F(DecoderTest, ErrorsAreReportedAndNeverToggleTheBuffers) {
    Open(32, 32);
    ASSERT_EQ(Decode(TexturedIntra(9)), 0);
    const int current = instance_->currentFrame;

    StreamWriter other;  // another size
    HeaderFields h = Custom(kPictureIntra);
    h.width = 48;
    other.Header(h);
    EXPECT_EQ(Decode(other.Bytes()), 30);

    // Cut short where only fixed-length fields follow: the data ended (4).
    StreamWriter flat;
    flat.Header(Custom(kPictureIntra));
    const int dc[6] = {1, 2, 3, 4, 5, 6};
    for (int mb = 0; mb < 4; ++mb) flat.FlatIntraMacroblock(dc);
    std::vector<unsigned char> cut = flat.Bytes();
    cut.resize(cut.size() - 3);
    EXPECT_EQ(Decode(cut), 4);
    // Cut short inside coded blocks: past the end the bits read as zeros, which begin no
    // code, and the last error recorded (12) is the one reported.
    cut = TexturedIntra(9);
    cut.resize(cut.size() / 2);
    EXPECT_EQ(Decode(cut), 12);

    StreamWriter bad;  // nine zero bits are no MCBPC code
    bad.Header(Custom(kPictureIntra));
    bad.Bits(0, 9);
    for (int i = 0; i < 3000; ++i) bad.Bits(0xFF, 8);  // later macroblocks decode to the end
    EXPECT_EQ(Decode(bad.Bytes()), 12);

    StreamWriter stuffing;  // the data ends inside a stuffing loop, which still ends
    stuffing.Header(Custom(kPictureInter));
    stuffing.Bits(0, 1);
    stuffing.Code(kMcbpcInterCodes, kMcbpcInterStuffing);
    EXPECT_EQ(Decode(stuffing.Bytes()), 12);

    HeaderFields refused = Custom(kPictureIntra);
    refused.sizeCode = 7;
    StreamWriter seven;
    seven.Header(refused);
    EXPECT_EQ(Decode(seven.Bytes()), 12);
    EXPECT_EQ(instance_->currentFrame, current);
}

TEST_F(DecoderTest, AnEarlierHeaderQueryDoesNotFailTheNextFrame) {
    Open(16, 16);
    unsigned char cut[3] = {0x00, 0x00, 0x80};  // start code and version, then nothing
    unsigned type = 9;
    EXPECT_EQ(GetFrameAttributes(handle_, cut, 3, &type, nullptr, nullptr), 0);
    EXPECT_EQ(instance_->fifo->lastError, 4u);
    StreamWriter w;
    w.Header(Custom(kPictureIntra));
    const int dc[6] = {1, 2, 3, 4, 5, 6};
    w.FlatIntraMacroblock(dc);
    EXPECT_EQ(Decode(w.Bytes()), 0);
}

// The block layer's event decoding against events read one by one with the FIFO's own reads
// (the tree lookup, then sign or escape fields), for random blocks cut at every bit: table
// codes short and long (the shortest two to a table entry), escapes of both versions, codes
// that are no code, runs past the block's end (in either event of an entry), and the end of
// the data inside any of them.
struct OracleBlock {
    bool abandoned = false;
    int n = 0;
    int coefficients[64] = {};
};

OracleBlock OracleEvents(fifo_t* fifo, int version, int q, int start, int dc) {
    OracleBlock block;
    block.coefficients[0] = dc;
    int pos = start;
    for (;;) {
        int32_t symbol = kTcoefEscape + 1;  // a failed decode ends the block
        DecodeHuffSymbol(fifo, kTcoefTree, &symbol);
        int last = 1, run = 0, level = 0;
        if (symbol < kTcoefEscape) {
            last = symbol >= kTcoefFirstLast;
            run = kTcoefRunTable[symbol];
            level = ReadBits(fifo, 1) != 0 ? -kTcoefLevelTable[symbol] : kTcoefLevelTable[symbol];
        } else if (symbol == kTcoefEscape) {
            const int levelBits = version == 0 ? 8 : ReadBits(fifo, 1) == 0 ? 7 : 11;
            const uint32_t v = ReadBits(fifo, 7 + unsigned(levelBits));
            last = int(v >> (6 + levelBits));
            run = int((v >> levelBits) & 63);
            level = int(v & ((1u << levelBits) - 1));
            if (level >= 1 << (levelBits - 1)) level -= 1 << levelBits;
        }
        pos += run;
        if (pos > 63) {
            block.abandoned = true;
            return block;
        }
        block.coefficients[kZigzag[pos]] = Reconstruct(level, q);
        block.n = ++pos;
        if (last != 0) return block;
    }
}

TEST(BlockLayer, EventsMatchTheFifoReadsAtEveryCut) {
    TestAllocator allocator;
    void* handle = nullptr;
    ASSERT_EQ(H263DecompressOpen(&handle, 16, 16, allocator.get()), 0);
    auto* instance = static_cast<DecodeInstance_t*>(handle);
    std::mt19937 rng(2024);
    for (int trial = 0; trial < 120; ++trial) {
        const int version = trial % 2;
        const int q = 1 + int(rng() % 31);
        const bool intra = trial % 3 == 0;
        StreamWriter w;
        if (intra) w.Bits(rng() % 256, 8);
        const int events = 1 + int(rng() % (trial % 4 == 3 ? 64 : 24));  // long ones run past the end
        for (int e = 0; e < events; ++e) {
            const bool lastEvent = e == events - 1;
            switch (rng() % 8) {
                case 0:  // a long escape level, or one past the clip
                    w.Event(lastEvent, int(rng() % 4), int(rng() % 2000) - 1000, version);
                    break;
                case 1:  // no such code (0000 0000 0000) or a run past the block
                    if (rng() % 2 == 0)
                        w.Bits(0, 12);
                    else
                        w.Event(lastEvent, 40 + int(rng() % 23), 1, version);
                    break;
                case 2:
                case 3:  // the shortest codes
                    w.Event(lastEvent, int(rng() % 3), (rng() % 2 != 0 ? 1 : -1) * (1 + int(rng() % 2)), version);
                    break;
                default:  // short and long table codes
                    w.Event(lastEvent, int(rng() % 12), (rng() % 2 != 0 ? 1 : -1) * (1 + int(rng() % 4)), version);
                    break;
            }
        }
        w.Bits(rng(), 32);  // what follows the block, enough for the table's window at every event
        w.Bits(rng(), 32);
        std::vector<unsigned char> bytes = w.Bytes();
        const uint32_t total = uint32_t(w.bitCount());
        for (uint32_t cut = 0; cut <= total; ++cut) {
            fifo_t expected{};
            SetFifoBuffer(&expected, bytes.data(), int(bytes.size()), cut, 0);
            fifo_t actual = expected;
            int dc = 0;
            if (intra) {
                dc = int(ReadBits(&expected, 8));
                if (dc == 255) dc = 128;
            }
            OracleBlock block = OracleEvents(&expected, version, q, intra ? 1 : 0, 8 * dc);
            if (intra) {
                std::vector<unsigned char> want(64, 0x5A), got(64, 0x5A);
                if (!block.abandoned) InvDctFixedPointIntra(block.coefficients, want.data(), 8);
                DecompressIntraBlock(instance, 1, &actual, version, q, got.data(), 8);
                ASSERT_EQ(got, want) << "trial " << trial << " cut " << cut;
            } else {
                std::vector<short> want(64, 0x5A5), got(64, 0x5A5);
                if (!block.abandoned) {
                    if (block.n == 1)
                        InvDct1FixedPoint(block.coefficients, want.data(), 8);
                    else if (block.n <= 9)
                        InvDct10FixedPoint(block.coefficients, want.data(), 8);
                    else
                        InvDctFixedPoint(block.coefficients, want.data(), 8);
                }
                DecompressInterBlock(instance, 1, &actual, version, q, got.data(), 8);
                ASSERT_EQ(got, want) << "trial " << trial << " cut " << cut;
            }
            ASSERT_EQ(actual.getBitPos, expected.getBitPos) << "trial " << trial << " cut " << cut;
            ASSERT_EQ(actual.lastError, expected.lastError) << "trial " << trial << " cut " << cut;
        }
    }
    H263DecompressClose(handle);
}

// The macroblock layer of inter pictures of uncoded macroblocks (skipped, one-vector INTER and
// INTER+Q, stuffing) against the same syntax read one field at a time with the FIFO's reads and
// GetMotionVectors, with the data cut at every byte: types, vectors, result and the bits read
// must agree, whichever path the decoder takes for a macroblock.
TEST_F(DecoderTest, UncodedMacroblocksMatchTheFifoReadsAtEveryCut) {
    Open(96, 64);
    const int perRow = instance_->width / 16;
    const int count = instance_->mbCount;
    std::mt19937 rng(77);
    int compared = 0, unmodelled = 0;
    for (int trial = 0; trial < 40; ++trial) {
        // Every other trial mostly repeats differences of zero: runs that keep the vector, ended
        // by a vector above that changes the predictor, by a skipped or stuffed macroblock, or by
        // the cut.
        const bool runs = trial % 2 == 1;
        StreamWriter w;
        w.Header(Custom(kPictureInter));
        const uint32_t headerBits = uint32_t(w.bitCount());
        // Cuts begin after the first macroblock's CBPY: before it, a failed CBPY would keep
        // the picture's initial pattern, which codes every luma block.
        uint32_t firstCbpyEnd = 0;
        for (int mb = 0; mb < count; ++mb) {
            const unsigned kind = mb == 0 ? 9 : rng() % 10;
            if (kind < 2) {  // skipped
                w.Bits(1, 1);
                continue;
            }
            w.Bits(0, 1);
            if (kind == 2) {  // stuffing, then COD again
                w.Code(kMcbpcInterCodes, kMcbpcInterStuffing);
                w.Bits(0, 1);
            }
            w.Code(kMcbpcInterCodes, kind == 3 ? 4 : 0);  // INTER+Q or INTER, no chroma coded
            w.Code(kCbpyCodes, 15);                       // no luma coded
            if (mb == 0) firstCbpyEnd = uint32_t(w.bitCount());
            if (kind == 3) w.Bits(rng() % 4, 2);
            const bool zero = runs && rng() % 6 != 0;
            for (int c = 0; c < 2; ++c) {  // mostly small differences, some of any size
                w.Code(kMvdCodes, zero ? 0 : rng() % 4 != 0 ? int(rng() % 13) - 6 : int(rng() % 64) - 32);
            }
        }
        const std::vector<unsigned char> full = w.Bytes();
        for (size_t size = (firstCbpyEnd + 7) / 8; size <= full.size(); ++size) {
            const std::vector<unsigned char> bytes(full.begin(), full.begin() + ptrdiff_t(size));
            fifo_t fifo{};
            std::vector<unsigned char> oracleBytes = bytes;
            SetFifoBuffer(&fifo, oracleBytes.data(), int(size), uint32_t(8 * size), headerBits);
            std::vector<short> types(size_t(count), 0);
            std::vector<macroblockvec_t> vectors(size_t(count), macroblockvec_t{});
            int32_t mcbpc = 0, cbpy = 0;
            bool modelled = true;
            // The model walks every macroblock, so its error is that of the whole walk; the
            // decoder stops after the first macroblock that reads nothing (every later one
            // repeats its failed reads), leaving the later ones' types and vectors alone, and
            // after the first error it may take a run of zero bits at once without them.
            int decoded = count;
            for (int mb = 0; mb < count; ++mb) {
                const uint32_t start = fifo.getBitPos;
                bool skipped = false;
                for (;;) {
                    if (ReadBit(&fifo) != 0) {
                        skipped = true;
                        break;
                    }
                    int32_t symbol = 0;
                    if (!DecodeHuffSymbol(&fifo, kMcbpcInterTree, &symbol)) break;
                    if (symbol == kMcbpcInterStuffing) continue;
                    mcbpc = symbol;
                    break;
                }
                if (skipped) continue;
                DecodeHuffSymbol(&fifo, kCbpyTree, &cbpy);
                if (fifo.getBitPos == start && decoded == count) decoded = mb + 1;
                // A cut inside a field can leave bits that later reads take out of step, and
                // those may code blocks, which this model leaves out: such cuts are not compared.
                if (mcbpc / 4 > 2 || (mcbpc & 3) != 0 || cbpy != 15) {
                    modelled = false;
                    break;
                }
                types[size_t(mb)] = short(mcbpc / 4);
                if (mcbpc / 4 == 1) ReadBits(&fifo, 2);
                GetMotionVectors(instance_, mb, types.data(), vectors.data(), &fifo, instance_->width,
                                 mb < perRow ? 1 : 0);
            }
            if (!modelled) {
                ++unmodelled;
                continue;
            }
            ++compared;
            ASSERT_EQ(Decode(bytes), int(fifo.lastError)) << "trial " << trial << " size " << size;
            if (instance_->stopMacroblock >= 0) decoded = std::min(decoded, instance_->stopMacroblock + 1);
            for (int mb = 0; mb < decoded; ++mb) {
                ASSERT_EQ(instance_->mbType[mb], types[size_t(mb)]) << "trial " << trial << " size " << size;
                ASSERT_EQ(std::memcmp(&instance_->mbVectors[mb], &vectors[size_t(mb)], sizeof(macroblockvec_t)), 0)
                    << "trial " << trial << " size " << size << " macroblock " << mb;
            }
            ASSERT_EQ(instance_->fifo->getBitPos, fifo.getBitPos) << "trial " << trial << " size " << size;
        }
    }
    EXPECT_GT(compared, 4 * unmodelled) << "the model covers most cuts";
}

// How a decode left the decoder: its result, the FIFO's read position and where it noted the
// first error.
struct Outcome {
    int result;
    uint32_t bitPos;
    int32_t stopMacroblock;
    uint32_t stopBit;
    bool operator==(const Outcome& o) const {
        return result == o.result && bitPos == o.bitPos && stopMacroblock == o.stopMacroblock && stopBit == o.stopBit;
    }
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "result " << o.result << ", bit " << o.bitPos << ", stop at " << o.stopMacroblock << " bit "
              << o.stopBit;
}

// Decodes `bytes` with `ones` bytes of ones after them in the buffer (past the end of the data,
// which the reads do not take but the code lookups' windows see).
Outcome DecodeWithOnesPast(void* decoder, const std::vector<unsigned char>& bytes, int ones) {
    auto* instance = static_cast<DecodeInstance_t*>(decoder);
    std::vector<unsigned char> buffer = bytes;
    buffer.insert(buffer.end(), size_t(ones), 0xFF);
    ParsedFrame_t frame;
    ParseFrame(instance, buffer.data(), int(bytes.size()), &frame);
    instance->fifo->bufferSize = uint32_t(buffer.size());
    unsigned char** planes = nullptr;
    int lumaStride = 0, chromaStride = 0;
    const int result = DecodeParsedFrame(instance, frame, &planes, &lumaStride, &chromaStride);
    return {result, instance->fifo->getBitPos, instance->stopMacroblock, instance->stopBit};
}

// The worst-case benchmark's crafted pictures (data that ends after a header or one
// macroblock, or goes on in zero bits, endless escapes, and the valid all-skipped and
// half-sample pictures): each gives the result it always gave, the decoder leaves the FIFO and
// its note of the first error as a decoder that reconstructs every macroblock does (also with
// ones past the data in the buffer), and the picture after it decodes exactly as in a decoder
// that never saw the failed ones.
TEST(HostilePictures, KeepTheirResultsAndLeaveLaterPicturesExact) {
    const struct {
        const char* name;
        int result;
        int largeResult = -1;  // at 4096 x 4096, when it differs
    } expected[] = {{"every macroblock skipped", 0},
                    {"inter header only", 12},
                    {"intra header only", 4},
                    {"one intra macroblock, then the end", 12},
                    {"one four-vector macroblock, then the end", 12},
                    {"one four-vector macroblock, then a zero bit for each other", 12},
                    {"one four-vector macroblock, zero bits for half the others, then random bits", 4, 12},
                    {"one quantiser-changing inter macroblock, then zeros for each other", 12},
                    {"one intra macroblock, then zeros for each other", 12},
                    {"one intra macroblock in an inter picture, then zeros for each other", 12},
                    {"one macroblock of endless escapes, then the end", 12},
                    {"half-sample vector in every macroblock", 0}};
    for (const auto& [width, height] : {std::pair{352, 288}, std::pair{4096, 4096}}) {
        const std::vector<quenver::test::HostilePicture> pictures = quenver::test::HostilePictures(width, height,
                                                                                                   false);
        ASSERT_EQ(pictures.size(), std::size(expected));
        TestAllocator allocator;
        void* clean = nullptr;  // decodes every picture but the failed ones
        void* hit = nullptr;    // decodes them all
        void* full = nullptr;   // decodes them all, reconstructing failed pictures to their end
        ASSERT_EQ(H263DecompressOpen(&clean, width, height, allocator.get()), 0);
        ASSERT_EQ(H263DecompressOpen(&hit, width, height, allocator.get()), 0);
        ASSERT_EQ(H263DecompressOpen(&full, width, height, allocator.get()), 0);
        static_cast<DecodeInstance_t*>(full)->reconstructFailing = 1;
        const auto* instance = static_cast<const DecodeInstance_t*>(clean);
        const auto decode = [](void* decoder, std::vector<unsigned char> bytes, unsigned char*** planes) {
            int lumaStride = 0, chromaStride = 0;
            return H263DecompressFrame(decoder, bytes.data(), int(bytes.size()), planes, &lumaStride, &chromaStride);
        };
        HeaderFields h;
        h.sizeCode = 1;  // 16-bit sides
        h.width = uint32_t(width);
        h.height = uint32_t(height);
        h.type = kPictureIntra;
        h.quantizer = 4;
        const std::vector<unsigned char> intra = quenver::test::TexturedIntraPicture(h, instance->mbCount, 11);
        unsigned char** planes = nullptr;
        for (void* decoder : {clean, hit, full}) ASSERT_EQ(decode(decoder, intra, &planes), 0);
        h.type = kPictureInter;
        for (size_t i = 0; i < pictures.size(); ++i) {
            SCOPED_TRACE(std::string(pictures[i].name) + " at " + std::to_string(width) + "x" + std::to_string(height));
            ASSERT_EQ(pictures[i].name, expected[i].name);
            if (expected[i].result != 0) {
                // Ones past the data at the small size only: what they change does not depend on it.
                for (const int ones : width == 352 ? std::vector<int>{0, 8} : std::vector<int>{0}) {
                    SCOPED_TRACE(std::to_string(ones) + " bytes of ones past the data");
                    const Outcome got = DecodeWithOnesPast(hit, pictures[i].bytes, ones);
                    EXPECT_EQ(got, DecodeWithOnesPast(full, pictures[i].bytes, ones));
                    if (ones == 0) {
                        EXPECT_EQ(got.result, width == 4096 && expected[i].largeResult >= 0 ? expected[i].largeResult
                                                                                            : expected[i].result);
                    }
                }
            } else {
                for (void* decoder : {clean, hit, full}) ASSERT_EQ(decode(decoder, pictures[i].bytes, &planes), 0);
            }
            const std::vector<unsigned char> next = quenver::test::PanInterPicture(h, instance->mbCount, int(i % 5) - 2,
                                                                                   3 - int(i % 4));
            unsigned char** want = nullptr;
            unsigned char** got = nullptr;
            ASSERT_EQ(decode(clean, next, &want), 0);
            ASSERT_EQ(decode(hit, next, &got), 0);
            ASSERT_EQ(decode(full, next, &planes), 0);
            for (int p = 0; p < 3; ++p) {
                const int stride = p == 0 ? instance->lumaStride : instance->chromaStride;
                const int rows = p == 0 ? instance->codedHeight : instance->codedHeight / 2;
                ASSERT_EQ(std::memcmp(want[p], got[p], size_t(stride) * size_t(rows)), 0) << "plane " << p;
            }
        }
        H263DecompressClose(clean);
        H263DecompressClose(hit);
        H263DecompressClose(full);
    }
}

namespace {

// A frame buffer's allocation, margins included, and the residual store of a decoder.
struct DecoderSamples {
    const DecodeInstance_t* d;
    size_t PlaneBytes(int p) const {
        const int stride = p == 0 ? d->lumaStride : d->chromaStride;
        const int rows = (p == 0 ? d->codedHeight : d->codedHeight / 2) + 32;
        return size_t(stride) * size_t(rows);
    }
    unsigned char* Plane(int k, int p) const {
        const int stride = p == 0 ? d->lumaStride : d->chromaStride;
        return d->frame[k][p] - 16 * stride - 16;
    }
    bool SameBuffer(const DecoderSamples& o, int k) const {
        for (int p = 0; p < 3; ++p) {
            if (std::memcmp(Plane(k, p), o.Plane(k, p), PlaneBytes(p)) != 0) return false;
        }
        return true;
    }
    // The picture area only: what the margins hold is no picture (whole-row copies write over
    // them, and a reference's are filled where a prediction reads them).
    bool SamePicture(const DecoderSamples& o, int k) const {
        for (int p = 0; p < 3; ++p) {
            const int stride = p == 0 ? d->lumaStride : d->chromaStride;
            const int width = p == 0 ? d->codedWidth : d->codedWidth / 2;
            const int rows = p == 0 ? d->codedHeight : d->codedHeight / 2;
            for (int row = 0; row < rows; ++row) {
                if (std::memcmp(d->frame[k][p] + row * stride, o.d->frame[k][p] + row * stride, size_t(width)) != 0) {
                    return false;
                }
            }
        }
        return true;
    }
    bool SameResidual(const DecoderSamples& o) const {
        return std::memcmp(d->mbResidual, o.d->mbResidual, 384 * sizeof(int16_t)) == 0;
    }
    void CopyFrom(const DecoderSamples& o) const {
        for (int k = 0; k < 2; ++k) {
            for (int p = 0; p < 3; ++p) std::memcpy(Plane(k, p), o.Plane(k, p), PlaneBytes(p));
        }
        std::memcpy(d->mbResidual, o.d->mbResidual, 384 * sizeof(int16_t));
    }
};

}  // namespace

// Damaged copies of the bundled streams (a picture cut short, bits flipped, its second half
// zeroed; a picture of type 3 after every other one) through three decoders: `whole` reconstructs failed
// pictures to their end, `read` (the decoder as it is) reads them on without reconstructing
// after their first error, and `synced` too, but takes `whole`'s frame buffers and residual
// store after each failed picture. All three give every frame the same result, and the first two,
// which keep inspection records, the same records (of failed pictures too). `synced`, which
// keeps none and so may take runs of zero bits at once, hands
// out `whole`'s pictures exactly, so the other two differ only by what failed pictures left;
// and each picture `read` hands out that differs from `whole`'s shows such leftovers: a type 3
// picture showing a buffer that differed, or a picture decoded over a buffer that differed
// (where a block is abandoned it keeps what the buffer held, or an inter block what the residual
// store held) or predicted from one.
TEST(FailedPictures, ChangeOnlyWhatTheyLeave) {
    int failed = 0;
    int differing = 0;
    int handedOut = 0;
    for (const auto& [stream, width, height, sizeCode] :
         {std::tuple{"samples/pan-352x288.qvv", 352, 288, quenver::test::kSizeCodeCif},
          std::tuple{"samples/pan-176x144-v1.qvv", 176, 144, quenver::test::kSizeCodeQcif}}) {
        const std::vector<std::vector<unsigned char>> frames = quenver::test::ReadSampleFrames(stream);
        ASSERT_GE(frames.size(), 12u) << stream;
        StreamWriter empty;
        empty.Header(quenver::test::PictureFields(sizeCode, kPictureEmpty));
        const std::vector<unsigned char> emptyPicture = empty.Bytes();
        TestAllocator allocator;
        void* probe = nullptr;
        ASSERT_EQ(H263DecompressOpen(&probe, width, height, allocator.get()), 0);
        uint32_t seed = 7;
        for (size_t target = 1; target < frames.size(); target += 2) {
            // From the last intra picture before the damaged one to four pictures after it.
            size_t first = target;
            unsigned type = 1;
            while (first > 0 && (GetFrameAttributes(probe, const_cast<unsigned char*>(frames[first].data()),
                                                    unsigned(frames[first].size()), &type, nullptr, nullptr) != 0 ||
                                 type != kPictureIntra)) {
                --first;
            }
            for (int kind = 0; kind < 4; ++kind) {
                SCOPED_TRACE(std::string(stream) + " frame " + std::to_string(target) + " damage " +
                             std::to_string(kind));
                std::vector<std::vector<unsigned char>> sequence(frames.begin() + ptrdiff_t(first),
                                                                 frames.begin() + ptrdiff_t(target + 1));
                std::vector<unsigned char>& hit = sequence.back();
                if (kind == 0) hit.resize(hit.size() / 2);
                if (kind == 1) hit.resize(hit.size() * 3 / 4);
                if (kind == 2) {
                    for (int k = 0; k < 3; ++k) {
                        seed = seed * 1664525u + 1013904223u;
                        hit[8 + (seed >> 8) % (hit.size() - 8)] ^= uint8_t(1u << (seed >> 29));
                    }
                }
                if (kind == 3) std::fill(hit.begin() + ptrdiff_t(hit.size() / 2), hit.end(), 0);
                if (target % 4 == 1) sequence.push_back(emptyPicture);
                for (size_t f = target + 1; f < frames.size() && f <= target + 4; ++f) sequence.push_back(frames[f]);

                void* whole = nullptr;
                void* read = nullptr;
                void* synced = nullptr;
                ASSERT_EQ(H263DecompressOpen(&whole, width, height, allocator.get()), 0);
                ASSERT_EQ(H263DecompressOpen(&read, width, height, allocator.get()), 0);
                ASSERT_EQ(H263DecompressOpen(&synced, width, height, allocator.get()), 0);
                static_cast<DecodeInstance_t*>(whole)->reconstructFailing = 1;
                ASSERT_EQ(H263SetInspection(whole, 1), 0);
                ASSERT_EQ(H263SetInspection(read, 1), 0);
                const DecoderSamples w{static_cast<DecodeInstance_t*>(whole)};
                const DecoderSamples r{static_cast<DecodeInstance_t*>(read)};
                const DecoderSamples y{static_cast<DecodeInstance_t*>(synced)};
                for (size_t n = 0; n < sequence.size(); ++n) {
                    SCOPED_TRACE("picture " + std::to_string(n));
                    const int into = w.d->currentFrame;
                    const bool intoDiffered = !r.SamePicture(w, into);
                    const bool referenceDiffered = !r.SamePicture(w, into ^ 1);
                    const bool residualDiffered = !r.SameResidual(w);
                    unsigned char** planes[3] = {nullptr, nullptr, nullptr};
                    int results[3];
                    int k = 0;
                    for (void* decoder : {whole, read, synced}) {
                        std::vector<unsigned char> bytes = sequence[n];
                        int lumaStride = 0, chromaStride = 0;
                        results[k] = H263DecompressFrame(decoder, bytes.data(), int(bytes.size()), &planes[k],
                                                         &lumaStride, &chromaStride);
                        ++k;
                    }
                    ASSERT_EQ(results[1], results[0]);
                    ASSERT_EQ(results[2], results[0]);
                    ASSERT_EQ(r.d->currentFrame, w.d->currentFrame);
                    QuenverPictureInfo wi{}, ri{};
                    ASSERT_EQ(H263GetPictureInfo(whole, &wi), 0);
                    ASSERT_EQ(H263GetPictureInfo(read, &ri), 0);
                    ASSERT_EQ(ri.pictureBits, wi.pictureBits);
                    ASSERT_EQ(std::memcmp(ri.macroblocks, wi.macroblocks,
                                          size_t(w.d->mbCount) * sizeof(QuenverMacroblockInfo)),
                              0);
                    if (results[0] != 0) {
                        ++failed;
                        y.CopyFrom(w);
                        continue;
                    }
                    ++handedOut;
                    const int shown = planes[0] == w.d->frame[0] ? 0 : 1;
                    ASSERT_TRUE(y.SameBuffer(w, shown)) << "a difference that is not a failed picture's leftover";
                    if (r.SamePicture(w, shown)) continue;
                    ++differing;
                    unsigned pictureType = 0;
                    ASSERT_EQ(GetFrameAttributes(probe, sequence[n].data(), unsigned(sequence[n].size()), &pictureType,
                                                 nullptr, nullptr),
                              0);
                    if (pictureType == kPictureEmpty) {
                        EXPECT_TRUE(intoDiffered) << "a type 3 picture shows a buffer that did not differ";
                    } else if (pictureType == kPictureIntra) {
                        EXPECT_TRUE(intoDiffered) << "an intra picture differs over a buffer that did not";
                    } else {
                        EXPECT_TRUE(intoDiffered || referenceDiffered || residualDiffered)
                            << "an inter picture differs with nothing before it differing";
                    }
                }
                H263DecompressClose(whole);
                H263DecompressClose(read);
                H263DecompressClose(synced);
            }
        }
        H263DecompressClose(probe);
    }
    EXPECT_GT(failed, 50) << "the damage makes pictures fail";
    EXPECT_GT(differing, 0) << "of " << handedOut << " pictures handed out, some show what failed pictures left";
}

TEST(DecoderOpen, GeometryOfTheInstance) {
    TestAllocator allocator;
    struct {
        int width, height, codedWidth, codedHeight, mbCount, lumaStride, chromaStride;
    } cases[] = {{176, 144, 176, 144, 99, 208, 120},
                 {160, 120, 160, 128, 80, 192, 112},
                 {0, 0, 0, 0, 0, 32, 32},
                 {1, 1, 16, 16, 1, 48, 40},
                 {4096, 4096, 4096, 4096, 65536, 4128, 2080}};
    for (const auto& c : cases) {
        void* handle = nullptr;
        ASSERT_EQ(H263DecompressOpen(&handle, c.width, c.height, allocator.get()), 0);
        auto* d = static_cast<DecodeInstance_t*>(handle);
        EXPECT_EQ(d->codedWidth, c.codedWidth);
        EXPECT_EQ(d->codedHeight, c.codedHeight);
        EXPECT_EQ(d->mbCount, c.mbCount);
        EXPECT_EQ(d->lumaStride, c.lumaStride);
        EXPECT_EQ(d->chromaStride, c.chromaStride);
        // Frame buffers start black, borders included; per-macroblock arrays start zeroed.
        const unsigned char* y = d->frame[1][0] - 16 * d->lumaStride - 16;
        const unsigned char* u = d->frame[1][1] - 16 * d->chromaStride - 16;
        EXPECT_TRUE(std::all_of(y, y + d->lumaStride * (d->codedHeight + 32), [](unsigned char s) { return s == 16; }));
        EXPECT_TRUE(
            std::all_of(u, u + d->chromaStride * (d->codedHeight / 2 + 32), [](unsigned char s) { return s == 128; }));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(y) % 32, 0u);
        EXPECT_TRUE(std::all_of(d->mbType, d->mbType + d->mbCount, [](int16_t t) { return t == 0; }));
        H263DecompressClose(handle);
        EXPECT_EQ(allocator.outstanding(), 0u);
    }
}

TEST(DecoderOpen, RefusedSizesAllocateNothing) {
    TestAllocator allocator;
    const int sizes[][2] = {{4097, 16}, {16, 4097}, {65535, 65535}, {-1, 16}, {16, -16}};
    for (const auto& s : sizes) {
        void* handle = reinterpret_cast<void*>(1);
        EXPECT_EQ(H263DecompressOpen(&handle, s[0], s[1], allocator.get()), 1);
        EXPECT_EQ(handle, reinterpret_cast<void*>(1));
        EXPECT_EQ(allocator.calls(), 0);
    }
    void* handle = nullptr;
    EXPECT_EQ(H263DecompressOpen(&handle, 16, 16, nullptr), 1);
}

TEST(DecoderOpen, EveryAllocationFailureReleasesEverything) {
    TestAllocator allocator;
    void* handle = nullptr;
    int result = 0;
    quenver::test::ForEachAllocationFailure(
        allocator,
        [&] {
            handle = nullptr;
            result = H263DecompressOpen(&handle, 176, 144, allocator.get());
        },
        [&](long n, bool failed) {
            if (failed) {
                EXPECT_EQ(result, 1) << "allocation " << n;
                EXPECT_EQ(handle, nullptr) << "allocation " << n;
            } else {
                ASSERT_EQ(result, 0);
                H263DecompressClose(handle);
            }
            EXPECT_EQ(allocator.outstanding(), 0u) << "allocation " << n;
        });
}

TEST(DecoderOpen, EmptyPictureDecodesInterFrames) {
    TestAllocator allocator;
    void* handle = nullptr;
    ASSERT_EQ(H263DecompressOpen(&handle, 0, 0, allocator.get()), 0);
    for (uint32_t type : {kPictureInter, kPictureIntra, kPictureDisposable}) {
        StreamWriter w;
        HeaderFields h;
        h.sizeCode = 0;
        h.type = type;
        w.Header(h);
        auto bytes = w.Bytes();
        unsigned char** planes = nullptr;
        int ls = 0, cs = 0;
        EXPECT_EQ(H263DecompressFrame(handle, bytes.data(), int(bytes.size()), &planes, &ls, &cs), 0);
        EXPECT_NE(planes, nullptr);
    }
    H263DecompressClose(handle);
}

}  // namespace
