// The goal paths' inputs (goal_inputs.h).
#include "goal_inputs.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <jpeglib.h>

#include "decoder/vlc_tables.h"
#include "encoder/encoder.h"
#include "encoder/picture_source.h"
#include "quenver/decoder.h"
#include "quenver/fifo.h"

namespace quenver::bench {

using tools::YuvPicture;

std::string SizeName(const GoalSize& s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

int Macroblocks(const GoalSize& s) { return ((s.width + 15) / 16) * ((s.height + 15) / 16); }

namespace {

// Writes a picture bit by bit.
class Bits {
public:
    explicit Bits(std::size_t capacity) : buffer_(capacity + 8, 0) {
        SetFifoBuffer(&fifo_, buffer_.data(), int(buffer_.size()), 0, 0);
    }
    void Put(uint32_t value, unsigned count) { PutFifo(&fifo_, value, int(count)); }
    void Code(const HuffCodeSpec* codes, int symbol) {
        // A code list: count, first symbol, then (length, code) per symbol.
        const int index = symbol - codes[1];
        if (index < 0 || index >= codes[0] || codes[2 + 2 * index] == 0) std::abort();
        Put(uint16_t(codes[3 + 2 * index]), unsigned(codes[2 + 2 * index]));
    }
    void InterHeader(const GoalSize& s) {
        Put(1, 17);           // start code
        Put(0, 5);            // version
        Put(1, 8);            // temporal reference
        Put(1, 3);            // explicit 16-bit size
        Put(uint32_t(s.width), 16);
        Put(uint32_t(s.height), 16);
        Put(kPictureInter, 2);
        Put(0, 1);            // no deblocking
        Put(8, 5);            // quantiser
        Put(0, 1);            // no extra information
    }
    std::vector<unsigned char> Bytes() const {
        return std::vector<unsigned char>(buffer_.begin(), buffer_.begin() + (fifo_.putBitPos + 7) / 8);
    }

private:
    std::vector<unsigned char> buffer_;
    fifo_t fifo_{};
};

}  // namespace

bool LoadGoalPicture(const std::string& path, const GoalSize& size, YuvPicture* out) {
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

std::vector<unsigned char> CompressJpeg(const YuvPicture& p, int quality) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(p.width);
    c.image_height = JDIMENSION(p.height);
    c.input_components = 3;
    c.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, JCS_YCbCr);
    c.comp_info[0].h_samp_factor = 2;
    c.comp_info[0].v_samp_factor = 2;
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(std::size_t(p.width) * 3);
    while (c.next_scanline < c.image_height) {
        const int y = int(c.next_scanline);
        for (int x = 0; x < p.width; ++x) {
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
    std::vector<unsigned char> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

std::vector<unsigned char> IntraPictureNear(const YuvPicture& p, std::size_t bytes, int* quantizer) {
    std::vector<unsigned char> best;
    for (int q = 1; q <= 31; ++q) {
        quenver::tools::Encoder encoder;
        quenver::tools::EncoderSettings settings;
        settings.width = p.width;
        settings.height = p.height;
        settings.quantizer = q;
        std::string error;
        std::vector<unsigned char> out;
        quenver::tools::FrameStats stats;
        if (!encoder.Open(settings, &error) || !encoder.EncodeFrame(p, &out, &stats, &error)) break;
        const auto distance = [&](std::size_t n) { return n > bytes ? n - bytes : bytes - n; };
        if (best.empty() || distance(out.size()) < distance(best.size())) {
            best = out;
            *quantizer = q;
        }
        if (out.size() < bytes) break;  // sizes fall with the quantiser
    }
    return best;
}

std::vector<unsigned char> SkippedPicture(const GoalSize& s) {
    Bits w(std::size_t(Macroblocks(s)) + 64);
    w.InterHeader(s);
    for (int mb = 0; mb < Macroblocks(s); ++mb) w.Put(1, 1);
    return w.Bytes();
}

std::vector<unsigned char> PanPicture(const GoalSize& s, int vx, int vy) {
    Bits w(std::size_t(Macroblocks(s)) * 4 + 64);
    w.InterHeader(s);
    for (int mb = 0; mb < Macroblocks(s); ++mb) {
        w.Put(0, 1);                                   // coded
        w.Code(quenver::detail::kMcbpcInterCodes, 0);  // INTER, chroma not coded
        w.Code(quenver::detail::kCbpyCodes, 15);       // luma not coded (inter CBPY is inverted)
        // Every predictor after the first macroblock's is the one vector, so the rest send 0.
        w.Code(quenver::detail::kMvdCodes, mb == 0 ? vx : 0);
        w.Code(quenver::detail::kMvdCodes, mb == 0 ? vy : 0);
    }
    return w.Bytes();
}

std::string Bpp(std::size_t bytes, const GoalSize& s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", 8.0 * double(bytes) / (double(s.width) * s.height));
    return text;
}

}  // namespace quenver::bench
