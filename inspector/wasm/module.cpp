// The inspector's WebAssembly module: a decoding session over the library's public stream API
// (which owns the size changes) with the buffers its JavaScript side reads: the picture as I420
// (visible size, no padding,
// the bytes a per-picture MD5 is taken over) and as RGBA for a canvas, the inspection and syntax
// records, and one macroblock's prediction, residual and reconstruction.
//
// Every exported function is C, takes and returns 32-bit values, and hands out pointers into the
// module's memory that stay valid until the next decode or close of the same session. The
// JavaScript glue (inspector/js/quenver.mjs) mirrors the layout of SessionOutput.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <wasm_simd128.h>

#include "md5.h"
#include "quenver/allocator.h"
#include "quenver/color.h"
#include "quenver/decompress.h"
#include "quenver/inspect.h"
#include "quenver/result.h"
#include "quenver/stream.h"
#include "quenver/transform.h"
#include "quenver/version.h"

#define QUENVER_WASM_EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace {

// Read by the glue as 32-bit words, in this order.
struct SessionOutput {
    int32_t result;       // result code of the last decode
    uint32_t headerRead;  // 1 when the picture header parsed (type and size below are known)
    uint32_t pictureType;
    uint32_t width;
    uint32_t height;
    uint32_t i420;  // address of the visible Y, U, V planes back to back (0: none)
    uint32_t i420Bytes;
    uint32_t rgba;           // address of width x height RGBA pixels (0: not asked for, or none)
    uint32_t info;           // address of the picture's QuenverPictureInfo (0: not asked for, or none)
    uint32_t syntax;         // address of its QuenverPictureSyntax (0: accounting off, or none)
    uint32_t content;        // enum QuenverPictureContent: where the planes' samples come from
    uint32_t frame;          // the session's number of this decode (0 for its first)
    uint32_t contentFrame;   // the decode whose picture the planes show (see quenver/stream.h)
    uint32_t concealed;      // macroblocks concealment filled (the picture is handed out all the same)
    int32_t stopMacroblock;  // where a failed picture's decoding stopped (-1: nothing failed)
    uint32_t stopBit;        // the bit at which that macroblock starts
};

// One macroblock's views (QvMacroblockViews): Y 16 x 16, then Cb and Cr 8 x 8 each, row by row.
struct MacroblockViews {
    uint8_t prediction[384];  // reconstruction - residual, clamped to 0..255
    int16_t residual[384];    // the inverse transform of the dequantised levels
    uint8_t reconstruction[384];
    int32_t exact;  // 1: no sample of the sum clipped, so the prediction is exact
};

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
    IAllocator allocator{};
    QuenverStream_t* stream = nullptr;
    void* headers = nullptr;  // a context for reading picture headers only (QvAttributes)
    Buffer i420;
    Buffer rgba;
    SessionOutput output{};
    DecompressPlanes_t planes{};  // the last decoded picture's (all zero without one)
    QuenverPictureInfo info{};
    QuenverPictureSyntax syntax{};
    MacroblockViews views{};
    bool inspecting = false;
    bool accounting = false;

    Session() { QuenverInitDefaultAllocator(&allocator); }
    ~Session() {
        QuenverStreamClose(stream);
        DecompressClose(headers);
    }
};

uint32_t Address(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }

