/*
 * Turns a photo's bytes into RGB and then renders numbered video frames from it. DecodeImage picks
 * a decoder by the leading bytes, and each one fills the same packed three-byte layout. PanSource
 * settles scale and path length once in its constructor; Render then places a window for one
 * index, samples it into a reused RGB buffer, draws the optional square and hands the result to
 * RgbToYuv420. A frame depends on its index and the settings, not on earlier calls, so frames can
 * be rendered in any order.
 */
#include "picture_source.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#if defined(QUENVER_HAVE_JPEG)
#include <jpeglib.h>
#endif
#if defined(QUENVER_HAVE_PNG)
#include "../common/png_io.h"
#endif

namespace quenver::tools {

namespace {

// The last index at this limit, 32767, shifted left by 16 is 2147418112, which still fits a signed
// 32-bit value in Render's fixed-point clamps.
constexpr int kMaxPhotoDimension = 1 << 15;
constexpr double kPi = 3.14159265358979323846;

#if defined(QUENVER_HAVE_JPEG)
// manager has to stay the first member: libjpeg holds a pointer to it, and OnJpegError casts that
// pointer back to the whole struct.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr info) {
    auto* e = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, e->message);
    // libjpeg requires error_exit not to return. The message is formatted before the jump because
    // the landing code destroys the decompressor and then reads the text.
    std::longjmp(e->jump, 1);
}

// libjpeg reports a file cut short or damaged data as a warning (level -1) and goes on with
// grey or repeated samples; here it is an error like any other.
void OnJpegMessage(j_common_ptr info, int level) {
    if (level < 0) OnJpegError(info);
}

