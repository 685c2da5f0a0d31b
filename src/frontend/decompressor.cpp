// QuenverVideoDecompressor: the host's decompressor operations on top of the decompression
// API. Translates the host records, strips the frame-type byte and re-creates the context
// when a frame of another size arrives.
#include <climits>
#include <cstdint>
#include <cstring>

#include "quenver/color.h"
#include "quenver/decoder.h"
#include "quenver/decompress.h"
#include "quenver/host.h"

namespace {

constexpr int kCodecSubTypeQuenver = 2;
constexpr int kInitialWidth = 128;
constexpr int kInitialHeight = 96;
// Bits 1..3 of the host's deblocking request.
constexpr unsigned long kDeblockMask = 14;
constexpr unsigned long kDeblockWeak = 2;
// Host frames start with a frame-type byte unless embedded; a high nibble of 0 is no frame.
constexpr unsigned char kFrameTypeShift = 4;
constexpr int kWidenChunk = 64;

// Host coordinates are longs; values beyond int are outside any picture, and clamping keeps
// them outside, so the blitters see them as such instead of a wrapped value.
int ClampToInt(int64_t value) {
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return int(value);
}

EPixelFormat PixelFormatOf(long code) {
    static constexpr EPixelFormat kFormats[3] = {kPixelFormatRGB555, kPixelFormatRGB565, kPixelFormatARGB4444};
    if (code < 4 || code > 6) return kPixelFormatRGB555;
    return kFormats[code - 4];
}

constexpr bool kNarrowLong = sizeof(unsigned long) == sizeof(unsigned int);

// The host's output elements are unsigned long. Where that is the 32-bit word the blitters
// write, the buffer is passed through; on a 64-bit build each pixel goes through a small
// stack buffer and is widened into its own element.
void BlitSpan32(void* context, long x, long y, int count, unsigned long* out) {
    const int column = ClampToInt(x);
    const int row = ClampToInt(y);
    if (kNarrowLong) {
        BlitYUVto32(context, column, row, count, reinterpret_cast<unsigned int*>(out));
        return;
    }
    unsigned int buffer[kWidenChunk];
    for (int done = 0; done < count;) {
        const int n = count - done < kWidenChunk ? count - done : kWidenChunk;
        BlitYUVto32(context, ClampToInt(int64_t(column) + done), row, n, buffer);
        for (int i = 0; i < n; ++i) out[done + i] = buffer[i];
        done += n;
    }
}

void BlitSingle32(void* context, long x, long y, unsigned long* out) {
    if (kNarrowLong) {
        BlitYUVto32Single(context, ClampToInt(x), ClampToInt(y), reinterpret_cast<unsigned int*>(out));
        return;
    }
    unsigned int pixel = 0;
    BlitYUVto32Single(context, ClampToInt(x), ClampToInt(y), &pixel);
    *out = pixel;
}

bool IsFrameTypeByte(unsigned char value) { return (value >> kFrameTypeShift) != 0; }

// The host's one-byte flag, read as a byte: any non-zero value means embedded, and a value
// other than 0 or 1 is not a bool the program may load.
bool IsEmbedded(const IVideoDecompressDataStruct& record) {
    unsigned char byte;
    std::memcpy(&byte, &record.isEmbedded, 1);
    return byte != 0;
}

}  // namespace

IVideoDecompressor::~IVideoDecompressor() = default;

QuenverVideoDecompressor::QuenverVideoDecompressor(IAllocator* allocatorIn) : context(nullptr), allocator(allocatorIn) {
    Create(kInitialWidth, kInitialHeight);
}

QuenverVideoDecompressor::~QuenverVideoDecompressor() { Destroy(); }

// The new context is opened before the old one is closed: when the open fails (no memory, a
// refused size) the object keeps decoding with its old context and reference picture.
DecompressContext* QuenverVideoDecompressor::Create(int width, int height) {
    void* fresh = DecompressOpen(width, height, allocator);
    if (fresh == nullptr) return nullptr;
    Destroy();
    context = static_cast<DecompressContext*>(fresh);
    return context;
}

void QuenverVideoDecompressor::Destroy() {
    if (context == nullptr) return;
    DecompressClose(context);
    context = nullptr;
}

int QuenverVideoDecompressor::CodecSubType(unsigned long index) { return index == 0 ? kCodecSubTypeQuenver : -1; }

int QuenverVideoDecompressor::EmbeddedIsKeyFrame(const unsigned char* data, unsigned long size, bool) {
    if (context == nullptr) return 0;
    // A header that cannot be read leaves the type at 0 (intra), and the answer is yes.
    unsigned int type = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    if (data != nullptr && size <= kQuenverMaxFrameBytes) {
        DecompressGetFrameAttributes(context, const_cast<unsigned char*>(data), unsigned(size), &type, &width,
                                     &height);
    }
    return type == kPictureIntra ? 1 : 0;
}

