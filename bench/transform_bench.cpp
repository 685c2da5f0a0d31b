// The inverse DCT per 8x8 block: InvDctFixedPoint (16-bit residual) and InvDctFixedPointIntra
// (clipped pixels) against a plain separable float IDCT, and the intra member against
// libjpeg-turbo's jpeg_idct_islow.
//
// jpeg_idct_islow is the same transform (LLM factorisation, 13-bit constants, 2 extra bits
// between the passes, clipped 8-bit output) in libjpeg-turbo's portable C; its SIMD versions
// are internal to the library and reachable only through whole-JPEG decoding, where entropy
// decoding and colour conversion dominate, so they are not measured. Its only differences are
// 16-bit input coefficients, a dequantisation multiply (by 1 here) and a level shift of 128,
// which we match by adding 1024 to our DC: the outputs are then identical.
//
// Every implementation copies the pristine block into a work block first (ours uses it as
// workspace), so the copy is part of every row; 64 blocks per iteration.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_common.h"
#include "quenver/transform.h"

#if QUENVER_BENCH_HAVE_JPEG_IDCT
#include <jpeglib.h>
// Exported by libjpeg(-turbo), declared only in its internal jdct.h.
extern "C" void jpeg_idct_islow(j_decompress_ptr cinfo, jpeg_component_info* compptr, JCOEFPTR coef_block,
                                JSAMPARRAY output_buf, JDIMENSION output_col);
// Its dequantisation multiplier type (jmorecfg.h, internal): short in SIMD builds, else int.
// A wrong guess shows as different output in the benchmark's note.
#if defined(WITH_SIMD)
using JpegMultiplier = short;
#else
using JpegMultiplier = int;
#endif
#endif

namespace {

using quenver::bench::Closeness;
using quenver::bench::Random;
using quenver::bench::SetUnits;
using quenver::bench::TimeIterations;

constexpr int kBlocks = 64;

constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                             41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                             30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

struct BlockSet {
    std::vector<int> coefficients;  // kBlocks x 64, row-major per block
};

// Inter blocks as the decoder hands to InvDctFixedPoint: ten or more coded positions, low
// frequencies first; dense blocks have all 64 set; intra blocks carry a DC around mid-grey.
enum class Kind { kSparse, kDense, kIntra };

BlockSet MakeBlocks(Kind kind, uint32_t seed) {
    Random random(seed);
    BlockSet set;
    set.coefficients.assign(std::size_t(kBlocks) * 64, 0);
    for (int b = 0; b < kBlocks; ++b) {
        int* c = &set.coefficients[std::size_t(b) * 64];
        if (kind == Kind::kDense) {
            for (int i = 0; i < 64; ++i) c[i] = random.Range(-128, 127);
            continue;
        }
        const bool intra = kind == Kind::kIntra;
        const int positions = intra ? random.Range(6, 20) : random.Range(10, 18);
        const int span = intra ? 36 : 28;
        for (int p = 0; p < positions; ++p) c[kZigzag[random.Range(1, span - 1)]] = random.Range(-90, 90);
        c[0] = intra ? random.Range(40, 215) * 8 : random.Range(-200, 200);
    }
    return set;
}

// Straightforward separable float IDCT with the orthonormal scaling: rows of the basis, then
// columns, rounded to nearest.
struct FloatBasis {
    float c[8][8];  // c[u][x] = a(u) / 2 * cos((2x + 1) u pi / 16)
    FloatBasis() {
        const double pi = std::acos(-1.0);
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x)
                c[u][x] = float((u == 0 ? std::sqrt(0.5) : 1.0) / 2 * std::cos((2 * x + 1) * u * pi / 16));
    }
};
const FloatBasis kBasis;

