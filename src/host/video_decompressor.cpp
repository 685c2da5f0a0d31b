// QuenverVideoDecompressor: the host's decompressor operations, translated from the host's
// records into the front end's session calls. Here live the host's conventions: the
// frame-type byte in front of a frame, the one-byte embedded flag, long coordinates and sizes,
// unsigned long pixels, the deblocking request bits and the 16-bit format codes.
#include <climits>
#include <cstdint>
#include <cstring>

#include "frontend/session.h"
#include "quenver/decoder.h"
#include "quenver/host.h"

namespace {

using quenver::detail::SessionImage_t;
using quenver::detail::SessionResult_t;

constexpr int kCodecSubTypeQuenver = 2;
constexpr int kInitialWidth = 128;
constexpr int kInitialHeight = 96;
// Bits 1..3 of the host's deblocking request.
constexpr unsigned long kDeblockMask = 14;
constexpr unsigned long kDeblockWeak = 2;
// Host frames start with a frame-type byte unless embedded; a high nibble of 0 is no frame.
constexpr unsigned char kFrameTypeShift = 4;
constexpr int kWidenChunk = 64;

EPixelFormat PixelFormatOf(long code) {
    static constexpr EPixelFormat kFormats[3] = {kPixelFormatRGB555, kPixelFormatRGB565, kPixelFormatARGB4444};
    if (code < 4 || code > 6) return kPixelFormatRGB555;
    return kFormats[code - 4];
}

// The deblocking method of a non-zero request: 0 none, 1 for the weak filter, 2 otherwise.
int DeblockingMethodOf(unsigned long request) {
    const unsigned long m = request & kDeblockMask;
    return m == 0 ? 0 : (m == kDeblockWeak ? 1 : 2);
}

constexpr bool kNarrowLong = sizeof(unsigned long) == sizeof(unsigned int);

// The host's output elements are unsigned long. Where that is the 32-bit word the blitters
// write, the buffer is passed through; on a 64-bit build each pixel goes through a small
// stack buffer and is widened into its own element.
void BlitSpan32(DecompressContext* context, long x, long y, int count, unsigned long* out) {
    if (kNarrowLong) {
        quenver::detail::SessionBlit32(context, x, y, count, reinterpret_cast<unsigned int*>(out));
        return;
    }
    unsigned int buffer[kWidenChunk];
    for (int done = 0; done < count;) {
        const int n = count - done < kWidenChunk ? count - done : kWidenChunk;
        quenver::detail::SessionBlit32(context, int64_t(x) + done, y, n, buffer);
        for (int i = 0; i < n; ++i) out[done + i] = buffer[i];
        done += n;
    }
}

void BlitSingle32(DecompressContext* context, long x, long y, unsigned long* out) {
    if (kNarrowLong) {
        quenver::detail::SessionBlit32Single(context, x, y, reinterpret_cast<unsigned int*>(out));
        return;
    }
    unsigned int pixel = 0;
    quenver::detail::SessionBlit32Single(context, x, y, &pixel);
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

DecompressContext* QuenverVideoDecompressor::Create(int width, int height) {
    return quenver::detail::ReplaceContext(&context, allocator, width, height);
}

void QuenverVideoDecompressor::Destroy() { quenver::detail::CloseContext(&context); }

int QuenverVideoDecompressor::CodecSubType(unsigned long index) { return index == 0 ? kCodecSubTypeQuenver : -1; }

int QuenverVideoDecompressor::EmbeddedIsKeyFrame(const unsigned char* data, unsigned long size, bool) {
    if (context == nullptr) return 0;
    return quenver::detail::IsKeyFrame(context, data, size) ? 1 : 0;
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
        quenver::detail::SetSessionDeblocking(context, DeblockingMethodOf(record->deblockRequest));
    }
    SessionImage_t image{};
    if (record->pixels != nullptr) {
        if (record->width == nullptr || record->height == nullptr) return 0;
        if (record->rowBytes < INT32_MIN || record->rowBytes > INT32_MAX) return 0;
        image = SessionImage_t{record->pixels, int64_t(*record->width), int64_t(*record->height),
                               int32_t(record->rowBytes)};
    }
    const SessionResult_t r = quenver::detail::DecodeSessionFrame(&context, allocator, record->data, record->size,
                                                                  record->pixels != nullptr ? &image : nullptr);
    if (r.sizeKnown) {
        if (record->height != nullptr) *record->height = long(r.height);
        if (record->width != nullptr) *record->width = long(r.width);
    }
    return r.decoded ? 1 : 0;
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
    quenver::detail::SessionBlit16(context, record->x, record->y, record->count, record->out,
                                   PixelFormatOf(record->format));
    return 1;
}

int QuenverVideoDecompressor::BlitTo16Single(IVideoBlitTo16SingleStruct* record) {
    if (context == nullptr || record == nullptr || record->out == nullptr) return 0;
    quenver::detail::SessionBlit16Single(context, record->x, record->y, record->out, PixelFormatOf(record->format));
    return 1;
}

int QuenverVideoDecompressor::ReservedQuery() { return 1; }

int QuenverVideoDecompressor::GetFrameDimensions(IVideoDecompressDataStruct* record) {
    if (context == nullptr || record == nullptr || IsEmbedded(*record) || record->data == nullptr) return 0;
    if (record->size == 0 || record->size - 1 > kQuenverMaxFrameBytes) return 0;
    if (!IsFrameTypeByte(record->data[0])) return 0;
    // The picture follows the frame-type byte; the record itself is left as it came.
    uint32_t width = 0;
    uint32_t height = 0;
    quenver::detail::ClaimedSize(context, record->data + 1, record->size - 1, &width, &height);
    if (record->height != nullptr) *record->height = long(height);
    if (record->width != nullptr) *record->width = long(width);
    return 1;
}
