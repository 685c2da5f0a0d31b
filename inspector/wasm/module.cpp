// The inspector's WebAssembly module: a decoding session over the library's decompression API
// with the buffers its JavaScript side reads, the picture as I420 (visible size, no padding, the
// bytes a per-picture MD5 is taken over) and as RGBA for a canvas.
//
// Every exported function is C, takes and returns 32-bit values, and hands out pointers into the
// module's memory that stay valid until the next decode or close of the same session. The
// JavaScript glue (inspector/js/quenver.mjs) mirrors the layout of SessionOutput.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "md5.h"
#include "quenver/color.h"
#include "quenver/decoder.h"
#include "quenver/decompress.h"
#include "quenver/inspect.h"
#include "quenver/memory.h"
#include "quenver/result.h"
#include "quenver/version.h"

#define QUENVER_WASM_EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace {

// Read by the glue as 32-bit words, in this order.
struct SessionOutput {
    int32_t result;        // result code of the last decode
    uint32_t headerRead;   // 1 when the picture header parsed (type and size below are known)
    uint32_t pictureType;
    uint32_t width;
    uint32_t height;
    uint32_t i420;         // address of the visible Y, U, V planes back to back (0: none)
    uint32_t i420Bytes;
    uint32_t rgba;         // address of width x height RGBA pixels (0: not asked for, or none)
    uint32_t info;         // address of the picture's QuenverPictureInfo (0: not asked for, or none)
};

// A zero-byte request still gets a distinct block, as malloc(0) need not give one.
void* Allocate(IAllocator*, unsigned int size) { return std::malloc(size != 0 ? size : 1); }
void Free(IAllocator*, void* block) { std::free(block); }
constexpr IAllocatorFunctions kAllocatorFunctions{&Allocate, &Allocate, &Free};

// A buffer that keeps its largest size, so decoding a stream allocates only while pictures grow.
class Buffer {
public:
    ~Buffer() { std::free(data_); }
    // Null only when memory runs out; an empty picture still gets a (one-byte) buffer.
    unsigned char* Reserve(std::size_t bytes) {
        if (bytes == 0) bytes = 1;
        if (bytes > capacity_) {
            void* fresh = std::realloc(data_, bytes);
            if (fresh == nullptr) return nullptr;
            data_ = static_cast<unsigned char*>(fresh);
            capacity_ = bytes;
        }
        return data_;
    }

private:
    unsigned char* data_ = nullptr;
    std::size_t capacity_ = 0;
};

struct Session {
    IAllocator allocator{&kAllocatorFunctions, 0};
    void* context = nullptr;
    Buffer i420;
    Buffer rgba;
    SessionOutput output{};
    QuenverPictureInfo info{};
    bool inspecting = false;

    ~Session() { DecompressClose(context); }

    // Keeps the old context when the new one cannot be had (a refused size, no memory).
    bool Reopen(unsigned int width, unsigned int height) {
        if (width > unsigned(kQuenverMaxDimension) || height > unsigned(kQuenverMaxDimension)) return false;
        void* fresh = DecompressOpen(int(width), int(height), &allocator);
        if (fresh == nullptr) return false;
        if (inspecting && DecompressSetInspection(fresh, 1) != kQuenverOk) {
            DecompressClose(fresh);
            return false;
        }
        DecompressClose(context);
        context = fresh;
        return true;
    }
};

uint32_t Address(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }

