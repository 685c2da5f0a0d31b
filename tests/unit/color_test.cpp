// Colour converter, frame conversion and blits, checked against a direct BT.601 formula
// applied pixel by pixel to the sample positions (x, y) -> Y[y][x], U/V[y / 2][x / 2].
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "color/pixel.h"
#include "quenver/color.h"
#include "quenver/decoder.h"
#include "quenver/decompress.h"
#include "support/test_allocator.h"

namespace {

using quenver::detail::ChromaTerm;
using quenver::detail::ColourBits;
using quenver::detail::LayoutFor;
using quenver::detail::PackedPixel;
using quenver::detail::PackRgb16;
using quenver::detail::PackRgb565;

struct Rgb {
    // Whole ints rather than bytes, so a converter result with stray bits above a channel compares
    // as unequal instead of being cut down to a matching byte.
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Rounds towards minus infinity, where plain C++ division rounds towards zero: FloorDiv(-1, 256)
// is -1, not 0. d must be positive. The chroma terms in Direct are often negative, so truncation
// would put many of them one too high.
int FloorDiv(int v, int d) { return v >= 0 ? v / d : -((-v + d - 1) / d); }

// The reference the converter is measured against. Each term is floored on its own before the sum,
// and only the sum is clamped to 0..255. Changing the rounding of one term shifts expected values
// in nearly every test here.
Rgb Direct(int y, int u, int v) {
    // Luma 16 gives 1 / 256, so 0; luma 128 gives 33377 / 256, so 130; luma 235 gives 65263 / 256,
    // so 254. White is therefore 254 in each channel, not 255.
    const int l = FloorDiv(298 * Clamp(y, 16, 235) - 4767, 256);
    const int cb = Clamp(u - 128, -112, 112);
    const int cr = Clamp(v - 128, -112, 112);
    return {Clamp(l + FloorDiv(409 * cr + 128, 256), 0, 255),
            Clamp(l + FloorDiv(-100 * cb + 128, 256) + FloorDiv(-208 * cr + 128, 256), 0, 255),
            Clamp(l + FloorDiv(516 * cb, 256), 0, 255)};
}

uint32_t Word32(Rgb c) { return 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b); }

// Expected 16-bit value for a format number, with anything but 5 or 6 packed as 5-5-5. Channels
// are cut by shifting, never rounded, so 130 becomes 16 in five bits.
uint16_t Word16(Rgb c, int format) {
    switch (format) {
        case 5:
            // Green keeps five bits here too and sits in bits 6 to 10, leaving bit 5 zero. White
            // (254, 254, 254) is thus 0xFFDF, not 0xFFFF.
            return uint16_t((c.r >> 3) << 11 | (c.g >> 3) << 6 | (c.b >> 3));
        case 6:
            return uint16_t(0xF000 | (c.r >> 4) << 8 | (c.g >> 4) << 4 | (c.b >> 4));
        default:
            return uint16_t((c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3));
    }
}

class ColorTest : public ::testing::Test {
protected:
    void SetUp() override {
        converter = OpenColorConverter(allocator.get());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so tests may use converter
        // without a null check. TearDown still runs then, and closing a null converter is allowed.
        ASSERT_NE(converter, nullptr);
    }
    void TearDown() override {
        CloseColorConverter(converter);
        // Checked after the close, so each test using this fixture also proves that the
        // converter's memory went back to the allocator.
        EXPECT_EQ(allocator.outstanding(), 0u);
    }

