// Writes the seed corpus of the fuzz targets: well-formed streams built with the test
// stream writer (every macroblock type, escapes of both versions, stuffing, quantiser
// changes, every picture type) and a few damaged copies of them; streams of the real streams'
// sizes (320x240, 352x288, 400x226, 640x480) made by the encoder from a drawn picture; and the crafted
// pictures of the worst-case benchmark at 352x288 and 4096x4096. Deterministic: the same
// build writes the same files.
//
//   quenver_make_corpus DIR   writes DIR/<target>/<name>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "decoder/vlc_tables.h"
#include "fuzz_support.h"
#include "support/encoder_settings.h"
#include "support/hostile_pictures.h"
#include "support/stream_writer.h"
#include "../tools/encoder/picture_source.h"

namespace {

using namespace quenver::detail;
using quenver::test::HeaderFields;
using quenver::test::StreamWriter;
using Bytes = std::vector<unsigned char>;

// Root directory shared through Write by the corpus functions. main sets it before it calls the
// first of them; while it is empty the targets' directories would be made relative to the working
// directory.
std::filesystem::path g_root;

// Opening the stream truncates a file of the same name, so a second run replaces the corpus in
// place, and two seeds given one name leave just the later. Binary mode keeps a byte 0x0A from
// being widened to two on Windows. An empty vector still makes an empty file, which is a seed of
// its own.
void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
    const auto dir = g_root / target;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

HeaderFields Header(uint32_t type, int width, int height, uint32_t version, uint32_t quantizer) {
    HeaderFields f;
    f.type = type;
    f.version = version;
    f.quantizer = quantizer;
    // Size code 4 stands for 128 x 96 and carries no sides in the header; ReadHeader finds it at
    // kSizes[4 - 2]. Other sizes go out under code 0, whose sides have 8 bits each, so neither may
    // exceed 255.
    if (width == 128 && height == 96) {
        f.sizeCode = 4;
    } else {
        f.sizeCode = 0;
        f.width = uint32_t(width);
        f.height = uint32_t(height);
    }
    return f;
}

// Coefficient events from scan position `start`: a few (run, level) pairs, the last flagged.
void Events(StreamWriter& w, std::mt19937& rng, int start, int version) {
    const int count = 1 + int(rng() % 6);
    int pos = start;
    for (int e = 0; e < count; ++e) {
        const bool last = e == count - 1 || pos >= 60;
        // The bound keeps pos + run at 63 or less. An event before 60 starts at 59 at most and
        // leaves pos at 59 + 3 + 1 = 63 at most; from 63 the modulus is min(4, 1) = 1, so the run
        // is 0. The modulus therefore never reaches 0 either.
        const int run = int(rng() % unsigned(std::min(4, 64 - pos)));
        int level;
        switch (rng() % 4) {
            case 0:
                level = 1 + int(rng() % 3);
                break;
            case 1:
                level = -1 - int(rng() % 12);
                break;
            case 2:
                level = int(rng() % 127) - 63;
                break;  // escape for most
            default:
                // Version 1 draws from -1023 to 1023, version 0 from -127 to 127, so the level has
                // to be drawn with the version that Event then writes it for.
                level = version == 1 ? int(rng() % 2047) - 1023 : int(rng() % 255) - 127;
                break;
        }
        // The two symmetric ranges above include 0, which is no coefficient to code, so it becomes
        // 1.
        if (level == 0) level = 1;
        w.Event(last, run, level, version);
        pos += run + 1;
        if (last) return;
    }
}

// Writes four luma blocks, then two chroma blocks. The pattern bits are taken from the highest
// down: cbpy 10 (binary 1010) with cbpc 1 gives events to blocks 0, 2 and 5. The 8-bit DC, 1 to
// 254, is written for each block, coded or not, which is why events start at scan position 1.
void IntraBlocks(StreamWriter& w, std::mt19937& rng, int cbpy, int cbpc, int version) {
    const int coded[6] = {cbpy & 8, cbpy & 4, cbpy & 2, cbpy & 1, cbpc & 2, cbpc & 1};
    for (int b = 0; b < 6; ++b) {
        w.Bits(1 + rng() % 254, 8);  // INTRADC
        if (coded[b] != 0) Events(w, rng, 1, version);
    }
}

void IntraMacroblock(StreamWriter& w, std::mt19937& rng, int version) {
    // A stuffing code stands before the real macroblock type and carries no blocks, so the
    // macroblock count of the picture stays the same.
    if (rng() % 8 == 0) w.Code(kMcbpcIntraCodes, kMcbpcIntraStuffing);
    // The low two bits are the chroma pattern and bit 4 announces a quantiser change, whose two
    // bits follow the luma pattern. For example 6 means a change, with events in block 4 and none
    // in block 5.
    const int mcbpc = int(rng() % 8);
    const int cbpy = int(rng() % 16);
    w.Code(kMcbpcIntraCodes, mcbpc);
    w.Code(kCbpyCodes, cbpy);
    if ((mcbpc & 4) != 0) w.Bits(rng() % 4, 2);
    IntraBlocks(w, rng, cbpy, mcbpc & 3, version);
}

// Writes one macroblock of an inter or disposable picture. The fields must go out in the order the
// decoder parses them: skip bit, type with chroma pattern, luma pattern, quantiser change, then
// either intra blocks or vectors and residual blocks.
void InterMacroblock(StreamWriter& w, std::mt19937& rng, int version) {
    if (rng() % 4 == 0) {
        w.Bits(1, 1);  // skipped
        return;
    }
    w.Bits(0, 1);
    if (rng() % 8 == 0) {
        w.Code(kMcbpcInterCodes, kMcbpcInterStuffing);  // then COD again
        w.Bits(0, 1);
    }
    const int mcbpc = int(rng() % 20);
    // Each type spans four values, one for each chroma pattern. Types 1 and 4 carry a quantiser
    // change, type 2 has four vectors, and types 3 and 4 are intra. So 18 is type 4 with chroma
    // pattern 2, and 9 is type 2 with chroma pattern 1.
    const int type = mcbpc / 4;
    const int cbpy = int(rng() % 16);
    w.Code(kMcbpcInterCodes, mcbpc);
    w.Code(kCbpyCodes, cbpy);
    if (type == 1 || type == 4) w.Bits(rng() % 4, 2);
    if (type >= 3) {
        IntraBlocks(w, rng, cbpy, mcbpc & 3, version);
        return;
    }
    // Two components a vector, so eight for type 2 and two otherwise. Each is drawn from -32 to
    // 31, the indices passed to kMvdCodes.
    for (int k = 0; k < (type == 2 ? 8 : 2); ++k) w.Code(kMvdCodes, int(rng() % 64) - 32);
    // In inter macroblocks the luma pattern is coded inverted: index 3 gives 15 - 3 = 12, so
    // blocks 0 and 1 have events. The intra branch above passes the index on unchanged. Residual
    // blocks have no separate DC, hence their events start at 0.
    const int cbp = 15 - cbpy;
    const int coded[6] = {cbp & 8, cbp & 4, cbp & 2, cbp & 1, mcbpc & 2, mcbpc & 1};
    for (int b = 0; b < 6; ++b) {
        if (coded[b] != 0) Events(w, rng, 0, version);
    }
}

// Builds one whole picture, header first. Every draw comes from the caller's generator, so one
// more or one fewer draw here changes all the pictures the same corpus function makes afterwards.
Bytes Picture(std::mt19937& rng, uint32_t type, int width, int height, uint32_t version) {
    StreamWriter w;
    HeaderFields f = Header(type, width, height, version, 1 + rng() % 31);
    if (rng() % 4 == 0) f.extra = {uint8_t(rng()), uint8_t(rng())};
    w.Header(f);
    // Partial macroblocks count as whole ones: 17 x 33 gives 2 * 3 = 6, and 1 x 1 gives 1. For 0 x
    // 0 the division 15 / 16 yields 0, so such a picture is a header alone, as an empty picture is
    // at any size.
    const int mbs = ((width + 15) / 16) * ((height + 15) / 16);
    if (type != kPictureEmpty) {
        for (int mb = 0; mb < mbs; ++mb) {
            if (type == kPictureIntra) {
                IntraMacroblock(w, rng, int(version));
            } else {
                InterMacroblock(w, rng, int(version));
            }
        }
    }
    return w.Bytes();
}

// The size bytes of the frame and decompression targets (ReadPictureSize): two side bytes, or
// the marker and two 12-bit sides for a picture larger than 128 x 128.
Bytes SizeBytes(int width, int height) {
    // Sides up to 128 pass unchanged through the reader's modulo 129 and cannot be mistaken for
    // the 0xFF marker.
    if (width <= 128 && height <= 128) return {uint8_t(width), uint8_t(height)};
    // Here both sides must lie in 1 to 4096, since one less than each has to fit 12 bits. 320 x
    // 240 packs 319 and 239 into 0x13F0EF, so the bytes are FF FF 13 F0 EF.
    const uint32_t sides = uint32_t(width - 1) << 12 | uint32_t(height - 1);
    return {0xFF, 0xFF, uint8_t(sides >> 16), uint8_t(sides >> 8), uint8_t(sides)};
}

// Frame-target input: size bytes, flags, frames joined by the separator.
Bytes Sequence(int width, int height, unsigned flags, const std::vector<Bytes>& frames) {
    Bytes out = SizeBytes(width, height);
    out.push_back(uint8_t(flags));
    for (size_t i = 0; i < frames.size(); ++i) {
        // The separator goes between frames only. An empty frame at the end thus leaves a trailing
        // separator, from which SplitFrames makes a piece of size 0.
        if (i != 0)
            out.insert(out.end(), std::begin(quenver::fuzz::kFrameSeparator), std::end(quenver::fuzz::kFrameSeparator));
        out.insert(out.end(), frames[i].begin(), frames[i].end());
    }
    return out;
}

Bytes Truncated(Bytes bytes, size_t keep) {
    // Without the minimum, resize would lengthen a shorter input with zero bytes instead of
    // leaving it as it is.
    bytes.resize(std::min(keep, bytes.size()));
    return bytes;
}

Bytes Flipped(Bytes bytes, std::mt19937& rng, int flips) {
    // The first eight bytes stay intact. In a small sequence these are two size bytes, the flags
    // and five bytes of the first picture, so its start code and version survive and the damage
    // lies further in. Inputs of eight bytes or fewer come back unchanged, and two flips of the
    // same bit cancel out.
    for (int i = 0; i < flips && bytes.size() > 8; ++i)
        bytes[8 + rng() % (bytes.size() - 8)] ^= uint8_t(1u << (rng() % 8));
    return bytes;
}

void FrameCorpus() {
    // The engine's output for a given seed is fixed by the standard, and the draws use plain
    // modulo, not a library distribution whose results may differ between implementations. Each
    // corpus function that draws has its own generator, so a change to one leaves the files of the
    // others alone.
    std::mt19937 rng(263);
    struct Size {
        int width, height;
    };
    // Next to whole macroblocks there are sizes with partial ones (17 x 33, 1 x 1), the size with
    // a code of its own (128 x 96) and a picture without samples.
    const Size sizes[] = {{16, 16}, {32, 32}, {48, 16}, {17, 33}, {1, 1}, {128, 96}, {64, 64}, {0, 0}};
    int n = 0;
    for (const Size& s : sizes) {
        for (uint32_t version = 0; version <= 1; ++version) {
            // Elements of a braced list are evaluated from left to right, so the draws for the
            // five pictures happen in a fixed order. As ordinary function arguments their order
            // would be up to the compiler.
            std::vector<Bytes> frames = {Picture(rng, kPictureIntra, s.width, s.height, version),
                                         Picture(rng, kPictureInter, s.width, s.height, version),
                                         Picture(rng, kPictureDisposable, s.width, s.height, version),
                                         Picture(rng, kPictureInter, s.width, s.height, version),
                                         Picture(rng, kPictureEmpty, s.width, s.height, version)};
            const std::string base = "seq" + std::to_string(s.width) + "x" + std::to_string(s.height) + "v" +
                                     std::to_string(version);
            const Bytes whole = Sequence(s.width, s.height, version, frames);
            Write("fuzz_frame", base, whole);
            // n advances only for widths of 16 or more, and then twice a size, once for each
            // version. It is therefore even at version 0, the version the cut and flipped copies
            // are made from.
            if (s.width >= 16 && n++ % 2 == 0) {
                Write("fuzz_frame", base + "-cut", Truncated(whole, whole.size() * 2 / 3));
                Write("fuzz_frame", base + "-flip", Flipped(whole, rng, 4));
            }
        }
    }
    // Inter pictures before any intra picture; a frame of another size in the middle.
    Write("fuzz_frame", "inter-first",
          Sequence(32, 16, 1, {Picture(rng, kPictureInter, 32, 16, 0), Picture(rng, kPictureDisposable, 32, 16, 1)}));
    // The middle picture's header says 48 x 32, while the size bytes and the pictures around it
    // say 32 x 32.
    Write("fuzz_frame", "size-change",
          Sequence(32, 32, 1,
                   {Picture(rng, kPictureIntra, 32, 32, 0), Picture(rng, kPictureIntra, 48, 32, 0),
                    Picture(rng, kPictureInter, 32, 32, 0)}));
    // The first two pieces start with sixteen zero bits and a one, followed by versions 0 and 1,
    // so they pass ReadHeader's first two tests. The third is empty.
    Write("fuzz_frame", "garbage",
          Sequence(48, 48, 0,
                   {Bytes{0, 0, 0x80, 0, 0x1F, 0xFF, 0xFF, 0xFF}, Bytes{0, 0, 0x84, 0x00, 0x04, 0x00, 0x00, 0x00},
                    Bytes{}}));
}

void HeaderCorpus() {
    std::mt19937 rng(17);
    for (uint32_t code = 0; code <= 7; ++code) {
        StreamWriter w;
        HeaderFields f;
        f.sizeCode = code;
        // Code 0 has 8 bits a side and code 1 has 16, so 1000 x 3000 fits only the latter. Codes 2
        // to 6 imply their size, and ReadHeader refuses 7.
        f.width = code == 0 ? 200 : 1000;
        f.height = code == 0 ? 100 : 3000;
        f.type = code % 4;
        f.version = code % 2;
        w.Header(f);
        Write("fuzz_header", "size" + std::to_string(code), w.Bytes());
    }
    // ReadHeader accepts versions 0 and 1. These two are the first beyond them and the largest
    // that the 5-bit field holds.
    for (uint32_t version : {2u, 31u}) {
        StreamWriter w;
        HeaderFields f;
        f.version = version;
        w.Header(f);
        Write("fuzz_header", "version" + std::to_string(version), w.Bytes());
    }
    {
        StreamWriter w;
        HeaderFields f;
        f.extra = {1, 2, 3};
        w.Header(f);
        Write("fuzz_header", "extra", w.Bytes());
        const Bytes full = w.Bytes();
        // The lengths fall at different fields: 2 bytes are 16 bits, one short of the start code;
        // 3 bytes hold the start code and version (22 bits); 4 bytes end one bit before the size
        // code is complete (33 bits).
        for (size_t keep : {0u, 2u, 3u, 4u, 6u})
            Write("fuzz_header", "cut" + std::to_string(keep), Truncated(full, keep));
    }
    {
        StreamWriter w;
        HeaderFields f;
        f.sizeCode = 1;
        f.width = 0;
        f.height = 0;
        f.type = kPictureEmpty;
        w.Header(f);
        Write("fuzz_header", "empty0x0", w.Bytes());
    }
    // By ReadHeader's rule for short reads this is still a valid header: 24 bits less 22 for start
    // code and version leave 2, so the reference, size code and sides read as 0 without consuming
    // anything, and the type takes the last two bits.
    Write("fuzz_header", "start-code-only", Bytes{0, 0, 0x80});
    Write("fuzz_header", "intra0x0", Picture(rng, kPictureIntra, 0, 0, 0));
}

// A 12-byte request of the decompression and host targets, then its payload.
Bytes Piece(uint8_t first, uint8_t second, int32_t x, int32_t y, int16_t count, const Bytes& payload) {
    Bytes out = {first, second};
    for (int32_t v : {x, y}) {
        for (int b = 0; b < 4; ++b) out.push_back(uint8_t(uint32_t(v) >> (8 * b)));
    }
    out.push_back(uint8_t(uint16_t(count)));
    out.push_back(uint8_t(uint16_t(count) >> 8));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// The prefix is taken by value and extended. Host inputs pass an empty one, so their first request
// starts at byte 0.
Bytes Join(Bytes prefix, const std::vector<Bytes>& pieces) {
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i != 0)
            prefix.insert(prefix.end(), std::begin(quenver::fuzz::kFrameSeparator),
                          std::end(quenver::fuzz::kFrameSeparator));
        prefix.insert(prefix.end(), pieces[i].begin(), pieces[i].end());
    }
    return prefix;
}

