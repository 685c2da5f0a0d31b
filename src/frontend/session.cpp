#include "frontend/session.h"

#include <climits>

#include "frontend/context_record.h"
#include "quenver/decoder.h"

namespace quenver::detail {

namespace {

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
    if (data != nullptr && size <= kQuenverMaxFrameBytes) {
        DecompressGetFrameAttributes(context, const_cast<unsigned char*>(data), unsigned(size), &type, &width,
                                     &height);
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
    auto* bytes = const_cast<unsigned char*>(data);
    const auto length = static_cast<unsigned int>(size);
    // The header is parsed once per context and the decode goes on from it. A re-created
    // context has exactly the frame's size, so a second pass cannot meet 30 again; the bound
    // only makes that explicit.
    for (int pass = 0; pass < 2; ++pass) {
        ParsedFrame_t frame;
        ParseFrame(static_cast<DecodeInstance_t*>((*slot)->decoder), bytes, int(length), &frame);
        const uint32_t width = frame.result == kQuenverOk ? frame.header.width : 0;
        const uint32_t height = frame.result == kQuenverOk ? frame.header.height : 0;
        int result;
        if (image != nullptr) {
            if (image->height != int64_t(height) || image->width != int64_t(width)) return outcome;
            QVImage_t target;
            target.format = kImageFormatBGRA32;
            target.width = int32_t(width);
            target.height = int32_t(height);
            target.bottomUp = 0;
            target.rowBytes = image->rowBytes;
            target.pixels = image->pixels;
            result = DecompressParsedFrame(*slot, frame, &target);
        } else {
            result = DecompressParsedFrame(*slot, frame, nullptr);
        }
        outcome.sizeKnown = true;
        outcome.width = width;
        outcome.height = height;
        if (result == kQuenverOk) {
            outcome.decoded = true;
            return outcome;
        }
        if (result != kQuenverErrorSizeChanged || pass > 0) return outcome;
        // A header cut short reads its size as 0 x 0; trading the context (and the reference
        // picture) for an empty one would only lose the stream, so such a frame just fails.
        if (width == 0 && height == 0) return outcome;
        if (ReplaceContext(slot, allocator, int(width), int(height)) == nullptr) return outcome;
    }
    return outcome;
}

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
