// The stream API against the decode loops it replaces: the decompression API's loop done right
// and the host chain, on streams with size changes and damage; what each record says about its
// planes; allocation failure; the output image's descriptor.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quenver/quenver.h"
#include "support/host_emulation.h"
#include "support/stream_writer.h"
#include "support/test_allocator.h"

namespace {

using quenver::test::HeaderFields;
using quenver::test::HostFrame;
using quenver::test::HostSession;
using quenver::test::PanInterPicture;
using quenver::test::PictureFields;
using quenver::test::StreamWriter;
using quenver::test::TestAllocator;
using quenver::test::TexturedIntraPicture;

using Frame = std::vector<unsigned char>;
using Frames = std::vector<Frame>;

constexpr uint32_t kSizeCodeCif = 2;  // 352 x 288
// The two custom codes go with an explicit width and height in the header fields, which is how
// ZeroSize and Oversized claim sizes that no fixed code could name.
constexpr uint32_t kSizeCodeCustom8 = 0;
constexpr uint32_t kSizeCodeCustom16 = 1;

// One picture size in the three forms the tests need: the header's code, the samples that limits
// and planes are compared with, and the count of macroblocks a picture builder must write. For
// kCif that is 352 / 16 = 22 across and 288 / 16 = 18 down, so 396.
struct Size {
    uint32_t code;
    uint32_t width;
    uint32_t height;
    int macroblocks;
};
constexpr Size kQcif{quenver::test::kSizeCodeQcif, 176, 144, quenver::test::kQcifMacroblocks};
constexpr Size kSmall{quenver::test::kSizeCodeSmall, 128, 96, quenver::test::kSmallMacroblocks};
constexpr Size kCif{kSizeCodeCif, 352, 288, 22 * 18};

Frame Intra(const Size& s, uint32_t seed) {
    return TexturedIntraPicture(PictureFields(s.code, kPictureIntra), s.macroblocks, seed);
}
// The type parameter lets the same panning picture be written as a disposable one, so such a
// picture differs from an ordinary one in its header type and not in how its macroblocks are made.
Frame Inter(const Size& s, int vx, int vy, uint32_t type = kPictureInter) {
    return PanInterPicture(PictureFields(s.code, type), s.macroblocks, vx, vy);
}
Frame HeaderOnly(const HeaderFields& fields) {
    StreamWriter writer;
    writer.Header(fields);
    return writer.Bytes();
}
Frame Empty(const Size& s) { return HeaderOnly(PictureFields(s.code, kPictureEmpty)); }
// The first three bytes of a picture: start code and version, the header cut short.
Frame CutHeader() {
    const Frame whole = Intra(kQcif, 1);
    // The bytes come from a good picture, so the frame starts plausibly and fails only because the
    // header stops before its size can be read.
    return Frame(whole.begin(), whole.begin() + 3);
}
Frame ZeroSize() { return HeaderOnly(PictureFields(kSizeCodeCustom8, kPictureIntra, 0, 0)); }
// The height stays at 16, so the width, one past the maximum, is the only reason to refuse this
// size.
Frame Oversized() { return HeaderOnly(PictureFields(kSizeCodeCustom16, kPictureIntra, QUENVER_MAX_DIMENSION + 1, 16)); }
// A picture whose data ends halfway through its macroblocks.
Frame Halved(Frame frame) {
    // Taking the frame by value keeps the caller's copy whole, so a case can use both q1 and
    // Halved(q1). The header lies well within the first half, so the damage is met among the
    // macroblocks.
    frame.resize(frame.size() / 2);
    return frame;
}

// The visible samples of a picture, Y then U then V.
std::vector<unsigned char> Visible(const DecompressPlanes_t& p) {
    // Rows are copied one at a time because a stride may exceed the width. Leaving out the padding
    // makes results from decoders with different strides comparable, and the copy stays valid
    // after the decoder reuses its buffers.
    std::vector<unsigned char> bytes;
    auto plane = [&](const unsigned char* at, int stride, int width, int height) {
        for (int row = 0; row < height; ++row) bytes.insert(bytes.end(), at + row * stride, at + row * stride + width);
    };
    plane(p.y, p.lumaStride, p.width, p.height);
    plane(p.u, p.chromaStride, p.chromaWidth, p.chromaHeight);
    plane(p.v, p.chromaStride, p.chromaWidth, p.chromaHeight);
    return bytes;
}

// A failed frame keeps an entry with no samples, so an index into a list of these is the frame's
// number in the input.
struct Decoded {
    bool ok;
    std::vector<unsigned char> samples;  // when ok
};

// The stream API, checking each record against the planes it reports: a repeat shows the
// samples of its contentFrame, and every picture's samples stay as they were until its
// validUntilFrame call.
std::vector<Decoded> ThroughStream(const Frames& frames, const QuenverStreamSettings_t* settings,
                                   TestAllocator& allocator, std::vector<QuenverStreamPicture_t>* records = nullptr) {
    std::vector<Decoded> out;
    QuenverStream_t* stream = QuenverStreamOpen(allocator.get(), settings);
    // An ASSERT macro returns without a value and cannot be used in a function that returns one,
    // so the expectation is followed by a return of the empty list.
    EXPECT_NE(stream, nullptr);
    if (stream == nullptr) return out;
    // A picture still within its promised lifetime: the planes point into the stream's own
    // buffers, while samples is the copy taken when the picture was reported. Comparing the two
    // shows whether a later call wrote over it.
    struct Live {
        uint64_t frame;
        uint64_t until;
        DecompressPlanes_t planes;
        std::vector<unsigned char> samples;
    };
    std::vector<Live> live;
    // n is at once the index of the input and the number the stream must give the call. Failed
    // calls are counted too, or r.frame would fall behind after the first damaged frame.
    for (uint64_t n = 0; n < frames.size(); ++n) {
        // The record is left uninitialised, so the checks below rely on the call filling it in on
        // failure as well as on success.
        QuenverStreamPicture_t r;
        const int result = QuenverStreamDecode(stream, frames[n].data(), frames[n].size(), nullptr, &r);
        EXPECT_EQ(r.result, result) << "frame " << n;
        EXPECT_EQ(r.frame, n);
        // The stream deals with a change of size itself, so the code that makes a caller of the
        // decompression API reopen must not come out of it.
        EXPECT_NE(result, kQuenverErrorSizeChanged) << "frame " << n;
        for (const Live& l : live) {
            // An ordinary picture from call 3 has until 5, so it is compared after call 4. A
            // disposable one from call 3 has until 4 and is not read again, as call 4 may already
            // overwrite it. The check also runs when call n changes the size or fails, so the old
            // planes must outlive that call.
            if (n < l.until) {
                EXPECT_EQ(Visible(l.planes), l.samples) << "frame " << l.frame << " after call " << n;
            }
        }
        // Entries that will no longer be valid at call n + 1 go now, so no stale plane pointer is
        // kept for a later round.
        live.erase(std::remove_if(live.begin(), live.end(), [&](const Live& l) { return l.until <= n + 1; }),
                   live.end());
        if (records != nullptr) records->push_back(r);
        if (result != kQuenverOk) {
            EXPECT_EQ(r.content, uint32_t(kQuenverContentNone)) << "frame " << n;
            EXPECT_EQ(r.planes.y, nullptr) << "frame " << n;
            // The empty entry keeps out aligned with the frame numbers, which the lookup by
            // contentFrame depends on.
            out.push_back({false, {}});
            continue;
        }
        EXPECT_EQ(uint32_t(r.planes.width), r.width);
        EXPECT_EQ(uint32_t(r.planes.height), r.height);
        // A disposable picture lasts until the next call and any other picture one call longer: at
        // n = 3 that gives 4 and 5.
        EXPECT_EQ(r.validUntilFrame, n + (r.pictureType == kPictureDisposable ? 1 : 2));
        std::vector<unsigned char> samples = Visible(r.planes);
        if (r.content == kQuenverContentRepeat) {
            EXPECT_LT(r.contentFrame, n);
            // EXPECT_LT does not stop the function, so the bound is tested again before indexing:
            // out holds exactly n entries here. A frame that failed has no samples to compare
            // with.
            if (r.contentFrame < n && out[r.contentFrame].ok) {
                EXPECT_EQ(samples, out[r.contentFrame].samples);
            }
        } else if (r.content == kQuenverContentNew) {
            EXPECT_EQ(r.contentFrame, n);
        }
        // The samples are copied into live first and moved into out after that; the other order
        // would leave live with an emptied vector.
        live.push_back({n, r.validUntilFrame, r.planes, samples});
        out.push_back({true, std::move(samples)});
    }
    // Closing comes after the last comparison, because the planes kept in live point into buffers
    // that belong to the stream.
    QuenverStreamClose(stream);
    return out;
}

// For runs where only the pictures matter. The other overload has closed the stream by the time it
// returns, so anything still outstanding in this private allocator is a leak.
std::vector<Decoded> ThroughStream(const Frames& frames, const QuenverStreamSettings_t* settings = nullptr) {
    TestAllocator allocator;
    std::vector<Decoded> out = ThroughStream(frames, settings, allocator);
    EXPECT_EQ(allocator.outstanding(), 0u);
    return out;
}

// The decompression API's loop as a careful caller writes it: on 30 a real size within the
// limit gets a new context, opened before the old one is closed; a header without a size, or a
// size beyond the limit or that cannot be opened, leaves the context as it was.
std::vector<Decoded> ThroughDecompressLoop(const Frames& frames, uint32_t maxWidth = QUENVER_MAX_DIMENSION,
                                           uint32_t maxHeight = QUENVER_MAX_DIMENSION) {
    IAllocator allocator;
    QuenverInitDefaultAllocator(&allocator);
    // The context starts at 176 x 144, so a stream that begins at another size takes the reopening
    // path on its first readable header.
    void* context = DecompressOpen(176, 144, &allocator);
    std::vector<Decoded> out;
    // Each frame is copied, which gives the call a writable buffer and leaves the caller's frames
    // unchanged for the other decoders they are compared with.
    for (Frame frame : frames) {
        int result = DecompressFrame(context, frame.data(), unsigned(frame.size()), nullptr);
        if (result == kQuenverErrorSizeChanged) {
            // With zeros to start from, a header that yields no size ends up as 0 x 0, and the
            // test below then opens nothing.
            unsigned type = 0;
            unsigned width = 0;
            unsigned height = 0;
            DecompressGetFrameAttributes(context, frame.data(), unsigned(frame.size()), &type, &width, &height);
            void* fresh = (width != 0 || height != 0) && width <= maxWidth && height <= maxHeight
                              ? DecompressOpen(int(width), int(height), &allocator)
                              : nullptr;
            // Without a fresh context the result stays kQuenverErrorSizeChanged and the frame is
            // recorded as failed, while the old context goes on with its references. With one, the
            // same frame is decoded again, since the first attempt only announced the new size.
            if (fresh != nullptr) {
                DecompressClose(context);
                context = fresh;
                result = DecompressFrame(context, frame.data(), unsigned(frame.size()), nullptr);
            }
        }
        DecompressPlanes_t planes;
        // The planes are asked for only after a good decode, so a failed frame never passes off
        // the previous picture as its own.
        if (result == kQuenverOk && DecompressGetPlanes(context, &planes) == kQuenverOk) {
            out.push_back({true, Visible(planes)});
        } else {
            out.push_back({false, {}});
        }
    }
    DecompressClose(context);
    return out;
}

// The host chain: RegisterComponents, the component, an instance's DecompressFrame slot.
std::vector<Decoded> ThroughHost(const Frames& frames) {
    TestAllocator allocator;
    std::vector<Decoded> out;
    {
        // The inner scope ends the session before the function returns, and the allocator,
        // declared outside it, outlives everything the session took from it.
        HostSession session(allocator);
        IVideoDecompressorInstance* instance = session.CreateDecompressor();
        for (const Frame& bytes : frames) {
            HostFrame frame(bytes, true);
            // The slot reports success as 1, unlike the decompression API, where success is
            // kQuenverOk. Only the fact of failure is kept, as the host chain's codes are not
            // compared.
            const bool done = instance->functions->DecompressFrame(instance, &frame.record) == 1;
            DecompressPlanes_t planes;
            if (done && DecompressGetPlanes(quenver::test::ContextBehind(instance), &planes) == kQuenverOk) {
                out.push_back({true, Visible(planes)});
            } else {
                out.push_back({false, {}});
            }
        }
        session.DestroyDecompressor(instance);
    }
    return out;
}

::testing::AssertionResult SamePictures(const std::vector<Decoded>& a, const std::vector<Decoded>& b) {
    // The sizes are compared first so that the loop may index both lists. The result names the
    // first frame that differs, which EXPECT_TRUE then prints.
    if (a.size() != b.size()) return ::testing::AssertionFailure() << a.size() << " vs " << b.size() << " frames";
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].ok != b[i].ok) return ::testing::AssertionFailure() << "frame " << i << ": decoded " << a[i].ok;
        if (a[i].samples != b[i].samples) return ::testing::AssertionFailure() << "frame " << i << ": samples differ";
    }
    return ::testing::AssertionSuccess();
}

