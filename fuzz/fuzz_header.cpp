// Picture header target: GetFrameAttributes on arbitrary bytes, checked against a plain
// reading of the header layout, and against the frame driver on the same bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "quenver/decoder.h"

namespace {

using quenver::fuzz::FuzzAllocator;
using quenver::fuzz::HeapCopy;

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

struct Expected {
    int result;
    uint32_t type;
    uint32_t width;
    uint32_t height;
};

Expected ParseHeader(const unsigned char* data, size_t size) {
    constexpr uint32_t kSizes[5][2] = {{352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}};
    BitReader bits{data, size * 8};
    if (size * 8 < 17 || bits.Read(17) != 1) return {kQuenverErrorBadData, 0, 0, 0};
    if (bits.Read(5) > 1) return {kQuenverErrorBadData, 0, 0, 0};
    bits.Read(8);
    const uint32_t code = bits.Read(3);
    if (code == 7) return {kQuenverErrorBadData, 0, 0, 0};
    Expected e{kQuenverOk, 0, 0, 0};
    if (code <= 1) {
        e.width = bits.Read(code == 0 ? 8 : 16);
        e.height = bits.Read(code == 0 ? 8 : 16);
    } else {
        e.width = kSizes[code - 2][0];
        e.height = kSizes[code - 2][1];
    }
    e.type = bits.Read(2);
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    FuzzAllocator allocator;
    void* decoder = nullptr;
    // A decoder with no macroblocks: the driver below stops after the header for any
    // picture of another size and decodes nothing for 0 x 0.
    QUENVER_FUZZ_CHECK(H263DecompressOpen(&decoder, 0, 0, allocator.get()) == kQuenverOk);
    HeapCopy copy(data, size);
    const Expected expected = ParseHeader(copy.data(), copy.size());

    unsigned int type = 99, width = 99, height = 99;
    const int result = GetFrameAttributes(decoder, copy.data(), unsigned(copy.size()), &type, &width, &height);
    QUENVER_FUZZ_CHECK(result == expected.result);
    if (result == kQuenverOk) {
        QUENVER_FUZZ_CHECK(type == expected.type && width == expected.width && height == expected.height);
    } else {
        QUENVER_FUZZ_CHECK(type == 99 && width == 99 && height == 99);
    }
    QUENVER_FUZZ_CHECK(GetFrameAttributes(decoder, copy.data(), unsigned(copy.size()), nullptr, nullptr, nullptr) ==
                       result);

    const int decoded = H263DecompressFrame(decoder, copy.data(), int(copy.size()), nullptr, nullptr, nullptr);
    if (result != kQuenverOk) {
        QUENVER_FUZZ_CHECK(decoded == result);
    } else if (width != 0 || height != 0) {
        QUENVER_FUZZ_CHECK(decoded == kQuenverErrorSizeChanged);
    } else {
        QUENVER_FUZZ_CHECK(decoded == kQuenverOk || decoded == kQuenverErrorDataEnded);
    }
    H263DecompressClose(decoder);
    QUENVER_FUZZ_CHECK(allocator.outstanding() == 0);
    return 0;
}
