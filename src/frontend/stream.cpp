// The stream API: one decode loop over the size policy, with the bookkeeping a caller would
// otherwise repeat: frame numbers, what each buffer of the decoder holds and since when, how
// long a picture's planes stay valid, and a context replaced by a size change kept until the
// pictures it handed out have expired.
#include "quenver/stream.h"

#include <cstring>

#include "base/allocator_check.h"
#include "base/cpu.h"
#include "frontend/size_policy.h"
#include "quenver/color.h"
#include "quenver/cpu.h"
#include "quenver/memory.h"

namespace {

using quenver::detail::PolicyFrame_t;
using quenver::detail::PolicyStep_t;

// What one frame buffer of the current context holds.
struct BufferState {
    uint32_t kind;   // kQuenverContentNew (a whole picture), ...Blank or ...Remains
    uint64_t frame;  // the frame that wrote it, opened it (blank) or failed in it
};

}  // namespace

struct QuenverStream_t {
    IAllocator* allocator;
    quenver::detail::SizeLimits_t limits;
    quenver::detail::FirstContext_t first;
    DecompressContext* context;
    // Replaced by the last size change; released at the next call, when the pictures it
    // handed out expire (no picture outlives the call after the one that made it).
    DecompressContext* retired;
    uint64_t nextFrame;
    BufferState buffers[2];
    bool lastHadPicture;
    QuenverPictureInfo info;
    DecompressDamage_t damage;  // of the last call
};

namespace {

uint32_t Limit(uint32_t value) {
    return value == 0 || value > uint32_t(kQuenverMaxDimension) ? uint32_t(kQuenverMaxDimension) : value;
}

int ConvertInto(DecompressContext* context, const QVImage_t* image) {
    QVImage_t target = *image;
    return CreateBGRAFromYUV(context, &target) == kQuenverOk ? kQuenverOk : kQuenverErrorImageDescriptor;
}

// Fills the record and the buffer states after a decode of frame n.
void Account(QuenverStream_t& s, const PolicyFrame_t& frame, const PolicyStep_t& step, int result, bool concealed,
             uint64_t n, QuenverStreamPicture_t* out) {
    const quenver::detail::ParsedFrame_t& parsed = frame.parsed;
    if (step.opened) {
        // Both buffers as the new context opened them.
        for (BufferState& b : s.buffers) b = BufferState{kQuenverContentBlank, n};
    }
    out->headerRead = parsed.headerRead ? 1 : 0;
    if (parsed.headerRead) {
        out->pictureType = parsed.header.pictureType;
        out->width = parsed.header.width;
        out->height = parsed.header.height;
    }
    const uint32_t type = parsed.header.pictureType;
    const int cur = step.bufferBefore & 1;
    if (result != kQuenverOk && !concealed) {
        // A failed picture may have written part of the buffer it was decoded into.
        if (step.decodeRan && type != kPictureEmpty) s.buffers[cur] = BufferState{kQuenverContentRemains, n};
        return;
    }
    if (concealed) {
        // A whole picture all the same, which a later picture of type 3 shows again.
        s.buffers[cur] = BufferState{kQuenverContentNew, n};
        out->content = kQuenverContentConcealed;
    } else if (type == kPictureEmpty) {
        const BufferState& shown = s.buffers[cur];
        out->content = shown.kind == kQuenverContentNew ? uint32_t(kQuenverContentRepeat) : shown.kind;
        out->contentFrame = shown.frame;
    } else {
        s.buffers[cur] = BufferState{kQuenverContentNew, n};
        out->content = kQuenverContentNew;
    }
    out->validUntilFrame = n + (type == kPictureDisposable ? 1 : 2);
    DecompressGetPlanes(s.context, &out->planes);
}

}  // namespace

void QuenverStreamInitSettings(QuenverStreamSettings_t* settings) {
    if (settings == nullptr) return;
    *settings = QuenverStreamSettings_t{};
    settings->size = sizeof(QuenverStreamSettings_t);
    settings->maxWidth = uint32_t(kQuenverMaxDimension);
    settings->maxHeight = uint32_t(kQuenverMaxDimension);
    settings->maxPixels = uint64_t(kQuenverMaxDimension) * uint64_t(kQuenverMaxDimension);
    settings->inspect = 0;
    settings->cpuMask = QUENVER_CPU_ALL;
}

