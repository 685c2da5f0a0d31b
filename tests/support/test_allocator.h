// A counting host allocator for tests: tracks every block, can fail chosen allocations; and
// the sweep that fails each allocation of an operation in turn.
#ifndef QUENVER_TESTS_TEST_ALLOCATOR_H
#define QUENVER_TESTS_TEST_ALLOCATOR_H

#include <cstddef>
#include <functional>
#include <unordered_map>

#include "quenver/memory.h"

namespace quenver::test {

class TestAllocator {
public:
    // Blocks come from malloc, or from `source`'s slots (the default allocator, to put it
    // through the same failures).
    explicit TestAllocator(IAllocator* source = nullptr);
    ~TestAllocator();
    TestAllocator(const TestAllocator&) = delete;
    TestAllocator& operator=(const TestAllocator&) = delete;

    IAllocator* get() { return &allocator_; }
    // Blocks obtained and not yet freed.
    std::size_t outstanding() const { return blocks_.size(); }
    // Allocation calls so far (slots 0 and 1, failed ones included).
    long calls() const { return calls_; }
    long objectCalls() const { return objectCalls_; }
    int32_t liveObjects() const { return allocator_.liveObjects; }
    // Fails the n-th allocation call from now on (1-based); 0 fails none.
    void FailCall(long n) { failAt_ = n == 0 ? 0 : calls_ + n; }
    // Fails every call from now on while set.
    void FailAll(bool fail) { failAll_ = fail; }
    // Frees whatever is still outstanding (so a failing test does not leak).
    void ReleaseAll();

private:
    static void* Allocate(IAllocator* allocator, unsigned int size);
    static void* AllocateObject(IAllocator* allocator, unsigned int size);
    static void Free(IAllocator* allocator, void* block);
    void* Take(unsigned int size, bool object);
    void Give(void* block);

    IAllocator allocator_;  // first member: the callbacks find the object from it
    IAllocator* source_;
    std::unordered_map<void*, std::size_t> blocks_;
    long calls_ = 0;
    long objectCalls_ = 0;
    long failAt_ = 0;
    bool failAll_ = false;
};

// The allocation-failure sweep: runs `operation` with its first allocation call failing, again
// with its second failing, and so on, until a run makes fewer calls than the one set to fail:
// the run in which nothing failed, the last. After each run, with no failure pending any more,
// `check(n, failed)` tests its outcome (`failed`: the n-th call was reached and failed). Stops
// early at a fatal failure in `check`. Returns the allocation calls of the last run.
long ForEachAllocationFailure(TestAllocator& allocator, const std::function<void()>& operation,
                              const std::function<void(long n, bool failed)>& check);

}  // namespace quenver::test

#endif
