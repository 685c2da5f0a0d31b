// The inspection interface at decoder level: switching the records on and off, and reading
// the last picture's fields.
#include "quenver/inspect.h"

#include "decoder/inspect.h"
#include "decoder/decoder_instance.h"

namespace quenver::detail {

namespace {

// Manages two optional sets of records, macroblock info and syntax accounting, and fills in the
// picture fields after each frame. Accounting builds on inspection: switching it on switches
// inspection on too, and releasing inspection releases both. A non-null mbInfo or mbSyntax is
// itself the sign that its set is on. The getters copy the picture structures out but refuse while
// their macroblocks pointer is null, as it is after a reset.
void ReleaseSyntax(DecodeInstance_t* instance) {
    if (instance->mbSyntax != nullptr) instance->support->QVFreePtr(instance->mbSyntax);
    if (instance->mbLevels != nullptr) instance->support->QVFreePtr(instance->mbLevels);
    instance->mbSyntax = nullptr;
    instance->mbLevels = nullptr;
    instance->pictureSyntax = QuenverPictureSyntax{};
}

}  // namespace

// Needs the support object, which owns the memory. Pointers are cleared after freeing, so a second
// call finds nothing to free, and resetting pictureInfo drops its pointer to the freed records.
void ReleaseInspection(DecodeInstance_t* instance) {
    ReleaseSyntax(instance);
    if (instance->mbInfo != nullptr) instance->support->QVFreePtr(instance->mbInfo);
    instance->mbInfo = nullptr;
    instance->pictureInfo = QuenverPictureInfo{};
}

void FinishInspection(DecodeInstance_t* instance, const PictureHeader_t& header, bool headerRead, uint32_t headerBits,
                      int result) {
    QuenverPictureInfo& info = instance->pictureInfo;
    // Reset first, so a frame refused before its header was read shows zeros there and not the
    // previous picture's fields.
    info = QuenverPictureInfo{};
    info.valid = result == kQuenverOk ? 1 : 0;
    info.result = result;
    if (headerRead) {
        info.pictureType = header.pictureType;
        info.version = header.version;
        info.quantizer = header.quantizer;
        info.width = header.width;
        info.height = header.height;
        info.headerBits = headerBits;
        // Counted from the same start as headerBits, so the difference is the macroblock data
        // read: 1250 less 50 gives 1200 bits. In a failed picture it is where the reader stood at
        // the end.
        info.pictureBits = instance->fifo->getBitPos;
    }
    // The records cover the decoder's size, whatever size a refused header claimed.
    info.codedWidth = uint32_t(instance->codedWidth);
    info.codedHeight = uint32_t(instance->codedHeight);
    // In macroblocks of 16x16 samples: a coded size of 176x144 gives 11 by 9.
    info.mbWidth = uint32_t(instance->codedWidth / 16);
    info.mbHeight = uint32_t(instance->codedHeight / 16);
    info.macroblocks = instance->mbInfo;
    // A picture of type 3 carries no macroblock data: every macroblock is not coded.
    if (headerRead && result == kQuenverOk && header.pictureType == kPictureEmpty) {
        // DecodePicture runs no picture layer for this type, so without this loop the records
        // would still describe the previous picture.
        for (int mb = 0; mb < instance->mbCount; ++mb) {
            RecordMacroblock(&instance->mbInfo[mb], kQuenverMbSkipped, int(header.quantizer), 0, nullptr, false, 0);
        }
    }
    // Runs for failed pictures too; the result is passed along so they can be told apart.
    if (instance->mbSyntax != nullptr) AccountSyntax(instance, header, headerBits, result);
}

// Records a frame turned away without a decode: an empty header with headerRead false leaves only
// the result and the decoder's own sizes. Does nothing while inspection is off.
void NoteRefusedFrame(DecodeInstance_t* instance, int result) {
    if (InspectionRecords(instance) == nullptr) return;
    FinishInspection(instance, PictureHeader_t{}, false, 0, result);
}

}  // namespace quenver::detail

using namespace quenver::detail;

