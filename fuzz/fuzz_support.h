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

#include "quenver/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace quenver::fuzz {

[[noreturn]] inline void Fail(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, condition);
    std::abort();
}

#define QUENVER_FUZZ_CHECK(condition) \
    ((condition) ? void(0) : ::quenver::fuzz::Fail(#condition, __FILE__, __LINE__))

// Host allocator over malloc. Counts the blocks it has handed out, so a target can check
// that closing an object gives back everything it took. Fresh blocks hold a pattern, not
// zeros, so reads of memory never written show up as unstable results.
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

    static void* Allocate(IAllocator* allocator, unsigned int size) {
        if (size > kLargestBlock) return nullptr;
        void* block = std::malloc(size == 0 ? 1 : size);
        if (block == nullptr) return nullptr;
        std::memset(block, 0xA5, size);
        ++reinterpret_cast<FuzzAllocator*>(allocator)->outstanding_;
        return block;
    }
    static void Free(IAllocator* allocator, void* block) {
        if (block == nullptr) return;
        std::free(block);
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

// Frames of a multi-frame input are separated by these four bytes.
constexpr unsigned char kFrameSeparator[4] = {'Q', 'V', 'F', 'R'};

struct Span {
    const uint8_t* data;
    size_t size;
};

// Splits data at every separator; at most maxFrames pieces (the last takes the rest).
inline std::vector<Span> SplitFrames(const uint8_t* data, size_t size, size_t maxFrames) {
    std::vector<Span> frames;
    size_t start = 0;
    for (size_t i = 0; i + sizeof kFrameSeparator <= size && frames.size() + 1 < maxFrames;) {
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

// Pictures a target decodes are capped at the area of 352 x 288 samples. Larger ones cost
// milliseconds a frame under the sanitizers and reach no code a smaller one of the same shape
// does not; sizes the decoder refuses (a side above kQuenverMaxDimension) stay reachable
// whenever the area is small.
constexpr uint64_t kLargestArea = 352u * 288u;
inline bool WithinAreaCap(uint64_t width, uint64_t height) { return width * height <= kLargestArea; }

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
            for (unsigned i = 0; i < count; ++i, ++pos) value = (value << 1) | ((data[pos >> 3] >> (7 - (pos & 7))) & 1u);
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

// Reads every sample of a plane, so a wrong pointer or stride is caught by the sanitizer.
inline unsigned SumPlane(const unsigned char* plane, int width, int height, int stride) {
    unsigned sum = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) sum += plane[std::ptrdiff_t(y) * stride + x];
    }
    return sum;
}

}  // namespace quenver::fuzz

#endif
