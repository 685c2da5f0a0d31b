/*
 * Decodes frames into a context the caller holds through a slot, and serves header, settings and
 * blit calls on such a context. DecodeSessionFrame parses the header with the slot's decoder,
 * checks the caller's image against it and passes the parsed frame to DecodePolicyFrame, which may
 * install another context in the slot. The replaced context is closed before the call returns, so
 * a context pointer copied from the slot earlier must not be used after a decode.
 */
#include "frontend/session.h"

#include <climits>

#include "frontend/context_record.h"
#include "frontend/size_policy.h"
#include "quenver/decoder.h"

namespace quenver::detail {

namespace {

// A plain cast could bring a far coordinate back into the picture: 4294967296 would typically
// become 0, while here it becomes 2147483647.
int ClampToInt(int64_t value) {
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return int(value);
}

}  // namespace

DecompressContext* ReplaceContext(DecompressContext** slot, IAllocator* allocator, int width, int height) {
    void* fresh = DecompressOpen(width, height, allocator);
    if (fresh == nullptr) return nullptr;
    CloseContext(slot);
    *slot = static_cast<DecompressContext*>(fresh);
    return *slot;
}

// The slot is cleared after the close, so a second call finds null and does nothing.
void CloseContext(DecompressContext** slot) {
    if (*slot == nullptr) return;
    DecompressClose(*slot);
    *slot = nullptr;
}

bool IsKeyFrame(DecompressContext* context, const unsigned char* data, uint64_t size) {
    // A header that cannot be read leaves the type at 0 (intra), and the answer is yes.
    unsigned int type = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    // The size is compared in 64 bits before it is narrowed: 4294967306 cut to 32 bits would pass
    // as 10.
    if (data != nullptr && size <= kQuenverMaxFrameBytes) {
        DecompressGetFrameAttributes(context, const_cast<unsigned char*>(data), unsigned(size), &type, &width, &height);
    }
    return type == kPictureIntra;
}

void ClaimedSize(DecompressContext* context, const unsigned char* data, uint64_t size, uint32_t* width,
                 uint32_t* height) {
    unsigned int type = 0;
    *width = 0;
    *height = 0;
    DecompressGetFrameAttributes(context, const_cast<unsigned char*>(data), static_cast<unsigned int>(size), &type,
                                 width, height);
}

void SetSessionDeblocking(DecompressContext* context, int method) {
    DecompressSettings_t settings;
    settings.size = sizeof(DecompressSettings_t);
    settings.deblockingMethod = method;
    DecompressSetSettings(context, &settings);
}

SessionResult_t DecodeSessionFrame(DecompressContext** slot, IAllocator* allocator, const unsigned char* data,
                                   uint64_t size, const SessionImage_t* image) {
    SessionResult_t outcome{false, false, 0, 0};
    if (*slot == nullptr || data == nullptr || size > kQuenverMaxFrameBytes) return outcome;
    PolicyFrame_t frame;
    // This parses on the slot's own decoder, so nothing may use that context until
    // DecodePolicyFrame below; the claimed size comes from frame alone.
    ReadPolicyFrame(*slot, data, size, &frame);
    const uint32_t width = ClaimedWidth(frame);
    const uint32_t height = ClaimedHeight(frame);
    QVImage_t target;
    QVImage_t* output = nullptr;
    // A refused header claims 0 x 0, so with an image of real size the call ends here and
    // sizeKnown stays false; without an image it goes on and reports 0 x 0 as known.
    if (image != nullptr) {
        // The host's image must have the picture's size; otherwise nothing is decoded.
        if (image->height != int64_t(height) || image->width != int64_t(width)) return outcome;
        target.format = kImageFormatBGRA32;
        target.width = int32_t(width);
        target.height = int32_t(height);
        target.bottomUp = 0;
        target.rowBytes = image->rowBytes;
        target.pixels = image->pixels;
        output = &target;
    }
    // A size change opens the new context before the old one goes; a refused one (no size in
    // the header, out of range, no memory) keeps the old context and its reference picture.
    // Deblocking settings stay with the context they were set on.
    FirstContext_t first{false, false, 0, false, 0, false};
    PolicyStep_t step;
    const int result = DecodePolicyFrame(slot, allocator, DefaultSizeLimits(), first, &frame, output, &step);
    // No planes are handed out here, so the replaced context can go at once instead of waiting for
    // a later call.
    DecompressClose(step.replaced);
    outcome.sizeKnown = true;
    outcome.width = width;
    outcome.height = height;
    outcome.decoded = result == kQuenverOk;
    return outcome;
}

// Only the start position is clamped; count and out go through as given.
void SessionBlit32(DecompressContext* context, int64_t x, int64_t y, int count, unsigned int* out) {
    BlitYUVto32(context, ClampToInt(x), ClampToInt(y), count, out);
}

void SessionBlit32Single(DecompressContext* context, int64_t x, int64_t y, unsigned int* out) {
    BlitYUVto32Single(context, ClampToInt(x), ClampToInt(y), out);
}

void SessionBlit16(DecompressContext* context, int64_t x, int64_t y, int count, unsigned short* out,
                   EPixelFormat format) {
    BlitYUVto16(context, ClampToInt(x), ClampToInt(y), count, out, format);
}

void SessionBlit16Single(DecompressContext* context, int64_t x, int64_t y, unsigned short* out, EPixelFormat format) {
    BlitYUVto16Single(context, ClampToInt(x), ClampToInt(y), out, format);
}

}  // namespace quenver::detail
