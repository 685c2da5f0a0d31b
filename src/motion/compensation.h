// Motion compensation through a given kernel table: the decoder passes its instance's table,
// the exported functions the default one.
#ifndef QUENVER_MOTION_COMPENSATION_H
#define QUENVER_MOTION_COMPENSATION_H

#include "motion/motion_dsp.h"
#include "quenver/motion.h"

namespace quenver::detail {

// A macroblock's residual as MotionCompensation reads it, in samples: luma 16x16 (blocks at 0,
// 8, 128 and 136, stride 16), then Cb and Cr (stride 8).
constexpr int kResidualCb = 256;
constexpr int kResidualCr = 320;
constexpr int kResidualSamples = 384;

void PredictBlockAdd(const MotionDsp& dsp, const unsigned char* plane, int x, int y, int vx, int vy,
                     unsigned char* dest, const short* residual, int residualStride, int stride);
void PredictBlockCopy(const MotionDsp& dsp, const unsigned char* plane, int x, int y, int vx, int vy,
                      unsigned char* dest, int stride);
// As the exported MotionCompensation: kQuenverOk, or kQuenverErrorMacroblockType for a type
// outside 0..2.
int MotionCompensation(const MotionDsp& dsp, int mb, int x, int y, const short* mbType, const macroblockvec_t* vectors,
                       unsigned char* const* reference, unsigned char* luma, unsigned char* cb, unsigned char* cr,
                       const short* residual, int lumaStride, int chromaStride, unsigned int codedBlocks);

// Predicts `count` neighbouring one-vector macroblocks without coded blocks, from (x, y) on,
// all with the luma vector (vx, vy) (skipped ones: 0, 0): one region per plane, the same
// samples as MotionCompensation gives each of them.
void PredictUncodedRun(const MotionDsp& dsp, unsigned char* const* reference, int x, int y, int count, int vx, int vy,
                       unsigned char* const* planes, int lumaStride, int chromaStride);

// Predicts macroblock rows y / 16 .. y / 16 + rows - 1 of every plane, all uncoded with the
// luma vector (vx, vy), the samples PredictUncodedRun gives each row. A whole-sample luma
// vector copies the span from the first row's first sample to the last row's last with one
// memcpy, so the margins between the rows get copied samples too (as with CopyMacroblockRows);
// the other phases and chroma go a macroblock row at a time (a kernel's strips down a taller
// region leave the cache).
void PredictMacroblockRows(const MotionDsp& dsp, unsigned char* const* reference, int y, int rows, int width, int vx,
                           int vy, unsigned char* const* planes, int lumaStride, int chromaStride);

// Copies macroblock rows y / 16 .. y / 16 + rows - 1 of every plane, all skipped: one copy per
// plane from the first row's first sample to the last row's last, so the margins between the
// rows come along (they are filled again before the picture is used as a reference).
void CopyMacroblockRows(unsigned char* const* reference, int y, int rows, int width, unsigned char* const* planes,
                        int lumaStride, int chromaStride);

}  // namespace quenver::detail

#endif
