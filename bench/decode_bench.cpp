// Whole-stream decoding: every frame of a sample stream through H263DecompressFrame, and the
// same through the decompression API with conversion of each frame to BGRA. No peer; the
// decoder's own variants stand in as peers of its default (inspection off): with inspection
// on, and the library built without the inspection hooks ("before" them), loaded as a module.
//
// Streams: every *.qvv of the files and folders listed (':'-separated) in QUENVER_BENCH_STREAMS,
// by default the source tree's samples/. A stream file is "QUENVER1", a 32-bit little-endian
// format version (1), then per frame a 32-bit little-endian byte count and the frame; empty
// records are left out. One iteration decodes the whole stream from its first (intra) frame
// with one decoder opened beforehand; every frame must decode with result 0.
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_common.h"
#include "quenver/color.h"
#include "quenver/decoder.h"
#include "quenver/decompress.h"
#include "quenver/inspect.h"

namespace {

using quenver::bench::AlignedBuffer;
using quenver::bench::SetUnits;
using quenver::bench::TimeIterations;
using quenver::tools::DefaultAllocator;

// A loaded stream, or the reason it can't be used: a non-empty `error` makes the benchmarks skip
// it. `bytes` sums the frame payloads alone, without the file header and the per-frame counts.
struct Stream {
    std::string path;
    std::string error;
    std::vector<std::vector<unsigned char>> frames;
    std::size_t bytes = 0;
    unsigned width = 0;
    unsigned height = 0;
};

// Only the top byte needs the cast: shifted as an int, a value of 128 or more would land in the
// sign bit. Bytes 10 01 00 00 (hex) give 0x10 + 0x100 = 272.
uint32_t ReadLe32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Files keep the order in which they are listed, and a folder's files are inserted at the folder's
// place in that order. Entries that don't exist are passed over silently, so the result can be
// empty; main handles that case.
std::vector<std::string> FindStreams() {
    const char* list = std::getenv("QUENVER_BENCH_STREAMS");
    std::string paths = list != nullptr && list[0] != '\0' ? list : std::string(QUENVER_SOURCE_DIR) + "/samples";
    std::vector<std::string> found;
    std::size_t start = 0;
    // `<=` lets the last piece through even when it is empty. For "a:b" the pieces start at 0 and
    // 2, then start becomes 4, past the size of 3, and the loop ends. An empty piece, as after a
    // trailing ':', is neither a folder nor kept as a file.
    while (start <= paths.size()) {
        std::size_t end = paths.find(':', start);
        if (end == std::string::npos) end = paths.size();
        const std::filesystem::path path = paths.substr(start, end - start);
        start = end + 1;
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) {
            std::vector<std::string> inside;
            for (const auto& entry : std::filesystem::directory_iterator(path, ec))
                if (entry.path().extension() == ".qvv") inside.push_back(entry.path().string());
            // Directory iteration has no specified order; sorting keeps the order of the
            // benchmarks the same from run to run.
            std::sort(inside.begin(), inside.end());
            found.insert(found.end(), inside.begin(), inside.end());
        } else if (!path.empty() && std::filesystem::exists(path, ec)) {
            found.push_back(path.string());
        }
    }
    return found;
}

// Reads the whole file and splits it into frames, then asks a short-lived decoder for the picture
// size. Failures come back in `error` rather than ending the program, so one bad file doesn't stop
// the other streams. A file that can't be opened reads as empty and fails the header check.
Stream LoadStream(const std::string& path) {
    Stream s;
    s.path = path;
    std::ifstream in(s.path, std::ios::binary);
    const std::vector<unsigned char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The size test has to come first: the two others read bytes 0 to 11.
    if (file.size() < 12 || std::memcmp(file.data(), "QUENVER1", 8) != 0 || ReadLe32(file.data() + 8) != 1) {
        s.error = "not a version 1 stream file: " + s.path;
        return s;
    }
    std::size_t at = 12;
    // Each turn starts on a count. A 100-byte first frame moves `at` from 12 to 16 to 116. Fewer
    // than four bytes left at the end are ignored.
    while (at + 4 <= file.size()) {
        const uint32_t count = ReadLe32(file.data() + at);
        at += 4;
        // Comparing with the bytes left, not adding count to `at`, avoids overflow; `at` never
        // exceeds the size here, so the subtraction can't wrap.
        if (count > file.size() - at) {
            s.error = "stream file ends inside a frame: " + s.path;
            return s;
        }
        if (count != 0) {
            s.frames.emplace_back(file.begin() + std::ptrdiff_t(at), file.begin() + std::ptrdiff_t(at + count));
            s.bytes += count;
        }
        at += count;
    }
    if (s.frames.empty()) {
        s.error = "stream has no frames: " + s.path;
        return s;
    }
    // Any instance can read a header; the real one is opened for the size found.
    void* probe = nullptr;
    DefaultAllocator allocator;
    if (H263DecompressOpen(&probe, 16, 16, allocator.get()) != 0) {
        s.error = "cannot open a decoder";
        return s;
    }
    unsigned type = 0;
    const int result = GetFrameAttributes(probe, s.frames[0].data(), unsigned(s.frames[0].size()), &type, &s.width,
                                          &s.height);
    // Closed before the result is looked at, so the probe is released whether or not the header
    // was readable.
    H263DecompressClose(probe);
    if (result != 0 || s.width == 0 || s.height == 0) s.error = "first frame has no readable picture header";
    return s;
}

