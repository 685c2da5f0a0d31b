// A host allocator over malloc/free for the command-line tools.
#ifndef QUENVER_TOOLS_MALLOC_ALLOCATOR_H
#define QUENVER_TOOLS_MALLOC_ALLOCATOR_H

#include <cstdlib>

#include "quenver/memory.h"

namespace quenver::tools {

class MallocAllocator {
public:
    MallocAllocator() : allocator_{&kFunctions, 0} {}
    MallocAllocator(const MallocAllocator&) = delete;
    MallocAllocator& operator=(const MallocAllocator&) = delete;

    IAllocator* get() { return &allocator_; }

private:
    // A zero-byte request still gets a distinct block, as malloc(0) need not give one.
    static void* Allocate(IAllocator*, unsigned int size) { return std::malloc(size != 0 ? size : 1); }
    static void Free(IAllocator*, void* block) { std::free(block); }

    static constexpr IAllocatorFunctions kFunctions{&Allocate, &Allocate, &Free};
    IAllocator allocator_;
};

}  // namespace quenver::tools

#endif
