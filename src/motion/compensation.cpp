// Motion compensation of one inter macroblock and the uncoded-macroblock copy.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/bitstream_format.h"
#include "base/clamp.h"
#include "motion/compensation.h"
#include "quenver/motion.h"
#include "quenver/result.h"

namespace {

// Source of an 8x8 block: the integer part of the vector (floor of half the half-sample
// value) moves the block, the low bits select the phase.
inline const unsigned char* BlockSource(const unsigned char* plane, int x, int y, int vx, int vy, int stride) {
    // The shift rounds down for negative values too, which keeps the phase positive: vx = -3 gives
    // column offset -2 with low bit 1, that is -2 + 0.5 = -1.5 samples.
    const std::ptrdiff_t row = std::ptrdiff_t(y) + (vy >> 1);
    const std::ptrdiff_t column = std::ptrdiff_t(x) + (vx >> 1);
    // The product is taken in ptrdiff_t, so a negative row steps back before the plane's first row
    // instead of wrapping.
    return plane + row * stride + column;
}

// Planes start on 16 bytes, strides and block columns are multiples of 8, so the source is
// word aligned exactly when the vector's integer part is. The "aligned" kernels load through
// memcpy, so a caller that breaks this still gets the right samples.
inline bool IsAligned(int vx) { return ((vx >> 1) & 3) == 0; }

// Wrapping sum, defined for any components (decoded ones are -32..31).
inline int32_t Sum4(const macroblockvec_t& v, bool horizontal) {
    // Added as unsigned because signed overflow would be undefined. With components in -32..31 the
    // sum lies in -128..124.
    uint32_t s = 0;
    for (const auto& e : v.mv) s += uint32_t(horizontal ? e.x : e.y);
    return int32_t(s);
}

}  // namespace

