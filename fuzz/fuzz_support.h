// Shared pieces of the fuzz targets: a counting host allocator, exact-size heap copies of
// the input, the frame separator and a check that aborts (the fuzzer then keeps the input).
#ifndef QUENVER_FUZZ_SUPPORT_H
#define QUENVER_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "quenver/limits.h"
#include "quenver/memory.h"

#if defined(__SANITIZE_ADDRESS__)
#define QUENVER_FUZZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUENVER_FUZZ_ASAN 1
#endif
#endif
#ifdef QUENVER_FUZZ_ASAN
#include <sanitizer/asan_interface.h>
#endif

// Checking loops of the targets go without coverage: the fuzzer learns nothing from them,
// and comparison tracing at every element would cost more than the call they check.
#if defined(__clang__)
#define QUENVER_FUZZ_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define QUENVER_FUZZ_NO_COVERAGE
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace quenver::fuzz {

[[noreturn]] inline void Fail(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, condition);
    std::abort();
}

#define QUENVER_FUZZ_CHECK(condition) ((condition) ? void(0) : ::quenver::fuzz::Fail(#condition, __FILE__, __LINE__))

// Host allocator over malloc. Counts the blocks it has handed out, so a target can check
// that closing an object gives back everything it took. Fresh blocks hold a pattern, not
// zeros, so reads of memory never written show up as unstable results (an index or a length
// read from one is far out of range, and AddressSanitizer reports its use).
//
// Blocks of 16 KB or more (planes and per-macroblock arrays) are kept for the process once
// freed and handed out again for a request of at most their size: fresh ones cost the
// sanitizer's allocator, and those of 128 KB or more are fresh mappings whose page faults cost
// more than decoding a picture's data (tens of milliseconds at 4096 x 4096). Under
// AddressSanitizer a kept block is poisoned, and only the request's bytes are unpoisoned when
// it goes out again, so a use after its free or an access past the request is caught as for
// any other block. A kept block of 128 KB or more is not filled again when it goes out again:
// it holds what its last user wrote. Filling it cost about a tenth of a campaign's time, twice
// the planes of every large picture opened, since the library fills each such block itself
// right after taking it (every block it takes beyond its records of a few kilobytes comes
// through its filling allocation); and a fresh process, where an input is replayed, gets
// fresh, filled blocks.
class FuzzAllocator {
public:
    FuzzAllocator() {
        static const IAllocatorFunctions functions = {&FuzzAllocator::Allocate, &FuzzAllocator::Allocate,
                                                      &FuzzAllocator::Free};
        allocator_.functions = &functions;
        allocator_.liveObjects = 0;
    }
    FuzzAllocator(const FuzzAllocator&) = delete;
    FuzzAllocator& operator=(const FuzzAllocator&) = delete;

    IAllocator* get() { return &allocator_; }
    long outstanding() const { return outstanding_; }

private:
    // Larger requests than any capped target needs fail, as a host out of memory would.
    static constexpr unsigned int kLargestBlock = 256u << 20;
    static constexpr unsigned int kKeptBlock = 16u << 10;       // blocks this large are kept
    static constexpr unsigned int kUnfilledBlock = 128u << 10;  // kept blocks this large are not filled again
    static constexpr int kSlots = 128;                          // large blocks out and kept at once
    static constexpr uint64_t kKeptBytes = 256u << 20;
    static constexpr unsigned char kPattern = 0xA5;

    struct Slot {
        void* block;
        unsigned int capacity;
        bool out;       // handed out (else kept)
        uint64_t used;  // when it was last handed out
    };
    static inline Slot slots_[kSlots] = {};
    static inline uint64_t keptBytes_ = 0;
    static inline uint64_t clock_ = 0;

    // The allocator's own loops go without coverage, like the checking loops.
    // Frees the kept block longest unused; false when none is kept.
    QUENVER_FUZZ_NO_COVERAGE static bool FreeOldest() {
        Slot* oldest = nullptr;
        for (Slot& slot : slots_) {
            if (slot.block != nullptr && !slot.out && (oldest == nullptr || slot.used < oldest->used)) oldest = &slot;
        }
        if (oldest == nullptr) return false;
        std::free(oldest->block);
        keptBytes_ -= oldest->capacity;
        *oldest = Slot{};
        return true;
    }

