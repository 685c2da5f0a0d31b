// Motion vector differences: MVD codes read from the bitstream, added to the median
// predictors and wrapped into the vector range.
#include <cstdint>

#include "decoder/bits.h"
#include "decoder/instance.h"
#include "decoder/motion_vectors.h"
#include "quenver/motion.h"

namespace {

using quenver::detail::DecodeHuffSymbol;

constexpr int kInter4V = 2;

// Back into -32..31 with one correction; predictor and difference both lie in that range.
int32_t Wrap(int32_t difference, int32_t predictor) {
    const int32_t v = int32_t(uint32_t(difference) + uint32_t(predictor));
    if (v > 31) return v - 64;
    if (v < -32) return v + 64;
    return v;
}

// A difference whose code fails to decode counts as 0: the FIFO keeps the error and its
// position, and the next component is read from the same bits.
void ReadVectors(const HuffDecodeTable* table, fifo_t* fifo, int mb, short* mbType, macroblockvec_t* vectors,
                 int width, long firstRow) {
    macroblockvec_t& record = vectors[mb];
    const bool fourVectors = mbType[mb] == kInter4V;
    const int blocks = fourVectors ? 4 : 1;
    for (int k = 0; k < blocks; ++k) {
        int32_t dx = 0;
        int32_t dy = 0;
        DecodeHuffSymbol(fifo, table, &dx);
        DecodeHuffSymbol(fifo, table, &dy);
        int px;
        int py;
        PredictMotionVector(mb, fourVectors ? k + 1 : 0, width, firstRow, mbType, vectors, &px, &py);
        record.mv[k].x = Wrap(dx, px);
        record.mv[k].y = Wrap(dy, py);
    }
}

}  // namespace

void GetMotionVectors(DecodeInstance_t* instance, int mb, short* mbType, macroblockvec_t* vectors, fifo_t* fifo,
                      int width, long firstRow) {
    ReadVectors(instance->support->mvdTable, fifo, mb, mbType, vectors, width, firstRow);
}

void quenver::detail::DecodeMotionVectors(DecodeInstance_t* instance, int mb, long firstRow) {
    ReadVectors(instance->support->mvdTable, instance->fifo, mb, instance->mbType, instance->mbVectors,
                instance->codedWidth, firstRow);
}
