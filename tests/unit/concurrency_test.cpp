// Decoders on several threads at once. Each thread decodes a bundled stream through its own
// decompression context, or through its own host session (registration, component, instance),
// and converts every picture to BGRA; each picture must hash as when the same stream is decoded
// alone. scripts/tsan.sh runs this under ThreadSanitizer, where any state two decoders share
// shows up as a race; elsewhere it would show as a wrong picture.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quenver/color.h"
#include "quenver/decoder.h"
#include "quenver/decompress.h"
#include "support/host_emulation.h"
#include "support/sample_streams.h"
#include "support/test_allocator.h"

namespace {

using quenver::test::HostFrame;
using quenver::test::HostSession;
using quenver::test::TestAllocator;

struct Stream {
    const char* path;
    int width, height;
};

const Stream kStreams[] = {{"samples/pan-352x288.qvv", 352, 288}, {"samples/pan-176x144-v1.qvv", 176, 144}};

enum class Chain { kContext, kHost };

struct Job {
    Chain chain;
    const Stream* stream;
    std::vector<std::vector<unsigned char>> frames;
};

uint64_t HashImage(const void* pixels, size_t bytes) {
    uint64_t h = 0xCBF29CE484222325ull;
    const auto* p = static_cast<const unsigned char*>(pixels);
    for (size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

// One hash per frame; 0 for a frame that did not decode.
std::vector<uint64_t> DecodeThroughContext(Job& job) {
    const int w = job.stream->width, h = job.stream->height;
    TestAllocator allocator;
    void* context = DecompressOpen(w, h, allocator.get());
    std::vector<uint64_t> hashes;
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    for (auto& frame : job.frames) {
        QVImage_t image{};
        image.format = kImageFormatBGRA32;
        image.width = w;
        image.height = h;
        image.rowBytes = 4 * w;
        image.pixels = reinterpret_cast<unsigned char*>(pixels.data());
        const bool ok = context != nullptr &&
                        DecompressFrame(context, frame.data(), unsigned(frame.size()), &image) == kQuenverOk;
        hashes.push_back(ok ? HashImage(pixels.data(), 4 * pixels.size()) : 0);
    }
    DecompressClose(context);
    return hashes;
}

// The instance opens at its own initial size and re-creates its context for the stream's.
std::vector<uint64_t> DecodeThroughHost(Job& job) {
    TestAllocator allocator;
    HostSession session(allocator);
    IVideoDecompressorInstance* instance = session.CreateDecompressor();
    std::vector<uint64_t> hashes;
    for (auto& frame : job.frames) {
        HostFrame request(frame, true);
        request.WantImage(job.stream->width, job.stream->height);
        const bool ok = instance != nullptr && instance->functions->DecompressFrame(instance, &request.record) == 1;
        hashes.push_back(ok ? HashImage(request.image.data(), 4 * request.image.size()) : 0);
    }
    if (instance != nullptr) session.DestroyDecompressor(instance);
    return hashes;
}

std::vector<uint64_t> Decode(Job& job) {
    return job.chain == Chain::kContext ? DecodeThroughContext(job) : DecodeThroughHost(job);
}

TEST(Concurrency, ThreadsDecodeLikeASingleThread) {
    // Six threads through contexts and two through host sessions, both streams on each chain.
    std::vector<Job> jobs;
    for (int i = 0; i < 8; ++i) {
        const Stream& stream = kStreams[i % 2];
        jobs.push_back({i < 6 ? Chain::kContext : Chain::kHost, &stream, quenver::test::ReadSampleFrames(stream.path)});
        ASSERT_FALSE(jobs.back().frames.empty()) << stream.path;
    }
    // The threads go first, so whatever the library sets up on first use is set up by them.
    std::vector<std::vector<uint64_t>> together(jobs.size());
    std::atomic<size_t> ready{0};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < jobs.size(); ++i) {
        threads.emplace_back([&, i] {
            // Start together, so the decodes overlap.
            ++ready;
            while (ready.load() < jobs.size()) std::this_thread::yield();
            together[i] = Decode(jobs[i]);
        });
    }
    for (auto& thread : threads) thread.join();
    std::vector<std::vector<uint64_t>> alone;
    for (Job& job : jobs) alone.push_back(Decode(job));

    for (size_t i = 0; i < jobs.size(); ++i) {
        const std::string name = std::string(jobs[i].chain == Chain::kContext ? "context " : "host ") +
                                 jobs[i].stream->path;
        ASSERT_EQ(alone[i].size(), jobs[i].frames.size()) << name;
        for (size_t f = 0; f < alone[i].size(); ++f) EXPECT_NE(alone[i][f], 0u) << name << " frame " << f;
        EXPECT_EQ(together[i], alone[i]) << name;
    }
}

}  // namespace
