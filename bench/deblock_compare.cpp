// The deblocking kernels of this tree against another revision's, in one process (scripts/
// deblock-compare.sh builds it): the revision's kernel files compiled with their namespace
// renamed to quenver_before, both tables run through this tree's whole-picture walk on the same
// 352x288 picture (blocks of levels a small step apart with noise, every macroblock at a random
// quantiser, so every edge is filtered). Both outputs are compared byte for byte first. Then, in
// alternating rounds, each side's fastest time with both kernels, with the horizontal edges'
// kernel only and with the vertical edges' only (the other a no-op); the walk with no-op kernels
// (and the planes' copy before each pass) is timed the same way and taken off for the kernels'
// share.
//   deblock_compare [ROUNDS]     default 4000
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "base/cpu.h"
#include "filter/deblock.h"
#include "filter/deblock_dsp.h"

// The revision's table: the same two slots (the kernel signature is stable).
namespace quenver_before::detail {
struct DeblockDsp {
    quenver::detail::DeblockKernel rows, columns;
};
void InitDeblockDsp(DeblockDsp& dsp, unsigned flags);
}  // namespace quenver_before::detail

namespace {

using quenver::detail::DeblockDsp;

void NoKernel(unsigned char*, int, const uint8_t*, int) {}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4000;
    constexpr int kWidth = 352, kHeight = 288, kLumaStride = kWidth + 32, kChromaStride = kWidth / 2 + 32;
    std::mt19937 rng(5);
    std::vector<unsigned char> planes[3], work[3];
    for (int p = 0; p < 3; ++p) {
        const int stride = p == 0 ? kLumaStride : kChromaStride, height = p == 0 ? kHeight : kHeight / 2;
        planes[p].resize(size_t(stride) * height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < stride; ++x) {
                planes[p][size_t(y) * stride + x] = (unsigned char)(90 + 7 * ((x / 8 + 3 * (y / 8)) % 5) +
                                                                    int(rng() % 6u));
            }
        }
        work[p] = planes[p];
    }
    std::vector<uint8_t> quant((kWidth / 16) * (kHeight / 16));
    for (uint8_t& q : quant) q = uint8_t(1 + rng() % 31u);

    const unsigned flags = quenver::detail::CpuFlagsAtOpen();
    DeblockDsp after;
    quenver::detail::InitDeblockDsp(after, flags);
    quenver_before::detail::DeblockDsp table;
    quenver_before::detail::InitDeblockDsp(table, flags);
    const DeblockDsp before{table.rows, table.columns};

    unsigned char* pointers[3] = {work[0].data(), work[1].data(), work[2].data()};
    const auto run = [&](const DeblockDsp& dsp) {
        for (int p = 0; p < 3; ++p) std::memcpy(work[p].data(), planes[p].data(), planes[p].size());
        quenver::detail::DeblockPicture(dsp, pointers, kWidth, kHeight, kLumaStride, kChromaStride, quant.data());
    };
    run(before);
    const std::vector<unsigned char> expected[3] = {work[0], work[1], work[2]};
    run(after);
    for (int p = 0; p < 3; ++p) {
        if (work[p] != expected[p]) {
            std::printf("deblock_compare: plane %d differs between the two revisions' kernels\n", p);
            return 1;
        }
    }

    struct Case {
        const char* name;
        DeblockDsp before, after;
    };
    const Case cases[] = {{"all edges", before, after},
                          {"horizontal", {before.rows, NoKernel}, {after.rows, NoKernel}},
                          {"vertical", {NoKernel, before.columns}, {NoKernel, after.columns}}};
    const DeblockDsp none{NoKernel, NoKernel};
    using Clock = std::chrono::steady_clock;
    const auto time = [&](const DeblockDsp& dsp) {
        const Clock::time_point start = Clock::now();
        run(dsp);
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    double walk = 1e9, best[3][2];
    for (auto& b : best) b[0] = b[1] = 1e9;
    for (int round = 0; round < rounds; ++round) {
        walk = std::min(walk, time(none));
        for (int c = 0; c < 3; ++c) {
            best[c][0] = std::min(best[c][0], time(cases[c].before));
            best[c][1] = std::min(best[c][1], time(cases[c].after));
        }
    }
    std::printf(
        "352x288 whole-picture filter, fastest of %d rounds; the walk with no-op kernels and the planes'\n"
        "copy take %.2f us, taken off for the kernels' share (> 1: this tree is faster)\n",
        rounds, walk * 1e6);
    for (const Case& c : cases) {
        const double* b = best[&c - cases];
        std::printf("  %-10s  before %5.2f us  after %5.2f us  %.2fx   kernels %5.2f -> %5.2f us  %.2fx\n", c.name,
                    b[0] * 1e6, b[1] * 1e6, b[0] / b[1], (b[0] - walk) * 1e6, (b[1] - walk) * 1e6,
                    (b[0] - walk) / (b[1] - walk));
    }
    return 0;
}
