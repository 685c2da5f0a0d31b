/*
 * Builds small coded pictures for tests and flattens decoded ones for comparison. Each builder
 * writes a header through a StreamWriter, then one macroblock after another in raster count, and
 * returns the writer's bytes. The caller's macroblock count must match the size in the header,
 * because nothing here checks one against the other.
 */
#include "support/pictures.h"

#include <cstddef>
#include <random>

#include "decoder/vlc_tables.h"

namespace quenver::test {

// The version is not set here and keeps its default; a caller that wants another sets it on the
// returned fields.
HeaderFields PictureFields(uint32_t sizeCode, uint32_t type, uint32_t width, uint32_t height) {
    HeaderFields fields;
    fields.sizeCode = sizeCode;
    fields.type = type;
    fields.width = width;
    fields.height = height;
    return fields;
}

std::vector<unsigned char> FlatIntraPicture(const HeaderFields& header, int macroblocks, const int dc[6]) {
    StreamWriter writer;
    writer.Header(header);
    for (int i = 0; i < macroblocks; ++i) writer.FlatIntraMacroblock(dc);
    return writer.Bytes();
}

std::vector<unsigned char> SmallIntraPicture(const int dc[6]) {
    return FlatIntraPicture(PictureFields(kSizeCodeSmall, kPictureIntra), kSmallMacroblocks, dc);
}

std::vector<unsigned char> QcifIntraPicture(const int dc[6]) {
    return FlatIntraPicture(PictureFields(kSizeCodeQcif, kPictureIntra), kQcifMacroblocks, dc);
}

std::vector<unsigned char> VariedIntraPicture(const HeaderFields& header, int macroblocks) {
    StreamWriter writer;
    writer.Header(header);
    for (int i = 0; i < macroblocks; ++i) {
        int dc[6];
        // Macroblock 1, block 2 gives 1 + (37 + 118) % 254 = 156.
        for (int b = 0; b < 6; ++b) dc[b] = 1 + (i * i * 37 + b * 59) % 254;  // 1..254: flat block values
        writer.FlatIntraMacroblock(dc);
    }
    return writer.Bytes();
}

// The generator's raw output is used with % and no library distribution, so a seed gives the same
// picture with every standard library.
std::vector<unsigned char> TexturedIntraPicture(const HeaderFields& header, int macroblocks, uint32_t seed) {
    std::mt19937 rng(seed);
    StreamWriter w(64 + std::size_t(macroblocks) * 64);  // a macroblock takes at most about 50 bytes
    w.Header(header);
    for (int mb = 0; mb < macroblocks; ++mb) {
        w.Code(quenver::detail::kMcbpcIntraCodes, 3);  // INTRA, Cb and Cr coded
        w.Code(quenver::detail::kCbpyCodes, 15);       // all luma coded
        for (int b = 0; b < 6; ++b) {
            w.Bits(40 + rng() % 170, 8);
            // One to four events with runs of 0 to 2 cover at most 4 * 3 = 12 coefficients after
            // the DC, so a block never runs past its end.
            const int events = 1 + int(rng() % 4);
            for (int e = 0; e < events; ++e) {
                // Gives -4 to 4; a zero is sent as 5 below, because an event has to carry a
                // nonzero level.
                const int level = int(rng() % 9) - 4;
                w.Event(e == events - 1, int(rng() % 3), level == 0 ? 5 : level, int(header.version));
            }
        }
    }
    return w.Bytes();
}

std::vector<unsigned char> SkippedInterPicture(const HeaderFields& header, int macroblocks) {
    StreamWriter writer;
    writer.Header(header);
    for (int i = 0; i < macroblocks; ++i) writer.Bits(1, 1);  // COD 1: skipped
    return writer.Bytes();
}

// The vector counts in half samples and indexes the MVD table directly: with vx 1 and vy 0 the
// first macroblock sends 1 and 0, since its predictor is zero, and the others send 0 and 0.
std::vector<unsigned char> PanInterPicture(const HeaderFields& header, int macroblocks, int vx, int vy) {
    StreamWriter w;
    w.Header(header);
    for (int mb = 0; mb < macroblocks; ++mb) {
        w.Bits(0, 1);                                  // COD: coded
        w.Code(quenver::detail::kMcbpcInterCodes, 0);  // INTER, no chroma coded
        w.Code(quenver::detail::kCbpyCodes, 15);       // no luma coded (the inter pattern is the complement)
        // With one vector everywhere, every predictor after the first macroblock's is that vector.
        w.Code(quenver::detail::kMvdCodes, mb == 0 ? vx : 0);
        w.Code(quenver::detail::kMvdCodes, mb == 0 ? vy : 0);
    }
    return w.Bytes();
}

// Rows are packed without their stride padding, Y then U then V, so pictures held with different
// strides compare equal when their visible samples do.
std::vector<unsigned char> VisibleSamples(const DecompressPlanes_t& p) {
    std::vector<unsigned char> out;
    for (int y = 0; y < p.height; ++y) out.insert(out.end(), p.y + y * p.lumaStride, p.y + y * p.lumaStride + p.width);
    for (const unsigned char* plane : {p.u, p.v}) {
        for (int y = 0; y < p.chromaHeight; ++y) {
            out.insert(out.end(), plane + y * p.chromaStride, plane + y * p.chromaStride + p.chromaWidth);
        }
    }
    return out;
}

}  // namespace quenver::test
