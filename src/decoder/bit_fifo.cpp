// Bit FIFO: reads and writes most significant bit first.
#include "quenver/fifo.h"

#include <cstdint>

#include "decoder/bit_fifo_reads.h"
#include "quenver/decoder.h"
#include "quenver/memory.h"

using quenver::detail::BitsLeft;
using quenver::detail::ReadBits;

namespace {

// OR masks for bit k of a byte (k = 0 the top bit), then the matching AND masks.
constexpr unsigned char kBitMasks[16] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01,
                                         0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE};

}  // namespace

void OpenFifo(IAllocator* allocator, fifo_t** out) {
    auto* fifo = static_cast<fifo_t*>(IAllocator_Malloc(allocator, sizeof(fifo_t)));
    // On a failed allocation the caller receives null through out.
    if (fifo != nullptr) *fifo = fifo_t{};
    *out = fifo;
}

void CloseFifo(fifo_t* fifo) { IAllocator_Free(fifo); }

void SetFifoBuffer(fifo_t* fifo, unsigned char* buffer, int size, unsigned int putBitPos, unsigned int getBitPos) {
    const uint32_t bytes = size < 0 ? 0u : uint32_t(size);
    fifo->buffer = buffer;
    fifo->bufferSize = bytes;
    fifo->putBitPos = putBitPos;
    fifo->getBitPos = getBitPos;
    // The last three bytes are kept out of the writable room: 10 bytes with putBitPos 8 leave (10
    // - 3) * 8 - 8 = 48 bits. Signed 64-bit arithmetic lets a tiny buffer or a late position go
    // negative, which becomes 0 below instead of wrapping.
    const int64_t room = (int64_t(bytes) - 3) * 8 - int64_t(putBitPos);
    fifo->putBitsFree = room < 0 ? 0u : uint32_t(room);
}

unsigned int GetFifo(fifo_t* fifo, unsigned int count) { return ReadBits(fifo, count); }

unsigned int PeekFifo(fifo_t* fifo, unsigned int count) {
    if (BitsLeft(fifo) < count) {
        fifo->lastError = kQuenverErrorDataEnded;
        return 0;
    }
    // Without this, the masked shift for count 0 would be 0 and return the whole window.
    if (count == 0) return 0;
    return quenver::detail::BitWindow(fifo) >> ((32 - count) & 31);  // defined for any count
}

void PutFifo(fifo_t* fifo, unsigned int value, unsigned int count) {
    // Tested before any bit is written, so a refused write leaves buffer and position unchanged.
    if (fifo->putBitsFree < count) {
        fifo->lastError = kQuenverErrorFifoOverflow;
        return;
    }
    uint32_t pos = fifo->putBitPos;
    for (unsigned int i = count; i-- > 0; ++pos) {
        unsigned char& byte = fifo->buffer[pos >> 3];
        // Counts above 32 write leading zeros; zero bits are cleared explicitly, so old buffer
        // contents do not matter.
        if (i < 32 && ((value >> i) & 1u) != 0) {
            byte |= kBitMasks[pos & 7];
        } else {
            byte &= kBitMasks[8 + (pos & 7)];
        }
    }
    // BitsLeft measures up to putBitPos, so this makes the new bits readable.
    fifo->putBitPos = pos;
    fifo->putBitsFree -= count;
}

int PutFifoToNextByteZero(fifo_t* fifo) {
    // Negation modulo 8 gives the padding: position 13 needs 3 bits, 16 none.
    const unsigned int k = (0u - fifo->putBitPos) & 7u;
    if (k != 0) PutFifo(fifo, 0, k);
    return int(k);
}

unsigned int GetLastFifoError(fifo_t* fifo) {
    const unsigned int error = fifo->lastError;
    // Fetching the error clears it; successful reads and writes do not.
    fifo->lastError = 0;
    return error;
}
