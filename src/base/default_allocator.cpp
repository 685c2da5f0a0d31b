// The default allocator: malloc and free behind the allocator's function table. It is the
// caller's choice; the library itself only ever allocates through the allocator it is given.
#include <cstdlib>

#include "quenver/allocator.h"

namespace {

void* Allocate(IAllocator*, unsigned int size) { return std::malloc(size != 0 ? size : 1); }

void Free(IAllocator*, void* block) { std::free(block); }

constexpr IAllocatorFunctions kDefaultFunctions{&Allocate, &Allocate, &Free};

}  // namespace

void QuenverInitDefaultAllocator(IAllocator* allocator) {
    if (allocator == nullptr) return;
    allocator->functions = &kDefaultFunctions;
    allocator->liveObjects = 0;
}
