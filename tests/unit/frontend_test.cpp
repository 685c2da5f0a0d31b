// The decompression API: contexts, frames, attributes, settings and the alpha link.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "quenver/allocator.h"
#include "quenver/color.h"
#include "quenver/decoder.h"
#include "quenver/decompress.h"
#include "support/host_emulation.h"
#include "support/test_allocator.h"

namespace {

using quenver::test::FlatIntraPicture;
using quenver::test::ForEachAllocationFailure;
using quenver::test::kGreyDc;
using quenver::test::kSizeCodeQcif;
using quenver::test::PictureFields;
using quenver::test::QcifIntraPicture;
using quenver::test::SmallIntraPicture;
using quenver::test::TestAllocator;

// The other-size picture is built from these values. They differ from the flat 100 that LumaIs
// looks for, so a write from that picture into the kept planes would be caught.
constexpr int kBright[6] = {200, 200, 200, 200, 128, 128};

// The cast gives the tests access to the fields behind the void pointer the API returns. The
// result is null when the open is refused, and the caller has to close it before looking for
// leaks.
DecompressContext* Open(int width, int height, TestAllocator& allocator) {
    return static_cast<DecompressContext*>(DecompressOpen(width, height, allocator.get()));
}

// Every visible Y sample of the context's last picture equals value.
::testing::AssertionResult LumaIs(const DecompressContext* context, int value) {
    // Plane 0 stays null until a frame has decoded, so this turns a missing picture into a test
    // failure and not a null read. The scan stops at the first wrong sample and reports its column
    // and row.
    const unsigned char* y = context->planes[0];
    if (y == nullptr) return ::testing::AssertionFailure() << "no picture";
    for (int row = 0; row < context->height; ++row) {
        for (int column = 0; column < context->width; ++column) {
            // Rows are lumaStride apart, not width apart: row 2, column 5 is y[2 * lumaStride +
            // 5]. The bytes between the visible width and the stride are not compared.
            const int sample = y[row * context->lumaStride + column];
            if (sample != value) {
                return ::testing::AssertionFailure() << "Y(" << column << ", " << row << ") = " << sample;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// A new context already has its decoder and converter, but it exposes no picture: plane pointers
// are null and strides are 0 until a frame decodes.
TEST(DecompressOpen, StartsEmptyAndCloseReleasesEverything) {
    TestAllocator allocator;
    DecompressContext* context = Open(176, 144, allocator);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->width, 176);
    EXPECT_EQ(context->height, 144);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(context->planes[i], nullptr);
    EXPECT_EQ(context->lumaStride, 0);
    EXPECT_EQ(context->chromaStride, 0);
    EXPECT_EQ(context->alphaStride, 0);
    EXPECT_EQ(context->charSamples, 1);
    EXPECT_NE(context->decoder, nullptr);
    EXPECT_NE(context->converter, nullptr);
    EXPECT_EQ(DecompressClose(context), 0);
    EXPECT_EQ(allocator.outstanding(), 0u);
    // Closing null also answers 0, which lets the size test below close whatever an open returned,
    // refused or not.
    EXPECT_EQ(DecompressClose(nullptr), 0);
}

// The cap is inclusive: kQuenverMaxDimension opens and one more does not. Each side is limited by
// itself, so 16 x 65535 fails on its height alone, while 0 x 0 is an accepted size.
TEST(DecompressOpen, RefusesSizesOutsideTheCap) {
    struct Case {
        int width;
        int height;
        bool opens;
    };
    const Case cases[] = {{-1, 16, false},    {16, -1, false}, {kQuenverMaxDimension + 1, 16, false},
                          {16, 65535, false}, {0, 0, true},    {kQuenverMaxDimension, 16, true}};
    for (const Case& c : cases) {
        TestAllocator allocator;
        void* context = DecompressOpen(c.width, c.height, allocator.get());
        EXPECT_EQ(context != nullptr, c.opens) << c.width << " x " << c.height;
        // For the refused rows context is null here, and the close must then do nothing.
        DecompressClose(context);
        EXPECT_EQ(allocator.outstanding(), 0u) << c.width << " x " << c.height;
    }
    EXPECT_EQ(DecompressOpen(16, 16, nullptr), nullptr);
}

// An allocator is accepted only with a function table that has all three entries. The rows leave
// out one entry each and keep the other two working, so a refusal can only come from the missing
// one.
TEST(DecompressOpen, RefusesAnAllocatorThatLacksAFunction) {
    TestAllocator working;
    const IAllocatorFunctions& full = *working.get()->functions;
    const IAllocatorFunctions lacking[] = {{nullptr, full.AllocateObject, full.Free},
                                           {full.Allocate, nullptr, full.Free},
                                           {full.Allocate, full.AllocateObject, nullptr}};
    for (const IAllocatorFunctions& functions : lacking) {
        IAllocator allocator{&functions, 0};
        EXPECT_EQ(DecompressOpen(16, 16, &allocator), nullptr);
    }
    IAllocator noTable{nullptr, 0};
    EXPECT_EQ(DecompressOpen(16, 16, &noTable), nullptr);
    // The zero count shows that the table is examined before any of its functions is used;
    // otherwise an open could obtain memory and then find no Free to return it with.
    EXPECT_EQ(working.calls(), 0);
}

// Each allocation of an open failing in turn leaves nothing held; once none fails, the context
// decodes. Over the counting allocator's own heap and over the default allocator's slots, so the
// default allocator goes through the same failure checks as the others.
TEST(DecompressOpen, EveryFailedAllocationReleasesWhatWasObtained) {
    IAllocator defaultAllocator;
    QuenverInitDefaultAllocator(&defaultAllocator);
    const struct {
        const char* name;
        IAllocator* source;
    } sources[] = {{"the counting allocator's heap", nullptr}, {"the default allocator", &defaultAllocator}};
    std::vector<unsigned char> picture = QcifIntraPicture();
    picture.shrink_to_fit();  // exact size: a read past the end is a fault
    for (const auto& source : sources) {
        SCOPED_TRACE(source.name);
        TestAllocator allocator(source.source);
        void* context = nullptr;
        // The first lambda is the operation repeated with a different allocation failing, and the
        // second judges each run. They share context by reference, so a failed open must return
        // null to overwrite what the variable held before.
        const long calls = ForEachAllocationFailure(
            allocator, [&] { context = DecompressOpen(176, 144, allocator.get()); },
            [&](long n, bool failed) {
                if (failed) {
                    EXPECT_EQ(context, nullptr) << "allocation " << n;
                } else {
                    // A fatal assertion returns from the enclosing function, which here is the
                    // lambda and not the test.
                    ASSERT_NE(context, nullptr);
                    EXPECT_EQ(DecompressFrame(context, picture.data(), unsigned(picture.size()), nullptr), kQuenverOk);
                    DecompressClose(context);
                }
                // Both branches meet here: a failed open must have released its partial work
                // itself, while a successful one was closed just above.
                EXPECT_EQ(allocator.outstanding(), 0u) << "allocation " << n;
                EXPECT_EQ(allocator.liveObjects(), 0) << "allocation " << n;
            });
        // A lower bound on the count keeps the test from passing when hardly any allocation was
        // made to fail.
        EXPECT_GE(calls, 4);  // context, planes, decoder, converter at the least
    }
}

// After one good decode, two different failures must leave the plane pointers, the strides and the
// samples as they were, since callers go on reading the last picture through the context.
TEST(DecompressFrame, KeepsThePlanesOfTheLastGoodPicture) {
    TestAllocator allocator;
    DecompressContext* context = Open(176, 144, allocator);
    ASSERT_NE(context, nullptr);
    std::vector<unsigned char> grey = QcifIntraPicture();
    ASSERT_EQ(DecompressFrame(context, grey.data(), unsigned(grey.size()), nullptr), kQuenverOk);
    EXPECT_TRUE(LumaIs(context, 100));
    // The strides are strictly larger than the visible widths, 176 for luma and 176 / 2 = 88 for
    // chroma, so code that walks rows by width would drift.
    EXPECT_GT(context->lumaStride, 176);
    EXPECT_GT(context->chromaStride, 88);
    // Decoding does not supply an alpha plane; slot 3 is filled only by linking another context
    // with DecompressSetAlpha.
    EXPECT_EQ(context->planes[3], nullptr);
    EXPECT_EQ(context->planes[1][0], 60);
    EXPECT_EQ(context->planes[2][0], 200);

    // The pointer values are copied out because the context's own fields are what a failed decode
    // might change.
    unsigned char* const kept[3] = {context->planes[0], context->planes[1], context->planes[2]};
    const int lumaStride = context->lumaStride;
    const int chromaStride = context->chromaStride;
    // This picture is valid but 128 x 96, so it fails for its size, while the 40 bytes of 0xFF
    // fail as unreadable data. The two take different error codes.
    std::vector<unsigned char> otherSize = SmallIntraPicture(kBright);
    std::vector<unsigned char> garbage(40, 0xFF);
    struct Case {
        std::vector<unsigned char>* bytes;
        int result;
    };
    for (const Case& c : {Case{&otherSize, kQuenverErrorSizeChanged}, Case{&garbage, kQuenverErrorBadData}}) {
        EXPECT_EQ(DecompressFrame(context, c.bytes->data(), unsigned(c.bytes->size()), nullptr), c.result);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(context->planes[i], kept[i]);
        EXPECT_EQ(context->lumaStride, lumaStride);
        EXPECT_EQ(context->chromaStride, chromaStride);
        // Equal pointers would not reveal samples overwritten in place, so the content is compared
        // as well.
        EXPECT_TRUE(LumaIs(context, 100));
    }
    EXPECT_EQ(DecompressFrame(context, nullptr, 10, nullptr), kQuenverErrorBadData);
    DecompressClose(context);
    EXPECT_EQ(allocator.outstanding(), 0u);
}

TEST(DecompressFrame, ConvertsIntoAnImageWhenGivenOne) {
    TestAllocator allocator;
    DecompressContext* context = Open(128, 96, allocator);
    ASSERT_NE(context, nullptr);
    std::vector<unsigned char> picture = SmallIntraPicture();
    std::vector<uint32_t> pixels(128 * 96, 0);
    // The row pitch is given in bytes: 128 pixels of 4 bytes make 512.
    QVImage_t image{kImageFormatBGRA32, 128, 96, 0, 128 * 4, reinterpret_cast<unsigned char*>(pixels.data())};
    ASSERT_EQ(DecompressFrame(context, picture.data(), unsigned(picture.size()), &image), kQuenverOk);
    std::vector<unsigned int> row(128);
    // The first, a middle and the last row (95 = 96 - 1) are compared with the span blitter
    // reading the same decoded planes, so both conversion paths must agree. Pixel x of row 50 is
    // element 50 * 128 + x = 6400 + x.
    for (int y : {0, 50, 95}) {
        BlitYUVto32(context, 0, y, 128, row.data());
        for (int x = 0; x < 128; ++x) ASSERT_EQ(pixels[size_t(y) * 128 + size_t(x)], row[size_t(x)]) << x << ", " << y;
    }
    // With no alpha plane linked, the top byte of a pixel comes out as fully opaque.
    EXPECT_EQ(pixels[0] >> 24, 0xFFu);
    // A descriptor the converter refuses does not fail the decode.
    image.format = 2;
    EXPECT_EQ(DecompressFrame(context, picture.data(), unsigned(picture.size()), &image), kQuenverOk);
    DecompressClose(context);
}

// A frame whose bit count would not fit in 31 bits is refused before a byte of it is read:
// the buffer holds a valid picture start, but is far smaller than the size claimed.
TEST(DecompressFrame, RefusesOversizedFramesWithoutReading) {
    TestAllocator allocator;
    DecompressContext* context = Open(176, 144, allocator);
    ASSERT_NE(context, nullptr);
    std::vector<unsigned char> picture = FlatIntraPicture(PictureFields(kSizeCodeQcif, kPictureIntra), 1, kGreyDc);
    // The first size is one past the limit. The second would fool a 32-bit bit count: 0x80000008 *
    // 8 is 0x400000040, whose low 32 bits are 0x40, a believable 64 bits or 8 bytes.
    for (unsigned int size : {kQuenverMaxFrameBytes + 1, 0x80000008u, 0xFFFFFFFFu}) {
        // The 7s are markers: on refusal the attribute call must leave its outputs unwritten.
        unsigned int type = 7;
        unsigned int width = 7;
        unsigned int height = 7;
        EXPECT_EQ(DecompressFrame(context, picture.data(), size, nullptr), kQuenverErrorBadData) << size;
        EXPECT_EQ(DecompressGetFrameAttributes(context, picture.data(), size, &type, &width, &height),
                  kQuenverErrorBadData)
            << size;
        EXPECT_EQ(type, 7u);
        EXPECT_EQ(width, 7u);
        EXPECT_EQ(height, 7u);
    }
    unsigned int width = 0;
    unsigned int height = 0;
    // The same buffer with its true size is readable, so the refusals above were due to the
    // claimed size alone. A null type pointer is allowed when the caller does not want that value.
    EXPECT_EQ(DecompressGetFrameAttributes(context, picture.data(), unsigned(picture.size()), nullptr, &width, &height),
              kQuenverOk);
    EXPECT_EQ(width, 176u);
    EXPECT_EQ(height, 144u);
    DecompressClose(context);
}

// The first field carries the structure's size, and 8 is the only value used here that is
// accepted. A wrong size stops both directions: Get leaves the 77 alone, and Set does not store
// the 1, so the final read still finds the 2 from the first call.
TEST(DecompressSettings, SizeFieldMustBeEight) {
    TestAllocator allocator;
    void* context = DecompressOpen(128, 96, allocator.get());
    ASSERT_NE(context, nullptr);
    DecompressSettings_t settings{8, 2};
    EXPECT_EQ(DecompressSetSettings(context, &settings), kQuenverOk);
    DecompressSettings_t wrong{12, 77};
    EXPECT_EQ(DecompressGetSettings(context, &wrong), kQuenverErrorSettings);
    EXPECT_EQ(wrong.deblockingMethod, 77);
    wrong.deblockingMethod = 1;
    EXPECT_EQ(DecompressSetSettings(context, &wrong), kQuenverErrorSettings);
    DecompressSettings_t read{8, -1};
    EXPECT_EQ(DecompressGetSettings(context, &read), kQuenverOk);
    EXPECT_EQ(read.deblockingMethod, 2);
    DecompressClose(context);
}

// The call answers 0 whether or not it makes a link, so the outcome has to be read from planes[3]
// and alphaStride.
TEST(DecompressSetAlpha, LinksOnlyADecodedPlaneOfTheSameSize) {
    TestAllocator allocator;
    DecompressContext* context = Open(128, 96, allocator);
    DecompressContext* sameSize = Open(128, 96, allocator);
    DecompressContext* otherSize = Open(176, 144, allocator);
    ASSERT_TRUE(context != nullptr && sameSize != nullptr && otherSize != nullptr);

    EXPECT_EQ(DecompressSetAlpha(context, sameSize), 0);  // nothing decoded yet
    EXPECT_EQ(context->planes[3], nullptr);
    EXPECT_EQ(context->alphaStride, 0);

    std::vector<unsigned char> small = SmallIntraPicture();
    std::vector<unsigned char> qcif = QcifIntraPicture();
    ASSERT_EQ(DecompressFrame(sameSize, small.data(), unsigned(small.size()), nullptr), kQuenverOk);
    // This context needs a decoded picture too; without one the later link would be refused for
    // the missing plane and the size rule would go untested.
    ASSERT_EQ(DecompressFrame(otherSize, qcif.data(), unsigned(qcif.size()), nullptr), kQuenverOk);

    EXPECT_EQ(DecompressSetAlpha(context, sameSize), 0);
    // The link stores the other context's luma pointer and stride and copies no samples, so the
    // source context must stay open for as long as the link is read.
    EXPECT_EQ(context->planes[3], sameSize->planes[0]);
    EXPECT_EQ(context->alphaStride, sameSize->lumaStride);
    // A plane of another size would be read with this context's size: the link is cleared.
    EXPECT_EQ(DecompressSetAlpha(context, otherSize), 0);
    EXPECT_EQ(context->planes[3], nullptr);
    EXPECT_EQ(context->alphaStride, 0);

    for (DecompressContext* c : {context, sameSize, otherSize}) DecompressClose(c);
    EXPECT_EQ(allocator.outstanding(), 0u);
}

}  // namespace
