// In-line bit reads on a fifo_t, shared by every stage of the decoder.
//
// ReadBits is GetFifo: a read of more bits than are left records kQuenverErrorDataEnded,
// returns 0 and does not move the read position. BitWindow is the 32 bits from the read
// position on, without the length check; bytes past the buffer count as zero, so no read leaves
// the buffer.
#ifndef QUENVER_DECODER_BIT_FIFO_READS_H
#define QUENVER_DECODER_BIT_FIFO_READS_H

#include <cstdint>

#include "quenver/decoder.h"
#include "quenver/fifo.h"

namespace quenver::detail {

inline uint32_t GatherWord(const fifo_t* fifo, uint32_t bitPos) {
    const uint32_t byte = bitPos >> 3;
    const unsigned char* p = fifo->buffer;
    uint32_t w;
    if (byte <= fifo->bufferSize && fifo->bufferSize - byte >= 4) {
        w = (uint32_t(p[byte]) << 24) | (uint32_t(p[byte + 1]) << 16) | (uint32_t(p[byte + 2]) << 8) |
            uint32_t(p[byte + 3]);
    } else {
        w = 0;
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t b = byte + i;
            w <<= 8;
            if (b >= byte && b < fifo->bufferSize) w |= p[b];
        }
    }
    return w << (bitPos & 7);
}

inline uint32_t BitWindow(const fifo_t* fifo) { return GatherWord(fifo, fifo->getBitPos); }

inline uint32_t BitsLeft(const fifo_t* fifo) { return fifo->putBitPos - fifo->getBitPos; }

// Reads count bits (0..25).
inline uint32_t ReadBits(fifo_t* fifo, uint32_t count) {
    if (BitsLeft(fifo) < count) {
        fifo->lastError = kQuenverErrorDataEnded;
        return 0;
    }
    if (count == 0) return 0;
    // Counts above 25 are outside the contract; the mask keeps even those defined.
    const uint32_t value = BitWindow(fifo) >> ((32 - count) & 31);
    fifo->getBitPos += count;
    return value;
}

inline uint32_t ReadBit(fifo_t* fifo) { return ReadBits(fifo, 1); }

// The entry of a byte-indexed decode tree for the bits at the top of w (16 of them suffice).
inline const HuffDecodeEntry* LookupTree(const HuffDecodeTable* root, uint32_t w) {
    const HuffDecodeEntry* e = &root->entries[w >> 24];
    int shift = 24;
    while (e->next != nullptr && shift > 0) {
        shift -= 8;
        e = &e->next->entries[(w >> shift) & 255];
    }
    return e;
}

// Decodes one symbol of a code tree. On success stores it in *symbol, consumes the code and
// returns true; otherwise records kQuenverErrorBadData (no such code) or kQuenverErrorDataEnded
// (code longer than the data) and leaves both *symbol and the read position as they were.
inline bool DecodeHuffSymbol(fifo_t* fifo, const HuffDecodeTable* root, int32_t* symbol) {
    const HuffDecodeEntry* e = LookupTree(root, BitWindow(fifo));
    if (e->length == 0) {
        fifo->lastError = kQuenverErrorBadData;
        return false;
    }
    if (uint32_t(e->length) > BitsLeft(fifo)) {
        fifo->lastError = kQuenverErrorDataEnded;
        return false;
    }
    fifo->getBitPos += uint32_t(e->length);
    *symbol = e->symbol;
    return true;
}

}  // namespace quenver::detail

#endif
