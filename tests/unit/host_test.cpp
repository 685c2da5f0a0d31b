// The library driven exactly as the host drives it: registration, the component's table, the
// instance's thirteen slots and the host records.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "quenver/color.h"
#include "quenver/decoder.h"
#include "quenver/decompress.h"
#include "quenver/host.h"
#include "support/host_emulation.h"
#include "support/test_allocator.h"

namespace {

using quenver::test::FlatIntraPicture;
using quenver::test::ForEachAllocationFailure;
using quenver::test::HostFrame;
using quenver::test::HostFramework;
using quenver::test::HostRegistry;
using quenver::test::HostSession;
using quenver::test::kQcifMacroblocks;
using quenver::test::kSizeCodeCustom16;
using quenver::test::kSizeCodeQcif;
using quenver::test::kSizeCodeSmall;
using quenver::test::kSmallMacroblocks;
using quenver::test::PictureFields;
using quenver::test::QcifIntraPicture;
using quenver::test::SkippedInterPicture;
using quenver::test::SmallIntraPicture;
using quenver::test::TestAllocator;
using quenver::test::WithFrameType;

// The picture that forces a re-creation, and the one with the oversized header, are built from
// these values, which differ from the flat 100 expected of the reference picture.
constexpr int kBright[6] = {200, 180, 160, 140, 90, 30};

// Follows the instance to the context it currently decodes with. The result is null when the
// context could not be created, and a decode that re-creates the context makes an earlier result
// stale.
DecompressContext* ContextOf(IVideoDecompressorInstance* instance) { return quenver::test::ContextBehind(instance); }

// Registration makes exactly one call to the host, and the host's answer is returned unchanged,
// whether it is 0 or a failure such as -7.
TEST(RegisterComponents, RegistersTheFactoryAndPassesTheResultOn) {
    for (int answer : {0, -7}) {
        HostRegistry registry(answer);
        EXPECT_EQ(RegisterComponents(registry.get()), answer);
        ASSERT_EQ(registry.registrations().size(), 1u);
        const HostRegistry::Registration& r = registry.registrations()[0];
        EXPECT_EQ(r.registry, registry.get());
        EXPECT_EQ(r.componentType, 770);
        EXPECT_EQ(r.reserved0, 0);
        EXPECT_EQ(r.reserved1, 0);
        EXPECT_EQ(r.factory, &VideoDecompressorComponentQuenver::CreateComponentInstance);
    }
}

// A component is created with a count of 0, so the creator has to AddRef before relying on it. The
// Release that brings the count back to 0 destroys the object and, if the framework has a
// listener, notifies it once.
TEST(Component, ReferenceCountingAndReleaseNotification) {
    for (bool withListener : {true, false}) {
        TestAllocator allocator;
        HostFramework framework(allocator, withListener);
        // A null outer table asks for a plain component, without aggregation.
        IGenericComponentFunctions* outer = nullptr;
        IGenericComponent* component = nullptr;
        ASSERT_EQ(VideoDecompressorComponentQuenver::CreateComponentInstance(framework.get(), &outer, &component), 0);
        ASSERT_NE(component, nullptr);
        EXPECT_EQ(allocator.liveObjects(), 1);
        EXPECT_TRUE(quenver::test::InterfaceFollowsVtablePointer(component));
        EXPECT_EQ(quenver::test::RefCountBehind(component), 0);
        EXPECT_EQ(quenver::test::FrameworkBehind(component), framework.get());

        const IGenericComponentFunctions* table = component->functions;
        EXPECT_EQ(table->AddRef(component), 1);
        EXPECT_EQ(table->AddRef(component), 2);
        EXPECT_EQ(table->Release(component), 1);
        // Going from 2 to 1 must stay silent; only the final release is announced.
        EXPECT_TRUE(framework.notifications().empty());
        // The object is gone after this call, so the remaining checks look only at the framework
        // and the allocator.
        EXPECT_EQ(table->Release(component), 0);
        if (withListener) {
            ASSERT_EQ(framework.notifications().size(), 1u);
            EXPECT_EQ(framework.notifications()[0].listener, framework.listener());
            EXPECT_EQ(framework.notifications()[0].componentType, 770);
            EXPECT_EQ(framework.notifications()[0].reserved, 0);
        } else {
            EXPECT_TRUE(framework.notifications().empty());
        }
        EXPECT_EQ(allocator.liveObjects(), 0);
        EXPECT_EQ(allocator.outstanding(), 0u);
    }
    // The null calls go to the functions directly, because a null component has no table to call
    // through.
    EXPECT_EQ(ComponentAddRef(nullptr), 0);
    EXPECT_EQ(ComponentRelease(nullptr), 0);
}

TEST(Component, RefusedCreationAllocatesNothing) {
    TestAllocator allocator;
    HostFramework framework(allocator);
    // The output starts as a non-null marker that is not dereferenced. Without it, the checks for
    // null could not tell a cleared output from one left alone.
    IGenericComponent* component = reinterpret_cast<IGenericComponent*>(&allocator);

    // Aggregation is refused before anything is allocated.
    IGenericComponentFunctions outerTable{};
    IGenericComponentFunctions* outer = &outerTable;
    EXPECT_EQ(VideoDecompressorComponentQuenver::CreateComponentInstance(framework.get(), &outer, &component), -2);
    EXPECT_EQ(component, nullptr);
    EXPECT_EQ(allocator.calls(), 0);

    // The host allocator failing the component's allocation.
    outer = nullptr;
    component = reinterpret_cast<IGenericComponent*>(&allocator);
    // The first allocation is the component itself. The failed attempt still counts as a call,
    // hence 1 below, and the error is the same -2 as for aggregation.
    allocator.FailCall(1);
    EXPECT_EQ(VideoDecompressorComponentQuenver::CreateComponentInstance(framework.get(), &outer, &component), -2);
    EXPECT_EQ(component, nullptr);
    EXPECT_EQ(allocator.calls(), 1);
    EXPECT_EQ(allocator.outstanding(), 0u);
    EXPECT_EQ(allocator.liveObjects(), 0);
}

TEST(Component, CreateAndDestroyDecompressorRestoreTheAllocator) {
    TestAllocator allocator;
    HostSession session(allocator);
    ASSERT_NE(session.component(), nullptr);
    // The session's component already holds memory, so the later checks compare with these
    // baselines and not with zero.
    const int32_t liveObjects = allocator.liveObjects();
    const std::size_t blocks = allocator.outstanding();
    IVideoDecompressorInstance* first = session.CreateDecompressor();
    IVideoDecompressorInstance* second = session.CreateDecompressor();
    ASSERT_TRUE(first != nullptr && second != nullptr);
    // Each instance adds one live object; its other memory shows up in the block count.
    EXPECT_EQ(allocator.liveObjects(), liveObjects + 2);
    EXPECT_TRUE(quenver::test::InterfaceFollowsVtablePointer(first));
    EXPECT_NE(quenver::test::DecompressorBehind(first), nullptr);
    // A new instance gets a 128 x 96 context before any frame has been seen. The first frame of
    // another size replaces it.
    EXPECT_EQ(ContextOf(first)->width, 128);
    EXPECT_EQ(ContextOf(first)->height, 96);
    // Instances hold no reference on the component.
    EXPECT_EQ(quenver::test::RefCountBehind(session.component()), 1);
    session.DestroyDecompressor(first);
    session.DestroyDecompressor(second);
    // Destroying null is accepted, as the failure test below needs when no instance was created.
    session.DestroyDecompressor(nullptr);
    EXPECT_EQ(allocator.liveObjects(), liveObjects);
    EXPECT_EQ(allocator.outstanding(), blocks);
    IVideoDecompressorComponent* c = session.videoComponent();
    EXPECT_EQ(c->functions->CreateDecompressor(nullptr, 0), nullptr);
    // The session's reference was the last one, so the count reaches 0 and the component's own
    // memory goes too.
    EXPECT_EQ(session.Release(), 0);
    EXPECT_EQ(allocator.outstanding(), 0u);
}

// Failing each allocation of instance creation in turn: the instance, the decompressor
// object, then the allocations of its first context. A failed context still gives an instance
// (that answers 0); every other failure gives null. Either way destroying returns the
// allocator to where it was.
TEST(Component, EveryFailedAllocationOfInstanceCreationIsUndone) {
    TestAllocator allocator;
    HostSession session(allocator);
    ASSERT_NE(session.component(), nullptr);
    const int32_t liveObjects = allocator.liveObjects();
    const std::size_t blocks = allocator.outstanding();
    IVideoDecompressorInstance* instance = nullptr;
    const long calls = ForEachAllocationFailure(
        allocator, [&] { instance = session.CreateDecompressor(); },
        [&](long n, bool failed) {
            if (!failed) {
                ASSERT_NE(instance, nullptr);
                EXPECT_NE(ContextOf(instance), nullptr);
            } else if (n <= 2) {
                EXPECT_EQ(instance, nullptr) << "allocation " << n;
            } else {
                ASSERT_NE(instance, nullptr) << "allocation " << n;
                EXPECT_EQ(ContextOf(instance), nullptr) << "allocation " << n;
                // Without a context only the two answers that need none are given.
                const IVideoDecompressorInstanceFunctions* t = instance->functions;
                std::vector<unsigned char> picture = SmallIntraPicture();
                HostFrame frame(picture, true);
                unsigned long pixel = 0;
                IVideoBlitTo32SingleStruct blit{0, 0, &pixel};
                EXPECT_EQ(t->DecompressFrame(instance, &frame.record), 0);
                EXPECT_EQ(t->GetFrameDimensions(instance, &frame.record), 0);
                EXPECT_EQ(t->EmbeddedIsKeyFrame(instance, picture.data(), picture.size(), false), 0);
                EXPECT_EQ(t->BlitTo32Single(instance, &blit), 0);
                EXPECT_EQ(t->CodecSubType(instance, 0), 2);
            }
            // For the first two failures instance is null here, so this also relies on null being
            // accepted.
            session.DestroyDecompressor(instance);
            EXPECT_EQ(allocator.liveObjects(), liveObjects) << "allocation " << n;
            EXPECT_EQ(allocator.outstanding(), blocks) << "allocation " << n;
        });
    // Two allocations for the instance and its decompressor, plus the four that an open needs at
    // the least: context, planes, decoder and converter.
    EXPECT_GE(calls, 6);
}

// The object keeps its context and reference picture when a re-creation cannot be had, at
// whichever allocation of the new context the failure comes.
TEST(Instance, FailedRecreationKeepsTheOldContext) {
    TestAllocator allocator;
    HostSession session(allocator);
    IVideoDecompressorInstance* instance = session.CreateDecompressor();
    ASSERT_NE(instance, nullptr);
    const IVideoDecompressorInstanceFunctions* table = instance->functions;
    DecompressContext* original = ContextOf(instance);
    std::vector<unsigned char> small = SmallIntraPicture();
    // A picture of skipped macroblocks carries no samples of its own and repeats the reference. If
    // it decodes to 100, the first picture is still in place.
    std::vector<unsigned char> skipped = SkippedInterPicture(PictureFields(kSizeCodeSmall, kPictureInter),
                                                             kSmallMacroblocks);
    std::vector<unsigned char> qcif = QcifIntraPicture(kBright);
    HostFrame first(small, true);
    ASSERT_EQ(table->DecompressFrame(instance, &first.record), 1);

    // Taken while one context is alive. Both outcomes must return to this number: a failure frees
    // the partial new context, and a success frees the old one.
    const std::size_t blocks = allocator.outstanding();
    int result = 0;
    ForEachAllocationFailure(
        allocator,
        [&] {
            // The record is rebuilt on each run because decoding writes into it, for example the
            // frame flag and the dimensions.
            HostFrame frame(qcif, true);
            result = table->DecompressFrame(instance, &frame.record);
        },
        [&](long n, bool failed) {
            if (!failed) {
                EXPECT_EQ(result, 1);
                EXPECT_EQ(ContextOf(instance)->width, 176);
                EXPECT_EQ(allocator.outstanding(), blocks);  // the old context went
                // After a success original has been freed, so the checks below, which read through
                // it, must not run.
                return;
            }
            EXPECT_EQ(result, 0) << "allocation " << n;
            ASSERT_EQ(ContextOf(instance), original) << "allocation " << n;
            EXPECT_EQ(allocator.outstanding(), blocks) << "allocation " << n;
            // Still decoding against the first picture.
            HostFrame inter(skipped, true);
            EXPECT_EQ(table->DecompressFrame(instance, &inter.record), 1);
            // This is the bottom right visible sample of the 128 x 96 picture: row 95, column 127.
            EXPECT_EQ(original->planes[0][original->lumaStride * 95 + 127], 100);
        });
    session.DestroyDecompressor(instance);
}

// Gives each test its own allocator, session and instance. The function table is fetched once, and
// calls go through it as the host's would.
class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(session_.component(), nullptr);
        instance_ = session_.CreateDecompressor();
        ASSERT_NE(instance_, nullptr);
        table_ = instance_->functions;
    }
    void TearDown() override {
        // TearDown runs even when a fatal assertion ended SetUp early, so the instance may still
        // be null.
        if (instance_ != nullptr) session_.DestroyDecompressor(instance_);
    }

    // The callee writes to the frame's record, so tests check the frame after the call and
    // normally build a new one for each decode.
    int Decode(HostFrame& frame) { return table_->DecompressFrame(instance_, &frame.record); }
    int Dimensions(HostFrame& frame) { return table_->GetFrameDimensions(instance_, &frame.record); }
    // The context is looked up on each call because a decode may have replaced it. The 8 is the
    // required size field, and -1 would show up if the read were refused.
    int DeblockingMethod() {
        DecompressSettings_t settings{8, -1};
        EXPECT_EQ(DecompressGetSettings(ContextOf(instance_), &settings), 0);
        return settings.deblockingMethod;
    }

    // The allocator has to be declared before the session: members are constructed in this order
    // and destroyed in reverse, so the session can still give its memory back.
    TestAllocator allocator_;
    HostSession session_{allocator_};
    IVideoDecompressorInstance* instance_ = nullptr;
    const IVideoDecompressorInstanceFunctions* table_ = nullptr;
};