    quenver::test::TestAllocator allocator;
    ColorConverter_t* converter = nullptr;
};

// A picture with random samples in planes sized exactly to the last sample read (no slack
// after the last row), so any read outside the picture is an ASan report. Also carries the
// same samples as 16-bit planes.
struct Picture {
    // The chroma planes round up, so a 5 x 3 picture has 3 x 2 chroma samples and its last column
    // and row still have chroma. pad widens the strides of the luma and chroma planes alike.
    Picture(ColorConverter_t* converter, int w, int h, int pad, unsigned seed, bool withAlpha = false)
        : width(w), height(h), lumaStride(w + pad), chromaStride((w + 1) / 2 + pad) {
        const int cw = (w + 1) / 2, ch = (h + 1) / 2;
        std::mt19937 rng(seed);
        auto fill = [&rng](std::vector<unsigned char>& plane, int rows, int stride, int cols) {
            // The last row ends at its last sample: 6 x 4 luma with pad 7 has stride 13 and 13 * 3
            // + 6 = 45 bytes. An empty plane still gets one byte, so its data pointer is not null.
            plane.assign(rows > 0 && cols > 0 ? size_t(stride) * (rows - 1) + cols : 1, 0);
            // Padding between rows gets random values too, so a converter that steps by width
            // instead of stride reads wrong samples and fails the comparison.
            for (auto& s : plane) s = static_cast<unsigned char>(rng() & 0xFF);
        };
        fill(y, h, lumaStride, w);
        fill(u, ch, chromaStride, cw);
        fill(v, ch, chromaStride, cw);
        if (withAlpha) {
            fill(a, h, lumaStride, w);
            // Puts both alpha extremes into every picture with alpha, whatever the seed. A 1 x 1
            // picture has room only for the 0.
            a[0] = 0;
            if (a.size() > 1) a[1] = 255;
        }
        ys.assign(y.begin(), y.end());
        us.assign(u.begin(), u.end());
        vs.assign(v.begin(), v.end());
        planes[0] = y.data();
        planes[1] = u.data();
        planes[2] = v.data();
        planes[3] = withAlpha ? a.data() : nullptr;
        // The 16-bit planes are passed through the same byte pointer type. The strides below are
        // reused unchanged for them, so a stride counts samples, not bytes.
        shortPlanes[0] = reinterpret_cast<unsigned char*>(ys.data());
        shortPlanes[1] = reinterpret_cast<unsigned char*>(us.data());
        shortPlanes[2] = reinterpret_cast<unsigned char*>(vs.data());
        shortPlanes[3] = nullptr;
        // context points at the member array planes, whose entries point into the vectors. A
        // copied Picture would still refer to the original's storage, so keep it where it was
        // constructed and do not resize its vectors.
        context = DecompressContext{nullptr, converter, w, h, planes, lumaStride, chromaStride, lumaStride, 1};
        shortContext = context;
        shortContext.planes = shortPlanes;
        shortContext.charSamples = 0;
    }

    // x / 2 and row / 2 repeat one chroma sample over a 2 x 2 block of pixels, with no
    // interpolation between neighbours.
    Rgb At(int x, int row) const {
        const size_t c = size_t(row / 2) * chromaStride + x / 2;
        return Direct(y[size_t(row) * lumaStride + x], u[c], v[c]);
    }
    // Coordinates outside the picture give opaque black, so callers can pass any column of a span
    // without clipping it first.
    uint32_t Expected32(int x, int row) const {
        return x >= 0 && x < width && row >= 0 && row < height ? Word32(At(x, row)) : 0xFF000000u;
    }
    uint16_t Expected16(int x, int row, int format) const {
        // Outside the picture the value is 0 in all formats, also in 4-4-4-4, where black inside
        // the picture is 0xF000 because its alpha bits are set.
        return x >= 0 && x < width && row >= 0 && row < height ? Word16(At(x, row), format) : 0;
    }

    int width, height, lumaStride, chromaStride;
    std::vector<unsigned char> y, u, v, a;
    std::vector<short> ys, us, vs;
    unsigned char* planes[4];
    unsigned char* shortPlanes[4];
    DecompressContext context;
    DecompressContext shortContext;
};

TEST_F(ColorTest, TablesHoldTheirEdgeEntries) {
    for (int i = 0; i <= 16; ++i) EXPECT_EQ(converter->yImpact[i], 0u) << i;
    // A packed word holds red from bit 22, green from bit 12 and blue from bit 2. One luma step
    // adds the same amount to all three, so entry 17 is a 1 in each field.
    EXPECT_EQ(converter->yImpact[17], 1u << 22 | 1u << 12 | 1u << 2);
    for (int i = 235; i < 256; ++i) EXPECT_EQ(converter->yImpact[i], 254u << 22 | 254u << 12 | 254u << 2) << i;
    // Neutral chroma is 256 in each field, since 256 << 22, 256 << 12 and 256 << 2 add up to
    // 0x40100400. The offset keeps negative chroma terms from borrowing from the field above: blue
    // at cb -112 is -226, stored as 30.
    EXPECT_EQ(converter->uImpact[128], 0x40100400u);
    EXPECT_EQ(converter->vImpact[128], 0x40100400u);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(converter->uImpact[i] & 3u, 0u);
        EXPECT_EQ(converter->uImpact[i] >> 22, 256u) << "Cb leaves red alone";
        // The low 12 bits are the blue field with the two bits below it, so this also proves that
        // those two bits are zero in the Cr table.
        EXPECT_EQ(converter->vImpact[i] & 0xFFFu, 256u << 2) << "Cr leaves blue alone";
    }
    // Chroma beyond the studio range acts as its limits.
    EXPECT_EQ(converter->uImpact[0], converter->uImpact[16]);
    EXPECT_EQ(converter->vImpact[255], converter->vImpact[240]);
}

