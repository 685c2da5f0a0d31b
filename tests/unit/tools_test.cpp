// Command-line tool internals: the encoder against the library's decoder, the stream splitter
// on damaged files, photo loading and colour conversion.
//
// The tool sources come from the tools' libraries (quenver_encoder, quenver_stream_file,
// quenver_picture_source in tools/CMakeLists.txt); they are not part of the library.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <chrono>
#include <new>
#include <thread>
#include <vector>

#include "../../tools/common/ordered_pipeline.h"
#include "../../tools/common/stream_file.h"
#include "../../tools/encoder/encoder.h"
#include "../../tools/encoder/picture_source.h"
#include "quenver/decoder.h"
#include "support/encoder_settings.h"
#include "support/scenes.h"

namespace {

using namespace quenver::tools;
using quenver::test::EncoderSettingsFor;

// Drives the encoder, the stream splitter and reader, the job pipeline and the picture loader
// in-process, on input built in memory. Frames drawn here go into an Encoder that is opened once
// and then fed picture by picture, so its reference picture carries over from frame to frame.
// Hand-built streams go through SplitStream first, and its spans then serve as the reference for
// StreamReader on the same bytes. The pipeline test pushes numbered jobs through worker threads
// and compares the order of completion. Tests share no objects, but the stream test leaves SIGPIPE
// ignored for the whole process.
void RenderScene(int index, int w, int h, YuvPicture* p) { quenver::test::RenderScene({}, index, w, h, p); }

struct RoundTripCase {
    const char* name;
    EncoderSettings settings;
    int frames;
    // Strict lower bound in dB for both psnr[0] and psnr[1]. It has to follow the quantiser: 40 or
    // 38 at quantiser 1, but only 20 at 29.
    double minPsnr;
};

// Every frame must decode with result 0 (the encoder checks each one through the library),
// reach a sane PSNR and exercise the features its settings ask for; picture types must follow
// the intra period and the disposable pattern.
TEST(Encoder, StreamsDecodeWithTheLibraryInEveryMode) {
    // The sizes matter as much as the switches: 99x61 is no multiple of 16 either way and 272x40
    // only in height, so macroblocks hang over the picture edge, while 16x16 leaves a macroblock
    // without neighbours.
    const RoundTripCase cases[] = {
        {"standard size, all features", EncoderSettingsFor(176, 144, 6, 0, true, true, true, 4), 9, 30},
        {"custom 8-bit size, odd", EncoderSettingsFor(99, 61, 3, 1, true, false, false, 0), 6, 33},
        {"custom 16-bit size", EncoderSettingsFor(272, 40, 10, 0, false, true, true, 0), 6, 28},
        {"finest quantiser, long escapes", EncoderSettingsFor(48, 32, 1, 1, true, true, false, 3), 5, 40},
        {"finest quantiser, version 0 escapes", EncoderSettingsFor(48, 32, 1, 0, false, false, false, 0), 4, 38},
        {"coarse quantiser, raised to 31", EncoderSettingsFor(64, 48, 29, 0, true, true, true, 0), 5, 20},
        {"one macroblock", EncoderSettingsFor(16, 16, 4, 1, true, true, true, 0), 6, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Encoder encoder;
        std::string error;
        ASSERT_TRUE(encoder.Open(c.settings, &error)) << error;
        YuvPicture picture;
        std::vector<unsigned char> bytes;
        int fourV = 0;
        // Feature counts are summed over the whole clip, because a single frame, such as an intra
        // one, need not use a feature that its settings allow.
        int quantChanges = 0;
        int escapes = 0;
        int interCount = 0;
        for (int i = 0; i < c.frames; ++i) {
            RenderScene(i, c.settings.width, c.settings.height, &picture);
            FrameStats stats;
            ASSERT_TRUE(encoder.EncodeFrame(picture, &bytes, &stats, &error)) << "frame " << i << ": " << error;
            EXPECT_GT(stats.psnr[0], c.minPsnr) << "frame " << i;
            EXPECT_GT(stats.psnr[1], c.minPsnr) << "frame " << i;
            // With intraPeriod 4, frames 0, 4 and 8 are intra. A period of 0 leaves only frame 0,
            // and the test for it must come before the modulo, which would otherwise divide by
            // zero.
            const bool intra = i == 0 || (c.settings.intraPeriod > 0 && i % c.settings.intraPeriod == 0);
            // Counts inter pictures since the last intra one; each second one is disposable when
            // that setting is on. Period 4 thus gives intra, inter, disposable, inter, and then
            // starts over at frame 4.
            interCount = intra ? 0 : interCount + 1;
            const uint32_t expected = intra ? kPictureIntra
                                            : (c.settings.disposable && interCount % 2 == 0 ? kPictureDisposable
                                                                                            : kPictureInter);
            EXPECT_EQ(stats.pictureType, expected) << "frame " << i;
            fourV += stats.inter4vMbs;
            quantChanges += stats.quantChanges;
            escapes += stats.escapes;
        }
        if (c.settings.inter4v) {
            EXPECT_GT(fourV, 0);
        }
        if (c.settings.adaptiveQuant) {
            EXPECT_GT(quantChanges, 0);
        }
        // At the finest quantiser the levels stay large enough that some have no TCOEF code of
        // their own and must be sent as escapes; without any, the case would not test what its
        // name says.
        if (c.settings.quantizer == 1) {
            EXPECT_GT(escapes, 0);
        }
    }
}

// A still scene: every inter picture is all skipped macroblocks (one bit each), and the
// picture stays exactly the intra one.
TEST(Encoder, StillSceneCodesSkippedMacroblocksOnly) {
    Encoder encoder;
    std::string error;
    ASSERT_TRUE(encoder.Open(EncoderSettingsFor(96, 64, 5, 0, true, true, false, 0), &error)) << error;
    YuvPicture picture;
    RenderScene(0, 96, 64, &picture);
    std::vector<unsigned char> bytes;
    FrameStats stats;
    ASSERT_TRUE(encoder.EncodeFrame(picture, &bytes, &stats, &error)) << error;
    // Must be a copy: the later EncodeFrame calls update the encoder's reconstruction, and a
    // reference could end up being compared with itself.
    const YuvPicture intra = encoder.reconstruction();
    for (int i = 1; i < 3; ++i) {
        ASSERT_TRUE(encoder.EncodeFrame(picture, &bytes, &stats, &error)) << error;
        // 96x64 is 6 by 4 macroblocks, hence 24, and all of them must be skipped.
        EXPECT_EQ(stats.skippedMbs, 24);
        // Header: 17 + 5 + 8 + 3 + 8 + 8 + 2 + 1 + 5 + 1 = 58 bits, then 24 COD bits.
        EXPECT_EQ(bytes.size(), std::size_t((58 + 24 + 7) / 8));
        EXPECT_EQ(encoder.reconstruction().y, intra.y);
        EXPECT_EQ(encoder.reconstruction().u, intra.u);
    }
}

TEST(Encoder, RefusesSettingsOutsideTheBitstream) {
    // Each row breaks one value of an otherwise acceptable 16x16, quantiser 8 setting, so a row
    // that is wrongly accepted points to one missing check.
    const EncoderSettings bad[] = {EncoderSettingsFor(0, 16, 8, 0, false, false, false, 0),
                                   EncoderSettingsFor(4097, 16, 8, 0, false, false, false, 0),
                                   EncoderSettingsFor(16, 16, 0, 0, false, false, false, 0),
                                   EncoderSettingsFor(16, 16, 32, 0, false, false, false, 0),
                                   EncoderSettingsFor(16, 16, 8, 2, false, false, false, 0)};
    for (const auto& s : bad) {
        Encoder encoder;
        std::string error;
        EXPECT_FALSE(encoder.Open(s, &error)) << s.width << "x" << s.height << " q" << s.quantizer;
    }
}

// Builds the 12-byte .qvv file header: the 8 magic bytes, then version 1 as four bytes, low byte
// first. The version therefore starts at byte 8, and the first record's count at byte 12.
std::vector<unsigned char> Header() {
    std::vector<unsigned char> h(kStreamMagic, kStreamMagic + 8);
    h.insert(h.end(), {1, 0, 0, 0});
    return h;
}

// Writes a count, low byte first, followed by `actual` bytes of payload. The two are separate so
// that a record can lie about its size: count 100 with 40 bytes is a frame cut short. The filler
// is non-zero, so it can't form the zero pair of a raw start code.
void AppendRecord(std::vector<unsigned char>* file, uint32_t count, std::size_t actual) {
    for (int i = 0; i < 4; ++i) file->push_back(static_cast<unsigned char>(count >> (8 * i)));
    file->insert(file->end(), actual, 0x5A);
}

// Both layouts split into their pictures; damage ends a .qvv early with a reason, and no
// count is trusted beyond the data's size; data of neither layout is refused.
TEST(StreamFile, SplitsBothLayoutsAndStopsAtDamage) {
    struct Case {
        const char* name;
        std::vector<unsigned char> file;
        bool opens;
        std::size_t frames;
        bool damaged;
    };
    std::vector<unsigned char> good = Header();
    AppendRecord(&good, 2, 2);
    AppendRecord(&good, 0, 0);
    // Adds a third record to a copy of `good`, which is why the damaged cases still expect 2
    // frames: the two intact records before the damage must survive.
    auto with = [&](uint32_t count, std::size_t actual) {
        std::vector<unsigned char> f = good;
        AppendRecord(&f, count, actual);
        return f;
    };
    std::vector<unsigned char> shortCount = good;
    // Two bytes of a four-byte count, so the data ends before the size of the third record is
    // known.
    shortCount.insert(shortCount.end(), {9, 0});
    std::vector<unsigned char> badVersion = good;
    badVersion[8] = 2;
    // Start codes at bytes 0, 5 and 9; a zero pair without the one bit after it is no start.
    const std::vector<unsigned char> raw = {0, 0, 0x80, 1, 2, 0, 0, 0x81, 3, 0, 0, 0xFF, 0, 0, 0x7F};
    const Case cases[] = {
        {"clean .qvv, an empty record kept", good, true, 2, false},
        {"frame cut short", with(100, 40), true, 2, true},
        {"count cut short", shortCount, true, 2, true},
        {"count above the limit", with(kMaxFrameBytes + 1, 8), true, 2, true},
        {"count of 4 GiB", with(0xFFFFFFFFu, 8), true, 2, true},
        {"raw stream", raw, true, 3, false},
        {"unknown .qvv version", badVersion, false, 0, false},
        {".qvv header cut", std::vector<unsigned char>(kStreamMagic, kStreamMagic + 8), false, 0, false},
        {"empty", {}, false, 0, false},
        {"neither layout", {0x12, 0x34, 0x56}, false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamSplit split;
        std::string error;
        ASSERT_EQ(SplitStream(c.file.data(), c.file.size(), &split, &error), c.opens) << error;
        if (!c.opens) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        ASSERT_EQ(split.frames.size(), c.frames);
        EXPECT_EQ(!split.damage.empty(), c.damaged) << split.damage;
        // Furthest byte that any span reaches. It may equal the file size, but a span past it
        // would make a caller read beyond the buffer.
        std::size_t end = 0;
        for (const FrameSpan& f : split.frames) end = std::max(end, f.offset + f.size);
        EXPECT_LE(end, c.file.size());
    }
    // The reader that decodes as bytes arrive gives the same records, from a pipe fed three
    // bytes at a time, and the same damage.
    std::signal(SIGPIPE, SIG_IGN);  // the writer of a refused input meets a closed pipe
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        std::thread writer([&c, fd = fds[1]] {
            // Chunks of three never line up with the four-byte counts: the first count, bytes 12
            // to 15, arrives in two writes. The reader must therefore assemble fields across short
            // reads.
            for (std::size_t at = 0; at < c.file.size(); at += 3) {
                const std::size_t n = std::min<std::size_t>(3, c.file.size() - at);
                if (write(fd, c.file.data() + at, n) != ssize_t(n)) break;
            }
            // Closing the write end is what gives the reader its end of input; while it stays
            // open, a read on the drained pipe blocks.
            close(fd);
        });
        StreamReader reader;
        std::string error;
        const bool opens = reader.Open(fds[0], "pipe", &error);
        EXPECT_EQ(opens, c.opens) << error;
        StreamSplit split;
        std::string ignored;
        if (c.opens) {
            ASSERT_TRUE(SplitStream(c.file.data(), c.file.size(), &split, &ignored));
        }
        std::size_t records = 0;
        StreamReader::Status status = StreamReader::Status::kEnd;
        // `opens` does not change inside the loop: it only keeps a refused input from being read.
        // The way out is the first status other than kRecord, which is kept for the damage check
        // below.
        for (const unsigned char* data = nullptr; opens;) {
            std::size_t size = 0;
            status = reader.Next(&data, &size, &error);
            if (status != StreamReader::Status::kRecord) break;
            ASSERT_LT(records, split.frames.size());
            const FrameSpan& f = split.frames[records++];
            // The four-iterator form of equal also compares the lengths, so a record of the wrong
            // size fails instead of reading past the span.
            EXPECT_TRUE(std::equal(data, data + size, c.file.begin() + std::ptrdiff_t(f.offset),
                                   c.file.begin() + std::ptrdiff_t(f.offset + f.size)));
        }
        if (opens) {
            EXPECT_EQ(records, c.frames);
            EXPECT_EQ(status != StreamReader::Status::kEnd, c.damaged) << error;
        }
        // Unblock the writer when the reader stopped early, then wait for it.
        close(fds[0]);
        writer.join();
    }
    StreamSplit split;
    std::string error;
    ASSERT_TRUE(SplitStream(raw.data(), raw.size(), &split, &error));
    EXPECT_EQ(split.frames[1].offset, 5u);
    EXPECT_EQ(split.frames[2].offset, 9u);
    // The last raw frame runs to the end of the 15 bytes, 15 - 9 = 6, and so includes the zero
    // pair that is no start code.
    EXPECT_EQ(split.frames[2].size, 6u);
    ASSERT_TRUE(SplitStream(good.data(), good.size(), &split, &error));
    // 12 bytes of header and 4 of count put the first payload at 16. The same `split` held three
    // raw frames before, so SplitStream must also clear old results.
    EXPECT_EQ(split.frames[0].offset, 16u);
    EXPECT_EQ(split.frames[0].size, 2u);
}

// Work runs on any thread, Finish in submission order whatever the threads; a failed Finish or
// an exception from Work (an allocation) stops the jobs after it, and the reason is kept.
TEST(OrderedPipeline, FinishesInOrderAndStopsAtTheFirstFailure) {
    struct Job {
        long index = 0;
        long squared = 0;
    };
    struct Case {
        const char* name;
        long failAt;  // -1: none
        // Chooses where job failAt fails: true throws from Work, false makes Finish return false.
        bool throws;
        std::string error;
    };
    const Case cases[] = {
        {"all finish", -1, false, ""},
        {"Finish fails", 50, false, "stop"},
        {"Work runs out of memory", 30, true, "out of memory"},
    };
    for (const Case& c : cases) {
        for (int threads : {1, 2, 8}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            // Appended to without a lock, so the test relies on Finish calls never overlapping. It
            // is declared before the pipeline because the callbacks hold a reference to it.
            std::vector<long> finished;
            bool ok = true;
            {
                OrderedPipeline<Job> pipeline(
                    threads,
                    [&](Job& job) {
                        if (c.throws && job.index == c.failAt) throw std::bad_alloc();
                        // Uneven work, so later jobs often complete first.
                        std::this_thread::sleep_for(std::chrono::microseconds((job.index * 7919) % 300));
                        // Jobs 1, 2 and 3 sleep 119, 238 and 57 microseconds, so with several
                        // threads job 3 can be done before job 2. Finish then checks that it sees
                        // the value written here.
                        job.squared = job.index * job.index;
                    },
                    [&](Job& job, std::string* error) {
                        if (!c.throws && job.index == c.failAt) {
                            *error = "stop";
                            return false;
                        }
                        EXPECT_EQ(job.squared, job.index * job.index);
                        finished.push_back(job.index);
                        return true;
                    });
                // Submit may report a failure some jobs late, so the number of jobs submitted is
                // not checked, only what was finished.
                for (long i = 0; i < 200 && ok; ++i) {
                    std::unique_ptr<Job> job = pipeline.Take();
                    job->index = i;
                    ok = pipeline.Submit(std::move(job));
                }
                // Covers a failure that shows up after the last Submit, and must come before
                // error() and `finished` are examined.
                EXPECT_EQ(pipeline.Drain(), c.failAt < 0);
                EXPECT_EQ(pipeline.error(), c.error);
            }
            // The failing job itself does not count: failAt 50 leaves jobs 0 to 49 finished, which
            // is 50 entries.
            const long expected = c.failAt < 0 ? 200 : c.failAt;
            ASSERT_EQ(long(finished.size()), expected);
            for (long i = 0; i < expected; ++i) EXPECT_EQ(finished[std::size_t(i)], i);
        }
    }
}

TEST(PictureSource, PnmFilesDecodeAndDamageIsRefused) {
    struct Case {
        const char* name;
        std::string file;
        bool ok;
        unsigned char first[3];
    };
    // The first sample, 0x0a, is itself a newline. Only one whitespace byte may be skipped after
    // the maxval; a reader that skips more loses a sample.
    const std::string p6 = std::string("P6\n# comment\n2 1\n255\n") + std::string("\x0a\x14\x1e\x28\x32\x3c", 6);
    const std::string p5 = std::string("P5 1 1 65535\n") + std::string("\xff\xff", 2);
    // Sample 1 of maxval 3 scales to 1 * 255 / 3 = 85.
    const std::string p5Half = std::string("P5 1 1 3\n") + std::string("\x01", 1);
    const Case cases[] = {
        {"P6 with a comment", p6, true, {10, 20, 30}},
        {"P5 16-bit, grey to all channels", p5, true, {255, 255, 255}},
        {"P5 small maxval scaled", p5Half, true, {85, 85, 85}},
        {"samples missing", p6.substr(0, p6.size() - 1), false, {0, 0, 0}},
        {"zero width", "P6 0 1 255\n", false, {0, 0, 0}},
        {"ASCII PPM", "P3 1 1 255\n1 2 3\n", false, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RgbImage image;
        std::string error;
        ASSERT_EQ(DecodePnm(reinterpret_cast<const unsigned char*>(c.file.data()), c.file.size(), &image, &error),
                  c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(image.rgb[0], c.first[0]);
        EXPECT_EQ(image.rgb[1], c.first[1]);
        EXPECT_EQ(image.rgb[2], c.first[2]);
    }
}

// Studio-range end points of BT.601: black and white, and the chroma extremes of blue, red
// and yellow; a 1x1 picture averages its one pixel four times.
TEST(PictureSource, RgbToYuvUsesStudioRange) {
    struct Case {
        unsigned char rgb[3];
        int y, u, v;
    };
    // Red's luma pins the converter's own rounding: exact BT.601 gives 16 + 0.299 * 219 = 81.48,
    // while 82 is expected here, so a change of weights or rounding can fail this row alone.
    const Case cases[] = {
        {{0, 0, 0}, 16, 128, 128},  {{255, 255, 255}, 235, 128, 128}, {{0, 0, 255}, 41, 240, 110},
        {{255, 0, 0}, 82, 90, 240}, {{255, 255, 0}, 210, 16, 146},
    };
    for (const auto& c : cases) {
        YuvPicture p;
        RgbToYuv420(c.rgb, 1, 1, &p);
        EXPECT_EQ(p.y[0], c.y) << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]);
        EXPECT_EQ(p.u[0], c.u) << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]);
        EXPECT_EQ(p.v[0], c.v) << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]);
    }
}

}  // namespace