// Covers answers that do not depend on a picture, then runs the calls once with a null instance
// and once with an instance whose decompressor is missing. Both must give 0 for the calls in the
// loop.
TEST_F(InstanceTest, FixedAnswersAndNullInstances) {
    EXPECT_EQ(table_->CodecSubType(instance_, 0), 2);
    EXPECT_EQ(table_->CodecSubType(instance_, 1), -1);
    EXPECT_EQ(table_->InstanceReservedQuery(instance_), 0);
    // These three slots hold null pointers, so the table has entries that cannot be called.
    EXPECT_EQ(table_->Reserved9, nullptr);
    EXPECT_EQ(table_->Reserved10, nullptr);
    EXPECT_EQ(table_->Reserved11, nullptr);
    // The marker shows that the flags are really cleared, and this happens even for a null
    // instance, which still answers 1.
    unsigned long flags = 0xDEAD;
    EXPECT_EQ(table_->QueryVideoConfigFlags(instance_, 5, &flags), 1);
    EXPECT_EQ(flags, 0u);
    flags = 0xDEAD;
    EXPECT_EQ(table_->QueryVideoConfigFlags(nullptr, 0, &flags), 1);
    EXPECT_EQ(flags, 0u);

    std::vector<unsigned char> picture = WithFrameType(0x12, SmallIntraPicture());
    unsigned long wide[2] = {0, 0};
    unsigned short narrow[2] = {0, 0};
    IVideoBlitTo32Struct blit32{0, 0, 2, wide};
    IVideoBlitTo32SingleStruct blit32Single{0, 0, wide};
    IVideoBlitTo16Struct blit16{0, 0, 2, narrow, 5};
    IVideoBlitTo16SingleStruct blit16Single{0, 0, narrow, 5};
    // Null pointer, then an instance whose decompressor is missing.
    QuenverVideoDecompressor* decompressor = quenver::test::DecompressorBehind(instance_);
    for (bool nullPointer : {true, false}) {
        IVideoDecompressorInstance* p = nullPointer ? nullptr : instance_;
        if (!nullPointer) quenver::test::SetDecompressorBehind(instance_, nullptr);
        HostFrame frame(picture, false);
        EXPECT_EQ(table_->CodecSubType(p, 0), 0);
        // This call takes embedded data, so the pointer skips the frame-type byte and the size is
        // one less.
        EXPECT_EQ(table_->EmbeddedIsKeyFrame(p, picture.data() + 1, picture.size() - 1, false), 0);
        EXPECT_EQ(table_->DecompressFrame(p, &frame.record), 0);
        EXPECT_EQ(table_->BlitTo32(p, &blit32), 0);
        EXPECT_EQ(table_->BlitTo32Single(p, &blit32Single), 0);
        EXPECT_EQ(table_->BlitTo16(p, &blit16), 0);
        EXPECT_EQ(table_->BlitTo16Single(p, &blit16Single), 0);
        EXPECT_EQ(table_->GetFrameDimensions(p, &frame.record), 0);
        // A refused call must not have advanced the record past the frame-type byte.
        EXPECT_EQ(frame.record.data, picture.data());
    }
    quenver::test::SetDecompressorBehind(instance_, decompressor);
    // With the decompressor restored the blit answers 1, although this test has not decoded any
    // picture.
    EXPECT_EQ(table_->BlitTo32(instance_, &blit32), 1);
}