    // *reused: the block is a kept one handed out again.
    QUENVER_FUZZ_NO_COVERAGE static void* Large(unsigned int size, bool* reused) {
        Slot* fit = nullptr;
        for (Slot& slot : slots_) {
            // The smallest kept block that holds the request, at most twice its size.
            if (slot.block != nullptr && !slot.out && slot.capacity >= size && slot.capacity / 2 <= size &&
                (fit == nullptr || slot.capacity < fit->capacity)) {
                fit = &slot;
            }
        }
        if (fit != nullptr) {
#ifdef QUENVER_FUZZ_ASAN
            __asan_unpoison_memory_region(fit->block, size);
#endif
            fit->out = true;
            fit->used = ++clock_;
            keptBytes_ -= fit->capacity;
            *reused = true;
            return fit->block;
        }
        Slot* empty = nullptr;
        do {
            for (Slot& slot : slots_) {
                if (slot.block == nullptr) empty = &slot;
            }
        } while (empty == nullptr && FreeOldest());  // no room: the kept block longest unused makes way
        if (empty == nullptr) return std::malloc(size);
        // Sizes close to each other (4096 x 4096 and 4092 x 4080 pictures) share blocks: a kept
        // block has the size of its class, eight a doubling; the rest stays poisoned.
        const unsigned int capacity = ClassSize(size);
        void* block = std::malloc(capacity);
        if (block == nullptr) return nullptr;
#ifdef QUENVER_FUZZ_ASAN
        __asan_poison_memory_region(static_cast<unsigned char*>(block) + size, capacity - size);
#endif
        *empty = Slot{block, capacity, true, ++clock_};
        return block;
    }
    QUENVER_FUZZ_NO_COVERAGE static unsigned int ClassSize(unsigned int size) {
        unsigned int top = 1;
        while (top <= size / 2) top *= 2;
        const unsigned int step = top / 8;
        return (size + step - 1) / step * step;
    }
    // False when the block is not one of the large ones.
    QUENVER_FUZZ_NO_COVERAGE static bool KeepLarge(void* block) {
        for (Slot& slot : slots_) {
            if (slot.block != block) continue;
            // Over the bound the blocks longest unused go first, this one last.
            while (keptBytes_ + slot.capacity > kKeptBytes && FreeOldest()) {
            }
            if (keptBytes_ + slot.capacity > kKeptBytes) {
                std::free(block);
                slot = Slot{};
                return true;
            }
#ifdef QUENVER_FUZZ_ASAN
            __asan_poison_memory_region(block, slot.capacity);
#endif
            slot.out = false;
            keptBytes_ += slot.capacity;
            return true;
        }
        return false;
    }

    QUENVER_FUZZ_NO_COVERAGE static void* Allocate(IAllocator* allocator, unsigned int size) {
        if (size > kLargestBlock) return nullptr;
        bool reused = false;
        void* block = size >= kKeptBlock ? Large(size, &reused) : std::malloc(size == 0 ? 1 : size);
        if (block == nullptr) return nullptr;
        if (!reused || size < kUnfilledBlock) std::memset(block, kPattern, size);
        ++reinterpret_cast<FuzzAllocator*>(allocator)->outstanding_;
        return block;
    }
    QUENVER_FUZZ_NO_COVERAGE static void Free(IAllocator* allocator, void* block) {
        if (block == nullptr) return;
        if (!KeepLarge(block)) std::free(block);
        --reinterpret_cast<FuzzAllocator*>(allocator)->outstanding_;
    }

    IAllocator allocator_;  // first member: the callbacks find the object from it
    long outstanding_ = 0;
};