// Copies the visible picture of a decoded context into the session's I420 buffer.
bool CopyI420(Session& s, const DecompressContext& c, unsigned int width, unsigned int height) {
    const std::size_t cw = (width + 1) / 2;
    const std::size_t ch = (height + 1) / 2;
    const std::size_t bytes = std::size_t(width) * height + 2 * cw * ch;
    unsigned char* out = s.i420.Reserve(bytes);
    if (out == nullptr) return false;
    unsigned char* p = out;
    for (unsigned int y = 0; y < height; ++y, p += width) {
        std::memcpy(p, c.planes[0] + std::ptrdiff_t(y) * c.lumaStride, width);
    }
    for (int plane = 1; plane <= 2; ++plane) {
        for (std::size_t y = 0; y < ch; ++y, p += cw) {
            std::memcpy(p, c.planes[plane] + std::ptrdiff_t(y) * c.chromaStride, cw);
        }
    }
    s.output.i420 = Address(out);
    s.output.i420Bytes = uint32_t(bytes);
    return true;
}

// The library's BGRA conversion, reordered to the RGBA a canvas takes, opaque.
bool ConvertRgba(Session& s, unsigned int width, unsigned int height) {
    const std::size_t bytes = std::size_t(width) * height * 4;
    unsigned char* out = s.rgba.Reserve(bytes);
    if (out == nullptr) return false;
    QVImage_t image{kImageFormatBGRA32, int(width), int(height), 0, int(width * 4), out};
    if (CreateBGRAFromYUV(s.context, &image) != kQuenverOk) return false;
    for (std::size_t i = 0; i < bytes; i += 4) {
        const unsigned char blue = out[i];
        out[i] = out[i + 2];
        out[i + 2] = blue;
        out[i + 3] = 255;
    }
    s.output.rgba = Address(out);
    return true;
}

}  // namespace

// The module runs without an environment (it imports nothing), so a variable such as the
// kernel mask is never set; this replaces the C library's getenv, whose environment would be
// fetched from the host through WASI.
extern "C" char* getenv(const char*) { return nullptr; }

// Memory for the glue to place compressed frames in; null when there is none.
QUENVER_WASM_EXPORT(QvAlloc) void* QvAlloc(uint32_t size) { return std::malloc(size != 0 ? size : 1); }
QUENVER_WASM_EXPORT(QvFree) void QvFree(void* block) { std::free(block); }

// A new session (null when memory runs out). It opens its context at the first picture's size.
QUENVER_WASM_EXPORT(QvOpen) Session* QvOpen() {
    Session* s = new (std::nothrow) Session;
    if (s != nullptr && !s->Reopen(176, 144)) {
        delete s;
        return nullptr;
    }
    return s;
}

QUENVER_WASM_EXPORT(QvClose) void QvClose(Session* s) { delete s; }

// Switches the inspection records on or off for this session's decodes: 0, or 1 when they
// cannot be allocated.
QUENVER_WASM_EXPORT(QvSetInspection) int32_t QvSetInspection(Session* s, int32_t enable) {
    const int result = DecompressSetInspection(s->context, enable);
    s->inspecting = enable != 0 && result == kQuenverOk;
    return result;
}

