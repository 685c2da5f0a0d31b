// The motion kernel table and the exported 8x8 prediction kernels, which run the default
// table's entry (the best variant for the running CPU, or the reference).
#include "motion/motion_dsp.h"

#include "quenver/motion.h"

namespace quenver::detail {

void InitMotionDsp(MotionDsp& dsp, unsigned flags) {
    dsp = MotionDsp{
        AddIn8x8PlainCopyAlignedReference,          AddIn8x8PlainCopyUnAlignedReference,
        AddIn8x8HorizInterpolateReference,          AddIn8x8VertInterpolateAlignedReference,
        AddIn8x8VertInterpolateUnalignedReference,  AddIn8x8DiagonalInterpolateReference,
        AddIn8x8PlainCopyAlignedZbReference,        AddIn8x8PlainCopyUnAlignedZbReference,
        AddIn8x8HorizInterpolateAlignedZbReference, AddIn8x8HorizInterpolateUnalignedZbReference,
        AddIn8x8VertInterpolateAlignedZbReference,  AddIn8x8VertInterpolateUnAlignedZbReference,
        AddIn8x8DiagonalInterpolateZbReference,     CopyRefMacroBlockReference,
        {PredictRowsCopyReference, PredictRowsHorizReference, PredictRowsVertReference,
         PredictRowsDiagonalReference},
    };
    // One line per level, lowest first; a later level overrides what it does better.
#if defined(QUENVER_SIMD_X86_64)
    if ((flags & QUENVER_CPU_SSE2) != 0) InitMotionDspSse2(dsp);
#elif defined(QUENVER_SIMD_ARM)
    if ((flags & QUENVER_CPU_NEON) != 0) InitMotionDspNeon(dsp);
#else
    (void)flags;
#endif
}

const MotionDsp& DefaultMotionDsp() { return DefaultDspTable(InitMotionDsp); }

}  // namespace quenver::detail

using quenver::detail::DefaultMotionDsp;

void AddIn8x8PlainCopyAligned(const unsigned char* source, const short* residual, unsigned char* dest, int stride,
                              int residualStride) {
    DefaultMotionDsp().addIn8x8PlainCopyAligned(source, residual, dest, stride, residualStride);
}

void AddIn8x8PlainCopyUnAligned(const unsigned char* source, const short* residual, unsigned char* dest,
                                int stride, int residualStride) {
    DefaultMotionDsp().addIn8x8PlainCopyUnAligned(source, residual, dest, stride, residualStride);
}

void AddIn8x8HorizInterpolate(const unsigned char* source, const short* residual, unsigned char* dest, int stride,
                              int residualStride) {
    DefaultMotionDsp().addIn8x8HorizInterpolate(source, residual, dest, stride, residualStride);
}

void AddIn8x8VertInterpolateAligned(const unsigned char* source, const short* residual, unsigned char* dest,
                                    int stride, int residualStride) {
    DefaultMotionDsp().addIn8x8VertInterpolateAligned(source, residual, dest, stride, residualStride);
}

void AddIn8x8VertInterpolateUnaligned(const unsigned char* source, const short* residual, unsigned char* dest,
                                      int stride, int residualStride) {
    DefaultMotionDsp().addIn8x8VertInterpolateUnaligned(source, residual, dest, stride, residualStride);
}

void AddIn8x8DiagonalInterpolate(const unsigned char* source, const short* residual, unsigned char* dest,
                                 int stride, int residualStride) {
    DefaultMotionDsp().addIn8x8DiagonalInterpolate(source, residual, dest, stride, residualStride);
}

void AddIn8x8PlainCopyAlignedZb(const unsigned char* source, unsigned char* dest, int stride) {
    DefaultMotionDsp().addIn8x8PlainCopyAlignedZb(source, dest, stride);
}

void AddIn8x8PlainCopyUnAlignedZb(const unsigned char* source, unsigned char* dest, int stride) {
    DefaultMotionDsp().addIn8x8PlainCopyUnAlignedZb(source, dest, stride);
}

void AddIn8x8HorizInterpolateAlignedZb(const unsigned char* source, unsigned char* dest, int stride) {
    DefaultMotionDsp().addIn8x8HorizInterpolateAlignedZb(source, dest, stride);
}

void AddIn8x8HorizInterpolateUnalignedZb(const unsigned char* source, unsigned char* dest, int stride) {
    DefaultMotionDsp().addIn8x8HorizInterpolateUnalignedZb(source, dest, stride);
}

void AddIn8x8VertInterpolateAlignedZb(const unsigned char* source, unsigned char* dest, int stride) {
    DefaultMotionDsp().addIn8x8VertInterpolateAlignedZb(source, dest, stride);
}

void AddIn8x8VertInterpolateUnAlignedZb(const unsigned char* source, unsigned char* dest, int stride) {
    DefaultMotionDsp().addIn8x8VertInterpolateUnAlignedZb(source, dest, stride);
}

void AddIn8x8DiagonalInterpolateZb(const unsigned char* source, unsigned char* dest, int stride) {
    DefaultMotionDsp().addIn8x8DiagonalInterpolateZb(source, dest, stride);
}
