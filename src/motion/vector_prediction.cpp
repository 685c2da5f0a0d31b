// The exported motion vector predictor.
#include "motion/vector_prediction.h"

// A block outside 0..4 or a width below 16 yields (0, 0) without reading mbType or vectors.
void PredictMotionVector(int mb, int block, int width, long firstRow, short* mbType, macroblockvec_t* vectors, int* px,
                         int* py) {
    quenver::detail::PredictVector(mb, block, width, firstRow, mbType, vectors, px, py);
}
