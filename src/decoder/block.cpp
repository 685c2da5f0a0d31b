// Block layer: TCOEF events, inverse quantisation, zigzag placement and the inverse transform.
//
// Levels are at most 1024 in magnitude (version 1 long escape), so 2 * q * level + off stays
// far inside 32 bits before the clip to -2048..2047.
#include <cstdint>
#include <cstring>

#include "base/clip.h"
#include "decoder/bits.h"
#include "decoder/block.h"
#include "decoder/instance.h"
#include "decoder/vlc_tables.h"
#include "quenver/decoder.h"
#include "quenver/motion.h"

namespace quenver::detail {

namespace {

// ITU-T H.263 zigzag scan: entry k is the raster index of the k-th transmitted coefficient.
constexpr unsigned char kZigzagScan[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Symbol assumed when the TCOEF decode fails (no such code, or the data ended): like any
// symbol above ESCAPE it gives last = 1, run = 0, level = 0, which ends the block.
constexpr int32_t kFailedTcoefSymbol = kTcoefEscape + 1;

struct Event {
    int last;
    int run;
    int level;
};

int SignExtend(uint32_t value, int bits) {
    const uint32_t half = 1u << (bits - 1);
    return int(value & (half - 1)) - int(value & half);
}

inline Event DecodeBlockCoefficients(const DecodeInstance_t* instance, fifo_t* fifo, int version) {
    int32_t symbol = kFailedTcoefSymbol;
    DecodeHuffSymbol(fifo, instance->support->tcoefTable, &symbol);
    if (symbol < kTcoefEscape) {
        const int magnitude = kTcoefLevelTable[symbol];
        const bool negative = ReadBit(fifo) != 0;  // a missing sign bit counts as positive
        return {symbol >= kTcoefFirstLast ? 1 : 0, kTcoefRunTable[symbol], negative ? -magnitude : magnitude};
    }
    if (symbol != kTcoefEscape) return {1, 0, 0};
    if (version == 0) {
        // LAST (1), RUN (6), LEVEL (8, two's complement); too few bits read as all zero.
        const uint32_t v = ReadBits(fifo, 15);
        return {int(v >> 14), int((v >> 8) & 63), SignExtend(v, 8)};
    }
    // Selector (1), then LAST (1), RUN (6) and LEVEL of 7 or 11 bits.
    if (ReadBit(fifo) == 0) {
        const uint32_t v = GetFifo(fifo, 14);
        return {int(v >> 13), int((v >> 7) & 63), SignExtend(v, 7)};
    }
    const uint32_t v = GetFifo(fifo, 18);
    return {int(v >> 17), int((v >> 11) & 63), SignExtend(v, 11)};
}

inline int Dequantize(int level, int q, int offset) {
    if (level == 0) return 0;
    if (level > 0) {
        const int value = 2 * q * level + offset;
        return value < 2047 ? value : 2047;
    }
    const int value = 2 * q * level - offset;
    return value > -2048 ? value : -2048;
}

// Decodes events into coefficients from scan position `start`. Returns the number of scan
// positions the block occupies, or -1 when a run pushes past position 63 (the block is
// abandoned: nothing is transformed or written; the bits read stay consumed).
int DecodeCoefficients(const DecodeInstance_t* instance, fifo_t* fifo, int version, int q, int start,
                       int* coefficients) {
    const int offset = (q & 1) != 0 ? q : q - 1;
    int pos = start;
    for (;;) {
        const Event e = DecodeBlockCoefficients(instance, fifo, version);
        pos += e.run;
        if (pos > 63) return -1;
        coefficients[kZigzagScan[pos]] = Dequantize(e.level, q, offset);
        ++pos;
        if (e.last != 0) return pos;
    }
}

}  // namespace

}  // namespace quenver::detail

using quenver::detail::DecodeCoefficients;
using quenver::detail::ReadBits;

void DecompressInterBlock(DecodeInstance_t* instance, long coded, fifo_t* fifo, int version, int quantizer,
                          short* output, int stride) {
    if (coded == 0) return;
    int coefficients[64] = {};
    const int n = DecodeCoefficients(instance, fifo, version, quantizer, 0, coefficients);
    if (n < 0) return;
    if (n == 1) {
        instance->transformDsp.invDct1FixedPoint(coefficients, output, stride);
    } else if (n <= 9) {
        instance->transformDsp.invDct10FixedPoint(coefficients, output, stride);
    } else {
        instance->transformDsp.invDctFixedPoint(coefficients, output, stride);
    }
}

void DecompressIntraBlock(DecodeInstance_t* instance, long coded, fifo_t* fifo, int version, int quantizer,
                          unsigned char* output, int stride) {
    int dc = int(ReadBits(fifo, 8));
    if (dc == 255) dc = 128;
    if (coded == 0) {
        SetCurrfrmMean(output, stride, dc);
        return;
    }
    int coefficients[64] = {};
    coefficients[0] = 8 * dc;
    if (DecodeCoefficients(instance, fifo, version, quantizer, 1, coefficients) < 0) return;
    instance->transformDsp.invDctFixedPointIntra(coefficients, output, stride);
}

void SetCurrfrmMean(unsigned char* block, int stride, int value) {
    for (int r = 0; r < 8; ++r) std::memset(block + r * stride, value & 255, 8);
}

void SetBlockMean(short* block, int stride, int value) {
    const short v = short(uint16_t(uint32_t(value)));
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) block[r * stride + c] = v;
    }
}

void SetBlockZero(short* block, int stride) { SetBlockMean(block, stride, 0); }

namespace {

void ClipRows(short* samples, int width, int rows, unsigned char* plane, int stride) {
    for (int r = 0; r < rows; ++r) {
        short* row = samples + r * width;
        for (int c = 0; c < width; c += 2) {
            const uint32_t packed = uint32_t(uint16_t(row[c])) | (uint32_t(uint16_t(row[c + 1])) << 16);
            const uint32_t clipped = quenver::detail::ClampPackedLanes(packed);
            row[c] = short(clipped & 0xFFFF);
            row[c + 1] = short(clipped >> 16);
            plane[r * stride + c] = uint8_t(clipped);
            plane[r * stride + c + 1] = uint8_t(clipped >> 16);
        }
    }
}

}  // namespace

void ClipMacroBlock(unsigned char* luma, unsigned char* cb, unsigned char* cr, short* samples, int lumaStride,
                    int chromaStride) {
    ClipRows(samples, 16, 16, luma, lumaStride);
    ClipRows(samples + quenver::detail::kResidualCb, 8, 8, cb, chromaStride);
    ClipRows(samples + quenver::detail::kResidualCr, 8, 8, cr, chromaStride);
}
