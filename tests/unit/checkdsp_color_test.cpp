// Every colour converter variant this CPU has against the reference converters: identical
// inputs, every output byte compared, destinations inside canary guard bands.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "color/bt601_tables.h"
#include "quenver/cpu.h"
#include "color/color_dsp.h"
#include "quenver/color.h"
#include "support/checkdsp.h"
#include "support/test_allocator.h"

namespace {

using namespace quenver::detail;

using ToBgraFn = void (*)(const ColorConverter_t*, int, int, int, int, const unsigned char*, const unsigned char*,
                          const unsigned char*, QVImage_t*);
using AlphaToBgraFn = void (*)(const ColorConverter_t*, int, int, int, int, int, const unsigned char*,
                               const unsigned char*, const unsigned char*, const unsigned char*, QVImage_t*);
using RgbaSpanFn = void (*)(const ColorConverter_t*, int, int, int, int, const unsigned char*, const unsigned char*,
                            const unsigned char*, unsigned int*, int, int, int);
using Rgb16SpanFn = void (*)(const ColorConverter_t*, int, int, int, int, const unsigned char*, const unsigned char*,
                             const unsigned char*, unsigned short*, int, int, int, EPixelFormat);
using Rgb565SpanFn = void (*)(const ColorConverter_t*, int, int, int, int, const unsigned char*, const unsigned char*,
                              const unsigned char*, unsigned short*, int, int, int);

// One set of converters in a uniform shape, so that the same test code can drive the reference, a
// CPU variant or the exported functions.
struct Converters {
    const char* name;
    ToBgraFn toBgra;
    AlphaToBgraFn alphaToBgra;
    RgbaSpanFn rgbaSpan;
    Rgb16SpanFn rgb16Span;
    Rgb565SpanFn rgb565Span;
};

// The results that the other sets are compared with. The 565 slot takes the function with RGB16A
// in its name, which has no format argument.
const Converters kReference{"reference",
                            ConvertCharYUV12ToBGRAReference,
                            ConvertCharYUV12AToBGRAReference,
                            ConvertCharYUV12ToRGBASpanReference,
                            ConvertCharYUV12ToRGB16SpanReference,
                            ConvertCharYUV12ToRGB16ASpanReference};

// The tables of each CPU level that differ from every lower one, for the standard tables.
std::vector<Converters> CompiledVariants() {
    std::vector<Converters> variants;
    // The list starts with the table for CPU mask 0, so a level that chooses the same functions as
    // the baseline is not returned as a variant. Where no level adds anything the result is empty,
    // and the tests that need a variant skip.
    std::vector<ColorDsp> seen(1);
    InitColorDsp(seen[0], 0, true);
    // Tables are equal when all five function pointers are. One different pointer makes a level
    // count as new, so its other entries may be functions that a lower level has already brought
    // in.
    auto same = [](const ColorDsp& a, const ColorDsp& b) {
        return a.convertCharYUV12ToBGRA == b.convertCharYUV12ToBGRA &&
               a.convertCharYUV12AToBGRA == b.convertCharYUV12AToBGRA &&
               a.convertCharYUV12ToRGBASpan == b.convertCharYUV12ToRGBASpan &&
               a.convertCharYUV12ToRGB16Span == b.convertCharYUV12ToRGB16Span &&
               a.convertCharYUV12ToRGB16ASpan == b.convertCharYUV12ToRGB16ASpan;
    };
    static std::vector<std::string> names;  // keeps the level names the records point at
    names.reserve(8);
    for (const auto& level : quenver::test::CpuLevels()) {
        ColorDsp d;
        InitColorDsp(d, level.mask, true);
        bool known = false;
        for (const ColorDsp& s : seen) known = known || same(s, d);
        if (known) continue;
        // Recorded at once, so that later levels are compared with this one as well; two levels
        // with equal tables would otherwise be tested twice.
        seen.push_back(d);
        names.push_back(level.name);
        variants.push_back({names.back().c_str(), d.convertCharYUV12ToBGRA, d.convertCharYUV12AToBGRA,
                            d.convertCharYUV12ToRGBASpan, d.convertCharYUV12ToRGB16Span,
                            d.convertCharYUV12ToRGB16ASpan});
    }
    return variants;
}

// The exported converters, which pick a variant themselves.
const Converters kExported{"exported",
                           ConvertCharYUV12ToBGRA,
                           ConvertCharYUV12AToBGRA,
                           ConvertCharYUV12ToRGBASpan,
                           ConvertCharYUV12ToRGB16Span,
                           ConvertCharYUV12ToRGB16ASpan};

// The random samples of a test depend on nothing but this seed, so a failure can be repeated from
// the seed in its message.
unsigned Seed() { return quenver::test::CheckDspSeed(); }

using quenver::test::Guarded;

// Sample content: random, or a pattern random data rarely reaches.
enum class Fill { kRandom, kZero, kFull, kAlternating, kStudioEdges };

unsigned char Sample(Fill fill, std::mt19937& rng, size_t i) {
    // Values on and next to the ends of the BT.601 studio ranges, 16 to 235 for luma and 16 to 240
    // for chroma, and of the byte range, where errors in clamping are most likely to show.
    static const unsigned char kEdges[] = {0, 15, 16, 17, 128, 234, 235, 236, 239, 240, 241, 255};
    switch (fill) {
        case Fill::kZero:
            return 0;
        case Fill::kFull:
            return 255;
        // The index runs over the whole plane, padding included, so with an odd stride the pattern
        // flips from row to row.
        case Fill::kAlternating:
            return (i & 1) != 0 ? 255 : 0;
        case Fill::kStudioEdges:
            return kEdges[rng() % sizeof kEdges];
        default:
            return static_cast<unsigned char>(rng());
    }
}

// Planes sized exactly to the last sample read, so a read past the picture is an ASan report.
struct Planes {
    // Chroma sizes round up: a 5 x 3 picture has 3 x 2 chroma samples. The alpha stride exceeds
    // the luma stride by pad + 1, so the two differ and a converter that mixed them up would read
    // the wrong alpha from the second row on.
    Planes(int w, int h, int pad, Fill fill, std::mt19937& rng)
        : width(w), height(h), lumaStride(w + pad), chromaStride((w + 1) / 2 + pad), alphaStride(w + 2 * pad + 1) {
        auto make = [&](std::vector<unsigned char>& plane, int rows, int stride, int cols) {
            // The last row carries no padding. With width 5, height 3 and pad 2 the luma plane has
            // 7 * 2 + 5 = 19 bytes, and reading one more leaves the vector.
            plane.resize(size_t(stride) * (rows - 1) + cols);
            for (size_t i = 0; i < plane.size(); ++i) plane[i] = Sample(fill, rng, i);
        };
        make(y, h, lumaStride, w);
        make(u, (h + 1) / 2, chromaStride, (w + 1) / 2);
        make(v, (h + 1) / 2, chromaStride, (w + 1) / 2);
        make(alpha, h, alphaStride, w);
    }
    int width, height, lumaStride, chromaStride, alphaStride;
    std::vector<unsigned char> y, u, v, alpha;
};

class CheckDspColor : public ::testing::Test {
protected:
    void SetUp() override {
        converter = OpenColorConverter(allocator.get());
        ASSERT_NE(converter, nullptr);
        variants = CompiledVariants();
    }
    // The framework destroys the fixture's members only after TearDown, so the allocator still
    // exists when the converter is closed.
    void TearDown() override { CloseColorConverter(converter); }

