// Inspection interface: the records of every decoded macroblock against what the encoder
// chose for it, through the decoder and through a decompression context; failed pictures;
// allocation only when switched on.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "../../tools/encoder/encoder.h"
#include "quenver/decoder.h"
#include "quenver/decompress.h"
#include "quenver/inspect.h"
#include "support/encoder_settings.h"
#include "support/scenes.h"
#include "support/stream_writer.h"
#include "support/test_allocator.h"

namespace {

using namespace quenver::tools;
using quenver::test::EncoderSettingsFor;

// Frames in pairs of the same content, a square of 16, a flat and a noisy band.
constexpr quenver::test::Scene kScene{2, 16, -5, 3, true};

void RenderScene(int index, int w, int h, YuvPicture* p) { quenver::test::RenderScene(kScene, index, w, h, p); }

void ExpectSamePicture(const QuenverPictureInfo& a, const QuenverPictureInfo& b) {
    EXPECT_EQ(a.valid, b.valid);
    EXPECT_EQ(a.result, b.result);
    EXPECT_EQ(a.pictureType, b.pictureType);
    EXPECT_EQ(a.quantizer, b.quantizer);
    EXPECT_EQ(a.headerBits, b.headerBits);
    EXPECT_EQ(a.pictureBits, b.pictureBits);
    ASSERT_EQ(a.mbWidth * a.mbHeight, b.mbWidth * b.mbHeight);
    for (uint32_t i = 0; i < a.mbWidth * a.mbHeight; ++i) {
        EXPECT_EQ(std::memcmp(&a.macroblocks[i], &b.macroblocks[i], sizeof(QuenverMacroblockInfo)), 0) << "mb " << i;
    }
}

// Every macroblock's record equals the encoder's decision, on intra, inter and disposable
// pictures of both versions, at standard and custom sizes; the context reports the same as
// the decoder under it.
TEST(Inspection, RecordsWhatTheEncoderChose) {
    struct Case {
        const char* name;
        EncoderSettings settings;
        int frames;
    };
    const Case cases[] = {
        {"176x144 version 0, every feature", EncoderSettingsFor(176, 144, 6, 0, true, true, true, 5), 10},
        {"99x61 version 1, four vectors", EncoderSettingsFor(99, 61, 3, 1, true, false, false, 0), 6},
        {"272x40 16-bit size, adaptive quantiser", EncoderSettingsFor(272, 48, 10, 1, false, true, true, 0), 6},
        {"one macroblock, finest quantiser", EncoderSettingsFor(16, 16, 1, 1, true, true, true, 3), 6},
    };
    std::set<int> kindsSeen;
    std::set<uint32_t> typesSeen;
    std::set<uint32_t> versionsSeen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Encoder encoder;
        std::string error;
        ASSERT_TRUE(encoder.Open(c.settings, &error)) << error;
        quenver::test::TestAllocator allocator;
        void* decoder = nullptr;
        ASSERT_EQ(H263DecompressOpen(&decoder, c.settings.width, c.settings.height, allocator.get()), 0);
        ASSERT_EQ(H263SetInspection(decoder, 1), 0);
        void* context = DecompressOpen(c.settings.width, c.settings.height, allocator.get());
        ASSERT_NE(context, nullptr);
        ASSERT_EQ(DecompressSetInspection(context, 1), 0);
        YuvPicture picture;
        std::vector<unsigned char> bytes;
        for (int i = 0; i < c.frames; ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            RenderScene(i, c.settings.width, c.settings.height, &picture);
            FrameStats stats;
            ASSERT_TRUE(encoder.EncodeFrame(picture, &bytes, &stats, &error)) << error;
            unsigned char** planes = nullptr;
            int lumaStride = 0;
            int chromaStride = 0;
            ASSERT_EQ(H263DecompressFrame(decoder, bytes.data(), int(bytes.size()), &planes, &lumaStride,
                                          &chromaStride),
                      0);
            ASSERT_EQ(DecompressFrame(context, bytes.data(), unsigned(bytes.size()), nullptr), 0);
            QuenverPictureInfo info{};
            ASSERT_EQ(H263GetPictureInfo(decoder, &info), 0);
            EXPECT_EQ(info.valid, 1);
            EXPECT_EQ(info.result, 0);
            EXPECT_EQ(info.pictureType, stats.pictureType);
            EXPECT_EQ(info.version, uint32_t(c.settings.version));
            EXPECT_EQ(info.quantizer, uint32_t(c.settings.quantizer));
            EXPECT_EQ(info.width, uint32_t(c.settings.width));
            EXPECT_EQ(info.height, uint32_t(c.settings.height));
            EXPECT_EQ(info.mbWidth, uint32_t((c.settings.width + 15) / 16));
            EXPECT_EQ(info.mbHeight, uint32_t((c.settings.height + 15) / 16));
            EXPECT_EQ(info.codedWidth, info.mbWidth * 16);
            EXPECT_EQ(info.headerBits, encoder.headerBits());
            const std::vector<MacroblockDecision>& decisions = encoder.decisions();
            ASSERT_EQ(decisions.size(), std::size_t(info.mbWidth * info.mbHeight));
            uint32_t bits = info.headerBits;
            for (std::size_t mb = 0; mb < decisions.size(); ++mb) {
                const MacroblockDecision& want = decisions[mb];
                const QuenverMacroblockInfo& got = info.macroblocks[mb];
                SCOPED_TRACE("macroblock " + std::to_string(mb));
                EXPECT_EQ(got.kind, want.kind);
                EXPECT_EQ(got.quantizer, want.quantizer);
                EXPECT_EQ(got.cbp, want.cbp);
                for (int k = 0; k < 4; ++k) {
                    EXPECT_EQ(got.mv[k][0], want.mv[k][0]) << "vector " << k;
                    EXPECT_EQ(got.mv[k][1], want.mv[k][1]) << "vector " << k;
                }
                EXPECT_EQ(got.bits, want.bits);
                bits += got.bits;
                kindsSeen.insert(got.kind);
            }
            EXPECT_EQ(info.pictureBits, bits);
            EXPECT_EQ((info.pictureBits + 7) / 8, bytes.size());
            QuenverPictureInfo viaContext{};
            ASSERT_EQ(DecompressGetPictureInfo(context, &viaContext), 0);
            ExpectSamePicture(viaContext, info);
            typesSeen.insert(info.pictureType);
            versionsSeen.insert(info.version);
        }
        DecompressClose(context);
        H263DecompressClose(decoder);
        EXPECT_EQ(allocator.outstanding(), 0u);
    }
    EXPECT_EQ(kindsSeen, (std::set<int>{kQuenverMbSkipped, kQuenverMbInter, kQuenverMbInterQuant, kQuenverMbInter4V,
                                        kQuenverMbIntra, kQuenverMbIntraQuant}));
    EXPECT_EQ(typesSeen, (std::set<uint32_t>{kPictureIntra, kPictureInter, kPictureDisposable}));
    EXPECT_EQ(versionsSeen, (std::set<uint32_t>{0, 1}));
}