// For a frame that is not embedded, a successful decode leaves the record moved past the first
// byte: data + 1 and size - 1. It also clears the frame flag and writes the dimensions. 0x12 is
// accepted because its high nibble is 1.
TEST_F(InstanceTest, FrameTypeByteIsStripped) {
    std::vector<unsigned char> good = WithFrameType(0x12, SmallIntraPicture());
    HostFrame frame(good, false);
    EXPECT_EQ(Decode(frame), 1);
    EXPECT_EQ(frame.record.data, good.data() + 1);
    EXPECT_EQ(frame.record.size, good.size() - 1);
    EXPECT_FALSE(frame.frameFlag);
    EXPECT_EQ(frame.width, 128);
    EXPECT_EQ(frame.height, 96);

    // A frame-type byte with high nibble 0, no byte at all, or no data: nothing is touched.
    std::vector<unsigned char> bad = WithFrameType(0x02, SmallIntraPicture());
    struct Case {
        const unsigned char* data;
        unsigned long size;
    };
    for (const Case& c : {Case{bad.data(), bad.size()}, Case{good.data(), 0}, Case{nullptr, good.size()}}) {
        // The frame is built from a raw pointer and size so that the two can disagree. The -1
        // dimensions and the true flag checked below are the values a HostFrame starts with.
        HostFrame refused(c.data, c.size, false);
        EXPECT_EQ(Decode(refused), 0);
        EXPECT_EQ(Dimensions(refused), 0);
        EXPECT_EQ(refused.record.data, c.data);
        EXPECT_EQ(refused.record.size, c.size);
        EXPECT_TRUE(refused.frameFlag);
        EXPECT_EQ(refused.width, -1);
        EXPECT_EQ(refused.height, -1);
    }
}