template <typename Out, bool kClamp>
__attribute__((noinline)) void FloatIdct(const int* in, Out* out, int stride) {
    float rows[64];
    for (int u = 0; u < 8; ++u) {
        for (int x = 0; x < 8; ++x) {
            float sum = 0;
            for (int v = 0; v < 8; ++v) sum += float(in[u * 8 + v]) * kBasis.c[v][x];
            rows[u * 8 + x] = sum;
        }
    }
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            float sum = 0;
            for (int u = 0; u < 8; ++u) sum += kBasis.c[u][y] * rows[u * 8 + x];
            int value = int(std::floor(sum + 0.5f));
            if (kClamp) value = value < 0 ? 0 : (value > 255 ? 255 : value);
            out[y * stride + x] = static_cast<Out>(value);
        }
    }
}

const BlockSet& Blocks(Kind kind) {
    static const BlockSet sparse = MakeBlocks(Kind::kSparse, 11);
    static const BlockSet dense = MakeBlocks(Kind::kDense, 12);
    static const BlockSet intra = MakeBlocks(Kind::kIntra, 13);
    return kind == Kind::kSparse ? sparse : (kind == Kind::kDense ? dense : intra);
}

void RunOursResidual(const BlockSet& set, short* out) {
    alignas(32) int work[64];
    for (int b = 0; b < kBlocks; ++b) {
        std::memcpy(work, &set.coefficients[std::size_t(b) * 64], sizeof work);
        InvDctFixedPoint(work, out + b * 64, 8);
    }
}

void RunOursIntra(const BlockSet& set, unsigned char* out) {
    alignas(32) int work[64];
    for (int b = 0; b < kBlocks; ++b) {
        std::memcpy(work, &set.coefficients[std::size_t(b) * 64], sizeof work);
        InvDctFixedPointIntra(work, out + b * 64, 8);
    }
}

template <typename Out, bool kClamp>
void RunFloat(const BlockSet& set, Out* out) {
    alignas(32) int work[64];
    for (int b = 0; b < kBlocks; ++b) {
        std::memcpy(work, &set.coefficients[std::size_t(b) * 64], sizeof work);
        FloatIdct<Out, kClamp>(work, out + b * 64, 8);
    }
}

void BM_InvDctFixedPoint(benchmark::State& state, Kind kind) {
    const BlockSet& set = Blocks(kind);
    std::vector<short> out(kBlocks * 64);
    TimeIterations(state, [&] { RunOursResidual(set, out.data()); });
    SetUnits(state, kBlocks, kBlocks * 64);
}

void BM_FloatResidual(benchmark::State& state, Kind kind) {
    const BlockSet& set = Blocks(kind);
    std::vector<short> out(kBlocks * 64);
    TimeIterations(state, [&] { RunFloat<short, false>(set, out.data()); });
    std::vector<short> ours(kBlocks * 64);
    RunOursResidual(set, ours.data());
    Closeness closeness;
    for (std::size_t i = 0; i < ours.size(); ++i) closeness.Add(ours[i], out[i]);
    state.SetLabel(closeness.Note());
    SetUnits(state, kBlocks, kBlocks * 64);
}

// Intra blocks are generated with a mid-grey DC; ours take them as they are.
void BM_InvDctFixedPointIntra(benchmark::State& state) {
    const BlockSet& set = Blocks(Kind::kIntra);
    std::vector<unsigned char> out(kBlocks * 64);
    TimeIterations(state, [&] { RunOursIntra(set, out.data()); });
    SetUnits(state, kBlocks, kBlocks * 64);
}

void BM_FloatIntra(benchmark::State& state) {
    const BlockSet& set = Blocks(Kind::kIntra);
    std::vector<unsigned char> out(kBlocks * 64);
    TimeIterations(state, [&] { RunFloat<unsigned char, true>(set, out.data()); });
    std::vector<unsigned char> ours(kBlocks * 64);
    RunOursIntra(set, ours.data());
    Closeness closeness;
    for (std::size_t i = 0; i < ours.size(); ++i) closeness.Add(ours[i], out[i]);
    state.SetLabel(closeness.Note());
    SetUnits(state, kBlocks, kBlocks * 64);
}

#if QUENVER_BENCH_HAVE_JPEG_IDCT