// Decodes into *pixels, which the caller owns, so that a longjmp out of libjpeg skips no
// destructor of this frame.
bool DecodeJpeg(const unsigned char* data, std::size_t size, RgbImage* image, std::string* error) {
    jpeg_decompress_struct info;
    JpegError jerr;
    // jpeg_std_error fills in all the default handlers, so the two replacements must come after
    // it.
    info.err = jpeg_std_error(&jerr.manager);
    jerr.manager.error_exit = OnJpegError;
    jerr.manager.emit_message = OnJpegMessage;
    // Returns 0 when first passed and 1 when OnJpegError jumps back. It stands before
    // jpeg_create_decompress so that an error in any of the library calls below has somewhere to
    // land.
    if (setjmp(jerr.jump) != 0) {
        jpeg_destroy_decompress(&info);
        *error = std::string("JPEG: ") + jerr.message;
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // jpeg_read_header sets the default output format, so this override belongs between it and
    // jpeg_start_decompress.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    if (info.output_components != 3 || info.output_width > unsigned(kMaxPhotoDimension) ||
        info.output_height > unsigned(kMaxPhotoDimension)) {
        jpeg_destroy_decompress(&info);
        *error = "JPEG: unsupported size or colour layout";
        return false;
    }
    image->width = int(info.output_width);
    image->height = int(info.output_height);
    image->rgb.resize(std::size_t(image->width) * std::size_t(image->height) * 3);
    while (info.output_scanline < info.output_height) {
        // libjpeg advances output_scanline as it delivers rows, so it serves as both the loop
        // counter and the destination row.
        JSAMPROW row = &image->rgb[std::size_t(info.output_scanline) * std::size_t(image->width) * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}
#endif

// Next header token of a PNM file, skipping white space and # comments; -1 when none.
long PnmNumber(const unsigned char* data, std::size_t size, std::size_t* pos) {
    // Loops because a comment may be followed by more white space or another comment before the
    // number.
    for (;;) {
        while (*pos < size && std::isspace(data[*pos])) ++*pos;
        if (*pos < size && data[*pos] == '#') {
            while (*pos < size && data[*pos] != '\n') ++*pos;
            continue;
        }
        break;
    }
    long value = 0;
    std::size_t digits = 0;
    // Nine digits at most keep the value at 999999999 or below, which fits a 32-bit long.
    while (*pos < size && data[*pos] >= '0' && data[*pos] <= '9' && digits < 9) {
        value = value * 10 + (data[*pos] - '0');
        ++*pos;
        ++digits;
    }
    // The -1 falls below the minimum of 1 that DecodePnm demands, so a missing number is rejected
    // with the out-of-range ones.
    return digits == 0 ? -1 : value;
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

// All header and length checks come before the first write to *image, so a failed call leaves it
// as it was.
bool DecodePnm(const unsigned char* data, std::size_t size, RgbImage* image, std::string* error) {
    if (size < 2 || data[0] != 'P' || (data[1] != '5' && data[1] != '6')) {
        *error = "not a binary PPM or PGM file";
        return false;
    }
    const int channels = data[1] == '6' ? 3 : 1;
    std::size_t pos = 2;
    // The three calls share pos and must run in file order: width, height, then the largest sample
    // value.
    const long w = PnmNumber(data, size, &pos);
    const long h = PnmNumber(data, size, &pos);
    const long maxval = PnmNumber(data, size, &pos);
    if (w < 1 || h < 1 || w > kMaxPhotoDimension || h > kMaxPhotoDimension || maxval < 1 || maxval > 65535 ||
        pos >= size || !std::isspace(data[pos])) {
        *error = "bad PNM header";
        return false;
    }
    ++pos;  // the single white-space byte before the samples
    const std::size_t bytesPerSample = maxval > 255 ? 2 : 1;
    const std::size_t samples = std::size_t(w) * std::size_t(h) * std::size_t(channels);
    // Dividing the bytes left avoids multiplying the sample count again: 32768 x 32768 x 3 fits 32
    // bits, but twice that would not.
    if ((size - pos) / bytesPerSample < samples) {
        *error = "PNM file ends inside its samples";
        return false;
    }
    image->width = int(w);
    image->height = int(h);
    image->rgb.resize(std::size_t(w) * std::size_t(h) * 3);
    const unsigned char* s = data + pos;
    for (std::size_t i = 0; i < std::size_t(w) * std::size_t(h); ++i) {
        for (int c = 0; c < 3; ++c) {
            // A grey file has one sample per pixel, so c is ignored and that sample goes to red,
            // green and blue alike.
            const std::size_t k = (i * std::size_t(channels) + std::size_t(channels == 3 ? c : 0)) * bytesPerSample;
            // Two-byte samples are stored high byte first.
            const long raw = bytesPerSample == 2 ? (long(s[k]) << 8 | s[k + 1]) : long(s[k]);
            const long v = raw > maxval ? maxval : raw;
            // Rescales to 0..255 with rounding: with maxval 15, a sample of 7 gives (1785 + 7) /
            // 15 = 119. The cap on v above keeps the result from passing 255.
            image->rgb[i * 3 + std::size_t(c)] = static_cast<unsigned char>((v * 255 + maxval / 2) / maxval);
        }
    }
    return true;
}

bool DecodeImage(const unsigned char* data, std::size_t size, RgbImage* image, std::string* error) {
    static const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
#if defined(QUENVER_HAVE_JPEG)
        return DecodeJpeg(data, size, image, error);
#else
        *error = "a JPEG file, and this encoder was built without libjpeg; convert it to PNG or PPM";
        return false;
#endif
    }
    if (size >= 8 && std::memcmp(data, kPngSignature, 8) == 0) {
#if defined(QUENVER_HAVE_PNG)
        return DecodePng(data, size, &image->width, &image->height, &image->rgb, error);
#else
        *error = "a PNG file, and this encoder was built without libpng; convert it to PPM";
        return false;
#endif
    }
    if (size >= 2 && data[0] == 'P' && (data[1] == '5' || data[1] == '6')) return DecodePnm(data, size, image, error);
    *error = "not a Y4M, JPEG, PNG or binary PPM/PGM file";
    return false;
}

void RgbToYuv420(const unsigned char* rgb, int width, int height, YuvPicture* out) {
    out->Allocate(width, height);
    const std::size_t rowBytes = std::size_t(width) * 3;
    for (int y = 0; y < height; ++y) {
        const unsigned char* p = rgb + std::size_t(y) * rowBytes;
        unsigned char* d = &out->y[std::size_t(y) * std::size_t(width)];
        for (int x = 0; x < width; ++x, p += 3) {
            // 219/255 of full range plus 16; every sum stays positive, so the shift is exact.
            d[x] = static_cast<unsigned char>((66 * p[0] + 129 * p[1] + 25 * p[2] + 128 + (16 << 8)) >> 8);
        }
    }
    const int cw = out->chromaWidth();
    const int ch = out->chromaHeight();
    for (int cy = 0; cy < ch; ++cy) {
        for (int cx = 0; cx < cw; ++cx) {
            int u = 0;
            int v = 0;
            // Bit 0 of k picks the column and bit 1 the row. At width 5 the last chroma column
            // asks for x = 4 and 5, and the second is clamped to 4.
            for (int k = 0; k < 4; ++k) {
                const int x = std::min(2 * cx + (k & 1), width - 1);
                const int y = std::min(2 * cy + (k >> 1), height - 1);
                const unsigned char* p = rgb + std::size_t(y) * rowBytes + std::size_t(x) * 3;
                u += -38 * p[0] - 74 * p[1] + 112 * p[2];
                v += 112 * p[0] - 94 * p[1] - 18 * p[2];
            }
            // Four pixels: divide by 4 * 256 with rounding, offset 128; |u| <= 4 * 28560.
            const std::size_t i = std::size_t(cy) * std::size_t(cw) + std::size_t(cx);
            // Grey sums to 0 and gives 131584 >> 10 = 128; pure blue gives (114240 + 131584) >> 10
            // = 240. Adding the offset before the shift keeps the sum positive.
            out->u[i] = static_cast<unsigned char>((u + 512 + (128 << 10)) >> 10);
            out->v[i] = static_cast<unsigned char>((v + 512 + (128 << 10)) >> 10);
        }
    }
}

// The photo is kept by reference and must outlive this object; the settings are copied.
PanSource::PanSource(const RgbImage& photo, const PanSettings& settings) : photo_(photo), settings_(settings) {
    // Without a given scale, a photo narrower or lower than the frame is enlarged until the window
    // fits: 176 x 288 in a 352 x 288 frame gives 0.5.
    baseScale_ = settings.scale > 0
                     ? settings.scale
                     : std::min({1.0, double(photo.width) / settings.width, double(photo.height) / settings.height});
    // The path runs (part of the way) from the top-left view to the bottom-right one with a
    // cosine ease; its peak speed, pi / 2 * distance / (frames - 1), is kept to maxStep.
    const double dx = std::max(0.0, photo.width - settings.width * baseScale_) / baseScale_;
    const double dy = std::max(0.0, photo.height - settings.height * baseScale_) / baseScale_;
    // Distances are in frame pixels and the longer axis sets the limit. With dx = 1056 and 30
    // frames the peak is about 57.2, so a maxStep of 6 leaves a fraction of about 0.105. The max
    // with 1 avoids dividing by zero for a single frame.
    const double peak = kPi / 2 * std::max(dx, dy) / std::max(1, settings.frames - 1);
    fraction_ = peak > settings.maxStep ? settings.maxStep / peak : 1.0;
    rgb_.resize(std::size_t(settings.width) * std::size_t(settings.height) * 3);
}

void PanSource::Render(int index, YuvPicture* out) {
    const int w = settings_.width;
    const int h = settings_.height;
    const double t = settings_.frames > 1 ? double(index) / (settings_.frames - 1) : 0.0;
    const double ease = (1 - std::cos(kPi * t)) / 2;
    // Zoom shrinks the step between samples as the pan advances: with zoom 2 the last frame covers
    // half as many photo pixels each way.
    const double scale = baseScale_ / (1 + (settings_.zoom - 1) * ease);
    // A shortened path stays centred on the photo: a fraction of 0.1 runs from 0.45 to 0.55
    // instead of from 0 to 1.
    const double along = 0.5 + fraction_ * (ease - 0.5);
    const double viewW = w * scale;
    const double viewH = h * scale;
    // At most one of the two terms is nonzero. A photo wider than the view is panned through its
    // slack; a narrower one is centred, so 300 pixels in a view of 352 give left = -26, and the
    // clamps below repeat its edge columns.
    const double left = std::max(0.0, photo_.width - viewW) * along + std::min(0.0, photo_.width - viewW) / 2;
    const double top = std::max(0.0, photo_.height - viewH) * along + std::min(0.0, photo_.height - viewH) / 2;

    // Bilinear sampling in 16.16 fixed point; coordinates are clamped to the photo.
    const long step = std::lround(scale * 65536);
    const long x0 = std::lround(left * 65536);
    const long y0 = std::lround(top * 65536);
    const int pw = photo_.width;
    const int ph = photo_.height;
    for (int y = 0; y < h; ++y) {
        // Clamping to exactly the last row leaves a zero fraction, so the row below, itself
        // capped, gets no weight there.
        const long fy = std::max(0L, std::min(y0 + y * step, long(ph - 1) << 16));
        const int iy = int(fy >> 16);
        const int wy = int((fy >> 8) & 255);
        const unsigned char* r0 = &photo_.rgb[std::size_t(iy) * std::size_t(pw) * 3];
        const unsigned char* r1 = &photo_.rgb[std::size_t(std::min(iy + 1, ph - 1)) * std::size_t(pw) * 3];
        unsigned char* d = &rgb_[std::size_t(y) * std::size_t(w) * 3];
        for (int x = 0; x < w; ++x) {
            const long fx = std::max(0L, std::min(x0 + x * step, long(pw - 1) << 16));
            const int ix = int(fx >> 16);
            const int ix1 = std::min(ix + 1, pw - 1);
            const int wx = int((fx >> 8) & 255);
            for (int c = 0; c < 3; ++c) {
                const int a = r0[ix * 3 + c] * (256 - wx) + r0[ix1 * 3 + c] * wx;
                const int b = r1[ix * 3 + c] * (256 - wx) + r1[ix1 * 3 + c] * wx;
                // Each pair of weights sums to 256, so the two blends scale by 65536 in total;
                // adding 32768 rounds, and full white comes back as 255.
                d[x * 3 + c] = static_cast<unsigned char>((a * (256 - wy) + b * wy + 32768) >> 16);
            }
        }
    }
    if (settings_.box) {
        // A square bouncing between the frame's edges, 5 and 3 pixels per frame.
        const int size = std::max(8, h / 6);
        // A triangle wave from 0 to span and back: with span 304 a travel of 310 folds to 608 -
        // 310 = 298. A span of zero or less returns early, which also avoids a modulo by zero.
        auto bounce = [](int travel, int span) {
            if (span <= 0) return 0;
            const int period = 2 * span;
            const int p = travel % period;
            return p <= span ? p : period - p;
        };
        // Subtracting the bounce starts the square at the right edge and moves it left first. In a
        // frame narrower than the square this goes negative, hence the clipped loops below.
        const int bx = w - size - bounce(index * 5, w - size);
        const int by = bounce(index * 3, h - size);
        for (int y = std::max(0, by); y < std::min(h, by + size); ++y) {
            for (int x = std::max(0, bx); x < std::min(w, bx + size); ++x) {
                unsigned char* p = &rgb_[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3];
                // Distances are taken from the square's own sides, giving a dark border two pixels
                // thick.
                const bool edge = y - by < 2 || x - bx < 2 || by + size - 1 - y < 2 || bx + size - 1 - x < 2;
                p[0] = edge ? 20 : 240;
                // Green rises by 4 per column from 120 and saturates at column 34, where 256 is
                // clamped to 255.
                p[1] = edge ? 20 : static_cast<unsigned char>(Clamp(120 + (x - bx) * 4, 0, 255));
                p[2] = edge ? 20 : 40;
            }
        }
    }
    // Converting last puts the square through the same chroma averaging as the photo.
    RgbToYuv420(rgb_.data(), w, h, out);
}

}  // namespace quenver::tools
