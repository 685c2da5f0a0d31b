// The decompression API: a context ties one decoder instance to one colour converter and
// keeps the planes of the last decoded picture for the converters and blitters.
#include "quenver/decompress.h"

#include "frontend/context_record.h"

#include <cstdint>
#include <cstring>

#include "base/allocator_check.h"
#include "decoder/decoder_instance.h"
#include "decoder/frame_driver.h"
#include "decoder/inspect.h"
#include "quenver/color.h"
#include "quenver/cpu.h"
#include "quenver/decoder.h"
#include "quenver/inspect.h"
#include "quenver/memory.h"

namespace {

// Indexes into the context's four-entry plane array. A decode fills the first three; the alpha
// entry is written only when the array is created and by DecompressSetAlpha.
constexpr int kPlaneY = 0;
constexpr int kPlaneU = 1;
constexpr int kPlaneV = 2;
constexpr int kPlaneAlpha = 3;
constexpr unsigned int kPlaneCount = 4;
// Callers put this value in the record's size field before a get or set call; another value is
// refused before anything else in the record is read or written.
constexpr uint32_t kSettingsSize = 8;
static_assert(sizeof(DecompressSettings_t) == kSettingsSize, "the settings record is 8 bytes");

DecompressContext* ContextOf(void* handle) { return static_cast<DecompressContext*>(handle); }

// The decoder of the context behind handle; null without a context (or a decoder).
DecodeInstance_t* DecoderOf(void* handle) {
    DecompressContext* context = ContextOf(handle);
    return context == nullptr ? nullptr : static_cast<DecodeInstance_t*>(context->decoder);
}

// A frame the decoder may be handed: present, and small enough that 8 * size fits in 31 bits
// (the decoder takes an int size and counts bits in 32 bits).
bool FrameAcceptable(const DecompressContext* context, const unsigned char* data, unsigned int size) {
    // A size of 0 passes, so an empty frame goes on to the decoder's own parsing.
    return context != nullptr && context->decoder != nullptr && data != nullptr && size <= kQuenverMaxFrameBytes;
}

}  // namespace

// Builds the context in stages: record, plane array, decoder, colour kernels, converter. A stage
// that fails hands the half-built context to DecompressClose and returns null, so a new stage
// needs its release there too. Zero dimensions pass the range check.
void* DecompressOpen(int width, int height, IAllocator* allocator) {
    if (width < 0 || height < 0 || width > kQuenverMaxDimension || height > kQuenverMaxDimension) return nullptr;
    if (!quenver::detail::AllocatorUsable(allocator)) return nullptr;
    auto* record = static_cast<quenver::detail::ContextRecord_t*>(
        IAllocator_Malloc(allocator, sizeof(quenver::detail::ContextRecord_t)));
    if (record == nullptr) return nullptr;
    // DecompressClose tests the converter and decoder for null to see how far opening got, so the
    // record has to be zeroed before the first failure path.
    std::memset(record, 0, sizeof *record);
    DecompressContext* context = &record->context;
    context->width = width;
    context->height = height;
    context->planes = static_cast<unsigned char**>(IAllocator_Malloc(allocator, kPlaneCount * sizeof(unsigned char*)));
    if (context->planes == nullptr) {
        DecompressClose(context);
        return nullptr;
    }
    // The zeroing of the record does not reach this separate array. Null entries mean there is no
    // picture yet, which DecompressGetPlanes and DecompressSetAlpha test for.
    for (unsigned int i = 0; i < kPlaneCount; ++i) context->planes[i] = nullptr;
    context->charSamples = 1;
    void* decoder = nullptr;
    // The handle goes to a local and is attached to the context only on success, so after a
    // failure DecompressClose finds no decoder to close.
    if (H263DecompressOpen(&decoder, width, height, allocator) != kQuenverOk) {
        DecompressClose(context);
        return nullptr;
    }
    context->decoder = decoder;
    // The flags are stored with the kernels built from them. ContextColorDsp compares them with
    // the decoder's current flags and rebuilds the table only when they differ, so the two must be
    // set together.
    record->colorFlags = static_cast<const DecodeInstance_t*>(decoder)->cpuFlags;
    quenver::detail::InitColorDsp(record->colorDsp, record->colorFlags, true);
    context->converter = OpenColorConverter(allocator);
    if (context->converter == nullptr) {
        DecompressClose(context);
        return nullptr;
    }
    return context;
}

// Accepts a null handle and a partly opened context. Only the array of plane pointers is freed
// here, not the sample planes it points to.
int DecompressClose(void* handle) {
    DecompressContext* context = ContextOf(handle);
    if (context == nullptr) return 0;
    if (context->converter != nullptr) {
        CloseColorConverter(context->converter);
        context->converter = nullptr;
    }
    if (context->decoder != nullptr) {
        H263DecompressClose(context->decoder);
        context->decoder = nullptr;
    }
    IAllocator_Free(context->planes);
    // This frees the whole ContextRecord_t: the public context is its first member at offset 0, so
    // both have the address that was allocated.
    IAllocator_Free(context);
    return 0;
}

