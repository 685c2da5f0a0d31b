// A multi-frame stream (intra, inter, disposable, inter) decoded through the whole host chain
// into BGRA images and 16-bit blits, against the same stream decoded by the frame driver and
// converted pixel by pixel with the direct BT.601 formula.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "quenver/quenver.h"
#include "support/host_emulation.h"
#include "support/pictures.h"
#include "support/test_allocator.h"

namespace {

using namespace quenver::test;

// Channels are plain ints; Bt601 clamps each to 0..255, and the packers below rely on that range
// to keep fields from overlapping.
struct Rgb {
    int r, g, b;
};

// ITU-R BT.601, studio-range input, 8.8 fixed point.
Rgb Bt601(int y, int u, int v) {
    // Luma is clamped to 16..235 before scaling: 16 gives (4768 - 4767) >> 8 = 0, and 235 gives
    // 65263 >> 8 = 254, so white comes out as 254, not 255.
    const int l = (298 * std::clamp(y, 16, 235) - 4767) >> 8;
    const int cb = std::clamp(u - 128, -112, 112);
    const int cr = std::clamp(v - 128, -112, 112);
    // Green rounds its two chroma terms separately, and blue has no rounding term. Merging the
    // green terms changes results: cb = -1, cr = -3 gives 0 + 2 = 2 here, but (724 + 128) >> 8 = 3
    // when summed first. The comparisons are exact, so such a difference would fail the test.
    return {std::clamp(l + ((409 * cr + 128) >> 8), 0, 255),
            std::clamp(l + ((-100 * cb + 128) >> 8) + ((-208 * cr + 128) >> 8), 0, 255),
            std::clamp(l + ((516 * cb) >> 8), 0, 255)};
}

uint32_t Bgra(Rgb c) { return 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b); }

uint16_t Pixel16(Rgb c, int format) {
    switch (format) {
        case 5:  // green keeps five bits, in bits 6..10
            // Bit 5 stays zero, so white (254 in each channel) packs to 0xFFDF.
            return uint16_t((c.r >> 3) << 11 | (c.g >> 3) << 6 | (c.b >> 3));
        case 6:
            // The top nibble is always set, and each channel keeps its upper four bits.
            return uint16_t(0xF000 | (c.r >> 4) << 8 | (c.g >> 4) << 4 | (c.b >> 4));
        default:
            // Format 4 lands here: five bits per channel with bit 15 clear.
            return uint16_t((c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3));
    }
}

TEST(EndToEnd, HostChainMatchesTheDecoderAndTheDirectFormula) {
    constexpr int kWidth = 176, kHeight = 144;
    const int mbs = kQcifMacroblocks;
    std::vector<std::vector<unsigned char>> stream = {
        TexturedIntraPicture(PictureFields(kSizeCodeQcif, kPictureIntra), mbs, 11),
        PanInterPicture(PictureFields(kSizeCodeQcif, kPictureInter), mbs, 3, -5),
        PanInterPicture(PictureFields(kSizeCodeQcif, kPictureDisposable), mbs, -7, 2),
        PanInterPicture(PictureFields(kSizeCodeQcif, kPictureInter), mbs, 1, 1),
    };

    // The reference decoder has its own allocator, so the counts checked at the end cover the host
    // chain alone.
    TestAllocator reference;
    void* decoder = nullptr;
    ASSERT_EQ(H263DecompressOpen(&decoder, kWidth, kHeight, reference.get()), 0);

    TestAllocator host;
    {
        HostSession session(host);
        IVideoDecompressorInstance* instance = session.CreateDecompressor();
        ASSERT_NE(instance, nullptr);
        const IVideoDecompressorInstanceFunctions* table = instance->functions;
        for (size_t f = 0; f < stream.size(); ++f) {
            // The decoder gets a private copy because stream[f] is read again below to build the
            // host's input.
            std::vector<unsigned char> exact(stream[f]);
            unsigned char** planes = nullptr;
            int lumaStride = 0, chromaStride = 0;
            ASSERT_EQ(H263DecompressFrame(decoder, exact.data(), int(exact.size()), &planes, &lumaStride,
                                          &chromaStride),
                      0);
            // Each 2x2 block of luma shares one chroma sample: pixel (5, 3) reads chroma column 2,
            // row 1. Rows are addressed by the strides the decoder returned, not by the picture
            // width.
            auto pixel = [&](int x, int y) {
                return Bt601(planes[0][y * lumaStride + x], planes[1][(y / 2) * chromaStride + x / 2],
                             planes[2][(y / 2) * chromaStride + x / 2]);
            };

            // Slot 2 with a frame-type byte and an image; the first frame re-creates the context.
            const std::vector<unsigned char> bytes = WithFrameType(f == 0 ? 0x10 : 0x20, stream[f]);
            HostFrame frame(bytes, false);
            frame.WantImage(kWidth, kHeight);
            ASSERT_EQ(table->DecompressFrame(instance, &frame.record), 1) << "frame " << f;
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    // Image rows are packed with no padding, so row 2 starts at index 352.
                    ASSERT_EQ(frame.image[size_t(y) * kWidth + x], Bgra(pixel(x, y)))
                        << "frame " << f << " at " << x << "," << y;
                }
            }
            // Slots 3 and 5: whole rows, 32-bit and in each 16-bit format.
            std::vector<unsigned long> row32(kWidth);
            std::vector<unsigned short> row16(kWidth);
            // The odd step visits both even and odd rows, 21 in all from 0 to 140, so both lines
            // of a chroma pair get tested.
            for (int y = 0; y < kHeight; y += 7) {
                IVideoBlitTo32Struct blit32{0, y, kWidth, row32.data()};
                ASSERT_EQ(table->BlitTo32(instance, &blit32), 1);
                // unsigned long is 64 bits wide on some platforms, so only the low 32 bits are
                // compared.
                for (int x = 0; x < kWidth; ++x) ASSERT_EQ(uint32_t(row32[size_t(x)]), Bgra(pixel(x, y)));
                for (int format : {4, 5, 6}) {
                    IVideoBlitTo16Struct blit16{0, y, kWidth, row16.data(), format};
                    ASSERT_EQ(table->BlitTo16(instance, &blit16), 1);
                    for (int x = 0; x < kWidth; ++x) {
                        ASSERT_EQ(row16[size_t(x)], Pixel16(pixel(x, y), format))
                            << "frame " << f << " format " << format << " at " << x << "," << y;
                    }
                }
            }
        }
        session.DestroyDecompressor(instance);
    }
    H263DecompressClose(decoder);
    // Read only after the inner scope has ended, so whatever the session releases on destruction
    // is already counted.
    EXPECT_EQ(host.outstanding(), 0u);
    EXPECT_EQ(host.liveObjects(), 0);
}

}  // namespace
