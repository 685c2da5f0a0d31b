// The worst inputs for their size: crafted pictures (a header alone, one macroblock and then
// the end of the data, blocks of escapes that never end, a half-sample vector everywhere;
// tests/support/hostile_pictures.h) decoded through H263DecompressFrame at 352x288 and
// 4096x4096, each against the picture of the same size whose every macroblock is skipped,
// and against the bundled 352x288 stream decoded frame by frame, measured in the same run. The
// decoders are opened once, outside the timing.
// Goal: cost follows the input, not the size it claims. An input that fails costs at most twice
// the all-skipped picture of its size; one that decodes (result 0), which does the work its data
// asks for, costs at most twice the real stream's time per byte.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench_common.h"
#include "common/stream_file.h"
#include "quenver/decoder.h"
#include "support/hostile_pictures.h"

namespace {

using quenver::test::HostilePicture;
using quenver::tools::DefaultAllocator;

using quenver::bench::SizeName;
using Size = quenver::bench::FrameSize;

// CIF and the largest picture the decoder opens, rather than the other benchmarks' sizes.
constexpr Size kSizes[] = {{352, 288}, {4096, 4096}};

// The real stream every decoding input's time per byte is compared with.
constexpr const char* kRealStream = "samples/pan-352x288.qvv";
constexpr Size kRealSize = {352, 288};
const std::string kRealName = "bundled stream, every frame";

struct Row {
    std::string picture;
    std::string size;
    std::size_t bytes = 0;
    int result = 0;
    double ns = 0;  // fastest repetition, per picture
};

std::vector<Row> g_rows;

Row* FindRow(const std::string& picture, const std::string& size) {
    for (Row& r : g_rows) {
        if (r.picture == picture && r.size == size) return &r;
    }
    return nullptr;
}

// The real stream's frames decoded in order, one run of them per iteration.
void BM_Stream(benchmark::State& state, void* decoder, const std::vector<std::vector<unsigned char>>* frames) {
    std::vector<std::vector<unsigned char>> copies = *frames;
    for (auto _ : state) {
        for (std::vector<unsigned char>& frame : copies) {
            unsigned char** planes = nullptr;
            int lumaStride = 0, chromaStride = 0;
            benchmark::DoNotOptimize(
                H263DecompressFrame(decoder, frame.data(), int(frame.size()), &planes, &lumaStride, &chromaStride));
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Decode(benchmark::State& state, void* decoder, const HostilePicture* picture) {
    std::vector<unsigned char> bytes = picture->bytes;
    for (auto _ : state) {
        unsigned char** planes = nullptr;
        int lumaStride = 0, chromaStride = 0;
        benchmark::DoNotOptimize(
            H263DecompressFrame(decoder, bytes.data(), int(bytes.size()), &planes, &lumaStride, &chromaStride));
    }
    state.SetItemsProcessed(state.iterations());
}

// Keeps the fastest repetition of each benchmark ("Worst/<picture>/<size>") and prints the
// table after the run.
class TableReporter : public benchmark::ConsoleReporter {
public:
    explicit TableReporter(bool quiet) : quiet_(quiet) {}
    bool ReportContext(const Context& context) override {
        return quiet_ ? true : benchmark::ConsoleReporter::ReportContext(context);
    }
    void ReportRuns(const std::vector<Run>& runs) override {
        if (!quiet_) benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type == Run::RT_Aggregate) continue;
            const std::string name = run.run_name.str();
            const std::size_t first = name.find('/');
            const std::size_t last = name.find('/', first + 1);
            if (first == std::string::npos || last == std::string::npos) continue;
            std::string size = name.substr(last + 1);
            size.resize(std::min(size.size(), size.find('/')));
            Row* row = FindRow(name.substr(first + 1, last - first - 1), size);
            if (row == nullptr) continue;
            const double ns = run.GetAdjustedCPUTime() * (run.time_unit == benchmark::kMicrosecond ? 1e3 : 1.0);
            if (row->ns == 0 || ns < row->ns) row->ns = ns;
        }
    }
    void Finalize() override {
        if (!quiet_) benchmark::ConsoleReporter::Finalize();
        std::FILE* out = stdout;
        std::fprintf(out,
                     "\n== worst inputs against the all-skipped picture of their size and the real stream's time "
                     "per byte (cpu time per picture, fastest repetition; opening the decoder not included)\n");
        // ns/byte shows whether a cost follows the data: the all-skipped picture's is that of
        // one bit a macroblock, the real stream's that of real pictures.
        const Row* real = FindRow(kRealName, SizeName(kRealSize));
        const double realPerByte = real != nullptr && real->ns > 0 ? real->ns / double(real->bytes) : 0;
        std::fprintf(out, "%-76s %-10s %10s %6s %12s %9s %10s %10s  %s\n", "picture", "size", "bytes", "result",
                     "us/picture", "ns/byte", "x skipped", "x real/B",
                     "goal (failing: <= 2x skipped; decoding: <= 2x real/B)");
        for (const Row& r : g_rows) {
            const Row* skipped = FindRow(g_rows.front().picture, r.size);
            const double ratio = skipped != nullptr && skipped->ns > 0 ? r.ns / skipped->ns : 0;
            const double perByte = r.ns / double(r.bytes);
            const double perByteRatio = realPerByte > 0 ? perByte / realPerByte : 0;
            const char* goal = &r == real      ? "(the real stream)"
                               : r.result != 0 ? (ratio <= 2.0 ? "met" : "missed")
                                               : (perByteRatio <= 2.0 ? "met" : "missed");
            std::fprintf(out, "%-76s %-10s %10zu %6d %12.1f %9.1f %9.2fx %9.2fx  %s\n", r.picture.c_str(),
                         r.size.c_str(), r.bytes, r.result, r.ns / 1e3, perByte, ratio, perByteRatio, goal);
        }
        std::fflush(out);
    }

private:
    bool quiet_;
};

// The frames of the stream file at `path` (relative to the source tree); none when unreadable.
std::vector<std::vector<unsigned char>> ReadFrames(const char* path) {
    std::ifstream in(std::string(QUENVER_SOURCE_DIR) + "/" + path, std::ios::binary);
    const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::vector<unsigned char>> frames;
    quenver::tools::StreamSplit split;
    std::string error;
    if (!quenver::tools::SplitStream(file.data(), file.size(), &split, &error)) return frames;
    for (const quenver::tools::FrameSpan& span : split.frames) {
        const auto begin = file.begin() + std::ptrdiff_t(span.offset);
        frames.emplace_back(begin, begin + std::ptrdiff_t(span.size));
    }
    return frames;
}

}  // namespace

int main(int argc, char** argv) {
    DefaultAllocator allocator;
    // Owned for the whole run: the benchmarks hold pointers into them.
    std::vector<std::pair<void*, std::vector<HostilePicture>>> sets;
    sets.reserve(std::size(kSizes));
    for (const Size& size : kSizes) {
        void* decoder = nullptr;
        if (H263DecompressOpen(&decoder, size.width, size.height, allocator.get()) != kQuenverOk) {
            std::fprintf(stderr, "worst bench: cannot open a %s decoder\n", SizeName(size).c_str());
            return 1;
        }
        sets.emplace_back(decoder, quenver::test::HostilePictures(size.width, size.height, true));
    }
    for (std::size_t s = 0; s < sets.size(); ++s) {
        const std::string size = SizeName(kSizes[s]);
        for (const HostilePicture& picture : sets[s].second) {
            std::vector<unsigned char> bytes = picture.bytes;
            unsigned char** planes = nullptr;
            int lumaStride = 0, chromaStride = 0;
            Row row;
            row.picture = picture.name;
            row.size = size;
            row.bytes = bytes.size();
            row.result = H263DecompressFrame(sets[s].first, bytes.data(), int(bytes.size()), &planes, &lumaStride,
                                             &chromaStride);
            g_rows.push_back(row);
            benchmark::RegisterBenchmark(("Worst/" + picture.name + "/" + size).c_str(), BM_Decode, sets[s].first,
                                         &picture)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    const std::vector<std::vector<unsigned char>> realFrames = ReadFrames(kRealStream);
    void* realDecoder = nullptr;
    if (realFrames.empty() ||
        H263DecompressOpen(&realDecoder, kRealSize.width, kRealSize.height, allocator.get()) != kQuenverOk) {
        std::fprintf(stderr, "worst bench: cannot read %s or open its decoder\n", kRealStream);
        return 1;
    }
    {
        Row row;
        row.picture = kRealName;
        row.size = SizeName(kRealSize);
        for (const auto& frame : realFrames) {
            std::vector<unsigned char> bytes = frame;
            unsigned char** planes = nullptr;
            int lumaStride = 0, chromaStride = 0;
            row.bytes += bytes.size();
            const int result = H263DecompressFrame(realDecoder, bytes.data(), int(bytes.size()), &planes, &lumaStride,
                                                   &chromaStride);
            if (row.result == 0) row.result = result;
        }
        g_rows.push_back(row);
        benchmark::RegisterBenchmark(("Worst/" + kRealName + "/" + row.size).c_str(), BM_Stream, realDecoder,
                                     &realFrames)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const char* quiet = std::getenv("QUENVER_BENCH_QUIET");
    TableReporter reporter(quiet != nullptr && quiet[0] != '\0' && quiet[0] != '0');
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (auto& set : sets) H263DecompressClose(set.first);
    H263DecompressClose(realDecoder);
    return 0;
}
