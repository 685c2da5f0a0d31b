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

// Binds kScene, so the tests below pick a picture by index and size alone.
void RenderScene(int index, int w, int h, YuvPicture* p) { quenver::test::RenderScene(kScene, index, w, h, p); }

// The pictures of scenes 0, step, 2 step, ... (count of them) through `encoder`, opened with
// `settings`; empty, with a failure recorded, when the encoder refuses.
std::vector<std::vector<unsigned char>> EncodedScenes(Encoder& encoder, const EncoderSettings& settings, int count,
                                                      int step = 1) {
    std::string error;
    std::vector<std::vector<unsigned char>> frames;
    if (!encoder.Open(settings, &error)) {
        ADD_FAILURE() << error;
        // ADD_FAILURE is used because gtest's ASSERT macros need a function returning void. The
        // empty result is the caller's signal to stop, which is why each caller asserts
        // frames.size() first.
        return {};
    }
    YuvPicture picture;
    for (int i = 0; i < count; ++i) {
        // With step 2 and count 3 the indexes are 0, 2 and 4; with the default step they are
        // consecutive.
        RenderScene(step * i, settings.width, settings.height, &picture);
        std::vector<unsigned char> bytes;
        FrameStats stats;
        if (!encoder.EncodeFrame(picture, &bytes, &stats, &error)) {
            ADD_FAILURE() << "picture " << i << ": " << error;
            return {};
        }
        // The frames form one sequence from one encoder, so they must be decoded in this order.
        // After the last one, the caller's encoder still holds the decisions for that picture.
        frames.push_back(bytes);
    }
    return frames;
}

