// The decoder's paths against the cheapest peer of each, one picture per iteration:
// - an intra picture decoded to BGRA against libjpeg-turbo decoding a JPEG of the same content
//   and about the same size to BGRA (quality 50 and 85; our quantiser is the one whose
//   picture comes closest to the JPEG's bytes);
// - an inter picture with every macroblock skipped, and pans of one luma sample (half a
//   sample in chroma) and of half a luma sample, every macroblock one vector and no residual,
//   against a memcpy of the picture's three planes.
// At 352x288 and 1280x720. Content: the bundled photo through the encoder's picture source.
// At 1920x1080, the one-sample pan decoded (to planes, DecompressFrame) after the picture before
// it was converted to BGRA, against the same without the conversion: how much the 8 MB BGRA
// write slows the next decode (the decoder's frame buffers pushed out of the caches).
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "bench_common.h"
#include "goal_inputs.h"
#include "quenver/color.h"
#include "quenver/decoder.h"
#include "quenver/decompress.h"

namespace {

using quenver::bench::AlignedBuffer;
using quenver::bench::Bpp;
using quenver::bench::SetUnits;
using quenver::bench::SizeName;
using quenver::bench::TimeIterations;
using quenver::tools::DefaultAllocator;
using quenver::tools::YuvPicture;
using Size = quenver::bench::FrameSize;

// Time of decoding `picture` after `intra` with H263DecompressFrame, one picture per iteration.
void BM_InterPicture(benchmark::State& state, Size size, std::vector<unsigned char> intra,
                     std::vector<unsigned char> picture) {
    DefaultAllocator allocator;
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
    TimeIterations(state, [&] { std::memcpy(to.data(), from.data(), bytes); });
    SetUnits(state, 1, double(size.width) * size.height);
    state.SetLabel("3 planes, " + std::to_string(bytes) + " bytes");
}

// Time of decoding `picture` after `intra` and then after itself through a context, one
// picture per iteration; with `write`, each picture is converted to BGRA between the decodes
// (untimed).
void BM_AfterBgra(benchmark::State& state, Size size, std::vector<unsigned char> intra,
                  std::vector<unsigned char> picture, bool write) {
    DefaultAllocator allocator;
    void* context = DecompressOpen(size.width, size.height, allocator.get());
    AlignedBuffer pixels(std::size_t(size.width) * size.height * 4);
    QVImage_t image{kImageFormatBGRA32, size.width, size.height, 0, size.width * 4, pixels.data()};
    if (intra.empty() || context == nullptr ||
        DecompressFrame(context, intra.data(), unsigned(intra.size()), nullptr) != 0) {
        DecompressClose(context);
        state.SkipWithError("cannot decode the intra picture");
        return;
    }
    int failures = 0;
    for (auto _ : state) {
        failures += DecompressFrame(context, picture.data(), unsigned(picture.size()), nullptr) != 0;
        state.PauseTiming();
        if (write) failures += CreateBGRAFromYUV(context, &image) != 0;
        benchmark::ClobberMemory();
        state.ResumeTiming();
    }
    DecompressClose(context);
    if (failures != 0) state.SkipWithError("a picture failed");
    SetUnits(state, 1, double(size.width) * size.height);
    state.SetLabel(write ? "BGRA written between the decodes" : "no BGRA write");
}

std::string IntraNote(std::size_t bytes, int quantizer, const Size& size) {
    return "quantiser " + std::to_string(quantizer) + ", " + std::to_string(bytes) + " bytes, " + Bpp(bytes, size) +
           " bpp";
}

void BM_IntraToBgra(benchmark::State& state, Size size, std::vector<unsigned char> picture, int quantizer) {
    DefaultAllocator allocator;
    void* context = DecompressOpen(size.width, size.height, allocator.get());
    if (picture.empty() || context == nullptr) {
        DecompressClose(context);
        state.SkipWithError("no intra picture or no context");
        return;
    }
    AlignedBuffer pixels(std::size_t(size.width) * size.height * 4);
    QVImage_t image{kImageFormatBGRA32, size.width, size.height, 0, size.width * 4, pixels.data()};
    int failures = 0;
    TimeIterations(state, [&] {
        failures += DecompressFrame(context, picture.data(), unsigned(picture.size()), &image) != 0;
    });
    DecompressClose(context);
    if (failures != 0) state.SkipWithError("the intra picture failed to decode");
    SetUnits(state, 1, double(size.width) * size.height);
    state.SetLabel(IntraNote(picture.size(), quantizer, size));
}

void BM_JpegToBgra(benchmark::State& state, Size size, std::vector<unsigned char> jpeg, int quality, std::string ours) {
    AlignedBuffer pixels(std::size_t(size.width) * size.height * 4);
    std::vector<JSAMPROW> rows(std::size_t(size.height));
    for (int y = 0; y < size.height; ++y) rows[std::size_t(y)] = pixels.data() + std::size_t(y) * size.width * 4;
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    TimeIterations(state, [&] {
        jpeg_mem_src(&d, jpeg.data(), jpeg.size());
        jpeg_read_header(&d, TRUE);
        d.out_color_space = JCS_EXT_BGRA;
        d.dct_method = JDCT_ISLOW;
        jpeg_start_decompress(&d);
        while (d.output_scanline < d.output_height) {
            jpeg_read_scanlines(&d, rows.data() + d.output_scanline, d.output_height - d.output_scanline);
        }
        jpeg_finish_decompress(&d);
    });
    jpeg_destroy_decompress(&d);
    SetUnits(state, 1, double(size.width) * size.height);
    state.SetLabel("quality " + std::to_string(quality) + ", " + std::to_string(jpeg.size()) + " bytes, " +
                   Bpp(jpeg.size(), size) + " bpp; ours " + ours);
}

}  // namespace

