// Whether an allocator can be called at all: the record, its function table and all three of
// its functions present. Opening functions check it before their first allocation.
#ifndef QUENVER_BASE_ALLOCATOR_CHECK_H
#define QUENVER_BASE_ALLOCATOR_CHECK_H

#include "quenver/allocator.h"

namespace quenver::detail {

inline bool AllocatorUsable(const IAllocator* allocator) {
    return allocator != nullptr && allocator->functions != nullptr && allocator->functions->Allocate != nullptr &&
           allocator->functions->AllocateObject != nullptr && allocator->functions->Free != nullptr;
}

}  // namespace quenver::detail

#endif