// The visible samples of two decoders' planes (Y, U, V) of a width x height picture are equal.
::testing::AssertionResult SamePlanes(unsigned char* const* a, unsigned char* const* b, int lumaStride,
                                      int chromaStride, int width, int height) {
    for (int plane = 0; plane < 3; ++plane) {
        // Both planes share one stride pair, so the two decoders must lay out their planes alike.
        const int stride = plane == 0 ? lumaStride : chromaStride;
        // Chroma is halved both ways: a 48x32 picture compares 24x16 samples in U and in V. An odd
        // size would round down.
        const int w = plane == 0 ? width : width / 2;
        const int h = plane == 0 ? height : height / 2;
        for (int row = 0; row < h; ++row) {
            // Only the visible width of a row is compared; bytes between it and the stride may
            // differ.
            if (std::memcmp(a[plane] + row * stride, b[plane] + row * stride, std::size_t(w)) != 0) {
                return ::testing::AssertionFailure() << "plane " << plane << " row " << row;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

void ExpectSamePicture(const QuenverPictureInfo& a, const QuenverPictureInfo& b) {
    EXPECT_EQ(a.valid, b.valid);
    EXPECT_EQ(a.result, b.result);
    EXPECT_EQ(a.pictureType, b.pictureType);
    EXPECT_EQ(a.quantizer, b.quantizer);
    EXPECT_EQ(a.headerBits, b.headerBits);
    EXPECT_EQ(a.pictureBits, b.pictureBits);
    // Stops here on a mismatch, because the loop indexes both record arrays with a's count.
    ASSERT_EQ(a.mbWidth * a.mbHeight, b.mbWidth * b.mbHeight);
    for (uint32_t i = 0; i < a.mbWidth * a.mbHeight; ++i) {
        // Compares the whole struct as raw bytes, so any padding in a record has to match as well
        // as its fields.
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
    // These sets gather what all the cases produced together and are checked after the loop. No
    // single case has to show every kind, but dropping or changing one may leave a kind unseen.
    std::set<int> kindsSeen;
    std::set<uint32_t> typesSeen;
    std::set<uint32_t> versionsSeen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Encoder encoder;
        std::string error;
        ASSERT_TRUE(encoder.Open(c.settings, &error)) << error;
        // One allocator serves both the decoder and the context, so the count of zero at the end
        // of the case covers the two of them.
        quenver::test::TestAllocator allocator;
        void* decoder = nullptr;
        ASSERT_EQ(H263DecompressOpen(&decoder, c.settings.width, c.settings.height, allocator.get()), 0);
        // Inspection is never switched on by itself here: turning on syntax accounting also makes
        // H263GetPictureInfo work.
        ASSERT_EQ(H263SetSyntaxAccounting(decoder, 1), 0);
        void* context = DecompressOpen(c.settings.width, c.settings.height, allocator.get());
        ASSERT_NE(context, nullptr);
        ASSERT_EQ(DecompressSetSyntaxAccounting(context, 1), 0);
        YuvPicture picture;
        std::vector<unsigned char> bytes;
        for (int i = 0; i < c.frames; ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            RenderScene(i, c.settings.width, c.settings.height, &picture);
            FrameStats stats;
            // The stats, headerBits() and decisions() read below belong to this picture, so they
            // must be checked before the next EncodeFrame.
            ASSERT_TRUE(encoder.EncodeFrame(picture, &bytes, &stats, &error)) << error;
            unsigned char** planes = nullptr;
            int lumaStride = 0;
            int chromaStride = 0;
            ASSERT_EQ(H263DecompressFrame(decoder, bytes.data(), int(bytes.size()), &planes, &lumaStride,
                                          &chromaStride),
                      0);
            // The context keeps its own decoding state, so it needs every frame too; skipping one
            // would leave later inter pictures predicting from the wrong reference.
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
            // Macroblock counts round up: 99x61 gives (99 + 15) / 16 = 7 across and (61 + 15) / 16
            // = 4 down, so 28 records and a coded width of 112.
            EXPECT_EQ(info.mbWidth, uint32_t((c.settings.width + 15) / 16));
            EXPECT_EQ(info.mbHeight, uint32_t((c.settings.height + 15) / 16));
            EXPECT_EQ(info.codedWidth, info.mbWidth * 16);
            EXPECT_EQ(info.headerBits, encoder.headerBits());
            const std::vector<MacroblockDecision>& decisions = encoder.decisions();
            // Must hold before the loop, which uses the encoder's count to index the decoder's
            // records.
            ASSERT_EQ(decisions.size(), std::size_t(info.mbWidth * info.mbHeight));
            // Running total of the picture's bits: it starts with the header and takes in each
            // macroblock, to be compared with pictureBits.
            uint32_t bits = info.headerBits;
            QuenverPictureSyntax syntax{};
            ASSERT_EQ(H263GetPictureSyntax(decoder, &syntax), 0);
            EXPECT_EQ(syntax.valid, 1);
            EXPECT_EQ(syntax.headerBits, info.headerBits);
            ASSERT_EQ(syntax.mbCount, decisions.size());
            QuenverMacroblockSyntax total{};
            for (std::size_t mb = 0; mb < decisions.size(); ++mb) {
                const MacroblockDecision& want = decisions[mb];
                const QuenverMacroblockInfo& got = info.macroblocks[mb];
                SCOPED_TRACE("macroblock " + std::to_string(mb));
                EXPECT_EQ(got.kind, want.kind);
                EXPECT_EQ(got.quantizer, want.quantizer);
                EXPECT_EQ(got.cbp, want.cbp);
                // All four vectors are compared whatever the kind, so encoder and decoder must
                // also agree on what they store for macroblocks that do not carry four vectors.
                for (int k = 0; k < 4; ++k) {
                    EXPECT_EQ(got.mv[k][0], want.mv[k][0]) << "vector " << k;
                    EXPECT_EQ(got.mv[k][1], want.mv[k][1]) << "vector " << k;
                }
                EXPECT_EQ(got.bits, want.bits);
                const QuenverMacroblockSyntax& element = syntax.macroblocks[mb];
                EXPECT_EQ(element.mode, want.modeBits);
                EXPECT_EQ(element.cbpy, want.cbpyBits);
                EXPECT_EQ(element.dquant, want.dquantBits);
                EXPECT_EQ(element.vectors, want.vectorBits);
                // The elements must split a macroblock's bits without gap or overlap: mode, cbpy,
                // dquant, vectors and the six blocks together have to give got.bits.
                uint32_t sum = element.mode + element.cbpy + element.dquant + element.vectors;
                for (int b = 0; b < 6; ++b) {
                    EXPECT_EQ(element.blocks[b], want.blockBits[b]) << "block " << b;
                    // Levels lie in one array, six blocks to a macroblock: block 3 of macroblock 2
                    // is entry 6 * 2 + 3 = 15.
                    EXPECT_EQ(std::memcmp(syntax.levels[6 * mb + std::size_t(b)].level, want.levels[b], 128), 0)
                        << "levels of block " << b;
                    sum += element.blocks[b];
                    total.blocks[b] += element.blocks[b];
                }
                EXPECT_EQ(sum, got.bits);
                total.mode += element.mode;
                total.vectors += element.vectors;
                bits += got.bits;
                kindsSeen.insert(got.kind);
            }
            EXPECT_EQ(info.pictureBits, bits);
            // The frame ends on a whole byte, so up to seven bits after the last macroblock are
            // not counted: 1001 bits take (1001 + 7) / 8 = 126 bytes.
            EXPECT_EQ((info.pictureBits + 7) / 8, bytes.size());
            // The decoder's own totals are checked against sums built from its macroblock
            // elements, which were themselves matched to the encoder above.
            EXPECT_EQ(syntax.total.mode, total.mode);
            EXPECT_EQ(syntax.total.vectors, total.vectors);
            for (int b = 0; b < 6; ++b) EXPECT_EQ(syntax.total.blocks[b], total.blocks[b]);
            QuenverPictureInfo viaContext{};
            ASSERT_EQ(DecompressGetPictureInfo(context, &viaContext), 0);
            // The two infos point to records of separate decoders, so the contents are compared
            // and not the pointers.
            ExpectSamePicture(viaContext, info);
            QuenverPictureSyntax syntaxViaContext{};
            ASSERT_EQ(DecompressGetPictureSyntax(context, &syntaxViaContext), 0);
            EXPECT_EQ(std::memcmp(&syntaxViaContext.total, &syntax.total, sizeof(syntax.total)), 0);
            EXPECT_EQ(std::memcmp(syntaxViaContext.levels, syntax.levels,
                                  6 * sizeof(QuenverBlockLevels) * syntax.mbCount),
                      0);
            typesSeen.insert(info.pictureType);
            versionsSeen.insert(info.version);
        }
        DecompressClose(context);
        H263DecompressClose(decoder);
        // Checked only after both closes, since either one may still hold memory until then.
        EXPECT_EQ(allocator.outstanding(), 0u);
    }
    // Equality of the whole set demands that each kind occurs at least once and that no other
    // value is ever reported.
    EXPECT_EQ(kindsSeen, (std::set<int>{kQuenverMbSkipped, kQuenverMbInter, kQuenverMbInterQuant, kQuenverMbInter4V,
                                        kQuenverMbIntra, kQuenverMbIntraQuant}));
    EXPECT_EQ(typesSeen, (std::set<uint32_t>{kPictureIntra, kPictureInter, kPictureDisposable}));
    EXPECT_EQ(versionsSeen, (std::set<uint32_t>{0, 1}));
}

// Failed pictures are marked not valid with their result; a good picture after them is valid
// again; a picture of type 3 reports every macroblock as not coded.
TEST(Inspection, FailedAndEmptyPictures) {
    Encoder encoder;
    // At 64x48 the picture is 4 by 3 macroblocks, which is where the count of 12 below comes from.
    std::vector<std::vector<unsigned char>> frames =
        EncodedScenes(encoder, EncoderSettingsFor(64, 48, 5, 0, true, false, false, 0), 3, 2);
    ASSERT_EQ(frames.size(), 3u);
    quenver::test::TestAllocator allocator;
    void* context = DecompressOpen(64, 48, allocator.get());
    ASSERT_NE(context, nullptr);
    QuenverPictureInfo info{};
    // Asking while inspection is off and asking before the first decode give the same error, so a
    // caller cannot tell the two apart by the code alone.
    EXPECT_EQ(DecompressGetPictureInfo(context, &info), kQuenverErrorBadData) << "off";
    ASSERT_EQ(DecompressSetInspection(context, 1), 0);
    EXPECT_EQ(DecompressGetPictureInfo(context, &info), kQuenverErrorBadData) << "nothing decoded yet";

    // A lone header with no macroblock data is enough here, because the size change is reported
    // instead of a decoded picture.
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
    // This type needs nothing after its header, so the header alone is a complete picture that
    // decodes with result 0.
    empty.type = kPictureEmpty;
    empty.quantizer = 9;
    quenver::test::StreamWriter emptyWriter;
    emptyWriter.Header(empty);

    // The front half is kept so that the header survives: the step expects a width of 64 even
    // though the picture fails.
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
    // Failures are placed between good pictures, so each good one shows valid returning to 1. The
    // last column is the width read from the stream: 80 when the header asks for another size, 0
    // when no header could be read.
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
        // The query itself succeeds after a failed picture; the failure is found in info.valid and
        // info.result, so callers must look at those before using the records.
        ASSERT_EQ(DecompressGetPictureInfo(context, &info), 0);
        EXPECT_EQ(info.valid, step.result == 0 ? 1 : 0);
        EXPECT_EQ(info.result, step.result);
        EXPECT_EQ(info.width, step.width);
        EXPECT_EQ(info.codedWidth, 64u) << "the records keep the decoder's size";
        EXPECT_EQ(info.mbWidth * info.mbHeight, 12u);
        // The record array is present even for a failed picture, so the pointer says nothing about
        // whether its contents are valid.
        ASSERT_NE(info.macroblocks, nullptr);
    }
    // The last step is a good inter picture: its records are the encoder's.
    for (std::size_t mb = 0; mb < 12; ++mb) EXPECT_EQ(info.macroblocks[mb].kind, encoder.decisions()[mb].kind);

    // Decoded again straight after an inter picture, so the records must be rewritten: kinds or
    // bits left from that picture would fail the loop below.
    ASSERT_EQ(DecompressFrame(context, emptyBytes.data(), unsigned(emptyBytes.size()), nullptr), 0);
    ASSERT_EQ(DecompressGetPictureInfo(context, &info), 0);
    EXPECT_EQ(info.pictureType, kPictureEmpty);
    EXPECT_EQ(info.pictureBits, info.headerBits);
    for (std::size_t mb = 0; mb < 12; ++mb) {
        EXPECT_EQ(info.macroblocks[mb].kind, kQuenverMbSkipped);
        // The quantiser of a macroblock that is not coded comes from the picture header, which was
        // written with 9.
        EXPECT_EQ(info.macroblocks[mb].quantizer, 9);
        EXPECT_EQ(info.macroblocks[mb].bits, 0u);
    }

    // Refused before the decoder reads it: still the last call the records describe.
    ASSERT_EQ(DecompressFrame(context, nullptr, 4, nullptr), kQuenverErrorBadData);
    ASSERT_EQ(DecompressGetPictureInfo(context, &info), 0);
    // The empty picture before this call was valid with a width of 64, so these values show that a
    // refused call replaces the earlier information.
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
    std::vector<std::vector<unsigned char>> frames =
        EncodedScenes(encoder, EncoderSettingsFor(48, 32, 4, 1, true, true, true, 0), 5);
    ASSERT_EQ(frames.size(), 5u);
    quenver::test::TestAllocator allocator;
    void* plain = nullptr;
    void* inspected = nullptr;
    ASSERT_EQ(H263DecompressOpen(&plain, 48, 32, allocator.get()), 0);
    ASSERT_EQ(H263DecompressOpen(&inspected, 48, 32, allocator.get()), 0);

    // Counts from here, not from the allocator's creation: the next allocation is the one that
    // fails.
    allocator.FailCall(1);
    EXPECT_EQ(H263SetInspection(inspected, 1), kQuenverErrorAllocation);
    QuenverPictureInfo info{};
    EXPECT_EQ(H263GetPictureInfo(inspected, &info), kQuenverErrorBadData) << "stays off";
    // Taken after the failed attempt, so that only successful switching on is counted from here.
    const long before = allocator.calls();
    ASSERT_EQ(H263SetInspection(inspected, 1), 0);
    // Switching on twice succeeds but must not allocate a second time; the count below allows one
    // call for the pair.
    ASSERT_EQ(H263SetInspection(inspected, 1), 0);
    EXPECT_EQ(allocator.calls(), before + 1);
    for (auto& frame : frames) {
        unsigned char** a = nullptr;
        unsigned char** b = nullptr;
        int lumaStride = 0;
        int chromaStride = 0;
        // Both decoders get every frame in order, so they predict from the same references. The
        // strides are overwritten by the second call and then used for both pictures.
        ASSERT_EQ(H263DecompressFrame(plain, frame.data(), int(frame.size()), &a, &lumaStride, &chromaStride), 0);
        ASSERT_EQ(H263DecompressFrame(inspected, frame.data(), int(frame.size()), &b, &lumaStride, &chromaStride), 0);
        ASSERT_TRUE(SamePlanes(a, b, lumaStride, chromaStride, 48, 32));
    }
    EXPECT_EQ(allocator.calls(), before + 1) << "no allocation per frame";
    H263DecompressClose(plain);
    H263DecompressClose(inspected);
    EXPECT_EQ(allocator.outstanding(), 0u);
}

// Damaged frames (cut, bytes flipped) through a decoder with syntax accounting and one without:
// the same results and pictures, and on every picture that decodes, a walk that agrees with the
// decoder macroblock by macroblock (valid, each macroblock's elements adding up to its bits).
TEST(SyntaxAccounting, DamagedFramesChangeNoResultAndAddUp) {
    Encoder encoder;
    std::vector<std::vector<unsigned char>> frames =
        EncodedScenes(encoder, EncoderSettingsFor(96, 64, 3, 1, true, true, true, 4), 8);
    ASSERT_EQ(frames.size(), 8u);
    quenver::test::TestAllocator allocator;
    void* plain = nullptr;
    void* counted = nullptr;
    ASSERT_EQ(H263DecompressOpen(&plain, 96, 64, allocator.get()), 0);
    ASSERT_EQ(H263DecompressOpen(&counted, 96, 64, allocator.get()), 0);
    ASSERT_EQ(H263SetSyntaxAccounting(counted, 1), 0);
    // A fixed seed makes the damage the same on every run, so a failing round and frame can be
    // reproduced.
    uint32_t seed = 1;
    int decoded = 0;
    // The round modulo 3 picks the damage: round 3 leaves the frames whole, round 4 cuts them and
    // round 5 flips bits in them.
    for (int round = 0; round < 40; ++round) {
        for (std::size_t f = 0; f < frames.size(); ++f) {
            // Works on a copy, so damage does not build up in the encoded frames from one round to
            // the next.
            std::vector<unsigned char> bytes = frames[f];
            seed = seed * 1664525u + 1013904223u;
            // Keeps at least the first four bytes. The new length runs from 4 to size + 3, so a
            // 100-byte frame ends up with 4 to 103 bytes, and any bytes added are zero. The shift
            // drops the low bits, which vary least in a generator of this form.
            if (round % 3 == 1) bytes.resize(4 + (seed >> 8) % bytes.size());
            if (round % 3 == 2) {
                for (int k = 0; k < 3; ++k) {
                    seed = seed * 1664525u + 1013904223u;
                    // Flips one bit: the top three bits of the seed choose it, 0 to 7, and the
                    // rest of the expression picks a byte after the first four. The frame must be
                    // longer than four bytes, or the modulo would divide by zero.
                    bytes[4 + (seed >> 8) % (bytes.size() - 4)] ^= uint8_t(1u << (seed >> 29));
                }
            }
            SCOPED_TRACE("round " + std::to_string(round) + " frame " + std::to_string(f));
            unsigned char** a = nullptr;
            unsigned char** b = nullptr;
            int ls = 0;
            int cs = 0;
            // The plain decoder's result is the reference. Both decoders see the same damaged
            // sequence, so whatever a bad frame does to later predictions happens to both alike.
            const int want = H263DecompressFrame(plain, bytes.data(), int(bytes.size()), &a, &ls, &cs);
            ASSERT_EQ(H263DecompressFrame(counted, bytes.data(), int(bytes.size()), &b, &ls, &cs), want);
            QuenverPictureInfo info{};
            QuenverPictureSyntax syntax{};
            ASSERT_EQ(H263GetPictureInfo(counted, &info), 0);
            ASSERT_EQ(H263GetPictureSyntax(counted, &syntax), 0);
            EXPECT_EQ(syntax.valid, want == 0 ? 1 : 0);
            // A failed picture has no valid syntax to add up, so only its result and valid flag
            // are checked.
            if (want != 0) continue;
            ++decoded;
            ASSERT_TRUE(SamePlanes(a, b, ls, cs, 96, 64));
            uint32_t bits = syntax.headerBits;
            for (uint32_t mb = 0; mb < syntax.mbCount; ++mb) {
                const QuenverMacroblockSyntax& m = syntax.macroblocks[mb];
                uint32_t sum = m.mode + m.cbpy + m.dquant + m.vectors;
                for (uint32_t blockBits : m.blocks) sum += blockBits;
                // No encoder decisions exist for damaged data, so the check is internal: the
                // elements must add up to the bits the decoder itself recorded for the macroblock.
                ASSERT_EQ(sum, info.macroblocks[mb].bits) << "macroblock " << mb;
                bits += sum;
            }
            EXPECT_EQ(bits, info.pictureBits);
        }
    }
    EXPECT_GT(decoded, 100) << "damaged pictures that still decode";
    H263DecompressClose(plain);
    H263DecompressClose(counted);
    EXPECT_EQ(allocator.outstanding(), 0u);
}

// Switching accounting on allocates once (and inspection with it); a failure at any of its
// allocations leaves both as they were, with nothing held; decoding then allocates nothing.
TEST(SyntaxAccounting, AllocatesOnceAndFailsCleanly) {
    quenver::test::TestAllocator allocator;
    void* decoder = nullptr;
    ASSERT_EQ(H263DecompressOpen(&decoder, 48, 32, allocator.get()), 0);
    QuenverPictureInfo info{};
    QuenverPictureSyntax syntax{};
    // What the open decoder holds by itself, the level to return to after each failure and once
    // everything is switched off.
    const std::size_t held = allocator.outstanding();
    // Each pass fails a later allocation. With failing at 3 the first two have succeeded, so they
    // must be released again for the count to return to held.
    for (int failing = 1; failing <= 3; ++failing) {
        SCOPED_TRACE("allocation " + std::to_string(failing) + " fails");
        allocator.FailCall(failing);
        EXPECT_EQ(H263SetSyntaxAccounting(decoder, 1), kQuenverErrorAllocation);
        EXPECT_EQ(allocator.outstanding(), held);
        // Switching off what is already off is accepted and returns 0.
        EXPECT_EQ(H263SetInspection(decoder, 0), 0);
    }
    ASSERT_EQ(H263SetInspection(decoder, 1), 0);
    // With inspection already on, the first allocation that can fail belongs to accounting; its
    // failure must not take inspection down with it.
    allocator.FailCall(1);
    EXPECT_EQ(H263SetSyntaxAccounting(decoder, 1), kQuenverErrorAllocation);
    EXPECT_GT(allocator.outstanding(), held) << "inspection, on before, stays on";
    // A failed attempt leaves the decoder able to try again.
    ASSERT_EQ(H263SetSyntaxAccounting(decoder, 1), 0);
    Encoder encoder;
    std::vector<std::vector<unsigned char>> frames =
        EncodedScenes(encoder, EncoderSettingsFor(48, 32, 4, 0, true, true, true, 0), 3);
    ASSERT_EQ(frames.size(), 3u);
    // Taken after switching on and encoding, so any later increase comes from decoding.
    const long calls = allocator.calls();
    for (auto& bytes : frames) {
        unsigned char** planes = nullptr;
        int ls = 0;
        int cs = 0;
        ASSERT_EQ(H263DecompressFrame(decoder, bytes.data(), int(bytes.size()), &planes, &ls, &cs), 0);
    }
    EXPECT_EQ(allocator.calls(), calls) << "no allocation per frame";
    ASSERT_EQ(H263GetPictureSyntax(decoder, &syntax), 0);
    EXPECT_EQ(syntax.valid, 1);
    // Accounting depends on inspection, so switching inspection off ends both and gives their
    // memory back at once, before the decoder is closed.
    ASSERT_EQ(H263SetInspection(decoder, 0), 0);
    EXPECT_EQ(H263GetPictureSyntax(decoder, &syntax), kQuenverErrorBadData) << "off with inspection";
    EXPECT_EQ(H263GetPictureInfo(decoder, &info), kQuenverErrorBadData);
    EXPECT_EQ(allocator.outstanding(), held);
    H263DecompressClose(decoder);
    EXPECT_EQ(allocator.outstanding(), 0u);
}

}  // namespace
