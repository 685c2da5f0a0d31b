// What happens to a macroblock: its header (COD, MCBPC, CBPY, DQUANT, vectors) is read here
// in stream order, then its blocks are reconstructed and predicted.
//
// Damaged data, decided once for every build: a failed MCBPC or CBPY decode (no such code,
// or the data ended) keeps the value last decoded in this picture, 0 at the start of each
// picture; a failed MCBPC decode ends a stuffing loop, so the loop always terminates.
#include <cstdint>

#include "decoder/bits.h"
#include "decoder/block.h"
#include "decoder/inspect.h"
#include "decoder/picture.h"
#include "decoder/vlc_tables.h"
#include "motion/compensation.h"
#include "quenver/motion.h"

namespace quenver::detail {

namespace {

enum MacroblockType : int {
    kInter = 0,
    kInterQ = 1,
    kInter4V = 2,
    kIntra = 3,
    kIntraQ = 4,
};

// DQUANT codes 0..3.
constexpr int kDquantTable[4] = {-1, -2, 1, 2};

int ApplyDquant(fifo_t* fifo, int q) {
    q += kDquantTable[ReadBits(fifo, 2)];
    if (q < 1) return 1;
    if (q > 31) return 31;
    return q;
}

struct Destinations {
    unsigned char* y;
    unsigned char* cb;
    unsigned char* cr;
};

Destinations MacroblockDestinations(unsigned char** planes, int x, int y, int lumaStride, int chromaStride) {
    return {planes[0] + ptrdiff_t(y) * lumaStride + x, planes[1] + ptrdiff_t(y / 2) * chromaStride + x / 2,
            planes[2] + ptrdiff_t(y / 2) * chromaStride + x / 2};
}

// The six intra blocks in stream order: luma 0..3 by CBPY bits 3..0, then Cb and Cr by CBPC.
void DecodeIntraBlocks(DecodeInstance_t* instance, int version, int q, int cbpy, int cbpc, const Destinations& d) {
    fifo_t* fifo = instance->fifo;
    const int lumaStride = instance->lumaStride;
    const int chromaStride = instance->chromaStride;
    DecompressIntraBlock(instance, cbpy & 8, fifo, version, q, d.y, lumaStride);
    DecompressIntraBlock(instance, cbpy & 4, fifo, version, q, d.y + 8, lumaStride);
    DecompressIntraBlock(instance, cbpy & 2, fifo, version, q, d.y + 8 * lumaStride, lumaStride);
    DecompressIntraBlock(instance, cbpy & 1, fifo, version, q, d.y + 8 * lumaStride + 8, lumaStride);
    DecompressIntraBlock(instance, cbpc & 2, fifo, version, q, d.cb, chromaStride);
    DecompressIntraBlock(instance, cbpc & 1, fifo, version, q, d.cr, chromaStride);
}

}  // namespace

int DecodeIntraPicture(DecodeInstance_t* instance, const PictureHeader_t* header, unsigned char** planes) {
    if (instance->codedHeight < 1) return kQuenverOk;
    const int lumaStride = instance->lumaStride;
    const int chromaStride = instance->chromaStride;
    fifo_t* fifo = instance->fifo;
    const CQuenverSupport* support = instance->support;
    const int version = int(header->version);
    QuenverMacroblockInfo* records = InspectionRecords(instance);
    int q = int(header->quantizer);
    int32_t mcbpc = 0;
    int32_t cbpy = 0;
    int mb = 0;
    for (int y = 0; y < instance->codedHeight; y += 16) {
        for (int x = 0; x < instance->codedWidth; x += 16, ++mb) {
            const uint32_t startBit = fifo->getBitPos;
            int32_t symbol = 0;
            while (DecodeHuffSymbol(fifo, support->mcbpcIntraTable, &symbol)) {
                if (symbol == kMcbpcIntraStuffing) continue;
                mcbpc = symbol;
                break;
            }
            DecodeHuffSymbol(fifo, support->cbpyTable, &cbpy);
            if ((mcbpc & 4) != 0) q = ApplyDquant(fifo, q);
            DecodeIntraBlocks(instance, version, q, cbpy, mcbpc & 3,
                              MacroblockDestinations(planes, x, y, lumaStride, chromaStride));
            if (records != nullptr) {
                RecordMacroblock(&records[mb], (mcbpc & 4) != 0 ? kQuenverMbIntraQuant : kQuenverMbIntra, q,
                                 (cbpy << 2) | (mcbpc & 3), nullptr, false, fifo->getBitPos - startBit);
            }
        }
    }
    return kQuenverOk;
}

int DecodeInterPicture(DecodeInstance_t* instance, const PictureHeader_t* header, unsigned char** planes,
                       unsigned char** reference) {
    if (instance->codedHeight < 1) return kQuenverOk;
    const int lumaStride = instance->lumaStride;
    const int chromaStride = instance->chromaStride;
    fifo_t* fifo = instance->fifo;
    const CQuenverSupport* support = instance->support;
    const int version = int(header->version);
    int16_t* mbType = instance->mbType;
    short* residual = instance->mbResidual;
    QuenverMacroblockInfo* records = InspectionRecords(instance);
    int q = int(header->quantizer);
    int32_t mcbpc = 0;
    int32_t cbpy = 0;
    long firstRow = 1;
    int mb = 0;
    for (int y = 0; y < instance->codedHeight; y += 16, firstRow = 0) {
        for (int x = 0; x < instance->codedWidth; x += 16, ++mb) {
            const Destinations d = MacroblockDestinations(planes, x, y, lumaStride, chromaStride);
            const uint32_t startBit = fifo->getBitPos;
            bool skipped = false;
            for (;;) {
                if (ReadBit(fifo) != 0) {  // COD; a missing bit counts as 0 (coded)
                    skipped = true;
                    break;
                }
                int32_t symbol = 0;
                if (!DecodeHuffSymbol(fifo, support->mcbpcInterTable, &symbol)) break;
                if (symbol == kMcbpcInterStuffing) continue;
                mcbpc = symbol;
                break;
            }
            if (skipped) {
                instance->motionDsp.copyRefMacroBlock(reference, x, y, d.y, d.cb, d.cr, lumaStride, chromaStride);
                mbType[mb] = kInter;
                if (records != nullptr) {
                    RecordMacroblock(&records[mb], kQuenverMbSkipped, q, 0, nullptr, false,
                                     fifo->getBitPos - startBit);
                }
                continue;
            }
            const int type = mcbpc / 4;
            mbType[mb] = int16_t(type);
            DecodeHuffSymbol(fifo, support->cbpyTable, &cbpy);
            if (type < kInter || type > kIntraQ) return kQuenverErrorMacroblockType;
            if (type == kInterQ || type == kIntraQ) q = ApplyDquant(fifo, q);
            if (type >= kIntra) {
                DecodeIntraBlocks(instance, version, q, cbpy, mcbpc & 3, d);
                if (records != nullptr) {
                    RecordMacroblock(&records[mb], type == kIntraQ ? kQuenverMbIntraQuant : kQuenverMbIntra, q,
                                     (cbpy << 2) | (mcbpc & 3), nullptr, false, fifo->getBitPos - startBit);
                }
                continue;
            }
            GetMotionVectors(instance, mb, mbType, instance->mbVectors, fifo, instance->codedWidth, firstRow);
            const int cbp = 15 - cbpy;
            DecompressInterBlock(instance, cbp & 8, fifo, version, q, residual, 16);
            DecompressInterBlock(instance, cbp & 4, fifo, version, q, residual + 8, 16);
            DecompressInterBlock(instance, cbp & 2, fifo, version, q, residual + 128, 16);
            DecompressInterBlock(instance, cbp & 1, fifo, version, q, residual + 136, 16);
            DecompressInterBlock(instance, mcbpc & 2, fifo, version, q, residual + kResidualCb, 8);
            DecompressInterBlock(instance, mcbpc & 1, fifo, version, q, residual + kResidualCr, 8);
            MotionCompensation(instance->motionDsp, mb, x, y, mbType, instance->mbVectors, reference, d.y, d.cb, d.cr, residual,
                               lumaStride, chromaStride, unsigned(cbp) | (unsigned(mcbpc & 3) << 4));
            if (records != nullptr) {
                // Kinds 1..3 follow types 0..2.
                RecordMacroblock(&records[mb], type + kQuenverMbInter, q, (cbp << 2) | (mcbpc & 3),
                                 &instance->mbVectors[mb], type == kInter4V, fifo->getBitPos - startBit);
            }
        }
    }
    return kQuenverOk;
}

}  // namespace quenver::detail
