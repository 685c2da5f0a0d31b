// Colour conversion of whole pictures: our BGRA frame converter, span converters (a span per
// row) and the host's row-by-row blits through a decompression context, against libyuv's
// I420 whole-frame converters on the same planes, at 352x288 and 1280x720. The exported span
// converters check the tables of the converter they are given on every call; the blits run
// the context's kernels, whose converter holds the standard tables.
//
// Both sides use BT.601 studio-range coefficients, but not the same arithmetic: ours clamps the
// inputs to 16..235 / 16..240 and works in 8.8 fixed point (white is 254), libyuv uses 6-bit
// coefficients on unclamped samples, and its RGB565 keeps six green bits where ours keeps
// five. Each peer's note says how close its channels are to ours on the test picture.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_common.h"
#include "quenver/color.h"
#include "quenver/decompress.h"

#if QUENVER_BENCH_HAVE_LIBYUV
#include <libyuv/convert_argb.h>
#endif

namespace {

using quenver::bench::AlignedBuffer;
using quenver::bench::BorderedPicture;
using quenver::bench::Closeness;
using quenver::bench::SetUnits;
using quenver::bench::TimeIterations;
using quenver::tools::DefaultAllocator;
using Size = quenver::bench::FrameSize;

// One picture, a converter and output buffers per size, shared by every benchmark.
struct Fixture {
    Fixture(int width, int height)
        : picture(width, height),
          bgra(std::size_t(width) * height * 4),
          peerBgra(std::size_t(width) * height * 4),
          rgb16(std::size_t(width) * height * 2),
          peerRgb16(std::size_t(width) * height * 2) {
        picture.FillNatural(0x5EEDu + uint32_t(width));
        converter = OpenColorConverter(allocator.get());
    }
    ~Fixture() { CloseColorConverter(converter); }

    QVImage_t Image(unsigned char* pixels) {
        return {kImageFormatBGRA32, picture.width(), picture.height(), 0, picture.width() * 4, pixels};
    }

    // A decompression context over the picture, as the host's blits read it.
    DecompressContext Context() {
        DecompressContext context{};
        context.converter = converter;
        context.width = picture.width();
        context.height = picture.height();
        context.planes = planes;
        context.lumaStride = picture.lumaStride();
        context.chromaStride = picture.chromaStride();
        context.charSamples = 1;
        return context;
    }

