// Allocation layers over the host allocator.
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "quenver/memory.h"
#include "quenver/support.h"
#include "support/test_allocator.h"

namespace {

using quenver::test::TestAllocator;

TEST(Memory, MallocHidesTheAllocatorAndFreesThroughIt) {
    TestAllocator a;
    void* p = IAllocator_Malloc(a.get(), 10);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(a.outstanding(), 1u);
    // Free is given no allocator: it finds the one that Malloc stored with the block. Null is
    // accepted and ignored.
    IAllocator_Free(p);
    IAllocator_Free(nullptr);
    EXPECT_EQ(a.outstanding(), 0u);
    EXPECT_EQ(IAllocator_Malloc(nullptr, 10), nullptr);
    // A size whose hidden word does not fit the 32-bit size argument is refused unasked.
    EXPECT_EQ(IAllocator_Malloc(a.get(), 0xFFFFFFFFu), nullptr);
    // Still one call, so neither the null allocator nor the oversized request reached the host.
    EXPECT_EQ(a.calls(), 1);
    a.FailAll(true);
    EXPECT_EQ(IAllocator_Malloc(a.get(), 10), nullptr);
}

TEST(Memory, ObjectOperatorsCountLiveObjectsArraysDoNot) {
    TestAllocator a;
    // Calls the operator directly, so this is raw memory and no constructor runs.
    void* object = CFBase::operator new(24, a.get());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(a.liveObjects(), 1);
    EXPECT_EQ(a.objectCalls(), 1);
    void* array = CFBase::operator new[](24, a.get());
    EXPECT_EQ(a.liveObjects(), 1);
    CFBase::operator delete[](array);
    CFBase::operator delete(object);
    CFBase::operator delete(nullptr);
    EXPECT_EQ(a.liveObjects(), 0);
    EXPECT_EQ(a.outstanding(), 0u);
    EXPECT_EQ(CFBase::operator new(8, nullptr), nullptr);
    a.FailAll(true);
    EXPECT_EQ(CFBase::operator new(8, a.get()), nullptr);
    // A failed allocation must not be counted as a live object, or the count would never return to
    // zero.
    EXPECT_EQ(a.liveObjects(), 0);
}

TEST(Memory, SupportBlocksAreAlignedAndFilled) {
    TestAllocator a;
    CQuenverSupport s(a.get());
    EXPECT_EQ(s.tableUseCount, 0);
    // Size 0 still yields a block that must be freed; 31, 32 and 33 sit around the alignment.
    for (unsigned size : {0u, 1u, 31u, 32u, 33u, 1000u}) {
        void* p = s.QVAllocPtr(size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
        std::memset(p, 1, size);
        s.QVFreePtr(p);
    }
    auto* filled = static_cast<unsigned char*>(s.QVAllocPtrSetAligned(10, 0xAB, 32));
    ASSERT_NE(filled, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(filled) % 32, 0u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(filled[i], 0xAB);
    // Blocks from the aligned calls go back through QVFreePtrAligned, the others through
    // QVFreePtr.
    s.QVFreePtrAligned(filled);
    for (int alignment : {4, 8, 64, 128}) {
        void* p = s.QVAllocPtrAligned(100, alignment);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % unsigned(alignment), 0u);
        std::memset(p, 2, 100);
        s.QVFreePtrAligned(p);
    }
    // Refused alignments: 2 is a power of two but below 4, and 6 is not a power of two.
    for (int alignment : {0, 2, 6, -4}) EXPECT_EQ(s.QVAllocPtrAligned(10, alignment), nullptr);
    auto* set = static_cast<unsigned char*>(s.QVAllocPtrSet(5, 7));
    EXPECT_EQ(set[4], 7);
    s.QVFreePtr(set);
    s.QVFreePtr(nullptr);
    s.QVFreePtrAligned(nullptr);
    // Room for alignment would overflow 32 bits: 0xFFFFFFF0 + 32 wraps to 16, a far too small
    // block.
    EXPECT_EQ(s.QVAllocPtr(0xFFFFFFF0u), nullptr);
    EXPECT_EQ(s.QVAllocPtrAligned(0xFFFFFFF0u, 32), nullptr);
    EXPECT_EQ(a.outstanding(), 0u);
}

}  // namespace