int QuenverVideoDecompressor::DecompressFrame(IVideoDecompressDataStruct* record) {
    if (record == nullptr || record->data == nullptr) return 0;
    // Sizes are checked before any byte is read; with a frame-type byte the picture is one
    // byte shorter than the host's size.
    if (IsEmbedded(*record)) {
        if (record->size > kQuenverMaxFrameBytes) return 0;
    } else {
        if (record->size == 0 || record->size - 1 > kQuenverMaxFrameBytes) return 0;
        if (!IsFrameTypeByte(record->data[0])) return 0;
        record->data += 1;
        record->size -= 1;
    }
    if (record->frameFlag != nullptr) *record->frameFlag = false;
    return DecompressVideo(record);
}

int QuenverVideoDecompressor::DecompressVideo(IVideoDecompressDataStruct* record) {
    if (context == nullptr || record == nullptr || record->data == nullptr) return 0;
    if (record->size > kQuenverMaxFrameBytes) return 0;
    if (record->deblockRequest != 0) {
        const unsigned long m = record->deblockRequest & kDeblockMask;
        DecompressSettings_t settings;
        settings.size = sizeof(DecompressSettings_t);
        settings.deblockingMethod = m == 0 ? 0 : (m == kDeblockWeak ? 1 : 2);
        DecompressSetSettings(context, &settings);
    }
    auto* data = const_cast<unsigned char*>(record->data);
    const auto size = static_cast<unsigned int>(record->size);
    // A re-created context has exactly the frame's size, so a second pass cannot meet 30 again;
    // the bound only makes that explicit.
    for (int pass = 0; pass < 2; ++pass) {
        unsigned int type = 0;
        unsigned int width = 0;
        unsigned int height = 0;
        DecompressGetFrameAttributes(context, data, size, &type, &width, &height);
        int result;
        if (record->pixels != nullptr) {
            if (record->width == nullptr || record->height == nullptr) return 0;
            if (int64_t(*record->height) != int64_t(height) || int64_t(*record->width) != int64_t(width)) return 0;
            if (record->rowBytes < INT32_MIN || record->rowBytes > INT32_MAX) return 0;
            QVImage_t image;
            image.format = kImageFormatBGRA32;
            image.width = int32_t(width);
            image.height = int32_t(height);
            image.bottomUp = 0;
            image.rowBytes = int32_t(record->rowBytes);
            image.pixels = record->pixels;
            result = ::DecompressFrame(context, data, size, &image);
        } else {
            result = ::DecompressFrame(context, data, size, nullptr);
        }
        if (record->height != nullptr) *record->height = long(height);
        if (record->width != nullptr) *record->width = long(width);
        if (result == kQuenverOk) return 1;
        if (result != kQuenverErrorSizeChanged || pass > 0) return 0;
        // A header cut short reads its size as 0 x 0; trading the context (and the reference
        // picture) for an empty one would only lose the stream, so such a frame just fails.
        if (width == 0 && height == 0) return 0;
        if (Create(int(width), int(height)) == nullptr) return 0;
    }
    return 0;
}

int QuenverVideoDecompressor::BlitTo32(IVideoBlitTo32Struct* record) {
    if (context == nullptr || record == nullptr || record->out == nullptr) return 0;
    BlitSpan32(context, record->x, record->y, record->count, record->out);
    return 1;
}

int QuenverVideoDecompressor::BlitTo32Single(IVideoBlitTo32SingleStruct* record) {
    if (context == nullptr || record == nullptr || record->out == nullptr) return 0;
    BlitSingle32(context, record->x, record->y, record->out);
    return 1;
}

int QuenverVideoDecompressor::BlitTo16(IVideoBlitTo16Struct* record) {
    if (context == nullptr || record == nullptr || record->out == nullptr) return 0;
    BlitYUVto16(context, ClampToInt(record->x), ClampToInt(record->y), record->count, record->out,
                PixelFormatOf(record->format));
    return 1;
}

int QuenverVideoDecompressor::BlitTo16Single(IVideoBlitTo16SingleStruct* record) {
    if (context == nullptr || record == nullptr || record->out == nullptr) return 0;
    BlitYUVto16Single(context, ClampToInt(record->x), ClampToInt(record->y), record->out,
                      PixelFormatOf(record->format));
    return 1;
}

int QuenverVideoDecompressor::ReservedQuery() { return 1; }

int QuenverVideoDecompressor::GetFrameDimensions(IVideoDecompressDataStruct* record) {
    if (context == nullptr || record == nullptr || IsEmbedded(*record) || record->data == nullptr) return 0;
    if (record->size == 0 || record->size - 1 > kQuenverMaxFrameBytes) return 0;
    if (!IsFrameTypeByte(record->data[0])) return 0;
    // The picture follows the frame-type byte; the record itself is left as it came.
    unsigned int type = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    DecompressGetFrameAttributes(context, const_cast<unsigned char*>(record->data + 1),
                                 static_cast<unsigned int>(record->size - 1), &type, &width, &height);
    if (record->height != nullptr) *record->height = long(height);
    if (record->width != nullptr) *record->width = long(width);
    return 1;
}