// Failed pictures are marked not valid with their result; a good picture after them is valid
// again; a picture of type 3 reports every macroblock as not coded.
TEST(Inspection, FailedAndEmptyPictures) {
    Encoder encoder;
    std::string error;
    ASSERT_TRUE(encoder.Open(EncoderSettingsFor(64, 48, 5, 0, true, false, false, 0), &error)) << error;
    std::vector<std::vector<unsigned char>> frames;
    YuvPicture picture;
    for (int i = 0; i < 3; ++i) {
        RenderScene(2 * i, 64, 48, &picture);
        std::vector<unsigned char> bytes;
        FrameStats stats;
        ASSERT_TRUE(encoder.EncodeFrame(picture, &bytes, &stats, &error)) << error;
        frames.push_back(bytes);
    }
    quenver::test::TestAllocator allocator;
    void* context = DecompressOpen(64, 48, allocator.get());
    ASSERT_NE(context, nullptr);
    QuenverPictureInfo info{};
    EXPECT_EQ(DecompressGetPictureInfo(context, &info), kQuenverErrorBadData) << "off";
    ASSERT_EQ(DecompressSetInspection(context, 1), 0);
    EXPECT_EQ(DecompressGetPictureInfo(context, &info), kQuenverErrorBadData) << "nothing decoded yet";

    quenver::test::HeaderFields otherSize;
    otherSize.sizeCode = 0;
    otherSize.width = 80;
    otherSize.height = 48;
    quenver::test::StreamWriter resized;
    resized.Header(otherSize);
    quenver::test::HeaderFields empty;
    empty.sizeCode = 0;
    empty.width = 64;
    empty.height = 48;
    empty.type = kPictureEmpty;
    empty.quantizer = 9;
    quenver::test::StreamWriter emptyWriter;
    emptyWriter.Header(empty);

    std::vector<unsigned char> cut(frames[1].begin(), frames[1].begin() + std::ptrdiff_t(frames[1].size() / 2));
    std::vector<unsigned char> garbage = {0x12, 0x34, 0x56, 0x78};
    std::vector<unsigned char> resizedBytes = resized.Bytes();
    std::vector<unsigned char> emptyBytes = emptyWriter.Bytes();
    struct Step {
        const char* name;
        std::vector<unsigned char>* frame;
        int result;
        uint32_t width;
    };
    Step steps[] = {
        {"intra", &frames[0], 0, 64},
        {"inter cut in half", &cut, kQuenverErrorBadData, 64},
        {"inter", &frames[1], 0, 64},
        {"not a picture", &garbage, kQuenverErrorBadData, 0},
        {"another size", &resizedBytes, kQuenverErrorSizeChanged, 80},
        {"empty picture", &emptyBytes, 0, 64},
        {"inter after all that", &frames[2], 0, 64},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_EQ(DecompressFrame(context, step.frame->data(), unsigned(step.frame->size()), nullptr), step.result);
        ASSERT_EQ(DecompressGetPictureInfo(context, &info), 0);
        EXPECT_EQ(info.valid, step.result == 0 ? 1 : 0);
        EXPECT_EQ(info.result, step.result);
        EXPECT_EQ(info.width, step.width);
        EXPECT_EQ(info.codedWidth, 64u) << "the records keep the decoder's size";
        EXPECT_EQ(info.mbWidth * info.mbHeight, 12u);
        ASSERT_NE(info.macroblocks, nullptr);
    }
    // The last step is a good inter picture: its records are the encoder's.
    for (std::size_t mb = 0; mb < 12; ++mb) EXPECT_EQ(info.macroblocks[mb].kind, encoder.decisions()[mb].kind);

    ASSERT_EQ(DecompressFrame(context, emptyBytes.data(), unsigned(emptyBytes.size()), nullptr), 0);
    ASSERT_EQ(DecompressGetPictureInfo(context, &info), 0);
    EXPECT_EQ(info.pictureType, kPictureEmpty);
    EXPECT_EQ(info.pictureBits, info.headerBits);
    for (std::size_t mb = 0; mb < 12; ++mb) {
        EXPECT_EQ(info.macroblocks[mb].kind, kQuenverMbSkipped);
        EXPECT_EQ(info.macroblocks[mb].quantizer, 9);
        EXPECT_EQ(info.macroblocks[mb].bits, 0u);
    }

    // Refused before the decoder reads it: still the last call the records describe.
    ASSERT_EQ(DecompressFrame(context, nullptr, 4, nullptr), kQuenverErrorBadData);
    ASSERT_EQ(DecompressGetPictureInfo(context, &info), 0);
    EXPECT_EQ(info.valid, 0);
    EXPECT_EQ(info.result, kQuenverErrorBadData);
    EXPECT_EQ(info.width, 0u);

    ASSERT_EQ(DecompressSetInspection(context, 0), 0);
    EXPECT_EQ(DecompressGetPictureInfo(context, &info), kQuenverErrorBadData) << "switched off";
    DecompressClose(context);
    EXPECT_EQ(allocator.outstanding(), 0u);
}

