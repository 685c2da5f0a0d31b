// What happens to a macroblock: its header (COD, MCBPC, CBPY, DQUANT, vectors) is read here
// in stream order, then its blocks are reconstructed and predicted.
//
// Damaged data, decided once for every build: a failed MCBPC or CBPY decode (no such code,
// or the data ended) keeps the value last decoded in this picture, 0 at the start of each
// picture; a failed MCBPC decode ends a stuffing loop, so the loop always terminates.
#include <cstdint>

#include "decoder/bit_reader.h"
#include "decoder/block.h"
#include "decoder/inspect.h"
#include "decoder/motion_vectors.h"
#include "decoder/picture.h"
#include "decoder/vlc_tables.h"
#include "motion/compensation.h"
#include "quenver/motion.h"

namespace quenver::detail {

namespace {

// The values equal the MCBPC symbol divided by 4, and their order matters: DecodeInterPicture
// treats everything from kIntra up as intra. Symbol 14, for example, is type 3 (kIntra) with
// chroma bits 2.
enum MacroblockType : int {
    kInter = 0,
    kInterQ = 1,
    kInter4V = 2,
    kIntra = 3,
    kIntraQ = 4,
};

// DQUANT codes 0..3.
constexpr int kDquantTable[4] = {-1, -2, 1, 2};

// Reads two bits and clamps the sum to 1..31: q 2 with code 1 gives 0 and returns 1, q 30 with
// code 3 gives 32 and returns 31. The caller must keep the result, since later macroblocks start
// from it.
int ApplyDquant(BitReader& reader, int q) {
    q += kDquantTable[reader.Read(2)];
    if (q < 1) return 1;
    if (q > 31) return 31;
    return q;
}

struct Destinations {
    unsigned char* y;
    unsigned char* cb;
    unsigned char* cr;
};

// x and y are luma positions, halved for chroma: x 32, y 16 gives luma row 16, column 32 and
// chroma row 8, column 16. Widening y first keeps the row offset from being computed in int.
Destinations MacroblockDestinations(unsigned char** planes, int x, int y, int lumaStride, int chromaStride) {
    return {planes[0] + ptrdiff_t(y) * lumaStride + x, planes[1] + ptrdiff_t(y / 2) * chromaStride + x / 2,
            planes[2] + ptrdiff_t(y / 2) * chromaStride + x / 2};
}

// The six intra blocks in stream order: luma 0..3 by CBPY bits 3..0, then Cb and Cr by CBPC.
void DecodeIntraBlocks(const DecodeInstance_t* instance, BitReader& reader, int version, int q, int cbpy, int cbpc,
                       const Destinations& d) {
    const TransformDsp& dsp = instance->transformDsp;
    const int lumaStride = instance->lumaStride;
    const int chromaStride = instance->chromaStride;
    // All six calls are made whatever the flags say, because a clear bit is passed on to the block
    // decoder instead of skipping the call. CBPY 9 (1001) flags luma blocks 0 and 3.
    DecodeIntraBlock(reader, dsp, (cbpy & 8) != 0, version, q, d.y, lumaStride);
    DecodeIntraBlock(reader, dsp, (cbpy & 4) != 0, version, q, d.y + 8, lumaStride);
    DecodeIntraBlock(reader, dsp, (cbpy & 2) != 0, version, q, d.y + 8 * lumaStride, lumaStride);
    DecodeIntraBlock(reader, dsp, (cbpy & 1) != 0, version, q, d.y + 8 * lumaStride + 8, lumaStride);
    DecodeIntraBlock(reader, dsp, (cbpc & 2) != 0, version, q, d.cb, chromaStride);
    DecodeIntraBlock(reader, dsp, (cbpc & 1) != 0, version, q, d.cr, chromaStride);
}

}  // namespace

int DecodeIntraPicture(DecodeInstance_t* instance, const PictureHeader_t* header, unsigned char** planes) {
    if (instance->codedHeight < 1) return kQuenverOk;
    const int lumaStride = instance->lumaStride;
    const int chromaStride = instance->chromaStride;
    BitReader reader(instance->fifo);
    const CQuenverSupport* support = instance->support;
    const int version = int(header->version);
    QuenverMacroblockInfo* records = InspectionRecords(instance);
    // The quantizer starts from the header and then carries across macroblocks and rows, so each
    // DQUANT changes it for the rest of the picture.
    int q = int(header->quantizer);
    int32_t mcbpc = 0;
    int32_t cbpy = 0;
    int mb = 0;
    for (int y = 0; y < instance->codedHeight; y += 16) {
        for (int x = 0; x < instance->codedWidth; x += 16, ++mb) {
            const uint32_t startBit = reader.Position();
            int32_t symbol = 0;
            // Decoding goes into a separate symbol so that a stuffing code cannot overwrite the
            // carried mcbpc.
            while (DecodeSymbol(reader, support->mcbpcIntraTable, &symbol)) {
                if (symbol == kMcbpcIntraStuffing) continue;
                mcbpc = symbol;
                break;
            }
            DecodeSymbol(reader, support->cbpyTable, &cbpy);
            // Bit 2 of an intra MCBPC announces DQUANT, which lies between CBPY and the block
            // data. MCBPC 5 means a DQUANT follows and only Cr is flagged among the chroma blocks.
            if ((mcbpc & 4) != 0) q = ApplyDquant(reader, q);
            DecodeIntraBlocks(instance, reader, version, q, cbpy, mcbpc & 3,
                              MacroblockDestinations(planes, x, y, lumaStride, chromaStride));
            if (records != nullptr) {
                RecordMacroblock(&records[mb], (mcbpc & 4) != 0 ? kQuenverMbIntraQuant : kQuenverMbIntra, q,
                                 (cbpy << 2) | (mcbpc & 3), nullptr, false, reader.Position() - startBit);
            }
        }
    }
    reader.Store();
    return kQuenverOk;
}

int DecodeInterPicture(DecodeInstance_t* instance, const PictureHeader_t* header, unsigned char** planes,
                       unsigned char** reference) {
    if (instance->codedHeight < 1) return kQuenverOk;
    const int lumaStride = instance->lumaStride;
    const int chromaStride = instance->chromaStride;
    const TransformDsp& transform = instance->transformDsp;
    fifo_t* fifo = instance->fifo;
    BitReader reader(fifo);
    const CQuenverSupport* support = instance->support;
    const int version = int(header->version);
    int16_t* mbType = instance->mbType;
    short* residual = instance->mbResidual;
    QuenverMacroblockInfo* records = InspectionRecords(instance);
    int q = int(header->quantizer);
    int32_t mcbpc = 0;
    int32_t cbpy = 0;
    // Nonzero only during the top row; the outer loop's step clears it. It is handed to the vector
    // decoding, which predicts differently there.
    long firstRow = 1;
    int mb = 0;
    for (int y = 0; y < instance->codedHeight; y += 16, firstRow = 0) {
        for (int x = 0; x < instance->codedWidth; x += 16, ++mb) {
            const Destinations d = MacroblockDestinations(planes, x, y, lumaStride, chromaStride);
            // Taken before the stuffing loop, so the recorded bit count includes any stuffing
            // ahead of the macroblock.
            const uint32_t startBit = reader.Position();
            bool skipped = false;
            // Each stuffing code is followed by a fresh COD bit, so a macroblock can still turn
            // out skipped after stuffing. A failed MCBPC leaves the loop with skipped false and
            // goes on as coded.
            for (;;) {
                if (reader.ReadBit() != 0) {  // COD; a missing bit counts as 0 (coded)
                    skipped = true;
                    break;
                }
                int32_t symbol = 0;
                if (!DecodeSymbol(reader, support->mcbpcInterTable, &symbol)) break;
                if (symbol == kMcbpcInterStuffing) continue;
                mcbpc = symbol;
                break;
            }
            if (skipped) {
                instance->motionDsp.copyRefMacroBlock(reference, x, y, d.y, d.cb, d.cr, lumaStride, chromaStride);
                // The type is stored for skipped macroblocks too, as vector prediction for later
                // ones consults mbType. The quantizer, mcbpc and cbpy carry on unchanged.
                mbType[mb] = kInter;
                if (records != nullptr) {
                    RecordMacroblock(&records[mb], kQuenverMbSkipped, q, 0, nullptr, false,
                                     reader.Position() - startBit);
                }
                continue;
            }
            const int type = mcbpc / 4;
            mbType[mb] = int16_t(type);
            DecodeSymbol(reader, support->cbpyTable, &cbpy);
            // CBPY has already been consumed here, so the position stored with the error lies
            // after it. The check also precedes DQUANT and any block decoding.
            if (type < kInter || type > kIntraQ) {
                reader.Store();
                return kQuenverErrorMacroblockType;
            }
            if (type == kInterQ || type == kIntraQ) q = ApplyDquant(reader, q);
            // Intra macroblocks use CBPY as read, while the inter path below inverts it.
            if (type >= kIntra) {
                DecodeIntraBlocks(instance, reader, version, q, cbpy, mcbpc & 3, d);
                if (records != nullptr) {
                    RecordMacroblock(&records[mb], type == kIntraQ ? kQuenverMbIntraQuant : kQuenverMbIntra, q,
                                     (cbpy << 2) | (mcbpc & 3), nullptr, false, reader.Position() - startBit);
                }
                continue;
            }
            // DecodeMotionVectors is not given this reader and works from the instance, so the
            // position is stored before the call and loaded after it. Without the load, the blocks
            // would be read from the vector bits again.
            reader.Store();
            DecodeMotionVectors(instance, mb, firstRow);
            reader.Load();
            // Inter CBPY has the opposite sense, and subtracting from 15 flips its four bits: 15
            // means no coded luma block, and 6 becomes 9, blocks 0 and 3.
            const int cbp = 15 - cbpy;
            // Luma residuals form one 16-wide array, so 128 is eight rows down and 136 is that
            // plus eight columns. The chroma blocks are separate and 8 wide.
            DecodeInterBlock(reader, transform, (cbp & 8) != 0, version, q, residual, 16);
            DecodeInterBlock(reader, transform, (cbp & 4) != 0, version, q, residual + 8, 16);
            DecodeInterBlock(reader, transform, (cbp & 2) != 0, version, q, residual + 128, 16);
            DecodeInterBlock(reader, transform, (cbp & 1) != 0, version, q, residual + 136, 16);
            DecodeInterBlock(reader, transform, (mcbpc & 2) != 0, version, q, residual + kResidualCb, 8);
            DecodeInterBlock(reader, transform, (mcbpc & 1) != 0, version, q, residual + kResidualCr, 8);
            // This mask puts chroma above luma, unlike the record below: cbp 9 with chroma bits 2
            // gives 41 here and 38 there. It runs after all six blocks, since it takes the
            // complete residual.
            MotionCompensation(instance->motionDsp, mb, x, y, mbType, instance->mbVectors, reference, d.y, d.cb, d.cr, residual,
                               lumaStride, chromaStride, unsigned(cbp) | (unsigned(mcbpc & 3) << 4));
            if (records != nullptr) {
                // Kinds 1..3 follow types 0..2.
                RecordMacroblock(&records[mb], type + kQuenverMbInter, q, (cbp << 2) | (mcbpc & 3),
                                 &instance->mbVectors[mb], type == kInter4V, reader.Position() - startBit);
            }
        }
    }
    // Hands the final read position back to the FIFO; the error return above does the same.
    reader.Store();
    return kQuenverOk;
}

}  // namespace quenver::detail