// A heap block of exactly the input's size, so any read past the data is caught.
class HeapCopy {
public:
    HeapCopy(const uint8_t* data, size_t size) : bytes_(new unsigned char[size]), size_(size) {
        if (size != 0) std::memcpy(bytes_.get(), data, size);
    }
    unsigned char* data() { return bytes_.get(); }
    size_t size() const { return size_; }

private:
    std::unique_ptr<unsigned char[]> bytes_;
    size_t size_;
};

// Host memory for the outputs and images a target hands the library, of exactly the size
// asked for and filled with `fill`. Blocks this large come from the sanitizer's allocator as
// fresh mappings whose pages cost more to touch than the calls writing them, so pieces are
// taken, in stack order, from a few blocks kept for the process. Under AddressSanitizer the
// blocks are poisoned but for the piece that is out (a piece starts where its block does,
// whose front is the allocator's red zone), so an access outside a piece or after it is
// caught as in a block of its own; only the piece's own span is unpoisoned and poisoned again.
class HostBuffer {
public:
    HostBuffer(size_t bytes, unsigned char fill) : size_(bytes) {
        if (bytes <= kBlockBytes && depth_ < kBlocks) {
            slot_ = depth_++;
            if (blocks_[slot_] == nullptr) {
                blocks_[slot_] = static_cast<unsigned char*>(std::malloc(kBlockBytes));
                QUENVER_FUZZ_CHECK(blocks_[slot_] != nullptr);
#ifdef QUENVER_FUZZ_ASAN
                __asan_poison_memory_region(blocks_[slot_], kBlockBytes);
#endif
            }
            data_ = blocks_[slot_];
#ifdef QUENVER_FUZZ_ASAN
            __asan_unpoison_memory_region(data_, bytes);
#endif
        } else {
            own_.reset(new unsigned char[bytes == 0 ? 1 : bytes]);
            data_ = own_.get();
        }
        std::memset(data_, fill, bytes);
    }
    ~HostBuffer() {
        if (slot_ < 0) return;
#ifdef QUENVER_FUZZ_ASAN
        __asan_poison_memory_region(data_, size_);
#endif
        --depth_;
    }
    HostBuffer(const HostBuffer&) = delete;
    HostBuffer& operator=(const HostBuffer&) = delete;

    unsigned char* data() const { return data_; }
    size_t size() const { return size_; }

private:
    static constexpr size_t kBlockBytes = 2u << 20;  // above the largest image and span any target asks for
    static constexpr int kBlocks = 4;
    static inline unsigned char* blocks_[kBlocks] = {};
    static inline int depth_ = 0;

    size_t size_;
    int slot_ = -1;
    unsigned char* data_ = nullptr;
    std::unique_ptr<unsigned char[]> own_;
};

// An output array of n elements (at least one) whose bytes all hold `fill`.
template <typename T>
class OutputArray {
public:
    OutputArray(size_t n, unsigned char fill) : memory_(sizeof(T) * (n == 0 ? 1 : n), fill) {}
    T* data() { return reinterpret_cast<T*>(memory_.data()); }
    T& operator[](size_t i) { return data()[i]; }
    // Whether the first n elements all equal value.
    QUENVER_FUZZ_NO_COVERAGE bool AllEqual(size_t n, T value) {
        for (size_t i = 0; i < n; ++i) {
            if (data()[i] != value) return false;
        }
        return true;
    }

private:
    HostBuffer memory_;
};

// Frames of a multi-frame input are separated by these four bytes.
constexpr unsigned char kFrameSeparator[4] = {'Q', 'V', 'F', 'R'};

struct Span {
    const uint8_t* data;
    size_t size;
};

// Splits data at every separator; at most maxFrames pieces (the last takes the rest). The
// scan finds each candidate first byte with memchr: a compare at every position, traced for
// the fuzzer, cost more than decoding the pieces.
inline std::vector<Span> SplitFrames(const uint8_t* data, size_t size, size_t maxFrames) {
    std::vector<Span> frames;
    size_t start = 0;
    size_t i = 0;
    while (frames.size() + 1 < maxFrames && size - i >= sizeof kFrameSeparator) {
        const void* hit = std::memchr(data + i, kFrameSeparator[0], size - i - (sizeof kFrameSeparator - 1));
        if (hit == nullptr) break;
        i = size_t(static_cast<const uint8_t*>(hit) - data);
        if (std::memcmp(data + i, kFrameSeparator, sizeof kFrameSeparator) == 0) {
            frames.push_back({data + start, i - start});
            i += sizeof kFrameSeparator;
            start = i;
        } else {
            ++i;
        }
    }
    frames.push_back({data + start, size - start});
    return frames;
}

