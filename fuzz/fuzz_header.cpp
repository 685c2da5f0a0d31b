// Picture header target: GetFrameAttributes on arbitrary bytes, checked against a plain
// reading of the header layout, and against the frame driver on the same bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "quenver/decoder.h"

namespace {

using quenver::fuzz::FuzzAllocator;
using quenver::fuzz::HeapCopy;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    FuzzAllocator allocator;
    void* decoder = nullptr;
    // A decoder with no macroblocks: the driver below stops after the header for any
    // picture of another size and decodes nothing for 0 x 0.
    QUENVER_FUZZ_CHECK(H263DecompressOpen(&decoder, 0, 0, allocator.get()) == kQuenverOk);
    HeapCopy copy(data, size);
    const quenver::fuzz::HeaderReading expected = quenver::fuzz::ReadHeader(copy.data(), copy.size());

    unsigned int type = 99, width = 99, height = 99;
    const int result = GetFrameAttributes(decoder, copy.data(), unsigned(copy.size()), &type, &width, &height);
    QUENVER_FUZZ_CHECK(result == (expected.valid ? kQuenverOk : kQuenverErrorBadData));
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