// The state jpeg_idct_islow reads: the dequantisation table of the component (all 1) and the
// decompressor's sample range-limit table, built as libjpeg builds it for 8-bit samples
// (index x & 1023 of the table at CENTERJSAMPLE gives x + 128 clamped to 0..255).
struct JpegIdct {
    JpegIdct() {
        std::memset(&decompressor, 0, sizeof decompressor);
        std::memset(&component, 0, sizeof component);
        for (auto& q : quant) q = 1;
        component.dct_table = quant;
        for (int index = 0; index < 1024; ++index) {
            const int x = index < 512 ? index : index - 1024;
            const int v = x + 128;
            rangeLimit[128 + index] = static_cast<JSAMPLE>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
        decompressor.sample_range_limit = rangeLimit;
    }
    jpeg_decompress_struct decompressor;
    jpeg_component_info component;
    JpegMultiplier quant[64];
    JSAMPLE rangeLimit[128 + 1024];
};

struct JpegBlocks {
    std::vector<JCOEF> coefficients;
    std::vector<JSAMPLE> pixels;
    std::vector<JSAMPROW> rows;  // 8 row pointers per block
};

JpegBlocks MakeJpegBlocks(const BlockSet& set) {
    JpegBlocks j;
    j.coefficients.resize(std::size_t(kBlocks) * 64);
    for (std::size_t i = 0; i < j.coefficients.size(); ++i) {
        // Level shift: the JPEG transform adds 128 to its output, so the DC loses 8 * 128.
        j.coefficients[i] = static_cast<JCOEF>(i % 64 == 0 ? set.coefficients[i] - 1024 : set.coefficients[i]);
    }
    j.pixels.assign(std::size_t(kBlocks) * 64, 0);
    for (int b = 0; b < kBlocks; ++b)
        for (int r = 0; r < 8; ++r) j.rows.push_back(&j.pixels[std::size_t(b) * 64 + r * 8]);
    return j;
}

void BM_JpegIdctIslow(benchmark::State& state) {
    static JpegIdct idct;
    const BlockSet& set = Blocks(Kind::kIntra);
    JpegBlocks blocks = MakeJpegBlocks(set);
    alignas(32) JCOEF work[64];
    TimeIterations(state, [&] {
        for (int b = 0; b < kBlocks; ++b) {
            std::memcpy(work, &blocks.coefficients[std::size_t(b) * 64], sizeof work);
            jpeg_idct_islow(&idct.decompressor, &idct.component, work, &blocks.rows[std::size_t(b) * 8], 0);
        }
    });
    std::vector<unsigned char> ours(kBlocks * 64);
    RunOursIntra(set, ours.data());
    Closeness closeness;
    for (std::size_t i = 0; i < ours.size(); ++i) closeness.Add(ours[i], blocks.pixels[i]);
    state.SetLabel(closeness.Note());
    SetUnits(state, kBlocks, kBlocks * 64);
}

#endif

void Register() {
    benchmark::RegisterBenchmark("IDCT-residual/InvDctFixedPoint/sparse", BM_InvDctFixedPoint, Kind::kSparse);
    benchmark::RegisterBenchmark("IDCT-residual/ref:FloatSeparable/sparse", BM_FloatResidual, Kind::kSparse);
    benchmark::RegisterBenchmark("IDCT-residual/InvDctFixedPoint/dense", BM_InvDctFixedPoint, Kind::kDense);
    benchmark::RegisterBenchmark("IDCT-residual/ref:FloatSeparable/dense", BM_FloatResidual, Kind::kDense);
    benchmark::RegisterBenchmark("IDCT-intra/InvDctFixedPointIntra/intra", BM_InvDctFixedPointIntra);
#if QUENVER_BENCH_HAVE_JPEG_IDCT
    benchmark::RegisterBenchmark("IDCT-intra/libjpeg-turbo:jpeg_idct_islow/intra", BM_JpegIdctIslow);
#endif
    benchmark::RegisterBenchmark("IDCT-intra/ref:FloatSeparable/intra", BM_FloatIntra);
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    return quenver::bench::RunBenchmarks(argc, argv, "inverse DCT per 8x8 block: ours vs peers", "block");
}
