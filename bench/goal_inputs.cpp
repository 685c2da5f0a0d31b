// The goal paths' inputs (goal_inputs.h).
#include "goal_inputs.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <jpeglib.h>

#include "encoder/encoder.h"
#include "encoder/picture_source.h"
#include "quenver/decoder.h"
#include "support/pictures.h"

namespace quenver::bench {

using tools::YuvPicture;

// The whole file is read into memory and decoded to RGB before the pan source scales it to the
// wanted size. When decoding fails, *out stays untouched and the message names the path.
bool LoadGoalPicture(const std::string& path, const FrameSize& size, YuvPicture* out) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    quenver::tools::RgbImage photo;
    std::string error;
    if (!quenver::tools::DecodeImage(file.data(), file.size(), &photo, &error)) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    quenver::tools::PanSettings settings;
    settings.width = size.width;
    settings.height = size.height;
    settings.frames = 1;
    quenver::tools::PanSource source(photo, settings);
    source.Render(0, out);
    return true;
}

// Feeds the picture to libjpeg one scanline at a time and collects the stream in memory. The
// standard error manager ends the process on a fatal error, so there is no failure result to test.
std::vector<unsigned char> CompressJpeg(const YuvPicture& p, int quality) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // With a null buffer and size 0, jpeg_mem_dest allocates the memory itself and enlarges it as
    // needed. The buffer then belongs to this function, and jpeg_destroy_compress does not free
    // it.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(p.width);
    c.image_height = JDIMENSION(p.height);
    c.input_components = 3;
    // Must be set before jpeg_set_defaults, which derives its settings from the input colour
    // space.
    c.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, JCS_YCbCr);
    // Luma sampled 2x2 against chroma at 1x1 is what makes the file 4:2:0. This follows
    // jpeg_set_colorspace because that call rewrites the component table.
    c.comp_info[0].h_samp_factor = 2;
    c.comp_info[0].v_samp_factor = 2;
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(std::size_t(p.width) * 3);
    while (c.next_scanline < c.image_height) {
        const int y = int(c.next_scanline);
        for (int x = 0; x < p.width; ++x) {
            // Each chroma sample is repeated over its 2x2 luma samples: x = 5, y = 3 takes column
            // 2 of chroma row 1. libjpeg's downsampling then averages four equal values and gets
            // the original sample back.
            const std::size_t chroma = std::size_t(y / 2) * p.chromaWidth() + x / 2;
            row[3 * x] = p.y[std::size_t(y) * p.width + x];
            row[3 * x + 1] = p.u[chroma];
            row[3 * x + 2] = p.v[chroma];
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // The size is final only after jpeg_finish_compress, and the bytes must be copied out before
    // the buffer is freed.
    std::vector<unsigned char> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// Tries the quantisers from 1 upwards and stops at the first picture smaller than the target,
// after comparing it too. For a target of 10000 and sizes 14000, 11000 and 9500, quantiser 3 wins
// with a distance of 500. An encoder failure ends the search with the best picture so far; if the
// first attempt fails, the result is empty and *quantizer is unchanged.
std::vector<unsigned char> IntraPictureNear(const YuvPicture& p, std::size_t bytes, int* quantizer) {
    std::vector<unsigned char> best;
    for (int q = 1; q <= 31; ++q) {
        // A new encoder each round, so no attempt follows a picture coded with another quantiser.
        quenver::tools::Encoder encoder;
        quenver::tools::EncoderSettings settings;
        settings.width = p.width;
        settings.height = p.height;
        settings.quantizer = q;
        std::string error;
        std::vector<unsigned char> out;
        quenver::tools::FrameStats stats;
        if (!encoder.Open(settings, &error) || !encoder.EncodeFrame(p, &out, &stats, &error)) break;
        // The sizes are unsigned, so the smaller is taken from the larger to keep the difference
        // from wrapping.
        const auto distance = [&](std::size_t n) { return n > bytes ? n - bytes : bytes - n; };
        if (best.empty() || distance(out.size()) < distance(best.size())) {
            best = out;
            *quantizer = q;
        }
        if (out.size() < bytes) break;  // sizes fall with the quantiser
    }
    return best;
}

namespace {

// The header of the inter pictures: an explicit 16-bit size, temporal reference 1.
test::HeaderFields InterHeader(const FrameSize& s) {
    test::HeaderFields header = test::PictureFields(test::kSizeCodeCustom16, kPictureInter, uint32_t(s.width),
                                                    uint32_t(s.height));
    header.temporalRef = 1;
    return header;
}

int Macroblocks(const FrameSize& s) { return test::MacroblocksOf(s.width, s.height); }

}  // namespace

std::vector<unsigned char> SkippedPicture(const FrameSize& s) {
    return test::SkippedInterPicture(InterHeader(s), Macroblocks(s));
}

std::vector<unsigned char> PanPicture(const FrameSize& s, int vx, int vy) {
    return test::PanInterPicture(InterHeader(s), Macroblocks(s), vx, vy);
}

// 12672 bytes at 352x288 are 101376 bits over 101376 pixels, giving "1.00".
std::string Bpp(std::size_t bytes, const FrameSize& s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", 8.0 * double(bytes) / (double(s.width) * s.height));
    return text;
}

}  // namespace quenver::bench
