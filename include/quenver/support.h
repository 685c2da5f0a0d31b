// The support object of a decoder instance: its allocator, allocation layers with alignment on
// top of IAllocator_Malloc, and the slots of the decoder's five code tables.
//
// The layout is the host's: the table slots sit in this object, but the decoder alone builds,
// uses and frees the tables (BuildHuffDecodeTable); this header only names their type.
#ifndef QUENVER_SUPPORT_H
#define QUENVER_SUPPORT_H

#include <cstdint>

#include "quenver/allocator.h"
#include "quenver/export.h"
#include "quenver/memory.h"

struct HuffDecodeTable;

class QUENVER_API CQuenverSupport {
public:
    explicit CQuenverSupport(IAllocator* allocator);

    // 32-byte-aligned block of size bytes, contents undefined; null on failure.
    void* QVAllocPtr(unsigned int size);
    // As QVAllocPtr, every byte set to value.
    void* QVAllocPtrSet(unsigned int size, unsigned char value);
    // Block aligned to alignment (a positive multiple of 4; anything else gives null).
    void* QVAllocPtrAligned(unsigned int size, int alignment);
    // As QVAllocPtrAligned, with the whole underlying block set to value.
    void* QVAllocPtrSetAligned(unsigned int size, unsigned char value, int alignment);
    // Free blocks of QVAllocPtr/QVAllocPtrSet and of the aligned forms; null is ignored.
    void QVFreePtr(void* block);
    void QVFreePtrAligned(void* block);

    int32_t tableUseCount;
    HuffDecodeTable* mcbpcIntraTable;
    HuffDecodeTable* mcbpcInterTable;
    HuffDecodeTable* cbpyTable;
    HuffDecodeTable* mvdTable;
    HuffDecodeTable* tcoefTable;
    IAllocator* allocator;
};

#endif