    DefaultAllocator allocator;
    BorderedPicture picture;
    ColorConverter_t* converter = nullptr;
    unsigned char* planes[4] = {picture.y(), picture.u(), picture.v(), nullptr};
    AlignedBuffer bgra;
    AlignedBuffer peerBgra;
    AlignedBuffer rgb16;
    AlignedBuffer peerRgb16;
};

Fixture& FixtureFor(int width, int height) {
    static std::vector<std::unique_ptr<Fixture>> fixtures;
    for (auto& f : fixtures)
        if (f->picture.width() == width && f->picture.height() == height) return *f;
    fixtures.push_back(std::make_unique<Fixture>(width, height));
    return *fixtures.back();
}

double Pixels(const Fixture& f) { return double(f.picture.width()) * f.picture.height(); }

void ConvertOursBgra(Fixture& f, unsigned char* pixels) {
    QVImage_t image = f.Image(pixels);
    ConvertCharYUV12ToBGRA(f.converter, f.picture.width(), f.picture.height(), f.picture.lumaStride(),
                           f.picture.chromaStride(), f.picture.y(), f.picture.u(), f.picture.v(), &image);
}

void BM_ConvertCharYUV12ToBGRA(benchmark::State& state, Size size) {
    Fixture& f = FixtureFor(size.width, size.height);
    TimeIterations(state, [&] { ConvertOursBgra(f, f.bgra.data()); });
    SetUnits(state, 1, Pixels(f));
}

// The decompression API's entry point: descriptor checks, then the same converter.
void BM_CreateBGRAFromYUV(benchmark::State& state, Size size) {
    Fixture& f = FixtureFor(size.width, size.height);
    DecompressContext context = f.Context();
    QVImage_t image = f.Image(f.bgra.data());
    TimeIterations(state, [&] { benchmark::DoNotOptimize(CreateBGRAFromYUV(&context, &image)); });
    SetUnits(state, 1, Pixels(f));
}

// A span per row, as the host's 32-bit blits draw a picture.
void BM_ConvertCharYUV12ToRGBASpan(benchmark::State& state, Size size) {
    Fixture& f = FixtureFor(size.width, size.height);
    const int w = f.picture.width();
    auto* out = reinterpret_cast<unsigned int*>(f.bgra.data());
    TimeIterations(state, [&] {
        for (int y = 0; y < f.picture.height(); ++y) {
            ConvertCharYUV12ToRGBASpan(f.converter, w, f.picture.height(), f.picture.lumaStride(),
                                       f.picture.chromaStride(), f.picture.y(), f.picture.u(), f.picture.v(),
                                       out + std::ptrdiff_t(y) * w, w, 0, y);
        }
    });
    SetUnits(state, 1, Pixels(f));
}

// The host's 32-bit drawing: a blit request per row through the decompression context, whose
// converter is known to hold the standard tables (no table check per span).
void BM_BlitYUVto32(benchmark::State& state, Size size) {
    Fixture& f = FixtureFor(size.width, size.height);
    const int w = f.picture.width();
    auto* out = reinterpret_cast<unsigned int*>(f.bgra.data());
    DecompressContext context = f.Context();
    TimeIterations(state, [&] {
        for (int y = 0; y < f.picture.height(); ++y) BlitYUVto32(&context, 0, y, w, out + std::ptrdiff_t(y) * w);
    });
    SetUnits(state, 1, Pixels(f));
}

void BM_BlitYUVto16(benchmark::State& state, Size size, int format) {
    Fixture& f = FixtureFor(size.width, size.height);
    const int w = f.picture.width();
    auto* out = reinterpret_cast<unsigned short*>(f.rgb16.data());
    DecompressContext context = f.Context();
    TimeIterations(state, [&] {
        for (int y = 0; y < f.picture.height(); ++y) {
            BlitYUVto16(&context, 0, y, w, out + std::ptrdiff_t(y) * w, static_cast<EPixelFormat>(format));
        }
    });
    SetUnits(state, 1, Pixels(f));
}

void ConvertOursRgb16(Fixture& f, unsigned short* out, int format) {
    const int w = f.picture.width();
    for (int y = 0; y < f.picture.height(); ++y) {
        unsigned short* row = out + std::ptrdiff_t(y) * w;
        if (format == kPixelFormatRGB565) {
            ConvertCharYUV12ToRGB16ASpan(f.converter, w, f.picture.height(), f.picture.lumaStride(),
                                         f.picture.chromaStride(), f.picture.y(), f.picture.u(), f.picture.v(), row, w,
                                         0, y);
        } else {
            ConvertCharYUV12ToRGB16Span(f.converter, w, f.picture.height(), f.picture.lumaStride(),
                                        f.picture.chromaStride(), f.picture.y(), f.picture.u(), f.picture.v(), row, w,
                                        0, y, static_cast<EPixelFormat>(format));
        }
    }
}

void BM_ConvertCharYUV12ToRGB16ASpan(benchmark::State& state, Size size) {
    Fixture& f = FixtureFor(size.width, size.height);
    auto* out = reinterpret_cast<unsigned short*>(f.rgb16.data());
    TimeIterations(state, [&] { ConvertOursRgb16(f, out, kPixelFormatRGB565); });
    SetUnits(state, 1, Pixels(f));
}

void BM_ConvertCharYUV12ToRGB16Span(benchmark::State& state, Size size, int format) {
    Fixture& f = FixtureFor(size.width, size.height);
    auto* out = reinterpret_cast<unsigned short*>(f.rgb16.data());
    TimeIterations(state, [&] { ConvertOursRgb16(f, out, format); });
    SetUnits(state, 1, Pixels(f));
}

#if QUENVER_BENCH_HAVE_LIBYUV

// Channel-by-channel comparison of two 32-bit BGRA images (alpha included).
std::string CompareBgra(Fixture& f) {
    ConvertOursBgra(f, f.bgra.data());
    const std::size_t bytes = std::size_t(f.picture.width()) * f.picture.height() * 4;
    Closeness closeness;
    for (std::size_t i = 0; i < bytes; ++i) closeness.Add(f.bgra.data()[i], f.peerBgra.data()[i]);
    return closeness.Note();
}

// 16-bit layouts as (shift, bits) per channel, blue, green, red; green of ours in format 5 has
// five significant bits (bit 5 is always 0), so both sides are compared at five bits.
struct Layout16 {
    int shift[3];
    int bits[3];
    int compareBits[3];
};

std::string CompareRgb16(Fixture& f, int format, const Layout16& ours, const Layout16& peer) {
    ConvertOursRgb16(f, reinterpret_cast<unsigned short*>(f.rgb16.data()), format);
    const auto* a = reinterpret_cast<const unsigned short*>(f.rgb16.data());
    const auto* b = reinterpret_cast<const unsigned short*>(f.peerRgb16.data());
    const std::size_t count = std::size_t(f.picture.width()) * f.picture.height();
    Closeness closeness;
    for (std::size_t i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c) {
            const int va = (a[i] >> ours.shift[c]) & ((1 << ours.bits[c]) - 1);
            const int vb = (b[i] >> peer.shift[c]) & ((1 << peer.bits[c]) - 1);
            closeness.Add(va >> (ours.bits[c] - ours.compareBits[c]), vb >> (peer.bits[c] - peer.compareBits[c]));
        }
    }
    char unit[32];
    std::snprintf(unit, sizeof unit, " (in %d-bit steps)", ours.compareBits[0]);
    return closeness.Note(unit);
}

