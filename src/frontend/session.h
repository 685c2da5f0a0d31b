// The decompressor object's operations in the front end's own terms: a context slot that is
// re-created when a frame of another size arrives, frames as bytes without the host's
// frame-type byte, coordinates and sizes as plain integers. The host binding translates its
// records into these calls.
#ifndef QUENVER_FRONTEND_SESSION_H
#define QUENVER_FRONTEND_SESSION_H

#include <cstdint>

#include "quenver/color.h"
#include "quenver/decompress.h"

namespace quenver::detail {

// Opens a context for width x height into *slot. The new context is opened before the old one
// is closed, so a failed open (no memory, a refused size) keeps the old context and its
// reference picture. Returns the new context or null.
DecompressContext* ReplaceContext(DecompressContext** slot, IAllocator* allocator, int width, int height);
void CloseContext(DecompressContext** slot);

// True when the picture is intra or its header cannot be read.
bool IsKeyFrame(DecompressContext* context, const unsigned char* data, uint64_t size);

// The size the picture's header claims, 0 x 0 when it cannot be read.
void ClaimedSize(DecompressContext* context, const unsigned char* data, uint64_t size, uint32_t* width,
                 uint32_t* height);

// A caller's BGRA image for the decoded picture: its size must be the picture's.
struct SessionImage_t {
    unsigned char* pixels;
    int64_t width;
    int64_t height;
    int32_t rowBytes;
};

// What a session decode reports: whether it decoded, and the size the header claimed when the
// decode got as far as trying.
struct SessionResult_t {
    bool decoded;
    bool sizeKnown;
    uint32_t width;
    uint32_t height;
};

// Keeps a deblocking method (0..2) in the context's settings.
void SetSessionDeblocking(DecompressContext* context, int method);

// Decodes the picture into the context (and into image, when not null), re-creating the
// context once when the frame has another size.
SessionResult_t DecodeSessionFrame(DecompressContext** slot, IAllocator* allocator, const unsigned char* data,
                                   uint64_t size, const SessionImage_t* image);

// Blits with coordinates beyond int: clamped, so they stay outside the picture.
void SessionBlit32(DecompressContext* context, int64_t x, int64_t y, int count, unsigned int* out);
void SessionBlit32Single(DecompressContext* context, int64_t x, int64_t y, unsigned int* out);
void SessionBlit16(DecompressContext* context, int64_t x, int64_t y, int count, unsigned short* out,
                   EPixelFormat format);
void SessionBlit16Single(DecompressContext* context, int64_t x, int64_t y, unsigned short* out, EPixelFormat format);

}  // namespace quenver::detail

#endif