// Copies a decoded picture's visible planes into the session's I420 buffer.
bool CopyI420(Session& s, const DecompressPlanes_t& planes) {
    const std::size_t width = std::size_t(planes.width);
    const std::size_t cw = std::size_t(planes.chromaWidth);
    const std::size_t ch = std::size_t(planes.chromaHeight);
    const std::size_t bytes = width * std::size_t(planes.height) + 2 * cw * ch;
    unsigned char* out = s.i420.Reserve(bytes);
    if (out == nullptr) return false;
    unsigned char* p = out;
    for (int y = 0; y < planes.height; ++y, p += width) {
        std::memcpy(p, planes.y + std::ptrdiff_t(y) * planes.lumaStride, width);
    }
    const unsigned char* chroma[2] = {planes.u, planes.v};
    for (const unsigned char* plane : chroma) {
        for (std::size_t y = 0; y < ch; ++y, p += cw) {
            std::memcpy(p, plane + std::ptrdiff_t(y) * planes.chromaStride, cw);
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
    if (QuenverStreamConvert(s.stream, &image) != kQuenverOk) return false;
    // Four pixels at a time: bytes 0 and 2 of each swapped, alpha opaque.
    const v128_t opaque = wasm_i32x4_splat(int32_t(0xFF000000u));
    std::size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const v128_t bgra = wasm_v128_load(out + i);
        const v128_t rgba = wasm_i8x16_shuffle(bgra, bgra, 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
        wasm_v128_store(out + i, wasm_v128_or(rgba, opaque));
    }
    for (; i < bytes; i += 4) {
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

// A new session (null when memory runs out), with inspection records when `inspect` is set. It
// opens its decoder at the first picture's size.
QUENVER_WASM_EXPORT(QvOpen) Session* QvOpen(int32_t inspect) {
    Session* s = new (std::nothrow) Session;
    if (s == nullptr) return nullptr;
    QuenverStreamSettings_t settings;
    QuenverStreamInitSettings(&settings);
    settings.inspect = inspect != 0 ? 1 : 0;
    s->stream = QuenverStreamOpen(&s->allocator, &settings);
    if (s->stream == nullptr) {
        delete s;
        return nullptr;
    }
    s->inspecting = inspect != 0;
    return s;
}

QUENVER_WASM_EXPORT(QvClose) void QvClose(Session* s) { delete s; }

// Switches syntax accounting (and with it the inspection records) on or off for this session's
// later decodes: 0, or 1 when the records cannot be allocated.
QUENVER_WASM_EXPORT(QvSetSyntaxAccounting) int32_t QvSetSyntaxAccounting(Session* s, int32_t enable) {
    const int result = QuenverStreamSetSyntaxAccounting(s->stream, enable);
    if (result == kQuenverOk) s->accounting = enable != 0;
    return result;
}

// The deblocking post-filter's mode (enum QuenverDeblockMode) for this session's pictures from
// now on: 0, or the stream API's result.
QUENVER_WASM_EXPORT(QvSetDeblocking) int32_t QvSetDeblocking(Session* s, int32_t mode) {
    return QuenverStreamSetDeblocking(s->stream, mode);
}

// Decodes one compressed frame through the stream, which opens a decoder of each new picture
// size itself. A decoded picture is copied out as I420 with bit 1 of `wants` set and converted
// to RGBA with bit 0 (its MD5 and differences need neither); with inspection on, the
// picture's records are handed out, for a failed picture too (marked not valid). Returns the
// address of the session's SessionOutput.
QUENVER_WASM_EXPORT(QvDecode)
const SessionOutput* QvDecode(Session* s, unsigned char* data, uint32_t size, int32_t wants) {
    s->output = SessionOutput{};
    s->planes = DecompressPlanes_t{};
    const bool wantRgba = (wants & 1) != 0;
    const bool wantI420 = (wants & 2) != 0;
    SessionOutput& out = s->output;
    QuenverStreamPicture_t picture;
    int result = QuenverStreamDecode(s->stream, data, size, nullptr, &picture);
    out.headerRead = picture.headerRead != 0 ? 1 : 0;
    out.pictureType = picture.pictureType;
    out.width = picture.width;
    out.height = picture.height;
    out.content = picture.content;
    out.frame = uint32_t(picture.frame);
    out.contentFrame = uint32_t(picture.contentFrame);
    DecompressDamage_t damage{sizeof(DecompressDamage_t), -1, 0, 0};
    QuenverStreamGetDamage(s->stream, &damage);
    out.stopMacroblock = damage.stopMacroblock;
    out.stopBit = damage.stopBit;
    // A concealed picture is handed out as a decoded one, with its failure as the result.
    if (picture.content == kQuenverContentConcealed) out.concealed = damage.concealedMacroblocks;
    if (result == kQuenverOk || out.concealed != 0) {
        s->planes = picture.planes;
        if ((wantI420 && !CopyI420(*s, picture.planes)) ||
            (wantRgba && out.width > 0 && out.height > 0 && !ConvertRgba(*s, out.width, out.height))) {
            result = kQuenverErrorAllocation;
            s->planes = DecompressPlanes_t{};
        }
    }
    if (picture.info != nullptr) {
        s->info = *picture.info;
        out.info = Address(&s->info);
        if (s->accounting && QuenverStreamGetPictureSyntax(s->stream, &s->syntax) == kQuenverOk) {
            out.syntax = Address(&s->syntax);
        }
    }
    out.result = result;
    return &out;
}

// Error concealment (non-zero: on) for this session's pictures from the next decode on: 0, or a
// result code.
QUENVER_WASM_EXPORT(QvSetConcealment) int32_t QvSetConcealment(Session* s, int32_t enable) {
    return QuenverStreamSetConcealment(s->stream, enable);
}

// The picture header of a frame only: type, width and height into out[0..2]; a result code.
QUENVER_WASM_EXPORT(QvAttributes) int32_t QvAttributes(Session* s, unsigned char* data, uint32_t size, uint32_t* out) {
    if (s->headers == nullptr) s->headers = DecompressOpen(16, 16, &s->allocator);
    if (s->headers == nullptr) return kQuenverErrorAllocation;
    unsigned char empty = 0;
    if (size == 0 || data == nullptr) data = &empty;
    return DecompressGetFrameAttributes(s->headers, data, size, &out[0], &out[1], &out[2]);
}

// The MD5 of the last decoded picture's visible planes (the bytes QvDecode hands out as I420)
// into out[0..15]: 0, or 12 when the last decode gave no picture.
QUENVER_WASM_EXPORT(QvMd5) int32_t QvMd5(const Session* s, unsigned char* out) {
    const DecompressPlanes_t& p = s->planes;
    if (p.y == nullptr) return kQuenverErrorBadData;
    quenver::inspector::Md5 md5;
    for (int y = 0; y < p.height; ++y) md5.Update(p.y + std::ptrdiff_t(y) * p.lumaStride, std::size_t(p.width));
    const unsigned char* chroma[2] = {p.u, p.v};
    for (const unsigned char* plane : chroma) {
        for (int y = 0; y < p.chromaHeight; ++y) {
            md5.Update(plane + std::ptrdiff_t(y) * p.chromaStride, std::size_t(p.chromaWidth));
        }
    }
    md5.Finish(out);
    return kQuenverOk;
}

// The sums of squared differences of the last decoded pictures of two sessions, Y, U and V,
// into out[0..2] (for a PSNR): 0, or 12 when either gave no picture or their sizes differ.
QUENVER_WASM_EXPORT(QvPlaneSse) int32_t QvPlaneSse(const Session* a, const Session* b, double* out) {
    const DecompressPlanes_t& x = a->planes;
    const DecompressPlanes_t& y = b->planes;
    if (x.y == nullptr || y.y == nullptr || x.width != y.width || x.height != y.height) return kQuenverErrorBadData;
    const unsigned char* px[3] = {x.y, x.u, x.v};
    const unsigned char* py[3] = {y.y, y.u, y.v};
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane == 0 ? x.width : x.chromaWidth;
        const int h = plane == 0 ? x.height : x.chromaHeight;
        const int sx = plane == 0 ? x.lumaStride : x.chromaStride;
        const int sy = plane == 0 ? y.lumaStride : y.chromaStride;
        uint64_t sum = 0;
        for (int row = 0; row < h; ++row) {
            const unsigned char* p = px[plane] + std::ptrdiff_t(row) * sx;
            const unsigned char* q = py[plane] + std::ptrdiff_t(row) * sy;
            uint32_t rowSum = 0;  // at most 4096 * 255^2, within 32 bits
            for (int i = 0; i < w; ++i) {
                const int d = int(p[i]) - int(q[i]);
                rowSum += uint32_t(d * d);
            }
            sum += rowSum;
        }
        out[plane] = double(sum);
    }
    return kQuenverOk;
}

// The prediction, residual and reconstruction of macroblock `mb` of the last picture (decoded,
// with accounting on): the residual from the levels dequantised as the decoder does and the
// library's inverse transform; the reconstruction from the picture; the prediction the
// difference (0 for an intra macroblock, whose blocks predict nothing). Address of the
// session's MacroblockViews, or 0 when there is no such macroblock.
QUENVER_WASM_EXPORT(QvMacroblockViews) const MacroblockViews* QvMacroblockViews(Session* s, uint32_t mb) {
    const QuenverPictureInfo& info = s->info;
    const QuenverPictureSyntax& syntax = s->syntax;
    if (s->output.i420 == 0 || s->output.syntax == 0 || syntax.valid == 0 || info.macroblocks == nullptr ||
        mb >= info.mbWidth * info.mbHeight || mb >= syntax.mbCount) {
        return nullptr;
    }
    MacroblockViews& v = s->views;
    v = MacroblockViews{};
    v.exact = 1;
    const QuenverMacroblockInfo& record = info.macroblocks[mb];
    const bool intra = record.kind == kQuenverMbIntra || record.kind == kQuenverMbIntraQuant;
    const int q = record.quantizer;
    const int offset = (q & 1) != 0 ? q : q - 1;
    const unsigned width = s->output.width;
    const unsigned height = s->output.height;
    const unsigned cw = (width + 1) / 2;
    const unsigned ch = (height + 1) / 2;
    const auto* i420 = reinterpret_cast<const unsigned char*>(uintptr_t(s->output.i420));
    const unsigned mx = mb % info.mbWidth;
    const unsigned my = mb / info.mbWidth;
    for (int b = 0; b < 6; ++b) {
        // Block b's place in the views and in the picture.
        const int at = b < 4 ? (b >> 1) * 8 * 16 + (b & 1) * 8 : 256 + (b - 4) * 64;
        const int stride = b < 4 ? 16 : 8;
        const unsigned x0 = b < 4 ? mx * 16 + unsigned(b & 1) * 8 : mx * 8;
        const unsigned y0 = b < 4 ? my * 16 + unsigned(b >> 1) * 8 : my * 8;
        const unsigned pw = b < 4 ? width : cw;
        const unsigned ph = b < 4 ? height : ch;
        const unsigned char* plane = b < 4 ? i420 : i420 + std::size_t(width) * height + (b - 4) * std::size_t(cw) * ch;
        const bool coded = (record.cbp & (32 >> b)) != 0;
        const int16_t* levels = syntax.levels[6 * std::size_t(mb) + std::size_t(b)].level;
        int coefficients[64] = {};
        bool any = false;
        for (int k = 0; k < 64; ++k) {
            const int level = levels[k];
            if (intra && k == 0) {
                coefficients[0] = 8 * level;
            } else if (coded && level != 0) {
                const int value = level > 0 ? 2 * q * level + offset : 2 * q * level - offset;
                coefficients[k] = value > 2047 ? 2047 : (value < -2048 ? -2048 : value);
            }
            any = any || coefficients[k] != 0;
        }
        short residual[64] = {};
        if (any) InvDctFixedPoint(coefficients, residual, 8);
        for (int r = 0; r < 8; ++r) {
            for (int c = 0; c < 8; ++c) {
                const unsigned x = x0 + unsigned(c);
                const unsigned y = y0 + unsigned(r);
                // Samples beyond the visible picture are not in the I420 copy: shown as 0.
                const int sample = x < pw && y < ph ? plane[std::size_t(y) * pw + x] : 0;
                const int i = at + r * stride + c;
                v.residual[i] = residual[r * 8 + c];
                v.reconstruction[i] = uint8_t(sample);
                const int prediction = intra ? 0 : sample - residual[r * 8 + c];
                if (!intra && (sample == 0 || sample == 255) && residual[r * 8 + c] != 0) v.exact = 0;
                v.prediction[i] = uint8_t(prediction < 0 ? 0 : (prediction > 255 ? 255 : prediction));
            }
        }
    }
    return &v;
}

// The meaning of a result code, static text.
QUENVER_WASM_EXPORT(QvResultString) const char* QvResultString(int32_t code) { return QuenverResultString(code); }
QUENVER_WASM_EXPORT(QvVersionString) const char* QvVersionString() { return QuenverVersionString(); }
