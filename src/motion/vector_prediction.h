// Motion vector prediction: the median of the neighbours' vectors, inline so that the
// macroblock layer's call for a one-vector macroblock (block 0) compiles to that case alone.
#ifndef QUENVER_MOTION_VECTOR_PREDICTION_H
#define QUENVER_MOTION_VECTOR_PREDICTION_H

#include <cstdint>

#include "base/bitstream_format.h"
#include "quenver/motion.h"

namespace quenver::detail {

namespace vectors {

struct Vector {
    int32_t x;
    int32_t y;
};

// Entry `entry` of a neighbour when it has four vectors, else its single vector (entry 0),
// which is (0, 0) for skipped and intra macroblocks.
inline Vector Neighbour(const short* mbType, const macroblockvec_t* vectors, int mb, int entry) {
    const auto& e = vectors[mb].mv[mbType[mb] == kInter4V ? entry : 0];
    return {e.x, e.y};
}

inline Vector Current(const macroblockvec_t* vectors, int mb, int entry) {
    const auto& e = vectors[mb].mv[entry];
    return {e.x, e.y};
}

// Sum minus maximum minus minimum, through uint32_t: the true median always fits, so the
// wrapped intermediate sums cannot change it.
inline int32_t Median(int32_t a, int32_t b, int32_t c) {
    const int32_t hi = a > b ? (a > c ? a : c) : (b > c ? b : c);
    const int32_t lo = a < b ? (a < c ? a : c) : (b < c ? b : c);
    return int32_t(uint32_t(a) + uint32_t(b) + uint32_t(c) - uint32_t(hi) - uint32_t(lo));
}

}  // namespace vectors

// The predictor of macroblock `mb` in column `column` of rows of `perRow` macroblocks.
inline void PredictVectorAt(int mb, int column, int perRow, int block, long firstRow, const short* mbType,
                            const macroblockvec_t* vectors, int* px, int* py) {
    using namespace vectors;
    *px = 0;
    *py = 0;
    if (block < 0 || block > 4 || perRow < 1) return;
    const bool haveLeft = column != 0;
    const bool haveAbove = firstRow == 0;
    const bool haveAboveRight = haveAbove && column != perRow - 1;
    const int left = mb - 1;
    const int above = mb - perRow;
    const Vector none{0, 0};

    Vector mv1;
    Vector mv2;
    Vector mv3;
    switch (block) {
        case 0:
        case 1:
            mv1 = haveLeft ? Neighbour(mbType, vectors, left, 1) : none;
            mv2 = haveAbove ? Neighbour(mbType, vectors, above, 2) : none;
            mv3 = haveAboveRight ? Neighbour(mbType, vectors, above + 1, 2) : none;
            break;
        case 2:
            mv1 = Current(vectors, mb, 0);
            mv2 = haveAbove ? Neighbour(mbType, vectors, above, 3) : none;
            mv3 = haveAboveRight ? Neighbour(mbType, vectors, above + 1, 2) : none;
            break;
        case 3:
            mv1 = haveLeft ? Neighbour(mbType, vectors, left, 3) : none;
            mv2 = Current(vectors, mb, 0);
            mv3 = Current(vectors, mb, 1);
            break;
        default:
            mv1 = Current(vectors, mb, 2);
            mv2 = Current(vectors, mb, 0);
            mv3 = Current(vectors, mb, 1);
            break;
    }
    // Blocks 0..2 see nothing above in the first row: the left (or own) candidate alone.
    if (block <= 2 && !haveAbove) {
        *px = mv1.x;
        *py = mv1.y;
        return;
    }
    *px = Median(mv1.x, mv2.x, mv3.x);
    *py = Median(mv1.y, mv2.y, mv3.y);
}

inline void PredictVector(int mb, int block, int width, long firstRow, const short* mbType,
                          const macroblockvec_t* vectors, int* px, int* py) {
    const int perRow = width / 16;
    PredictVectorAt(mb, perRow >= 1 ? mb % perRow : 0, perRow, block, firstRow, mbType, vectors, px, py);
}

}  // namespace quenver::detail

#endif
