// Frame driver target: opens a decoder for a size chosen by the input, then decodes a
// sequence of frames split from the rest of the input, so inter pictures predict from the
// pictures decoded before them.
//
// Input: the picture size (ReadPictureSize of fuzz_support.h: two side bytes for pictures up
// to 128 x 128, or a marker and 12-bit sides up to 4096 x 4096; frames claiming another size
// stop at the header), flags byte (bit 0: query the frame's header with GetFrameAttributes
// before decoding it; bit 1: syntax accounting on, whose walk must agree with the decoder on
// every picture it decodes; bit 2: error concealment on; bits 3 and 4: the deblocking post-filter
// on, or only for flagged headers), then frames separated by "QVFR", as many as the decode budget of
// fuzz_support.h allows (up to 64).
#include <cstddef>
#include <cstdint>

#include "decoder/decoder_instance.h"
#include "fuzz_support.h"
#include "quenver/decoder.h"
#include "quenver/inspect.h"

namespace {

using quenver::fuzz::FuzzAllocator;
using quenver::fuzz::HeapCopy;

constexpr size_t kMaxFrames = 64;

bool IsResultCode(int result) {
    switch (result) {
        case kQuenverOk:
        case kQuenverErrorDataEnded:
        case kQuenverErrorBadData:
        case kQuenverErrorSizeChanged:
        case kQuenverErrorMacroblockType:
            return true;
        default:
            return false;
    }
}

void CheckSyntax(void* decoder, int result) {
    QuenverPictureInfo info{};
    QuenverPictureSyntax syntax{};
    QUENVER_FUZZ_CHECK(H263GetPictureInfo(decoder, &info) == kQuenverOk);
    QUENVER_FUZZ_CHECK(H263GetPictureSyntax(decoder, &syntax) == kQuenverOk);
    QUENVER_FUZZ_CHECK(syntax.valid == (result == kQuenverOk ? 1 : 0));
    if (result != kQuenverOk) return;
    uint64_t bits = syntax.headerBits;
    for (uint32_t mb = 0; mb < syntax.mbCount; ++mb) {
        const QuenverMacroblockSyntax& m = syntax.macroblocks[mb];
        uint64_t sum = uint64_t(m.mode) + m.cbpy + m.dquant + m.vectors;
        for (uint32_t blockBits : m.blocks) sum += blockBits;
        QUENVER_FUZZ_CHECK(sum == info.macroblocks[mb].bits);
        bits += sum;
    }
    QUENVER_FUZZ_CHECK(bits == info.pictureBits);
}

void DecodeFrame(void* decoder, const quenver::fuzz::Span& frame, bool query, bool accounting) {
    const auto* instance = static_cast<const DecodeInstance_t*>(decoder);
    HeapCopy copy(frame.data, frame.size);
    int attributes = -1;
    unsigned int type = 0, width = 0, height = 0;
    if (query) {
        attributes = GetFrameAttributes(decoder, copy.data(), unsigned(copy.size()), &type, &width, &height);
        QUENVER_FUZZ_CHECK(attributes == kQuenverOk || attributes == kQuenverErrorBadData);
        QUENVER_FUZZ_CHECK(attributes != kQuenverOk || type <= 3);
    }
    const int before = instance->currentFrame;
    unsigned char** planes = nullptr;
    int lumaStride = -1, chromaStride = -1;
    const int result = H263DecompressFrame(decoder, copy.data(), int(copy.size()), &planes, &lumaStride, &chromaStride);
    QUENVER_FUZZ_CHECK(IsResultCode(result));
    if (accounting) CheckSyntax(decoder, result);
    // The header query and the driver read the same header.
    if (attributes == kQuenverErrorBadData) QUENVER_FUZZ_CHECK(result == kQuenverErrorBadData);
    if (attributes == kQuenverOk && (width != unsigned(instance->width) || height != unsigned(instance->height))) {
        QUENVER_FUZZ_CHECK(result == kQuenverErrorSizeChanged);
    }
    // A concealed picture is shown and becomes the reference with its failure as the result.
    const bool concealed = result != kQuenverOk && instance->concealedMacroblocks > 0;
    if (concealed) {
        QUENVER_FUZZ_CHECK(instance->conceal != 0 && instance->stopMacroblock >= 0 &&
                           instance->concealedMacroblocks == instance->mbCount - instance->stopMacroblock);
    }
    if (result != kQuenverOk && !concealed) {
        QUENVER_FUZZ_CHECK(planes == nullptr && instance->currentFrame == before);
        return;
    }
    QUENVER_FUZZ_CHECK(planes == instance->frame[before] ||
                       (instance->deblockMode != 0 && planes == instance->filtered[before]));
    QUENVER_FUZZ_CHECK(lumaStride == instance->codedWidth + 32 && chromaStride == instance->codedWidth / 2 + 32);
    // Every picture but a disposable one becomes the next reference.
    if (query) QUENVER_FUZZ_CHECK(instance->currentFrame == (type == kPictureDisposable ? before : before ^ 1));
    const int w = instance->codedWidth, h = instance->codedHeight;
    quenver::fuzz::CheckPlane(planes[0], w, h, lumaStride);
    quenver::fuzz::CheckPlane(planes[1], w / 2, h / 2, chromaStride);
    quenver::fuzz::CheckPlane(planes[2], w / 2, h / 2, chromaStride);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const quenver::fuzz::PictureSize picture = quenver::fuzz::ReadPictureSize(data, size);
    if (size < picture.bytes + 1) return 0;
    const int width = picture.width;
    const int height = picture.height;
    const bool query = (data[picture.bytes] & 1) != 0;
    const bool wantAccounting = (data[picture.bytes] & 2) != 0;
    FuzzAllocator allocator;
    void* decoder = nullptr;
    QUENVER_FUZZ_CHECK(H263DecompressOpen(&decoder, width, height, allocator.get()) == kQuenverOk);
    // Its records may be more than the fuzzing allocator gives for the largest pictures.
    const int accountingResult = wantAccounting ? H263SetSyntaxAccounting(decoder, 1) : kQuenverErrorAllocation;
    QUENVER_FUZZ_CHECK(accountingResult == kQuenverOk || accountingResult == kQuenverErrorAllocation);
    const bool accounting = accountingResult == kQuenverOk;
    const uint8_t flags = data[picture.bytes];
    auto* instance = static_cast<DecodeInstance_t*>(decoder);
    instance->conceal = (flags & 4) != 0 ? 1 : 0;
    if ((flags & 24) != 0) {
        const int mode = (flags & 8) != 0 ? quenver::detail::kDeblockOn : quenver::detail::kDeblockAuto;
        const int deblock = quenver::detail::SetDeblockMode(instance, mode);
        QUENVER_FUZZ_CHECK(deblock == kQuenverOk || deblock == kQuenverErrorAllocation);
    }
    const bool perSample = (flags & 28) != 0;  // concealment or the post-filter
    const size_t frames = quenver::fuzz::FramesWithinBudget(width, height, kMaxFrames, perSample);
    for (const auto& frame : quenver::fuzz::SplitFrames(data + picture.bytes + 1, size - picture.bytes - 1, frames)) {
        DecodeFrame(decoder, frame, query, accounting);
    }
    H263DecompressClose(decoder);
    QUENVER_FUZZ_CHECK(allocator.outstanding() == 0);
    return 0;
}