// The frames' pictures with some frames left out: what a stream that refuses them must match.
std::vector<Decoded> Without(const std::vector<Decoded>& decoded, const std::vector<std::size_t>& dropped) {
    std::vector<Decoded> out = decoded;
    // Despite the shared name, this overload puts failed entries back where frames were dropped.
    // The indices must ascend, as each is a position in the full list: with frames 2 and 4 of five
    // dropped, three pictures remain, the entry for 2 makes four, and only then does position 4
    // exist.
    for (std::size_t i : dropped) out.insert(out.begin() + std::ptrdiff_t(i), Decoded{false, {}});
    return out;
}
Frames Without(const Frames& frames, const std::vector<std::size_t>& dropped) {
    Frames out;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // The kept frames stay in order. Decoding this shorter list and passing the pictures to
        // the other overload with the same indices gives a list as long as the original.
        if (std::find(dropped.begin(), dropped.end(), i) == dropped.end()) out.push_back(frames[i]);
    }
    return out;
}

// One input and what the stream must answer to it. The results must match the frames in number,
// and the limit applies to the width only.
struct StreamCase {
    const char* name;
    Frames frames;
    std::vector<int> results;  // the stream's, per frame
    uint32_t maxWidth = 0;     // the caller's limit (0: none)
    bool hostAgrees = true;    // the host chain has no limit of the caller's
};

