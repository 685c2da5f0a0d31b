// Motion vector differences: MVD codes read from the bitstream, added to the median
// predictors and wrapped into the vector range.
#include "decoder/vector_differences.h"

#include <cstdint>

#include "base/bitstream_format.h"
#include "decoder/decoder_instance.h"
#include "motion/vector_prediction.h"

namespace {

using quenver::detail::kInter4V;

// Both components' codes at once from the window in the reader's fast zone (at least 26 bits
// left, the most two MVD codes take, so neither can run past the data); false, with nothing
// consumed, when either code does not exist or the reader is near the end.
static_assert(quenver::detail::BitReader::kFastBits >= 2 * 13, "two MVD codes (13 bits at most) fit the fast zone");

bool ReadDifferences(quenver::detail::BitReader& reader, const HuffDecodeTable* table, int32_t* dx, int32_t* dy) {
    using quenver::detail::LookupTree;
    if (!reader.FillFast()) return false;
    const uint64_t window = reader.Window();
    const HuffDecodeEntry* x = LookupTree(table, uint32_t(window >> 32));
    if (x->length == 0) return false;
    const HuffDecodeEntry* y = LookupTree(table, uint32_t((window << x->length) >> 32));
    if (y->length == 0) return false;
    reader.Skip(unsigned(x->length) + unsigned(y->length));
    *dx = x->symbol;
    *dy = y->symbol;
    return true;
}

// A difference whose code fails to decode counts as 0: the reader keeps the error and its
// position, and the next component is read from the same bits. A pair that read nothing (both
// codes failed) leaves the next pair of the macroblock at the same position, whose codes then
// fail the same way with the error already recorded: it is 0, 0 without the reads.
void ReadVectors(quenver::detail::BitReader& reader, const HuffDecodeTable* table, int mb, int column,
                 const short* mbType, macroblockvec_t* vectors, int width, long firstRow) {
    using namespace quenver::detail;
    macroblockvec_t& record = vectors[mb];
    uint64_t failedAt = ~uint64_t(0);  // where a pair read nothing, if one did
    // Block selector 0 for a one-vector macroblock, 1..4 for the four vectors' blocks; inlined,
    // so the one-vector call specialises the predictor to its case.
    const auto read = [&](int k, int block) __attribute__((always_inline)) {
        int32_t dx = 0;
        int32_t dy = 0;
        const uint64_t at = reader.Position();
        if (at != failedAt && !ReadDifferences(reader, table, &dx, &dy)) {
            DecodeSymbol(reader, table, &dx);
            DecodeSymbol(reader, table, &dy);
            if (reader.Position() == at) failedAt = at;
        }
        int px;
        int py;
        PredictVectorAt(mb, column, width / 16, block, firstRow, mbType, vectors, &px, &py);
        record.mv[k].x = quenver::detail::WrapVector(dx, px);
        record.mv[k].y = quenver::detail::WrapVector(dy, py);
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
