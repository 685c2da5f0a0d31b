// Decoder instance frame buffers and per-macroblock arrays.
#include "decoder/decoder_instance.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "motion/compensation.h"

namespace quenver::detail {

namespace {

// Sets up and tears down the picture memory of a decoder instance: two bordered frame buffers, the
// per-macroblock arrays and, once the post-filter is first turned on, a filtered copy of each
// frame buffer. Plane pointers are kept at the first visible sample rather than at the start of
// their block, so allocation and release must apply the same offset. AllocateFrameBuffers fixes
// the coded size that the later steps compute from, so it comes before SetDeblockMode. A failed
// allocation leaves its partial results for ReleaseFrameBuffers. The rest keeps the stamps behind
// mbSame and picks the kernel tables.
constexpr unsigned char kBlackLuma = 16;
constexpr unsigned char kBlackChroma = 128;

// Bytes of a bordered plane of width x height visible samples, or false when the size does
// not fit the allocator's 32-bit size argument (with the aligned layer's overhead).
bool PlaneBytes(int width, int height, unsigned int* bytes) {
    // Computed in 64 bits so that the product cannot wrap before the test below. With the margin
    // of 16 on each side, 176x144 gives 208 * 176 = 36608 bytes.
    const uint64_t total = (uint64_t(width) + 2 * kReferenceMargin) * (uint64_t(height) + 2 * kReferenceMargin);
    if (total > 0xFFFF0000u) return false;
    *bytes = unsigned(total);
    return true;
}

// The same limit as PlaneBytes, for `count` elements of `elementSize` bytes.
bool ArrayBytes(int count, unsigned int elementSize, unsigned int* bytes) {
    const uint64_t total = uint64_t(count) * elementSize;
    if (total > 0xFFFF0000u) return false;
    *bytes = unsigned(total);
    return true;
}

// Distance from a block's start to its top-left visible sample: the margin's rows, then the
// margin's columns. A stride of 208 gives 16 * 208 + 16 = 3344.
size_t BorderOffset(int stride) { return size_t(kReferenceMargin) * size_t(stride) + kReferenceMargin; }

}  // namespace

int AllocateFrameBuffers(DecodeInstance_t* instance, int width, int height) {
    // The upper limit keeps the rounding below within int: 0x7FFFFFF0 + 15 is exactly 0x7FFFFFFF.
    if (width < 0 || height < 0 || width > 0x7FFFFFF0 || height > 0x7FFFFFF0) return kQuenverErrorAllocation;
    // Rounds up to whole macroblocks: 180 becomes 195 & ~15 = 192, while 176 stays 176.
    const int w = (width + 15) & ~15;
    const int h = (height + 15) & ~15;
    instance->codedWidth = w;
    instance->codedHeight = h;
    // Cleared before the first allocation, so that after a failure partway ReleaseFrameBuffers
    // frees just the planes obtained.
    for (auto& frame : instance->frame) {
        for (auto& plane : frame) plane = nullptr;
    }
    const uint64_t mbCount = uint64_t(w / 16) * uint64_t(h / 16);
    unsigned int lumaBytes, chromaBytes, typeBytes, vectorBytes;
    // The count is tested first because the ArrayBytes calls after it narrow it to int.
    if (mbCount > 0x7FFFFFFF || !PlaneBytes(w, h, &lumaBytes) || !PlaneBytes(w / 2, h / 2, &chromaBytes) ||
        !ArrayBytes(int(mbCount), sizeof(int16_t), &typeBytes) ||
        !ArrayBytes(int(mbCount), sizeof(macroblockvec_t), &vectorBytes)) {
        return kQuenverErrorAllocation;
    }
    instance->mbCount = int32_t(mbCount);
    const int lumaStride = w + 2 * kReferenceMargin;
    const int chromaStride = w / 2 + 2 * kReferenceMargin;
    CQuenverSupport* support = instance->support;
    for (auto& frame : instance->frame) {
        for (int p = 0; p < 3; ++p) {
            const bool luma = p == 0;
            auto* block = static_cast<unsigned char*>(
                support->QVAllocPtrSetAligned(luma ? lumaBytes : chromaBytes, luma ? kBlackLuma : kBlackChroma, 32));
            if (block == nullptr) return kQuenverErrorAllocation;
            frame[p] = block + BorderOffset(luma ? lumaStride : chromaStride);
        }
    }
    instance->mbType = static_cast<int16_t*>(support->QVAllocPtrSet(typeBytes, 0));
    if (instance->mbType == nullptr) return kQuenverErrorAllocation;
    instance->mbVectors = static_cast<macroblockvec_t*>(support->QVAllocPtrSet(vectorBytes, 0));
    if (instance->mbVectors == nullptr) return kQuenverErrorAllocation;
    // The entries are 16 bits wide like those of mbType, hence the shared byte count. They start
    // at 0, which differs from the first sameStamp.
    instance->mbSame = static_cast<uint16_t*>(support->QVAllocPtrSet(typeBytes, 0));
    if (instance->mbSame == nullptr) return kQuenverErrorAllocation;
    instance->sameStamp = 1;  // no entry holds it
    instance->anySame = 0;
    instance->lumaStride = lumaStride;
    instance->chromaStride = chromaStride;
    instance->mbResidual = static_cast<int16_t*>(support->QVAllocPtrSet(kResidualSamples * sizeof(int16_t), 0));
    if (instance->mbResidual == nullptr) return kQuenverErrorAllocation;
    return kQuenverOk;
}

// The result is not stored here, so a caller can go on comparing entries with sameStamp while
// writing the new stamp. At 65535 the entries are cleared and sameStamp restarts at 1, so the
// result is 2 and no old entry matches either value.
uint16_t NextSameStamp(DecodeInstance_t* instance) {
    if (instance->sameStamp == UINT16_MAX) {
        std::memset(instance->mbSame, 0, std::size_t(instance->mbCount) * sizeof(uint16_t));
        instance->sameStamp = 1;
        instance->anySame = 0;
    }
    return uint16_t(instance->sameStamp + 1);
}

void ForgetSameMacroblocks(DecodeInstance_t* instance) {
    instance->sameStamp = NextSameStamp(instance);
    instance->anySame = 0;
}

// All three tables are chosen from the same flags, so they have to be set together whenever the
// flags change.
void SetInstanceCpuFlags(DecodeInstance_t* instance, unsigned flags) {
    instance->cpuFlags = flags;
    InitMotionDsp(instance->motionDsp, flags);
    InitTransformDsp(instance->transformDsp, flags);
    InitDeblockDsp(instance->deblockDsp, flags);
}

namespace {

void ReleaseDeblockBuffers(DecodeInstance_t* instance) {
    CQuenverSupport* support = instance->support;
    // Worked out from codedWidth exactly as at allocation, because the block's start is found by
    // subtracting the same offset.
    const int lumaStride = instance->codedWidth + 2 * kReferenceMargin;
    const int chromaStride = instance->codedWidth / 2 + 2 * kReferenceMargin;
    for (auto& frame : instance->filtered) {
        for (int p = 0; p < 3; ++p) {
            if (frame[p] == nullptr) continue;
            support->QVFreePtrAligned(frame[p] - BorderOffset(p == 0 ? lumaStride : chromaStride));
            frame[p] = nullptr;
        }
    }
    support->QVFreePtr(instance->mbQuant);
    instance->mbQuant = nullptr;
    // These three point into the mbQuant block, so they are forgotten and not freed on their own.
    instance->filteredChanged = nullptr;
    instance->filteredRowChanged = nullptr;
    instance->rowCopied = nullptr;
    // Makes BuildFilteredCopy start again from a full copy rather than from a copy that is gone.
    instance->filteredValid[0] = instance->filteredValid[1] = false;
}

// The filtered copies have the frame buffers' layout, so a picture's strides are the same
// whichever copy is shown.
int AllocateDeblockBuffers(DecodeInstance_t* instance) {
    const int w = instance->codedWidth;
    const int h = instance->codedHeight;
    unsigned int lumaBytes, chromaBytes;
    if (!PlaneBytes(w, h, &lumaBytes) || !PlaneBytes(w / 2, h / 2, &chromaBytes)) return kQuenverErrorAllocation;
    CQuenverSupport* support = instance->support;
    for (auto& frame : instance->filtered) {
        for (int p = 0; p < 3; ++p) {
            const bool luma = p == 0;
            auto* block = static_cast<unsigned char*>(
                support->QVAllocPtrSetAligned(luma ? lumaBytes : chromaBytes, luma ? kBlackLuma : kBlackChroma, 32));
            if (block == nullptr) return kQuenverErrorAllocation;
            frame[p] = block + BorderOffset(luma ? instance->lumaStride : instance->chromaStride);
        }
    }
    // One block: the quantisers of the picture being decoded, the copies' marks per macroblock
    // and per row, and the decoder's counts of copied macroblocks per row (at an even offset).
    const unsigned perArray = unsigned(instance->mbCount) + 1;
    // For 176x144 there are 99 macroblocks, so perArray is 100 and rows is 10. The counts then
    // start at 211 & ~1 = 210, and the block takes 210 + 20 = 230 bytes.
    const unsigned rows = unsigned(h / 16) + 1;
    const unsigned countsAt = (2 * perArray + rows + 1) & ~1u;
    instance->mbQuant = static_cast<uint8_t*>(support->QVAllocPtrSet(countsAt + 2 * rows, 0));
    // This block is obtained after all the planes, so a non-null mbQuant tells SetDeblockMode that
    // the whole set exists.
    if (instance->mbQuant == nullptr) return kQuenverErrorAllocation;
    instance->filteredChanged = instance->mbQuant + perArray;
    instance->filteredRowChanged = instance->mbQuant + 2 * perArray;
    instance->rowCopied = reinterpret_cast<uint16_t*>(instance->mbQuant + countsAt);
    return kQuenverOk;
}

}  // namespace

int SetDeblockMode(DecodeInstance_t* instance, int mode) {
    if (mode < kDeblockOff || mode > kDeblockAuto) return kQuenverErrorSettings;
    // The buffers stay once obtained: pictures shown from them stay valid as long as without
    // the filter, whatever the mode becomes.
    if (mode != kDeblockOff && instance->mbQuant == nullptr) {
        const int result = AllocateDeblockBuffers(instance);
        if (result != kQuenverOk) {
            // Drops whatever was obtained, which returns mbQuant to null so that a later call
            // tries the whole allocation again.
            ReleaseDeblockBuffers(instance);
            instance->deblockMode = kDeblockOff;
            return result;
        }
    }
    instance->deblockMode = mode;
    return kQuenverOk;
}

void ReleaseFrameBuffers(DecodeInstance_t* instance) {
    CQuenverSupport* support = instance->support;
    if (support == nullptr) return;
    ReleaseDeblockBuffers(instance);
    // Not read from instance->lumaStride, since AllocateFrameBuffers stores the strides only after
    // every plane and array before them was obtained and may have failed earlier. codedWidth must
    // be unchanged since the allocation.
    const int lumaStride = instance->codedWidth + 2 * kReferenceMargin;
    const int chromaStride = instance->codedWidth / 2 + 2 * kReferenceMargin;
    for (auto& frame : instance->frame) {
        for (int p = 0; p < 3; ++p) {
            if (frame[p] == nullptr) continue;
            support->QVFreePtrAligned(frame[p] - BorderOffset(p == 0 ? lumaStride : chromaStride));
            frame[p] = nullptr;
        }
    }
    support->QVFreePtr(instance->mbType);
    support->QVFreePtr(instance->mbVectors);
    support->QVFreePtr(instance->mbSame);
    support->QVFreePtr(instance->mbResidual);
    // Cleared so that no pointer to freed memory stays in the instance.
    instance->mbType = nullptr;
    instance->mbVectors = nullptr;
    instance->mbSame = nullptr;
    instance->mbResidual = nullptr;
}

}  // namespace quenver::detail

int H263SetCpuMask(void* instance, unsigned int mask) {
    if (instance == nullptr) return kQuenverErrorSettings;
    // The mask can only take features away: a bit the CPU does not report stays off even when set
    // in `mask`, and a mask of 0 leaves no flags.
    quenver::detail::SetInstanceCpuFlags(static_cast<DecodeInstance_t*>(instance), quenver::detail::DetectCpu() & mask);
    return kQuenverOk;
}

// Only stores the value for GetDeblockingMethod; the filter's buffers and deblockMode are the
// business of SetDeblockMode. The instance must not be null.
int SetDeblockingMethod(void* instance, int method) {
    static_cast<DecodeInstance_t*>(instance)->deblockingMethod = method;
    return kQuenverOk;
}

int GetDeblockingMethod(void* instance, int* method) {
    *method = static_cast<DecodeInstance_t*>(instance)->deblockingMethod;
    return kQuenverOk;
}
