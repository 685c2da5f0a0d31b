// Recording of what the macroblock layers decoded, for the inspection interface.
//
// The picture layers load the record array once per picture; a null array means inspection
// is off, and each hook is then one untaken branch per macroblock.
#ifndef QUENVER_DECODER_INSPECT_H
#define QUENVER_DECODER_INSPECT_H

#include <cstdint>

#include "decoder/decoder_instance.h"
#include "quenver/inspect.h"

namespace quenver::detail {

// Builds without the hooks exist only to measure their cost (the decode benchmark).
#ifndef QUENVER_INSPECTION_HOOKS
#define QUENVER_INSPECTION_HOOKS 1
#endif

inline QuenverMacroblockInfo* InspectionRecords(const DecodeInstance_t* instance) {
#if QUENVER_INSPECTION_HOOKS
    return instance->mbInfo;
#else
    (void)instance;
    return nullptr;
#endif
}

// Frees the records and forgets the last picture (inspection off).
void ReleaseInspection(DecodeInstance_t* instance);
// Fills the picture fields after a decode that returned `result`; headerRead says whether
// `header` and `headerBits` (the read position after the header) were reached.
void FinishInspection(DecodeInstance_t* instance, const PictureHeader_t& header, bool headerRead, uint32_t headerBits,
                      int result);

// Fills the syntax records for the picture just decoded (inspection and accounting on), from
// the read position after its header; syntax accounting's walk (syntax_accounting.cpp).
void AccountSyntax(DecodeInstance_t* instance, const PictureHeader_t& header, uint32_t headerBits, int result);

// Records a frame refused before the decoder read it (result, nothing else), so the records
// still describe the last call. Nothing when inspection is off.
void NoteRefusedFrame(DecodeInstance_t* instance, int result);

// One macroblock's record. `vectors` null: no vectors (intra, skipped); `fourVectors` false:
// entry 0 holds the one vector, repeated into all four.
inline void RecordMacroblock(QuenverMacroblockInfo* record, int kind, int quantizer, int cbp,
                             const macroblockvec_t* vectors, bool fourVectors, uint32_t bits) {
    record->kind = uint8_t(kind);
    record->quantizer = uint8_t(quantizer);
    record->cbp = uint8_t(cbp & 63);
    record->reserved = 0;
    for (int k = 0; k < 4; ++k) {
        const int from = fourVectors ? k : 0;
        record->mv[k][0] = vectors != nullptr ? int16_t(vectors->mv[from].x) : int16_t(0);
        record->mv[k][1] = vectors != nullptr ? int16_t(vectors->mv[from].y) : int16_t(0);
    }
    record->bits = bits;
}

}  // namespace quenver::detail

#endif
