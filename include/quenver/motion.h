// Motion vectors, motion compensation, 8x8 prediction kernels and reference border extension.
//
// Vectors are in half-sample units. Reference planes carry a 16-sample margin on every side,
// filled by FillPlaneBoundaries, so predictions for vectors in -32..31 read inside it.
#ifndef QUENVER_MOTION_H
#define QUENVER_MOTION_H

#include <cstdint>

#include "quenver/export.h"

struct DecodeInstance_t;
struct fifo_t;

// Motion vectors of one macroblock in half-sample units, one per luma block (top-left,
// top-right, bottom-left, bottom-right); the decoder keeps one per macroblock.
struct macroblockvec_t {
    struct {
        int32_t x;
        int32_t y;
    } mv[4];
};
static_assert(sizeof(macroblockvec_t) == 32, "macroblockvec_t is 32 bytes");

// Reads the vector differences of macroblock `mb`, adds the predictors and stores the wrapped
// vectors in vectors[mb]. firstRow is non-zero for every macroblock of the first row.
QUENVER_API void GetMotionVectors(DecodeInstance_t* instance, int mb, short* mbType, macroblockvec_t* vectors,
                                  fifo_t* fifo, int width, long firstRow);
// Median predictor of block selector `block` (0: one-vector macroblock, 1..4: INTER4V blocks).
QUENVER_API void PredictMotionVector(int mb, int block, int width, long firstRow, short* mbType,
                                     macroblockvec_t* vectors, int* px, int* py);
// Prediction plus residual of one inter macroblock; kQuenverOk, or kQuenverErrorMacroblockType for
// a type outside 0..2.
QUENVER_API int MotionCompensation(int mb, int x, int y, short* mbType, macroblockvec_t* vectors,
                                   unsigned char** reference, unsigned char* luma, unsigned char* cb, unsigned char* cr,
                                   short* residual, int lumaStride, int chromaStride, unsigned int codedBlocks);
// Copies the co-located macroblock of the reference.
QUENVER_API void CopyRefMacroBlock(unsigned char** reference, int x, int y, unsigned char* luma, unsigned char* cb,
                                   unsigned char* cr, int lumaStride, int chromaStride);
QUENVER_API void PredictBlockAdd(unsigned char* plane, int x, int y, int vx, int vy, unsigned char* dest,
                                 short* residual, int residualStride, int stride);
QUENVER_API void PredictBlockCopy(unsigned char* plane, int x, int y, int vx, int vy, unsigned char* dest, int stride);
// Fills the 16-sample margin around a width x height plane from its edge samples.
// Does nothing when width or height is below 1.
QUENVER_API void FillPlaneBoundaries(unsigned char* plane, int width, int height, int stride);

extern "C" {
// 8x8 predictions with residual: clamp(P + residual) for each sample.
// (source, residual, destination, stride in bytes, residual stride in elements)
QUENVER_API void AddIn8x8PlainCopyAligned(const unsigned char* source, const short* residual, unsigned char* dest,
                                          int stride, int residualStride);
QUENVER_API void AddIn8x8PlainCopyUnAligned(const unsigned char* source, const short* residual, unsigned char* dest,
                                            int stride, int residualStride);
QUENVER_API void AddIn8x8HorizInterpolate(const unsigned char* source, const short* residual, unsigned char* dest,
                                          int stride, int residualStride);
QUENVER_API void AddIn8x8VertInterpolateAligned(const unsigned char* source, const short* residual, unsigned char* dest,
                                                int stride, int residualStride);
QUENVER_API void AddIn8x8VertInterpolateUnaligned(const unsigned char* source, const short* residual,
                                                  unsigned char* dest, int stride, int residualStride);
QUENVER_API void AddIn8x8DiagonalInterpolate(const unsigned char* source, const short* residual, unsigned char* dest,
                                             int stride, int residualStride);
// 8x8 predictions without residual: (source, destination, stride in bytes).
QUENVER_API void AddIn8x8PlainCopyAlignedZb(const unsigned char* source, unsigned char* dest, int stride);
QUENVER_API void AddIn8x8PlainCopyUnAlignedZb(const unsigned char* source, unsigned char* dest, int stride);
QUENVER_API void AddIn8x8HorizInterpolateAlignedZb(const unsigned char* source, unsigned char* dest, int stride);
QUENVER_API void AddIn8x8HorizInterpolateUnalignedZb(const unsigned char* source, unsigned char* dest, int stride);
QUENVER_API void AddIn8x8VertInterpolateAlignedZb(const unsigned char* source, unsigned char* dest, int stride);
QUENVER_API void AddIn8x8VertInterpolateUnAlignedZb(const unsigned char* source, unsigned char* dest, int stride);
QUENVER_API void AddIn8x8DiagonalInterpolateZb(const unsigned char* source, unsigned char* dest, int stride);
// Clamps two signed 16-bit lanes packed in a word to 0..255 (exact for lanes in -4096..4095).
QUENVER_API unsigned int ClipPackedShorts(unsigned int value);
// Absolute value; the most negative value is returned unchanged.
QUENVER_API int BriselAbs(int value);
}

#endif