// Checks the frame, parses it, then passes the parsed form to DecompressParsedFrame, whose result
// is returned. A refused frame leaves the context's planes and strides as they were.
int DecompressFrame(void* handle, unsigned char* data, unsigned int size, QVImage_t* image) {
    DecompressContext* context = ContextOf(handle);
    if (!FrameAcceptable(context, data, size)) {
        if (context != nullptr && context->decoder != nullptr) {
            quenver::detail::NoteRefusedFrame(static_cast<DecodeInstance_t*>(context->decoder), kQuenverErrorBadData);
            quenver::detail::ClearDamage(static_cast<DecodeInstance_t*>(context->decoder));
        }
        return kQuenverErrorBadData;
    }
    quenver::detail::ParsedFrame_t frame;
    // The cast to int cannot overflow, because FrameAcceptable has already bounded the size.
    quenver::detail::ParseFrame(static_cast<DecodeInstance_t*>(context->decoder), data, int(size), &frame);
    return quenver::detail::DecompressParsedFrame(context, frame, image);
}

// The context and its decoder are used without a null check, so the caller must have made sure of
// both.
int quenver::detail::DecompressParsedFrame(DecompressContext* context, const ParsedFrame_t& frame, QVImage_t* image) {
    // Outputs go to locals first so that a failed decode leaves the context as it was.
    unsigned char** planes = nullptr;
    int lumaStride = 0;
    int chromaStride = 0;
    auto* decoder = static_cast<DecodeInstance_t*>(context->decoder);
    const int result = DecodeParsedFrame(decoder, frame, &planes, &lumaStride, &chromaStride);
    // A concealed picture is shown as a decoded one is; its result still tells the failure.
    if (result != kQuenverOk && decoder->concealedMacroblocks == 0) return result;
    // The alpha entry is left alone, so a link made by DecompressSetAlpha stays in place from
    // frame to frame.
    context->planes[kPlaneY] = planes[kPlaneY];
    context->planes[kPlaneU] = planes[kPlaneU];
    context->planes[kPlaneV] = planes[kPlaneV];
    context->lumaStride = lumaStride;
    context->chromaStride = chromaStride;
    // A bad image descriptor only means nothing is converted; the decode itself succeeded.
    if (image != nullptr) CreateBGRAFromYUV(context, image);
    return result;
}

// Applies the same frame check as DecompressFrame, but leaves the context's planes and strides
// unchanged.
int DecompressGetFrameAttributes(void* handle, unsigned char* data, unsigned int size, unsigned int* pictureType,
                                 unsigned int* width, unsigned int* height) {
    DecompressContext* context = ContextOf(handle);
    if (!FrameAcceptable(context, data, size)) return kQuenverErrorBadData;
    return GetFrameAttributes(context->decoder, data, size, pictureType, width, height);
}

// Without a context or decoder the method reads as 0 and the call still succeeds.
int DecompressGetSettings(void* handle, DecompressSettings_t* settings) {
    DecompressContext* context = ContextOf(handle);
    if (settings == nullptr || settings->size != kSettingsSize) return kQuenverErrorSettings;
    int method = 0;
    if (context != nullptr && context->decoder != nullptr) GetDeblockingMethod(context->decoder, &method);
    settings->deblockingMethod = method;
    return kQuenverOk;
}

// Success means only that the record was well formed: without a decoder nothing is stored, and the
// result of SetDeblockingMethod is not passed on.
int DecompressSetSettings(void* handle, DecompressSettings_t* settings) {
    DecompressContext* context = ContextOf(handle);
    if (settings == nullptr || settings->size != kSettingsSize) return kQuenverErrorSettings;
    if (context != nullptr && context->decoder != nullptr) {
        SetDeblockingMethod(context->decoder, settings->deblockingMethod);
    }
    return kQuenverOk;
}

// DecompressSetDeblocking passes the public mode number straight to the decoder, which works only
// while both numberings agree.
static_assert(int(kQuenverDeblockOff) == quenver::detail::kDeblockOff &&
                  int(kQuenverDeblockOn) == quenver::detail::kDeblockOn &&
                  int(kQuenverDeblockAuto) == quenver::detail::kDeblockAuto,
              "the decoder numbers the post-filter's modes as the interface does");

// Unlike DecompressSetSettings, this reports a missing decoder and returns the decoder's own
// result for the mode.
int DecompressSetDeblocking(void* handle, int mode) {
    DecodeInstance_t* decoder = DecoderOf(handle);
    if (decoder == nullptr) return kQuenverErrorSettings;
    return quenver::detail::SetDeblockMode(decoder, mode);
}

int DecompressSetConcealment(void* handle, int enable) {
    DecodeInstance_t* decoder = DecoderOf(handle);
    if (decoder == nullptr) return kQuenverErrorSettings;
    decoder->conceal = enable != 0 ? 1 : 0;
    return kQuenverOk;
}

