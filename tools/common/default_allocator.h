// The library's default allocator (malloc and free) in a record the tool owns: the library
// keeps the record's address, so it neither moves nor is copied.
#ifndef QUENVER_TOOLS_DEFAULT_ALLOCATOR_H
#define QUENVER_TOOLS_DEFAULT_ALLOCATOR_H

#include "quenver/allocator.h"

namespace quenver::tools {

class DefaultAllocator {
public:
    DefaultAllocator() { QuenverInitDefaultAllocator(&allocator_); }
    DefaultAllocator(const DefaultAllocator&) = delete;
    DefaultAllocator& operator=(const DefaultAllocator&) = delete;

    IAllocator* get() { return &allocator_; }

private:
    IAllocator allocator_{};
};

}  // namespace quenver::tools

#endif
