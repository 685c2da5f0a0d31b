// Decoder lifecycle and the frame driver: header, size check, picture layer, error
// collection and double buffering.
#include <cstring>
#include <new>

#include "decoder/frame_driver.h"
#include "decoder/picture_header.h"
#include "decoder/decode_tables.h"
#include "decoder/inspect.h"
#include "decoder/decoder_instance.h"
#include "decoder/picture_layer.h"
#include "decoder/concealment.h"
#include "decoder/filtered_copy.h"
#include "quenver/decoder.h"
#include "quenver/memory.h"
#include "quenver/motion.h"

using namespace quenver::detail;

// Carries a decoder instance from allocation to release and turns one chunk of data into planes to
// show. A frame passes through ParseFrame and then DecodeParsedFrame, which H263DecompressFrame
// chains; the FIFO's position carries over between the two, so the instance must be left alone in
// between. Two frame buffers take turns: currentFrame names the one being written, currentFrame ^
// 1 the reference, and the index flips once a picture is accepted, unless it is disposable. When
// opening fails after the support object exists, the half-built instance goes through
// H263DecompressClose.
int H263DecompressOpen(void** out, int width, int height, IAllocator* allocator) {
    if (width < 0 || height < 0 || width > kQuenverMaxDimension || height > kQuenverMaxDimension) {
        return kQuenverErrorAllocation;
    }
    auto* instance = static_cast<DecodeInstance_t*>(IAllocator_Malloc(allocator, sizeof(DecodeInstance_t)));
    if (instance == nullptr) return kQuenverErrorAllocation;
    *instance = DecodeInstance_t{};
    // Sets stopMacroblock to -1, since 0 would name the first macroblock as the place of a
    // failure.
    ClearDamage(instance);
    SetInstanceCpuFlags(instance, CpuFlagsAtOpen());
    void* supportMemory = IAllocator_Malloc(allocator, sizeof(CQuenverSupport));
    if (supportMemory == nullptr) {
        // Only the instance exists at this point, so it is freed directly instead of through
        // H263DecompressClose.
        IAllocator_Free(instance);
        return kQuenverErrorAllocation;
    }
    instance->support = new (supportMemory) CQuenverSupport(allocator);
    AttachDecodeTables(instance);
    OpenFifo(allocator, &instance->fifo);
    // A missing FIFO is recorded rather than returned, so that it and a frame buffer failure share
    // the one cleanup below.
    int result = instance->fifo == nullptr ? kQuenverErrorAllocation : kQuenverOk;
    if (result == kQuenverOk) {
        instance->currentFrame = 0;
        instance->width = width;
        instance->height = height;
        result = AllocateFrameBuffers(instance, width, height);
    }
    if (result != kQuenverOk) {
        H263DecompressClose(instance);
        return result;
    }
    *out = instance;
    return kQuenverOk;
}

// Accepts a null handle. The order matters: ReleaseInspection frees its records through the
// support object, so that object has to outlive it, and the instance, which holds all these
// pointers, goes last.
void H263DecompressClose(void* handle) {
    auto* instance = static_cast<DecodeInstance_t*>(handle);
    if (instance == nullptr) return;
    DetachDecodeTables(instance);
    ReleaseInspection(instance);
    CloseFifo(instance->fifo);
    ReleaseFrameBuffers(instance);
    IAllocator_Free(instance->support);
    IAllocator_Free(instance);
}

// Reads the header through the instance's own FIFO, so a call between ParseFrame and
// DecodeParsedFrame would lose the position the decode continues from. The outputs are written
// only on success, and each may be null.
int GetFrameAttributes(void* handle, unsigned char* data, unsigned int size, unsigned int* pictureType,
                       unsigned int* width, unsigned int* height) {
    auto* instance = static_cast<DecodeInstance_t*>(handle);
    PictureHeader_t header;
    const int result = ReadPictureStart(instance->fifo, data, size, &header);
    if (result != kQuenverOk) return result;
    if (pictureType != nullptr) *pictureType = header.pictureType;
    if (width != nullptr) *width = header.width;
    if (height != nullptr) *height = header.height;
    return kQuenverOk;
}

