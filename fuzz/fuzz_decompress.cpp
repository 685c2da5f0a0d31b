// Decompression API target: a context of a size chosen by the input decodes frames split from
// the input, optionally converting each into a BGRA image, and every frame is followed by
// blits at coordinates taken from the input.
//
// Input: the picture size (ReadPictureSize of fuzz_support.h: up to 128 x 128 from two side
// bytes, or up to 4096 x 4096 after a marker; frames of another size are refused), then
// pieces separated by "QVFR" (up to 48, fewer for larger pictures: the decode budget of
// fuzz_support.h). Each piece is a 12-byte request followed by the frame:
//   byte 0   flags: bit 0 convert into an image (pictures within the image cap of
//            fuzz_support.h; larger ones are decoded only), bit 1 bottom-up, bit 2 a bad image format,
//            bit 3 an image one pixel wider than the picture, bit 4 rows padded by 12 bytes,
//            bit 5 query the header first, bit 6 then decode into the alpha context too and
//            link it, bit 7 first clear the alpha link
//   byte 1   16-bit pixel format code (any value), and the settings record's size field; also
//            bits 4-5 the deblocking mode for this frame (3 counts as on), bit 6 concealment
//   bytes 2-5, 6-9   x and y of the blits (any int), little-endian
//   bytes 10-11      count of the span blits (an int16; one above 1024 is taken modulo 1025:
//                    a longer span only fills more pixels outside a picture this small)
// Checks: span blits agree with the single-pixel blits and, for a converted opaque image,
// with the image; pixels outside the picture have the fill value; the settings read back as
// last set.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "quenver/color.h"
#include "quenver/decoder.h"
#include "quenver/decompress.h"

