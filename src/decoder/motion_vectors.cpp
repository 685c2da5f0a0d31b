// Motion vector differences: MVD codes read from the bitstream, added to the median
// predictors and wrapped into the vector range.
#include "decoder/motion_vectors.h"

#include <cstdint>

#include "decoder/instance.h"
#include "motion/vectors.h"

namespace {

constexpr int kInter4V = 2;

// Back into -32..31 with one correction; predictor and difference both lie in that range.
int32_t Wrap(int32_t difference, int32_t predictor) {
    const int32_t v = int32_t(uint32_t(difference) + uint32_t(predictor));
    if (v > 31) return v - 64;
    if (v < -32) return v + 64;
    return v;
}

// A difference whose code fails to decode counts as 0: the reader keeps the error and its
// position, and the next component is read from the same bits.
void ReadVectors(quenver::detail::BitReader& reader, const HuffDecodeTable* table, int mb, int column,
                 const short* mbType, macroblockvec_t* vectors, int width, long firstRow) {
    using namespace quenver::detail;
    macroblockvec_t& record = vectors[mb];
    // Block selector 0 for a one-vector macroblock, 1..4 for the four vectors' blocks; the
    // constant selectors let each call specialise the predictor.
    const auto read = [&](int k, int block) {
        int32_t dx = 0;
        int32_t dy = 0;
        DecodeSymbol(reader, table, &dx);
        DecodeSymbol(reader, table, &dy);
        int px;
        int py;
        PredictVectorAt(mb, column, width / 16, block, firstRow, mbType, vectors, &px, &py);
        record.mv[k].x = Wrap(dx, px);
        record.mv[k].y = Wrap(dy, py);
    };
    if (mbType[mb] != kInter4V) {
        read(0, 0);
        return;
    }
    for (int k = 0; k < 4; ++k) read(k, k + 1);
}

}  // namespace

void quenver::detail::ReadMotionVectors(BitReader& reader, const DecodeInstance_t* instance, int mb, int column,
                                        long firstRow) {
    ReadVectors(reader, instance->support->mvdTable, mb, column, instance->mbType, instance->mbVectors,
                instance->codedWidth, firstRow);
}

void GetMotionVectors(DecodeInstance_t* instance, int mb, short* mbType, macroblockvec_t* vectors, fifo_t* fifo,
                      int width, long firstRow) {
    quenver::detail::BitReader reader(fifo);
    const int perRow = width / 16;
    ReadVectors(reader, instance->support->mvdTable, mb, perRow >= 1 ? mb % perRow : 0, mbType, vectors, width,
                firstRow);
    reader.Store();
}
