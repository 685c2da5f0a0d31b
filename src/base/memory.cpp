// Allocation layers over the host allocator.
//
// Every layer hides one pointer-sized word in front of the block it returns (on a 32-bit
// target: 4 bytes, exactly the host's layout). Size arithmetic is checked against the
// allocator's unsigned 32-bit size argument; a request that does not fit gives null.
#include "quenver/memory.h"
#include "quenver/support.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr uintptr_t kWord = sizeof(void*);
constexpr unsigned int kMaxSize = 0xFFFFFFFFu;

void StoreWord(uintptr_t address, uintptr_t value) { std::memcpy(reinterpret_cast<void*>(address), &value, kWord); }

uintptr_t LoadWord(uintptr_t address) {
    uintptr_t value;
    std::memcpy(&value, reinterpret_cast<const void*>(address), kWord);
    return value;
}

// Allocates size + one word through the given slot and hides the allocator in front.
void* MallocThrough(IAllocator* allocator, unsigned int size, bool objectSlot) {
    if (allocator == nullptr || size > kMaxSize - kWord) return nullptr;
    const unsigned int total = size + unsigned(kWord);
    void* block = objectSlot ? allocator->functions->AllocateObject(allocator, total)
                             : allocator->functions->Allocate(allocator, total);
    if (block == nullptr) return nullptr;
    StoreWord(reinterpret_cast<uintptr_t>(block), reinterpret_cast<uintptr_t>(allocator));
    return static_cast<unsigned char*>(block) + kWord;
}

IAllocator* OwnerOf(void* block) {
    return reinterpret_cast<IAllocator*>(LoadWord(reinterpret_cast<uintptr_t>(block) - kWord));
}

void FreeThrough(void* block) {
    IAllocator* allocator = OwnerOf(block);
    allocator->functions->Free(allocator, static_cast<unsigned char*>(block) - kWord);
}

}  // namespace

void* IAllocator_Malloc(IAllocator* allocator, unsigned int size) { return MallocThrough(allocator, size, false); }

void IAllocator_Free(void* block) {
    if (block != nullptr) FreeThrough(block);
}

void* CFBase::operator new(std::size_t size, IAllocator* allocator) noexcept {
    if (size > kMaxSize) return nullptr;
    void* block = MallocThrough(allocator, static_cast<unsigned int>(size), true);
    if (block != nullptr) allocator->liveObjects = int32_t(uint32_t(allocator->liveObjects) + 1u);
    return block;
}

void* CFBase::operator new[](std::size_t size, IAllocator* allocator) noexcept {
    if (size > kMaxSize) return nullptr;
    return MallocThrough(allocator, static_cast<unsigned int>(size), true);
}

void CFBase::operator delete(void* block) {
    if (block == nullptr) return;
    IAllocator* allocator = OwnerOf(block);
    allocator->liveObjects = int32_t(uint32_t(allocator->liveObjects) - 1u);
    FreeThrough(block);
}

void CFBase::operator delete[](void* block) {
    if (block != nullptr) FreeThrough(block);
}

void CFBase::operator delete(void*, IAllocator*) {}
void CFBase::operator delete[](void*, IAllocator*) {}

CQuenverSupport::CQuenverSupport(IAllocator* allocatorIn) : tableUseCount(0), allocator(allocatorIn) {}

// The block is (size + 31 + 2 words) rounded down to a word; the returned address is the
// first multiple of 32 at least one word after its start. On 32-bit: (size + 39) & ~3 and
// (r + 35) & ~31.
void* CQuenverSupport::QVAllocPtr(unsigned int size) {
    constexpr unsigned int kExtra = 31 + 2 * unsigned(kWord);
    if (size > kMaxSize - kExtra - unsigned(kWord)) return nullptr;
    const unsigned int request = (size + kExtra) & ~unsigned(kWord - 1);
    void* raw = IAllocator_Malloc(allocator, request);
    if (raw == nullptr) return nullptr;
    const uintptr_t r = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t p = (r + 31 + kWord) & ~uintptr_t(31);
    StoreWord(p - kWord, r);
    return reinterpret_cast<void*>(p);
}

void* CQuenverSupport::QVAllocPtrSet(unsigned int size, unsigned char value) {
    void* block = QVAllocPtr(size);
    if (block != nullptr) std::memset(block, value, size);
    return block;
}

namespace {

// Offset of the aligned address from q: the first multiple of a after q that leaves room for
// the hidden word (on 32-bit always a - q mod a).
uintptr_t AlignedOffset(uintptr_t q, uintptr_t a) {
    uintptr_t offset = a - q % a;
    while (offset < kWord) offset += a;
    return offset;
}

// Bytes requested under an aligned block: size + a, plus room for a larger hidden word.
bool AlignedRequest(unsigned int size, int alignment, unsigned int* request) {
    if (alignment <= 0 || alignment % 4 != 0) return false;
    const uint64_t total = uint64_t(size) + unsigned(alignment) + (kWord - 4);
    if (total > kMaxSize) return false;
    *request = static_cast<unsigned int>(total);
    return true;
}

void* FinishAligned(void* block, int alignment) {
    const uintptr_t q = reinterpret_cast<uintptr_t>(block);
    const uintptr_t offset = AlignedOffset(q, uintptr_t(alignment));
    const uintptr_t p = q + offset;
    StoreWord(p - kWord, offset - kWord);
    return reinterpret_cast<void*>(p);
}

}  // namespace

void* CQuenverSupport::QVAllocPtrAligned(unsigned int size, int alignment) {
    unsigned int request;
    if (!AlignedRequest(size, alignment, &request)) return nullptr;
    void* q = QVAllocPtr(request);
    if (q == nullptr) return nullptr;
    return FinishAligned(q, alignment);
}

void* CQuenverSupport::QVAllocPtrSetAligned(unsigned int size, unsigned char value, int alignment) {
    unsigned int request;
    if (!AlignedRequest(size, alignment, &request)) return nullptr;
    void* q = QVAllocPtr(request);
    if (q == nullptr) return nullptr;
    std::memset(q, value, request);
    return FinishAligned(q, alignment);
}

void CQuenverSupport::QVFreePtr(void* block) {
    if (block == nullptr) return;
    IAllocator_Free(reinterpret_cast<void*>(LoadWord(reinterpret_cast<uintptr_t>(block) - kWord)));
}

void CQuenverSupport::QVFreePtrAligned(void* block) {
    if (block == nullptr) return;
    const uintptr_t p = reinterpret_cast<uintptr_t>(block);
    QVFreePtr(reinterpret_cast<void*>(p - kWord - LoadWord(p - kWord)));
}
