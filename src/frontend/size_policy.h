// The one policy for a picture of another size, shared by the stream API and the host
// binding's session: a picture that gives a real size within the limits gets a new context of
// that size, opened before the old one is given up and carrying its inspection and kernel
// choice; a header that gives no size (cut short, or 0 x 0), a size beyond the limits, or a new
// context that cannot be had is refused with its own result, and the old context stays with its
// pictures.
#ifndef QUENVER_FRONTEND_SIZE_POLICY_H
#define QUENVER_FRONTEND_SIZE_POLICY_H

#include <cstdint>

#include "decoder/frame_driver.h"
#include "quenver/decompress.h"

namespace quenver::detail {

struct SizeLimits_t {
    uint32_t maxWidth;
    uint32_t maxHeight;
    uint64_t maxPixels;
};

// QUENVER_MAX_DIMENSION both ways.
SizeLimits_t DefaultSizeLimits();

// What a stream's first context is opened with; later contexts copy the one they replace.
struct FirstContext_t {
    bool inspect;
    bool setCpuFlags;
    unsigned cpuFlags;
    bool syntax;      // syntax accounting (which brings inspection)
    int deblockMode;  // kQuenverDeblock...
    bool conceal;
};

// One compressed frame with its header parsed, on the slot's context (or, without one, on a
// reader of its own).
struct PolicyFrame_t {
    unsigned char* data;
    unsigned int size;
    bool acceptable;    // data present and at most kQuenverMaxFrameBytes bytes
    bool parsedOnSlot;  // parsed with the slot's context's decoder, which nothing may use until
                        // DecodePolicyFrame
    ParsedFrame_t parsed;
};

void ReadPolicyFrame(DecompressContext* context, const unsigned char* data, uint64_t size, PolicyFrame_t* frame);

// The header's size, 0 x 0 when the header was refused.
inline uint32_t ClaimedWidth(const PolicyFrame_t& frame) {
    return frame.parsed.result == kQuenverOk ? frame.parsed.header.width : 0;
}
inline uint32_t ClaimedHeight(const PolicyFrame_t& frame) {
    return frame.parsed.result == kQuenverOk ? frame.parsed.header.height : 0;
}

struct PolicyStep_t {
    // The context a size change replaced: the caller releases it (at once, or when the
    // pictures it handed out are no longer needed). Null when there was no size change.
    DecompressContext* replaced;
    // A new context was installed in the slot (the first one, or for a new size).
    bool opened;
    // The picture layer ran on the slot's context, so a failure may have written its current
    // buffer; false for a refused frame.
    bool decodeRan;
    // The slot's decoder's current buffer before the decode.
    int bufferBefore;
};

// Decodes a frame read by ReadPolicyFrame on the same slot (nothing in between) into the slot's
// context, or into a new context that a size change installs in the slot. `image` is handed to
// DecompressFrame's conversion as it is. Results: DecompressFrame's for a frame of the slot's
// size; for another size kQuenverErrorNoPictureSize, kQuenverErrorPictureTooLarge or
// kQuenverErrorAllocation (nothing changed, the refusal noted in the slot context's inspection
// records), or the decode's result on the new context; never kQuenverErrorSizeChanged.
int DecodePolicyFrame(DecompressContext** slot, IAllocator* allocator, const SizeLimits_t& limits,
                      const FirstContext_t& first, PolicyFrame_t* frame, QVImage_t* image, PolicyStep_t* step);

}  // namespace quenver::detail

#endif