// Unlike a decode, this query puts the record back after looking past the frame-type byte and
// leaves the frame flag set, so the host can pass the same record on to be decoded.
TEST_F(InstanceTest, GetFrameDimensionsReadsTheHeaderAndRestoresTheRecord) {
    std::vector<unsigned char> qcif = WithFrameType(0x12, QcifIntraPicture());
    HostFrame frame(qcif, false);
    EXPECT_EQ(Dimensions(frame), 1);
    EXPECT_EQ(frame.width, 176);
    EXPECT_EQ(frame.height, 144);
    EXPECT_EQ(frame.record.data, qcif.data());
    EXPECT_EQ(frame.record.size, qcif.size());
    EXPECT_TRUE(frame.frameFlag);

    // Embedded frames are not measured at all: the answer is 0 and the dimensions keep their -1.
    HostFrame embedded(qcif, true);
    EXPECT_EQ(Dimensions(embedded), 0);
    EXPECT_EQ(embedded.width, -1);

    // A header that cannot be read answers 1 with zeros.
    std::vector<unsigned char> garbage = {0x30, 0xFF, 0xFF, 0xFF, 0xFF};
    HostFrame unreadable(garbage, false);
    EXPECT_EQ(Dimensions(unreadable), 1);
    EXPECT_EQ(unreadable.width, 0);
    EXPECT_EQ(unreadable.height, 0);
}