// Positions are derived from the picture's size so that spans touch its borders: x = -3 with a
// count of w + 6 reaches three samples beyond either side, and y = h is the first row below. The
// extreme values include an x whose sum with the count exceeds 32 bits. The smallest int is
// written as -2147483647 - 1 because 2147483648 does not fit an int.
void DecompressCorpus() {
    std::mt19937 rng(601);
    struct Size {
        int width, height;
    };
    const Size sizes[] = {{32, 32}, {17, 33}, {1, 1}, {128, 96}, {48, 16}};
    for (const Size& s : sizes) {
        const int w = s.width, h = s.height;
        // The three pictures are drawn once a size and shared by both files below. Their versions
        // differ, so one input mixes version 0 and version 1.
        const Bytes intra = Picture(rng, kPictureIntra, w, h, 0);
        const Bytes inter = Picture(rng, kPictureInter, w, h, 1);
        const Bytes disposable = Picture(rng, kPictureDisposable, w, h, 0);
        const std::string base = std::to_string(w) + "x" + std::to_string(h);
        // Convert into an image of every layout, blit inside and across the edges.
        Write("fuzz_decompress", base + "-images",
              Join({uint8_t(w), uint8_t(h)},
                   {Piece(1 | 32, 5, 0, 0, int16_t(w), intra), Piece(1 | 2, 4, -3, h - 1, int16_t(w + 6), inter),
                    Piece(1 | 16, 6, w - 2, h / 2, 5, disposable), Piece(1 | 4, 8, 1, 0, 3, inter),
                    Piece(1 | 8, 7, w / 2, h, 2, intra)}));
        // Alpha from a second context, then cleared; extreme coordinates.
        Write("fuzz_decompress", base + "-alpha",
              Join({uint8_t(w), uint8_t(h)},
                   {Piece(64, 5, 0, 0, 4, intra), Piece(1 | 64, 5, 0, h - 1, int16_t(w), inter),
                    Piece(1 | 128, 5, 2147483647 - 2, 0, 8, disposable),
                    Piece(0, 4, -2147483647 - 1, 0, 32767, Bytes{}), Piece(1, 6, -100, 0, -5, intra)}));
    }
    // Neither payload can hold a picture: two bytes are one bit short of a start code, and the
    // other is empty.
    Write("fuzz_decompress", "blit-before-decode",
          Join({32, 16}, {Piece(0, 5, 0, 0, 16, Bytes{0, 0}), Piece(1, 6, 5, 5, 100, Bytes{})}));
    Write("fuzz_decompress", "zero-size",
          Join({0, 0}, {Piece(1 | 32, 4, 0, 0, 1, Picture(rng, kPictureIntra, 0, 0, 0))}));
}