namespace quenver::detail {

namespace {

// The kernels of a vector: its phase, and for some phases whether the source is word aligned
// (which depends on the vector alone, block columns being multiples of 8).
inline AddKernel AddKernelFor(const MotionDsp& dsp, int vx, int vy) {
    // Example: vx = 8 has integer part 4, and 4 & 3 is 0, so it is aligned; vx = 10 has integer
    // part 5 and is not.
    const bool aligned = IsAligned(vx);
    // Bit 1 of the phase is the vertical half sample and bit 0 the horizontal one. For vx = 5, vy
    // = 2 the phase is 1, horizontal interpolation only. The same index selects entries of
    // `predictRows`, so the two orders must agree.
    switch (((vy & 1) << 1) | (vx & 1)) {
        case 0:
            return aligned ? dsp.addIn8x8PlainCopyAligned : dsp.addIn8x8PlainCopyUnAligned;
        case 1:
            return dsp.addIn8x8HorizInterpolate;
        case 2:
            return aligned ? dsp.addIn8x8VertInterpolateAligned : dsp.addIn8x8VertInterpolateUnaligned;
        default:
            return dsp.addIn8x8DiagonalInterpolate;
    }
}

// The counterpart of AddKernelFor for blocks without a residual. The phases match, but here the
// horizontal case also has separate kernels for aligned and unaligned sources.
inline ZbKernel CopyKernelFor(const MotionDsp& dsp, int vx, int vy) {
    const bool aligned = IsAligned(vx);
    switch (((vy & 1) << 1) | (vx & 1)) {
        case 0:
            return aligned ? dsp.addIn8x8PlainCopyAlignedZb : dsp.addIn8x8PlainCopyUnAlignedZb;
        case 1:
            return aligned ? dsp.addIn8x8HorizInterpolateAlignedZb : dsp.addIn8x8HorizInterpolateUnalignedZb;
        case 2:
            return aligned ? dsp.addIn8x8VertInterpolateAlignedZb : dsp.addIn8x8VertInterpolateUnAlignedZb;
        default:
            return dsp.addIn8x8DiagonalInterpolateZb;
    }
}

// The blocks that share one vector: its source offset and kernels found once.
struct VectorKernels {
    // Both kernels are looked up at once, because blocks sharing the vector can differ in whether
    // they are coded.
    VectorKernels(const MotionDsp& dsp, int x, int y)
        : add(AddKernelFor(dsp, x, y)), copy(CopyKernelFor(dsp, x, y)), vx(x), vy(y) {}
    // Here x and y are the block's position in `plane`, while `dest` already points at the block's
    // first output sample. `residual` and `residualStride` are not used when `coded` is false.
    void Predict(const unsigned char* plane, int x, int y, unsigned char* dest, const short* residual,
                 int residualStride, int stride, bool coded) const {
        const unsigned char* source = BlockSource(plane, x, y, vx, vy, stride);
        if (coded) {
            // The add kernels take the picture stride before the residual stride, the reverse of
            // this method's own parameter order.
            add(source, residual, dest, stride, residualStride);
        } else {
            copy(source, dest, stride);
        }
    }
    AddKernel add;
    ZbKernel copy;
    int vx, vy;
};

}  // namespace

// Looks the kernel up on each call, for a single block; blocks that share a vector use
// VectorKernels instead. As there, the two strides change places in the kernel call.
void PredictBlockAdd(const MotionDsp& dsp, const unsigned char* plane, int x, int y, int vx, int vy,
                     unsigned char* dest, const short* residual, int residualStride, int stride) {
    AddKernelFor(dsp, vx, vy)(BlockSource(plane, x, y, vx, vy, stride), residual, dest, stride, residualStride);
}

// Writes the prediction alone, for a block that has no residual.
void PredictBlockCopy(const MotionDsp& dsp, const unsigned char* plane, int x, int y, int vx, int vy,
                      unsigned char* dest, int stride) {
    CopyKernelFor(dsp, vx, vy)(BlockSource(plane, x, y, vx, vy, stride), dest, stride);
}

// Residual at the layout of compensation.h. Pattern bits: 3 - k for luma block k, 5 for U, 4 for V.
int MotionCompensation(const MotionDsp& dsp, int mb, int x, int y, const short* mbType, const macroblockvec_t* vectors,
                       unsigned char* const* reference, unsigned char* luma, unsigned char* cb, unsigned char* cr,
                       const short* residual, int lumaStride, int chromaStride, unsigned int codedBlocks) {
    const int type = mbType[mb];
    // Rejects other types before any sample is written, so a failed call leaves the picture as it
    // was. `mb` itself is not range checked and must be a valid index into both arrays.
    if (type < kInter || type > kInter4V) return kQuenverErrorMacroblockType;
    const macroblockvec_t& v = vectors[mb];
    const auto luma8x8 = [&](const VectorKernels& kernels, int k) {
        // Blocks run left to right, then top to bottom: k = 1 is at column 8, row 0, and k = 2 at
        // column 0, row 8.
        const int column = 8 * (k & 1);
        const int row = 8 * (k >> 1);
        // The luma residual is one 16-wide array, so block 3 starts at 16 * 8 + 8 = 136. Its coded
        // flag is bit 0, while block 0 has bit 3.
        kernels.Predict(reference[0], x + column, y + row, luma + std::ptrdiff_t(row) * lumaStride + column,
                        residual + 16 * row + column, 16, lumaStride, ((codedBlocks >> (3 - k)) & 1u) != 0);
    };
    int cx;
    int cy;
    if (type == kInter4V) {
        // Each block has its own vector, so the kernels are chosen again for every block.
        for (int k = 0; k < 4; ++k) luma8x8(VectorKernels(dsp, v.mv[k].x, v.mv[k].y), k);
        cx = ChromaFromFour(Sum4(v, true));
        cy = ChromaFromFour(Sum4(v, false));
    } else {
        // Only the first vector entry is read for the other types; one lookup serves all four luma
        // blocks.
        const VectorKernels one(dsp, v.mv[0].x, v.mv[0].y);
        for (int k = 0; k < 4; ++k) luma8x8(one, k);
        cx = ChromaFromOne(v.mv[0].x);
        cy = ChromaFromOne(v.mv[0].y);
    }
    // Both chroma planes use the same derived vector, so one lookup serves them. Its phase can
    // differ from the luma phase and has to be worked out from cx and cy.
    const VectorKernels chroma(dsp, cx, cy);
    // Chroma residuals are 8 wide, hence the stride of 8. With codedBlocks = 0x28, bits 5 and 3
    // are set: Cb and luma block 0 add a residual, and the other four blocks are plain
    // predictions.
    chroma.Predict(reference[1], x / 2, y / 2, cb, residual + kResidualCb, 8, chromaStride,
                   ((codedBlocks >> 5) & 1u) != 0);
    chroma.Predict(reference[2], x / 2, y / 2, cr, residual + kResidualCr, 8, chromaStride,
                   ((codedBlocks >> 4) & 1u) != 0);
    return kQuenverOk;
}

// Predicts `count` neighbouring uncoded macroblocks with one shared vector as a single rectangle
// per plane: for count = 3, 48x16 luma and 24x8 in each chroma plane. `planes` holds whole-plane
// pointers, unlike the per-macroblock destinations of MotionCompensation, so the offsets are added
// here.
void PredictUncodedRun(const MotionDsp& dsp, unsigned char* const* reference, int x, int y, int count, int vx, int vy,
                       unsigned char* const* planes, int lumaStride, int chromaStride) {
    const std::ptrdiff_t luma = std::ptrdiff_t(y) * lumaStride + x;
    dsp.predictRows[((vy & 1) << 1) | (vx & 1)](BlockSource(reference[0], x, y, vx, vy, lumaStride), planes[0] + luma,
                                                lumaStride, 16 * count, 16);
    const int cx = ChromaFromOne(vx);
    const int cy = ChromaFromOne(vy);
    const PredictRowsKernel chroma = dsp.predictRows[((cy & 1) << 1) | (cx & 1)];
    const std::ptrdiff_t offset = std::ptrdiff_t(y / 2) * chromaStride + x / 2;
    for (int plane = 1; plane <= 2; ++plane) {
        chroma(BlockSource(reference[plane], x / 2, y / 2, cx, cy, chromaStride), planes[plane] + offset, chromaStride,
               8 * count, 8);
    }
}

// Predicts `rows` full macroblock rows, starting at column 0 and luma row y, from one vector.
// `rows` must be at least 1, since the copy length below is computed from 16 * rows - 1 and would
// wrap for 0.
void PredictMacroblockRows(const MotionDsp& dsp, unsigned char* const* reference, int y, int rows, int width, int vx,
                           int vy, unsigned char* const* planes, int lumaStride, int chromaStride) {
    const std::ptrdiff_t luma = std::ptrdiff_t(y) * lumaStride;
    const unsigned char* lumaSource = BlockSource(reference[0], 0, y, vx, vy, lumaStride);
    const int phase = ((vy & 1) << 1) | (vx & 1);
    // With a whole-sample luma vector nothing is interpolated, so all rows go in one copy.
    if (phase == 0) {
        // The length ends at the last sample of the last row: rows = 2, stride 208 and width 176
        // give 31 * 208 + 176 = 6624 bytes. The bytes between rows are copied as well, so
        // destination margins there are overwritten and must be filled afterwards.
        std::memcpy(planes[0] + luma, lumaSource,
                    std::size_t(16 * rows - 1) * std::size_t(lumaStride) + std::size_t(width));
    } else {
        const std::ptrdiff_t lumaBand = 16 * std::ptrdiff_t(lumaStride);
        for (int r = 0; r < rows; ++r) {
            // Called once per macroblock row, with a height of 16 as in PredictUncodedRun.
            dsp.predictRows[phase](lumaSource + r * lumaBand, planes[0] + luma + r * lumaBand, lumaStride, width, 16);
        }
    }
    const int cx = ChromaFromOne(vx);
    const int cy = ChromaFromOne(vy);
    // Chroma has no single-copy path: a whole-sample chroma vector also goes through
    // `predictRows`, at index 0.
    const PredictRowsKernel chroma = dsp.predictRows[((cy & 1) << 1) | (cx & 1)];
    const std::ptrdiff_t offset = std::ptrdiff_t(y / 2) * chromaStride;
    const std::ptrdiff_t band = 8 * std::ptrdiff_t(chromaStride);
    for (int plane = 1; plane <= 2; ++plane) {
        const unsigned char* source = BlockSource(reference[plane], 0, y / 2, cx, cy, chromaStride);
        unsigned char* dest = planes[plane] + offset;
        for (int r = 0; r < rows; ++r) chroma(source + r * band, dest + r * band, chromaStride, width / 2, 8);
    }
}

// The zero-vector case of PredictMacroblockRows: source and destination offsets are equal and no
// kernel is needed. As there, `rows` must be at least 1 and the bytes between rows are copied too.
void CopyMacroblockRows(unsigned char* const* reference, int y, int rows, int width, unsigned char* const* planes,
                        int lumaStride, int chromaStride) {
    const std::ptrdiff_t luma = std::ptrdiff_t(y) * lumaStride;
    // memcpy requires that the reference and the output picture do not overlap.
    std::memcpy(planes[0] + luma, reference[0] + luma,
                std::size_t(16 * rows - 1) * std::size_t(lumaStride) + std::size_t(width));
    const std::ptrdiff_t chroma = std::ptrdiff_t(y / 2) * chromaStride;
    // For rows = 1, chroma stride 104 and width 176 this is 7 * 104 + 88 = 816 bytes per plane.
    const std::size_t chromaBytes = std::size_t(8 * rows - 1) * std::size_t(chromaStride) + std::size_t(width / 2);
    std::memcpy(planes[1] + chroma, reference[1] + chroma, chromaBytes);
    std::memcpy(planes[2] + chroma, reference[2] + chroma, chromaBytes);
}

}  // namespace quenver::detail