TEST_F(InstanceTest, EmbeddedIsKeyFrame) {
    std::vector<unsigned char> intra = SmallIntraPicture();
    std::vector<unsigned char> inter = SkippedInterPicture(PictureFields(kSizeCodeSmall, kPictureInter),
                                                           kSmallMacroblocks);
    std::vector<unsigned char> disposable = SkippedInterPicture(PictureFields(kSizeCodeSmall, kPictureDisposable),
                                                                kSmallMacroblocks);
    std::vector<unsigned char> garbage = {0xFF, 0xFF, 0xFF, 0xFF};
    struct Case {
        const std::vector<unsigned char>* bytes;
        int answer;
    };
    // Anything not recognised as a predicted picture counts as a key frame: inter and disposable
    // pictures answer 0, while an unreadable header answers 1 just as an intra picture does.
    for (const Case& c : {Case{&intra, 1}, Case{&inter, 0}, Case{&disposable, 0}, Case{&garbage, 1}}) {
        EXPECT_EQ(table_->EmbeddedIsKeyFrame(instance_, c.bytes->data(), c.bytes->size(), true), c.answer);
    }
}

// A nonzero request is reduced to bits 1..3. For example, 3 leaves 2 and gives method 1; 4, 8 and
// 14 give method 2; 1 and 0x10 leave nothing and give method 0. A request of exactly 0 is
// different and changes nothing.
TEST_F(InstanceTest, DeblockRequestSelectsTheMethod) {
    std::vector<unsigned char> picture = SmallIntraPicture();
    DecompressSettings_t preset{8, 2};
    struct Case {
        unsigned long request;
        int method;
    };
    // 0 keeps the method of the row before; only bits 1..3 count.
    const Case cases[] = {{2, 1}, {0, 1}, {3, 1}, {4, 2}, {1, 0}, {0, 0}, {14, 2}, {8, 2}, {0x10, 0}};
    // Starting from method 2, the first row's 1 must come from its request and not from a value
    // that was already there.
    ASSERT_EQ(DecompressSetSettings(ContextOf(instance_), &preset), 0);
    // The rows share one instance, so the method carries over from row to row. Reordering them
    // would change what the rows with request 0 should expect.
    for (const Case& c : cases) {
        HostFrame frame(picture, true);
        frame.record.deblockRequest = c.request;
        EXPECT_EQ(Decode(frame), 1) << c.request;
        EXPECT_EQ(DeblockingMethod(), c.method) << c.request;
    }
}