// Picture sizes. Most inputs open small pictures: two side bytes, each taken modulo 129 (up
// to 128 x 128). The marker 0xFF 0xFF in their place takes the next three bytes as two 12-bit
// sides, each plus one: any size up to QUENVER_MAX_DIMENSION, the real streams' sizes among
// them. The fuzzer finds the marker through the dictionary and its comparison tracing and
// keeps only the inputs that reach new code with it, so most executions stay small and fast.
struct PictureSize {
    int width;
    int height;
    size_t bytes;  // of the input taken
};

inline PictureSize ReadPictureSize(const uint8_t* data, size_t size) {
    if (size >= 5 && data[0] == 0xFF && data[1] == 0xFF) {
        const uint32_t sides = uint32_t(data[2]) << 16 | uint32_t(data[3]) << 8 | data[4];
        static_assert(QUENVER_MAX_DIMENSION == 4096, "12 bits a side");
        return {int(sides >> 12) + 1, int(sides & 4095) + 1, 5};
    }
    if (size < 2) return {0, 0, size};
    return {data[0] % 129, data[1] % 129, 2};
}

// Images and spans the targets convert into are capped at the area of 640 x 480 samples: a
// larger image only costs time to fill and check, and the converters walk rows the same way.
constexpr uint64_t kLargestImageArea = 640u * 480u;
inline bool WithinImageCap(uint64_t width, uint64_t height) { return width * height <= kLargestImageArea; }

// One input decodes pictures of at most this many samples in all (12 of 128 x 128, 48 of
// 64 x 48), but at least kFewestFrames pictures of any size, also at 4096 x 4096; frames past
// that are not decoded. Sequences of small pictures stay long, and small inputs cost a
// millisecond or two at most: decoding is most of the time of every decoding target. Large
// pictures cost what their data holds, bounded by the input's length (a 4096 x 4096 picture
// whose every macroblock is skipped takes 8 KB); 32 damaged ones whose cost followed their
// claimed size instead (about 0.1 s each under the sanitizers) would take seconds and trip
// the campaign's per-input time limit (scripts/fuzz.sh).
//
// With the post-filter or concealment on, a picture costs its samples whatever its data: the
// filter passes over every edge of a picture shown, concealment copies every macroblock of a
// failed one. Those pictures are taken while the budget lasts, but at least
// kFewestPerSampleFrames of any size (an intra picture and the inter pictures that predict
// from it and conceal from it): 32 damaged 4096 x 4096 pictures with both on take over half a
// second, and inputs like them would make most of a campaign's time.
constexpr uint64_t kDecodeBudget = 2u * 352u * 288u;
constexpr size_t kFewestFrames = 32;
constexpr size_t kFewestPerSampleFrames = 4;

inline uint64_t CodedArea(uint64_t width, uint64_t height) {
    return ((width + 15) & ~15ull) * ((height + 15) & ~15ull);
}

// How many frames of a width x height picture fit the budget: at least kFewestFrames (with
// perSample, pictures that cost their samples: kFewestPerSampleFrames), at most `most`.
inline size_t FramesWithinBudget(int width, int height, size_t most, bool perSample) {
    const uint64_t area = CodedArea(uint64_t(width), uint64_t(height));
    const uint64_t frames = area == 0 ? most : kDecodeBudget / area;
    const uint64_t fewest = perSample ? kFewestPerSampleFrames : kFewestFrames;
    const uint64_t least = fewest < most ? fewest : most;
    return frames < least ? size_t(least) : (frames > most ? most : size_t(frames));
}

