// Every SIMD variant of the motion kernels built for this target against its reference: the
// same inputs through both, every output byte and the guard bytes around the destination
// compared. Under AddressSanitizer every source and residual byte outside what the reference
// needs is poisoned while the variant runs, so a wider load fails the test. Random data use a
// fixed seed; set QUENVER_TEST_SEED to replay another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "motion/kernels.h"

#if defined(__SANITIZE_ADDRESS__)
#define QUENVER_CHECK_READS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUENVER_CHECK_READS 1
#endif
#endif
#if defined(QUENVER_CHECK_READS)
#include <sanitizer/asan_interface.h>
#endif

namespace {

using quenver::detail::AddKernel;
using quenver::detail::CopyMacroBlockKernel;
using quenver::detail::ZbKernel;

#if defined(QUENVER_MOTION_SSE2)
#define VARIANT(name) quenver::detail::name##Sse2
constexpr const char* kVariantSet = "Sse2";
#elif defined(QUENVER_MOTION_NEON)
#define VARIANT(name) quenver::detail::name##Neon
constexpr const char* kVariantSet = "Neon";
#endif

#if defined(VARIANT)

struct Kernel {
    const char* name;
    AddKernel addReference;  // one of the two pairs is set
    AddKernel addVariant;
    ZbKernel zbReference;
    ZbKernel zbVariant;
    int extraColumns;  // the horizontal and diagonal phases read a ninth column
    int extraRows;     // the vertical and diagonal phases a ninth row
};

#define ADD_KERNEL(name, columns, rows) \
    { #name, quenver::detail::name##Reference, VARIANT(name), nullptr, nullptr, columns, rows }
#define ZB_KERNEL(name, columns, rows) \
    { #name, nullptr, nullptr, quenver::detail::name##Reference, VARIANT(name), columns, rows }

const Kernel kKernels[] = {
    ADD_KERNEL(AddIn8x8PlainCopyAligned, 0, 0),
    ADD_KERNEL(AddIn8x8PlainCopyUnAligned, 0, 0),
    ADD_KERNEL(AddIn8x8HorizInterpolate, 1, 0),
    ADD_KERNEL(AddIn8x8VertInterpolateAligned, 0, 1),
    ADD_KERNEL(AddIn8x8VertInterpolateUnaligned, 0, 1),
    ADD_KERNEL(AddIn8x8DiagonalInterpolate, 1, 1),
    ZB_KERNEL(AddIn8x8PlainCopyAlignedZb, 0, 0),
    ZB_KERNEL(AddIn8x8PlainCopyUnAlignedZb, 0, 0),
    ZB_KERNEL(AddIn8x8HorizInterpolateAlignedZb, 1, 0),
    ZB_KERNEL(AddIn8x8HorizInterpolateUnalignedZb, 1, 0),
    ZB_KERNEL(AddIn8x8VertInterpolateAlignedZb, 0, 1),
    ZB_KERNEL(AddIn8x8VertInterpolateUnAlignedZb, 0, 1),
    ZB_KERNEL(AddIn8x8DiagonalInterpolateZb, 1, 1),
};

constexpr unsigned char kCanary = 0xA5;

unsigned Seed() {
    const char* env = std::getenv("QUENVER_TEST_SEED");
    return env != nullptr ? unsigned(std::strtoul(env, nullptr, 0)) : 20240611u;
}

// Marks [begin, end) of a buffer readable and everything else of it unreadable (a no-op
// without ASan). ASan tracks 8-byte granules from the start, so a window that does not start
// on a granule leaves the bytes before it in that granule readable; the end is exact.
class ReadWindow {
public:
    explicit ReadWindow(const void* buffer, std::size_t size) : base_(static_cast<const char*>(buffer)), size_(size) {
        Set(false);
    }
    ~ReadWindow() { Set(false); }
    void Allow(const void* begin, std::size_t bytes) {
#if defined(QUENVER_CHECK_READS)
        ASAN_UNPOISON_MEMORY_REGION(begin, bytes);
#else
        (void)begin;
        (void)bytes;
#endif
    }
    void PoisonAll() { Set(true); }

private:
    void Set(bool poisoned) {
#if defined(QUENVER_CHECK_READS)
        if (poisoned) {
            ASAN_POISON_MEMORY_REGION(base_, size_);
        } else {
            ASAN_UNPOISON_MEMORY_REGION(base_, size_);
        }
#else
        (void)poisoned;
#endif
    }
    [[maybe_unused]] const char* base_;  // used only with ASan
    [[maybe_unused]] std::size_t size_;
};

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

std::string Describe(const Kernel& k, const Case& c, unsigned seed) {
    return std::string(k.name) + kVariantSet + " stride " + std::to_string(c.stride) + " offset " +
           std::to_string(c.offset) + " residual stride " + std::to_string(c.residualStride) + " source fill " +
           std::to_string(int(c.source)) + " residual fill " + std::to_string(int(c.residual)) + " seed " +
           std::to_string(seed);
}

unsigned char SourceSample(SourceFill fill, int row, int column, std::mt19937& rng) {
    switch (fill) {
        case kRandom: return (unsigned char)(rng() & 255u);
        case kAllZero: return 0;
        case kAll255: return 255;
        case kColumnsAlternate: return (column & 1) ? 255 : 0;
        case kRowsAlternate: return (row & 1) ? 255 : 0;
        case kChecker: return ((row + column) & 1) ? 255 : 0;
    }
    return 0;
}

short ResidualValue(ResidualFill fill, int row, int column, std::mt19937& rng) {
    switch (fill) {
        case kResidualRandom: return short(int(rng() & 0xFFFFu) - 32768);
        case kResidualSmall: return short(int(rng() % 1023u) - 511);
        case kResidualMax: return 32767;
        case kResidualMin: return -32768;
        case kResidualAlternate: return ((row + column) & 1) ? short(32767) : short(-32768);
        case kResidualZero: return 0;
    }
    return 0;
}

// Runs one kernel's reference and variant on one case and compares the whole destination
// buffer (block and guard bytes).
void CheckKernel(const Kernel& k, const Case& c, std::mt19937& rng, unsigned seed) {
    SCOPED_TRACE(Describe(k, c, seed));
    const int rows = 8 + k.extraRows;
    const int columns = 8 + k.extraColumns;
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
            source[std::size_t(first + std::ptrdiff_t(r) * c.stride + c.offset + j)] =
                SourceSample(c.source, r, j, rng);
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
        sourceWindow.PoisonAll();
        residualWindow.PoisonAll();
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
    const unsigned seed = Seed();
    std::mt19937 rng(seed);
    for (const Kernel& k : kKernels) {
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
    const unsigned seed = Seed();
    std::mt19937 rng(seed);
    const SourceFill sources[] = {kRandom, kAllZero, kAll255, kColumnsAlternate, kRowsAlternate, kChecker};
    const ResidualFill residuals[] = {kResidualRandom,    kResidualSmall,   kResidualMax,
                                      kResidualMin,       kResidualAlternate, kResidualZero};
    for (const Kernel& k : kKernels) {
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
    const unsigned seed = Seed();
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
        std::vector<unsigned char> reference[3] = {
            std::vector<unsigned char>(std::size_t(lumaRows * l.lumaStride)),
            std::vector<unsigned char>(std::size_t(chromaRows * l.chromaStride)),
            std::vector<unsigned char>(std::size_t(chromaRows * l.chromaStride))};
        for (auto& plane : reference) {
            for (unsigned char& s : plane) s = (unsigned char)(rng() & 255u);
        }
        unsigned char* planes[3] = {reference[0].data(), reference[1].data(), reference[2].data()};
        auto run = [&](CopyMacroBlockKernel kernel, std::vector<unsigned char> (&out)[3]) {
            out[0].assign(std::size_t((16 + 2) * l.lumaStride), kCanary);
            out[1].assign(std::size_t((8 + 2) * l.chromaStride), kCanary);
            out[2].assign(std::size_t((8 + 2) * l.chromaStride), kCanary);
            kernel(planes, l.x, l.y, out[0].data() + l.lumaStride + 4, out[1].data() + l.chromaStride + 4,
                   out[2].data() + l.chromaStride + 4, l.lumaStride, l.chromaStride);
        };
        std::vector<unsigned char> expected[3];
        std::vector<unsigned char> actual[3];
        run(quenver::detail::CopyRefMacroBlockReference, expected);
        run(VARIANT(CopyRefMacroBlock), actual);
        for (int p = 0; p < 3; ++p) EXPECT_EQ(actual[p], expected[p]) << "plane " << p;
    }
}

#else

TEST(CheckDspMotion, NoVariantBuilt) { GTEST_SKIP() << "no SIMD variant of the motion kernels for this target"; }

#endif

}  // namespace
