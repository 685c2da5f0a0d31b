// Memory services: every byte libquenver uses comes from the host's IAllocator.
//
// Each layer hides one pointer-sized word in front of the block it returns, so the matching
// free needs only the pointer. A block must be freed by the layer that allocated it.
#ifndef QUENVER_MEMORY_H
#define QUENVER_MEMORY_H

#include <cstddef>
#include <cstdint>

#include "quenver/allocator.h"
#include "quenver/export.h"

struct HuffDecodeTable;

// Allocates size bytes through slot 0. Null allocator, failed allocation or a size whose
// hidden word does not fit the 32-bit size argument give null.
QUENVER_API void* IAllocator_Malloc(IAllocator* allocator, unsigned int size);
// Frees a block of IAllocator_Malloc; null does nothing.
QUENVER_API void IAllocator_Free(void* block);

// Base of the host-visible objects: allocation through slot 1, counted in liveObjects.
// The allocating forms are noexcept so that a null result skips the constructor.
class QUENVER_API CFBase {
public:
    static void* operator new(std::size_t size, IAllocator* allocator) noexcept;
    static void* operator new[](std::size_t size, IAllocator* allocator) noexcept;
    static void operator delete(void* block);
    static void operator delete[](void* block);
    // Placement forms paired with the allocating new; they do nothing.
    static void operator delete(void* block, IAllocator* allocator);
    static void operator delete[](void* block, IAllocator* allocator);
};

// Allocator and decode tables of one decoder instance.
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