void HostCorpus() {
    std::mt19937 rng(770);
    // Puts the frame type byte in front of a picture. Some requests below pass the bare picture
    // instead.
    auto framed = [](uint8_t frameType, const Bytes& picture) {
        Bytes out = {frameType};
        out.insert(out.end(), picture.begin(), picture.end());
        return out;
    };
    // 128 x 96 is the decompressor's initial size; 176 x 144 and 40 x 24 make it re-create.
    const Bytes small = Picture(rng, kPictureIntra, 128, 96, 0);
    const Bytes smallInter = Picture(rng, kPictureInter, 128, 96, 1);
    const Bytes custom = Picture(rng, kPictureIntra, 40, 24, 0);
    const Bytes customInter = Picture(rng, kPictureDisposable, 40, 24, 0);
    // Coordinates are chosen for 128 x 96: 127, 95 is its last sample, and a count of 30 from x =
    // 120 ends 22 samples past the right edge. Together with the next file this uses each first
    // byte from 0 to 13 at least once.
    Write("fuzz_host", "decode-and-blit",
          Join({}, {Piece(0, 0, 0, 0, 0, {}), Piece(1, 1, 0, 0, 0, small), Piece(2, 0, 0, 0, 0, framed(0x10, small)),
                    Piece(4, 0, 0, 0, 128, {}), Piece(5, 0, 127, 95, 0, {}), Piece(6, 5, -4, 10, 40, {}),
                    Piece(7, 6, 64, 48, 5, {}), Piece(13, 2, 0, 0, 0, framed(0x20, smallInter)),
                    Piece(4, 0, 120, 95, 30, {}), Piece(8, 0, 0, 0, 0, {}), Piece(10, 0, 7, 0, 0, {})}));
    // The 128 x 96 picture has to come before the 40 x 24 ones, or there would be no change of
    // size between them. Row 23 is the last of the smaller size, and a count of 41 is one more
    // than its width.
    Write("fuzz_host", "image-and-resize",
          Join({},
               {Piece(3, 16, 0, 0, 0, framed(0x10, small)), Piece(9, 0, 0, 0, 0, framed(0x10, custom)),
                Piece(3, 16 | 32, 0, 0, 0, framed(0x10, custom)), Piece(3, 16 | 64, 0, 0, 0, framed(0x10, customInter)),
                Piece(3, 1, 40, 24, 0, custom), Piece(6, 4, 0, 23, 41, {}), Piece(11, 0, 0, 0, 0, {}),
                Piece(12, 0, 0, 0, 0, {}), Piece(4, 0, 0, 0, 10, {})}));
    Write("fuzz_host", "refused",
          Join({}, {Piece(2, 0, 0, 0, 0, framed(0x00, small)), Piece(2, 0, 0, 0, 0, {}), Piece(9, 1, 0, 0, 0, small),
                    Piece(9, 128, 0, 0, 0, framed(0x30, Bytes{0, 0, 0x80})),
                    Piece(2, 14, 0, 0, 0, framed(0x10, Bytes{0, 0, 0x80, 0, 0x1C})), Piece(5, 128, 0, 0, 0, {}),
                    Piece(4, 0, -2147483647 - 1, 2147483647, 32767, {})}));
}

