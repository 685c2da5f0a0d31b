// Motion: prediction kernels, border extension, vector prediction and decoding, and motion
// compensation of whole macroblocks against a sample-level model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "decoder/decoder_instance.h"
#include "decoder/vlc_tables.h"
#include "support/test_allocator.h"
#include "quenver/decoder.h"
#include "quenver/fifo.h"
#include "quenver/memory.h"
#include "quenver/motion.h"
#include "quenver/support.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Kernels

enum Phase { kFull, kHoriz, kVert, kDiag };

using AddFn = void (*)(const unsigned char*, const short*, unsigned char*, int, int);
using ZbFn = void (*)(const unsigned char*, unsigned char*, int);

// One kernel that adds a residual to its prediction. The tests pick rows by phase, which selects
// both the formula to compare with and the size of the source buffer.
struct AddKernel {
    const char* name;
    AddFn fn;
    Phase phase;
    bool anyOffset;  // false: the caller guarantees a 4-byte-aligned source
};
// Zb kernels take neither a residual nor a residual stride, so they are checked against the bare
// prediction.
struct ZbKernel {
    const char* name;
    ZbFn fn;
    Phase phase;
    // Same meaning as in AddKernel: a false entry is run at source offset 0 only and is left out
    // of the odd-stride test.
    bool anyOffset;
};

// Each kernel test walks these tables, so a new row is enough to put a kernel through all of them.
// The flag, not the name, decides the offsets: VertInterpolateAligned is marked true here and
// therefore also runs at offsets 1 to 3.
const AddKernel kAddKernels[] = {
    {"PlainCopyAligned", AddIn8x8PlainCopyAligned, kFull, false},
    {"PlainCopyUnAligned", AddIn8x8PlainCopyUnAligned, kFull, true},
    {"HorizInterpolate", AddIn8x8HorizInterpolate, kHoriz, true},
    {"VertInterpolateAligned", AddIn8x8VertInterpolateAligned, kVert, true},
    {"VertInterpolateUnaligned", AddIn8x8VertInterpolateUnaligned, kVert, true},
    {"DiagonalInterpolate", AddIn8x8DiagonalInterpolate, kDiag, true},
};
// The aligned half-sample variants are marked false here, unlike VertInterpolateAligned in the
// table above, so they see offset 0 alone.
const ZbKernel kZbKernels[] = {
    {"PlainCopyAlignedZb", AddIn8x8PlainCopyAlignedZb, kFull, false},
    {"PlainCopyUnAlignedZb", AddIn8x8PlainCopyUnAlignedZb, kFull, true},
    {"HorizInterpolateAlignedZb", AddIn8x8HorizInterpolateAlignedZb, kHoriz, false},
    {"HorizInterpolateUnalignedZb", AddIn8x8HorizInterpolateUnalignedZb, kHoriz, true},
    {"VertInterpolateAlignedZb", AddIn8x8VertInterpolateAlignedZb, kVert, false},
    {"VertInterpolateUnAlignedZb", AddIn8x8VertInterpolateUnAlignedZb, kVert, true},
    {"DiagonalInterpolateZb", AddIn8x8DiagonalInterpolateZb, kDiag, true},
};

// True for the phases that also read column j + 1, which means a ninth source column for an 8-wide
// block.
bool HasHorizontal(Phase p) { return p == kHoriz || p == kDiag; }
// True for the phases that also read row r + 1, which means a ninth source row.
bool HasVertical(Phase p) { return p == kVert || p == kDiag; }

// Plain formula for one predicted sample, used as the yardstick for the kernels. Halves round up:
// 0 and 255 give (255 + 1) / 2 = 128. The diagonal adds 2 before dividing by 4, so a sum of 1
// gives 0 and a sum of 2 gives 1. The stride may be negative, because rows are reached by
// multiplication alone.
int ReferencePrediction(const unsigned char* s, int stride, Phase phase, int r, int j) {
    const int a = s[r * stride + j];
    switch (phase) {
        case kFull:
            return a;
        case kHoriz:
            return (a + s[r * stride + j + 1] + 1) / 2;
        case kVert:
            return (a + s[(r + 1) * stride + j] + 1) / 2;
        case kDiag:
            return (a + s[r * stride + j + 1] + s[(r + 1) * stride + j] + s[(r + 1) * stride + j + 1] + 2) / 4;
    }
    // Reached only for a value outside the enum; -1 equals no byte, so a comparison with it fails.
    return -1;
}

constexpr unsigned char kCanary = 0xA5;
// A multiple of 4, so each row of a block has the same offset from the word boundary as the first.
// The odd-stride test below covers the other situation.
constexpr int kKernelStride = 16;

// The source of one phase in an allocation that ends with the 4-byte word holding the last
// sample the phase reads, so ASan reports any read past what the kernels may touch.
struct KernelSource {
    // The last row is cut off after the word that holds the last sample, while the earlier rows
    // take the full stride. For kDiag at offset 3 there are 9 rows and 9 columns: 8 * 16 + ((3 + 9
    // + 3) & ~3) = 128 + 12 = 140 bytes. For kFull at offset 0 it is 7 * 16 + 8 = 120 bytes.
    KernelSource(Phase phase, int offset) {
        const int rows = 8 + (HasVertical(phase) ? 1 : 0);
        const int columns = 8 + (HasHorizontal(phase) ? 1 : 0);
        size = std::size_t((rows - 1) * kKernelStride + ((offset + columns + 3) & ~3));
        // Storage from new is aligned well enough for a 4-byte word, so offset is also the
        // misalignment of source. The bytes are uninitialised until the test fills them.
        buffer.reset(new unsigned char[size]);
        source = buffer.get() + offset;
    }
    std::unique_ptr<unsigned char[]> buffer;
    std::size_t size;
    // Points into buffer and owns nothing; it is valid only as long as the buffer lives.
    unsigned char* source;
};

// 8 rows of the kernel stride with two guard rows on each side; the block starts at column 4.
struct GuardedBlock {
    // The whole array starts as canary, so a block sample that the kernel fails to write shows up
    // as well as a stray write outside the block.
    GuardedBlock() { std::memset(bytes, kCanary, sizeof bytes); }
    unsigned char* block() { return bytes + 2 * kKernelStride + 4; }
    // Block samples must equal expected (row-major 8x8), every other byte the canary.
    void Expect(const int* expected, const std::string& what) const {
        // Each index is turned back into block coordinates: byte 36 gives row 36 / 16 - 2 = 0 and
        // column 36 % 16 - 4 = 0, the first block sample. Negative rows or columns, and those from
        // 8 up, are guards. A failed ASSERT leaves only this function, so the calling test carries
        // on with its next kernel.
        for (int i = 0; i < int(sizeof bytes); ++i) {
            const int r = i / kKernelStride - 2;
            const int j = i % kKernelStride - 4;
            const bool inside = r >= 0 && r < 8 && j >= 0 && j < 8;
            const int want = inside ? expected[r * 8 + j] : kCanary;
            ASSERT_EQ(int(bytes[i]), want) << what << " row " << r << " column " << j;
        }
    }
    // Two guard rows, eight block rows and two guard rows; within a row, four guard bytes stand on
    // either side of the eight samples.
    unsigned char bytes[12 * kKernelStride];
};