std::vector<StreamCase> Cases() {
    const Frame q0 = Intra(kQcif, 10);
    const Frame q1 = Inter(kQcif, 1, 0);
    const Frame q2 = Inter(kQcif, 0, -3);
    const Frame s0 = Intra(kSmall, 20);
    const Frame s1 = Inter(kSmall, -2, 1);
    // Two disposable pictures with different motion, so that when they follow each other in a
    // case, showing the wrong one changes the samples.
    const Frame qd = Inter(kQcif, 3, 3, kPictureDisposable);
    const Frame qe = Inter(kQcif, -2, 1, kPictureDisposable);
    const Frame c0 = Intra(kCif, 30);
    const int ok = kQuenverOk;
    // In the first case the QCIF picture after c0 is an inter picture, so a reopened size must
    // decode without an intra picture. With the limit of 176, c0 at 352 wide is refused and q1
    // goes on from q0. The host chain would decode c0, which is why that case sets hostAgrees to
    // false. A halved inter picture answers kQuenverErrorBadData and a halved intra picture
    // kQuenverErrorDataEnded.
    return {
        {"size up and down", {q0, q1, s0, s1, q0, q2, c0, q1, q2}, {ok, ok, ok, ok, ok, ok, ok, ok, ok}},
        {"new size starts with an inter picture", {q0, s1, s1, q1}, {ok, ok, ok, ok}},
        {"cut-short header between good pictures",
         {q0, q1, CutHeader(), q2, q1},
         {ok, ok, kQuenverErrorNoPictureSize, ok, ok}},
        {"0 x 0 claim", {q0, q1, ZeroSize(), q2}, {ok, ok, kQuenverErrorNoPictureSize, ok}},
        {"beyond the largest size", {q0, Oversized(), q1}, {ok, kQuenverErrorPictureTooLarge, ok}},
        {"beyond the caller's limit", {q0, c0, q1, s0, s1}, {ok, kQuenverErrorPictureTooLarge, ok, ok, ok}, 176, false},
        {"failed pictures",
         {q0, Halved(q1), q2, Halved(qd), q1, Halved(Intra(kQcif, 11)), q2},
         {ok, kQuenverErrorBadData, ok, kQuenverErrorBadData, ok, kQuenverErrorDataEnded, ok}},
        {"disposable and empty pictures",
         {q0, qd, Empty(kQcif), q1, qd, qe, Empty(kQcif), q2},
         {ok, ok, ok, ok, ok, ok, ok, ok}},
        {"damage before the first picture",
         {CutHeader(), ZeroSize(), Frame{1, 2, 3}, Empty(kSmall), s1, q0},
         {kQuenverErrorNoPictureSize, kQuenverErrorNoPictureSize, kQuenverErrorBadData, ok, ok, ok}},
        {"size change to a failed picture", {q0, Halved(s0), s1, q1}, {ok, kQuenverErrorBadData, ok, ok}},
    };
}

