// The exported 8x8 prediction kernels: each runs the variant the build selected (the SIMD
// one when the target has it, else the reference).
#include "motion/kernels.h"
#include "quenver/motion.h"

// Thirteen global entry points forward their arguments unchanged to one kernel each, bound at
// compile time: the macro pastes a suffix onto the name, so no table or CPU check is involved.
// Kernels taking a residual add it to the prediction and clamp the sum to 0..255; the Zb forms
// have no residual and store the prediction itself. One stride, in bytes, steps both source and
// dest, while residualStride counts shorts. Nothing is kept between calls.
void AddIn8x8PlainCopyAligned(const unsigned char* source, const short* residual, unsigned char* dest, int stride,
                              int residualStride) {
    QUENVER_MOTION_BEST(AddIn8x8PlainCopyAligned)(source, residual, dest, stride, residualStride);
}

void AddIn8x8PlainCopyUnAligned(const unsigned char* source, const short* residual, unsigned char* dest,
                                int stride, int residualStride) {
    QUENVER_MOTION_BEST(AddIn8x8PlainCopyUnAligned)(source, residual, dest, stride, residualStride);
}

// Needs nine readable bytes in each of the eight source rows, since output 7 averages samples 7
// and 8. Halves round up: samples 10 and 13 give (10 + 13 + 1) >> 1 = 12 before the residual is
// added.
void AddIn8x8HorizInterpolate(const unsigned char* source, const short* residual, unsigned char* dest, int stride,
                              int residualStride) {
    QUENVER_MOTION_BEST(AddIn8x8HorizInterpolate)(source, residual, dest, stride, residualStride);
}

void AddIn8x8VertInterpolateAligned(const unsigned char* source, const short* residual, unsigned char* dest,
                                    int stride, int residualStride) {
    QUENVER_MOTION_BEST(AddIn8x8VertInterpolateAligned)(source, residual, dest, stride, residualStride);
}

void AddIn8x8VertInterpolateUnaligned(const unsigned char* source, const short* residual, unsigned char* dest,
                                      int stride, int residualStride) {
    QUENVER_MOTION_BEST(AddIn8x8VertInterpolateUnaligned)(source, residual, dest, stride, residualStride);
}

// Reads a 9x9 source area, one column and one row beyond the block, so both must be readable even
// at a plane's edge.
void AddIn8x8DiagonalInterpolate(const unsigned char* source, const short* residual, unsigned char* dest,
                                 int stride, int residualStride) {
    QUENVER_MOTION_BEST(AddIn8x8DiagonalInterpolate)(source, residual, dest, stride, residualStride);
}

void AddIn8x8PlainCopyAlignedZb(const unsigned char* source, unsigned char* dest, int stride) {
    QUENVER_MOTION_BEST(AddIn8x8PlainCopyAlignedZb)(source, dest, stride);
}

void AddIn8x8PlainCopyUnAlignedZb(const unsigned char* source, unsigned char* dest, int stride) {
    QUENVER_MOTION_BEST(AddIn8x8PlainCopyUnAlignedZb)(source, dest, stride);
}

void AddIn8x8HorizInterpolateAlignedZb(const unsigned char* source, unsigned char* dest, int stride) {
    QUENVER_MOTION_BEST(AddIn8x8HorizInterpolateAlignedZb)(source, dest, stride);
}

void AddIn8x8HorizInterpolateUnalignedZb(const unsigned char* source, unsigned char* dest, int stride) {
    QUENVER_MOTION_BEST(AddIn8x8HorizInterpolateUnalignedZb)(source, dest, stride);
}

// Row 7 of the output pairs source rows 7 and 8, so a ninth row of eight bytes is read.
void AddIn8x8VertInterpolateAlignedZb(const unsigned char* source, unsigned char* dest, int stride) {
    QUENVER_MOTION_BEST(AddIn8x8VertInterpolateAlignedZb)(source, dest, stride);
}

void AddIn8x8VertInterpolateUnAlignedZb(const unsigned char* source, unsigned char* dest, int stride) {
    QUENVER_MOTION_BEST(AddIn8x8VertInterpolateUnAlignedZb)(source, dest, stride);
}

void AddIn8x8DiagonalInterpolateZb(const unsigned char* source, unsigned char* dest, int stride) {
    QUENVER_MOTION_BEST(AddIn8x8DiagonalInterpolateZb)(source, dest, stride);
}
