// Motion compensation through a given kernel table: the decoder passes its instance's table,
// the exported functions the default one.
#ifndef QUENVER_MOTION_COMPENSATION_H
#define QUENVER_MOTION_COMPENSATION_H

#include "motion/motion_dsp.h"
#include "quenver/motion.h"

namespace quenver::detail {

void PredictBlockAdd(const MotionDsp& dsp, const unsigned char* plane, int x, int y, int vx, int vy,
                     unsigned char* dest, const short* residual, int residualStride, int stride);
void PredictBlockCopy(const MotionDsp& dsp, const unsigned char* plane, int x, int y, int vx, int vy,
                      unsigned char* dest, int stride);
// As the exported MotionCompensation: 0, or 44 for a type outside 0..2.
int MotionCompensation(const MotionDsp& dsp, int mb, int x, int y, const short* mbType,
                       const macroblockvec_t* vectors, unsigned char* const* reference, unsigned char* luma,
                       unsigned char* cb, unsigned char* cr, const short* residual, int lumaStride,
                       int chromaStride, unsigned int codedBlocks);

}  // namespace quenver::detail

#endif
