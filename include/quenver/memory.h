// Memory services: every byte libquenver uses comes from the host's IAllocator.
//
// Each layer hides one pointer-sized word in front of the block it returns, so the matching
// free needs only the pointer. A block must be freed by the layer that allocated it.
#ifndef QUENVER_MEMORY_H
#define QUENVER_MEMORY_H

#include <cstddef>

#include "quenver/allocator.h"
#include "quenver/export.h"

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

#endif