void BM_LibyuvI420ToARGB(benchmark::State& state, Size size) {
    Fixture& f = FixtureFor(size.width, size.height);
    auto run = [&] {
        libyuv::I420ToARGB(f.picture.y(), f.picture.lumaStride(), f.picture.u(), f.picture.chromaStride(),
                           f.picture.v(), f.picture.chromaStride(), f.peerBgra.data(), f.picture.width() * 4,
                           f.picture.width(), f.picture.height());
    };
    TimeIterations(state, [&] { run(); });
    state.SetLabel(CompareBgra(f));
    SetUnits(state, 1, Pixels(f));
}

void BM_LibyuvI420ToRGB16(benchmark::State& state, Size size, int format) {
    Fixture& f = FixtureFor(size.width, size.height);
    const int w = f.picture.width();
    const int h = f.picture.height();
    unsigned char* dst = f.peerRgb16.data();
    auto run = [&] {
        if (format == kPixelFormatRGB565) {
            libyuv::I420ToRGB565(f.picture.y(), f.picture.lumaStride(), f.picture.u(), f.picture.chromaStride(),
                                 f.picture.v(), f.picture.chromaStride(), dst, w * 2, w, h);
        } else if (format == kPixelFormatRGB555) {
            libyuv::I420ToARGB1555(f.picture.y(), f.picture.lumaStride(), f.picture.u(), f.picture.chromaStride(),
                                   f.picture.v(), f.picture.chromaStride(), dst, w * 2, w, h);
        } else {
            libyuv::I420ToARGB4444(f.picture.y(), f.picture.lumaStride(), f.picture.u(), f.picture.chromaStride(),
                                   f.picture.v(), f.picture.chromaStride(), dst, w * 2, w, h);
        }
    };
    TimeIterations(state, [&] { run(); });
    // Ours and libyuv's layouts; the alpha bit of ARGB1555 (1 in libyuv, 0 in ours) and the
    // alpha nibble of ARGB4444 (15 on both sides) are left out of the comparison.
    if (format == kPixelFormatRGB565) {
        state.SetLabel(CompareRgb16(f, format, {{0, 6, 11}, {5, 5, 5}, {5, 5, 5}}, {{0, 5, 11}, {5, 6, 5}, {5, 5, 5}}));
    } else if (format == kPixelFormatRGB555) {
        state.SetLabel(CompareRgb16(f, format, {{0, 5, 10}, {5, 5, 5}, {5, 5, 5}}, {{0, 5, 10}, {5, 5, 5}, {5, 5, 5}}));
    } else {
        state.SetLabel(CompareRgb16(f, format, {{0, 4, 8}, {4, 4, 4}, {4, 4, 4}}, {{0, 4, 8}, {4, 4, 4}, {4, 4, 4}}));
    }
    SetUnits(state, 1, Pixels(f));
}