int main(int argc, char** argv) {
    for (const Size& size : quenver::bench::kFrameSizes) {
        const std::string name = SizeName(size);
        YuvPicture source;
        if (!quenver::bench::LoadGoalPicture(std::string(QUENVER_SOURCE_DIR) + "/samples/photo-512x600.jpg", size,
                                             &source))
            return 1;
        std::vector<unsigned char> intra;
        for (const int quality : quenver::bench::kGoalJpegQualities) {
            std::vector<unsigned char> jpeg = quenver::bench::CompressJpeg(source, quality);
            int quantizer = 0;
            std::vector<unsigned char> picture = quenver::bench::IntraPictureNear(source, jpeg.size(), &quantizer);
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
        } inter[] = {{"Skipped", quenver::bench::SkippedPicture(size)},
                     {"Pan 1 sample", quenver::bench::PanPicture(size, 2, 0)},
                     {"Pan half sample", quenver::bench::PanPicture(size, 1, 0)}};
        for (const auto& c : inter) {
            benchmark::RegisterBenchmark((std::string(c.group) + "/H263DecompressFrame/" + name).c_str(),
                                         BM_InterPicture, size, intra, c.picture)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark((std::string(c.group) + "/c:memcpy/" + name).c_str(), BM_Memcpy, size)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    {
        const Size size{1920, 1080};
        YuvPicture source;
        if (!quenver::bench::LoadGoalPicture(std::string(QUENVER_SOURCE_DIR) + "/samples/photo-512x600.jpg", size,
                                             &source))
            return 1;
        int quantizer = 0;
        const std::vector<unsigned char> intra =
            quenver::bench::IntraPictureNear(source, quenver::bench::CompressJpeg(source, 50).size(), &quantizer);
        const std::vector<unsigned char> pan = quenver::bench::PanPicture(size, 2, 0);
        for (const bool write : {true, false}) {
            benchmark::RegisterBenchmark((std::string("Pan after BGRA/") +
                                          (write ? "DecompressFrame" : "c:without the write") + "/1920x1080")
                                             .c_str(),
                                         BM_AfterBgra, size, intra, pan, write)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    return quenver::bench::RunBenchmarks(argc, argv, "decoder paths against their peers (one picture)", "picture");
}