// Residual of one 8x8 block in an exact allocation: stride 16 with the block at element 8
// (the top-right luma block of a macroblock residual), or stride 8 at element 0.
struct KernelResidual {
    // Only strides 16 and 8 are meant. Stride 16 allocates 8 + 7 * 16 + 8 = 128 elements and
    // stride 8 allocates 64, so in both layouts the last block element is also the last element of
    // the allocation.
    explicit KernelResidual(int strideIn) : stride(strideIn) {
        const int start = stride == 16 ? 8 : 0;
        buffer.reset(new short[std::size_t(start + 7 * stride + 8)]);
        block = buffer.get() + start;
        // 0x7777 is 30583. At stride 16 it stays in the gaps between block rows, so a kernel that
        // steps by the wrong stride adds a huge value and clamps to 255. At stride 8 there are no
        // gaps and FillResidual overwrites all of it.
        std::fill(buffer.get(), buffer.get() + start + 7 * stride + 8, short(0x7777));
    }
    // Returns a reference, so the fill code writes through it; r and j must stay within 0..7,
    // which nothing checks.
    short& at(int r, int j) { return block[r * stride + j]; }
    std::unique_ptr<short[]> buffer;
    short* block;
    int stride;
};

// The order matters: the formula test casts 1 + trial % 3 to this type, so the random fill must
// stay first and the three fixed patterns must follow it.
enum SourceFill { kRandomSamples, kAll255, kAllZero, kAlternating };
// The formula test casts trial % 5 to this type, so the values must stay contiguous from 0 and the
// 5 must change if an entry is added.
enum ResidualFill { kSmallResidual, kAnyResidual, kMaxResidual, kMinResidual, kZeroResidual };

// Fills the whole allocation, including the bytes before source, so a kernel that rounds its
// address down reads defined but wrong samples.
void FillSource(KernelSource& src, SourceFill fill, std::mt19937& rng) {
    for (std::size_t i = 0; i < src.size; ++i) {
        switch (fill) {
            case kRandomSamples:
                src.buffer[i] = (unsigned char)(rng() & 255);
                break;
            case kAll255:
                src.buffer[i] = 255;
                break;
            case kAllZero:
                src.buffer[i] = 0;
                break;
            case kAlternating:
                // A checkerboard: each sample differs from its left, right, upper and lower
                // neighbour. Every half-sample phase then averages to 128, for example (255 + 0 +
                // 0 + 255 + 2) / 4 on the diagonal, while a full-sample copy must keep the 0 and
                // 255 pattern.
                src.buffer[i] = ((i + i / kKernelStride) & 1) ? 255 : 0;
                break;
        }
    }
}

// Touches only the 64 block elements, leaving the filler between the rows. Draws from rng happen
// only for the two random fills, so the constant ones do not shift the sequence.
void FillResidual(KernelResidual& res, ResidualFill fill, std::mt19937& rng) {
    for (int r = 0; r < 8; ++r) {
        for (int j = 0; j < 8; ++j) {
            short v = 0;
            switch (fill) {
                case kSmallResidual:
                    // Range -300..300, wide enough to push any sample past either end of the
                    // clamp, yet often small enough to leave the sum unclamped.
                    v = short(int(rng() % 601) - 300);
                    break;
                case kAnyResidual:
                    // Covers the full range of a 16-bit short, -32768..32767.
                    v = short(int(rng() & 0xFFFF) - 32768);
                    break;
                case kMaxResidual:
                    v = 32767;
                    break;
                case kMinResidual:
                    v = -32768;
                    break;
                case kZeroResidual:
                    v = 0;
                    break;
            }
            res.at(r, j) = v;
        }
    }
}

// Every kernel against the formula, for source offsets 0..3 (aligned kernels at offset 0),
// sources with and without saturation, residuals that reach both ends of the clamp, and both
// residual layouts. Zb kernels also match their phase's residual kernel given zeros.
TEST(MotionKernels, MatchFormulaForEveryOffsetAndInput) {
    // One generator feeds all the loops, so the data of a trial depends on all the draws before
    // it. To reproduce a failure keep the loops and their order as they are, not just the seed.
    const unsigned seed = 20240611u;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    for (int offset = 0; offset < 4; ++offset) {
        for (Phase phase : {kFull, kHoriz, kVert, kDiag}) {
            for (int trial = 0; trial < 24; ++trial) {
                // Trials 0 to 15 use random samples; 16 to 23 cycle through the fixed patterns,
                // starting with kAllZero because 1 + 16 % 3 = 2.
                const SourceFill sourceFill = trial < 16 ? kRandomSamples : SourceFill(1 + trial % 3);
                const ResidualFill residualFill = ResidualFill(trial % 5);
                KernelSource src(phase, offset);
                FillSource(src, sourceFill, rng);
                // Layout alternates with period 2 and residual fill with period 5, so the first
                // ten trials already pair each fill with both layouts.
                KernelResidual res(trial % 2 == 0 ? 16 : 8);
                FillResidual(res, residualFill, rng);
                // A separate all-zero residual at stride 8, used below to compare the residual
                // kernels with the Zb kernels on the same source.
                KernelResidual zero(8);
                FillResidual(zero, kZeroResidual, rng);

                int prediction[64];
                int withResidual[64];
                for (int r = 0; r < 8; ++r) {
                    for (int j = 0; j < 8; ++j) {
                        const int p = ReferencePrediction(src.source, kKernelStride, phase, r, j);
                        prediction[r * 8 + j] = p;
                        // The sum is formed in int before clamping, so 255 + 32767 = 33022 becomes
                        // 255 instead of wrapping as a short would.
                        withResidual[r * 8 + j] = std::clamp(p + res.at(r, j), 0, 255);
                    }
                }
                const std::string where = " offset " + std::to_string(offset) + " trial " + std::to_string(trial);
                for (const AddKernel& k : kAddKernels) {
                    // Skips kernels of other phases, whose reads could run past this source
                    // buffer, and aligned kernels at offsets 1 to 3, where their precondition does
                    // not hold.
                    if (k.phase != phase || (offset != 0 && !k.anyOffset)) continue;
                    GuardedBlock out;
                    k.fn(src.source, res.block, out.block(), kKernelStride, res.stride);
                    out.Expect(withResidual, k.name + where);
                }
                for (const ZbKernel& k : kZbKernels) {
                    if (k.phase != phase || (offset != 0 && !k.anyOffset)) continue;
                    GuardedBlock out;
                    k.fn(src.source, out.block(), kKernelStride);
                    out.Expect(prediction, k.name + where);
                    for (const AddKernel& a : kAddKernels) {
                        if (a.phase != phase || (offset != 0 && !a.anyOffset)) continue;
                        GuardedBlock added;
                        a.fn(src.source, zero.block, added.block(), kKernelStride, 8);
                        // Compares the whole guarded arrays, so the guard bytes must agree as well
                        // as the 64 samples. The inner loop pairs the Zb kernel with each residual
                        // kernel of the phase that accepts this offset.
                        EXPECT_EQ(0, std::memcmp(out.bytes, added.bytes, sizeof out.bytes))
                            << k.name << " vs " << a.name << where;
                    }
                }
            }
        }
    }
}

