// Shared pieces of the benchmark programs: the picture sizes (frame_sizes.h) and the host
// allocator, deterministic test pictures in the decoder's plane layout, output comparison notes,
// and a reporter that ends each run with a table of our time against the peers' time measured
// in the same process.
//
// Naming: every benchmark is "Group/Impl/Case". An Impl without ':' is one of ours (an
// exported function name); an Impl with ':' is a peer ("libyuv:I420ToARGB", "c:ByteLoop").
// Each benchmark sets the counters "n" (frames or blocks per iteration) and "px" (pixels per
// iteration); a peer's label says how its output compares with ours.
#ifndef QUENVER_BENCH_COMMON_H
#define QUENVER_BENCH_COMMON_H

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/default_allocator.h"  // the host allocator of every benchmark (tools/common)
#include "frame_sizes.h"

namespace quenver::bench {

// Small deterministic generator (xorshift32), the same numbers on every machine.
class Random {
public:
    explicit Random(uint32_t seed) : state_(seed != 0 ? seed : 1u) {}
    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // Uniform in lo..hi inclusive.
    int Range(int lo, int hi) { return lo + int(Next() % uint32_t(hi - lo + 1)); }

private:
    uint32_t state_;
};

// A YUV 4:2:0 picture laid out as the decoder's frame buffers, for kernels that read or write
// them in place: a 16-sample margin on each side, luma stride width + 32, chroma stride
// width / 2 + 32, rows 64-byte aligned. (tools::YuvPicture, the encoder's, is unpadded.)
class BorderedPicture {
public:
    BorderedPicture(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    int lumaStride() const { return lumaStride_; }
    int chromaStride() const { return chromaStride_; }
    unsigned char* y() { return y_; }
    unsigned char* u() { return u_; }
    unsigned char* v() { return v_; }
    // Fills the visible samples with studio-range content: smooth luma ramps with texture
    // and mild noise (16..235), slowly varying chroma (16..240) with a few saturated patches,
    // so most pixels take the converters' fast path and some need the clamp, as in video.
    void FillNatural(uint32_t seed);

private:
    int width_;
    int height_;
    int lumaStride_;
    int chromaStride_;
    std::vector<unsigned char> storage_;
    unsigned char* y_;
    unsigned char* u_;
    unsigned char* v_;
};

// A zeroed, 64-byte aligned byte buffer.
class AlignedBuffer {
public:
    explicit AlignedBuffer(std::size_t bytes);
    unsigned char* data() { return data_; }
    std::size_t size() const { return bytes_; }

private:
    std::vector<unsigned char> storage_;
    unsigned char* data_;
    std::size_t bytes_;
};

// How close a peer's channel values are to ours: the largest absolute difference and the
// share of values that are equal. Feed it pairs, then Note() gives the label text.
class Closeness {
public:
    void Add(int ours, int peer);
    bool Equal() const { return maxDiff_ == 0; }
    std::string Note(const char* unit = "") const;

private:
    int maxDiff_ = 0;
    uint64_t count_ = 0;
    uint64_t equal_ = 0;
};

// Sets the per-iteration counters the table reads.
void SetUnits(benchmark::State& state, double unitsPerIteration, double pixelsPerIteration);

// Runs body() once per timed iteration of state, each time followed by benchmark::ClobberMemory,
// so the stores of the work timed are kept.
template <class Body>
void TimeIterations(benchmark::State& state, Body&& body) {
    for (auto _ : state) {
        body();
        benchmark::ClobberMemory();
    }
}

// Runs the registered benchmarks; prints Google Benchmark's report (unless the environment
// sets QUENVER_BENCH_QUIET) and then the ratio table. The program's main.
int RunBenchmarks(int argc, char** argv, const char* title, const char* unitName);

}  // namespace quenver::bench

#endif