    quenver::test::TestAllocator allocator;
    ColorConverter_t* converter = nullptr;
    std::vector<Converters> variants;
};

// Converts a frame with `fn`-style converters into a guarded buffer and returns it.
Guarded ConvertFrame(const Converters& c, const ColorConverter_t* converter, const Planes& p, bool withAlpha,
                     int bottomUp, int rowBytes) {
    // The buffer covers full rows, slack included, and the guards stand outside it. Comparing the
    // whole storage afterwards therefore also shows a variant that writes into the slack where the
    // reference does not.
    Guarded out(size_t(rowBytes) * p.height);
    QVImage_t image{kImageFormatBGRA32, p.width, p.height, bottomUp, rowBytes, out.data()};
    if (withAlpha) {
        c.alphaToBgra(converter, p.width, p.height, p.lumaStride, p.chromaStride, p.alphaStride, p.y.data(), p.u.data(),
                      p.v.data(), p.alpha.data(), &image);
    } else {
        c.toBgra(converter, p.width, p.height, p.lumaStride, p.chromaStride, p.y.data(), p.u.data(), p.v.data(),
                 &image);
    }
    return out;
}

// Every (Y, U, V): 64 pictures of 512 x 512 whose chroma sample at (cx, cy) is U = cx and
// V = cx + cy (mod 256), and whose 2x2 block over it holds Y = 4j .. 4j + 3 with
// j = k + 5 cx + cy (mod 64) in picture k, so that over the 64 pictures each chroma pair meets
// every Y, and Y, U and V all change along a row (a mix-up of lanes shows). Each picture goes
// through the opaque and alpha frame converters and, row by row, the 32-bit and 565 spans.
TEST_F(CheckDspColor, EveryInputMatchesReference) {
    if (variants.empty()) GTEST_SKIP() << "no colour variant on this CPU";
    constexpr int kSize = 512;
    std::vector<unsigned char> y(kSize * kSize), u(kSize / 2 * kSize / 2), v(u.size()), alpha(y.size());
    // For one cx, cy runs through all 256 values and V with it, so the 65536 chroma samples hold
    // every (U, V) pair exactly once: at cx = 3, cy = 255 they are 3 and 258 mod 256 = 2.
    for (int cy = 0; cy < kSize / 2; ++cy) {
        for (int cx = 0; cx < kSize / 2; ++cx) {
            u[size_t(cy) * (kSize / 2) + cx] = static_cast<unsigned char>(cx);
            v[size_t(cy) * (kSize / 2) + cx] = static_cast<unsigned char>(cx + cy);
        }
    }
    std::mt19937 rng(Seed());
    for (auto& a : alpha) a = static_cast<unsigned char>(rng());
    std::vector<uint32_t> want32(kSize), got32(kSize);
    std::vector<uint16_t> want16(kSize), got16(kSize);
    std::vector<unsigned char> want(size_t(4) * kSize * kSize), got(want.size());
    for (const Converters& variant : variants) {
        for (int k = 0; k < 64; ++k) {
            for (int row = 0; row < kSize; ++row) {
                for (int x = 0; x < kSize; ++x) {
                    // Only k changes between pictures, so at a given place j takes each value from
                    // 0 to 63 once. For k = 0, x = 3 and row = 1, j = 5 and Y = 20 + 2 + 1 = 23;
                    // the four pixels over that chroma sample hold 20 to 23.
                    const int j = (k + 5 * (x / 2) + row / 2) & 63;
                    y[size_t(row) * kSize + x] = uint8_t(4 * j + 2 * (row & 1) + (x & 1));
                }
            }
            for (int withAlpha = 0; withAlpha < 2; ++withAlpha) {
                QVImage_t wantImage{kImageFormatBGRA32, kSize, kSize, 0, 4 * kSize, want.data()};
                QVImage_t gotImage{kImageFormatBGRA32, kSize, kSize, 0, 4 * kSize, got.data()};
                // Both converters run through one loop with the same inputs, so the destination is
                // the only difference between the calls.
                const Converters* both[2] = {&kReference, &variant};
                QVImage_t* images[2] = {&wantImage, &gotImage};
                for (int i = 0; i < 2; ++i) {
                    if (withAlpha != 0) {
                        both[i]->alphaToBgra(converter, kSize, kSize, kSize, kSize / 2, kSize, y.data(), u.data(),
                                             v.data(), alpha.data(), images[i]);
                    } else {
                        both[i]->toBgra(converter, kSize, kSize, kSize, kSize / 2, y.data(), u.data(), v.data(),
                                        images[i]);
                    }
                }
                // The buffers are compared whole, and the first differing byte is looked for only
                // after a mismatch; since they do differ then, the search ends inside them.
                if (want != got) {
                    size_t at = 0;
                    while (want[at] == got[at]) ++at;
                    const size_t pixel = at / 4;
                    // Turns the pixel's index into that of its chroma sample by halving row and
                    // column. Pixel 1030 is row 2, column 6, so the sample is 1 * 256 + 3 = 259.
                    const size_t chroma = pixel / kSize / 2 * (kSize / 2) + pixel % kSize / 2;
                    FAIL() << variant.name << (withAlpha != 0 ? " alpha" : " opaque") << " frame: Y=" << int(y[pixel])
                           << " U=" << int(u[chroma]) << " V=" << int(v[chroma]) << " alpha=" << int(alpha[pixel])
                           << " seed " << Seed();
                }
            }
            // The last three arguments of these spans are count, first column and row. The planes
            // are passed from their start and the converter finds the row itself, so a wrong
            // stride or chroma row shows up here.
            for (int row = 0; row < kSize; ++row) {
                const unsigned char* luma = y.data();
                kReference.rgbaSpan(converter, kSize, kSize, kSize, kSize / 2, luma, u.data(), v.data(), want32.data(),
                                    kSize, 0, row);
                variant.rgbaSpan(converter, kSize, kSize, kSize, kSize / 2, luma, u.data(), v.data(), got32.data(),
                                 kSize, 0, row);
                ASSERT_EQ(want32, got32) << variant.name << " 32-bit span, picture " << k << " row " << row;
                kReference.rgb565Span(converter, kSize, kSize, kSize, kSize / 2, luma, u.data(), v.data(),
                                      want16.data(), kSize, 0, row);
                variant.rgb565Span(converter, kSize, kSize, kSize, kSize / 2, luma, u.data(), v.data(), got16.data(),
                                   kSize, 0, row);
                ASSERT_EQ(want16, got16) << variant.name << " 565 span, picture " << k << " row " << row;
            }
        }
    }
}

// Pictures 1..70 wide (1 .. 4 vectors + 6), and 89, 108 and 127 wide (4-vector steps followed
// by 2- and 1-vector ones and an overlapping last vector), in several heights, every fill, top-down and
// bottom-up, rows with slack (also a byte count not a multiple of 4), with and without an
// alpha plane of alpha 0, 255 or random.
TEST_F(CheckDspColor, FramesOfEverySizeMatchReference) {
    if (variants.empty()) GTEST_SKIP() << "no colour variant on this CPU";
    const unsigned seed = Seed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const Fill fills[] = {Fill::kRandom, Fill::kZero, Fill::kFull, Fill::kAlternating, Fill::kStudioEdges};
    const int heights[] = {1, 2, 3, 4, 5, 17};
    for (const Converters& variant : variants) {
        for (int w = 1; w <= 127; w += w < 70 ? 1 : 19) {
            for (int h : heights) {
                // The fill follows from the size: 3 x 4 gives 7 % 5 = 2, all 255. For each height,
                // five neighbouring widths go through all five fills, at a fifth of the cost of
                // testing each size with each fill.
                const Fill fill = fills[(w + h) % 5];
                // All draws come from one generator, so a single size can't be replayed alone:
                // what it gets depends on how many draws came before it.
                Planes p(w, h, int(rng() % 9), fill, rng);
                // Mode 0 takes the opaque converter and leaves the alpha plane unused; modes 1 to
                // 3 overwrite only alpha, so the four modes share the same Y, U and V.
                for (int alphaMode = 0; alphaMode < 4; ++alphaMode) {
                    if (alphaMode == 1) std::fill(p.alpha.begin(), p.alpha.end(), 0);
                    if (alphaMode == 2) std::fill(p.alpha.begin(), p.alpha.end(), 255);
                    if (alphaMode == 3) {
                        for (auto& a : p.alpha) a = static_cast<unsigned char>(rng());
                    }
                    const bool withAlpha = alphaMode != 0;
                    const int bottomUp = int(rng() & 1);
                    // Adds 0 to 7 bytes of slack: a width of 3 gets rows of 12 to 19 bytes, so
                    // rows can start at odd addresses.
                    const int rowBytes = 4 * w + int(rng() % 8);
                    Guarded want = ConvertFrame(kReference, converter, p, withAlpha, bottomUp, rowBytes);
                    Guarded got = ConvertFrame(variant, converter, p, withAlpha, bottomUp, rowBytes);
                    // The guards are tested first, so a write outside the picture is reported as
                    // such and not as a wrong pixel.
                    ASSERT_TRUE(got.GuardsIntact()) << variant.name << " " << w << "x" << h;
                    ASSERT_TRUE(want.storage == got.storage)
                        << variant.name << " " << w << "x" << h << " alpha mode " << alphaMode << " bottomUp "
                        << bottomUp << " rowBytes " << rowBytes;
                }
            }
        }
    }
}

// Pictures large enough for the non-temporal stores (kStreamingBytes), with rows aligned for
// them and not, top-down and bottom-up, with and without alpha, one width a multiple of 16 and
// one whose last block overlaps the others.
TEST_F(CheckDspColor, LargeFramesMatchReference) {
    if (variants.empty()) GTEST_SKIP() << "no colour variant on this CPU";
    const unsigned seed = Seed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // 1280 is 80 blocks of 16 pixels, and 1294 leaves 14 over, which makes its last block overlap
    // the one before. Row sizes 5120 and 5184 are multiples of 64, so all rows share the alignment
    // of the first; with 5124 each row starts 4 bytes further off.
    const struct {
        int width, height, rowBytes;
    } cases[] = {{1280, 1024, 5120}, {1294, 1001, 5184}, {1280, 1024, 5124}};
    for (const auto& c : cases) {
        // If the threshold is ever raised above these sizes, this fails, instead of the test
        // passing without having reached the streaming stores.
        ASSERT_GE(std::size_t(c.rowBytes) * std::size_t(c.height), quenver::detail::kStreamingBytes);
        Planes p(c.width, c.height, 3, Fill::kRandom, rng);
        for (auto& a : p.alpha) a = static_cast<unsigned char>(rng());
        const std::size_t bytes = std::size_t(c.rowBytes) * std::size_t(c.height);
        std::vector<unsigned char> wantStorage(bytes + 64), gotStorage(bytes + 64);
        auto aligned = [](std::vector<unsigned char>& v) {
            // Moves forward to the next multiple of 64: an address 48 past one gets 16 added, and
            // an aligned one gets 0 through the outer modulo. The move is at most 63 bytes, which
            // the 64 spare bytes cover.
            return v.data() + (64 - reinterpret_cast<uintptr_t>(v.data()) % 64) % 64;
        };
        unsigned char* want = aligned(wantStorage);
        unsigned char* got = aligned(gotStorage);
        for (const Converters& variant : variants) {
            for (int mode = 0; mode < 4; ++mode) {
                const bool withAlpha = (mode & 1) != 0;
                // Bit 0 of the mode selects alpha and bit 1 the row order, so mode 2 is opaque and
                // bottom-up.
                const int bottomUp = mode >> 1;
                QVImage_t wantImage{kImageFormatBGRA32, c.width, c.height, bottomUp, c.rowBytes, want};
                QVImage_t gotImage{kImageFormatBGRA32, c.width, c.height, bottomUp, c.rowBytes, got};
                // Both buffers get the same pattern before each mode. Without it, a pixel that the
                // variant skips could still hold the right value from an earlier pass, and the
                // slack bytes, which memcmp also covers, could differ.
                std::memset(want, 0x5A, bytes);
                std::memset(got, 0x5A, bytes);
                for (const auto& [conv, image] : {std::pair{&kReference, &wantImage}, std::pair{&variant, &gotImage}}) {
                    if (withAlpha) {
                        conv->alphaToBgra(converter, p.width, p.height, p.lumaStride, p.chromaStride, p.alphaStride,
                                          p.y.data(), p.u.data(), p.v.data(), p.alpha.data(), image);
                    } else {
                        conv->toBgra(converter, p.width, p.height, p.lumaStride, p.chromaStride, p.y.data(), p.u.data(),
                                     p.v.data(), image);
                    }
                }
                ASSERT_EQ(std::memcmp(want, got, bytes), 0)
                    << variant.name << " " << c.width << "x" << c.height << " rowBytes " << c.rowBytes << " alpha "
                    << withAlpha << " bottomUp " << bottomUp;
            }
        }
    }
}

// Spans from every x parity (x 0..7) of counts 0..40 and up to the row's end, on even and
// odd rows, in every 16-bit layout (unknown codes pack as RGB555) and the 565 converter.
TEST_F(CheckDspColor, SpansMatchReference) {
    if (variants.empty()) GTEST_SKIP() << "no colour variant on this CPU";
    const unsigned seed = Seed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    constexpr int kWidth = 120;
    const Fill fills[] = {Fill::kRandom, Fill::kStudioEdges, Fill::kAlternating};
    const EPixelFormat formats[] = {kPixelFormatRGB555, kPixelFormatRGB565, kPixelFormatARGB4444,
                                    static_cast<EPixelFormat>(0), static_cast<EPixelFormat>(7)};
    for (const Converters& variant : variants) {
        for (Fill fill : fills) {
            // Two pairs of rows, each pair sharing a chroma row, so both the even and the odd row
            // of a pair are met.
            const Planes p(kWidth, 4, 3, fill, rng);
            for (int row = 0; row < p.height; ++row) {
                for (int x = 0; x < 8; ++x) {
                    // Steps by 1 up to 40, then by 13: 53, 66 and so on to 118. From x = 2 that
                    // last count ends exactly at column 120, the end of the row.
                    for (int count = 0; x + count <= kWidth; count += (count < 40 ? 1 : 13)) {
                        SCOPED_TRACE(std::string(variant.name) + " row " + std::to_string(row) + " x " +
                                     std::to_string(x) + " count " + std::to_string(count));
                        // A count of 0 gives empty buffers, so there the guards alone prove that
                        // nothing was written.
                        const size_t bytes32 = size_t(4) * count, bytes16 = size_t(2) * count;
                        // The destinations hold just count pixels. A converter that works in whole
                        // vectors therefore has to handle the remainder without writing past the
                        // count, or a guard changes.
                        Guarded want(bytes32), got(bytes32);
                        kReference.rgbaSpan(converter, kWidth, p.height, p.lumaStride, p.chromaStride, p.y.data(),
                                            p.u.data(), p.v.data(), reinterpret_cast<unsigned int*>(want.data()), count,
                                            x, row);
                        variant.rgbaSpan(converter, kWidth, p.height, p.lumaStride, p.chromaStride, p.y.data(),
                                         p.u.data(), p.v.data(), reinterpret_cast<unsigned int*>(got.data()), count, x,
                                         row);
                        ASSERT_TRUE(got.GuardsIntact());
                        ASSERT_TRUE(want.storage == got.storage) << "32-bit span";

                        Guarded want565(bytes16), got565(bytes16);
                        kReference.rgb565Span(converter, kWidth, p.height, p.lumaStride, p.chromaStride, p.y.data(),
                                              p.u.data(), p.v.data(), reinterpret_cast<unsigned short*>(want565.data()),
                                              count, x, row);
                        variant.rgb565Span(converter, kWidth, p.height, p.lumaStride, p.chromaStride, p.y.data(),
                                           p.u.data(), p.v.data(), reinterpret_cast<unsigned short*>(got565.data()),
                                           count, x, row);
                        ASSERT_TRUE(got565.GuardsIntact());
                        ASSERT_TRUE(want565.storage == got565.storage) << "565 span";

                        // Each layout gets its own pair of buffers, so pixels from the layout
                        // before can't hide a missing write.
                        for (EPixelFormat format : formats) {
                            Guarded want16(bytes16), got16(bytes16);
                            kReference.rgb16Span(converter, kWidth, p.height, p.lumaStride, p.chromaStride, p.y.data(),
                                                 p.u.data(), p.v.data(),
                                                 reinterpret_cast<unsigned short*>(want16.data()), count, x, row,
                                                 format);
                            variant.rgb16Span(converter, kWidth, p.height, p.lumaStride, p.chromaStride, p.y.data(),
                                              p.u.data(), p.v.data(), reinterpret_cast<unsigned short*>(got16.data()),
                                              count, x, row, format);
                            ASSERT_TRUE(got16.GuardsIntact());
                            ASSERT_TRUE(want16.storage == got16.storage) << "16-bit span, format " << int(format);
                        }
                    }
                }
            }
        }
    }
}

// The exported converters compute the channels only for the standard tables; a converter
// whose tables differ anywhere is converted through those tables, as the reference does.
TEST_F(CheckDspColor, ExportedConvertersFollowTheTablesTheyAreGiven) {
    // A copy with one bit flipped in one entry, the smallest difference the check can meet; only
    // samples with Cb 255 convert differently.
    ColorConverter_t changed = *converter;
    changed.uImpact[255] ^= 1u << 2;  // blue of Cb 255 one lower
    ColorConverter_t swapped = *converter;
    // Each table is valid in itself but stands in the other's place, so a check that ignored the
    // position of the contents would wrongly accept it.
    std::swap(swapped.uImpact, swapped.vImpact);
    // The table check with plain memcmp and with the widest loads the CPU has.
    for (unsigned flags : {0u, QuenverCpuFlags()}) {
        SCOPED_TRACE("flags " + std::to_string(flags));
        EXPECT_TRUE(HasStandardTables(*converter, flags));
        EXPECT_FALSE(HasStandardTables(changed, flags));
        EXPECT_FALSE(HasStandardTables(swapped, flags));
        // At every alignment a converter can have (the check picks a copy of the standard tables
        // by the converter's address), with a change in its first and in its very last byte.
        alignas(64) unsigned char storage[sizeof(ColorConverter_t) + 64];
        for (size_t offset = 0; offset < 64; offset += alignof(ColorConverter_t)) {
            auto* placed = reinterpret_cast<ColorConverter_t*>(storage + offset);
            std::memcpy(static_cast<void*>(placed), converter, sizeof *converter);
            EXPECT_TRUE(HasStandardTables(*placed, flags)) << "offset " << offset;
            // The same XOR after the check puts the entry back. Otherwise the last check would be
            // refused because of this entry and prove nothing about the final byte.
            placed->yImpact[0] ^= 1u;
            EXPECT_FALSE(HasStandardTables(*placed, flags)) << "offset " << offset;
            placed->yImpact[0] ^= 1u;
            // Not undone, since the next offset starts from a fresh copy.
            placed->uImpact[255] ^= 1u << 31;
            EXPECT_FALSE(HasStandardTables(*placed, flags)) << "offset " << offset;
        }
    }

    const unsigned seed = Seed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    Planes p(67, 5, 2, Fill::kRandom, rng);
    // Makes sure that the changed entry is used: chroma sample 3 covers columns 6 and 7 of the
    // first two rows, which both the frames and the spans of row 0 convert. Random samples alone
    // might never hit 255.
    p.u[3] = 255;
    const ColorConverter_t* const allTables[] = {converter, &changed, &swapped};
    for (const ColorConverter_t* tables : allTables) {
        for (int withAlpha = 0; withAlpha < 2; ++withAlpha) {
            Guarded want = ConvertFrame(kReference, tables, p, withAlpha != 0, 0, 4 * p.width);
            Guarded got = ConvertFrame(kExported, tables, p, withAlpha != 0, 0, 4 * p.width);
            EXPECT_TRUE(want.storage == got.storage) << "frame, alpha " << withAlpha;
        }
        // Starting at column 1 splits the first chroma pair, and 1 + 66 = 67 ends exactly at the
        // row's end.
        const int count = p.width - 1;
        std::vector<unsigned int> want32(count), got32(count);
        kReference.rgbaSpan(tables, p.width, p.height, p.lumaStride, p.chromaStride, p.y.data(), p.u.data(), p.v.data(),
                            want32.data(), count, 1, 0);
        kExported.rgbaSpan(tables, p.width, p.height, p.lumaStride, p.chromaStride, p.y.data(), p.u.data(), p.v.data(),
                           got32.data(), count, 1, 0);
        EXPECT_EQ(want32, got32) << "32-bit span";
        std::vector<unsigned short> want16(count), got16(count);
        kReference.rgb565Span(tables, p.width, p.height, p.lumaStride, p.chromaStride, p.y.data(), p.u.data(),
                              p.v.data(), want16.data(), count, 1, 0);
        kExported.rgb565Span(tables, p.width, p.height, p.lumaStride, p.chromaStride, p.y.data(), p.u.data(),
                             p.v.data(), got16.data(), count, 1, 0);
        EXPECT_EQ(want16, got16) << "565 span";
        kReference.rgb16Span(tables, p.width, p.height, p.lumaStride, p.chromaStride, p.y.data(), p.u.data(),
                             p.v.data(), want16.data(), count, 1, 0, kPixelFormatARGB4444);
        kExported.rgb16Span(tables, p.width, p.height, p.lumaStride, p.chromaStride, p.y.data(), p.u.data(), p.v.data(),
                            got16.data(), count, 1, 0, kPixelFormatARGB4444);
        EXPECT_EQ(want16, got16) << "4444 span";
    }
}

}  // namespace

