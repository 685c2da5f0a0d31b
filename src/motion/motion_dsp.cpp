// The motion kernel table and the exported 8x8 prediction kernels, which run the default
// table's entry (the best variant for the running CPU, or the reference).
#include "motion/motion_dsp.h"

#include "quenver/motion.h"

namespace quenver::detail {

// Fills a table of kernel pointers in two layers, then routes the exported functions through a
// default copy of it. Every entry first gets its C++ reference; if the build has a SIMD backend
// and flags carries the matching CPU bit, that backend's initialiser then runs on the same table.
// This order matters, as the reference assignments would otherwise overwrite the SIMD entries.
// Each exported function fetches the default table and calls the entry of its own name with
// unchanged arguments.
void InitMotionDsp(MotionDsp& dsp, unsigned flags) {
    dsp.addIn8x8PlainCopyAligned = AddIn8x8PlainCopyAlignedReference;
    dsp.addIn8x8PlainCopyUnAligned = AddIn8x8PlainCopyUnAlignedReference;
    dsp.addIn8x8HorizInterpolate = AddIn8x8HorizInterpolateReference;
    dsp.addIn8x8VertInterpolateAligned = AddIn8x8VertInterpolateAlignedReference;
    dsp.addIn8x8VertInterpolateUnaligned = AddIn8x8VertInterpolateUnalignedReference;
    dsp.addIn8x8DiagonalInterpolate = AddIn8x8DiagonalInterpolateReference;
    dsp.addIn8x8PlainCopyAlignedZb = AddIn8x8PlainCopyAlignedZbReference;
    dsp.addIn8x8PlainCopyUnAlignedZb = AddIn8x8PlainCopyUnAlignedZbReference;
    dsp.addIn8x8HorizInterpolateAlignedZb = AddIn8x8HorizInterpolateAlignedZbReference;
    dsp.addIn8x8HorizInterpolateUnalignedZb = AddIn8x8HorizInterpolateUnalignedZbReference;
    dsp.addIn8x8VertInterpolateAlignedZb = AddIn8x8VertInterpolateAlignedZbReference;
    dsp.addIn8x8VertInterpolateUnAlignedZb = AddIn8x8VertInterpolateUnAlignedZbReference;
    dsp.addIn8x8DiagonalInterpolateZb = AddIn8x8DiagonalInterpolateZbReference;
    dsp.copyRefMacroBlock = CopyRefMacroBlockReference;
    // The index is the half-sample phase: bit 0 averages with the sample to the right, bit 1 with
    // the row below. The order must match PredictRows<0> to PredictRows<3>; index 3 sets both bits
    // and averages four samples.
    dsp.predictRows[0] = PredictRowsCopyReference;
    dsp.predictRows[1] = PredictRowsHorizReference;
    dsp.predictRows[2] = PredictRowsVertReference;
    dsp.predictRows[3] = PredictRowsDiagonalReference;
#if defined(QUENVER_SIMD_X86_64)
    // Without the CPU bit the table is already complete, so returning here leaves every entry on
    // its reference and no SSE2 kernel can be reached.
    if ((flags & QUENVER_CPU_SSE2) == 0) return;
    InitMotionDspSse2(dsp);
#elif defined(QUENVER_SIMD_ARM)
    if ((flags & QUENVER_CPU_NEON) == 0) return;
    InitMotionDspNeon(dsp);
#elif defined(QUENVER_SIMD_WASM)
    if ((flags & QUENVER_CPU_SIMD128) == 0) return;
    InitMotionDspSimd128(dsp);
#else
    (void)flags;
#endif
}

// The initialiser is passed, not called, so the flags it runs with are chosen inside
// DefaultDspTable.
const MotionDsp& DefaultMotionDsp() { return DefaultDspTable(InitMotionDsp); }

}  // namespace quenver::detail

using quenver::detail::DefaultMotionDsp;

