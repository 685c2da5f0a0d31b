// Error concealment through the decompression and stream APIs: a picture cut inside a chosen
// macroblock keeps exactly the macroblocks decoded before it, reports where it stopped and how
// many it filled, becomes the reference, and the next intra picture is exact again.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "quenver/decompress.h"
#include "quenver/inspect.h"
#include "quenver/stream.h"
#include "support/pictures.h"
#include "support/sample_streams.h"
#include "support/test_allocator.h"

namespace {

using Frames = std::vector<std::vector<unsigned char>>;
using Picture = std::vector<unsigned char>;

constexpr const char* kStream = "samples/pan-352x288.qvv";  // intra every 10th, INTER4V
constexpr int kWidth = 352, kHeight = 288, kColumns = kWidth / 16, kMacroblocks = kColumns * (kHeight / 16);

Picture Shown(void* context) {
    DecompressPlanes_t p;
    EXPECT_EQ(DecompressGetPlanes(context, &p), 0);
    return quenver::test::VisibleSamples(p);
}

// Whether macroblock mb's samples (luma 16 x 16, both chroma 8 x 8) are the same in a and b.
bool SameMacroblock(const Picture& a, const Picture& b, int mb) {
    const int x = 16 * (mb % kColumns), y = 16 * (mb / kColumns);
    const size_t chroma = size_t(kWidth) * kHeight, plane = size_t(kWidth / 2) * (kHeight / 2);
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 16; ++c) {
            const size_t i = size_t(y + r) * kWidth + size_t(x + c);
            if (a[i] != b[i]) return false;
        }
    }
    for (int p = 0; p < 2; ++p) {
        for (int r = 0; r < 8; ++r) {
            for (int c = 0; c < 8; ++c) {
                const size_t i = chroma + p * plane + size_t(y / 2 + r) * (kWidth / 2) + size_t(x / 2 + c);
                if (a[i] != b[i]) return false;
            }
        }
    }
    return true;
}

// The clean decode: every picture, and each frame's macroblock records (start bit, kind).
struct Clean {
    std::vector<Picture> pictures;
    std::vector<std::vector<uint32_t>> mbStart;  // bit of each macroblock's start, then the end
    std::vector<std::vector<uint8_t>> mbKind;
    std::vector<uint32_t> types;
};

Clean DecodeClean(const Frames& frames) {
    Clean clean;
    quenver::test::TestAllocator allocator;
    void* context = DecompressOpen(kWidth, kHeight, allocator.get());
    EXPECT_EQ(DecompressSetInspection(context, 1), 0);
    for (auto frame : frames) {
        EXPECT_EQ(DecompressFrame(context, frame.data(), unsigned(frame.size()), nullptr), 0);
        clean.pictures.push_back(Shown(context));
        QuenverPictureInfo info;
        EXPECT_EQ(DecompressGetPictureInfo(context, &info), 0);
        std::vector<uint32_t> starts{info.headerBits};
        std::vector<uint8_t> kinds;
        for (int mb = 0; mb < kMacroblocks; ++mb) {
            starts.push_back(starts.back() + info.macroblocks[mb].bits);
            kinds.push_back(info.macroblocks[mb].kind);
        }
        clean.mbStart.push_back(starts);
        clean.mbKind.push_back(kinds);
        clean.types.push_back(info.pictureType);
    }
    DecompressClose(context);
    return clean;
}

struct Damage {
    const char* name;
    uint32_t type;  // picture type of the damaged frame
    int where;      // 0 first, 1 middle, 2 last macroblock, 3 below an INTER4V macroblock
};

// The frame (of `type`, not the first intra) and macroblock of a damage case.
bool Choose(const Clean& clean, const Damage& d, size_t* frame, int* mb) {
    for (size_t n = 1; n < clean.types.size(); ++n) {
        if (clean.types[n] != d.type) continue;
        if (d.where < 3) {
            *frame = n;
            *mb = d.where == 0 ? 0 : d.where == 1 ? kMacroblocks / 2 : kMacroblocks - 1;
            return true;
        }
        for (int m = kColumns; m < kMacroblocks; ++m) {
            if (clean.mbKind[n][size_t(m - kColumns)] == kQuenverMbInter4V &&
                clean.mbKind[n][size_t(m)] != kQuenverMbSkipped) {
                *frame = n;
                *mb = m;
                return true;
            }
        }
    }
    return false;
}

