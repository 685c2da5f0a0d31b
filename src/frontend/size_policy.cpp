/*
 * Takes a compressed frame from header parse to decode and decides whether the context in the slot
 * can hold it. ReadPolicyFrame bounds and parses the frame, then DecodePolicyFrame decodes it in
 * place, refuses it, or opens a matching context through OpenLike and parses the frame again
 * there. The slot changes only after the new context is fully set up, so a refusal leaves the old
 * one installed. Both calls must see the same slot, with no other use of its decoder in between.
 */
#include "frontend/size_policy.h"

#include "decoder/picture_header.h"
#include "decoder/inspect.h"
#include "decoder/decoder_instance.h"
#include "frontend/context_record.h"
#include "quenver/cpu.h"
#include "quenver/inspect.h"

namespace quenver::detail {

namespace {

DecodeInstance_t* DecoderOf(DecompressContext* context) { return static_cast<DecodeInstance_t*>(context->decoder); }

// Notes a refused frame in the context's inspection records, so that they describe this call.
void NoteRefusal(DecompressContext* context, const PolicyFrame_t& frame, int result) {
    // Without a context, or with inspection off, there is no record to write. A header goes into
    // the record only if this decoder parsed it; otherwise just the result is noted.
    if (context == nullptr) return;
    DecodeInstance_t* decoder = DecoderOf(context);
    if (InspectionRecords(decoder) == nullptr) return;
    if (frame.parsedOnSlot && frame.parsed.headerRead) {
        FinishInspection(decoder, frame.parsed.header, true, frame.parsed.headerBits, result);
    } else {
        NoteRefusedFrame(decoder, result);
    }
}

// The limits are inclusive. The product is taken in 64 bits because 65536 x 65536 would wrap to 0
// in 32 bits and pass.
bool WithinLimits(uint32_t width, uint32_t height, const SizeLimits_t& limits) {
    return width <= limits.maxWidth && height <= limits.maxHeight &&
           uint64_t(width) * uint64_t(height) <= limits.maxPixels;
}

// A context of the frame's size with the old context's inspection, post-filter, concealment
// and kernels (the first context's settings without one); null when an allocation fails.
DecompressContext* OpenLike(DecompressContext* old, const FirstContext_t& first, IAllocator* allocator, uint32_t width,
                            uint32_t height) {
    // Until this function returns, fresh belongs to it: each failed setup step below closes it,
    // and old is only read, so the caller can carry on with old.
    void* fresh = DecompressOpen(int(width), int(height), allocator);
    if (fresh == nullptr) return nullptr;
    const bool inspect = old != nullptr ? InspectionRecords(DecoderOf(old)) != nullptr : first.inspect;
    const bool syntax = old != nullptr ? DecoderOf(old)->mbSyntax != nullptr : first.syntax;
    if ((inspect && DecompressSetInspection(fresh, 1) != kQuenverOk) ||
        (syntax && DecompressSetSyntaxAccounting(fresh, 1) != kQuenverOk)) {
        DecompressClose(fresh);
        return nullptr;
    }
    const int deblockMode = old != nullptr ? DecoderOf(old)->deblockMode : first.deblockMode;
    if (deblockMode != kQuenverDeblockOff && DecompressSetDeblocking(fresh, deblockMode) != kQuenverOk) {
        DecompressClose(fresh);
        return nullptr;
    }
    if (old != nullptr ? DecoderOf(old)->conceal != 0 : first.conceal) DecompressSetConcealment(fresh, 1);
    if (old != nullptr) {
        // The old decoder's flags serve as the mask, which carries the kernel choice across size
        // changes. With no old context and setCpuFlags false, the choice made by the open stands.
        DecompressSetCpuMask(fresh, DecoderOf(old)->cpuFlags);
    } else if (first.setCpuFlags) {
        DecompressSetCpuMask(fresh, first.cpuFlags);
    }
    return static_cast<DecompressContext*>(fresh);
}

}  // namespace

// The pixel limit is the product of the two side limits, so it refuses nothing that the sides
// admit.
SizeLimits_t DefaultSizeLimits() {
    return SizeLimits_t{uint32_t(kQuenverMaxDimension), uint32_t(kQuenverMaxDimension),
                        uint64_t(kQuenverMaxDimension) * uint64_t(kQuenverMaxDimension)};
}

void ReadPolicyFrame(DecompressContext* context, const unsigned char* data, uint64_t size, PolicyFrame_t* frame) {
    *frame = PolicyFrame_t{};
    // Tested on the 64-bit size, before the narrowing below. A frame that fails keeps an empty
    // parse, and DecodePolicyFrame checks this flag before it looks at the parse.
    frame->acceptable = data != nullptr && size <= kQuenverMaxFrameBytes;
    if (!frame->acceptable) return;
    // The library only reads the frame; the decoder's signatures are not const.
    frame->data = const_cast<unsigned char*>(data);
    frame->size = unsigned(size);
    if (context != nullptr) {
        frame->parsedOnSlot = true;
        ParseFrame(DecoderOf(context), frame->data, int(frame->size), &frame->parsed);
        return;
    }
    // No decoder yet: a reader of its own over the frame.
    fifo_t fifo{};
    // This reader is local and is lost on return; only the header and its bit position survive, so
    // DecodePolicyFrame has to parse the frame again once a decoder exists.
    ParsedFrame_t& parsed = frame->parsed;
    parsed.result = ReadPictureStart(&fifo, frame->data, frame->size, &parsed.header);
    if (parsed.result != kQuenverOk) {
        // Clears fields that a failed read may have filled in part.
        parsed.header = PictureHeader_t{};
        return;
    }
    parsed.headerRead = true;
    parsed.headerBits = fifo.getBitPos;
}

int DecodePolicyFrame(DecompressContext** slot, IAllocator* allocator, const SizeLimits_t& limits,
                      const FirstContext_t& first, PolicyFrame_t* frame, QVImage_t* image, PolicyStep_t* step) {
    *step = PolicyStep_t{};
    DecompressContext* const context = *slot;
    if (!frame->acceptable) {
        if (context != nullptr) NoteRefusedFrame(DecoderOf(context), kQuenverErrorBadData);
        return kQuenverErrorBadData;
    }
    if (frame->parsed.result != kQuenverOk) {
        // Not a picture of this format: DecompressFrame's answer, which its records note.
        if (context == nullptr) return frame->parsed.result;
        return DecompressParsedFrame(context, frame->parsed, image);
    }
    const uint32_t width = frame->parsed.header.width;
    const uint32_t height = frame->parsed.header.height;
    int refusal = kQuenverOk;
    if (width == 0 && height == 0) {
        // A header cut short reads its size as 0 x 0.
        refusal = kQuenverErrorNoPictureSize;
    } else if (context != nullptr && int64_t(width) == context->width && int64_t(height) == context->height) {
        // The size match is tested before the limits, so a frame of the slot's size is decoded
        // even when the limits are smaller. The buffer index is saved before the decode, since the
        // caller needs the one the picture started with.
        step->decodeRan = true;
        step->bufferBefore = DecoderOf(context)->currentFrame;
        return DecompressParsedFrame(context, frame->parsed, image);
    } else if (!WithinLimits(width, height, limits)) {
        refusal = kQuenverErrorPictureTooLarge;
    }
    DecompressContext* fresh = nullptr;
    if (refusal == kQuenverOk) {
        fresh = OpenLike(context, first, allocator, width, height);
        // OpenLike gives null for a failed open or a failed setup step alike, so both are reported
        // as an allocation failure.
        if (fresh == nullptr) refusal = kQuenverErrorAllocation;
    }
    if (refusal != kQuenverOk) {
        NoteRefusal(context, *frame, refusal);
        return refusal;
    }
    // Ownership of the old context passes to the caller through replaced. With a 128 x 96 slot and
    // a 176 x 144 frame within the limits, replaced is the 128 x 96 context and the slot holds the
    // 176 x 144 one.
    step->replaced = context;
    step->opened = true;
    *slot = fresh;
    frame->parsedOnSlot = true;
    // The earlier parse ran on the old decoder or on a local reader, so the new decoder has not
    // read this frame yet.
    ParseFrame(DecoderOf(fresh), frame->data, int(frame->size), &frame->parsed);
    step->decodeRan = true;
    step->bufferBefore = DecoderOf(fresh)->currentFrame;
    return DecompressParsedFrame(fresh, frame->parsed, image);
}

}  // namespace quenver::detail
