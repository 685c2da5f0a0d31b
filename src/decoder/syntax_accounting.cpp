// Syntax accounting: after a picture is decoded, its macroblocks are read again from the
// frame's bits, element by element, with the exact reads the decoder's own fast paths stand
// for. The decoder's records give each macroblock's start, kind and coded blocks (so damaged
// data that made the decoder keep an earlier value is read as it was); the walk only measures
// and collects levels. It reads through a copy of the FIFO, so the decoder's error state
// stays as the decode left it.
#include <cstdint>
#include <cstring>

#include "decoder/bit_reader.h"
#include "decoder/block_layer.h"
#include "decoder/decoder_instance.h"
#include "decoder/inspect.h"
#include "decoder/vlc_tables.h"
#include "quenver/decoder.h"

namespace quenver::detail {

namespace {

// One macroblock from the reader's position into *syntax and its six blocks' levels.
void WalkMacroblock(BitReader& reader, const CQuenverSupport* support, bool interPicture, int version,
                    const QuenverMacroblockInfo& info, QuenverMacroblockSyntax* syntax, QuenverBlockLevels* levels) {
    *syntax = QuenverMacroblockSyntax{};
    std::memset(levels, 0, 6 * sizeof(QuenverBlockLevels));
    uint32_t at = reader.Position();
    const auto take = [&reader, &at](uint32_t* field) {
        *field += reader.Position() - at;
        at = reader.Position();
    };
    int32_t symbol = 0;
    if (interPicture) {
        for (;;) {
            if (reader.ReadBit() != 0) {  // COD 1: not coded, nothing follows
                take(&syntax->mode);
                return;
            }
            if (!DecodeSymbol(reader, support->mcbpcInterTable, &symbol) || symbol != kMcbpcInterStuffing) break;
        }
    } else {
        while (DecodeSymbol(reader, support->mcbpcIntraTable, &symbol) && symbol == kMcbpcIntraStuffing) {
        }
    }
    take(&syntax->mode);
    DecodeSymbol(reader, support->cbpyTable, &symbol);
    take(&syntax->cbpy);
    const int kind = info.kind;
    if (kind == kQuenverMbInterQuant || kind == kQuenverMbIntraQuant) reader.Read(2);
    take(&syntax->dquant);
    const bool intra = kind == kQuenverMbIntra || kind == kQuenverMbIntraQuant;
    if (!intra) {
        const int codes = kind == kQuenverMbInter4V ? 8 : 2;
        for (int k = 0; k < codes; ++k) DecodeSymbol(reader, support->mvdTable, &symbol);
        take(&syntax->vectors);
    }
    for (int b = 0; b < 6; ++b) {
        const bool coded = (info.cbp & (32 >> b)) != 0;
        if (intra) {
            const int dc = int(reader.Read(8));
            levels[b].level[0] = int16_t(dc == 255 ? 128 : dc);
        }
        if (coded) ReadBlockLevels(reader, version, intra ? 1 : 0, levels[b].level);
        take(&syntax->blocks[b]);
    }
}

void AddTo(QuenverMacroblockSyntax* total, const QuenverMacroblockSyntax& m) {
    total->mode += m.mode;
    total->cbpy += m.cbpy;
    total->dquant += m.dquant;
    total->vectors += m.vectors;
    for (int b = 0; b < 6; ++b) total->blocks[b] += m.blocks[b];
}

}  // namespace

void AccountSyntax(DecodeInstance_t* instance, const PictureHeader_t& header, uint32_t headerBits, int result) {
    QuenverPictureSyntax& picture = instance->pictureSyntax;
    picture = QuenverPictureSyntax{};
    picture.mbCount = uint32_t(instance->mbCount);
    picture.macroblocks = instance->mbSyntax;
    picture.levels = instance->mbLevels;
    if (result != kQuenverOk) return;
    picture.headerBits = headerBits;
    const QuenverMacroblockInfo* records = instance->mbInfo;
    if (header.pictureType == kPictureEmpty) {
        std::memset(instance->mbSyntax, 0, size_t(instance->mbCount) * sizeof(QuenverMacroblockSyntax));
        std::memset(instance->mbLevels, 0, size_t(instance->mbCount) * 6 * sizeof(QuenverBlockLevels));
        picture.valid = 1;
        return;
    }
    fifo_t copy = *instance->fifo;
    copy.getBitPos = headerBits;
    BitReader reader(&copy);
    const bool inter = header.pictureType != kPictureIntra;
    uint64_t start = headerBits;
    bool agrees = true;
    for (int mb = 0; mb < instance->mbCount; ++mb) {
        reader.Seek(start);
        QuenverMacroblockSyntax& m = instance->mbSyntax[mb];
        WalkMacroblock(reader, instance->support, inter, int(header.version), records[mb], &m,
                       &instance->mbLevels[6 * mb]);
        start += records[mb].bits;
        agrees = agrees && reader.Position() == start;
        AddTo(&picture.total, m);
    }
    picture.valid = agrees ? 1 : 0;
}

}  // namespace quenver::detail
