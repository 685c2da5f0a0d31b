// Stream API target: a stream with settings taken from the input decodes frames split from it,
// whatever sizes their headers claim, optionally converting each into a BGRA image.
//
// Input: a settings byte (bit 0 inspection on, bit 1 pictures limited to 64 x 64, bit 2 the
// plain reference kernels, bit 3 concealment on, bits 4-5 the deblocking mode, 3 counting as
// on, bit 6 syntax accounting on, bit 7 without bit 2 the SSE levels' kernels only, so that
// they run on a CPU with later sets too), then pieces separated by "QVFR" (up to 32, fewer
// while the decode budget of fuzz_support.h runs out: a frame whose header claims more is not
// handed over). Each piece is a flags byte followed by the frame: bit 0 convert into an image
// of the size the header claims (within the image cap of fuzz_support.h), bit 1 make that image
// one pixel too wide, bit 2 bottom-up, bit 3 hand over null data instead; bit 4 first set the
// deblocking mode to bits 5-6 (3 counting as on) and concealment to bit 7; without bit 4, bit 5
// convert the record's picture afterwards (QuenverStreamConvert, within the cap).
// Checks: the record agrees with the result and with itself (planes of the record's size, no
// planes without a picture, never a size change answered); a repeat shows the samples of the
// frame it names; every picture's samples stay as they were until its validUntilFrame call; a
// right image is converted, a wrong one answers its code and stays untouched, and a conversion
// afterwards gives the same pixels; the damage report agrees with the record; the syntax
// records agree with the macroblocks' and the picture's bits; closing gives every block back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "quenver/cpu.h"
#include "quenver/inspect.h"
#include "quenver/stream.h"

namespace {

using quenver::fuzz::FuzzAllocator;
using quenver::fuzz::HeapCopy;

constexpr size_t kMaxFrames = 32;
constexpr uint32_t kFill = 0x5A5A5A5Au;

// A digest of the visible samples of a record's planes: equal samples give equal digests, and
// any change of samples a different one (always for one changed word, as each step is a
// bijection of its lane; with odds of about 2^-64 otherwise). Comparing digests instead of
// copies keeps a 4096 x 4096 picture's check at one read of its samples.
struct DigestLanes {
    uint64_t a = 0x243F6A8885A308D3u, b = 0x13198A2E03707344u, c = 0xA4093822299F31D0u, d = 0x082EFA98EC4E6C89u;
};

constexpr uint64_t kOdd = 0x9E3779B97F4A7C15u;

inline uint64_t Mix(uint64_t lane, const unsigned char* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    const uint64_t h = (lane ^ word) * kOdd;
    return h ^ (h >> 29);
}

// Four lanes, so that their multiplications overlap.
QUENVER_FUZZ_NO_COVERAGE void DigestPlane(DigestLanes& lanes, const unsigned char* at, int stride, int width,
                                          int height) {
    uint64_t a = lanes.a, b = lanes.b, c = lanes.c, d = lanes.d;
    for (int row = 0; row < height; ++row) {
        const unsigned char* r = at + ptrdiff_t(row) * stride;
        int x = 0;
        for (; x + 32 <= width; x += 32) {
            a = Mix(a, r + x);
            b = Mix(b, r + x + 8);
            c = Mix(c, r + x + 16);
            d = Mix(d, r + x + 24);
        }
        for (; x + 8 <= width; x += 8) a = Mix(a, r + x);
        // The rest of the row and its number, so samples cannot move across rows unseen.
        uint64_t tail = uint64_t(row) << 56;
        for (int shift = 0; x < width; ++x, shift += 8) tail ^= uint64_t(r[x]) << shift;
        const uint64_t h = (b ^ tail) * kOdd;
        b = h ^ (h >> 29);
    }
    lanes = DigestLanes{a, b, c, d};
}

QUENVER_FUZZ_NO_COVERAGE uint64_t Digest(const DecompressPlanes_t& p) {
    DigestLanes lanes;
    DigestPlane(lanes, p.y, p.lumaStride, p.width, p.height);
    DigestPlane(lanes, p.u, p.chromaStride, p.chromaWidth, p.chromaHeight);
    DigestPlane(lanes, p.v, p.chromaStride, p.chromaWidth, p.chromaHeight);
    return ((lanes.a * kOdd ^ lanes.b) * kOdd ^ lanes.c) * kOdd ^ lanes.d;
}

// With a picture decoded: the syntax records against the inspection records' bits.
QUENVER_FUZZ_NO_COVERAGE void CheckSyntax(QuenverStream_t* stream, const QuenverPictureInfo* info) {
    QuenverPictureSyntax syntax{};
    const int result = QuenverStreamGetPictureSyntax(stream, &syntax);
    QUENVER_FUZZ_CHECK(result == kQuenverOk || result == kQuenverErrorBadData);
    if (result != kQuenverOk) return;
    QUENVER_FUZZ_CHECK(syntax.valid == 1 && info != nullptr && info->macroblocks != nullptr);
    uint64_t bits = syntax.headerBits;
    for (uint32_t mb = 0; mb < syntax.mbCount; ++mb) {
        const QuenverMacroblockSyntax& m = syntax.macroblocks[mb];
        uint64_t sum = uint64_t(m.mode) + m.cbpy + m.dquant + m.vectors;
        for (uint32_t blockBits : m.blocks) sum += blockBits;
        QUENVER_FUZZ_CHECK(sum == info->macroblocks[mb].bits);
        bits += sum;
    }
    QUENVER_FUZZ_CHECK(bits == info->pictureBits);
}

struct Shown {
    uint64_t until;
    DecompressPlanes_t planes;
    bool picture;
    uint64_t digest;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t settingsByte = data[0];
    QuenverStreamSettings_t settings;
    QuenverStreamInitSettings(&settings);
    settings.inspect = settingsByte & 1;
    if ((settingsByte & 2) != 0) settings.maxWidth = settings.maxHeight = 64;
    if ((settingsByte & 4) != 0) {
        settings.cpuMask = 0;
    } else if ((settingsByte & 128) != 0) {
        settings.cpuMask = QUENVER_CPU_SSE2 | QUENVER_CPU_SSE41;
    }