// The residual is added in 32 bits and clamped once: sample 250 with residual 10 stores 255,
// sample 5 with residual -9 stores 0.
void AddIn8x8PlainCopyAligned(const unsigned char* source, const short* residual, unsigned char* dest, int stride,
                              int residualStride) {
    DefaultMotionDsp().addIn8x8PlainCopyAligned(source, residual, dest, stride, residualStride);
}

// For a source off the 4-byte grid, the reference rounds the address down and shifts neighbouring
// words together: offset 3 means a shift of 24 bits. At offset 0, or with a stride that is not a
// multiple of 4, it reads like the aligned form.
void AddIn8x8PlainCopyUnAligned(const unsigned char* source, const short* residual, unsigned char* dest, int stride,
                                int residualStride) {
    DefaultMotionDsp().addIn8x8PlainCopyUnAligned(source, residual, dest, stride, residualStride);
}

void AddIn8x8HorizInterpolate(const unsigned char* source, const short* residual, unsigned char* dest, int stride,
                              int residualStride) {
    DefaultMotionDsp().addIn8x8HorizInterpolate(source, residual, dest, stride, residualStride);
}

void AddIn8x8VertInterpolateAligned(const unsigned char* source, const short* residual, unsigned char* dest, int stride,
                                    int residualStride) {
    DefaultMotionDsp().addIn8x8VertInterpolateAligned(source, residual, dest, stride, residualStride);
}

// Gives the same bytes as the aligned form for the same input, since both references run one
// byte-reading routine.
void AddIn8x8VertInterpolateUnaligned(const unsigned char* source, const short* residual, unsigned char* dest,
                                      int stride, int residualStride) {
    DefaultMotionDsp().addIn8x8VertInterpolateUnaligned(source, residual, dest, stride, residualStride);
}

// Four samples are summed and rounded once. Samples 0, 1, 0, 0 give (1 + 2) >> 2 = 0, whereas
// averaging in pairs with rounding at each step would give 1.
void AddIn8x8DiagonalInterpolate(const unsigned char* source, const short* residual, unsigned char* dest, int stride,
                                 int residualStride) {
    DefaultMotionDsp().addIn8x8DiagonalInterpolate(source, residual, dest, stride, residualStride);
}

void AddIn8x8PlainCopyAlignedZb(const unsigned char* source, unsigned char* dest, int stride) {
    DefaultMotionDsp().addIn8x8PlainCopyAlignedZb(source, dest, stride);
}

void AddIn8x8PlainCopyUnAlignedZb(const unsigned char* source, unsigned char* dest, int stride) {
    DefaultMotionDsp().addIn8x8PlainCopyUnAlignedZb(source, dest, stride);
}

// The reference takes eight samples as two words and reads the ninth as a single byte, so it never
// touches bytes 9 to 11 of a row.
void AddIn8x8HorizInterpolateAlignedZb(const unsigned char* source, unsigned char* dest, int stride) {
    DefaultMotionDsp().addIn8x8HorizInterpolateAlignedZb(source, dest, stride);
}

void AddIn8x8HorizInterpolateUnalignedZb(const unsigned char* source, unsigned char* dest, int stride) {
    DefaultMotionDsp().addIn8x8HorizInterpolateUnalignedZb(source, dest, stride);
}

void AddIn8x8VertInterpolateAlignedZb(const unsigned char* source, unsigned char* dest, int stride) {
    DefaultMotionDsp().addIn8x8VertInterpolateAlignedZb(source, dest, stride);
}

// The reference loads row 0 before its loop and keeps each lower row as the next upper one, so
// nine rows are loaded for eight stored.
void AddIn8x8VertInterpolateUnAlignedZb(const unsigned char* source, unsigned char* dest, int stride) {
    DefaultMotionDsp().addIn8x8VertInterpolateUnAlignedZb(source, dest, stride);
}

void AddIn8x8DiagonalInterpolateZb(const unsigned char* source, unsigned char* dest, int stride) {
    DefaultMotionDsp().addIn8x8DiagonalInterpolateZb(source, dest, stride);
}