// A stride that is not a multiple of 4 moves each row's offset from the word boundary: the
// any-offset kernels must still read each row where it lies (on 32-bit ARM a word-aligned
// load at such a row faults). Source and destination share the stride.
TEST(MotionKernels, AnyOffsetKernelsTakeAStrideOffTheWordGrid) {
    std::mt19937 rng(7);
    // The remainders modulo 4 differ: 13 leaves 1, 18 leaves 2 and 35 leaves 3. With stride 13 and
    // offset 0, successive rows start 0, 1, 2, 3, 0 ... bytes past a word boundary. -22 adds a
    // bottom-up walk.
    for (int stride : {13, 18, 35, -22}) {
        // Room for nine rows of the stride's magnitude plus slack. The furthest read for stride 35
        // is 3 + 8 * 35 + 8 = 291, well inside 9 * 35 + 16 + 4 = 335 bytes. The abs keeps the size
        // positive for the negative stride.
        const std::size_t span = std::size_t(9 * std::abs(stride) + 16);
        std::vector<unsigned char> source(span + 4);
        for (unsigned char& s : source) s = (unsigned char)(rng() & 255);
        // With a zero residual the adding kernels must return the bare prediction, so one check
        // serves both tables.
        std::vector<short> zero(64, 0);
        for (int offset = 0; offset < 4; ++offset) {
            // A negative stride walks upwards from the last of the nine rows.
            unsigned char* s = source.data() + offset + (stride < 0 ? 8 * -stride : 0);
            for (Phase phase : {kFull, kHoriz, kVert, kDiag}) {
                const std::string where = " stride " + std::to_string(stride) + " offset " + std::to_string(offset);
                // Compares only the 8x8 samples; the bytes between rows are not looked at. It
                // captures s, stride and phase by reference, so it always uses the current loop
                // values. ASSERT_EQ returns from the lambda only, and the loops go on.
                auto check = [&](const unsigned char* d, const char* name) {
                    for (int r = 0; r < 8; ++r)
                        for (int j = 0; j < 8; ++j)
                            ASSERT_EQ(int(d[r * stride + j]), ReferencePrediction(s, stride, phase, r, j))
                                << name << where << " row " << r << " column " << j;
                };
                for (const AddKernel& k : kAddKernels) {
                    if (k.phase != phase || !k.anyOffset) continue;
                    std::vector<unsigned char> out(span);
                    // For stride -22 the first row is written at byte 176 and the eighth at 176 -
                    // 154 = 22, so the whole block stays inside out.
                    unsigned char* d = out.data() + (stride < 0 ? 8 * -stride : 0);
                    k.fn(s, zero.data(), d, stride, 8);
                    check(d, k.name);
                }
                for (const ZbKernel& k : kZbKernels) {
                    if (k.phase != phase || !k.anyOffset) continue;
                    std::vector<unsigned char> out(span);
                    unsigned char* d = out.data() + (stride < 0 ? 8 * -stride : 0);
                    k.fn(s, d, stride);
                    check(d, k.name);
                }
            }
        }
    }
}