// A null or wrongly sized record is left untouched. Once the size is right the record is filled
// even if there is no decoder: it then holds a stop macroblock of -1 and zeros, along with the
// error.
int DecompressGetDamage(void* handle, DecompressDamage_t* damage) {
    if (damage == nullptr || damage->size != sizeof(DecompressDamage_t)) return kQuenverErrorSettings;
    // Kept aside because clearing the whole record would wipe the caller's size as well.
    const uint32_t size = damage->size;
    *damage = DecompressDamage_t{};
    damage->size = size;
    damage->stopMacroblock = -1;
    const DecodeInstance_t* decoder = DecoderOf(handle);
    if (decoder == nullptr) return kQuenverErrorSettings;
    damage->stopMacroblock = decoder->stopMacroblock;
    // The bit position counts only when decoding stopped at a macroblock; with a stop macroblock
    // of -1 it is reported as 0.
    damage->stopBit = decoder->stopMacroblock >= 0 ? decoder->stopBit : 0;
    damage->concealedMacroblocks = uint32_t(decoder->concealedMacroblocks);
    return kQuenverOk;
}

// The colour kernels are not rebuilt here. If the decoder's flags change, ContextColorDsp notices
// at the next conversion.
int DecompressSetCpuMask(void* handle, unsigned int mask) {
    DecodeInstance_t* decoder = DecoderOf(handle);
    if (decoder == nullptr) return kQuenverErrorSettings;
    return H263SetCpuMask(decoder, mask);
}

// Returns 0 whether the link was made or cleared; a null alpha handle clears it.
int DecompressSetAlpha(void* handle, void* alphaHandle) {
    DecompressContext* context = ContextOf(handle);
    if (context == nullptr) return 0;
    const DecompressContext* alpha = ContextOf(alphaHandle);
    // The converters read the alpha plane with the context's own width and height, so only a
    // plane of exactly that size may be linked; anything else clears the link.
    if (alpha != nullptr && alpha->width == context->width && alpha->height == context->height &&
        alpha->planes != nullptr && alpha->planes[kPlaneY] != nullptr) {
        // The pointer and stride are copied as they are now. A later picture in the alpha context
        // is not followed if its planes lie elsewhere, so the link must then be made again.
        context->planes[kPlaneAlpha] = alpha->planes[kPlaneY];
        context->alphaStride = alpha->lumaStride;
    } else {
        context->planes[kPlaneAlpha] = nullptr;
        context->alphaStride = 0;
    }
    return 0;
}

// The output is cleared before the checks, so a failed call leaves zeros and null pointers. The
// pointers returned refer to the context's current picture, not to a copy.
int DecompressGetPlanes(void* handle, DecompressPlanes_t* planes) {
    if (planes == nullptr) return kQuenverErrorBadData;
    *planes = DecompressPlanes_t{};
    const DecompressContext* context = ContextOf(handle);
    if (context == nullptr || context->planes == nullptr || context->planes[kPlaneY] == nullptr) {
        return kQuenverErrorBadData;
    }
    planes->y = context->planes[kPlaneY];
    planes->u = context->planes[kPlaneU];
    planes->v = context->planes[kPlaneV];
    planes->lumaStride = context->lumaStride;
    planes->chromaStride = context->chromaStride;
    planes->width = context->width;
    planes->height = context->height;
    // Halves are rounded up so an odd last column or row keeps its chroma sample: width 5 gives 3,
    // width 4 gives 2.
    planes->chromaWidth = (context->width + 1) / 2;
    planes->chromaHeight = (context->height + 1) / 2;
    return kQuenverOk;
}

// A missing decoder gives the bad-data error in this and the following inspection calls, not the
// settings error used by the setters above.
int DecompressSetInspection(void* handle, int enable) {
    DecodeInstance_t* decoder = DecoderOf(handle);
    if (decoder == nullptr) return kQuenverErrorBadData;
    return H263SetInspection(decoder, enable);
}

int DecompressGetPictureInfo(void* handle, QuenverPictureInfo* info) {
    DecodeInstance_t* decoder = DecoderOf(handle);
    if (decoder == nullptr) return kQuenverErrorBadData;
    return H263GetPictureInfo(decoder, info);
}

int DecompressSetSyntaxAccounting(void* handle, int enable) {
    DecodeInstance_t* decoder = DecoderOf(handle);
    if (decoder == nullptr) return kQuenverErrorBadData;
    return H263SetSyntaxAccounting(decoder, enable);
}

// The syntax pointer is passed on unchecked; only the decoder is tested here.
int DecompressGetPictureSyntax(void* handle, QuenverPictureSyntax* syntax) {
    DecodeInstance_t* decoder = DecoderOf(handle);
    if (decoder == nullptr) return kQuenverErrorBadData;
    return H263GetPictureSyntax(decoder, syntax);
}
