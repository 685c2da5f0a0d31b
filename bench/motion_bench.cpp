// The 8x8 prediction kernels per block against a plain C byte loop of the same formula, and
// two of them tiled over a whole plane against libyuv's InterpolatePlane.
//
// Per-block runs: 64 blocks per iteration at scattered positions of a 352x288 reference
// plane (with its 16-sample margin), source offsets within the vector range, random residual
// in -64..63 for the kernels that add one. The aligned members get 4-aligned sources. The
// byte loop is compiled with the same flags as the benchmark and may be auto-vectorised.
//
// Plane runs: the half-sample average of a whole plane, ours as one Zb kernel per 8x8 block
// (the decoder's access pattern), libyuv's InterpolatePlane at fraction 128 per whole row
// (pavgb: the same (a + b + 1) >> 1). libyuv works on long rows, we on 8-sample rows, so this
// is the same output computed in each library's own shape, not the same loop.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_common.h"
#include "quenver/motion.h"

#if QUENVER_BENCH_HAVE_LIBYUV
#include <libyuv/planar_functions.h>
#endif

namespace {

using quenver::bench::AlignedBuffer;
using quenver::bench::BorderedPicture;
using quenver::bench::Closeness;
using quenver::bench::Random;
using quenver::bench::SetUnits;
using quenver::bench::TimeIterations;

// BlockFixture makes this many offsets and residual blocks, and RunBlocks walks all of them in
// each pass.
constexpr int kBlocks = 64;

// Which samples are averaged: the sample alone, with its right neighbour, with the one below, or
// all four of the 2x2 square.
enum Phase { kFull, kHoriz, kVert, kDiag };

using AddKernel = void (*)(const unsigned char*, const short*, unsigned char*, int, int);
using ZbKernel = void (*)(const unsigned char*, unsigned char*, int);

// Plain byte loop of one phase; kAdd adds the residual and clamps.
template <Phase kPhase, bool kAdd>
__attribute__((noinline)) void ByteLoop(const unsigned char* s, const short* residual, unsigned char* d, int stride,
                                        int residualStride) {
    // Source and destination share one stride. The horizontal phase also reads column 8, the
    // vertical phase row 8 and the diagonal phase both, so the source must be readable over up to
    // 9x9 samples. The phase and kAdd are template constants, so their tests can be settled at
    // compile time.
    for (int r = 0; r < 8; ++r) {
        for (int j = 0; j < 8; ++j) {
            const int a = s[r * stride + j];
            int p = a;
            // The added 1 rounds halves up: 10 and 11 give 22 >> 1 = 11.
            if (kPhase == kHoriz) p = (a + s[r * stride + j + 1] + 1) >> 1;
            if (kPhase == kVert) p = (a + s[(r + 1) * stride + j] + 1) >> 1;
            if (kPhase == kDiag) {
                // The added 2 rounds the mean of four to the nearest, halves up: 10, 10, 10 and 12
                // give 44 >> 2 = 11.
                p = (a + s[r * stride + j + 1] + s[(r + 1) * stride + j] + s[(r + 1) * stride + j + 1] + 2) >> 2;
            }
            if (kAdd) {
                // The residual is added to the already rounded prediction, and the sum is then
                // clamped to a byte: 250 + 20 becomes 255, 10 - 30 becomes 0.
                p += residual[r * residualStride + j];
                p = p < 0 ? 0 : (p > 255 ? 255 : p);
            }
            d[r * stride + j] = static_cast<unsigned char>(p);
        }
    }
}

// Gives the byte loop the ZbKernel signature. The null residual and its zero stride are never
// used, because kAdd is false.
template <Phase kPhase>
void ByteLoopZb(const unsigned char* s, unsigned char* d, int stride) {
    ByteLoop<kPhase, false>(s, nullptr, d, stride, 0);
}

// One kernel and the byte loop it is measured against. Either add and referenceAdd are set or zb
// and referenceZb, with the other pair null; BM_Kernel tells the two kinds apart by testing add.
struct KernelInfo {
    const char* name;
    Phase phase;
    bool aligned;  // needs a 4-aligned source
    AddKernel add;
    ZbKernel zb;
    AddKernel referenceAdd;
    ZbKernel referenceZb;
};

// The positions, residual and planes every per-block run shares.
struct BlockFixture {
    BlockFixture() : reference(352, 288), dest(352, 288), peerDest(352, 288), residual(std::size_t(kBlocks) * 64) {
        reference.FillNatural(77);
        // The margin as the decoder leaves it after border extension: here simply random.
        Random random(78);
        // The top left corner of the margin, 16 rows above and 16 samples left of the picture.
        unsigned char* base = reference.y() - 16 * reference.lumaStride() - 16;
        const int rows = reference.height() + 32;
        // Walks whole strides from that corner, with r counted from the top of the margin and c
        // from the picture's left edge. Index 16 * stride + 16 gives r = 16 and c = 0, the first
        // picture sample, which keeps its content.
        for (int i = 0; i < rows * reference.lumaStride(); ++i) {
            const int r = i / reference.lumaStride();
            const int c = i % reference.lumaStride() - 16;
            if (r < 16 || r >= 16 + reference.height() || c < 0 || c >= reference.width())
                base[i] = static_cast<unsigned char>(random.Next());
        }
        for (auto& v : residual) v = static_cast<short>(random.Range(-64, 63));
        for (int b = 0; b < kBlocks; ++b) {
            // Blocks lie on the 8x8 grid, so two of them coincide completely or not at all.
            const int bx = random.Range(0, reference.width() / 8 - 1) * 8;
            const int by = random.Range(0, reference.height() / 8 - 1) * 8;
            // A reach of 15 keeps every read inside the margin. The rightmost block starts at 344,
            // so its last column is 344 + 15 + 7 = 366, and a half-sample phase reads one more,
            // 367, which is the margin's last column.
            const int dx = random.Range(-15, 15);
            const int dy = random.Range(-15, 15);
            destOffset.push_back(by * reference.lumaStride() + bx);
            sourceOffset.push_back((by + dy) * reference.lumaStride() + bx + dx);
            // Clearing the low two bits rounds down for negative values too: 15 becomes 12 and -15
            // becomes -16, still within the margin. As bx is a multiple of 8, the source is
            // 4-aligned whenever the plane's start and stride are.
            alignedSourceOffset.push_back((by + dy) * reference.lumaStride() + bx + (dx & ~3));
        }
    }
    BorderedPicture reference;
    BorderedPicture dest;
    // The byte loop's output is kept apart from dest so that the two can be compared.
    BorderedPicture peerDest;
    // 64 values per block in rows of 8; block b starts at b * 64.
    std::vector<short> residual;
    // The three offset lists run in parallel, one entry per block, counted from the picture's
    // first luma sample. They are built with the reference's stride and also used on the
    // destinations, which have the same dimensions.
    std::vector<int> destOffset;
    std::vector<int> sourceOffset;
    std::vector<int> alignedSourceOffset;
};

// Built on the first call and shared by all per-block benchmarks, so every kernel sees the same
// blocks and residual.
BlockFixture& Fixture() {
    static BlockFixture fixture;
    return fixture;
}

// One pass over all blocks with either our kernel or its byte loop. Both take the same source
// list, the aligned one where our kernel needs it, so their outputs are comparable. The kernel is
// chosen before the loop, leaving only the calls inside it.
void RunBlocks(BlockFixture& f, const KernelInfo& k, bool reference, bool add, unsigned char* destBase) {
    const int stride = f.reference.lumaStride();
    const std::vector<int>& source = k.aligned ? f.alignedSourceOffset : f.sourceOffset;
    if (add) {
        const AddKernel kernel = reference ? k.referenceAdd : k.add;
        for (int b = 0; b < kBlocks; ++b)
            kernel(f.reference.y() + source[b], &f.residual[std::size_t(b) * 64], destBase + f.destOffset[b], stride,
                   8);
    } else {
        const ZbKernel kernel = reference ? k.referenceZb : k.zb;
        for (int b = 0; b < kBlocks; ++b) kernel(f.reference.y() + source[b], destBase + f.destOffset[b], stride);
    }
}

// Serves both sides of a comparison. The fixture is fetched before the timed part, so building it
// is not measured.
void BM_Kernel(benchmark::State& state, KernelInfo k, bool reference) {
    BlockFixture& f = Fixture();
    const bool add = k.add != nullptr;
    unsigned char* dest = reference ? f.peerDest.y() : f.dest.y();
    TimeIterations(state, [&] { RunBlocks(f, k, reference, add, dest); });
    if (reference) {
        // Our kernel runs once more, untimed, because dest may still hold the output of another
        // kernel. Blocks that share a destination do no harm: both runs go in the same order, so
        // the same block is written last in each.
        RunBlocks(f, k, false, add, f.dest.y());
        Closeness closeness;
        for (int b = 0; b < kBlocks; ++b)
            for (int r = 0; r < 8; ++r)
                for (int j = 0; j < 8; ++j) {
                    const int at = f.destOffset[b] + r * f.reference.lumaStride() + j;
                    closeness.Add(f.dest.y()[at], f.peerDest.y()[at]);
                }
        state.SetLabel(closeness.Note());
    }
    // 64 blocks of 64 samples, 4096 samples per iteration.
    SetUnits(state, kBlocks, kBlocks * 64);
}

// The entries are positional, so their order must follow the fields of KernelInfo. Aligned and
// unaligned kernels of one phase share a byte loop, which differs between them only in the sources
// it is given.
const KernelInfo kKernels[] = {
    {"AddIn8x8PlainCopyAligned", kFull, true, AddIn8x8PlainCopyAligned, nullptr, ByteLoop<kFull, true>, nullptr},
    {"AddIn8x8PlainCopyUnAligned", kFull, false, AddIn8x8PlainCopyUnAligned, nullptr, ByteLoop<kFull, true>, nullptr},
    {"AddIn8x8HorizInterpolate", kHoriz, false, AddIn8x8HorizInterpolate, nullptr, ByteLoop<kHoriz, true>, nullptr},
    {"AddIn8x8VertInterpolateAligned", kVert, true, AddIn8x8VertInterpolateAligned, nullptr, ByteLoop<kVert, true>,
     nullptr},
    {"AddIn8x8VertInterpolateUnaligned", kVert, false, AddIn8x8VertInterpolateUnaligned, nullptr, ByteLoop<kVert, true>,
     nullptr},
    {"AddIn8x8DiagonalInterpolate", kDiag, false, AddIn8x8DiagonalInterpolate, nullptr, ByteLoop<kDiag, true>, nullptr},
    {"AddIn8x8PlainCopyAlignedZb", kFull, true, nullptr, AddIn8x8PlainCopyAlignedZb, nullptr, ByteLoopZb<kFull>},
    {"AddIn8x8PlainCopyUnAlignedZb", kFull, false, nullptr, AddIn8x8PlainCopyUnAlignedZb, nullptr, ByteLoopZb<kFull>},
    {"AddIn8x8HorizInterpolateAlignedZb", kHoriz, true, nullptr, AddIn8x8HorizInterpolateAlignedZb, nullptr,
     ByteLoopZb<kHoriz>},
    {"AddIn8x8HorizInterpolateUnalignedZb", kHoriz, false, nullptr, AddIn8x8HorizInterpolateUnalignedZb, nullptr,
     ByteLoopZb<kHoriz>},
    {"AddIn8x8VertInterpolateAlignedZb", kVert, true, nullptr, AddIn8x8VertInterpolateAlignedZb, nullptr,
     ByteLoopZb<kVert>},
    {"AddIn8x8VertInterpolateUnAlignedZb", kVert, false, nullptr, AddIn8x8VertInterpolateUnAlignedZb, nullptr,
     ByteLoopZb<kVert>},
    {"AddIn8x8DiagonalInterpolateZb", kDiag, false, nullptr, AddIn8x8DiagonalInterpolateZb, nullptr, ByteLoopZb<kDiag>},
};

// Whole-plane half-sample averages.
struct PlaneFixture {
    // One extra row and column are enough, since a half-sample kernel reads just one sample beyond
    // its block: at width 352 the last block starts at 344 and reads up to column 352.
    PlaneFixture(int width, int height) : reference(width, height), dest(width, height), peerDest(width, height) {
        reference.FillNatural(91 + uint32_t(width));
        // The row below the picture and the column right of it are read by the last blocks.
        for (int c = -16; c < width + 16; ++c)
            reference.y()[std::ptrdiff_t(height) * reference.lumaStride() + c] = static_cast<unsigned char>(c * 7);
        // Running to r = height includes the corner below and right of the picture.
        for (int r = 0; r <= height; ++r)
            reference.y()[std::ptrdiff_t(r) * reference.lumaStride() + width] = static_cast<unsigned char>(r * 5);
    }
    BorderedPicture reference;
    BorderedPicture dest;
    BorderedPicture peerDest;
};

// One plane fixture per size, made when first asked for.
PlaneFixture& PlaneFor(int width, int height) {
    // The fixtures are held by pointer, so a reference returned earlier stays valid when the
    // vector grows.
    static std::vector<std::unique_ptr<PlaneFixture>> planes;
    for (const auto& plane : planes)
        if (plane->reference.width() == width && plane->reference.height() == height) return *plane;
    planes.push_back(std::make_unique<PlaneFixture>(width, height));
    return *planes.back();
}

// Calls the kernel once per 8x8 block, row by row. Width and height must be multiples of 8, as
// those in kFrameSizes are, or the last blocks would run past the picture. The destination must
// have the reference's stride.
void TilePlane(PlaneFixture& f, ZbKernel kernel, unsigned char* dest) {
    const int stride = f.reference.lumaStride();
    for (int by = 0; by < f.reference.height(); by += 8) {
        const unsigned char* source = f.reference.y() + std::ptrdiff_t(by) * stride;
        unsigned char* d = dest + std::ptrdiff_t(by) * stride;
        for (int bx = 0; bx < f.reference.width(); bx += 8) kernel(source + bx, d + bx, stride);
    }
}

// 44 * 36 = 1584 blocks at 352x288 and 160 * 90 = 14400 at 1280x720.
double PlaneBlocks(const PlaneFixture& f) { return double(f.reference.width() / 8) * (f.reference.height() / 8); }

void BM_PlaneOurs(benchmark::State& state, ZbKernel kernel, int width, int height) {
    PlaneFixture& f = PlaneFor(width, height);
    TimeIterations(state, [&] { TilePlane(f, kernel, f.dest.y()); });
    SetUnits(state, PlaneBlocks(f), double(width) * height);
}

#if QUENVER_BENCH_HAVE_LIBYUV
// vertical: second source is the next row; horizontal: the next sample.
void BM_PlaneLibyuv(benchmark::State& state, ZbKernel ours, bool vertical, int width, int height) {
    // The same fixture as BM_PlaneOurs, so both sides average the same plane.
    PlaneFixture& f = PlaneFor(width, height);
    const int stride = f.reference.lumaStride();
    // Averaging with this shifted view of the plane gives the half-sample value. At the last row
    // or column it reads the extra samples that PlaneFixture fills in.
    const unsigned char* second = f.reference.y() + (vertical ? stride : 1);
    TimeIterations(state, [&] {
        libyuv::InterpolatePlane(f.reference.y(), stride, second, stride, f.peerDest.y(), stride, width, height, 128);
    });
    // Our output is made once, outside the timing, to report in the label how closely the two
    // agree.
    TilePlane(f, ours, f.dest.y());
    Closeness closeness;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            closeness.Add(f.dest.y()[std::ptrdiff_t(r) * stride + c], f.peerDest.y()[std::ptrdiff_t(r) * stride + c]);
    state.SetLabel(closeness.Note());
    SetUnits(state, PlaneBlocks(f), double(width) * height);
}
#endif

// Ours and its peer get the same group and size in their names, which marks them as a pair:
// "MC-add-vert-aligned/AddIn8x8VertInterpolateAligned/8x8" stands beside
// "MC-add-vert-aligned/c:ByteLoop/8x8".
void Register() {
    for (const KernelInfo& k : kKernels) {
        const std::string group = std::string("MC-") + (k.add != nullptr ? "add" : "zb") + "-" +
                                  (k.phase == kFull    ? "full"
                                   : k.phase == kHoriz ? "horiz"
                                   : k.phase == kVert  ? "vert"
                                                       : "diag") +
                                  (k.aligned ? "-aligned" : "");
        benchmark::RegisterBenchmark((group + "/" + k.name + "/8x8").c_str(), BM_Kernel, k, false);
        benchmark::RegisterBenchmark((group + "/c:ByteLoop/8x8").c_str(), BM_Kernel, k, true);
    }
    for (const quenver::bench::FrameSize s : quenver::bench::kFrameSizes) {
        const std::string size = quenver::bench::SizeName(s);
        // The aligned kernels fit here because TilePlane steps its sources by 8 samples.
        benchmark::RegisterBenchmark(("MC-plane-vert-zb/AddIn8x8VertInterpolateAlignedZb/" + size).c_str(),
                                     BM_PlaneOurs, AddIn8x8VertInterpolateAlignedZb, s.width, s.height);
        benchmark::RegisterBenchmark(("MC-plane-horiz-zb/AddIn8x8HorizInterpolateAlignedZb/" + size).c_str(),
                                     BM_PlaneOurs, AddIn8x8HorizInterpolateAlignedZb, s.width, s.height);
#if QUENVER_BENCH_HAVE_LIBYUV
        // Our kernel is passed along only for the comparison after the timed run; the flag picks
        // the neighbour below, or the one to the right when false.
        benchmark::RegisterBenchmark(("MC-plane-vert-zb/libyuv:InterpolatePlane/" + size).c_str(), BM_PlaneLibyuv,
                                     AddIn8x8VertInterpolateAlignedZb, true, s.width, s.height);
        benchmark::RegisterBenchmark(("MC-plane-horiz-zb/libyuv:InterpolatePlane/" + size).c_str(), BM_PlaneLibyuv,
                                     AddIn8x8HorizInterpolateAlignedZb, false, s.width, s.height);
#endif
    }
}

}  // namespace

// The benchmarks must be registered before RunBenchmarks is called to run them.
int main(int argc, char** argv) {
    Register();
    return quenver::bench::RunBenchmarks(argc, argv, "8x8 prediction kernels: ours vs peers", "block");
}