TEST_F(InstanceTest, FirstFrameOfAnotherSizeRecreatesTheContext) {
    std::vector<unsigned char> picture = WithFrameType(0x12, QcifIntraPicture());
    HostFrame frame(picture, false);
    // On a context that is kept, 4 selects method 2, so the 0 expected further down shows the
    // state of a fresh context.
    frame.record.deblockRequest = 4;
    EXPECT_EQ(Decode(frame), 1);
    EXPECT_EQ(frame.width, 176);
    EXPECT_EQ(frame.height, 144);
    // Fetched after the decode, because the context that existed before it has been replaced.
    DecompressContext* context = ContextOf(instance_);
    EXPECT_EQ(context->width, 176);
    EXPECT_EQ(context->height, 144);
    EXPECT_EQ(context->planes[0][0], 100);
    EXPECT_EQ(DeblockingMethod(), 0);  // a re-created context starts with method 0

    // Into the host's image: the same pixels the span blits give.
    std::vector<unsigned char> varied = quenver::test::VariedIntraPicture(PictureFields(kSizeCodeQcif, kPictureIntra),
                                                                          kQcifMacroblocks);
    HostFrame converted(varied, true);
    converted.WantImage(176, 144);
    EXPECT_EQ(Decode(converted), 1);
    // The first, a middle and the last row (143 = 144 - 1). The span blit writes one unsigned long
    // per pixel while the image holds 32-bit values, so they are compared element by element.
    for (long y : {0L, 77L, 143L}) {
        std::vector<unsigned long> row(176, 0);
        IVideoBlitTo32Struct blit{0, y, 176, row.data()};
        ASSERT_EQ(table_->BlitTo32(instance_, &blit), 1);
        for (std::size_t x = 0; x < 176; ++x) {
            ASSERT_EQ(converted.image[std::size_t(y) * 176 + x], row[x]) << x << ", " << y;
        }
    }

    // An image of another size than the frame's: nothing decoded, sizes not written.
    std::vector<unsigned char> grey = QcifIntraPicture();
    HostFrame mismatched(grey, true);
    mismatched.WantImage(128, 96);
    // One pixel is saved so that a conversion into the wrongly sized image would show.
    const uint32_t untouched = mismatched.image[0];
    EXPECT_EQ(Decode(mismatched), 0);
    // 128 x 96 is what WantImage put in the record. A decode that wrote its sizes would have left
    // 176 x 144.
    EXPECT_EQ(mismatched.width, 128);
    EXPECT_EQ(mismatched.height, 96);
    EXPECT_EQ(mismatched.image[0], untouched);
    // The grey picture would have made this sample 100.
    EXPECT_EQ(ContextOf(instance_)->planes[0][0], 1);  // still the varied picture
}

