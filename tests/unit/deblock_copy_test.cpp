// The deblocking post-filter's shown copies, end to end: every picture the decoder hands out with
// the filter on is, for an intra picture, the whole picture filtered, and otherwise its skipped
// macroblocks as the picture shown before (whatever filtering reached them then) and the others
// as decoded, filtered along their sides and through the intra and coded ones; over encoded
// streams with large still areas and partial changes (skipped runs, quantiser changes, four
// vectors, disposable, failed and concealed pictures, a picture of another size).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../../tools/encoder/encoder.h"
#include "decoder/decoder_instance.h"
#include "filter/deblock.h"
#include "support/deblock_reference.h"
#include "quenver/decoder.h"
#include "quenver/inspect.h"
#include "support/encoder_settings.h"
#include "support/test_allocator.h"

namespace {

using quenver::tools::Encoder;
using quenver::tools::YuvPicture;

constexpr int kWidth = 176, kHeight = 144, kFrames = 14;

// A still textured background (steps between blocks for the filter to work on) with a 16x16
// square moving 3 samples a frame, resting during frames 5..8 (skipped runs).
void RenderStill(int index, int w, int h, YuvPicture* p) {
    p->Allocate(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const unsigned hash = (unsigned(x) * 73856093u) ^ (unsigned(y) * 19349663u);
            p->y[size_t(y) * w + x] = (unsigned char)(60 + (x * 2 + y) % 120 + int(hash >> 28));
        }
    }
    for (int y = 0; y < p->chromaHeight(); ++y) {
        for (int x = 0; x < p->chromaWidth(); ++x) {
            p->u[size_t(y) * p->chromaWidth() + x] = (unsigned char)(100 + x % 40);
            p->v[size_t(y) * p->chromaWidth() + x] = (unsigned char)(150 - y % 30);
        }
    }
    const int step = index < 5 ? index : index < 9 ? 5 : index - 4;
    // In a picture wider than 64 macroblocks, across the columns 63 and 64.
    const int sx = (w > 1024 ? 1000 : 20) + 3 * step, sy = (h > 48 ? 30 : 8) + 2 * step;
    for (int y = sy; y < sy + 16 && y < h; ++y) {
        for (int x = sx; x < sx + 16 && x < w; ++x) p->y[size_t(y) * w + x] = 230;
    }
}

enum Damage { kNone, kCut, kCutConcealed, kOtherSize };

struct Case {
    const char* name;
    quenver::tools::EncoderSettings settings;
    bool quantSteps;  // the header quantiser changes every third frame
    Damage damage;    // done to frame 6
};

std::vector<std::vector<unsigned char>> Encode(const Case& c) {
    Encoder encoder;
    std::string error;
    EXPECT_TRUE(encoder.Open(c.settings, &error)) << error;
    std::vector<std::vector<unsigned char>> frames;
    YuvPicture picture;
    for (int n = 0; n < kFrames; ++n) {
        if (c.quantSteps) encoder.SetQuantizer(n / 3 % 2 == 0 ? 6 : 14);
        RenderStill(n, c.settings.width, c.settings.height, &picture);
        std::vector<unsigned char> out;
        quenver::tools::FrameStats stats;
        EXPECT_TRUE(encoder.EncodeFrame(picture, &out, &stats, &error)) << error;
        frames.push_back(out);
    }
    return frames;
}