namespace {

// With --bench: each variant against the reference on a CIF frame and its rows.
TEST_F(CheckDspColor, Bench) {
    if (!quenver::test::CheckDspBench()) GTEST_SKIP() << "run with --bench to time the variants";
    std::mt19937 rng(Seed());
    const Planes p(352, 288, 32, Fill::kRandom, rng);
    std::vector<unsigned char> pixels(size_t(4) * p.width * p.height);
    std::vector<unsigned int> row32(size_t(p.width));
    std::vector<unsigned short> row16(size_t(p.width));
    QVImage_t image{kImageFormatBGRA32, p.width, p.height, 0, 4 * p.width, pixels.data()};
    for (const Converters& variant : variants) {
        // Returns a callable for one set of converters, so the reference and the variant are timed
        // on the same planes and the same destination. The pixels are not compared here; the tests
        // above do that.
        auto frame = [&](const Converters& c) {
            return [&] {
                c.toBgra(converter, p.width, p.height, p.lumaStride, p.chromaStride, p.y.data(), p.u.data(), p.v.data(),
                         &image);
            };
        };
        auto span = [&](const Converters& c) {
            return [&] {
                // A full row from column 0; row 7 is odd, so it shares its chroma row with row 6.
                c.rgbaSpan(converter, p.width, p.height, p.lumaStride, p.chromaStride, p.y.data(), p.u.data(),
                           p.v.data(), row32.data(), p.width, 0, 7);
            };
        };
        auto span16 = [&](const Converters& c) {
            return [&] {
                c.rgb16Span(converter, p.width, p.height, p.lumaStride, p.chromaStride, p.y.data(), p.u.data(),
                            p.v.data(), row16.data(), p.width, 0, 7, kPixelFormatRGB555);
            };
        };
        quenver::test::BenchPair("ConvertCharYUV12ToBGRA 352x288", variant.name, frame(kReference), frame(variant));
        quenver::test::BenchPair("ConvertCharYUV12ToRGBASpan 352", variant.name, span(kReference), span(variant));
        quenver::test::BenchPair("ConvertCharYUV12ToRGB16Span 352", variant.name, span16(kReference), span16(variant));
    }
}

}  // namespace

// Every mask, narrowed as an open narrows it, builds a table these tests check (for the
// standard tables; other converters get the references alone).
TEST(CheckDspTables, EveryColorDspMaskBuildsACheckedTable) {
    // Adapts InitColorDsp to the two arguments the helper passes, with the standard-table choice
    // fixed to true, as in the variant list above.
    const auto init = [](ColorDsp& dsp, unsigned flags) { InitColorDsp(dsp, flags, true); };
    // An empty list means that no mask gave an unchecked table; on failure the message prints the
    // masks that did.
    EXPECT_EQ(quenver::test::MasksWithUncheckedTables<ColorDsp>(init), std::vector<unsigned>{});
}
