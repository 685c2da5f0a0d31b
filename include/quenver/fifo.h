// Bit FIFO over one compressed frame, most significant bit first, with a sticky error.
//
// Reads past the valid data return 0, do not move the read position and record
// kQuenverErrorDataEnded; the error stays in lastError until GetLastFifoError collects it. The
// FIFO never reads or writes outside [buffer, buffer + bufferSize).
#ifndef QUENVER_FIFO_H
#define QUENVER_FIFO_H

#include <cstdint>

#include "quenver/export.h"

struct IAllocator;

struct fifo_t {
    uint32_t putBitPos;     // end of valid data, in bits
    uint32_t getBitPos;     // read position, in bits
    unsigned char* buffer;  // not owned
    uint32_t bufferSize;    // bytes
    uint32_t putBitsFree;   // room left for writing, in bits
    uint32_t lastError;     // kQuenverOk, kQuenverErrorFifoOverflow, kQuenverErrorDataEnded or
                            // kQuenverErrorBadData (no such code)
};

// Allocates a cleared FIFO into *out (null when the allocation fails).
QUENVER_API void OpenFifo(IAllocator* allocator, fifo_t** out);
QUENVER_API void CloseFifo(fifo_t* fifo);
// Points the FIFO at a buffer; keeps lastError. A negative size counts as 0 bytes.
QUENVER_API void SetFifoBuffer(fifo_t* fifo, unsigned char* buffer, int size, unsigned int putBitPos,
                               unsigned int getBitPos);
// Reads (or peeks) count bits, 0 to 25.
QUENVER_API unsigned int GetFifo(fifo_t* fifo, unsigned int count);
QUENVER_API unsigned int PeekFifo(fifo_t* fifo, unsigned int count);
// Appends the low count bits of value (count 0 to 32); kQuenverErrorFifoOverflow when they do
// not fit.
QUENVER_API void PutFifo(fifo_t* fifo, unsigned int value, unsigned int count);
// Pads with zero bits to the next byte boundary; returns how many were written.
QUENVER_API int PutFifoToNextByteZero(fifo_t* fifo);
// Returns lastError and clears it.
QUENVER_API unsigned int GetLastFifoError(fifo_t* fifo);

#endif