// Decodes one compressed frame, as quenver-dec does: the header first (its size reopens the
// context on result 30), then the picture. With wantRgba set, a decoded picture is converted
// too; with inspection on, the picture's records are handed out, for a failed picture too
// (marked not valid). Returns the address of the session's SessionOutput.
QUENVER_WASM_EXPORT(QvDecode) const SessionOutput* QvDecode(Session* s, unsigned char* data, uint32_t size,
                                                            int32_t wantRgba) {
    s->output = SessionOutput{};
    unsigned char empty = 0;
    if (size == 0 || data == nullptr) data = &empty;
    SessionOutput& out = s->output;
    int result = DecompressGetFrameAttributes(s->context, data, size, &out.pictureType, &out.width, &out.height);
    if (result == kQuenverOk) {
        out.headerRead = 1;
        result = DecompressFrame(s->context, data, size, nullptr);
        // A header cut short claims 0 x 0; reopening for it would drop the reference picture,
        // so it just fails, as in quenver-dec and the host chain. So does a size that cannot be
        // opened (out of range, or no memory): the old context stays.
        if (result == kQuenverErrorSizeChanged && (out.width != 0 || out.height != 0) &&
            s->Reopen(out.width, out.height)) {
            result = DecompressFrame(s->context, data, size, nullptr);
        }
        // A size change that changed nothing answers what the stream API (and so quenver-dec)
        // answers for it.
        if (result == kQuenverErrorSizeChanged) {
            if (out.width == 0 && out.height == 0) {
                result = kQuenverErrorNoPictureSize;
            } else if (out.width > QUENVER_MAX_DIMENSION || out.height > QUENVER_MAX_DIMENSION) {
                result = kQuenverErrorPictureTooLarge;
            } else {
                result = kQuenverErrorAllocation;
            }
        }
    }
    if (result == kQuenverOk) {
        const auto& c = *static_cast<const DecompressContext*>(s->context);
        if (!CopyI420(*s, c, out.width, out.height) ||
            (wantRgba != 0 && out.width > 0 && out.height > 0 && !ConvertRgba(*s, out.width, out.height))) {
            result = kQuenverErrorAllocation;
        }
    }
    // A frame whose header was refused never reached the decoder: its records would be the last
    // picture's.
    if (s->inspecting && out.headerRead != 0 && DecompressGetPictureInfo(s->context, &s->info) == kQuenverOk) {
        out.info = Address(&s->info);
    }
    out.result = result;
    return &out;
}

// The picture header of a frame only: type, width and height into out[0..2]; a result code.
QUENVER_WASM_EXPORT(QvAttributes) int32_t QvAttributes(Session* s, unsigned char* data, uint32_t size,
                                                       uint32_t* out) {
    unsigned char empty = 0;
    if (size == 0 || data == nullptr) data = &empty;
    return DecompressGetFrameAttributes(s->context, data, size, &out[0], &out[1], &out[2]);
}

// The MD5 of the last decoded picture's visible planes (the bytes QvDecode hands out as I420)
// into out[0..15]: 0, or 12 when the last decode gave no picture.
QUENVER_WASM_EXPORT(QvMd5) int32_t QvMd5(const Session* s, unsigned char* out) {
    if (s->output.i420 == 0) return kQuenverErrorBadData;
    quenver::inspector::Md5 md5;
    md5.Update(reinterpret_cast<const unsigned char*>(uintptr_t(s->output.i420)), s->output.i420Bytes);
    md5.Finish(out);
    return kQuenverOk;
}

// The sums of squared differences of the last decoded pictures of two sessions, Y, U and V,
// into out[0..2] (for a PSNR): 0, or 12 when either gave no picture or their sizes differ.
QUENVER_WASM_EXPORT(QvPlaneSse) int32_t QvPlaneSse(const Session* a, const Session* b, double* out) {
    const SessionOutput& x = a->output;
    const SessionOutput& y = b->output;
    if (x.i420 == 0 || y.i420 == 0 || x.width != y.width || x.height != y.height) return kQuenverErrorBadData;
    const auto* p = reinterpret_cast<const unsigned char*>(uintptr_t(x.i420));
    const auto* q = reinterpret_cast<const unsigned char*>(uintptr_t(y.i420));
    const std::size_t luma = std::size_t(x.width) * x.height;
    const std::size_t chroma = std::size_t((x.width + 1) / 2) * ((x.height + 1) / 2);
    const std::size_t ends[3] = {luma, luma + chroma, luma + 2 * chroma};
    std::size_t i = 0;
    for (int plane = 0; plane < 3; ++plane) {
        uint64_t sum = 0;
        for (; i < ends[plane]; ++i) {
            const int d = int(p[i]) - int(q[i]);
            sum += uint64_t(d * d);
        }
        out[plane] = double(sum);
    }
    return kQuenverOk;
}

// The meaning of a result code, static text.
QUENVER_WASM_EXPORT(QvResultString) const char* QvResultString(int32_t code) { return QuenverResultString(code); }
QUENVER_WASM_EXPORT(QvVersionString) const char* QvVersionString() { return QuenverVersionString(); }
