// The decoder's paths against the cheapest peer of each, one picture per iteration:
// - an intra picture decoded to BGRA against libjpeg-turbo decoding a JPEG of the same content
//   and about the same size to BGRA (quality 50 and 85; our quantiser is the one whose
//   picture comes closest to the JPEG's bytes);
// - an inter picture with every macroblock skipped, and pans of one luma sample (half a
//   sample in chroma) and of half a luma sample, every macroblock one vector and no residual,
//   against a memcpy of the picture's three planes.
// At 352x288 and 1280x720. Content: the bundled photo through the encoder's picture source.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "bench_common.h"
#include "decoder/vlc_tables.h"
#include "encoder/encoder.h"
#include "encoder/picture_source.h"
#include "quenver/decoder.h"
#include "quenver/decompress.h"
#include "quenver/fifo.h"

namespace {

using quenver::bench::AlignedBuffer;
using quenver::bench::MallocAllocator;
using quenver::bench::SetUnits;
using quenver::tools::YuvPicture;

struct Size {
    int width;
    int height;
};
constexpr Size kSizes[] = {{352, 288}, {1280, 720}};

std::string SizeName(const Size& s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

bool LoadPicture(const Size& size, YuvPicture* out) {
    const std::string path = std::string(QUENVER_SOURCE_DIR) + "/samples/photo-512x600.jpg";
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    quenver::tools::RgbImage photo;
    std::string error;
    if (!quenver::tools::DecodeImage(file.data(), file.size(), &photo, &error)) {
        std::fprintf(stderr, "goals bench: %s\n", error.c_str());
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

// The picture as a 4:2:0 JPEG; YCbCr in, so both codecs start from the same samples.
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

// An intra picture of the encoder at the quantiser whose size comes closest to `bytes`.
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

// Inter pictures written bit by bit: every macroblock skipped, or every macroblock INTER with
// the vector (vx, vy) in half samples and no coded block.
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
    void InterHeader(const Size& s) {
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

int Macroblocks(const Size& s) { return ((s.width + 15) / 16) * ((s.height + 15) / 16); }

std::vector<unsigned char> SkippedPicture(const Size& s) {
    Bits w(std::size_t(Macroblocks(s)) + 64);
    w.InterHeader(s);
    for (int mb = 0; mb < Macroblocks(s); ++mb) w.Put(1, 1);
    return w.Bytes();
}

std::vector<unsigned char> PanPicture(const Size& s, int vx, int vy) {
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

// Time of decoding `picture` after `intra` with H263DecompressFrame, one picture per iteration.
void BM_InterPicture(benchmark::State& state, Size size, std::vector<unsigned char> intra,
                     std::vector<unsigned char> picture) {
    MallocAllocator allocator;
    void* decoder = nullptr;
    if (intra.empty() || H263DecompressOpen(&decoder, size.width, size.height, allocator.get()) != 0) {
        state.SkipWithError("cannot open a decoder");
        return;
    }
    unsigned char** planes = nullptr;
    int lumaStride = 0, chromaStride = 0;
    if (H263DecompressFrame(decoder, intra.data(), int(intra.size()), &planes, &lumaStride, &chromaStride) != 0 ||
        H263DecompressFrame(decoder, picture.data(), int(picture.size()), &planes, &lumaStride, &chromaStride) != 0) {
        H263DecompressClose(decoder);
        state.SkipWithError("a picture failed to decode");
        return;
    }
    int failures = 0;
    for (auto _ : state) {
        failures += H263DecompressFrame(decoder, picture.data(), int(picture.size()), &planes, &lumaStride,
                                        &chromaStride) != 0;
        benchmark::DoNotOptimize(planes);
    }
    H263DecompressClose(decoder);
    if (failures != 0) state.SkipWithError("a picture failed to decode");
    SetUnits(state, 1, double(size.width) * size.height);
    state.SetLabel(std::to_string(picture.size()) + " bytes");
}

void BM_Memcpy(benchmark::State& state, Size size) {
    const std::size_t bytes = std::size_t(size.width) * size.height * 3 / 2;
    AlignedBuffer from(bytes), to(bytes);
    std::memset(from.data(), 0x55, bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    SetUnits(state, 1, double(size.width) * size.height);
    state.SetLabel("3 planes, " + std::to_string(bytes) + " bytes");
}

std::string Bpp(std::size_t bytes, const Size& s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", 8.0 * double(bytes) / (double(s.width) * s.height));
    return text;
}

std::string IntraNote(std::size_t bytes, int quantizer, const Size& size) {
    return "quantiser " + std::to_string(quantizer) + ", " + std::to_string(bytes) + " bytes, " + Bpp(bytes, size) +
           " bpp";
}

void BM_IntraToBgra(benchmark::State& state, Size size, std::vector<unsigned char> picture, int quantizer) {
    MallocAllocator allocator;
    void* context = DecompressOpen(size.width, size.height, allocator.get());
    if (picture.empty() || context == nullptr) {
        DecompressClose(context);
        state.SkipWithError("no intra picture or no context");
        return;
    }
    AlignedBuffer pixels(std::size_t(size.width) * size.height * 4);
    QVImage_t image{kImageFormatBGRA32, size.width, size.height, 0, size.width * 4, pixels.data()};
    int failures = 0;
    for (auto _ : state) {
        failures += DecompressFrame(context, picture.data(), unsigned(picture.size()), &image) != 0;
        benchmark::ClobberMemory();
    }
    DecompressClose(context);
    if (failures != 0) state.SkipWithError("the intra picture failed to decode");
    SetUnits(state, 1, double(size.width) * size.height);
    state.SetLabel(IntraNote(picture.size(), quantizer, size));
}

void BM_JpegToBgra(benchmark::State& state, Size size, std::vector<unsigned char> jpeg, int quality,
                   std::string ours) {
    AlignedBuffer pixels(std::size_t(size.width) * size.height * 4);
    std::vector<JSAMPROW> rows(std::size_t(size.height));
    for (int y = 0; y < size.height; ++y) rows[std::size_t(y)] = pixels.data() + std::size_t(y) * size.width * 4;
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    for (auto _ : state) {
        jpeg_mem_src(&d, jpeg.data(), jpeg.size());
        jpeg_read_header(&d, TRUE);
        d.out_color_space = JCS_EXT_BGRA;
        d.dct_method = JDCT_ISLOW;
        jpeg_start_decompress(&d);
        while (d.output_scanline < d.output_height) {
            jpeg_read_scanlines(&d, rows.data() + d.output_scanline, d.output_height - d.output_scanline);
        }
        jpeg_finish_decompress(&d);
        benchmark::ClobberMemory();
    }
    jpeg_destroy_decompress(&d);
    SetUnits(state, 1, double(size.width) * size.height);
    state.SetLabel("quality " + std::to_string(quality) + ", " + std::to_string(jpeg.size()) + " bytes, " +
                   Bpp(jpeg.size(), size) + " bpp; ours " + ours);
}

}  // namespace

int main(int argc, char** argv) {
    for (const Size& size : kSizes) {
        const std::string name = SizeName(size);
        YuvPicture source;
        if (!LoadPicture(size, &source)) return 1;
        std::vector<unsigned char> intra;
        for (const int quality : {50, 85}) {
            std::vector<unsigned char> jpeg = CompressJpeg(source, quality);
            int quantizer = 0;
            std::vector<unsigned char> picture = IntraPictureNear(source, jpeg.size(), &quantizer);
            if (intra.empty()) intra = picture;
            const std::string caseName = "q" + std::to_string(quality) + " " + name;
            benchmark::RegisterBenchmark(("Intra+BGRA/DecompressFrame/" + caseName).c_str(), BM_IntraToBgra, size,
                                         picture, quantizer)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("Intra+BGRA/libjpeg-turbo:BGRA/" + caseName).c_str(), BM_JpegToBgra, size,
                                         jpeg, quality, IntraNote(picture.size(), quantizer, size))
                ->Unit(benchmark::kMicrosecond);
        }
        const struct {
            const char* group;
            std::vector<unsigned char> picture;
        } inter[] = {{"Skipped", SkippedPicture(size)},
                     {"Pan 1 sample", PanPicture(size, 2, 0)},
                     {"Pan half sample", PanPicture(size, 1, 0)}};
        for (const auto& c : inter) {
            benchmark::RegisterBenchmark((std::string(c.group) + "/H263DecompressFrame/" + name).c_str(),
                                         BM_InterPicture, size, intra, c.picture)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark((std::string(c.group) + "/c:memcpy/" + name).c_str(), BM_Memcpy, size)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    return quenver::bench::RunBenchmarks(argc, argv, "decoder paths against their peers (one picture)", "picture");
}
