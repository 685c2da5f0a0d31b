// The deblocking post-filter through the decompression API: it changes only what is shown,
// never what later pictures are predicted from, and the auto mode follows each header's flag.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "quenver/decompress.h"
#include "support/pictures.h"
#include "support/sample_streams.h"
#include "support/test_allocator.h"

namespace {

using Frames = std::vector<std::vector<unsigned char>>;

struct Stream {
    const char* path;
    int width, height;
};

const Stream kStreams[] = {{"samples/pan-352x288.qvv", 352, 288}, {"samples/pan-176x144-v1.qvv", 176, 144}};

// The visible samples of the context's last picture, Y then U then V.
std::vector<unsigned char> Shown(void* context) {
    DecompressPlanes_t p;
    EXPECT_EQ(DecompressGetPlanes(context, &p), 0);
    return quenver::test::VisibleSamples(p);
}

// The bit of a frame's header that holds the deblocking flag: after the start code (17),
// version (5), temporal reference (8), size code (3), a custom size's two fields, and the
// picture type (2).
size_t FlagBit(const std::vector<unsigned char>& frame) {
    auto bit = [&](size_t i) { return (frame[i / 8] >> (7 - i % 8)) & 1; };
    const unsigned sizeCode = unsigned(bit(30) << 2 | bit(31) << 1 | bit(32));
    const size_t custom = sizeCode == 0 ? 16 : sizeCode == 1 ? 32 : 0;  // two 8- or 16-bit fields
    return 33 + custom + 2;
}

void SetFlag(std::vector<unsigned char>& frame, bool on) {
    const size_t i = FlagBit(frame);
    const unsigned char mask = (unsigned char)(0x80u >> (i % 8));
    frame[i / 8] = on ? (unsigned char)(frame[i / 8] | mask) : (unsigned char)(frame[i / 8] & ~mask);
}

TEST(Deblock, FilteredPicturesAreNeverPredictedFrom) {
    for (const Stream& s : kStreams) {
        SCOPED_TRACE(s.path);
        const Frames frames = quenver::test::ReadSampleFrames(s.path);
        ASSERT_FALSE(frames.empty());
        quenver::test::TestAllocator allocator;
        void* plain = DecompressOpen(s.width, s.height, allocator.get());
        void* toggled = DecompressOpen(s.width, s.height, allocator.get());
        int changed = 0;
        for (size_t n = 0; n < frames.size(); ++n) {
            // On for even frames, off for odd ones: an odd frame predicted from a filtered
            // picture would differ from the plain decode.
            const bool on = n % 2 == 0;
            ASSERT_EQ(DecompressSetDeblocking(toggled, on ? kQuenverDeblockOn : kQuenverDeblockOff), 0);
            auto a = frames[n];
            auto b = frames[n];
            ASSERT_EQ(DecompressFrame(plain, a.data(), unsigned(a.size()), nullptr), 0);
            ASSERT_EQ(DecompressFrame(toggled, b.data(), unsigned(b.size()), nullptr), 0);
            const bool same = Shown(plain) == Shown(toggled);
            if (!on) {
                EXPECT_TRUE(same) << "frame " << n;
            }
            changed += same ? 0 : 1;
        }
        EXPECT_GT(changed, 0) << "the filter changed no picture";
        DecompressClose(plain);
        DecompressClose(toggled);
    }
}

TEST(Deblock, AutoFiltersThePicturesWhoseHeaderSetsTheFlag) {
    const Stream& s = kStreams[1];
    Frames frames = quenver::test::ReadSampleFrames(s.path);
    ASSERT_FALSE(frames.empty());
    for (size_t n = 0; n < frames.size(); ++n) SetFlag(frames[n], n % 3 == 1);
    quenver::test::TestAllocator allocator;
    // Off; turned on for exactly the flagged pictures by hand; auto.
    void* contexts[3];
    const int modes[3] = {kQuenverDeblockOff, kQuenverDeblockOff, kQuenverDeblockAuto};
    for (int m = 0; m < 3; ++m) {
        contexts[m] = DecompressOpen(s.width, s.height, allocator.get());
        ASSERT_EQ(DecompressSetDeblocking(contexts[m], modes[m]), 0);
    }
    // The unflagged original decodes as the flagged copy does with the filter off.
    const Frames original = quenver::test::ReadSampleFrames(s.path);
    void* unflagged = DecompressOpen(s.width, s.height, allocator.get());
    int filtered = 0;
    for (size_t n = 0; n < frames.size(); ++n) {
        const bool flagged = n % 3 == 1;
        ASSERT_EQ(DecompressSetDeblocking(contexts[1], flagged ? kQuenverDeblockOn : kQuenverDeblockOff), 0);
        std::vector<unsigned char> shown[3];
        for (int m = 0; m < 3; ++m) {
            auto copy = frames[n];
            ASSERT_EQ(DecompressFrame(contexts[m], copy.data(), unsigned(copy.size()), nullptr), 0);
            shown[m] = Shown(contexts[m]);
        }
        auto copy = original[n];
        ASSERT_EQ(DecompressFrame(unflagged, copy.data(), unsigned(copy.size()), nullptr), 0);
        EXPECT_EQ(Shown(unflagged), shown[0]) << "frame " << n;
        EXPECT_EQ(shown[2], shown[1]) << "frame " << n;
        if (!flagged) {
            EXPECT_EQ(shown[2], shown[0]) << "frame " << n;
        }
        filtered += flagged && shown[2] != shown[0];
    }
    EXPECT_GT(filtered, 0) << "auto filtered no flagged picture";
    for (void* c : contexts) DecompressClose(c);
    DecompressClose(unflagged);
}

TEST(Deblock, ModesOutsideTheListAndNullContextsAreRefused) {
    quenver::test::TestAllocator allocator;
    void* context = DecompressOpen(32, 32, allocator.get());
    EXPECT_EQ(DecompressSetDeblocking(context, 3), kQuenverErrorSettings);
    EXPECT_EQ(DecompressSetDeblocking(context, -1), kQuenverErrorSettings);
    EXPECT_EQ(DecompressSetDeblocking(nullptr, kQuenverDeblockOn), kQuenverErrorSettings);
    // Each of the buffers' allocations failing leaves the filter off and nothing allocated.
    const long before = allocator.outstanding();
    for (long n = 1; n <= 7; ++n) {
        allocator.FailCall(n);
        EXPECT_EQ(DecompressSetDeblocking(context, kQuenverDeblockOn), kQuenverErrorAllocation) << n;
        EXPECT_EQ(allocator.outstanding(), before) << n;
    }
    allocator.FailCall(0);
    EXPECT_EQ(DecompressSetDeblocking(context, kQuenverDeblockOn), 0);
    const long on = long(allocator.outstanding());
    EXPECT_EQ(DecompressSetDeblocking(context, kQuenverDeblockAuto), 0);
    EXPECT_EQ(DecompressSetDeblocking(context, kQuenverDeblockOff), 0);
    EXPECT_EQ(DecompressSetDeblocking(context, kQuenverDeblockOn), 0);
    EXPECT_EQ(long(allocator.outstanding()), on);  // the buffers stay until the close
    DecompressClose(context);
}

// The filtered picture shown last stays readable after the filter is turned off and a frame
// fails (the context keeps showing it).
TEST(Deblock, TurningItOffKeepsTheShownPictureValid) {
    const Stream& s = kStreams[1];
    const Frames frames = quenver::test::ReadSampleFrames(s.path);
    ASSERT_FALSE(frames.empty());
    quenver::test::TestAllocator allocator;
    void* context = DecompressOpen(s.width, s.height, allocator.get());
    ASSERT_EQ(DecompressSetDeblocking(context, kQuenverDeblockOn), 0);
    auto frame = frames[0];
    ASSERT_EQ(DecompressFrame(context, frame.data(), unsigned(frame.size()), nullptr), 0);
    const std::vector<unsigned char> shown = Shown(context);
    ASSERT_EQ(DecompressSetDeblocking(context, kQuenverDeblockOff), 0);
    unsigned char garbage[4] = {1, 2, 3, 4};
    EXPECT_NE(DecompressFrame(context, garbage, sizeof garbage, nullptr), 0);
    EXPECT_EQ(Shown(context), shown);
    DecompressClose(context);
}

}  // namespace