// Each figure is given for one iteration, which is one pass over the stream; the invariant-rate
// flag makes the benchmark library multiply by the iterations and divide by the time.
void SetStreamUnits(benchmark::State& state, const Stream& s) {
    const double frames = double(s.frames.size());
    SetUnits(state, frames, frames * s.width * s.height);
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["compressed bytes/s"] = benchmark::Counter(double(s.bytes),
                                                              benchmark::Counter::kIsIterationInvariantRate);
    // Partial macroblocks count as whole ones, since both divisions are done in integers: 176x144
    // gives 11 * 9 = 99 per frame, and a width of 180 gives 195 / 16 = 12 columns.
    const double macroblocks = double((s.width + 15) / 16) * ((s.height + 15) / 16) * frames;
    state.counters["macroblocks/s"] = benchmark::Counter(macroblocks, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(std::to_string(s.frames.size()) + " frames " + std::to_string(s.width) + "x" +
                   std::to_string(s.height) + ", " + std::to_string(s.bytes) + " bytes");
}

// The three decoder entry points a whole-stream decode needs.
struct DecoderEntries {
    // Held as pointers so that one benchmark function can time both the linked library and the
    // separately loaded module.
    int (*open)(void**, int, int, IAllocator*);
    int (*frame)(void*, unsigned char*, int, unsigned char***, int*, int*);
    void (*close)(void*);
    bool inspect;
};

// The library's decoder built without inspection hooks; null entries when it cannot be loaded.
DecoderEntries LoadBaseline(std::string* error) {
    DecoderEntries e{nullptr, nullptr, nullptr, false};
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a timing, and
    // RTLD_LOCAL keeps the module's symbols from serving objects loaded later. The module stays
    // loaded because the returned pointers lead into it.
    void* module = dlopen(QUENVER_BENCH_BASELINE_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        *error = std::string("cannot load the baseline decoder: ") + dlerror();
        return e;
    }
    e.open = reinterpret_cast<decltype(e.open)>(dlsym(module, "QuenverBaselineOpen"));
    e.frame = reinterpret_cast<decltype(e.frame)>(dlsym(module, "QuenverBaselineFrame"));
    e.close = reinterpret_cast<decltype(e.close)>(dlsym(module, "QuenverBaselineClose"));
    if (e.open == nullptr || e.frame == nullptr || e.close == nullptr) *error = "baseline decoder lacks its entries";
    return e;
}

void BM_H263DecompressFrame(benchmark::State& state, const Stream* stream, const DecoderEntries* entries,
                            const std::string* entriesError) {
    const Stream& s = *stream;
    // This check must precede any use of `entries`, whose pointers may be null when `entriesError`
    // is set.
    if (!s.error.empty() || !entriesError->empty()) {
        state.SkipWithError((s.error.empty() ? *entriesError : s.error).c_str());
        return;
    }
    std::vector<std::vector<unsigned char>> frames = s.frames;  // the decoder takes non-const data
    DefaultAllocator allocator;
    void* decoder = nullptr;
    if (entries->open(&decoder, int(s.width), int(s.height), allocator.get()) != 0) {
        state.SkipWithError("cannot open a decoder for the stream's size");
        return;
    }
    // The flag is tested first so that a decoder from the baseline module is never handed to this
    // library's function.
    if (entries->inspect && H263SetInspection(decoder, 1) != 0) {
        entries->close(decoder);
        state.SkipWithError("cannot switch inspection on");
        return;
    }
    auto decodeAll = [&]() -> int {
        for (std::size_t i = 0; i < frames.size(); ++i) {
            unsigned char** planes = nullptr;
            int lumaStride = 0;
            int chromaStride = 0;
            const int result = entries->frame(decoder, frames[i].data(), int(frames[i].size()), &planes, &lumaStride,
                                              &chromaStride);
            // Packs the frame index and the result into one int, with 0 left for success: result 2
            // at frame 3 gives 3002, which is split again below by / 1000 and % 1000.
            if (result != 0) return int(i) * 1000 + result;
            benchmark::DoNotOptimize(planes);
        }
        return 0;
    };
    // An untimed pass proves that the stream decodes before anything is measured; the timed passes
    // don't look at the result.
    if (const int failure = decodeAll(); failure != 0) {
        const std::string message = "frame " + std::to_string(failure / 1000) + " gives result " +
                                    std::to_string(failure % 1000);
        entries->close(decoder);
        state.SkipWithError(message.c_str());
        return;
    }
    TimeIterations(state, [&] { benchmark::DoNotOptimize(decodeAll()); });
    entries->close(decoder);
    SetStreamUnits(state, s);
}

// Has no trial pass: failures are counted while timing, across all iterations, and a single one
// discards the measurement.
void BM_DecompressFrameToBGRA(benchmark::State& state, const Stream* stream) {
    const Stream& s = *stream;
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    std::vector<std::vector<unsigned char>> frames = s.frames;
    DefaultAllocator allocator;
    void* context = DecompressOpen(int(s.width), int(s.height), allocator.get());
    if (context == nullptr) {
        state.SkipWithError("cannot open a decompression context for the stream's size");
        return;
    }
    // One picture's worth of pixels, overwritten by each frame in turn.
    AlignedBuffer pixels(std::size_t(s.width) * s.height * 4);
    QVImage_t image{kImageFormatBGRA32, int32_t(s.width), int32_t(s.height), 0, int32_t(s.width * 4), pixels.data()};
    int failures = 0;
    TimeIterations(state, [&] {
        for (auto& frame : frames)
            failures += DecompressFrame(context, frame.data(), unsigned(frame.size()), &image) != 0;
    });
    DecompressClose(context);
    if (failures != 0) {
        state.SkipWithError("a frame failed to decode");
        return;
    }
    SetStreamUnits(state, s);
}

}  // namespace