// The same budget for a target whose pictures change size or options: a picture is taken
// while it fits what is left, or while fewer than kFewestFrames pictures were taken
// (kFewestPerSampleFrames for one that costs its samples). A change of size re-creates the
// decoder's context at open cost (allocations, and filling planes), whatever the data: at
// most kOpens of those an input, and kLargeOpens to a size beyond the budget (tens of
// milliseconds at 4096 x 4096 under the sanitizers).
class DecodeBudget {
public:
    // `pictures` of that size (decodes of the same frame in more than one context) as one.
    bool Take(uint64_t width, uint64_t height, bool perSample = false, uint64_t pictures = 1) {
        const uint64_t area = CodedArea(width, height) * pictures;
        if (area > left_ && taken_ >= (perSample ? kFewestPerSampleFrames : kFewestFrames)) return false;
        const bool opens = width != width_ || height != height_;
        const bool large = opens && CodedArea(width, height) > kDecodeBudget;
        if ((opens && opens_ >= kOpens) || (large && largeOpens_ >= kLargeOpens)) return false;
        opens_ += opens ? 1 : 0;
        largeOpens_ += large ? 1 : 0;
        width_ = width;
        height_ = height;
        left_ = area > left_ ? 0 : left_ - area;
        ++taken_;
        return true;
    }

private:
    static constexpr size_t kOpens = 8;
    static constexpr size_t kLargeOpens = 4;
    uint64_t left_ = kDecodeBudget;
    size_t taken_ = 0;
    size_t opens_ = 0;
    size_t largeOpens_ = 0;
    uint64_t width_ = 0, height_ = 0;  // of the last picture taken
};

// The picture header's fields, read plainly from its layout (start code, version, temporal
// reference, size code, custom size, picture type), independent of the decoder's reader.
struct HeaderReading {
    bool valid;  // a picture start of a version the decoder reads
    uint32_t type;
    uint32_t width;
    uint32_t height;
};

inline HeaderReading ReadHeader(const unsigned char* data, size_t size) {
    // Reads MSB first; a read of more bits than are left gives 0 and consumes nothing, as the
    // decoder's FIFO does, so later shorter fields may still be read.
    struct BitReader {
        const unsigned char* data;
        size_t bits;
        size_t pos = 0;

        uint32_t Read(unsigned count) {
            if (bits - pos < count) return 0;
            uint32_t value = 0;
            for (unsigned i = 0; i < count; ++i, ++pos)
                value = (value << 1) | ((data[pos >> 3] >> (7 - (pos & 7))) & 1u);
            return value;
        }
    };
    constexpr uint32_t kSizes[5][2] = {{352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}};
    BitReader bits{data, size * 8};
    if (size * 8 < 17 || bits.Read(17) != 1) return {false, 0, 0, 0};
    if (bits.Read(5) > 1) return {false, 0, 0, 0};
    bits.Read(8);
    const uint32_t code = bits.Read(3);
    if (code == 7) return {false, 0, 0, 0};
    HeaderReading h{true, 0, 0, 0};
    if (code <= 1) {
        h.width = bits.Read(code == 0 ? 8 : 16);
        h.height = bits.Read(code == 0 ? 8 : 16);
    } else {
        h.width = kSizes[code - 2][0];
        h.height = kSizes[code - 2][1];
    }
    h.type = bits.Read(2);
    return h;
}

// Checks that every sample of a plane is addressable, so a wrong pointer or stride is caught.
// Under AddressSanitizer one query per row does it; elsewhere every sample is read.
inline void CheckPlane(const unsigned char* plane, int width, int height, int stride) {
    volatile unsigned sink = 0;
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = plane + std::ptrdiff_t(y) * stride;
#ifdef QUENVER_FUZZ_ASAN
        QUENVER_FUZZ_CHECK(__asan_region_is_poisoned(const_cast<unsigned char*>(row), size_t(width)) == nullptr);
#else
        for (int x = 0; x < width; ++x) sink = sink + row[x];
#endif
    }
    (void)sink;
}

}  // namespace quenver::fuzz

#endif