QuenverStream_t* QuenverStreamOpen(IAllocator* allocator, const QuenverStreamSettings_t* settings) {
    if (!quenver::detail::AllocatorUsable(allocator)) return nullptr;
    QuenverStreamSettings_t chosen;
    QuenverStreamInitSettings(&chosen);
    if (settings != nullptr) {
        if (settings->size != sizeof(QuenverStreamSettings_t)) return nullptr;
        chosen = *settings;
    }
    auto* s = static_cast<QuenverStream_t*>(IAllocator_Malloc(allocator, sizeof(QuenverStream_t)));
    if (s == nullptr) return nullptr;
    std::memset(s, 0, sizeof(QuenverStream_t));
    s->damage = DecompressDamage_t{sizeof(DecompressDamage_t), -1, 0, 0};
    s->allocator = allocator;
    s->limits.maxWidth = Limit(chosen.maxWidth);
    s->limits.maxHeight = Limit(chosen.maxHeight);
    s->limits.maxPixels = chosen.maxPixels != 0 ? chosen.maxPixels
                                                : uint64_t(s->limits.maxWidth) * uint64_t(s->limits.maxHeight);
    s->first.inspect = chosen.inspect != 0;
    // The kernels are chosen once for the stream: every context it opens gets the same.
    s->first.setCpuFlags = true;
    s->first.cpuFlags = quenver::detail::CpuFlagsAtOpen() & chosen.cpuMask;
    return s;
}

void QuenverStreamClose(QuenverStream_t* s) {
    if (s == nullptr) return;
    DecompressClose(s->retired);
    DecompressClose(s->context);
    IAllocator_Free(s);
}

int QuenverStreamDecode(QuenverStream_t* s, const unsigned char* data, size_t size, const QVImage_t* image,
                        QuenverStreamPicture_t* picture) {
    QuenverStreamPicture_t record{};
    if (s == nullptr) {
        record.result = kQuenverErrorBadData;
        if (picture != nullptr) *picture = record;
        return record.result;
    }
    // Pictures of the replaced context were valid until this call at the latest.
    DecompressClose(s->retired);
    s->retired = nullptr;
    const uint64_t n = s->nextFrame++;
    record.frame = n;
    record.contentFrame = n;
    record.validUntilFrame = n + 1;
    PolicyFrame_t frame;
    quenver::detail::ReadPolicyFrame(s->context, data, uint64_t(size), &frame);
    PolicyStep_t step;
    int result = quenver::detail::DecodePolicyFrame(&s->context, s->allocator, s->limits, s->first, &frame, nullptr,
                                                    &step);
    s->retired = step.replaced;
    s->damage = DecompressDamage_t{sizeof(DecompressDamage_t), -1, 0, 0};
    if (step.decodeRan) DecompressGetDamage(s->context, &s->damage);
    const bool concealed = result != kQuenverOk && step.decodeRan && s->damage.concealedMacroblocks != 0;
    Account(*s, frame, step, result, concealed, n, &record);
    s->lastHadPicture = result == kQuenverOk || concealed;
    if (result == kQuenverOk && image != nullptr) result = ConvertInto(s->context, image);
    if (concealed && image != nullptr) ConvertInto(s->context, image);  // the failure stays the result
    record.result = result;
    if ((s->first.inspect || s->first.syntax) && s->context != nullptr &&
        DecompressGetPictureInfo(s->context, &s->info) == kQuenverOk) {
        record.info = &s->info;
    }
    if (picture != nullptr) *picture = record;
    return result;
}

int QuenverStreamSetDeblocking(QuenverStream_t* s, int mode) {
    if (s == nullptr || mode < kQuenverDeblockOff || mode > kQuenverDeblockAuto) return kQuenverErrorSettings;
    if (s->context != nullptr) {
        const int result = DecompressSetDeblocking(s->context, mode);
        if (result != kQuenverOk) return result;
    }
    s->first.deblockMode = mode;
    return kQuenverOk;
}

int QuenverStreamSetConcealment(QuenverStream_t* s, int enable) {
    if (s == nullptr) return kQuenverErrorSettings;
    s->first.conceal = enable != 0;
    if (s->context != nullptr) DecompressSetConcealment(s->context, enable);
    return kQuenverOk;
}

int QuenverStreamGetDamage(QuenverStream_t* s, DecompressDamage_t* damage) {
    if (damage == nullptr || damage->size != sizeof(DecompressDamage_t)) return kQuenverErrorSettings;
    if (s == nullptr) {
        *damage = DecompressDamage_t{sizeof(DecompressDamage_t), -1, 0, 0};
        return kQuenverErrorSettings;
    }
    *damage = s->damage;
    return kQuenverOk;
}

int QuenverStreamConvert(QuenverStream_t* s, const QVImage_t* image) {
    if (s == nullptr || image == nullptr || !s->lastHadPicture || s->context == nullptr) return kQuenverErrorBadData;
    return ConvertInto(s->context, image);
}

int QuenverStreamSetSyntaxAccounting(QuenverStream_t* s, int enable) {
    if (s == nullptr) return kQuenverErrorBadData;
    if (s->context != nullptr) {
        const int result = DecompressSetSyntaxAccounting(s->context, enable);
        if (result != kQuenverOk) return result;
    }
    // Contexts opened later copy the current one's; the first copies this.
    s->first.syntax = enable != 0;
    return kQuenverOk;
}

int QuenverStreamGetPictureSyntax(QuenverStream_t* s, QuenverPictureSyntax* syntax) {
    if (s == nullptr || syntax == nullptr || s->context == nullptr) return kQuenverErrorBadData;
    return DecompressGetPictureSyntax(s->context, syntax);
}