TEST(Stream, DecodesAsTheCarefulLoopAndTheHostChain) {
    for (const StreamCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        QuenverStreamSettings_t settings;
        QuenverStreamInitSettings(&settings);
        if (c.maxWidth != 0) settings.maxWidth = c.maxWidth;
        TestAllocator allocator;
        std::vector<QuenverStreamPicture_t> records;
        const std::vector<Decoded> stream = ThroughStream(c.frames, &settings, allocator, &records);
        EXPECT_EQ(allocator.outstanding(), 0u);
        // This must stop the test on a mismatch, since the loop below indexes both lists by the
        // same number.
        ASSERT_EQ(records.size(), c.results.size());
        std::vector<std::size_t> refused;
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].result, c.results[i]) << "frame " << i;
            // Refused means turned away before any macroblock was decoded. The frame of bytes 1,
            // 2, 3 answers kQuenverErrorBadData, as a half picture does, so headerRead has to tell
            // them apart. Half pictures are not listed, because they may leave samples in a buffer
            // and so cannot be taken out without effect.
            if (c.results[i] == kQuenverErrorNoPictureSize || c.results[i] == kQuenverErrorPictureTooLarge ||
                records[i].headerRead == 0) {
                refused.push_back(i);
            }
        }
        // In the settings 0 means no limit, but the loop compares sizes directly and would refuse
        // every new size with it, so 4096 stands in.
        EXPECT_TRUE(SamePictures(stream, ThroughDecompressLoop(c.frames, c.maxWidth != 0 ? c.maxWidth : 4096)));
        if (c.hostAgrees) {
            EXPECT_TRUE(SamePictures(stream, ThroughHost(c.frames)));
        }
        // A refused frame changes nothing: the others decode as if it were not there.
        EXPECT_TRUE(SamePictures(stream, Without(ThroughStream(Without(c.frames, refused), &settings), refused)));
    }
}