TEST(Concealment, PicturesCutInsideAMacroblock) {
    const Frames frames = quenver::test::ReadSampleFrames(kStream);
    ASSERT_FALSE(frames.empty());
    const Clean clean = DecodeClean(frames);
    const Damage cases[] = {
        {"intra, first macroblock", 0, 0}, {"intra, middle", 0, 1},
        {"intra, last macroblock", 0, 2},  {"inter, first macroblock", 1, 0},
        {"inter, middle", 1, 1},           {"inter, last macroblock", 1, 2},
        {"disposable, middle", 2, 1},      {"inter, below a four-vector macroblock", 1, 3},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.name);
        size_t n = 0;
        int mb = 0;
        ASSERT_TRUE(Choose(clean, d, &n, &mb));
        // Cut inside macroblock mb: its last bit is past the data. The first macroblock that
        // cannot finish is where decoding stops (mb, or one before it ending past the cut).
        const std::vector<uint32_t>& starts = clean.mbStart[n];
        const size_t bytes = (starts[size_t(mb) + 1] - 1) / 8;
        int stop = 0;
        while (starts[size_t(stop) + 1] <= 8 * bytes) ++stop;
        ASSERT_LE(stop, mb);

        quenver::test::TestAllocator allocator;
        void* context = DecompressOpen(kWidth, kHeight, allocator.get());
        void* plain = DecompressOpen(kWidth, kHeight, allocator.get());  // concealment off
        ASSERT_EQ(DecompressSetConcealment(context, 1), 0);
        ASSERT_EQ(DecompressSetInspection(context, 1), 0);
        for (size_t k = 0; k < frames.size(); ++k) {
            auto frame = frames[k];
            if (k == n) frame.resize(bytes);
            auto copy = frame;
            const int result = DecompressFrame(context, frame.data(), unsigned(frame.size()), nullptr);
            // A failure is reported as without concealment (whose code may be a later read's).
            ASSERT_EQ(result != 0, DecompressFrame(plain, copy.data(), unsigned(copy.size()), nullptr) != 0)
                << "frame " << k;
            DecompressDamage_t damage{sizeof(DecompressDamage_t), 0, 0, 0};
            ASSERT_EQ(DecompressGetDamage(context, &damage), 0);
            if (k != n) {
                ASSERT_EQ(result, 0) << "frame " << k;
                EXPECT_EQ(damage.stopMacroblock, -1);
                EXPECT_EQ(damage.concealedMacroblocks, 0u);
                // Exact again from the next intra picture on.
                if (k > n && clean.types[k] == 0) {
                    EXPECT_EQ(Shown(context), clean.pictures[k]) << "intra frame " << k;
                    break;
                }
                continue;
            }
            EXPECT_NE(result, 0);
            EXPECT_EQ(damage.stopMacroblock, stop);
            EXPECT_EQ(damage.stopBit, starts[size_t(stop)]);
            EXPECT_EQ(damage.concealedMacroblocks, uint32_t(kMacroblocks - stop));
            const Picture shown = Shown(context);
            for (int m = 0; m < stop; ++m)
                ASSERT_TRUE(SameMacroblock(shown, clean.pictures[k], m)) << "macroblock " << m;
            QuenverPictureInfo info;
            ASSERT_EQ(DecompressGetPictureInfo(context, &info), 0);
            EXPECT_EQ(info.result, result);
            for (int m = 0; m < kMacroblocks; ++m) {
                ASSERT_EQ(info.macroblocks[m].kind == kQuenverMbConcealed, m >= stop) << "macroblock " << m;
            }
        }
        DecompressClose(context);
        DecompressClose(plain);
    }
}

// A header cut short is no picture to conceal: the failure is as with concealment off.
TEST(Concealment, HeaderCutShortIsNotConcealed) {
    const Frames frames = quenver::test::ReadSampleFrames(kStream);
    ASSERT_GT(frames.size(), 2u);
    quenver::test::TestAllocator allocator;
    void* context = DecompressOpen(kWidth, kHeight, allocator.get());
    ASSERT_EQ(DecompressSetConcealment(context, 1), 0);
    auto first = frames[0];
    ASSERT_EQ(DecompressFrame(context, first.data(), unsigned(first.size()), nullptr), 0);
    const Picture before = Shown(context);
    auto cut = frames[1];
    cut.resize(5);  // start code, version, temporal reference, size: the type and more missing
    EXPECT_NE(DecompressFrame(context, cut.data(), unsigned(cut.size()), nullptr), 0);
    DecompressDamage_t damage{sizeof(DecompressDamage_t), 0, 0, 0};
    ASSERT_EQ(DecompressGetDamage(context, &damage), 0);
    EXPECT_EQ(damage.concealedMacroblocks, 0u);
    EXPECT_EQ(Shown(context), before);
    DecompressDamage_t wrong{4, 0, 0, 0};
    EXPECT_EQ(DecompressGetDamage(context, &wrong), kQuenverErrorSettings);
    DecompressClose(context);
}

// The stream API: a concealed picture is in the record with its failure.
TEST(Concealment, StreamRecordsAConcealedPicture) {
    const Frames frames = quenver::test::ReadSampleFrames(kStream);
    ASSERT_GT(frames.size(), 2u);
    quenver::test::TestAllocator allocator;
    QuenverStream_t* stream = QuenverStreamOpen(allocator.get(), nullptr);
    ASSERT_EQ(QuenverStreamSetConcealment(stream, 1), 0);
    QuenverStreamPicture_t picture;
    ASSERT_EQ(QuenverStreamDecode(stream, frames[0].data(), frames[0].size(), nullptr, &picture), 0);
    const size_t half = frames[1].size() / 2;
    EXPECT_NE(QuenverStreamDecode(stream, frames[1].data(), half, nullptr, &picture), 0);
    EXPECT_EQ(picture.content, uint32_t(kQuenverContentConcealed));
    EXPECT_NE(picture.result, 0);
    EXPECT_NE(picture.planes.y, nullptr);
    EXPECT_EQ(picture.validUntilFrame, picture.frame + (picture.pictureType == 2 ? 1 : 2));
    DecompressDamage_t damage{sizeof(DecompressDamage_t), 0, 0, 0};
    ASSERT_EQ(QuenverStreamGetDamage(stream, &damage), 0);
    EXPECT_GT(damage.concealedMacroblocks, 0u);
    EXPECT_GT(damage.stopMacroblock, 0);
    ASSERT_EQ(QuenverStreamDecode(stream, frames[2].data(), frames[2].size(), nullptr, &picture), 0);
    ASSERT_EQ(QuenverStreamGetDamage(stream, &damage), 0);
    EXPECT_EQ(damage.stopMacroblock, -1);
    EXPECT_EQ(damage.concealedMacroblocks, 0u);
    QuenverStreamClose(stream);
}

}  // namespace