int main(int argc, char** argv) {
    static std::vector<Stream> streams;
    // The list must be complete before the registrations below, which keep pointers to its
    // elements; a later push_back could move them.
    for (const std::string& path : FindStreams()) streams.push_back(LoadStream(path));
    // A placeholder stream carries the message, so an empty selection shows up as skipped
    // benchmarks rather than an empty report.
    if (streams.empty()) {
        streams.push_back({});
        streams.back().path = "none";
        streams.back().error = "no stream: add samples/*.qvv or list files in QUENVER_BENCH_STREAMS";
    }
    static const std::string noError;
    static const DecoderEntries off{H263DecompressOpen, H263DecompressFrame, H263DecompressClose, false};
    static const DecoderEntries on{H263DecompressOpen, H263DecompressFrame, H263DecompressClose, true};
    static std::string baselineError;
    // If loading fails the entries may be null, but `baselineError` is then set and the benchmark
    // skips before calling them.
    static const DecoderEntries baseline = LoadBaseline(&baselineError);
    for (const Stream& s : streams) {
        const std::string name = std::filesystem::path(s.path).stem().string();
        benchmark::RegisterBenchmark(("Decode/H263DecompressFrame/" + name).c_str(), BM_H263DecompressFrame, &s, &off,
                                     &noError)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Decode/inspection:on/" + name).c_str(), BM_H263DecompressFrame, &s, &on,
                                     &noError)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Decode/before:no inspection hooks/" + name).c_str(), BM_H263DecompressFrame, &s,
                                     &baseline, &baselineError)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Decode+BGRA/DecompressFrame/" + name).c_str(), BM_DecompressFrameToBGRA, &s)
            ->Unit(benchmark::kMillisecond);
    }
    return quenver::bench::RunBenchmarks(argc, argv, "whole-stream decoding (no peer)", "frame");
}