TEST(Stream, RecordsSayWhatThePlanesHold) {
    const Frame q0 = Intra(kQcif, 10);
    const Frame qd = Inter(kQcif, 3, 3, kPictureDisposable);
    const Frame e = Empty(kQcif);
    // The order matters, as each empty picture shows what the pictures before it left in the
    // buffers, and the last two repeat the question at a new size.
    const Frames frames =
        {e, q0, qd, e, Inter(kQcif, 1, 0), e, Halved(Inter(kQcif, 2, 0)), e, Intra(kSmall, 3), Empty(kSmall)};
    struct Expect {
        uint32_t content;
        uint64_t contentFrame;
    };
    // The values follow two buffers used in turn. Frame 1 fills one and disposable 2 the other;
    // empty 3 turns to that one and shows 2. Inter picture 4 overwrites frame 1, and empty 5 turns
    // back to 2. Frame 6 fails while overwriting 4, so empty 7 finds its remains. For a blank
    // picture contentFrame names the call its buffers date from, hence 8 for the last.
    const Expect expected[] = {
        {kQuenverContentBlank, 0},    // nothing decoded at this size yet
        {kQuenverContentNew, 1},      //
        {kQuenverContentNew, 2},      // disposable: decoded into the buffer the next picture takes
        {kQuenverContentRepeat, 2},   // the disposable picture, now the reference
        {kQuenverContentNew, 4},      //
        {kQuenverContentRepeat, 2},   // the picture before the last inter picture
        {kQuenverContentNone, 6},     // failed, into the buffer the empty picture then shows
        {kQuenverContentRemains, 6},  //
        {kQuenverContentNew, 8},      // a new size: new buffers
        {kQuenverContentBlank, 8},    //
    };
    TestAllocator allocator;
    std::vector<QuenverStreamPicture_t> records;
    ThroughStream(frames, nullptr, allocator, &records);
    ASSERT_EQ(records.size(), std::size(expected));
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].content, expected[i].content) << "frame " << i;
        EXPECT_EQ(records[i].contentFrame, expected[i].contentFrame) << "frame " << i;
        EXPECT_EQ(records[i].headerRead, 1) << "frame " << i;
    }
    EXPECT_EQ(records[8].width, 128u);
    EXPECT_EQ(records[8].planes.width, 128);
    EXPECT_EQ(records[6].result, kQuenverErrorBadData);
    // The header was read before the data ran out, so the record still tells the type of a picture
    // that failed.
    EXPECT_EQ(records[6].pictureType, uint32_t(kPictureInter));
}

TEST(Stream, SettingsLimitTheSizesItOpens) {
    struct Case {
        uint32_t maxWidth;
        uint32_t maxHeight;
        uint64_t maxPixels;
        bool opens;  // a 176 x 144 picture
    };
    // Limits are inclusive and 0 switches one off: 176 and 144 pass, 175 or 143 refuse. The pixel
    // limit counts width times height, so 25344 passes and 25343 refuses. Limits far above the
    // library's own maximum are accepted and do not keep a normal size from opening.
    const Case cases[] = {{0, 0, 0, true},          {176, 144, 0, true},     {175, 0, 0, false},
                          {0, 143, 0, false},       {0, 0, 176 * 144, true}, {0, 0, 176 * 144 - 1, false},
                          {200000, 200000, 0, true}};
    for (const Case& c : cases) {
        QuenverStreamSettings_t settings;
        QuenverStreamInitSettings(&settings);
        settings.maxWidth = c.maxWidth;
        settings.maxHeight = c.maxHeight;
        settings.maxPixels = c.maxPixels;
        TestAllocator allocator;
        QuenverStream_t* stream = QuenverStreamOpen(allocator.get(), &settings);
        ASSERT_NE(stream, nullptr);
        // Opening names no size, so the limits first apply to the picture's header. The count
        // taken here separates what opening allocated from what the decode call adds.
        const long opened = allocator.calls();
        const Frame frame = Intra(kQcif, 1);
        QuenverStreamPicture_t r;
        EXPECT_EQ(QuenverStreamDecode(stream, frame.data(), frame.size(), nullptr, &r),
                  c.opens ? kQuenverOk : kQuenverErrorPictureTooLarge)
            << c.maxWidth << " " << c.maxHeight << " " << c.maxPixels;
        if (!c.opens) {
            EXPECT_EQ(allocator.calls(), opened);  // nothing allocated for a refused size
            EXPECT_EQ(r.width, 176u);              // the claim is reported
            EXPECT_EQ(r.height, 144u);
        }
        QuenverStreamClose(stream);
        EXPECT_EQ(allocator.outstanding(), 0u);
    }
}