// A drawn picture for the encoder: smooth ramps, a grid of discs and fine stripes, so its
// streams hold intra texture, vectors, residuals and skipped macroblocks.
quenver::tools::RgbImage DrawnPicture(int width, int height) {
    quenver::tools::RgbImage image;
    image.width = width;
    image.height = height;
    image.rgb.resize(std::size_t(width) * std::size_t(height) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &image.rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
            // Distances from the centre of a 64 x 64 tile. The bound of 300 gives discs with a
            // radius of about 17 samples.
            const int dx = x % 64 - 32, dy = y % 64 - 32;
            const bool disc = dx * dx + dy * dy < 300;
            // A checker of cells 3 wide and 7 high, limited to the bottom 47 rows and the left
            // third.
            const bool stripes = (x / 3 + y / 7) % 2 == 0 && y > height - 48 && x < width / 3;
            // x is below width, so the ramp stays under 255; the blue channel outside the discs
            // runs from 128 to 159. No value wraps in the cast to a byte.
            p[0] = uint8_t(disc ? 230 : (x * 255) / width);
            p[1] = uint8_t(stripes ? 40 : (y * 255) / height);
            p[2] = uint8_t(disc ? 30 : 128 + ((x + y) % 32));
        }
    }
    return image;
}

// `frames` frames of a pan across the drawn picture, encoded at quantiser q with four
// vectors, quantiser changes and disposable pictures.
std::vector<Bytes> EncodedStream(int width, int height, int frames, int q, int version) {
    // The drawn picture is half as large again as the frame on each side, which leaves the pan
    // room to move: 320 x 240 frames come from a 480 x 360 picture.
    const quenver::tools::RgbImage photo = DrawnPicture(width + width / 2, height + height / 2);
    quenver::tools::PanSettings pan;
    pan.width = width;
    pan.height = height;
    pan.frames = frames;
    pan.box = true;
    quenver::tools::PanSource source(photo, pan);
    quenver::tools::Encoder encoder;
    std::string error;
    if (!encoder.Open(quenver::test::EncoderSettingsFor(width, height, q, version, true, true, true, 0), &error)) {
        // A failing encoder ends the whole program with status 1, so a caller sees the error
        // instead of a corpus that lacks these streams.
        std::fprintf(stderr, "make_corpus: %s\n", error.c_str());
        std::exit(1);
    }
    std::vector<Bytes> out;
    for (int i = 0; i < frames; ++i) {
        quenver::tools::YuvPicture picture;
        source.Render(i, &picture);
        Bytes frame;
        quenver::tools::FrameStats stats;
        if (!encoder.EncodeFrame(picture, &frame, &stats, &error)) {
            std::fprintf(stderr, "make_corpus: %s\n", error.c_str());
            std::exit(1);
        }
        out.push_back(frame);
    }
    return out;
}