// Rounding and clamping on blocks where every 2x2 window holds a, b, c, d (rows alternate
// a b a b ... and c d c d ...), so every output sample must be the same value.
TEST(MotionKernels, RoundingAndClampExamples) {
    // a and b alternate on even rows, c and d on odd rows. A row of the table must give one value
    // everywhere: kHoriz needs a and b to average the same as c and d, kVert needs a and c to
    // average the same as b and d, and kFull needs all four equal.
    struct Row {
        Phase phase;
        int a, b, c, d;
        int residual;
        int expected;
    };
    // The clamp rows sit on the limits: 100 + 154 = 254 stays, 100 + 155 = 255 just reaches the
    // top, 100 - 100 = 0 just reaches the bottom. For kDiag 200, 200, 200, 201 the prediction is
    // (801 + 2) / 4 = 200, and adding 55 gives exactly 255. For kHoriz 3, 4 the prediction rounds
    // up to 4, so a residual of -4 gives 0.
    const Row rows[] = {
        {kHoriz, 1, 2, 1, 2, 0, 2},
        {kHoriz, 0, 255, 0, 255, 0, 128},
        {kVert, 1, 1, 2, 2, 0, 2},
        {kVert, 255, 255, 0, 0, 0, 128},
        {kDiag, 1, 0, 0, 0, 0, 0},
        {kDiag, 1, 0, 0, 1, 0, 1},
        {kDiag, 255, 255, 255, 255, 0, 255},
        {kFull, 100, 100, 100, 100, -300, 0},
        {kFull, 100, 100, 100, 100, 300, 255},
        {kFull, 100, 100, 100, 100, -100, 0},
        {kFull, 100, 100, 100, 100, 155, 255},
        {kFull, 100, 100, 100, 100, 154, 254},
        {kDiag, 200, 200, 200, 201, 55, 255},
        {kHoriz, 3, 4, 3, 4, -4, 0},
    };
    for (const Row& row : rows) {
        const std::string what = "phase " + std::to_string(row.phase) + " a " + std::to_string(row.a) + " residual " +
                                 std::to_string(row.residual);
        // Offset 0 satisfies the aligned kernels too, which is why the loops below filter by phase
        // alone.
        KernelSource src(row.phase, 0);
        for (std::size_t i = 0; i < src.size; ++i) {
            const bool oddRow = (i / kKernelStride) & 1;
            // The low bit of i is the column parity only because the stride is even and the source
            // starts at byte 0.
            const bool oddColumn = i & 1;
            src.buffer[i] = (unsigned char)(oddRow ? (oddColumn ? row.d : row.c) : (oddColumn ? row.b : row.a));
        }
        std::mt19937 rng(1);
        KernelResidual res(16);
        FillResidual(res, kZeroResidual, rng);
        for (int r = 0; r < 8; ++r)
            for (int j = 0; j < 8; ++j) res.at(r, j) = short(row.residual);
        int expected[64];
        std::fill(expected, expected + 64, row.expected);
        for (const AddKernel& k : kAddKernels) {
            if (k.phase != row.phase) continue;
            GuardedBlock out;
            k.fn(src.source, res.block, out.block(), kKernelStride, 16);
            out.Expect(expected, k.name + (" " + what));
        }
        // Zb kernels add nothing, so rows with a residual have no expected value for them.
        if (row.residual != 0) continue;
        for (const ZbKernel& k : kZbKernels) {
            if (k.phase != row.phase) continue;
            GuardedBlock out;
            k.fn(src.source, out.block(), kKernelStride);
            out.Expect(expected, k.name + (" " + what));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Planes as the decoder holds them: an exact allocation of (height + 32) x stride with the
// first picture sample 16 rows and 16 columns in.

constexpr int kBorder = 16;

// One colour plane with its margins. The stride must be at least width + 32 so that the right
// margin of one row does not run into the left margin of the next; any bytes beyond that are
// padding.
struct Plane {
    Plane(int widthIn, int heightIn, int strideIn, unsigned char fill)
        : width(widthIn),
          height(heightIn),
          stride(strideIn),
          size(std::size_t(height + 2 * kBorder) * std::size_t(stride)),
          bytes(new unsigned char[size]) {
        std::memset(bytes.get(), fill, size);
    }
    // The first picture sample, which is also the pointer handed to the decoder functions. With
    // stride 40 it lies at byte 16 * 40 + 16 = 656.
    unsigned char* origin() { return bytes.get() + kBorder * stride + kBorder; }
    // Coordinates are relative to the picture, so the margins are reached with values from -16 up
    // to 15 past the last row or column. There is no range check.
    unsigned char& at(int x, int y) { return origin()[y * stride + x]; }
    int width;
    int height;
    int stride;
    // Members are initialised in declaration order: size is computed from height and stride, and
    // bytes is allocated with size. Moving these declarations would use values that are not yet
    // set.
    std::size_t size;
    std::unique_ptr<unsigned char[]> bytes;
};

// Serves two purposes: moving a coordinate to the nearest picture edge and limiting a sample to
// 0..255.
int Clamp(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

// Snapshots the picture, extends it, then checks each byte of the allocation against the nearest
// picture sample. Strides of exactly width + 32 appear beside larger ones, so both the margins and
// the padding after them are covered.
TEST(FillPlaneBoundaries, MarginRepeatsNearestEdgeSample) {
    struct Size {
        int width, height, stride;
    };
    // 8 x 8 is a chroma plane of a 16 x 16 picture: the whole 40 x 40 allocation is written.
    const Size sizes[] = {{8, 8, 40}, {5, 3, 37}, {5, 3, 44}, {1, 1, 33}, {32, 16, 64}, {1, 6, 36}};
    // Picture samples run from 1 to 200, so 0xEE (238) never occurs among them and a byte left
    // unwritten cannot pass for a copied sample.
    constexpr unsigned char kUntouched = 0xEE;
    for (const Size& s : sizes) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + " stride " + std::to_string(s.stride));
        Plane plane(s.width, s.height, s.stride, kUntouched);
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) plane.at(x, y) = (unsigned char)((y * s.width + x) % 200 + 1);
        // Taken before the call, so the expected values come from the picture area and not from
        // margins that the call itself wrote.
        std::vector<unsigned char> picture(plane.bytes.get(), plane.bytes.get() + plane.size);

        FillPlaneBoundaries(plane.origin(), s.width, s.height, s.stride);
        for (std::size_t i = 0; i < plane.size; ++i) {
            // Turns the byte index back into picture coordinates. With width 5 and stride 44,
            // bytes 37 to 43 of a row give x = 21 to 27, beyond the margin that ends at x = 20,
            // and must still hold the fill value.
            const int y = int(i / std::size_t(s.stride)) - kBorder;
            const int x = int(i % std::size_t(s.stride)) - kBorder;
            const bool inMargin = x >= -kBorder && x < s.width + kBorder;
            const int want = inMargin ? picture[std::size_t((Clamp(y, 0, s.height - 1) + kBorder) * s.stride +
                                                            Clamp(x, 0, s.width - 1) + kBorder)]
                                      : kUntouched;
            ASSERT_EQ(int(plane.bytes[i]), want) << "x " << x << " y " << y;
        }
        std::vector<unsigned char> once(plane.bytes.get(), plane.bytes.get() + plane.size);
        // The margins depend only on picture samples, which the function must not alter, so
        // extending again has to give the same bytes.
        FillPlaneBoundaries(plane.origin(), s.width, s.height, s.stride);
        EXPECT_EQ(0, std::memcmp(once.data(), plane.bytes.get(), plane.size)) << "second call changed the plane";
    }
}

// A width or height of zero or less leaves no edge sample to repeat, so the call must write
// nothing at all.
TEST(FillPlaneBoundaries, EmptyPlaneIsLeftAlone) {
    struct Size {
        int width, height, stride;
    };
    const Size sizes[] = {{0, 0, 32}, {0, 4, 32}, {4, 0, 36}, {-1, 4, 32}, {4, -3, 36}};
    for (const Size& s : sizes) {
        // Distinct bytes everywhere, so any copy or fill would show.
        Plane plane(std::max(s.width, 0), std::max(s.height, 0), s.stride, 0);
        for (std::size_t i = 0; i < plane.size; ++i) plane.bytes[i] = (unsigned char)(i * 7 + 1);
        FillPlaneBoundaries(plane.origin(), s.width, s.height, s.stride);
        for (std::size_t i = 0; i < plane.size; ++i)
            ASSERT_EQ(plane.bytes[i], (unsigned char)(i * 7 + 1)) << s.width << "x" << s.height << " byte " << i;
    }
}

// ---------------------------------------------------------------------------------------------
// Vector prediction

struct Preset {
    // One vector entry and the type of its macroblock. Presets are applied in order and each one
    // sets the type again, so several presets for one macroblock should repeat the same type.
    int mb;
    short type;
    // Index into mv, 0..3. For type 2 the entries are the 8x8 luma blocks in row order: top-left,
    // top-right, bottom-left, bottom-right.
    int entry;
    int x, y;
};

struct Field {
    // A grid of macroblock types and vectors, both indexed by macroblock number in row order.
    // Everything starts as type 0 with zero vectors, so a case needs to name only what differs.
    // vectors takes its length from types, so types must stay declared before it.
    Field(int perRowIn, int rows) : perRow(perRowIn), types(std::size_t(perRow * rows), 0), vectors(types.size()) {
        std::memset(vectors.data(), 0, vectors.size() * sizeof(macroblockvec_t));
    }
    void Apply(const std::vector<Preset>& presets) {
        for (const Preset& p : presets) {
            types[std::size_t(p.mb)] = p.type;
            vectors[std::size_t(p.mb)].mv[p.entry].x = p.x;
            vectors[std::size_t(p.mb)].mv[p.entry].y = p.y;
        }
    }
    // Picture width in samples, the form in which the tests pass the grid's width to the motion
    // functions.
    int width() const { return 16 * perRow; }
    int perRow;
    std::vector<short> types;
    std::vector<macroblockvec_t> vectors;
};

// In a grid four wide, macroblock 5 has 4 on its left, 1 above and 2 above-right. Block 0 asks for
// the predictor of a whole macroblock, and 1 to 4 for its 8x8 blocks, whose own vectors are
// entries 0 to 3. firstRow is 1 for macroblocks in the top row and 0 below it.
TEST(PredictMotionVector, CandidatesAndMedian) {
    struct Case {
        const char* what;
        int perRow, mb;
        long firstRow;
        int block;
        std::vector<Preset> presets;
        int px, py;
    };
    // "Median per component" works on x and y separately: 1, 5, 3 give 3 and 9, 2, 20 give 9,
    // although no single neighbour holds (3, 9). In the last column, macroblock 4 would follow 3
    // by number but lies at the far left of the next row, so the above-right candidate counts as
    // zero: 4, 8, 0 give 4 and 4, -2, 0 give 0.
    const Case cases[] = {
        {"first macroblock", 4, 0, 1, 0, {{0, 0, 0, 9, 9}}, 0, 0},
        {"first row: left INTER4V gives its entry 1", 4, 3, 1, 0, {{2, 2, 0, 11, 11}, {2, 2, 1, 6, -2}}, 6, -2},
        {"first row: left one-vector gives entry 0", 4, 3, 1, 0, {{2, 0, 0, 5, -3}, {2, 0, 1, 9, 9}}, 5, -3},
        {"last column: above-right is zero, not the next row's first",
         4,
         7,
         0,
         0,
         {{6, 0, 0, 4, 4}, {3, 0, 0, 8, -2}, {4, 0, 0, 20, 20}},
         4,
         0},
        {"left column: no left neighbour", 4, 4, 0, 0, {{3, 0, 0, 9, 9}, {0, 0, 0, 2, 2}, {1, 0, 0, 4, -4}}, 2, 0},
        {"median per component", 4, 5, 0, 0, {{4, 0, 0, 1, 9}, {1, 0, 0, 5, 2}, {2, 0, 0, 3, 20}}, 3, 9},
        {"intra and skipped neighbours give entry 0",
         4,
         5,
         0,
         0,
         {{4, 3, 1, 9, 9}, {1, 0, 0, 2, 2}, {1, 0, 2, 7, 7}, {2, 4, 0, 6, -6}, {2, 4, 2, 8, 8}},
         2,
         0},
        {"INTER4V neighbours give entries 1, 2, 2",
         4,
         5,
         0,
         1,
         {{4, 2, 0, 30, 30}, {4, 2, 1, 3, -3}, {1, 2, 0, -30, -30}, {1, 2, 2, 5, 1}, {2, 2, 2, -1, 7}},
         3,
         1},
        {"block 2: own entry 0, above entry 3, above-right entry 2",
         4,
         5,
         0,
         2,
         {{5, 2, 0, 2, 2}, {1, 2, 3, 6, -4}, {1, 2, 2, -9, -9}, {2, 2, 2, 4, 0}},
         4,
         0},
        {"block 3: left entry 3, own entries 0 and 1",
         4,
         5,
         0,
         3,
         {{4, 2, 3, 10, -1}, {4, 2, 1, -20, -20}, {5, 2, 0, 1, 5}, {5, 2, 1, 3, 3}},
         3,
         3},
        {"block 4: own entries only",
         4,
         5,
         0,
         4,
         {{4, 2, 3, 20, 20}, {1, 2, 2, 20, 20}, {5, 2, 0, 1, 1}, {5, 2, 1, 7, -7}, {5, 2, 2, 3, 2}},
         3,
         1},
        {"first row block 2: own entry 0 alone", 4, 1, 1, 2, {{0, 2, 1, 9, 9}, {1, 2, 0, 5, -5}}, 5, -5},
        {"first row block 3: median with the left",
         4,
         1,
         1,
         3,
         {{0, 2, 3, 8, 8}, {1, 2, 0, 2, -2}, {1, 2, 1, 4, 0}},
         4,
         0},
        {"one macroblock wide: median of zero, above, zero", 1, 2, 0, 0, {{1, 0, 0, 7, 7}}, 0, 0},
        {"block selector above 4", 4, 5, 0, 5, {{4, 0, 0, 3, 3}, {1, 0, 0, 3, 3}, {2, 0, 0, 3, 3}}, 0, 0},
    };
    for (const Case& c : cases) {
        // Three rows are needed by the case that is one macroblock wide and asks about macroblock
        // 2.
        Field field(c.perRow, 3);
        field.Apply(c.presets);
        const std::vector<macroblockvec_t> before = field.vectors;
        // 99 is expected by no case, so both outputs must really be written, including where the
        // answer is 0.
        int px = 99;
        int py = 99;
        PredictMotionVector(c.mb, c.block, field.width(), c.firstRow, field.types.data(), field.vectors.data(), &px,
                            &py);
        EXPECT_EQ(px, c.px) << c.what;
        EXPECT_EQ(py, c.py) << c.what;
        // Prediction only reads the field; all vectors must be unchanged byte for byte.
        EXPECT_EQ(0, std::memcmp(before.data(), field.vectors.data(), before.size() * sizeof(macroblockvec_t)))
            << c.what;
    }
}

// ---------------------------------------------------------------------------------------------
// Vector decoding over a small code tree of our own (the stream's MVD table is the decoder's):
// 1 -> 0, 010 -> 1, 011 -> -1, 0010 -> 5, 0011 -> -5, 0001 -> 2; 00000 begins no code.

void AddCode(HuffDecodeTable& table, const char* bits, int symbol) {
    // The table is indexed by the next 8 bits, so a shorter code fills each entry that begins with
    // it. "010" has length 3: first is 2 << 5 = 64 and entries 64 to 95 all get symbol 1. Codes
    // must be 1 to 8 bits long, or the shifts go negative, and none may be a prefix of another, or
    // the later one overwrites the earlier.
    const int length = int(std::strlen(bits));
    const int first = std::stoi(bits, nullptr, 2) << (8 - length);
    for (int i = 0; i < (1 << (8 - length)); ++i) table.entries[first + i] = {symbol, length, nullptr};
}

struct BitString {
    // Packs a text of 0s and 1s into bytes, the first character in the top bit. One spare zero
    // byte follows, so six bits take two bytes.
    explicit BitString(const std::string& bits) : bytes((bits.size() + 7) / 8 + 1, 0) {
        for (std::size_t i = 0; i < bits.size(); ++i)
            if (bits[i] == '1') bytes[i / 8] |= (unsigned char)(0x80 >> (i % 8));
        // The fifo points into bytes, so a copy of this struct would still refer to the original's
        // storage.
        fifo.buffer = bytes.data();
        fifo.bufferSize = uint32_t(bytes.size());
        // The data ends at the exact bit count, not at the end of the buffer; the zero bits after
        // it are padding. The case with a code longer than the data relies on this.
        fifo.putBitPos = uint32_t(bits.size());
    }
    std::vector<unsigned char> bytes;
    fifo_t fifo{};
};

TEST(GetMotionVectors, DifferencesPlusPredictorWrapped) {
    // Entries not covered by a code keep their zero initialisation. Here these are 0 to 15, the
    // ones whose top four bits are zero.
    HuffDecodeTable table{};
    AddCode(table, "1", 0);
    AddCode(table, "010", 1);
    AddCode(table, "011", -1);
    AddCode(table, "0010", 5);
    AddCode(table, "0011", -5);
    AddCode(table, "0001", 2);
    CQuenverSupport support(nullptr);
    // The table is borrowed from this test's stack, so nothing has to be freed here.
    support.mvdTable = &table;
    DecodeInstance_t instance{};
    instance.support = &support;

    struct Case {
        const char* what;
        int mb;
        long firstRow;
        short type;
        std::vector<Preset> presets;
        std::string bits;
        int expected[4][2];
        // Exact read position afterwards; it catches a decoder that consumes too much as well as
        // one that stops early.
        uint32_t bitsRead;
        uint32_t error;
    };
    // Sums wrap by 64: 30 + 5 = 35 becomes -29 and -35 becomes 29, while 31 and -32 are already in
    // range. In the first INTER4V case, block 1 gives (1, 5); block 2 predicts from it and gives
    // (2, 4); block 3 takes the median of zero, (1, 5) and (2, 4), which is (1, 4), and adds (5,
    // 0) to get (6, 4). Block 4 takes the median of those three, (2, 4), and adds (-1, 2) to get
    // (1, 6).
    const Case cases[] = {
        {"first macroblock (+1, -1)",
         0,
         1,
         0,
         {},
         "010"
         "011",
         {{1, -1}},
         6,
         0},
        {"30 + 5 and -30 - 5 wrap",
         1,
         1,
         1,
         {{0, 0, 0, 30, -30}},
         "0010"
         "0011",
         {{-29, 29}},
         8,
         0},
        {"31 and -32 stay",
         1,
         1,
         0,
         {{0, 0, 0, 31, -32}},
         "1"
         "1",
         {{31, -32}},
         2,
         0},
        {"INTER4V blocks predict from finished blocks",
         0,
         1,
         2,
         {},
         "010"
         "0010"
         "010"
         "011"
         "0010"
         "1"
         "011"
         "0001",
         {{1, 5}, {2, 4}, {6, 4}, {1, 6}},
         25,
         0},
        {"INTER4V in the second row: above entries 2 and 3, above-right entry 0",
         2,
         0,
         2,
         {{0, 2, 0, -20, -20}, {0, 2, 2, 4, -4}, {0, 2, 3, 10, -6}, {1, 0, 0, 2, 6}},
         "0010"
         "011"
         "010"
         "010"
         "1"
         "1"
         "1"
         "1",
         {{7, -1}, {8, 0}, {7, 0}, {7, 0}},
         17,
         0},
        {"invalid code: difference 0, next component read at the same bits",
         1,
         1,
         0,
         {{0, 0, 0, 3, 4}},
         "010"
         "00000",
         {{4, 4}},
         3,
         12},
        {"code longer than the data", 1, 1, 0, {{0, 0, 0, 3, 4}}, "01", {{3, 4}}, 0, 4},
    };
    for (const Case& c : cases) {
        Field field(2, 2);
        field.Apply(c.presets);
        // Set after the presets so that the case's own type wins for the macroblock being decoded.
        field.types[std::size_t(c.mb)] = c.type;
        BitString stream(c.bits);
        GetMotionVectors(&instance, c.mb, field.types.data(), field.vectors.data(), &stream.fifo, field.width(),
                         c.firstRow);
        // All four entries are compared. A case that lists one vector has zeros in the rest, so
        // one-vector macroblocks must leave entries 1 to 3 at zero.
        for (int e = 0; e < 4; ++e) {
            EXPECT_EQ(field.vectors[std::size_t(c.mb)].mv[e].x, c.expected[e][0]) << c.what << " entry " << e;
            EXPECT_EQ(field.vectors[std::size_t(c.mb)].mv[e].y, c.expected[e][1]) << c.what << " entry " << e;
        }
        EXPECT_EQ(stream.fifo.getBitPos, c.bitsRead) << c.what;
        EXPECT_EQ(stream.fifo.lastError, c.error) << c.what;
    }
}

// The stream's MVD tree: its 13-bit codes reach the second level, and the extreme differences
// still wrap into -32..31.
TEST(GetMotionVectors, DecodesTheStreamTable) {
    // Declared before support and the tree, so it outlives both and can count what is still
    // allocated at the end.
    quenver::test::TestAllocator allocator;
    CQuenverSupport support(allocator.get());
    DecodeInstance_t instance{};
    instance.support = &support;
    void* root = nullptr;
    // Fatal on failure, since the rest of the test decodes through root.
    ASSERT_EQ(BuildHuffDecodeTable(&instance, quenver::detail::kMvdCodes, &root), 0);
    support.mvdTable = static_cast<HuffDecodeTable*>(root);

    Field field(2, 1);
    // Macroblock 0 is the left neighbour of macroblock 1, and in the first row it alone gives the
    // predictor.
    field.Apply({{0, 0, 0, -30, 30}});
    BitString stream(
        "0000000000101"
        "0000000000110"
        "010");  // -32, 31, then a code left unread
    GetMotionVectors(&instance, 1, field.types.data(), field.vectors.data(), &stream.fifo, field.width(), 1);
    EXPECT_EQ(field.vectors[1].mv[0].x, 2);   // -30 - 32 = -62 -> 2
    EXPECT_EQ(field.vectors[1].mv[0].y, -3);  // 30 + 31 = 61 -> -3
    // Two 13-bit codes make 26; the trailing 010 must remain unread, since a one-vector macroblock
    // has just two components.
    EXPECT_EQ(stream.fifo.getBitPos, 26u);
    EXPECT_EQ(stream.fifo.lastError, 0u);
    // Must come before the allocation count below, which then shows that each table of the tree
    // was given back.
    FreeHuffDecodeTable(&instance, root);
    EXPECT_EQ(allocator.outstanding(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Motion compensation on a 32 x 32 picture (2 x 2 macroblocks) with decoder-shaped planes.

constexpr int kWidth = 32;
constexpr int kHeight = 32;
// Both planes have 16 margin columns on each side, although chroma is half as wide: the strides
// are 64 and 48, with no padding beyond the margins.
constexpr int kLumaStride = kWidth + 32;
constexpr int kChromaStride = kWidth / 2 + 32;
constexpr unsigned char kUnwritten = 0x5A;

// Three planes in the order Y, U, V, plus the array of origin pointers in the form that
// MotionCompensation and CopyRefMacroBlock take for the reference picture.
struct Frame {
    explicit Frame(unsigned char fill)
        : y(kWidth, kHeight, kLumaStride, fill),
          u(kWidth / 2, kHeight / 2, kChromaStride, fill),
          v(kWidth / 2, kHeight / 2, kChromaStride, fill) {
        planes[0] = y.origin();
        planes[1] = u.origin();
        planes[2] = v.origin();
    }
    // Uses the same index order as planes, so plane(i) and planes[i] refer to the same samples.
    Plane& plane(int i) { return i == 0 ? y : i == 1 ? u : v; }
    Plane y, u, v;
    unsigned char* planes[3];
};

// Picture sample at any position the margin covers, from the picture area alone.
int Sample(Plane& p, int x, int y) { return p.at(Clamp(x, 0, p.width - 1), Clamp(y, 0, p.height - 1)); }

// Rounds towards minus infinity: -3 gives -2, where integer division would give -1. The remainder
// taken from it is therefore 0 or 1 for negative vectors too.
int FloorHalf(int v) { return int(std::floor(v / 2.0)); }

// Expected prediction of sample (x, y) of a plane moved by (vx, vy) half samples.
int ModelPrediction(Plane& p, int x, int y, int vx, int vy) {
    // Splits the vector into a whole-sample step and a half-sample flag. For vx = -3 the step is
    // -2 and hx is 1, which means halfway between the samples at -2 and -1.
    const int ix = x + FloorHalf(vx);
    const int iy = y + FloorHalf(vy);
    const int hx = vx - 2 * FloorHalf(vx);
    const int hy = vy - 2 * FloorHalf(vy);
    // One four-sample sum covers all phases. With hx = hy = 0 it is (4a + 2) / 4 = a, and with one
    // flag set it is (2a + 2b + 2) / 4, which equals (a + b + 1) / 2.
    const int sum = Sample(p, ix, iy) + Sample(p, ix + hx, iy) + Sample(p, ix, iy + hy) + Sample(p, ix + hx, iy + hy);
    return (sum + 2) / 4;
}

// Random picture samples whose margins are written by FillPlaneBoundaries itself. The model never
// reads those margins, since it clamps coordinates to the picture, so compensation results match
// only if the margins are right as well.
struct ReferenceFrame {
    explicit ReferenceFrame(unsigned seed) : frame(0) {
        std::mt19937 rng(seed);
        for (int i = 0; i < 3; ++i) {
            Plane& p = frame.plane(i);
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x) p.at(x, y) = (unsigned char)(rng() & 255);
            FillPlaneBoundaries(p.origin(), p.width, p.height, p.stride);
        }
    }
    Frame frame;
};

// One macroblock to compensate and what it should produce. cx and cy are written out by hand so
// that the chroma derivation is checked, not repeated.
struct MbCase {
    std::string what;
    int mb;
    short type;
    int vectors[4][2];  // entry 0 only for types 0 and 1
    // Coded-block bits: 5 is U, 4 is V, and 3 down to 0 are luma blocks 0 to 3. For example 0x29
    // marks U, the top-left luma block and the bottom-right one.
    unsigned cbp;
    int cx, cy;  // the chroma vector the luma vectors must give
};

std::vector<MbCase> MotionCases() {
    // The extreme vectors use the whole margin: (31, 31) at macroblock 3 reads up to column 31 +
    // 15 + 1 = 47, the last margin column, and (-32, -32) at macroblock 0 starts at -16, the
    // first. The INTER4V sums sit on the rounding steps of the chroma vector: 2 gives 0 and 3
    // gives 1, 13 gives 1 and 14 gives 2.
    std::vector<MbCase> cases = {
        {"zero vector", 0, 0, {{0, 0}}, 0x00, 0, 0},
        {"horizontal half, all coded", 1, 1, {{1, 0}}, 0x3F, 1, 0},
        {"(-3, 5) diagonal", 2, 0, {{-3, 5}}, 0x0F, -1, 3},
        {"(-1, -1)", 3, 0, {{-1, -1}}, 0x30, -1, -1},
        {"only U coded, unaligned full sample", 0, 0, {{6, 2}}, 0x20, 3, 1},
        {"vertical half, unaligned", 1, 0, {{2, 3}}, 0x09, 1, 1},
        {"bottom-right (31, 31)", 3, 0, {{31, 31}}, 0x3F, 15, 15},
        {"top-left (-32, -32)", 0, 1, {{-32, -32}}, 0x15, -16, -16},
        {"INTER4V all (1, 1)", 0, 2, {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, 0x00, 1, 1},
        {"INTER4V sums 15, -15", 1, 2, {{4, -4}, {4, -4}, {4, -4}, {3, -3}}, 0x3F, 2, -2},
        {"INTER4V sums 17, 2", 2, 2, {{5, 1}, {4, 1}, {4, 0}, {4, 0}}, 0x29, 2, 0},
        {"INTER4V sums 13, 14", 2, 2, {{4, 4}, {3, 4}, {3, 3}, {3, 3}}, 0x00, 1, 2},
        {"INTER4V sums 3, -3", 1, 2, {{1, -1}, {1, -1}, {1, -1}, {0, 0}}, 0x3F, 1, -1},
        {"INTER4V sums 30, -30", 3, 2, {{8, -8}, {8, -8}, {7, -7}, {7, -7}}, 0x06, 4, -4},
        {"INTER4V distinct blocks", 0, 2, {{-7, 3}, {12, -20}, {0, 31}, {-32, 5}}, 0x25, -3, 3},
        {"INTER4V bottom-right extremes", 3, 2, {{31, 31}, {31, 31}, {31, 31}, {31, 31}}, 0x3F, 15, 15},
        {"INTER4V top-left extremes", 0, 2, {{-32, -32}, {-32, -32}, {-32, -32}, {-32, -32}}, 0x30, -16, -16},
    };
    // One-vector chroma: |v| = 0..8 give 0 1 1 1 2 3 3 3 4, signs kept.
    const int halved[9] = {0, 1, 1, 1, 2, 3, 3, 3, 4};
    // x gets m and y gets -m, so each magnitude is tried with both signs, and m % 4 spreads the
    // cases over the four macroblocks.
    for (int m = 0; m <= 8; ++m)
        cases.push_back({"chroma of |v| " + std::to_string(m), m % 4, 0, {{m, -m}}, 0x3F, halved[m], -halved[m]});
    return cases;
}

// Every sample of the current frame: the macroblock's area holds prediction (plus the clamped
// residual where the block is coded), everything else is untouched.
void ExpectMacroblock(Frame& out, ReferenceFrame& ref, const MbCase& c, const short* residual) {
    // Macroblock number to luma position in a picture two macroblocks wide: number 3 lies at (16,
    // 16).
    const int mbx = 16 * (c.mb % 2);
    const int mby = 16 * (c.mb / 2);
    for (int i = 0; i < 3; ++i) {
        Plane& dst = out.plane(i);
        Plane& src = ref.frame.plane(i);
        const int scale = i == 0 ? 1 : 2;
        // Runs over the margins too. Since the strides equal width + 32, this visits each byte of
        // the allocation.
        for (int y = -kBorder; y < dst.height + kBorder; ++y) {
            for (int x = -kBorder; x < dst.width + kBorder; ++x) {
                const int bx = x - mbx / scale;
                const int by = y - mby / scale;
                const int size = 16 / scale;
                int want = kUnwritten;
                if (bx >= 0 && bx < size && by >= 0 && by < size) {
                    int vx = c.cx;
                    int vy = c.cy;
                    int bit;
                    int res;
                    if (i == 0) {
                        // The 8x8 luma block that holds the sample, in row order; it selects both
                        // the vector entry for type 2 and the coded-block bit.
                        const int k = (by / 8) * 2 + bx / 8;
                        const int entry = c.type == 2 ? k : 0;
                        vx = c.vectors[entry][0];
                        vy = c.vectors[entry][1];
                        bit = 3 - k;
                        res = residual[by * 16 + bx];
                    } else {
                        bit = i == 1 ? 5 : 4;
                        // The residual holds 256 luma values at stride 16, then 64 for U from 256
                        // and 64 for V from 320, both at stride 8. It is read here even for
                        // uncoded blocks, so callers must pass all 384 values.
                        res = residual[(i == 1 ? 256 : 320) + by * 8 + bx];
                    }
                    want = ModelPrediction(src, x, y, vx, vy);
                    // Where the bit is clear the residual is left out, although the caller's array
                    // holds values there, so a function that adds it anyway fails the comparison.
                    if ((c.cbp >> bit) & 1) want = Clamp(want + res, 0, 255);
                }
                ASSERT_EQ(int(dst.at(x, y)), want) << c.what << " plane " << i << " x " << x << " y " << y;
            }
        }
    }
}

TEST(MotionCompensation, PredictsAndAddsEveryBlock) {
    ReferenceFrame ref(7);
    std::mt19937 rng(11);
    for (const MbCase& c : MotionCases()) {
        // A fresh output frame for each case, so anything still unwritten is recognisable and no
        // earlier macroblock can hide a stray write.
        Frame out(kUnwritten);
        Field field(2, 2);
        field.types[std::size_t(c.mb)] = c.type;
        for (int e = 0; e < (c.type == 2 ? 4 : 1); ++e) {
            field.vectors[std::size_t(c.mb)].mv[e].x = c.vectors[e][0];
            field.vectors[std::size_t(c.mb)].mv[e].y = c.vectors[e][1];
        }
        std::vector<short> residual(384);
        // Range -600..600, so coded blocks hit both ends of the clamp as well as values in
        // between.
        for (short& r : residual) r = short(int(rng() % 1201) - 600);
        // Plants the extremes of a short in fixed places: element 5 is in the first row of the
        // top-left luma block, and element 300 is in U at row 5, column 4. They matter only in
        // cases that code those blocks.
        residual[5] = 32767;
        residual[300] = -32768;
        const int x = 16 * (c.mb % 2);
        const int y = 16 * (c.mb / 2);
        // Position is given twice: x and y are the macroblock's luma position, while the output
        // pointers already point at the macroblock, with halved coordinates for chroma.
        const int result = MotionCompensation(c.mb, x, y, field.types.data(), field.vectors.data(), ref.frame.planes,
                                              out.y.origin() + y * kLumaStride + x,
                                              out.u.origin() + (y / 2) * kChromaStride + x / 2,
                                              out.v.origin() + (y / 2) * kChromaStride + x / 2, residual.data(),
                                              kLumaStride, kChromaStride, c.cbp);
        EXPECT_EQ(result, 0) << c.what;
        ExpectMacroblock(out, ref, c, residual.data());
    }
}

TEST(MotionCompensation, TypeOutsideInterWritesNothing) {
    ReferenceFrame ref(3);
    // Only types 0, 1 and 2 are compensated; the values just above and just below that range are
    // tried here.
    for (short type : {short(3), short(4), short(5), short(-1)}) {
        Frame out(kUnwritten);
        Field field(2, 2);
        field.types[0] = type;
        // Nonzero residuals and a pattern with all blocks coded, so even a residual added without
        // a prediction would change the output.
        std::vector<short> residual(384, 9);
        const int result = MotionCompensation(0, 0, 0, field.types.data(), field.vectors.data(), ref.frame.planes,
                                              out.planes[0], out.planes[1], out.planes[2], residual.data(), kLumaStride,
                                              kChromaStride, 0x3F);
        EXPECT_EQ(result, kQuenverErrorMacroblockType) << type;
        for (int i = 0; i < 3; ++i) {
            Plane& p = out.plane(i);
            // Checks the full allocation, margins included.
            for (std::size_t b = 0; b < p.size; ++b) ASSERT_EQ(p.bytes[b], kUnwritten) << type;
        }
    }
}

// (-32, 0) in column 0 moves the block 16 samples left: all of it comes from the left margin,
// so each row repeats the row's first picture sample.
TEST(MotionCompensation, FullLeftVectorReadsOnlyTheLeftMargin) {
    ReferenceFrame ref(5);
    // Macroblocks 0 and 2 are the two in the left column; the field's defaults make them type 0.
    for (int mb : {0, 2}) {
        Frame out(kUnwritten);
        Field field(2, 2);
        // 32 half samples are 16 whole ones, so columns 0 to 15 read from -16 to -1, all in the
        // margin.
        field.vectors[std::size_t(mb)].mv[0].x = -32;
        std::vector<short> residual(384, 0);
        const int y = 16 * (mb / 2);
        ASSERT_EQ(0, MotionCompensation(mb, 0, y, field.types.data(), field.vectors.data(), ref.frame.planes,
                                        out.y.origin() + y * kLumaStride, out.u.origin() + (y / 2) * kChromaStride,
                                        out.v.origin() + (y / 2) * kChromaStride, residual.data(), kLumaStride,
                                        kChromaStride, 0));
        for (int r = 0; r < 16; ++r)
            for (int j = 0; j < 16; ++j)
                ASSERT_EQ(out.y.at(j, y + r), ref.frame.y.at(0, y + r)) << "mb " << mb << " row " << r;
    }
}

TEST(CopyRefMacroBlock, CopiesCoLocatedMacroblockLikeAZeroVector) {
    ReferenceFrame ref(9);
    for (int mb = 0; mb < 4; ++mb) {
        const int x = 16 * (mb % 2);
        const int y = 16 * (mb / 2);
        Frame copied(kUnwritten);
        CopyRefMacroBlock(ref.frame.planes, x, y, copied.y.origin() + y * kLumaStride + x,
                          copied.u.origin() + (y / 2) * kChromaStride + x / 2,
                          copied.v.origin() + (y / 2) * kChromaStride + x / 2, kLumaStride, kChromaStride);
        // Reuses the compensation model with a zero vector and no coded block, which reduces it to
        // a plain copy and also checks that nothing outside the macroblock was written.
        MbCase zero{"copy of mb " + std::to_string(mb), mb, 0, {{0, 0}}, 0, 0, 0};
        // Never added, because no block is coded, but ExpectMacroblock still reads it, so it needs
        // all 384 elements.
        const std::vector<short> residual(384, 0);
        ExpectMacroblock(copied, ref, zero, residual.data());
    }
}

}  // namespace