// Switching on twice keeps the existing records. Switching off also ends syntax accounting, as
// ReleaseInspection drops both.
int H263SetInspection(void* handle, int enable) {
    auto* instance = static_cast<DecodeInstance_t*>(handle);
    if (instance == nullptr) return kQuenverErrorBadData;
    if (enable == 0) {
        ReleaseInspection(instance);
        return kQuenverOk;
    }
    if (instance->mbInfo != nullptr) return kQuenverOk;
    // mbCount * 16 bytes: at most 65536 macroblocks of a 4096x4096 picture, so it fits.
    const uint64_t bytes = uint64_t(instance->mbCount > 0 ? instance->mbCount : 1) * sizeof(QuenverMacroblockInfo);
    if (bytes > 0xFFFF0000u) return kQuenverErrorAllocation;
    instance->mbInfo = static_cast<QuenverMacroblockInfo*>(instance->support->QVAllocPtrSet(unsigned(bytes), 0));
    if (instance->mbInfo == nullptr) return kQuenverErrorAllocation;
    instance->pictureInfo = QuenverPictureInfo{};
    return kQuenverOk;
}

int H263SetSyntaxAccounting(void* handle, int enable) {
    auto* instance = static_cast<DecodeInstance_t*>(handle);
    if (instance == nullptr) return kQuenverErrorBadData;
    if (enable == 0) {
        ReleaseSyntax(instance);
        return kQuenverOk;
    }
    if (instance->mbSyntax != nullptr) return kQuenverOk;
    // Noted before inspection is switched on, so that a failure below undoes only what this call
    // did and leaves a caller's earlier inspection running.
    const bool inspecting = instance->mbInfo != nullptr;
    const int result = H263SetInspection(instance, 1);
    if (result != kQuenverOk) return result;
    // At most 65536 macroblocks of 40 + 6 * 128 bytes: the sizes fit.
    const unsigned count = unsigned(instance->mbCount > 0 ? instance->mbCount : 1);
    instance->mbSyntax = static_cast<QuenverMacroblockSyntax*>(
        instance->support->QVAllocPtrSet(count * unsigned(sizeof(QuenverMacroblockSyntax)), 0));
    // Six entries per macroblock, one for each of its four luma and two chroma blocks: 99
    // macroblocks need 594.
    instance->mbLevels = static_cast<QuenverBlockLevels*>(
        instance->support->QVAllocPtrSet(count * 6 * unsigned(sizeof(QuenverBlockLevels)), 0));
    // Either allocation may have failed alone; ReleaseSyntax tests each pointer and frees the one
    // that succeeded.
    if (instance->mbSyntax == nullptr || instance->mbLevels == nullptr) {
        ReleaseSyntax(instance);
        if (!inspecting) ReleaseInspection(instance);
        return kQuenverErrorAllocation;
    }
    return kQuenverOk;
}

// Fails when accounting is off or pictureSyntax holds no records yet; *syntax is then left as it
// was.
int H263GetPictureSyntax(void* handle, QuenverPictureSyntax* syntax) {
    const auto* instance = static_cast<const DecodeInstance_t*>(handle);
    if (instance == nullptr || syntax == nullptr || instance->mbSyntax == nullptr ||
        instance->pictureSyntax.macroblocks == nullptr) {
        return kQuenverErrorBadData;
    }
    *syntax = instance->pictureSyntax;
    return kQuenverOk;
}

// The copy is shallow: info->macroblocks points at the instance's own records, which later
// pictures overwrite and which are freed when inspection is switched off or the decoder is closed.
// A failed picture is still returned, with valid 0 and its result.
int H263GetPictureInfo(void* handle, QuenverPictureInfo* info) {
    const auto* instance = static_cast<const DecodeInstance_t*>(handle);
    if (instance == nullptr || info == nullptr || instance->mbInfo == nullptr ||
        instance->pictureInfo.macroblocks == nullptr) {
        return kQuenverErrorBadData;
    }
    *info = instance->pictureInfo;
    return kQuenverOk;
}