    FuzzAllocator allocator;
    QuenverStream_t* stream = QuenverStreamOpen(allocator.get(), &settings);
    QUENVER_FUZZ_CHECK(stream != nullptr);
    QUENVER_FUZZ_CHECK(QuenverStreamSetConcealment(stream, settingsByte & 8) == kQuenverOk);
    bool conceal = (settingsByte & 8) != 0;
    int deblockMode = (settingsByte >> 4 & 3) == 3 ? 1 : settingsByte >> 4 & 3;
    QUENVER_FUZZ_CHECK(QuenverStreamSetDeblocking(stream, deblockMode) == kQuenverOk);
    bool accounting = false;
    if ((settingsByte & 64) != 0) {
        const int result = QuenverStreamSetSyntaxAccounting(stream, 1);
        QUENVER_FUZZ_CHECK(result == kQuenverOk || result == kQuenverErrorAllocation);
        accounting = result == kQuenverOk;
    }
    quenver::fuzz::DecodeBudget budget;
    std::vector<Shown> shown;    // by frame number
    std::vector<uint64_t> live;  // frames whose planes are still valid
    uint64_t n = 0;
    for (const quenver::fuzz::Span& piece : quenver::fuzz::SplitFrames(data + 1, size - 1, kMaxFrames)) {
        if (piece.size < 1) continue;
        const uint8_t flags = piece.data[0];
        if ((flags & 16) != 0) {
            const int mode = (flags >> 5 & 3) == 3 ? 1 : flags >> 5 & 3;
            const int result = QuenverStreamSetDeblocking(stream, mode);
            QUENVER_FUZZ_CHECK(result == kQuenverOk || result == kQuenverErrorAllocation);
            deblockMode = result == kQuenverOk ? mode : 0;
            conceal = (flags & 128) != 0;
            QUENVER_FUZZ_CHECK(QuenverStreamSetConcealment(stream, conceal ? 1 : 0) == kQuenverOk);
        }
        const bool convertAfter = (flags & 48) == 32;
        HeapCopy frame(piece.data + 1, piece.size - 1);
        const quenver::fuzz::HeaderReading header = quenver::fuzz::ReadHeader(frame.data(), frame.size());
        if (header.valid && !budget.Take(header.width, header.height, conceal || deblockMode != 0)) break;

        // An image of the size the header claims, when asked for and within the cap.
        const bool wantImage = (flags & 1) != 0 && header.valid && header.width > 0 && header.height > 0 &&
                               quenver::fuzz::WithinImageCap(header.width + 1, header.height);
        const bool wrong = (flags & 2) != 0;
        const uint32_t imageWidth = header.width + (wrong ? 1 : 0);
        quenver::fuzz::OutputArray<uint32_t> pixels(wantImage ? size_t(imageWidth) * header.height : 1, 0x5A);
        QVImage_t image{kImageFormatBGRA32,      int32_t(imageWidth),
                        int32_t(header.height),  (flags & 4) != 0 ? 1 : 0,
                        int32_t(imageWidth * 4), reinterpret_cast<unsigned char*>(pixels.data())};

        QuenverStreamPicture_t r;
        const unsigned char* bytes = (flags & 8) != 0 ? nullptr : frame.data();
        const int result = QuenverStreamDecode(stream, bytes, frame.size(), wantImage ? &image : nullptr, &r);
        QUENVER_FUZZ_CHECK(r.result == result && r.frame == n);
        QUENVER_FUZZ_CHECK(result != kQuenverErrorSizeChanged);
        // A concealed picture answers its failure and is in the record all the same.
        const bool concealed = r.content == kQuenverContentConcealed;
        QUENVER_FUZZ_CHECK(!concealed || (conceal && result != kQuenverOk));
        const bool picture = result == kQuenverOk || result == kQuenverErrorImageDescriptor || concealed;
        DecompressDamage_t damage{sizeof(DecompressDamage_t), 0, 0, 0};
        QUENVER_FUZZ_CHECK(QuenverStreamGetDamage(stream, &damage) == kQuenverOk);
        QUENVER_FUZZ_CHECK(concealed == (damage.concealedMacroblocks != 0));
        if (accounting && result == kQuenverOk) CheckSyntax(stream, r.info);
        // Pictures handed out earlier keep their samples until their validUntilFrame call.
        for (uint64_t f : live) {
            if (n < shown[f].until) QUENVER_FUZZ_CHECK(Digest(shown[f].planes) == shown[f].digest);
        }
        std::vector<uint64_t> still;
        for (uint64_t f : live) {
            if (shown[f].until > n + 1) still.push_back(f);
        }
        live = still;

        Shown entry{n + 1, {}, false, 0};
        if (!picture) {
            QUENVER_FUZZ_CHECK(r.content == kQuenverContentNone && r.planes.y == nullptr);
            if (convertAfter) {
                uint32_t pixel = kFill;
                const QVImage_t one{kImageFormatBGRA32, 1, 1, 0, 4, reinterpret_cast<unsigned char*>(&pixel)};
                QUENVER_FUZZ_CHECK(QuenverStreamConvert(stream, &one) == kQuenverErrorBadData && pixel == kFill);
            }
        } else {
            QUENVER_FUZZ_CHECK(r.content != kQuenverContentNone && r.planes.y != nullptr && r.headerRead == 1);
            QUENVER_FUZZ_CHECK(uint32_t(r.planes.width) == r.width && uint32_t(r.planes.height) == r.height);
            QUENVER_FUZZ_CHECK(r.width <= settings.maxWidth && r.height <= settings.maxHeight);
            QUENVER_FUZZ_CHECK(r.validUntilFrame == n + (r.pictureType == 2 ? 1u : 2u));
            QUENVER_FUZZ_CHECK(r.contentFrame <= n);
            entry = Shown{r.validUntilFrame, r.planes, true, Digest(r.planes)};
            if (r.content == kQuenverContentRepeat) {
                QUENVER_FUZZ_CHECK(r.contentFrame < n);
                if (shown[r.contentFrame].picture && shown[r.contentFrame].planes.width == r.planes.width &&
                    shown[r.contentFrame].planes.height == r.planes.height) {
                    QUENVER_FUZZ_CHECK(entry.digest == shown[r.contentFrame].digest);
                }
            }
            const bool fits = !wrong && r.width == header.width && r.height == header.height;
            if (concealed) {
                if (wantImage && !fits) QUENVER_FUZZ_CHECK(pixels.AllEqual(size_t(imageWidth) * header.height, kFill));
            } else if (wantImage) {
                QUENVER_FUZZ_CHECK(result == (fits ? kQuenverOk : kQuenverErrorImageDescriptor));
                if (!fits) QUENVER_FUZZ_CHECK(pixels.AllEqual(size_t(imageWidth) * header.height, kFill));
            } else {
                QUENVER_FUZZ_CHECK(result == kQuenverOk);
            }
            // A conversion afterwards, as by a caller that did not know the size, gives the same pixels.
            if (convertAfter && quenver::fuzz::WithinImageCap(r.width, r.height)) {
                const size_t count = size_t(r.width) * r.height;
                quenver::fuzz::OutputArray<uint32_t> later(count, 0x5A);
                const QVImage_t after{kImageFormatBGRA32,   int32_t(r.width),
                                      int32_t(r.height),    image.bottomUp,
                                      int32_t(r.width * 4), reinterpret_cast<unsigned char*>(later.data())};
                QUENVER_FUZZ_CHECK(QuenverStreamConvert(stream, &after) == kQuenverOk);
                if (wantImage && fits) QUENVER_FUZZ_CHECK(std::memcmp(later.data(), pixels.data(), 4 * count) == 0);
            }
            live.push_back(n);
        }
        if (settings.inspect == 0 && !accounting) QUENVER_FUZZ_CHECK(r.info == nullptr);
        shown.push_back(std::move(entry));
        ++n;
    }
    QuenverStreamClose(stream);
    QUENVER_FUZZ_CHECK(allocator.outstanding() == 0);
    return 0;
}