// Off, decoding allocates nothing for inspection; on, one allocation when switched on and none
// per frame; a failed allocation leaves it off; outputs are the same either way.
TEST(Inspection, AllocatesOnceAndChangesNoOutput) {
    Encoder encoder;
    std::string error;
    ASSERT_TRUE(encoder.Open(EncoderSettingsFor(48, 32, 4, 1, true, true, true, 0), &error)) << error;
    std::vector<std::vector<unsigned char>> frames;
    YuvPicture picture;
    for (int i = 0; i < 5; ++i) {
        RenderScene(i, 48, 32, &picture);
        std::vector<unsigned char> bytes;
        FrameStats stats;
        ASSERT_TRUE(encoder.EncodeFrame(picture, &bytes, &stats, &error)) << error;
        frames.push_back(bytes);
    }
    quenver::test::TestAllocator allocator;
    void* plain = nullptr;
    void* inspected = nullptr;
    ASSERT_EQ(H263DecompressOpen(&plain, 48, 32, allocator.get()), 0);
    ASSERT_EQ(H263DecompressOpen(&inspected, 48, 32, allocator.get()), 0);

    allocator.FailCall(1);
    EXPECT_EQ(H263SetInspection(inspected, 1), kQuenverErrorAllocation);
    QuenverPictureInfo info{};
    EXPECT_EQ(H263GetPictureInfo(inspected, &info), kQuenverErrorBadData) << "stays off";
    const long before = allocator.calls();
    ASSERT_EQ(H263SetInspection(inspected, 1), 0);
    ASSERT_EQ(H263SetInspection(inspected, 1), 0);
    EXPECT_EQ(allocator.calls(), before + 1);
    for (auto& frame : frames) {
        unsigned char** a = nullptr;
        unsigned char** b = nullptr;
        int lumaStride = 0;
        int chromaStride = 0;
        ASSERT_EQ(H263DecompressFrame(plain, frame.data(), int(frame.size()), &a, &lumaStride, &chromaStride), 0);
        ASSERT_EQ(H263DecompressFrame(inspected, frame.data(), int(frame.size()), &b, &lumaStride, &chromaStride), 0);
        for (int row = 0; row < 32; ++row) {
            ASSERT_EQ(std::memcmp(a[0] + row * lumaStride, b[0] + row * lumaStride, 48), 0) << "row " << row;
        }
        for (int row = 0; row < 16; ++row) {
            ASSERT_EQ(std::memcmp(a[1] + row * chromaStride, b[1] + row * chromaStride, 24), 0);
            ASSERT_EQ(std::memcmp(a[2] + row * chromaStride, b[2] + row * chromaStride, 24), 0);
        }
    }
    EXPECT_EQ(allocator.calls(), before + 1) << "no allocation per frame";
    H263DecompressClose(plain);
    H263DecompressClose(inspected);
    EXPECT_EQ(allocator.outstanding(), 0u);
}

}  // namespace