TEST(Stream, OpenRefusesWhatItCannotUse) {
    TestAllocator allocator;
    QuenverStreamSettings_t settings;
    QuenverStreamInitSettings(&settings);
    // A settings record that states a size four bytes short of the structure is refused rather
    // than read in part.
    settings.size = sizeof settings - 4;
    EXPECT_EQ(QuenverStreamOpen(allocator.get(), &settings), nullptr);
    EXPECT_EQ(QuenverStreamOpen(nullptr, nullptr), nullptr);
    // The table borrows two working functions and leaves the third null, so the refusal can only
    // come from the missing one.
    const IAllocatorFunctions lacking = {allocator.get()->functions->Allocate,
                                         allocator.get()->functions->AllocateObject, nullptr};
    IAllocator noFree{&lacking, 0};
    EXPECT_EQ(QuenverStreamOpen(&noFree, nullptr), nullptr);
    // None of the three refused calls reached the allocator, so arguments are checked before
    // anything is allocated.
    EXPECT_EQ(allocator.calls(), 0);
    // A null stream answers and counts nothing; null arguments are refused.
    QuenverStreamPicture_t r;
    const Frame frame = Intra(kQcif, 1);
    EXPECT_EQ(QuenverStreamDecode(nullptr, frame.data(), frame.size(), nullptr, &r), kQuenverErrorBadData);
    EXPECT_EQ(r.result, kQuenverErrorBadData);
    QuenverStreamClose(nullptr);
    QuenverStream_t* stream = QuenverStreamOpen(allocator.get(), nullptr);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(QuenverStreamDecode(stream, nullptr, 10, nullptr, &r), kQuenverErrorBadData);
    // The record pointer is optional, as the image pointer is. This success also shows that the
    // refused call before it left the stream usable.
    EXPECT_EQ(QuenverStreamDecode(stream, frame.data(), frame.size(), nullptr, nullptr), kQuenverOk);
    // A picture has just been decoded, so the null image is the only reason for this refusal.
    EXPECT_EQ(QuenverStreamConvert(stream, nullptr), kQuenverErrorBadData);
    QuenverStreamClose(stream);
    EXPECT_EQ(allocator.outstanding(), 0u);
}

// Every allocation of a stream's life fails once in turn (with inspection on, whose records are
// allocated at each size too): the call that needed it answers 1, nothing leaks, and the other
// frames decode as if the failed one were not there.
TEST(Stream, AllocationFailureAnywhereKeepsTheLastGoodState) {
    // The size changes at frame 2 and again at frame 4, the second time with an inter picture, so
    // allocations fail during opening, at the first picture and at both changes.
    const Frames frames = {Intra(kQcif, 1),     Inter(kQcif, 1, 1),  Intra(kSmall, 2),
                           Inter(kSmall, 0, 2), Inter(kQcif, -1, 0), Intra(kQcif, 3)};
    QuenverStreamSettings_t settings;
    QuenverStreamInitSettings(&settings);
    settings.inspect = 1;
    TestAllocator allocator;
    bool opened = false;
    std::vector<Decoded> decoded;
    std::vector<std::size_t> failed;
    const long calls = quenver::test::ForEachAllocationFailure(
        allocator,
        [&] {
            // This function is run again for each failing allocation, and its results live outside
            // it for the check that follows, so they must be emptied or an earlier run's failures
            // would be counted.
            decoded.clear();
            failed.clear();
            QuenverStream_t* stream = QuenverStreamOpen(allocator.get(), &settings);
            opened = stream != nullptr;
            // No stream means nothing to decode or close; the check reads opened and leaves the
            // lists alone.
            if (!opened) return;
            for (std::size_t i = 0; i < frames.size(); ++i) {
                QuenverStreamPicture_t r;
                const int result = QuenverStreamDecode(stream, frames[i].data(), frames[i].size(), nullptr, &r);
                EXPECT_TRUE(result == kQuenverOk || result == kQuenverErrorAllocation)
                    << "frame " << i << ": " << result;
                if (result == kQuenverErrorAllocation) failed.push_back(i);
                // Inspection is carried to every size.
                if (result == kQuenverOk) {
                    EXPECT_NE(r.info, nullptr) << "frame " << i;
                }
                decoded.push_back(
                    {result == kQuenverOk, result == kQuenverOk ? Visible(r.planes) : std::vector<unsigned char>{}});
            }
            // The stream is closed before the check counts outstanding allocations, so what is
            // left then is a leak.
            QuenverStreamClose(stream);
        },
        [&](long n, bool failedCall) {
            SCOPED_TRACE("allocation " + std::to_string(n));
            EXPECT_EQ(allocator.outstanding(), 0u);
            if (!failedCall) {
                EXPECT_TRUE(opened);
                EXPECT_TRUE(failed.empty());
                return;
            }
            if (!opened) {
                EXPECT_EQ(n, 1);  // the stream's record
                return;
            }
            // The frame that needed the allocation changed nothing.
            ASSERT_EQ(failed.size(), 1u);
            // If frame 2 fails, frames 0, 1, 3, 4 and 5 are decoded by a new stream with its own
            // allocator, and an empty entry is put back at 2. Frame 3 is then the one that opens
            // the small size in both runs, so the two lists must agree.
            EXPECT_TRUE(SamePictures(decoded, Without(ThroughStream(Without(frames, failed), &settings), failed)));
        });
    EXPECT_GT(calls, 3);
}