TEST(ColorConverterTest, AllocationAndRelease) {
    EXPECT_EQ(OpenColorConverter(nullptr), nullptr);
    CloseColorConverter(nullptr);
    quenver::test::TestAllocator allocator;
    // A failed allocation must come back as a null converter. Allocation is then allowed again, so
    // the same allocator can show the normal path.
    allocator.FailAll(true);
    EXPECT_EQ(OpenColorConverter(allocator.get()), nullptr);
    allocator.FailAll(false);
    ColorConverter_t* converter = OpenColorConverter(allocator.get());
    ASSERT_NE(converter, nullptr);
    // Exactly one block is outstanding, so the converter and its tables live in a single
    // allocation, and one release has to free everything.
    EXPECT_EQ(allocator.outstanding(), 1u);
    CloseColorConverter(converter);
    EXPECT_EQ(allocator.outstanding(), 0u);
}

// Runs all 256 * 256 * 256 = 16,777,216 sample triples, including those outside the studio range,
// which both sides must clamp alike.
TEST_F(ColorTest, PixelStepEqualsDirectFormulaForEveryInput) {
    long mismatches = 0;
    for (int u = 0; u < 256; ++u) {
        for (int v = 0; v < 256; ++v) {
            // The chroma part depends only on u and v, so it is built once and reused for 256 luma
            // values, just as one chroma sample serves several pixels.
            const uint32_t t = ChromaTerm(*converter, unsigned(u), unsigned(v));
            for (int y = 0; y < 256; ++y) {
                const uint32_t bits = ColourBits(PackedPixel(converter->yImpact, t, unsigned(y)));
                // Red is taken without a mask, so any bit set above bit 23 makes the comparison
                // fail instead of going unnoticed.
                const Rgb got{int(bits >> 16), int((bits >> 8) & 0xFF), int(bits & 0xFF)};
                // The counter rises on every mismatch but only the first five are printed. A
                // broken table would otherwise log millions of lines, while the total is still
                // checked at the end.
                if (!(got == Direct(y, u, v)) && mismatches++ < 5) {
                    ADD_FAILURE() << "Y=" << y << " U=" << u << " V=" << v << " got " << got.r << "," << got.g << ","
                                  << got.b;
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(ColorTest, NamedColours) {
    struct Case {
        int y, u, v;
        Rgb rgb;
    };
    // Fixed results that do not go through Direct, so an error shared by the formula and the
    // converter still shows. Samples (81, 90, 240) give red 75 + 179 = 254. Samples (0, 0, 0)
    // clamp to (16, 16, 16), where green is 0 + 44 + 91 = 135.
    const Case cases[] = {
        {16, 128, 128, {0, 0, 0}},        {128, 128, 128, {130, 130, 130}}, {235, 128, 128, {254, 254, 254}},
        {81, 90, 240, {254, 0, 0}},       {145, 54, 34, {0, 255, 0}},       {41, 240, 110, {0, 0, 254}},
        {0, 0, 0, {0, 135, 0}},           {16, 16, 16, {0, 135, 0}},        {255, 255, 255, {255, 119, 255}},
        {235, 240, 240, {255, 119, 255}},
    };
    for (const Case& c : cases) {
        unsigned char y = static_cast<unsigned char>(c.y), u = static_cast<unsigned char>(c.u),
                      v = static_cast<unsigned char>(c.v);
        unsigned char* planes[4] = {&y, &u, &v, nullptr};
        DecompressContext context{nullptr, converter, 1, 1, planes, 1, 1, 0, 1};
        unsigned int word = 0;
        BlitYUVto32Single(&context, 0, 0, &word);
        EXPECT_EQ(word, Word32(c.rgb)) << c.y << "," << c.u << "," << c.v;
    }
}

TEST(ColorPackingTest, SixteenBitLayouts) {
    struct Case {
        Rgb rgb;
        uint16_t f4, f5, f6;
    };
    // The last row separates the bit depths: 7 >> 3 is 0 while 8 >> 3 and 15 >> 3 are 1, giving
    // 0x0021 and 0x0041. With four bits all three channels drop to 0 and only the alpha bits
    // remain, 0xF000.
    const Case cases[] = {
        {{254, 254, 254}, 0x7FFF, 0xFFDF, 0xFFFF}, {{130, 130, 130}, 0x4210, 0x8410, 0xF888},
        {{254, 0, 0}, 0x7C00, 0xF800, 0xFF00},     {{0, 255, 0}, 0x03E0, 0x07C0, 0xF0F0},
        {{0, 0, 254}, 0x001F, 0x001F, 0xF00F},     {{7, 8, 15}, 0x0021, 0x0041, 0xF000},
    };
    for (const Case& c : cases) {
        // A clamped packed word, with the headroom bits a clamp may leave set below each field.
        const uint32_t s = uint32_t(c.rgb.r) << 22 | uint32_t(c.rgb.g) << 12 | uint32_t(c.rgb.b) << 2 | 0x00100403u;
        EXPECT_EQ(PackRgb16(s, LayoutFor(kPixelFormatRGB555)), c.f4);
        EXPECT_EQ(PackRgb16(s, LayoutFor(kPixelFormatRGB565)), c.f5);
        EXPECT_EQ(PackRgb565(s), c.f5);
        EXPECT_EQ(PackRgb16(s, LayoutFor(kPixelFormatARGB4444)), c.f6);
        for (int other : {0, 3, 7, -1, INT_MAX}) EXPECT_EQ(PackRgb16(s, LayoutFor(other)), c.f4) << other;
    }
}

// Output of a frame conversion, with guard bytes around the buffer and in each row's slack.
struct Image {
    static constexpr unsigned char kCanary = 0xA5;
    static constexpr size_t kGuard = 64;
    // A 5 x 3 image with slack 3 has rows of 23 bytes, so the buffer is 64 + 69 + 64 bytes.
    // desc.pixels points past the first guard into this buffer, so a copy of an Image would still
    // describe the original's bytes.
    Image(int w, int h, int rowSlack, int bottomUp) : buffer(2 * kGuard + size_t(h) * (4 * w + rowSlack), kCanary) {
        desc = QVImage_t{kImageFormatBGRA32, w, h, bottomUp, 4 * w + rowSlack, buffer.data() + kGuard};
    }
    uint32_t Pixel(int x, int row) const {
        // Row 0 is the top of the picture. In a bottom-up image it is stored last, so with height
        // 3 picture row 0 is buffer row 2.
        const int bufferRow = desc.bottomUp ? desc.height - 1 - row : row;
        const unsigned char* p = desc.pixels + size_t(bufferRow) * desc.rowBytes + 4 * size_t(x);
        // The word is put together byte by byte in blue, green, red, alpha order, so the memory
        // layout is checked independently of the host's byte order.
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    // Every byte outside the picture's pixels still holds the canary.
    bool GuardsIntact() const {
        for (size_t i = 0; i < buffer.size(); ++i) {
            const ptrdiff_t at = ptrdiff_t(i) - ptrdiff_t(kGuard);
            // at counts from the first pixel byte and is negative in the leading guard, which the
            // first test excludes before the remainder is taken. In a 23-byte row of 5 pixels,
            // remainders 20 to 22 are slack.
            const bool inPixel = at >= 0 && at < ptrdiff_t(desc.height) * desc.rowBytes &&
                                 at % desc.rowBytes < 4 * desc.width;
            if (!inPixel && buffer[i] != kCanary) return false;
        }
        return true;
    }
    // Looks at the buffer alone and never at desc, so it still works after a test has set null
    // pixels or a negative rowBytes.
    bool Untouched() const {
        for (unsigned char b : buffer)
            if (b != kCanary) return false;
        return true;
    }
    std::vector<unsigned char> buffer;
    QVImage_t desc;
};

TEST_F(ColorTest, FrameConversionEqualsPerPixelConversion) {
    struct Case {
        int w, h, pad, slack, bottomUp;
    };
    // The sizes cover odd widths and heights, single rows and columns, padded sources, slack in
    // the output and both row orders. An odd edge leaves a last column or row without a partner to
    // share its chroma.
    const Case cases[] = {
        {1, 1, 0, 0, 0}, {2, 2, 0, 0, 1}, {5, 3, 0, 3, 0},    {5, 3, 0, 0, 1},   {6, 4, 7, 1, 0},
        {7, 1, 0, 0, 1}, {1, 6, 2, 0, 0}, {33, 17, 16, 4, 1}, {16, 16, 0, 0, 0},
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        for (bool withAlpha : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << c.w << "x" << c.h << " bottomUp " << c.bottomUp << " alpha " << withAlpha);
            Picture pic(converter, c.w, c.h, c.pad, seed++, withAlpha);
            Image image(c.w, c.h, c.slack, c.bottomUp);
            EXPECT_EQ(CreateBGRAFromYUV(&pic.context, &image.desc), 0);
            for (int row = 0; row < c.h; ++row) {
                for (int x = 0; x < c.w; ++x) {
                    uint32_t expected = pic.Expected32(x, row);
                    if (withAlpha) {
                        const uint32_t a = pic.a[size_t(row) * pic.lumaStride + x];
                        const Rgb rgb = pic.At(x, row);
                        // Alpha caps each channel and does not scale it: 254 at alpha 100 becomes
                        // 100, where multiplying would give 99. No channel may exceed its alpha.
                        expected = a << 24 | uint32_t(std::min<int>(rgb.r, a)) << 16 |
                                   uint32_t(std::min<int>(rgb.g, a)) << 8 | uint32_t(std::min<int>(rgb.b, a));
                    }
                    ASSERT_EQ(image.Pixel(x, row), expected) << "pixel " << x << "," << row;
                }
            }
            EXPECT_TRUE(image.GuardsIntact());
        }
    }
}

TEST_F(ColorTest, FrameConversionNamedPixels) {
    // Opaque white is FE FE FE FF in memory; alpha limits each channel and alpha 0 is 0.
    struct Case {
        int y, u, v, alpha;
        uint32_t word;
    };
    const Case cases[] = {
        {235, 128, 128, -1, 0xFFFEFEFEu}, {16, 128, 128, -1, 0xFF000000u}, {235, 128, 128, 100, 0x64646464u},
        {81, 90, 240, 200, 0xC8C80000u},  {235, 128, 128, 0, 0u},          {81, 90, 240, 255, 0xFFFE0000u},
    };
    for (const Case& c : cases) {
        unsigned char y = static_cast<unsigned char>(c.y), u = static_cast<unsigned char>(c.u),
                      v = static_cast<unsigned char>(c.v), a = static_cast<unsigned char>(c.alpha);
        // An alpha of -1 in the table means a null alpha plane, which must give opaque output. The
        // byte a is not passed in that case.
        unsigned char* planes[4] = {&y, &u, &v, c.alpha < 0 ? nullptr : &a};
        DecompressContext context{nullptr, converter, 1, 1, planes, 1, 1, 1, 1};
        Image image(1, 1, 0, 0);
        EXPECT_EQ(CreateBGRAFromYUV(&context, &image.desc), 0);
        EXPECT_EQ(image.Pixel(0, 0), c.word) << c.y << "," << c.u << "," << c.v << " alpha " << c.alpha;
    }
}

TEST_F(ColorTest, FrameConversionOfEmptyPictureWritesNothing) {
    Picture pic(converter, 4, 4, 0, 9);
    for (auto [w, h] : {std::pair{0, 4}, std::pair{4, 0}}) {
        Image image(4, 4, 0, 0);
        // Calls the converter directly with a zero width or height, while strides, planes and
        // output are all valid for 4 x 4. Nothing but the empty size can stop it from writing.
        ConvertCharYUV12ToBGRA(converter, w, h, 4, 2, pic.y.data(), pic.u.data(), pic.v.data(), &image.desc);
        EXPECT_TRUE(image.Untouched());
    }
}

TEST_F(ColorTest, CreateBgraRejectsBadRequestsWithoutWriting) {
    Picture pic(converter, 6, 5, 0, 3);
    struct Case {
        const char* name;
        void (*edit)(QVImage_t&);
        int status;
    };
    // Each edit breaks one property of a descriptor that otherwise matches the 6 x 5 picture, so a
    // wrong status points to a single check. For rowBytes the limit is 24, and 23 must already be
    // refused.
    const Case cases[] = {
        {"format 2", [](QVImage_t& d) { d.format = 2; }, 50},
        {"format 4", [](QVImage_t& d) { d.format = 4; }, 50},
        {"narrower", [](QVImage_t& d) { d.width -= 1; }, 50},
        {"wider", [](QVImage_t& d) { d.width += 1; }, 50},
        {"shorter", [](QVImage_t& d) { d.height -= 1; }, 50},
        {"taller", [](QVImage_t& d) { d.height += 1; }, 50},
        {"rowBytes below 4 * width", [](QVImage_t& d) { d.rowBytes = 4 * d.width - 1; }, 50},
        {"negative rowBytes", [](QVImage_t& d) { d.rowBytes = -4 * d.width; }, 50},
        {"null pixels", [](QVImage_t& d) { d.pixels = nullptr; }, 50},
    };
    for (const Case& c : cases) {
        Image image(6, 5, 0, 0);
        c.edit(image.desc);
        EXPECT_EQ(CreateBGRAFromYUV(&pic.context, &image.desc), c.status) << c.name;
        EXPECT_TRUE(image.Untouched()) << c.name;
    }

    // Only where pointer differences have 32 bits is this stride certain to be refused. Elsewhere
    // the block is skipped, since an accepted request would write rows far beyond the small
    // buffer.
    if (sizeof(std::ptrdiff_t) == 4) {
        // Five rows of 0x7FFFFFF0 bytes: offsets past any 32-bit pointer difference.
        Image huge(6, 5, 0, 0);
        huge.desc.rowBytes = 0x7FFFFFF0;
        EXPECT_EQ(CreateBGRAFromYUV(&pic.context, &huge.desc), 50);
        EXPECT_TRUE(huge.Untouched());
    }

    // One image serves all the calls below, and the single check at the end covers them together.
    // With no usable picture or no target the result is 0, not an error.
    Image image(6, 5, 0, 0);
    EXPECT_EQ(CreateBGRAFromYUV(&pic.context, nullptr), 0);
    EXPECT_EQ(CreateBGRAFromYUV(nullptr, &image.desc), 0);
    EXPECT_EQ(CreateBGRAFromYUV(&pic.shortContext, &image.desc), 0) << "no frame converter for 16-bit samples";
    unsigned char* none[4] = {nullptr, nullptr, nullptr, nullptr};
    // A copy, so replacing its planes leaves pic.context usable. The converter is shared and not
    // owned by either context.
    DecompressContext empty = pic.context;
    empty.planes = none;
    EXPECT_EQ(CreateBGRAFromYUV(&empty, &image.desc), 0);
    // No picture comes before the descriptor checks.
    image.desc.format = 2;
    EXPECT_EQ(CreateBGRAFromYUV(&empty, &image.desc), 0);
    EXPECT_TRUE(image.Untouched());
}

// Every x from 0 to 5 and count from 0 to 4 on every row, through the blit, the direct
// converters and the 16-bit-sample converters; one sentinel after the span must survive.
TEST_F(ColorTest, SpansEqualPerPixelConversion) {
    // x + count is at most 5 + 4 = 9, the width, so no span here is clipped. Odd and even starts
    // with short counts cover spans that begin or end in the middle of a chroma pair.
    Picture pic(converter, 9, 5, 0, 11);
    for (int row = 0; row < pic.height; ++row) {
        for (int x = 0; x <= 5; ++x) {
            for (int count = 0; count <= 4; ++count) {
                SCOPED_TRACE(::testing::Message() << "x " << x << " y " << row << " count " << count);
                // span and shortSpan are copied before any call writes to blit, so all three start
                // with sentinels. Comparing whole vectors later checks the element after the span
                // as well.
                std::vector<unsigned int> blit(count + 1, 0x12345678u), span(blit), shortSpan(blit);
                EXPECT_EQ(BlitYUVto32(&pic.context, x, row, count, blit.data()), 0);
                ConvertCharYUV12ToRGBASpan(converter, pic.width, pic.height, pic.lumaStride, pic.chromaStride,
                                           pic.y.data(), pic.u.data(), pic.v.data(), span.data(), count, x, row);
                EXPECT_EQ(BlitYUVto32(&pic.shortContext, x, row, count, shortSpan.data()), 0);
                for (int i = 0; i < count; ++i) EXPECT_EQ(blit[i], pic.Expected32(x + i, row)) << i;
                EXPECT_EQ(blit[count], 0x12345678u);
                EXPECT_EQ(span, blit);
                EXPECT_EQ(shortSpan, blit);

                for (EPixelFormat format : {kPixelFormatRGB555, kPixelFormatRGB565, kPixelFormatARGB4444}) {
                    std::vector<unsigned short> out16(count + 1, 0xBEEF), short16(out16), direct16(out16);
                    EXPECT_EQ(BlitYUVto16(&pic.context, x, row, count, out16.data(), format), 0);
                    EXPECT_EQ(BlitYUVto16(&pic.shortContext, x, row, count, short16.data(), format), 0);
                    ConvertCharYUV12ToRGB16Span(converter, pic.width, pic.height, pic.lumaStride, pic.chromaStride,
                                                pic.y.data(), pic.u.data(), pic.v.data(), direct16.data(), count, x,
                                                row, format);
                    for (int i = 0; i < count; ++i) EXPECT_EQ(out16[i], pic.Expected16(x + i, row, format)) << i;
                    EXPECT_EQ(out16[count], 0xBEEF);
                    EXPECT_EQ(short16, out16);
                    EXPECT_EQ(direct16, out16);
                }
                std::vector<unsigned short> a565(count + 1, 0xBEEF);
                ConvertCharYUV12ToRGB16ASpan(converter, pic.width, pic.height, pic.lumaStride, pic.chromaStride,
                                             pic.y.data(), pic.u.data(), pic.v.data(), a565.data(), count, x, row);
                for (int i = 0; i < count; ++i) EXPECT_EQ(a565[i], pic.Expected16(x + i, row, 5)) << i;
            }
        }
    }
}

TEST_F(ColorTest, SinglePixelsEqualPerPixelConversion) {
    // With pad 3, a read just past the right edge can land in padding and escape the address
    // checker. The random padding then shows up as a colour where black is expected.
    Picture pic(converter, 7, 5, 3, 5);
    // Both loops run from -1 to one past the last index, so a ring of outside pixels around the
    // picture is tested with the inside ones.
    for (int row = -1; row <= pic.height; ++row) {
        for (int x = -1; x <= pic.width; ++x) {
            unsigned int word = 0, shortWord = 0;
            EXPECT_EQ(BlitYUVto32Single(&pic.context, x, row, &word), 0);
            BlitYUVto32Single(&pic.shortContext, x, row, &shortWord);
            EXPECT_EQ(word, pic.Expected32(x, row)) << x << "," << row;
            EXPECT_EQ(shortWord, word);
            for (EPixelFormat format : {kPixelFormatRGB555, kPixelFormatRGB565, kPixelFormatARGB4444}) {
                unsigned short pixel = 0xBEEF, shortPixel = 0xBEEF;
                EXPECT_EQ(BlitYUVto16Single(&pic.context, x, row, &pixel, format), 0);
                BlitYUVto16Single(&pic.shortContext, x, row, &shortPixel, format);
                EXPECT_EQ(pixel, pic.Expected16(x, row, format)) << x << "," << row << " format " << format;
                EXPECT_EQ(shortPixel, pixel);
            }
        }
    }
}

// Requests reaching outside the picture: outside pixels are the no-picture value, inside
// ones exactly as per pixel. The planes have no slack, so a stray read is an ASan report.
TEST_F(ColorTest, OutOfRangeSpansClipToNoPictureValue) {
    Picture pic(converter, 6, 3, 0, 21);
    struct Case {
        int x, y, count;
    };
    // The width is 6. {-3, 0, 5} has three outside pixels and then columns 0 and 1; {-2, 2, 10} is
    // cut on both sides, 2 + 6 + 2. The INT_MIN and INT_MAX starts catch clipping arithmetic that
    // overflows int.
    const Case cases[] = {
        {-3, 0, 5}, {-1, 1, 3}, {-2, 2, 10},         {4, 0, 5},       {5, 2, 4},           {6, 1, 3},       {-5, 0, 3},
        {0, -1, 4}, {0, 3, 4},  {INT_MAX - 1, 0, 4}, {INT_MIN, 1, 3}, {INT_MIN + 2, 0, 2}, {2, INT_MAX, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "x " << c.x << " y " << c.y << " count " << c.count);
        std::vector<unsigned int> out32(c.count + 1, 0x12345678u);
        EXPECT_EQ(BlitYUVto32(&pic.context, c.x, c.y, c.count, out32.data()), 0);
        for (int i = 0; i < c.count; ++i) {
            // The column is computed in 64 bits, since INT_MAX - 1 + 2 does not fit an int.
            // Columns too large become -1, which is outside as well and so has the same expected
            // value.
            const int64_t column = int64_t(c.x) + i;
            const int x = column > INT_MAX ? -1 : int(column);
            EXPECT_EQ(out32[i], pic.Expected32(x, c.y)) << i;
        }
        EXPECT_EQ(out32[c.count], 0x12345678u);
        for (EPixelFormat format : {kPixelFormatRGB555, kPixelFormatRGB565, kPixelFormatARGB4444}) {
            for (const DecompressContext* context : {&pic.context, &pic.shortContext}) {
                std::vector<unsigned short> out16(c.count + 1, 0xBEEF);
                // The blit takes a non-const context. Dropping const is valid here because pic and
                // both its contexts are not const objects.
                EXPECT_EQ(BlitYUVto16(const_cast<DecompressContext*>(context), c.x, c.y, c.count, out16.data(), format),
                          0);
                for (int i = 0; i < c.count; ++i) {
                    const int64_t column = int64_t(c.x) + i;
                    const int x = column > INT_MAX ? -1 : int(column);
                    EXPECT_EQ(out16[i], pic.Expected16(x, c.y, format)) << i << " format " << format;
                }
                EXPECT_EQ(out16[c.count], 0xBEEF);
            }
        }
    }
}

// 16-bit samples outside 0..255 must not index outside the tables: only their low byte counts.
TEST_F(ColorTest, OutOfRangeShortSamplesStayInsideTables) {
    Picture pic(converter, 4, 2, 0, 13);
    // The samples move by a whole multiple of 256: 100 becomes -156 or 356, whose low byte is
    // still 100. The 8-bit planes stay as they were, so Expected32 gives the unshifted colours.
    for (size_t i = 0; i < pic.ys.size(); ++i) pic.ys[i] = short(pic.ys[i] + (i % 2 ? 256 : -256));
    pic.us[0] = short(pic.us[0] - 512);
    // 0x7F00 is the largest such shift that still fits: 255 + 0x7F00 is 0x7FFF, the top of a
    // 16-bit short. Entry 1 is the chroma of columns 2 and 3.
    pic.vs[1] = short(pic.vs[1] + 0x7F00);
    for (int row = 0; row < 2; ++row) {
        std::vector<unsigned int> out(4);
        BlitYUVto32(&pic.shortContext, 0, row, 4, out.data());
        for (int x = 0; x < 4; ++x) EXPECT_EQ(out[x], pic.Expected32(x, row)) << x << "," << row;
    }
}

TEST_F(ColorTest, UnknownSixteenBitFormatPacksAsRgb555) {
    Picture pic(converter, 5, 2, 0, 8);
    for (int format : {0, 3, 7, -1}) {
        std::vector<unsigned short> out(5), expected(5);
        // The fallback is compared with the converter's own 5-5-5 output, whose values are checked
        // against the formula elsewhere.
        BlitYUVto16(&pic.context, 0, 1, 5, out.data(), static_cast<EPixelFormat>(format));
        BlitYUVto16(&pic.context, 0, 1, 5, expected.data(), kPixelFormatRGB555);
        EXPECT_EQ(out, expected) << format;
        unsigned short single = 0;
        BlitYUVto16Single(&pic.context, 3, 1, &single, static_cast<EPixelFormat>(format));
        EXPECT_EQ(single, expected[3]) << format;
    }
}

TEST_F(ColorTest, BlitsBeforeTheFirstFrame) {
    unsigned char* none[4] = {nullptr, nullptr, nullptr, nullptr};
    // The two ways of having no picture: a null plane array, and an array of null planes. Both
    // contexts are 8 x 8, so the requested pixels are in range and the black comes from the
    // missing planes alone.
    DecompressContext noPlanes{nullptr, converter, 8, 8, nullptr, 0, 0, 0, 1};
    DecompressContext nullPlanes{nullptr, converter, 8, 8, none, 0, 0, 0, 1};
    for (DecompressContext* context : {&noPlanes, &nullPlanes}) {
        std::vector<unsigned int> out32(4, 0x12345678u);
        EXPECT_EQ(BlitYUVto32(context, 0, 0, 3, out32.data()), 0);
        EXPECT_EQ(out32, (std::vector<unsigned int>{0xFF000000u, 0xFF000000u, 0xFF000000u, 0x12345678u}));
        unsigned int word = 0;
        EXPECT_EQ(BlitYUVto32Single(context, 1, 1, &word), 0);
        EXPECT_EQ(word, 0xFF000000u);
        for (EPixelFormat format : {kPixelFormatRGB555, kPixelFormatRGB565, kPixelFormatARGB4444}) {
            std::vector<unsigned short> out16(4, 0xBEEF);
            EXPECT_EQ(BlitYUVto16(context, 0, 0, 3, out16.data(), format), 0);
            EXPECT_EQ(out16, (std::vector<unsigned short>{0, 0, 0, 0xBEEF}));
            unsigned short pixel = 0xBEEF;
            EXPECT_EQ(BlitYUVto16Single(context, 1, 1, &pixel, format), 0);
            EXPECT_EQ(pixel, 0);
        }
    }
    // A null context writes nothing; a count of 0 or less writes nothing either.
    unsigned int word = 0x12345678u;
    unsigned short pixel = 0xBEEF;
    EXPECT_EQ(BlitYUVto32(nullptr, 0, 0, 1, &word), 0);
    EXPECT_EQ(BlitYUVto32Single(nullptr, 0, 0, &word), 0);
    EXPECT_EQ(BlitYUVto16(nullptr, 0, 0, 1, &pixel, kPixelFormatRGB565), 0);
    EXPECT_EQ(BlitYUVto16Single(nullptr, 0, 0, &pixel, kPixelFormatRGB565), 0);
    EXPECT_EQ(BlitYUVto32(&noPlanes, 0, 0, 0, &word), 0);
    EXPECT_EQ(BlitYUVto32(&noPlanes, 0, 0, -5, &word), 0);
    EXPECT_EQ(BlitYUVto16(&noPlanes, 0, 0, -1, &pixel, kPixelFormatRGB555), 0);
    EXPECT_EQ(word, 0x12345678u);
    EXPECT_EQ(pixel, 0xBEEF);
}

}  // namespace