#endif

void Register() {
    for (Size size : quenver::bench::kFrameSizes) {
        const std::string s = quenver::bench::SizeName(size);
        benchmark::RegisterBenchmark(("BGRA/ConvertCharYUV12ToBGRA/" + s).c_str(), BM_ConvertCharYUV12ToBGRA, size);
        benchmark::RegisterBenchmark(("BGRA/CreateBGRAFromYUV/" + s).c_str(), BM_CreateBGRAFromYUV, size);
        benchmark::RegisterBenchmark(("BGRA-spans/ConvertCharYUV12ToRGBASpan/" + s).c_str(),
                                     BM_ConvertCharYUV12ToRGBASpan, size);
        benchmark::RegisterBenchmark(("BGRA-spans/BlitYUVto32/" + s).c_str(), BM_BlitYUVto32, size);
        benchmark::RegisterBenchmark(("RGB565-spans/ConvertCharYUV12ToRGB16ASpan/" + s).c_str(),
                                     BM_ConvertCharYUV12ToRGB16ASpan, size);
        benchmark::RegisterBenchmark(("RGB565-spans/BlitYUVto16/" + s).c_str(), BM_BlitYUVto16, size,
                                     int(kPixelFormatRGB565));
        benchmark::RegisterBenchmark(("RGB555-spans/ConvertCharYUV12ToRGB16Span/" + s).c_str(),
                                     BM_ConvertCharYUV12ToRGB16Span, size, int(kPixelFormatRGB555));
        benchmark::RegisterBenchmark(("RGB555-spans/BlitYUVto16/" + s).c_str(), BM_BlitYUVto16, size,
                                     int(kPixelFormatRGB555));
        benchmark::RegisterBenchmark(("ARGB4444-spans/ConvertCharYUV12ToRGB16Span/" + s).c_str(),
                                     BM_ConvertCharYUV12ToRGB16Span, size, int(kPixelFormatARGB4444));
        benchmark::RegisterBenchmark(("ARGB4444-spans/BlitYUVto16/" + s).c_str(), BM_BlitYUVto16, size,
                                     int(kPixelFormatARGB4444));
#if QUENVER_BENCH_HAVE_LIBYUV
        benchmark::RegisterBenchmark(("BGRA/libyuv:I420ToARGB/" + s).c_str(), BM_LibyuvI420ToARGB, size);
        benchmark::RegisterBenchmark(("BGRA-spans/libyuv:I420ToARGB/" + s).c_str(), BM_LibyuvI420ToARGB, size);
        benchmark::RegisterBenchmark(("RGB565-spans/libyuv:I420ToRGB565/" + s).c_str(), BM_LibyuvI420ToRGB16, size,
                                     int(kPixelFormatRGB565));
        benchmark::RegisterBenchmark(("RGB555-spans/libyuv:I420ToARGB1555/" + s).c_str(), BM_LibyuvI420ToRGB16, size,
                                     int(kPixelFormatRGB555));
        benchmark::RegisterBenchmark(("ARGB4444-spans/libyuv:I420ToARGB4444/" + s).c_str(), BM_LibyuvI420ToRGB16, size,
                                     int(kPixelFormatARGB4444));
#endif
    }
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    return quenver::bench::RunBenchmarks(argc, argv, "colour conversion: ours vs libyuv", "frame");
}