// Syntax accounting switched on before the first picture follows the stream through its size
// changes: every picture that decodes has records whose elements add up to its bits, also when
// any allocation fails once (that call answers 1, nothing leaks); switched off, none.
TEST(Stream, SyntaxAccountingFollowsTheSizeChanges) {
    const Frames frames = {Intra(kQcif, 1), Inter(kQcif, 1, 1), Intra(kSmall, 2),  Inter(kSmall, 0, 2),
                           CutHeader(),     Intra(kQcif, 3),    Inter(kQcif, 2, 0)};
    long total = 0;
    // Run 0 fails nothing and measures total, the number of allocations in a whole run. Each later
    // run then makes one of them fail, from 1 up to that number.
    for (long n = 0; n == 0 || n <= total; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        TestAllocator allocator;
        QuenverStream_t* stream = QuenverStreamOpen(allocator.get(), nullptr);
        ASSERT_NE(stream, nullptr);
        // The failure is set only after opening, so the ASSERT above cannot be tripped by it.
        if (n > 0) allocator.FailCall(n);
        // The answer is checked only in the run without failures; the other runs still demand
        // syntax records for every picture that decodes.
        const bool on = QuenverStreamSetSyntaxAccounting(stream, 1) == kQuenverOk;
        int good = 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            QuenverStreamPicture_t r;
            const int result = QuenverStreamDecode(stream, frames[i].data(), frames[i].size(), nullptr, &r);
            QuenverPictureSyntax syntax{};
            if (result != kQuenverOk) {
                // Frame 4 is the cut header and fails in every run. Any other failure needs an
                // allocation that was made to fail, and must say so in its code.
                EXPECT_TRUE(i == 4 || (n > 0 && result == kQuenverErrorAllocation)) << "frame " << i << ": " << result;
                continue;
            }
            ++good;
            ASSERT_NE(r.info, nullptr) << "frame " << i;
            ASSERT_EQ(QuenverStreamGetPictureSyntax(stream, &syntax), kQuenverOk) << "frame " << i;
            EXPECT_EQ(syntax.valid, 1);
            // The count is tied to the picture's size before it bounds the loop over the
            // macroblock records.
            ASSERT_EQ(syntax.mbCount, r.info->mbWidth * r.info->mbHeight);
            // The sum starts with the header and adds each macroblock's mode, cbpy, dquant,
            // vectors and blocks. It equals pictureBits only if each bit is counted once, so an
            // element left out or counted twice shows up here.
            uint32_t bits = syntax.headerBits;
            for (uint32_t mb = 0; mb < syntax.mbCount; ++mb) {
                const QuenverMacroblockSyntax& m = syntax.macroblocks[mb];
                bits += m.mode + m.cbpy + m.dquant + m.vectors;
                for (uint32_t b : m.blocks) bits += b;
            }
            EXPECT_EQ(bits, r.info->pictureBits) << "frame " << i;
        }
        if (n == 0) {
            EXPECT_TRUE(on);
            // Seven frames less the cut header.
            EXPECT_EQ(good, 6);
            // Read before accounting is switched off, so total covers just the calls that the
            // later runs repeat.
            total = allocator.calls();
            ASSERT_EQ(QuenverStreamSetSyntaxAccounting(stream, 0), kQuenverOk);
            QuenverPictureSyntax syntax{};
            // A decoded picture is at hand, but with accounting off the stream no longer hands out
            // its syntax.
            EXPECT_EQ(QuenverStreamGetPictureSyntax(stream, &syntax), kQuenverErrorBadData);
        } else {
            EXPECT_GE(good, 4) << "one failed allocation costs one picture at most";
        }
        QuenverStreamClose(stream);
        EXPECT_EQ(allocator.outstanding(), 0u);
    }
    EXPECT_EQ(QuenverStreamSetSyntaxAccounting(nullptr, 1), kQuenverErrorBadData);
}

