// Every variant of the motion kernels this CPU has against its reference: the same inputs
// through both, every output byte and the guard bytes around the destination compared. Under
// AddressSanitizer every source and residual byte outside what the reference needs is
// poisoned while the variant runs, so a wider load fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "motion/motion_dsp.h"
#include "support/checkdsp.h"

namespace {

using quenver::detail::AddKernel;
using quenver::detail::CopyMacroBlockKernel;
using quenver::detail::InitMotionDsp;
using quenver::detail::MotionDsp;
using quenver::detail::PredictRowsKernel;
using quenver::detail::ZbKernel;
using quenver::test::BenchVariant;
using quenver::test::CheckDspSeed;
using quenver::test::ReadWindow;
using quenver::test::ReferenceOf;
using quenver::test::Variant;
using quenver::test::VariantsOf;

struct Kernel {
    const char* name;
    AddKernel MotionDsp::*add;  // one of the two is set
    ZbKernel MotionDsp::*zb;
    int extraColumns;  // the horizontal and diagonal phases read a ninth column
    int extraRows;     // the vertical and diagonal phases a ninth row
};

#define ADD_KERNEL(name, slot, columns, rows) \
    { #name, &MotionDsp::slot, nullptr, columns, rows }
#define ZB_KERNEL(name, slot, columns, rows) \
    { #name, nullptr, &MotionDsp::slot, columns, rows }

const Kernel kKernels[] = {
    ADD_KERNEL(AddIn8x8PlainCopyAligned, addIn8x8PlainCopyAligned, 0, 0),
    ADD_KERNEL(AddIn8x8PlainCopyUnAligned, addIn8x8PlainCopyUnAligned, 0, 0),
    ADD_KERNEL(AddIn8x8HorizInterpolate, addIn8x8HorizInterpolate, 1, 0),
    ADD_KERNEL(AddIn8x8VertInterpolateAligned, addIn8x8VertInterpolateAligned, 0, 1),
    ADD_KERNEL(AddIn8x8VertInterpolateUnaligned, addIn8x8VertInterpolateUnaligned, 0, 1),
    ADD_KERNEL(AddIn8x8DiagonalInterpolate, addIn8x8DiagonalInterpolate, 1, 1),
    ZB_KERNEL(AddIn8x8PlainCopyAlignedZb, addIn8x8PlainCopyAlignedZb, 0, 0),
    ZB_KERNEL(AddIn8x8PlainCopyUnAlignedZb, addIn8x8PlainCopyUnAlignedZb, 0, 0),
    ZB_KERNEL(AddIn8x8HorizInterpolateAlignedZb, addIn8x8HorizInterpolateAlignedZb, 1, 0),
    ZB_KERNEL(AddIn8x8HorizInterpolateUnalignedZb, addIn8x8HorizInterpolateUnalignedZb, 1, 0),
    ZB_KERNEL(AddIn8x8VertInterpolateAlignedZb, addIn8x8VertInterpolateAlignedZb, 0, 1),
    ZB_KERNEL(AddIn8x8VertInterpolateUnAlignedZb, addIn8x8VertInterpolateUnAlignedZb, 0, 1),
    ZB_KERNEL(AddIn8x8DiagonalInterpolateZb, addIn8x8DiagonalInterpolateZb, 1, 1),
};

// One kernel's reference and one of its variants (exactly one of the pairs is set).
struct Pair {
    const Kernel* kernel;
    std::string level;
    AddKernel addReference, addVariant;
    ZbKernel zbReference, zbVariant;
};

std::vector<Pair> Pairs() {
    std::vector<Pair> pairs;
    for (const Kernel& k : kKernels) {
        if (k.add != nullptr) {
            for (const auto& v : VariantsOf(k.add, InitMotionDsp)) {
                pairs.push_back({&k, v.level, ReferenceOf(k.add, InitMotionDsp), v.fn, nullptr, nullptr});
            }
        } else {
            for (const auto& v : VariantsOf(k.zb, InitMotionDsp)) {
                pairs.push_back({&k, v.level, nullptr, nullptr, ReferenceOf(k.zb, InitMotionDsp), v.fn});
            }
        }
    }
    return pairs;
}

constexpr unsigned char kCanary = 0xA5;

enum SourceFill { kRandom, kAllZero, kAll255, kColumnsAlternate, kRowsAlternate, kChecker };
enum ResidualFill { kResidualRandom, kResidualSmall, kResidualMax, kResidualMin, kResidualAlternate, kResidualZero };

// One case: a source plane and a destination with the same stride (possibly negative, or
// off the word grid), the block `offset` bytes into a 16-byte-aligned row, and a residual
// block of stride 16 (the top-right luma block of a macroblock residual) or 8.
struct Case {
    int stride;
    int offset;
    int residualStride;
    SourceFill source;
    ResidualFill residual;
};

std::string Describe(const Pair& k, const Case& c, unsigned seed) {
    return std::string(k.kernel->name) + " " + k.level + " stride " + std::to_string(c.stride) + " offset " +
           std::to_string(c.offset) + " residual stride " + std::to_string(c.residualStride) + " source fill " +
           std::to_string(int(c.source)) + " residual fill " + std::to_string(int(c.residual)) + " seed " +
           std::to_string(seed);
}

unsigned char SourceSample(SourceFill fill, int row, int column, std::mt19937& rng) {
    switch (fill) {
        case kRandom:
            return (unsigned char)(rng() & 255u);
        case kAllZero:
            return 0;
        case kAll255:
            return 255;
        case kColumnsAlternate:
            return (column & 1) ? 255 : 0;
        case kRowsAlternate:
            return (row & 1) ? 255 : 0;
        case kChecker:
            return ((row + column) & 1) ? 255 : 0;
    }
    return 0;
}

short ResidualValue(ResidualFill fill, int row, int column, std::mt19937& rng) {
    switch (fill) {
        case kResidualRandom:
            return short(int(rng() & 0xFFFFu) - 32768);
        case kResidualSmall:
            return short(int(rng() % 1023u) - 511);
        case kResidualMax:
            return 32767;
        case kResidualMin:
            return -32768;
        case kResidualAlternate:
            return ((row + column) & 1) ? short(32767) : short(-32768);
        case kResidualZero:
            return 0;
    }
    return 0;
}

// Runs one kernel's reference and variant on one case and compares the whole destination
// buffer (block and guard bytes).
void CheckKernel(const Pair& k, const Case& c, std::mt19937& rng, unsigned seed) {
    SCOPED_TRACE(Describe(k, c, seed));
    const int rows = 8 + k.kernel->extraRows;
    const int columns = 8 + k.kernel->extraColumns;
    const int span = std::abs(c.stride);
    // Rows are laid out top to bottom in memory for a positive stride, bottom to top for a
    // negative one; 16 guard bytes before the first and after the last.
    const std::size_t size = std::size_t(16 + (rows - 1) * span + 32 + 32);
    std::vector<unsigned char> source(size);
    const std::ptrdiff_t first = 16 + (c.stride < 0 ? std::ptrdiff_t(rows - 1) * span : 0);
    const unsigned char* block = source.data() + first + c.offset;
    for (std::size_t i = 0; i < size; ++i) source[i] = (unsigned char)(rng() & 255u);
    for (int r = 0; r < rows; ++r) {
        for (int j = 0; j < columns; ++j) {
            source[std::size_t(first + std::ptrdiff_t(r) * c.stride + c.offset + j)] = SourceSample(c.source, r, j,
                                                                                                    rng);
        }
    }

    std::vector<short> residual(std::size_t(8 * c.residualStride + 8), short(0x7777));
    const short* residualBlock = residual.data() + (c.residualStride == 16 ? 8 : 0);
    for (int r = 0; r < 8; ++r) {
        for (int j = 0; j < 8; ++j) {
            residual[std::size_t(residualBlock - residual.data()) + std::size_t(r * c.residualStride + j)] =
                ResidualValue(c.residual, r, j, rng);
        }
    }

    // Destination: 8 rows with 16 guard bytes left, right, above and below.
    const std::size_t destSize = std::size_t(2 * 16 + 7 * span + 8 + 16 + 16);
    const std::ptrdiff_t destFirst = 16 + 4 + (c.stride < 0 ? std::ptrdiff_t(7) * span : 0);
    std::vector<unsigned char> expected(destSize, kCanary);
    std::vector<unsigned char> actual(destSize, kCanary);

    if (k.addReference != nullptr) {
        k.addReference(block, residualBlock, expected.data() + destFirst, c.stride, c.residualStride);
    } else {
        k.zbReference(block, expected.data() + destFirst, c.stride);
    }
    {
        ReadWindow sourceWindow(source.data(), size);
        ReadWindow residualWindow(residual.data(), residual.size() * sizeof(short));
        for (int r = 0; r < rows; ++r) sourceWindow.Allow(block + std::ptrdiff_t(r) * c.stride, std::size_t(columns));
        if (k.addVariant != nullptr) {
            for (int r = 0; r < 8; ++r) residualWindow.Allow(residualBlock + r * c.residualStride, 8 * sizeof(short));
            k.addVariant(block, residualBlock, actual.data() + destFirst, c.stride, c.residualStride);
        } else {
            k.zbVariant(block, actual.data() + destFirst, c.stride);
        }
    }
    for (std::size_t i = 0; i < destSize; ++i) {
        ASSERT_EQ(int(actual[i]), int(expected[i])) << "destination byte " << std::ptrdiff_t(i) - destFirst;
    }
}

// Offsets 0..15 of every kernel (the aligned ones too: their variants take any address), on
// strides from overlapping rows (8) through plane strides, off the word grid and negative.
TEST(CheckDspMotion, RandomBlocksEveryOffsetAndStride) {
    const unsigned seed = CheckDspSeed();
    std::mt19937 rng(seed);
    const std::vector<Pair> pairs = Pairs();
    if (pairs.empty()) GTEST_SKIP() << "no variant of the motion kernels on this CPU";
    for (const Pair& k : pairs) {
        for (int stride : {8, 16, 13, 35, 48, -24, 208}) {
            for (int offset = 0; offset < 16; ++offset) {
                for (int round = 0; round < 4; ++round) {
                    const Case c{stride, offset, round & 1 ? 16 : 8, kRandom, kResidualRandom};
                    CheckKernel(k, c, rng, seed);
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

// The values random data rarely reach: saturated and alternating sources, residuals at the
// 16-bit ends and flipping between them, each at every offset within a word.
TEST(CheckDspMotion, ExtremeSourcesAndResiduals) {
    const unsigned seed = CheckDspSeed();
    std::mt19937 rng(seed);
    const SourceFill sources[] = {kRandom, kAllZero, kAll255, kColumnsAlternate, kRowsAlternate, kChecker};
    const ResidualFill residuals[] = {kResidualRandom, kResidualSmall,     kResidualMax,
                                      kResidualMin,    kResidualAlternate, kResidualZero};
    const std::vector<Pair> pairs = Pairs();
    if (pairs.empty()) GTEST_SKIP() << "no variant of the motion kernels on this CPU";
    for (const Pair& k : pairs) {
        for (SourceFill source : sources) {
            for (ResidualFill residual : residuals) {
                if (k.addReference == nullptr && residual != kResidualZero) continue;
                for (int offset = 0; offset < 4; ++offset) {
                    const Case c{24, offset, 16, source, residual};
                    CheckKernel(k, c, rng, seed);
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

// The uncoded-macroblock copy at macroblock positions and odd ones, with guard bytes around
// every destination plane.
TEST(CheckDspMotion, CopyRefMacroBlock) {
    const auto variants = VariantsOf(&MotionDsp::copyRefMacroBlock, InitMotionDsp);
    if (variants.empty()) GTEST_SKIP() << "no variant of the macroblock copy on this CPU";
    const CopyMacroBlockKernel referenceCopy = ReferenceOf(&MotionDsp::copyRefMacroBlock, InitMotionDsp);
    const unsigned seed = CheckDspSeed();
    std::mt19937 rng(seed);
    struct Layout {
        int lumaStride, chromaStride, x, y;
    };
    const Layout layouts[] = {{64, 32, 0, 0}, {64, 32, 16, 16}, {80, 48, 3, 5}, {99, 51, 17, 1}};
    for (const Layout& l : layouts) {
        SCOPED_TRACE("luma stride " + std::to_string(l.lumaStride) + " x " + std::to_string(l.x) + " y " +
                     std::to_string(l.y) + " seed " + std::to_string(seed));
        const int lumaRows = l.y + 16 + 2;
        const int chromaRows = l.y / 2 + 8 + 2;
        std::vector<unsigned char> reference[3] = {std::vector<unsigned char>(std::size_t(lumaRows * l.lumaStride)),
                                                   std::vector<unsigned char>(std::size_t(chromaRows * l.chromaStride)),
                                                   std::vector<unsigned char>(
                                                       std::size_t(chromaRows * l.chromaStride))};
        for (auto& plane : reference) {
            for (unsigned char& s : plane) s = (unsigned char)(rng() & 255u);
        }
        unsigned char* planes[3] = {reference[0].data(), reference[1].data(), reference[2].data()};
        auto run = [&](CopyMacroBlockKernel kernel, std::vector<unsigned char>(&out)[3]) {
            out[0].assign(std::size_t((16 + 2) * l.lumaStride), kCanary);
            out[1].assign(std::size_t((8 + 2) * l.chromaStride), kCanary);
            out[2].assign(std::size_t((8 + 2) * l.chromaStride), kCanary);
            kernel(planes, l.x, l.y, out[0].data() + l.lumaStride + 4, out[1].data() + l.chromaStride + 4,
                   out[2].data() + l.chromaStride + 4, l.lumaStride, l.chromaStride);
        };
        std::vector<unsigned char> expected[3];
        run(referenceCopy, expected);
        for (const auto& variant : variants) {
            std::vector<unsigned char> actual[3];
            run(variant.fn, actual);
            for (int p = 0; p < 3; ++p) EXPECT_EQ(actual[p], expected[p]) << variant.level << " plane " << p;
        }
    }
}

// The variants of the region predictor of one phase, by level.
std::vector<Variant<PredictRowsKernel>> RowVariants(int phase) {
    MotionDsp table;
    InitMotionDsp(table, 0);
    std::vector<PredictRowsKernel> seen{table.predictRows[phase]};
    std::vector<Variant<PredictRowsKernel>> variants;
    for (const quenver::test::CpuLevel& level : quenver::test::CpuLevels()) {
        InitMotionDsp(table, level.mask);
        const PredictRowsKernel fn = table.predictRows[phase];
        if (std::find(seen.begin(), seen.end(), fn) != seen.end()) continue;
        seen.push_back(fn);
        variants.push_back({level.name, fn});
    }
    return variants;
}

// Region prediction of every phase over widths of one block to a whole row (odd multiples of
// 8 included), one to 16 rows, at offsets off the word grid; random, saturated and
// alternating sources; the read window is the reference's (one more column and row where
// the phase interpolates) and the destination sits between guard bytes.
TEST(CheckDspMotion, PredictRowsEveryPhaseWidthAndOffset) {
    const unsigned seed = CheckDspSeed();
    std::mt19937 rng(seed);
    MotionDsp references;
    InitMotionDsp(references, 0);
    bool any = false;
    for (int phase = 0; phase < 4; ++phase) {
        const int extraColumns = phase & 1;
        const int extraRows = phase >> 1;
        for (const auto& variant : RowVariants(phase)) {
            any = true;
            for (int width : {8, 16, 24, 40, 64, 176, 352}) {
                for (int height : {1, 8, 16}) {
                    for (int offset : {0, 1, 7, 13}) {
                        for (SourceFill fill : {kRandom, kAll255, kChecker}) {
                            SCOPED_TRACE("phase " + std::to_string(phase) + " " + variant.level + " width " +
                                         std::to_string(width) + " height " + std::to_string(height) + " offset " +
                                         std::to_string(offset) + " fill " + std::to_string(int(fill)) + " seed " +
                                         std::to_string(seed));
                            const int stride = width + 40;
                            const int rows = height + extraRows;
                            std::vector<unsigned char> source(std::size_t(stride) * std::size_t(rows + 2));
                            for (std::size_t i = 0; i < source.size(); ++i) {
                                source[i] = SourceSample(fill, int(i) / stride, int(i) % stride, rng);
                            }
                            const unsigned char* block = source.data() + stride + offset;
                            quenver::test::Guarded expected(std::size_t(stride) * std::size_t(height));
                            quenver::test::Guarded actual(expected.size);
                            references.predictRows[phase](block, expected.data() + offset, stride, width, height);
                            {
                                ReadWindow window(source.data(), source.size());
                                for (int r = 0; r < rows; ++r) {
                                    window.Allow(block + std::ptrdiff_t(r) * stride, std::size_t(width + extraColumns));
                                }
                                variant.fn(block, actual.data() + offset, stride, width, height);
                            }
                            ASSERT_EQ(actual.storage, expected.storage);
                            ASSERT_TRUE(actual.GuardsIntact());
                        }
                    }
                }
            }
        }
    }
    if (!any) GTEST_SKIP() << "no variant of the region predictors on this CPU";
}

// With --bench: every variant against its reference on a block inside a plane.
TEST(CheckDspMotion, Bench) {
    if (!quenver::test::CheckDspBench()) GTEST_SKIP() << "run with --bench to time the variants";
    constexpr int kStride = 208;
    std::vector<unsigned char> plane(size_t(kStride) * 40, 128), dest(plane.size());
    std::mt19937 rng(CheckDspSeed());
    for (auto& s : plane) s = (unsigned char)(rng() & 255u);
    std::vector<short> residual(8 * 16);
    for (auto& r : residual) r = short(int(rng() % 511u) - 255);
    const unsigned char* source = plane.data() + 8 * kStride + 17;
    for (const Pair& k : Pairs()) {
        if (k.addReference != nullptr) {
            BenchVariant(k.kernel->name, Variant<AddKernel>{k.level, k.addVariant}, k.addReference, [&](AddKernel fn) {
                fn(source, residual.data(), dest.data() + 8 * kStride + 16, kStride, 16);
            });
        } else {
            BenchVariant(k.kernel->name, Variant<ZbKernel>{k.level, k.zbVariant}, k.zbReference,
                         [&](ZbKernel fn) { fn(source, dest.data() + 8 * kStride + 16, kStride); });
        }
    }
    MotionDsp references;
    InitMotionDsp(references, 0);
    for (int phase = 0; phase < 4; ++phase) {
        for (const auto& v : RowVariants(phase)) {
            BenchVariant("PredictRows phase " + std::to_string(phase) + " 176x16", v, references.predictRows[phase],
                         [&](PredictRowsKernel fn) { fn(source, dest.data() + 8 * kStride + 16, kStride, 176, 16); });
        }
    }
    for (const auto& v : VariantsOf(&MotionDsp::copyRefMacroBlock, InitMotionDsp)) {
        unsigned char* reference[3] = {plane.data(), plane.data(), plane.data()};
        BenchVariant("CopyRefMacroBlock", v, ReferenceOf(&MotionDsp::copyRefMacroBlock, InitMotionDsp),
                     [&](CopyMacroBlockKernel fn) {
                         fn(reference, 16, 8, dest.data(), dest.data() + 16 * kStride, dest.data() + 24 * kStride,
                            kStride, kStride / 2);
                     });
    }
}

}  // namespace

// Every mask, narrowed as an open narrows it, builds a table these tests check.
TEST(CheckDspTables, EveryMotionDspMaskBuildsACheckedTable) {
    EXPECT_EQ(quenver::test::MasksWithUncheckedTables(quenver::detail::InitMotionDsp), std::vector<unsigned>{});
}