TEST(DeblockCopy, HandedOutPicturesFollowTheShownOnes) {
    using quenver::test::EncoderSettingsFor;
    const Case cases[] = {
        {"still with a moving square", EncoderSettingsFor(kWidth, kHeight, 10, 0, false, false, false, 0), false,
         kNone},
        {"adaptive quantiser, four vectors", EncoderSettingsFor(kWidth, kHeight, 8, 1, true, true, false, 0), false,
         kNone},
        {"disposable pictures, intra every 5", EncoderSettingsFor(kWidth, kHeight, 10, 0, false, false, true, 5), false,
         kNone},
        {"header quantiser changes", EncoderSettingsFor(kWidth, kHeight, 8, 0, false, true, false, 0), true, kNone},
        {"a picture cut short", EncoderSettingsFor(kWidth, kHeight, 10, 0, false, false, false, 0), false, kCut},
        {"a cut picture concealed", EncoderSettingsFor(kWidth, kHeight, 10, 0, false, true, true, 0), false,
         kCutConcealed},
        {"a picture of another size", EncoderSettingsFor(kWidth, kHeight, 10, 0, false, false, false, 0), false,
         kOtherSize},
        {"wider than 64 macroblocks", EncoderSettingsFor(1104, 48, 10, 0, false, false, false, 0), false, kNone},
    };
    using quenver::detail::kDeblockEdgesInside;
    using quenver::detail::kDeblockQuantBits;
    using quenver::test::kDeblockEdgeAbove;
    using quenver::test::kDeblockEdgeLeft;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto frames = Encode(c);
        ASSERT_EQ(frames.size(), size_t(kFrames));
        if (c.damage == kCut || c.damage == kCutConcealed) frames[6].resize(frames[6].size() / 2);
        if (c.damage == kOtherSize) {
            Case other = c;
            other.settings.width = 96;
            other.settings.height = 64;
            frames[6] = Encode(other)[0];
        }
        quenver::test::TestAllocator allocator;
        void* handle = nullptr;
        ASSERT_EQ(H263DecompressOpen(&handle, c.settings.width, c.settings.height, allocator.get()), 0);
        auto* instance = static_cast<DecodeInstance_t*>(handle);
        ASSERT_EQ(quenver::detail::SetDeblockMode(instance, quenver::detail::kDeblockOn), 0);
        ASSERT_EQ(H263SetInspection(handle, 1), 0);
        instance->conceal = c.damage == kCutConcealed ? 1 : 0;
        const int cw = instance->codedWidth, ch = instance->codedHeight, columns = cw / 16;
        const int strides[3] = {instance->lumaStride, instance->chromaStride, instance->chromaStride};
        const int heights[3] = {ch, ch / 2, ch / 2};
        // The pictures shown last from each frame buffer's copy: an inter picture's skipped
        // macroblocks come from the one of its reference.
        std::vector<unsigned char> shownOf[2][3];
        int compared = 0, taken = 0, changed = 0;
        for (int n = 0; n < kFrames; ++n) {
            const int k = instance->currentFrame;
            std::vector<unsigned char> data = frames[n];
            unsigned int type = 0;
            const bool headerRead = GetFrameAttributes(handle, data.data(), unsigned(data.size()), &type, nullptr,
                                                       nullptr) == 0;
            unsigned char** planes = nullptr;
            int lumaStride = 0, chromaStride = 0;
            const int result = H263DecompressFrame(handle, data.data(), int(data.size()), &planes, &lumaStride,
                                                   &chromaStride);
            if (n != 6 || c.damage == kNone) {
                ASSERT_EQ(result, 0) << "frame " << n;
            }
            if (planes == nullptr) continue;  // a failure without concealment hands out nothing
            // The filter's quantisers are those the decoded macroblocks were dequantised with.
            for (int m = 0; m < instance->mbCount; ++m) {
                const QuenverMacroblockInfo& info = instance->mbInfo[m];
                if (info.kind == kQuenverMbConcealed) continue;
                ASSERT_EQ(instance->mbQuant[m] & kDeblockQuantBits, info.quantizer)
                    << "frame " << n << " macroblock " << m;
            }
            // The expected picture: the decoded macroblocks, skipped ones from the picture shown
            // before (none for the stream's first picture or after an intra one: then all are
            // decoded), the edges filtered as the entries mark them (all for an intra picture).
            ASSERT_TRUE(headerRead);
            const bool whole = shownOf[k ^ 1][0].empty() || type == 0;
            std::vector<uint8_t> quant(instance->mbQuant, instance->mbQuant + instance->mbCount);
            std::vector<unsigned char> expected[3];
            unsigned char* dest[3];
            for (int p = 0; p < 3; ++p) {
                const int m = p == 0 ? 16 : 8;
                expected[p].assign(instance->frame[k][p], instance->frame[k][p] + size_t(strides[p]) * heights[p]);
                for (int mb = 0; mb < instance->mbCount && !whole; ++mb) {
                    if (instance->mbSame[mb] != instance->sameStamp) continue;
                    for (int y = 0; y < m; ++y) {
                        const size_t at = size_t((mb / columns) * m + y) * strides[p] + size_t((mb % columns) * m);
                        std::copy_n(shownOf[k ^ 1][p].begin() + long(at), m, expected[p].begin() + long(at));
                    }
                    taken += p == 0;
                }
                dest[p] = expected[p].data();
            }
            if (!whole) {
                // Along the sides of every macroblock not skipped, through the intra and coded ones
                // (which the decoder marks).
                const auto skipped = [&](int mb) { return instance->mbSame[mb] == instance->sameStamp; };
                for (int mb = 0; mb < instance->mbCount; ++mb) {
                    const bool coded = instance->mbType[mb] >= 2 || (quant[mb] & kDeblockEdgesInside) != 0;
                    EXPECT_FALSE(skipped(mb) && coded) << "frame " << n << " macroblock " << mb;
                    if (mb >= columns && !(skipped(mb) && skipped(mb - columns))) quant[mb] |= kDeblockEdgeAbove;
                    if (mb % columns != 0 && !(skipped(mb) && skipped(mb - 1))) quant[mb] |= kDeblockEdgeLeft;
                }
            }
            quenver::test::DeblockPictureSimply(dest, cw, ch, strides[0], strides[1], quant.data(), !whole);
            for (int p = 0; p < 3; ++p) {
                const int width = p == 0 ? cw : cw / 2;
                int wrong = 0;
                for (int y = 0; y < heights[p]; ++y) {
                    for (int x = 0; x < width; ++x) {
                        const ptrdiff_t at = ptrdiff_t(y) * strides[p] + x;
                        wrong += planes[p][at] != expected[p][size_t(at)];
                        changed += instance->frame[k][p][at] != expected[p][size_t(at)];
                    }
                }
                EXPECT_EQ(wrong, 0) << "frame " << n << " plane " << p << " (samples that differ)";
                shownOf[k][p] = expected[p];
            }
            ++compared;
        }
        EXPECT_GE(compared, kFrames - 1);
        EXPECT_GT(changed, 0) << "the filter changed nothing";
        EXPECT_GT(taken, 0) << "no macroblock came from the picture shown before";
        H263DecompressClose(handle);
    }
}

}  // namespace