// Streams of the sizes real streams have, for every decoding target, each a few kilobytes:
// an intra picture and the inter pictures after it, and a copy cut short.
void RealSizeCorpus() {
    struct Size {
        int width, height, q;
    };
    const Size sizes[] = {{320, 240, 16}, {352, 288, 12}, {400, 226, 16}, {640, 480, 31}};
    for (const Size& s : sizes) {
        // The largest size gets two frames and the coarsest quantiser of the four, which keeps its
        // seed small. 400 x 226 is the one encoded as version 1, and its height is no multiple of
        // 16.
        const std::vector<Bytes> frames = EncodedStream(s.width, s.height, s.width == 640 ? 2 : 3, s.q,
                                                        s.width == 400 ? 1 : 0);
        const std::string base = "real" + std::to_string(s.width) + "x" + std::to_string(s.height);
        const Bytes sequence = Sequence(s.width, s.height, 1, frames);
        Write("fuzz_frame", base, sequence);
        // Only the second half of the last frame is dropped, so the frames before it still decode
        // and serve as references for the damaged one.
        Write("fuzz_frame", base + "-cut", Truncated(sequence, sequence.size() - frames.back().size() / 2));
        std::vector<Bytes> pieces;
        for (size_t i = 0; i < frames.size(); ++i) {
            pieces.push_back(
                Piece(uint8_t(i == 0 ? 1 | 32 : 0), 5, 0, int32_t(s.height / 2), int16_t(s.width), frames[i]));
        }
        Write("fuzz_decompress", base, Join(SizeBytes(s.width, s.height), pieces));
        std::vector<Bytes> host;
        for (size_t i = 0; i < frames.size(); ++i) {
            Bytes payload = {uint8_t(i == 0 ? 0x10 : 0x20)};
            payload.insert(payload.end(), frames[i].begin(), frames[i].end());
            host.push_back(Piece(uint8_t(i == 0 ? 3 : 2), uint8_t(i == 0 ? 16 : 0), 0, 0, 0, payload));
        }
        // The last request has no payload and spans the full width of the bottom row, after all
        // frames have gone in.
        host.push_back(Piece(4, 0, 0, int32_t(s.height - 1), int16_t(s.width), {}));
        Write("fuzz_host", base, Join({}, host));
    }
}