// A picture claiming 65535 x 65535 cannot get a context, and a header cut short (read as
// 0 x 0) is not worth one: the object keeps the context it has and the next picture still
// predicts from the first.
TEST_F(InstanceTest, RefusedSizeKeepsDecodingAgainstTheOldReference) {
    std::vector<unsigned char> first = QcifIntraPicture();
    std::vector<unsigned char> huge;
    {
        quenver::test::StreamWriter writer;
        // The header asks for more than DecompressOpen allows, so no context can be made. Four
        // macroblocks are far too few for that size, but the refusal does not depend on them.
        writer.Header(PictureFields(kSizeCodeCustom16, kPictureIntra, 65535, 65535));
        for (int i = 0; i < 4; ++i) writer.FlatIntraMacroblock(kBright);
        huge = writer.Bytes();
    }
    // Start code, version 0 and two bits of the temporal reference.
    std::vector<unsigned char> truncated = {0x00, 0x00, 0x80};
    std::vector<unsigned char> third = SkippedInterPicture(PictureFields(kSizeCodeQcif, kPictureInter),
                                                           kQcifMacroblocks);
    HostFrame a(first, true);
    ASSERT_EQ(Decode(a), 1);
    DecompressContext* context = ContextOf(instance_);
    const std::size_t blocks = allocator_.outstanding();

    struct Case {
        const std::vector<unsigned char>* bytes;
        long size;
    };
    for (const Case& bad : {Case{&huge, 65535}, Case{&truncated, 0}}) {
        HostFrame b(*bad.bytes, true);
        EXPECT_EQ(Decode(b), 0);
        // The size read from the header is reported even though the decode fails: 65535 for the
        // first case and 0 for the second.
        EXPECT_EQ(b.width, bad.size);
        EXPECT_EQ(b.height, bad.size);
        EXPECT_EQ(ContextOf(instance_), context);
        EXPECT_EQ(allocator_.outstanding(), blocks);

        HostFrame c(third, true);
        EXPECT_EQ(Decode(c), 1);
        // Fatal, because the loop below reads through the old pointer and must not run if that
        // context was replaced.
        ASSERT_EQ(ContextOf(instance_), context);
        for (int y = 0; y < 144; ++y) {
            for (int x = 0; x < 176; ++x) {
                // The skipped picture copies its reference, so every visible sample must still be
                // the 100 of the first picture.
                ASSERT_EQ(context->planes[0][y * context->lumaStride + x], 100) << x << ", " << y;
            }
        }
    }
}

// The host's size is refused before anything is read when the picture's bit count would not
// fit in 31 bits, or (on a 64-bit build) when narrowing would shrink it to something small.
TEST_F(InstanceTest, LyingFrameSizeIsRefusedWithoutReading) {
    const std::vector<unsigned char> real = WithFrameType(0x12, SmallIntraPicture());
    // Multiplied by 8, 0x10000001 gives 0x80000008, just beyond 31 bits. 0x80000008 gives
    // 0x400000040, which would wrap to 64 bits in a 32-bit count.
    std::vector<unsigned long> sizes = {0x80000008ul, 0x10000001ul};
    // Cut to 32 bits this size becomes 8, exactly the length of the buffer below, so a check made
    // after narrowing would let it through. Where unsigned long has 4 bytes the value cannot be
    // represented and is left out.
    if (sizeof(unsigned long) > 4) sizes.push_back(static_cast<unsigned long>(0x100000008ull));
    for (unsigned long size : sizes) {
        // An exact-size copy of the first bytes: any read past them is caught.
        std::vector<unsigned char> small(real.begin(), real.begin() + 8);
        for (bool embedded : {false, true}) {
            HostFrame frame(small.data(), size, embedded);
            EXPECT_EQ(Decode(frame), 0) << size;
            // With embedded false this also shows that the size is refused before the frame-type
            // byte is stripped, since neither data nor size has moved.
            EXPECT_EQ(frame.record.data, small.data());
            EXPECT_EQ(frame.record.size, size);
            EXPECT_TRUE(frame.frameFlag);
            // An impossible size answers 0 and writes nothing, whereas an unreadable header of
            // believable size answers 1 with zeros.
            EXPECT_EQ(Dimensions(frame), 0) << size;
            EXPECT_EQ(frame.width, -1);
        }
        // Nothing read: the answer for a header that cannot be read.
        EXPECT_EQ(table_->EmbeddedIsKeyFrame(instance_, small.data() + 1, size, false), 1);
    }
}

