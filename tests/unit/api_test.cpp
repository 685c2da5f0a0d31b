// The integrator's interface: result texts, version queries, the plane accessor and the state it
// reports after a failed picture, and the default allocator.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quenver/quenver.h"
#include "support/host_emulation.h"
#include "support/test_allocator.h"

namespace {

using quenver::test::FlatIntraPicture;
using quenver::test::kQcifMacroblocks;
using quenver::test::kSizeCodeQcif;
using quenver::test::PictureFields;
using quenver::test::SkippedInterPicture;
using quenver::test::TestAllocator;

// Collecting the texts in a set shows duplicates, and each text is also compared with the one that
// unassigned codes share, which a code without its own text would return.
TEST(ResultString, EveryCodeHasItsOwnTextAndOthersAFixedOne) {
    const int known[] = {kQuenverOk,
                         kQuenverErrorAllocation,
                         kQuenverErrorFifoOverflow,
                         kQuenverErrorDataEnded,
                         kQuenverErrorBadData,
                         kQuenverErrorSettings,
                         kQuenverErrorSizeChanged,
                         kQuenverErrorMacroblockType,
                         kQuenverErrorImageFormat,
                         kQuenverErrorNoPictureSize,
                         kQuenverErrorPictureTooLarge,
                         kQuenverErrorImageDescriptor};
    const std::string unknown = QuenverResultString(-1);
    EXPECT_EQ(unknown, "unknown result code");
    std::set<std::string> texts;
    for (int code : known) {
        const char* text = QuenverResultString(code);
        ASSERT_NE(text, nullptr) << code;
        EXPECT_NE(text, unknown) << code;
        texts.insert(text);
    }
    // A set drops duplicates: with the 12 codes listed, two equal texts would leave 11 entries.
    EXPECT_EQ(texts.size(), sizeof(known) / sizeof(known[0]));
    EXPECT_STREQ(QuenverResultString(4), "data ended inside the picture");
    // Values below, between and above the assigned codes: 3 and 5 are the neighbours of 4, which
    // does have a text.
    for (int code : {-2, 3, 5, 13, 31, 51, 59, 63, 1 << 30}) EXPECT_EQ(QuenverResultString(code), unknown) << code;
}

TEST(Version, LibraryReportsTheVersionOfItsHeaders) {
    EXPECT_EQ(QuenverVersion(), unsigned(QUENVER_VERSION));
    EXPECT_STREQ(QuenverVersionString(), QUENVER_VERSION_STRING);
    char expected[32];
    // The number is packed with the major part from bit 16 up and one byte for each of the other
    // two, so 0x010203 has to read as "1.2.3". Building the text from the number catches a number
    // and a string that disagree.
    std::snprintf(expected, sizeof expected, "%u.%u.%u", QuenverVersion() >> 16, (QuenverVersion() >> 8) & 0xFF,
                  QuenverVersion() & 0xFF);
    EXPECT_STREQ(QuenverVersionString(), expected);
}

std::vector<unsigned char> Flat(uint32_t type, int value) {
    // One DC value for each of a macroblock's six blocks: the four luma blocks get the requested
    // value and the two chroma blocks the neutral 128.
    const int dc[6] = {value, value, value, value, 128, 128};
    return FlatIntraPicture(PictureFields(kSizeCodeQcif, type), kQcifMacroblocks, dc);
}

int Decode(void* context, const std::vector<unsigned char>& frame) {
    std::vector<unsigned char> copy = frame;  // exact size: a read past the end is a fault
    return DecompressFrame(context, copy.data(), unsigned(copy.size()), nullptr);
}

// Every visible Y sample equals value.
bool LumaIs(const DecompressPlanes_t& p, int value) {
    // Rows advance by the stride but only width columns are read, so the padding may hold
    // anything. A picture of height 0 would count as a match, so callers first assert that the
    // accessor succeeded.
    for (int row = 0; row < p.height; ++row) {
        for (int column = 0; column < p.width; ++column) {
            if (p.y[row * p.lumaStride + column] != value) return false;
        }
    }
    return true;
}

TEST(DecompressGetPlanes, GivesThePlanesOfTheContextRecord) {
    TestAllocator allocator;
    void* context = DecompressOpen(176, 144, allocator.get());
    ASSERT_NE(context, nullptr);
    DecompressPlanes_t planes;
    // Filled with a non-zero pattern, so the null pointer and the zero width expected next prove
    // that the failing call wrote the record.
    std::memset(&planes, 0xAB, sizeof planes);
    EXPECT_EQ(DecompressGetPlanes(context, &planes), kQuenverErrorBadData);  // nothing decoded yet
    EXPECT_EQ(planes.y, nullptr);
    EXPECT_EQ(planes.width, 0);
    EXPECT_EQ(DecompressGetPlanes(nullptr, &planes), kQuenverErrorBadData);
    EXPECT_EQ(DecompressGetPlanes(context, nullptr), kQuenverErrorBadData);

    ASSERT_EQ(Decode(context, Flat(kPictureIntra, 90)), kQuenverOk);
    ASSERT_EQ(DecompressGetPlanes(context, &planes), kQuenverOk);
    // The opaque handle is the context record itself. Equal pointers show that the accessor lends
    // the decoder's own planes without copying samples, so they are usable only while the context
    // is open.
    const auto* record = static_cast<const DecompressContext*>(context);
    EXPECT_EQ(planes.y, record->planes[0]);
    EXPECT_EQ(planes.u, record->planes[1]);
    EXPECT_EQ(planes.v, record->planes[2]);
    EXPECT_EQ(planes.lumaStride, record->lumaStride);
    EXPECT_EQ(planes.chromaStride, record->chromaStride);
    EXPECT_EQ(planes.width, 176);
    EXPECT_EQ(planes.height, 144);
    EXPECT_EQ(planes.chromaWidth, 88);
    EXPECT_EQ(planes.chromaHeight, 72);
    EXPECT_TRUE(LumaIs(planes, 90));
    DecompressClose(context);
    EXPECT_EQ(allocator.outstanding(), 0u);
}

// A picture that fails inside its macroblocks is dropped: the accessor keeps reporting the last
// good picture, whose samples survive unless it was disposable, and the next inter picture
// predicts from the last good intra or inter picture.
TEST(DecompressGetPlanes, AfterAFailedPictureAsDocumented) {
    // Half of a valid intra picture: the header and the first macroblocks are whole, so the
    // decoder has already written samples of value 50 when the data runs out.
    std::vector<unsigned char> failing = Flat(kPictureIntra, 50);
    failing.resize(failing.size() / 2);
    const struct {
        const char* name;
        std::vector<std::vector<unsigned char>> before;
        int reference;  // luma of the reference afterwards
        bool intact;    // the reported samples survive the failed picture
    } cases[] = {
        {"after intra", {Flat(kPictureIntra, 100), Flat(kPictureIntra, 200)}, 200, true},
        {"after disposable",
         {Flat(kPictureIntra, 100),
          SkippedInterPicture(PictureFields(kSizeCodeQcif, kPictureDisposable), kQcifMacroblocks)},
         100,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestAllocator allocator;
        void* context = DecompressOpen(176, 144, allocator.get());
        ASSERT_NE(context, nullptr);
        for (const auto& frame : c.before) ASSERT_EQ(Decode(context, frame), kQuenverOk);
        DecompressPlanes_t good, after;
        ASSERT_EQ(DecompressGetPlanes(context, &good), kQuenverOk);
        // The record holds pointers, not samples, so the luma value has to be saved before the
        // failing decode, which may write to the very same buffer.
        const int goodLuma = good.y[0];

        const int result = Decode(context, failing);
        EXPECT_TRUE(result == kQuenverErrorDataEnded || result == kQuenverErrorBadData) << result;
        ASSERT_EQ(DecompressGetPlanes(context, &after), kQuenverOk);
        EXPECT_EQ(after.y, good.y);
        EXPECT_EQ(after.u, good.u);
        EXPECT_EQ(after.v, good.v);
        EXPECT_EQ(after.lumaStride, good.lumaStride);
        // An intra picture is a reference, so the failing picture has to go into another buffer. A
        // disposable picture is no reference, and the failing picture is decoded over it: the
        // pointer stays the same but the first sample becomes 50.
        if (c.intact) {
            EXPECT_TRUE(LumaIs(after, goodLuma));
        } else {
            EXPECT_EQ(after.y[0], 50);  // the failed picture's first macroblock
        }

        // A picture of skipped macroblocks copies its reference, so its luma tells which picture
        // the decoder predicts from: 200 in the first case, the later of the two intra pictures,
        // and 100 in the second. A 50 would mean that the failed picture had become the reference.
        ASSERT_EQ(Decode(context, SkippedInterPicture(PictureFields(kSizeCodeQcif, kPictureInter), kQcifMacroblocks)),
                  kQuenverOk);
        ASSERT_EQ(DecompressGetPlanes(context, &after), kQuenverOk);
        EXPECT_TRUE(LumaIs(after, c.reference));
        DecompressClose(context);
        EXPECT_EQ(allocator.outstanding(), 0u);
    }
}

TEST(DefaultAllocator, BlocksAreAlignedDistinctAndCountedObjectsBalance) {
    IAllocator allocator;
    QuenverInitDefaultAllocator(&allocator);
    EXPECT_EQ(allocator.liveObjects, 0);
    QuenverInitDefaultAllocator(nullptr);
    // Both zero-byte blocks are held at the same time, since two blocks can be told apart reliably
    // only while neither has been freed.
    void* empty[2] = {allocator.functions->Allocate(&allocator, 0), allocator.functions->AllocateObject(&allocator, 0)};
    EXPECT_TRUE(empty[0] != nullptr && empty[1] != nullptr && empty[0] != empty[1]);
    for (unsigned int size : {1u, 24u, 4096u}) {
        void* block = allocator.functions->Allocate(&allocator, size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u) << size;
        allocator.functions->Free(&allocator, block);
    }
    for (void* block : empty) allocator.functions->Free(&allocator, block);

    // Only raw memory is taken and returned, with no constructor run. The delete is given no
    // allocator, yet the count of this one has to fall back to 0.
    void* object = CFBase::operator new(24, &allocator);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(allocator.liveObjects, 1);
    CFBase::operator delete(object);
    EXPECT_EQ(allocator.liveObjects, 0);

    // The host chain: a component and a decompressor instance are the live objects.
    CFFrameworkObject framework{nullptr, &allocator};
    IGenericComponentFunctions* outer = nullptr;
    IGenericComponent* component = nullptr;
    ASSERT_EQ(VideoDecompressorComponentQuenver::CreateComponentInstance(&framework, &outer, &component), 0);
    IVideoDecompressorComponent* video = quenver::test::AsVideoComponent(component);
    IVideoDecompressorInstance* instance = video->functions->CreateDecompressor(video, 0);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(allocator.liveObjects, 2);
    video->functions->DestroyDecompressor(video, instance);
    // The component comes without a reference held for the caller: one AddRef followed by one
    // Release has to reach 0 and destroy it. The instance goes first, through the component that
    // created it.
    component->functions->AddRef(component);
    EXPECT_EQ(component->functions->Release(component), 0);
    EXPECT_EQ(allocator.liveObjects, 0);
}

}  // namespace