using quenver::detail::DefaultMotionDsp;

// The global functions from here on have no kernel table parameter and use the one from
// DefaultMotionDsp.
void PredictBlockAdd(unsigned char* plane, int x, int y, int vx, int vy, unsigned char* dest, short* residual,
                     int residualStride, int stride) {
    quenver::detail::PredictBlockAdd(DefaultMotionDsp(), plane, x, y, vx, vy, dest, residual, residualStride, stride);
}

void PredictBlockCopy(unsigned char* plane, int x, int y, int vx, int vy, unsigned char* dest, int stride) {
    quenver::detail::PredictBlockCopy(DefaultMotionDsp(), plane, x, y, vx, vy, dest, stride);
}

// Passes on the result, including kQuenverErrorMacroblockType for a type outside the inter range.
int MotionCompensation(int mb, int x, int y, short* mbType, macroblockvec_t* vectors, unsigned char** reference,
                       unsigned char* luma, unsigned char* cb, unsigned char* cr, short* residual, int lumaStride,
                       int chromaStride, unsigned int codedBlocks) {
    return quenver::detail::MotionCompensation(DefaultMotionDsp(), mb, x, y, mbType, vectors, reference, luma, cb, cr,
                                               residual, lumaStride, chromaStride, codedBlocks);
}