namespace quenver::detail {

int ParseFrame(DecodeInstance_t* instance, unsigned char* data, int size, ParsedFrame_t* frame) {
    *frame = ParsedFrame_t{};
    // Checked before the cast below, where a size of -1 would turn into 4294967295 bytes. The FIFO
    // is left as it was.
    if (size < 0) return frame->result = kQuenverErrorBadData;
    fifo_t* fifo = instance->fifo;
    // An error left by an earlier call (a header-only query, a refused frame) belongs to that
    // call, not to this frame.
    fifo->lastError = 0;
    frame->result = ReadPictureStart(fifo, data, unsigned(size), &frame->header);
    if (frame->result != kQuenverOk) return frame->result;
    frame->headerRead = true;
    frame->headerBits = fifo->getBitPos;
    return kQuenverOk;
}

void ClearDamage(DecodeInstance_t* instance) {
    instance->stopMacroblock = -1;
    instance->stopBit = 0;
    instance->concealedMacroblocks = 0;
}

namespace {

// The post-filter runs on pictures with data, after they decoded, into a copy: the decoded
// picture stays the next one's reference.
bool DeblockApplies(const DecodeInstance_t* instance, const PictureHeader_t& header) {
    // A type 3 picture brings no new samples to filter, and without mbQuant there are no marks to
    // tell which macroblocks have edges inside.
    if (header.pictureType == kPictureEmpty || instance->mbQuant == nullptr) return false;
    return instance->deblockMode == kDeblockOn || (instance->deblockMode == kDeblockAuto && header.deblockingFlag != 0);
}

// The size check comes first, so a picture of another size changes neither the buffers nor
// currentFrame nor the outputs.
int DecodePicture(DecodeInstance_t* instance, const PictureHeader_t& header, unsigned char*** planes, int* lumaStride,
                  int* chromaStride) {
    if (header.width != uint32_t(instance->width) || header.height != uint32_t(instance->height)) {
        return kQuenverErrorSizeChanged;
    }
    unsigned char** current = instance->frame[instance->currentFrame];
    unsigned char** shown = current;
    // filteredValid tells whether filtered[k] still matches frame[k]. New data is about to
    // overwrite the frame, so the mark is dropped before decoding and stays off if the picture
    // fails; a type 3 picture writes nothing, so an existing filtered copy can be shown again.
    if (header.pictureType != kPictureEmpty) {
        instance->filteredValid[instance->currentFrame] = false;
    } else if (instance->filteredValid[instance->currentFrame]) {
        shown = instance->filtered[instance->currentFrame];
    }
    // An error the header left (its flags ran past the data) means no macroblock was read:
    // nothing to keep, so such a picture is not concealed.
    const bool headerWhole = instance->fifo->lastError == 0;
    // The test is kept in headerWhole because lastError is read again after decoding, when it no
    // longer tells whether the header or the macroblock data ran out.
    if (!headerWhole) {
        instance->stopMacroblock = 0;
        instance->stopBit = instance->fifo->getBitPos;
    }
    unsigned char** reference = instance->frame[instance->currentFrame ^ 1];
    int result = kQuenverOk;
    switch (header.pictureType) {
        case kPictureIntra:
            ForgetSameMacroblocks(instance);  // every macroblock rewritten
            result = DecodeIntraPicture(instance, &header, current);
            break;
        case kPictureInter:
        case kPictureDisposable: {
            // Clears the vectors of all macroblocks, so none from an earlier picture remains in
            // the array when this one starts.
            std::memset(instance->mbVectors, 0, size_t(instance->mbCount) * sizeof(macroblockvec_t));
            result = DecodeInterPicture(instance, &header, current, reference);
            break;
        }
        default:  // type 3: no picture data
            break;
    }
    // An error the FIFO recorded fails the picture even when the picture layer returned success;
    // an error from the picture layer itself takes precedence.
    if (result == kQuenverOk) result = int(GetLastFifoError(instance->fifo));
    if (result != kQuenverOk) {
        // Nothing of a failed picture is relied on (concealment writes the rest without marks).
        ForgetSameMacroblocks(instance);
        // Concealed, the picture is shown and predicted from as a decoded one would be; the
        // result still says it failed.
        if (instance->conceal == 0 || !headerWhole || header.pictureType == kPictureEmpty ||
            instance->stopMacroblock < 0) {
            // Leaves the outputs unwritten and currentFrame unflipped, so the next picture is
            // decoded over this one and predicts from the same reference.
            return result;
        }
        ConcealMacroblocks(instance, header, instance->stopMacroblock, current, reference);
        // Counts from the failing macroblock to the end: with 99 macroblocks and a stop at 40, 59
        // are concealed.
        instance->concealedMacroblocks = instance->mbCount - instance->stopMacroblock;
    }
    if (DeblockApplies(instance, header)) {
        const int k = instance->currentFrame;
        BuildFilteredCopy(instance, header);
        // Set only once the copy is complete, since a later inter picture may take its skipped
        // macroblocks from it. Concealed pictures come through here too.
        instance->filteredValid[k] = true;
        shown = instance->filtered[k];
    }
    if (planes != nullptr) *planes = shown;
    if (lumaStride != nullptr) *lumaStride = instance->lumaStride;
    if (chromaStride != nullptr) *chromaStride = instance->chromaStride;
    // A disposable picture leaves the index alone: if it went into frame[0], the next picture
    // overwrites frame[0] and still predicts from frame[1].
    if (header.pictureType != kPictureDisposable) instance->currentFrame ^= 1;
    return result;
}

}  // namespace

int DecodeParsedFrame(DecodeInstance_t* instance, const ParsedFrame_t& frame, unsigned char*** planes, int* lumaStride,
                      int* chromaStride) {
    ClearDamage(instance);
    const int result = frame.result != kQuenverOk
                           ? frame.result
                           : DecodePicture(instance, frame.header, planes, lumaStride, chromaStride);
    // Refused frames are recorded as well; headerRead tells FinishInspection whether the header
    // fields mean anything.
    if (InspectionRecords(instance) != nullptr) {
        FinishInspection(instance, frame.header, frame.headerRead, frame.headerBits, result);
    }
    return result;
}

}  // namespace quenver::detail

int H263DecompressFrame(void* handle, unsigned char* data, int size, unsigned char*** planes, int* lumaStride,
                        int* chromaStride) {
    auto* instance = static_cast<DecodeInstance_t*>(handle);
    ParsedFrame_t frame;
    // The return value can be dropped because frame.result carries it into DecodeParsedFrame.
    ParseFrame(instance, data, size, &frame);
    return DecodeParsedFrame(instance, frame, planes, lumaStride, chromaStride);
}