namespace {

using quenver::fuzz::FuzzAllocator;
using quenver::fuzz::HeapCopy;

constexpr size_t kMaxFrames = 48;
constexpr size_t kRequestBytes = 12;
constexpr int kLongestSpan = 1024;
constexpr unsigned int kOutside32 = 0xFF000000u;

struct Request {
    uint8_t flags = 0;
    uint8_t format = 0;
    int32_t x = 0;
    int32_t y = 0;
    int16_t count = 0;
};

int32_t Int32At(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

bool Inside(int width, int height, int64_t x, int64_t y) { return x >= 0 && y >= 0 && x < width && y < height; }

struct Image {
    QVImage_t descriptor{};
    quenver::fuzz::HostBuffer pixels;  // exactly the image
    bool valid = false;                // a descriptor the converter must accept

    Image(const Request& r, int width, int height) : pixels(ImageBytes(r, width, height), 0xEE) {
        descriptor.format = (r.flags & 4) != 0 ? 2 : kImageFormatBGRA32;
        descriptor.width = width + ((r.flags & 8) != 0 ? 1 : 0);
        descriptor.height = height;
        descriptor.bottomUp = (r.flags & 2) != 0 ? 1 : 0;
        descriptor.rowBytes = 4 * descriptor.width + ((r.flags & 16) != 0 ? 12 : 0);
        descriptor.pixels = pixels.size() == 0 ? nullptr : pixels.data();
        valid = (r.flags & 12) == 0 && descriptor.pixels != nullptr;
    }
    static size_t ImageBytes(const Request& r, int width, int height) {
        const int rowBytes = 4 * (width + ((r.flags & 8) != 0 ? 1 : 0)) + ((r.flags & 16) != 0 ? 12 : 0);
        return size_t(rowBytes) * size_t(height);
    }
    uint32_t At(int x, int y) const {
        const int row = descriptor.bottomUp != 0 ? descriptor.height - 1 - y : y;
        uint32_t word;
        std::memcpy(&word, pixels.data() + size_t(row) * size_t(descriptor.rowBytes) + 4 * size_t(x), 4);
        return word;
    }
};

// Span and single blits at the request's coordinates; with an image, the opaque words it holds.
void Blit(void* context, const Request& r, int width, int height, bool decoded, const Image* image) {
    const int count = r.count;
    const size_t elements = count > 0 ? size_t(count) : 1;
    quenver::fuzz::OutputArray<unsigned int> out32(elements, 0x5A);
    quenver::fuzz::OutputArray<unsigned short> out16(elements, 0x5A);
    const auto format = static_cast<EPixelFormat>(int32_t(r.format));
    QUENVER_FUZZ_CHECK(BlitYUVto32(context, r.x, r.y, count, out32.data()) == 0);
    QUENVER_FUZZ_CHECK(BlitYUVto16(context, r.x, r.y, count, out16.data(), format) == 0);
    if (count <= 0) {
        QUENVER_FUZZ_CHECK(out32[0] == 0x5A5A5A5Au && out16[0] == 0x5A5A);
        return;
    }
    // Spans up to 64 pixels are compared pixel by pixel, longer ones on 32 samples.
    const int step = count > 64 ? count / 32 : 1;
    for (int i = 0; i < count; i += step) {
        const int64_t x = int64_t(r.x) + i;
        const bool inside = decoded && Inside(width, height, x, r.y);
        if (!inside) {
            QUENVER_FUZZ_CHECK(out32[size_t(i)] == kOutside32 && out16[size_t(i)] == 0);
            continue;
        }
        unsigned int single32 = 0;
        unsigned short single16 = 0;
        BlitYUVto32Single(context, int(x), r.y, &single32);
        BlitYUVto16Single(context, int(x), r.y, &single16, format);
        QUENVER_FUZZ_CHECK(single32 == out32[size_t(i)] && single16 == out16[size_t(i)]);
        if (image != nullptr) QUENVER_FUZZ_CHECK(image->At(int(x), r.y) == out32[size_t(i)]);
    }
    unsigned int single32 = 0;
    BlitYUVto32Single(context, r.x, r.y, &single32);
    if (!decoded || !Inside(width, height, r.x, r.y)) QUENVER_FUZZ_CHECK(single32 == kOutside32);
}

bool IsResultCode(int result) {
    return result == kQuenverOk || result == kQuenverErrorDataEnded || result == kQuenverErrorBadData ||
           result == kQuenverErrorSizeChanged || result == kQuenverErrorMacroblockType;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const quenver::fuzz::PictureSize picture = quenver::fuzz::ReadPictureSize(data, size);
    if (size < picture.bytes) return 0;
    const int width = picture.width;
    const int height = picture.height;
    const bool imageFits = quenver::fuzz::WithinImageCap(uint64_t(width), uint64_t(height));
    FuzzAllocator allocator;
    void* context = DecompressOpen(width, height, allocator.get());
    QUENVER_FUZZ_CHECK(context != nullptr);
    // The alpha context is opened by the first piece that decodes into it: most inputs have
    // none, and an open and close under the sanitizers cost more than many small decodes.
    void* alpha = nullptr;
    bool decoded = false;
    bool alphaLinked = false;
    quenver::fuzz::DecodeBudget budget;
    int32_t method = 0;  // the settings' deblocking method last set
    for (const auto& piece : quenver::fuzz::SplitFrames(data + picture.bytes, size - picture.bytes, kMaxFrames)) {
        uint8_t header[kRequestBytes] = {};
        std::memcpy(header, piece.data, piece.size < kRequestBytes ? piece.size : kRequestBytes);
        Request r;
        r.flags = header[0];
        r.format = header[1];
        r.x = Int32At(header + 2);
        r.y = Int32At(header + 6);
        r.count = int16_t(uint16_t(header[10] | header[11] << 8));
        if (r.count > kLongestSpan) r.count = int16_t(r.count % (kLongestSpan + 1));
        // A piece may decode in both contexts; concealment and the post-filter cost samples.
        const bool perSample = (r.format & (48 | 64)) != 0;
        if (!budget.Take(uint64_t(width), uint64_t(height), perSample, (r.flags & 64) != 0 ? 2 : 1)) break;
        const size_t skip = piece.size < kRequestBytes ? piece.size : kRequestBytes;
        HeapCopy frame(piece.data + skip, piece.size - skip);

        DecompressSettings_t settings{r.format, int32_t(r.flags)};
        QUENVER_FUZZ_CHECK(DecompressSetSettings(context, &settings) == (r.format == 8 ? 0 : kQuenverErrorSettings));
        if (r.format == 8) method = int32_t(r.flags);
        DecompressSettings_t read{r.format, -1};
        QUENVER_FUZZ_CHECK(DecompressGetSettings(context, &read) == (r.format == 8 ? 0 : kQuenverErrorSettings));
        QUENVER_FUZZ_CHECK(read.deblockingMethod == (r.format == 8 ? method : -1));
        const int deblock = DecompressSetDeblocking(context, (r.format >> 4 & 3) == 3 ? 1 : r.format >> 4 & 3);
        QUENVER_FUZZ_CHECK(deblock == kQuenverOk || deblock == kQuenverErrorAllocation);
        QUENVER_FUZZ_CHECK(DecompressSetConcealment(context, r.format & 64) == kQuenverOk);
        if ((r.flags & 32) != 0) {
            unsigned int type = 0, w = 0, h = 0;
            const int result = DecompressGetFrameAttributes(context, frame.data(), unsigned(frame.size()), &type, &w,
                                                            &h);
            QUENVER_FUZZ_CHECK(result == kQuenverOk || result == kQuenverErrorBadData);
        }
        if ((r.flags & 128) != 0) {
            QUENVER_FUZZ_CHECK(DecompressSetAlpha(context, nullptr) == 0);
            alphaLinked = false;
        }
        // The blits are opaque; an image converted with an alpha plane carries other top bytes.
        const bool opaque = !alphaLinked;
        const bool convert = (r.flags & 1) != 0 && imageFits;
        Image image(r, convert ? width : 0, height);
        const int result = DecompressFrame(context, frame.data(), unsigned(frame.size()),
                                           convert ? &image.descriptor : nullptr);
        QUENVER_FUZZ_CHECK(IsResultCode(result));
        DecompressDamage_t damage{sizeof(DecompressDamage_t), 0, 0, 0};
        QUENVER_FUZZ_CHECK(DecompressGetDamage(context, &damage) == kQuenverOk);
        // A concealed picture is shown as a decoded one is.
        QUENVER_FUZZ_CHECK(damage.concealedMacroblocks == 0 || ((r.format & 64) != 0 && result != kQuenverOk));
        if (result == kQuenverOk || damage.concealedMacroblocks != 0) decoded = true;
        if ((r.flags & 64) != 0) {
            if (alpha == nullptr) alpha = DecompressOpen(width, height, allocator.get());
            QUENVER_FUZZ_CHECK(alpha != nullptr);
            DecompressFrame(alpha, frame.data(), unsigned(frame.size()), nullptr);
            QUENVER_FUZZ_CHECK(DecompressSetAlpha(context, alpha) == 0);
            alphaLinked = true;
        }
        const bool compare = convert && image.valid && result == kQuenverOk && opaque;
        Blit(context, r, width, height, decoded, compare ? &image : nullptr);
    }
    QUENVER_FUZZ_CHECK(DecompressClose(context) == 0);
    if (alpha != nullptr) QUENVER_FUZZ_CHECK(DecompressClose(alpha) == 0);
    QUENVER_FUZZ_CHECK(allocator.outstanding() == 0);
    return 0;
}