// The instance's blits must give the same pixels as the context's own functions. The varied
// picture matters here: on a flat one, a wrong column or row would go unnoticed.
TEST_F(InstanceTest, BlitsMatchTheContextsBlitters) {
    std::vector<unsigned char> picture = quenver::test::VariedIntraPicture(PictureFields(kSizeCodeQcif, kPictureIntra),
                                                                           kQcifMacroblocks);
    HostFrame frame(picture, true);
    ASSERT_EQ(Decode(frame), 1);
    DecompressContext* context = ContextOf(instance_);

    // A span longer than any internal buffer, from an odd column; the element after it stays.
    const int count = 150;
    // One element more than the span, filled with a marker, so that a write past the requested
    // count is caught.
    std::vector<unsigned long> wide(count + 1, 0xABCDul);
    IVideoBlitTo32Struct blit32{3, 20, count, wide.data()};
    EXPECT_EQ(table_->BlitTo32(instance_, &blit32), 1);
    std::vector<unsigned int> expected(count);
    BlitYUVto32(context, 3, 20, count, expected.data());
    for (int i = 0; i < count; ++i) ASSERT_EQ(wide[std::size_t(i)], expected[std::size_t(i)]) << i;
    EXPECT_EQ(wide[count], 0xABCDul);

    unsigned long single = 0;
    IVideoBlitTo32SingleStruct blit32Single{4, 20, &single};
    EXPECT_EQ(table_->BlitTo32Single(instance_, &blit32Single), 1);
    // The span began at column 3, so column 4 is its element 1.
    EXPECT_EQ(single, expected[1]);

    // Host format codes 4, 5, 6 pass through; any other code means 4.
    struct Case {
        long code;
        EPixelFormat format;
    };
    // 3 and 7 lie directly outside the range of codes that pass through, and -1 covers negative
    // input. All three must produce the RGB555 pixels that code 4 gives.
    const Case cases[] = {{4, kPixelFormatRGB555}, {5, kPixelFormatRGB565},  {6, kPixelFormatARGB4444},
                          {7, kPixelFormatRGB555}, {-1, kPixelFormatRGB555}, {3, kPixelFormatRGB555}};
    for (const Case& c : cases) {
        unsigned short span[9] = {};
        unsigned short want[9] = {};
        IVideoBlitTo16Struct blit16{1, 30, 9, span, c.code};
        EXPECT_EQ(table_->BlitTo16(instance_, &blit16), 1);
        BlitYUVto16(context, 1, 30, 9, want, c.format);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(span[i], want[i]) << "code " << c.code << " pixel " << i;
        unsigned short pixel = 0;
        unsigned short wantPixel = 0;
        IVideoBlitTo16SingleStruct blit16Single{17, 31, &pixel, c.code};
        EXPECT_EQ(table_->BlitTo16Single(instance_, &blit16Single), 1);
        // The single-pixel path is compared separately, at a position outside the span above,
        // because it has its own slot in the table and must map the format code in the same way.
        BlitYUVto16Single(context, 17, 31, &wantPixel, c.format);
        EXPECT_EQ(pixel, wantPixel) << "code " << c.code;
    }
    // The formats differ on this picture, so the mapping is really seen.
    unsigned short rgb555 = 0;
    unsigned short argb4444 = 0;
    BlitYUVto16Single(context, 17, 31, &rgb555, kPixelFormatRGB555);
    BlitYUVto16Single(context, 17, 31, &argb4444, kPixelFormatARGB4444);
    EXPECT_NE(rgb555, argb4444);
}

}  // namespace

namespace {

TEST_F(InstanceTest, EmbeddedFlagIsAnyNonZeroByte) {
    // A host that stores 2 in its one-byte flag: embedded, and no invalid bool is loaded.
    const std::vector<unsigned char> picture = SmallIntraPicture();
    HostFrame frame(picture, false);
    const unsigned char two = 2;
    // Copying the raw byte puts a real 2 in the record; assigning 2 to a bool would store 1 and
    // lose the case being tested.
    std::memcpy(&frame.record.isEmbedded, &two, 1);
    EXPECT_EQ(Decode(frame), 1);
    // The pointer has not moved, so no frame-type byte was stripped. Taken as not embedded, the
    // picture would have failed: it begins with the zero byte of the start code, whose high nibble
    // is 0.
    EXPECT_EQ(frame.record.data, picture.data());
    EXPECT_EQ(Dimensions(frame), 0);
}

// Only a header reading 0 x 0 is treated as not worth a context. With one side nonzero, here 0 x
// 16, the decode goes ahead and answers 1, although the picture has no visible samples.
TEST_F(InstanceTest, HeaderWithOneZeroDimensionRecreatesTheContext) {
    const int dc[6] = {16, 16, 16, 16, 128, 128};
    const std::vector<unsigned char> picture = FlatIntraPicture(PictureFields(0, kPictureIntra, 0, 16), 0,
                                                                dc);  // 8-bit custom size 0 x 16
    HostFrame frame(picture, true);
    EXPECT_EQ(Decode(frame), 1);
    // The zero width is a value written by the decode, since an untouched frame would still hold
    // -1.
    EXPECT_EQ(frame.width, 0);
    EXPECT_EQ(frame.height, 16);
}

}  // namespace
