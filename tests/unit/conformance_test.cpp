// Conformance: the bundled streams decode frame by frame to the recorded pictures. The hash
// covers every visible sample of every decoded picture, so any change in any kernel variant
// that alters a single output byte shows here.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quenver/decoder.h"
#include "support/sample_streams.h"
#include "support/test_allocator.h"

namespace {

struct Conformance {
    const char* stream;
    int width, height;
    int frames;
    uint64_t hash;
};

// FNV-1a over the bytes.
void Hash(uint64_t* h, const unsigned char* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) *h = (*h ^ bytes[i]) * 0x100000001B3ull;
}

uint64_t DecodeAll(const Conformance& c, int* decoded) {
    quenver::test::TestAllocator allocator;
    void* decoder = nullptr;
    EXPECT_EQ(H263DecompressOpen(&decoder, c.width, c.height, allocator.get()), 0);
    uint64_t h = 0xCBF29CE484222325ull;
    *decoded = 0;
    auto frames = quenver::test::ReadSampleFrames(c.stream);
    EXPECT_FALSE(frames.empty()) << c.stream;
    for (auto& frame : frames) {
        unsigned char** planes = nullptr;
        int lumaStride = 0, chromaStride = 0;
        EXPECT_EQ(H263DecompressFrame(decoder, frame.data(), int(frame.size()), &planes, &lumaStride, &chromaStride), 0)
            << c.stream << " frame " << *decoded;
        if (planes == nullptr) break;
        for (int y = 0; y < c.height; ++y) Hash(&h, planes[0] + y * lumaStride, size_t(c.width));
        for (int p = 1; p < 3; ++p) {
            for (int y = 0; y < (c.height + 1) / 2; ++y) {
                Hash(&h, planes[p] + y * chromaStride, size_t(c.width + 1) / 2);
            }
        }
        ++*decoded;
    }
    H263DecompressClose(decoder);
    return h;
}

TEST(Conformance, BundledStreamsDecodeToTheRecordedPictures) {
    const Conformance streams[] = {
        {"samples/pan-352x288.qvv", 352, 288, 30, 0x74779fad2f1d5764ull},
        {"samples/pan-176x144-v1.qvv", 176, 144, 30, 0x7e3f8ce2b3abff41ull},
    };
    for (const Conformance& c : streams) {
        int decoded = 0;
        const uint64_t h = DecodeAll(c, &decoded);
        EXPECT_EQ(decoded, c.frames) << c.stream;
        EXPECT_EQ(h, c.hash) << c.stream << ": 0x" << std::hex << h;
    }
}

}  // namespace
