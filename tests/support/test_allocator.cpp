#include "support/test_allocator.h"

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace quenver::test {


TestAllocator::TestAllocator() {
    static const IAllocatorFunctions functions = {&TestAllocator::Allocate, &TestAllocator::AllocateObject,
                                                  &TestAllocator::Free};
    allocator_.functions = &functions;
    allocator_.liveObjects = 0;
}

TestAllocator::~TestAllocator() { ReleaseAll(); }

void TestAllocator::ReleaseAll() {
    for (auto& block : blocks_) std::free(block.first);
    blocks_.clear();
}

void* TestAllocator::Take(unsigned int size) {
    ++calls_;
    if (failAll_ || calls_ == failAt_) return nullptr;
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) return nullptr;
    // Fresh blocks hold a pattern, so code that reads memory it never wrote shows it.
    std::memset(block, 0xA5, size);
    blocks_[block] = size;
    return block;
}

void* TestAllocator::Allocate(IAllocator* allocator, unsigned int size) {
    return reinterpret_cast<TestAllocator*>(allocator)->Take(size);
}

void* TestAllocator::AllocateObject(IAllocator* allocator, unsigned int size) {
    auto* self = reinterpret_cast<TestAllocator*>(allocator);
    ++self->objectCalls_;
    return self->Take(size);
}

void TestAllocator::Free(IAllocator* allocator, void* block) {
    auto* self = reinterpret_cast<TestAllocator*>(allocator);
    auto it = self->blocks_.find(block);
    if (it == self->blocks_.end()) {
        ADD_FAILURE() << "free of a block this allocator did not hand out: " << block;
        return;
    }
    std::free(block);
    self->blocks_.erase(it);
}

}  // namespace quenver::test