// The worst-case benchmark's crafted pictures at 352x288 and 4096x4096, each failing one as
// many times in a row as a target decodes (kFewestFrames) and a campaign's longest input
// holds: what the campaign's time limit must catch should their cost follow the claimed size
// again.
void HostileCorpus() {
    constexpr std::size_t kLongestInput = 16384;  // scripts/fuzz.sh, -max_len
    // 0 stands for 352 x 288, the one size here that is not square.
    for (const int side : {0, 4096}) {
        const int width = side == 0 ? 352 : side, height = side == 0 ? 288 : side;
        const std::vector<quenver::test::HostilePicture> pictures = quenver::test::HostilePictures(width, height,
                                                                                                   false);
        for (size_t i = 0; i < pictures.size(); ++i) {
            const Bytes& p = pictures[i].bytes;
            // The all-skipped and half-sample pictures are valid: one of each is enough.
            const bool valid = i == 0 || i + 1 == pictures.size();
            // The 8 bytes set aside cover the size bytes and flags, at most 5 + 1. A picture of
            // 1000 bytes would fit 16376 / 1004 = 16 times, one of 100 bytes 157 times, which the
            // next step limits to kFewestFrames. Above 16372 bytes not even one copy fits.
            const std::size_t fit = (kLongestInput - 8) / (p.size() + sizeof(quenver::fuzz::kFrameSeparator));
            if (fit == 0) continue;  // the half-sample picture at 4096x4096
            const std::size_t copies = valid ? 1 : std::min<std::size_t>(quenver::fuzz::kFewestFrames, fit);
            const std::vector<Bytes> frames(copies, p);
            Write("fuzz_frame", "worst" + std::to_string(width) + "-" + std::to_string(i),
                  Sequence(width, height, 0, frames));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 1;
    }
    // Must come before the calls below, as Write reads it. Their own order does not affect what
    // the files contain, since they share no generator.
    g_root = argv[1];
    FrameCorpus();
    HeaderCorpus();
    DecompressCorpus();
    HostCorpus();
    RealSizeCorpus();
    HostileCorpus();
    return 0;
}