// Goes through the table entry, so the table decides which implementation runs.
void CopyRefMacroBlock(unsigned char** reference, int x, int y, unsigned char* luma, unsigned char* cb,
                       unsigned char* cr, int lumaStride, int chromaStride) {
    DefaultMotionDsp().copyRefMacroBlock(reference, x, y, luma, cb, cr, lumaStride, chromaStride);
}

namespace quenver::detail {

// Plain row-by-row copy with the signature of the table's `copyRefMacroBlock`. x and y are luma
// coordinates that locate the source only; the three destinations already point at the macroblock.
void CopyRefMacroBlockReference(unsigned char** reference, int x, int y, unsigned char* luma, unsigned char* cb,
                                unsigned char* cr, int lumaStride, int chromaStride) {
    const unsigned char* source = reference[0] + std::ptrdiff_t(y) * lumaStride + x;
    for (int r = 0; r < 16; ++r) {
        std::memcpy(luma + std::ptrdiff_t(r) * lumaStride, source + std::ptrdiff_t(r) * lumaStride, 16);
    }
    // Halved coordinates address chroma: x = 32, y = 16 gives row 8, column 16.
    const std::ptrdiff_t chromaOffset = std::ptrdiff_t(y / 2) * chromaStride + x / 2;
    for (int r = 0; r < 8; ++r) {
        const std::ptrdiff_t step = std::ptrdiff_t(r) * chromaStride;
        // Cb and Cr share one offset and step because both planes have the same stride.
        std::memcpy(cb + step, reference[1] + chromaOffset + step, 8);
        std::memcpy(cr + step, reference[2] + chromaOffset + step, 8);
    }
}

}  // namespace quenver::detail
