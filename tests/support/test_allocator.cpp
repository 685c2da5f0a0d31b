/*
 * Serves allocations through an IAllocator callback table and records each block in a map, so
 * tests can see what is outstanding and make chosen calls fail. Both allocation callbacks meet in
 * Take; Free and ReleaseAll hand blocks back through Give. The sweep arms one failure at a time
 * around a repeated operation.
 */
#include "support/test_allocator.h"

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace quenver::test {

TestAllocator::TestAllocator(IAllocator* source) : source_(source) {
    static const IAllocatorFunctions functions = {&TestAllocator::Allocate, &TestAllocator::AllocateObject,
                                                  &TestAllocator::Free};
    allocator_.functions = &functions;
    allocator_.liveObjects = 0;
}

TestAllocator::~TestAllocator() { ReleaseAll(); }

void TestAllocator::ReleaseAll() {
    // Give leaves the map alone, which keeps this iteration valid; the entries go afterwards.
    for (auto& block : blocks_) Give(block.first);
    blocks_.clear();
}

void* TestAllocator::Take(unsigned int size, bool object) {
    // Counted before the failure test, so failed calls have numbers too: after 5 calls,
    // FailCall(2) makes call 7 return null.
    ++calls_;
    if (failAll_ || calls_ == failAt_) return nullptr;
    // malloc(0) may return null, which would pass for a failure, so size 0 asks for one byte.
    void* block = source_ == nullptr ? std::malloc(size == 0 ? 1 : size)
                  : object           ? source_->functions->AllocateObject(source_, size)
                                     : source_->functions->Allocate(source_, size);
    if (block == nullptr) return nullptr;
    // Fresh blocks hold a pattern, so code that reads memory it never wrote shows it.
    std::memset(block, 0xA5, size);
    blocks_[block] = size;
    return block;
}

void* TestAllocator::Allocate(IAllocator* allocator, unsigned int size) {
    return reinterpret_cast<TestAllocator*>(allocator)->Take(size, false);
}

void* TestAllocator::AllocateObject(IAllocator* allocator, unsigned int size) {
    auto* self = reinterpret_cast<TestAllocator*>(allocator);
    ++self->objectCalls_;
    return self->Take(size, true);
}

void TestAllocator::Give(void* block) {
    if (source_ == nullptr)
        std::free(block);
    else
        source_->functions->Free(source_, block);
}

void TestAllocator::Free(IAllocator* allocator, void* block) {
    auto* self = reinterpret_cast<TestAllocator*>(allocator);
    auto it = self->blocks_.find(block);
    // Freeing a block twice in a row also lands here, its entry being gone: the test fails, but
    // the block is not released again.
    if (it == self->blocks_.end()) {
        ADD_FAILURE() << "free of a block this allocator did not hand out: " << block;
        return;
    }
    self->Give(block);
    self->blocks_.erase(it);
}

long ForEachAllocationFailure(TestAllocator& allocator, const std::function<void()>& operation,
                              const std::function<void(long n, bool failed)>& check) {
    constexpr long kMostCalls = 100000;  // an operation that never stops allocating
    for (long n = 1; n <= kMostCalls; ++n) {
        const long before = allocator.calls();
        allocator.FailCall(n);
        operation();
        const long calls = allocator.calls() - before;
        allocator.FailCall(0);
        // An operation that makes 3 calls when nothing fails ends the sweep at n = 4: 3 is less
        // than 4, so failed is false and 3 is returned.
        const bool failed = calls >= n;
        check(n, failed);
        if (!failed || ::testing::Test::HasFatalFailure()) return calls;
    }
    ADD_FAILURE() << "the operation still allocates after " << kMostCalls << " failed calls";
    return kMostCalls;
}

}  // namespace quenver::test