TEST(Stream, OutputImageDescriptorIsChecked) {
    const Frame q0 = Intra(kQcif, 5);
    const Frame q1 = Inter(kQcif, 2, 1);
    // What DecompressFrame converts into a right image.
    std::vector<uint32_t> expected(176 * 144);
    {
        IAllocator allocator;
        QuenverInitDefaultAllocator(&allocator);
        void* context = DecompressOpen(176, 144, &allocator);
        Frame a = q0;
        Frame b = q1;
        // q0 is decoded without an image, as it only serves as the reference for q1, whose
        // conversion is the expected result.
        DecompressFrame(context, a.data(), unsigned(a.size()), nullptr);
        QVImage_t image{kImageFormatBGRA32, 176, 144, 0, 176 * 4, reinterpret_cast<unsigned char*>(expected.data())};
        ASSERT_EQ(DecompressFrame(context, b.data(), unsigned(b.size()), &image), kQuenverOk);
        DecompressClose(context);
    }
    struct Case {
        const char* name;
        QVImage_t image;  // pixels: null means the test's buffer
        int result;
    };
    // A right row takes 176 * 4 = 704 bytes. 716 is accepted, as rows may be padded, while 700
    // cannot hold a row. The format, width and height must match exactly, and each refused entry
    // is wrong in one way only.
    const Case cases[] = {
        {"right", {kImageFormatBGRA32, 176, 144, 0, 176 * 4, nullptr}, kQuenverOk},
        {"wider rows", {kImageFormatBGRA32, 176, 144, 0, 176 * 4 + 12, nullptr}, kQuenverOk},
        {"format", {kImageFormatBGRA32 + 1, 176, 144, 0, 176 * 4, nullptr}, kQuenverErrorImageDescriptor},
        {"width", {kImageFormatBGRA32, 175, 144, 0, 176 * 4, nullptr}, kQuenverErrorImageDescriptor},
        {"height", {kImageFormatBGRA32, 176, 145, 0, 176 * 4, nullptr}, kQuenverErrorImageDescriptor},
        {"rows too short", {kImageFormatBGRA32, 176, 144, 0, 176 * 4 - 4, nullptr}, kQuenverErrorImageDescriptor},
        {"no pixels", {kImageFormatBGRA32, 176, 144, 0, 176 * 4, nullptr}, kQuenverErrorImageDescriptor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null pointer in the table already means the test's buffer, so the case that really
        // wants null has to be known by its name.
        const bool noPixels = std::string(c.name) == "no pixels";
        const int rowWords = c.image.rowBytes / 4;
        // The buffer has 145 rows so that the case claiming that height stays inside it. The fill
        // value marks words that were never written. Row lengths here are whole words: 704 bytes
        // make 176 and 716 make 179.
        std::vector<uint32_t> buffer(std::size_t(rowWords > 0 ? rowWords : 1) * 145, 0xDEADBEEFu);
        QVImage_t image = c.image;
        image.pixels = noPixels ? nullptr : reinterpret_cast<unsigned char*>(buffer.data());
        TestAllocator allocator;
        QuenverStream_t* stream = QuenverStreamOpen(allocator.get(), nullptr);
        QuenverStreamPicture_t plain;
        ASSERT_EQ(QuenverStreamDecode(stream, q0.data(), q0.size(), nullptr, &plain), kQuenverOk);
        QuenverStreamPicture_t r;
        // The image is judged apart from the decoding: a wrong descriptor sets the answer, yet q1
        // is decoded and becomes the current picture.
        EXPECT_EQ(QuenverStreamDecode(stream, q1.data(), q1.size(), &image, &r), c.result);
        EXPECT_EQ(r.result, c.result);
        // The decoded picture is reported either way.
        EXPECT_EQ(r.content, uint32_t(kQuenverContentNew));
        ASSERT_NE(r.planes.y, nullptr);
        if (c.result == kQuenverOk) {
            // Rows start every rowWords words in the buffer but every 176 in expected, so they are
            // compared one by one and the padding of wider rows is left out.
            for (int row = 0; row < 144; ++row) {
                ASSERT_EQ(std::memcmp(&buffer[std::size_t(row * rowWords)], &expected[std::size_t(row) * 176], 176 * 4),
                          0)
                    << "row " << row;
            }
        } else {
            // A refused descriptor must leave the buffer untouched, not partly converted.
            for (uint32_t word : buffer) ASSERT_EQ(word, 0xDEADBEEFu);
            // The picture can still be converted into a right image.
            std::vector<uint32_t> pixels(176 * 144);
            QVImage_t right{kImageFormatBGRA32, 176, 144, 0, 176 * 4, reinterpret_cast<unsigned char*>(pixels.data())};
            EXPECT_EQ(QuenverStreamConvert(stream, &right), kQuenverOk);
            EXPECT_EQ(pixels, expected);
            // Having converted once into a right image does not make the wrong descriptor
            // acceptable.
            EXPECT_EQ(QuenverStreamConvert(stream, &image), kQuenverErrorImageDescriptor);
        }
        // A frame without picture leaves nothing to convert.
        const Frame cut = Halved(q1);
        // In the refused cases both the data and the image are wrong, and the answer is
        // kQuenverErrorBadData, so the decoding error comes before the descriptor's. The
        // conversion after it likewise reports the missing picture first.
        EXPECT_EQ(QuenverStreamDecode(stream, cut.data(), cut.size(), &image, &r), kQuenverErrorBadData);
        EXPECT_EQ(QuenverStreamConvert(stream, &image), kQuenverErrorBadData);
        QuenverStreamClose(stream);
        EXPECT_EQ(allocator.outstanding(), 0u);
    }
}

}  // namespace
