// Test fixture for the inspector: encodes a synthetic moving scene into a .qvv stream and
// writes what the encoder chose for every macroblock of every picture as JSON, so the page's
// overlay can be checked against the encoder's own decisions.
//   quenver-inspector-fixture OUT.qvv OUT.json
// JSON: {"pictures": [{"type": T, "mbWidth": W, "headerBits": H, "macroblocks": [[kind,
// quantiser, cbp, x0, y0, x1, y1, x2, y2, x3, y3, bits], ...], "syntax": [[mode, cbpy, dquant,
// vectors, Y0, Y1, Y2, Y3, Cb, Cr bits], ...], "levels": [[6 x 64 levels, raster order], ...]},
// ...]}, vectors in half samples.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "../../tools/encoder/encoder.h"

using namespace quenver::tools;

namespace {

constexpr int kWidth = 176;
constexpr int kHeight = 144;
constexpr int kFrames = 8;

// A texture panning by (3, 1) samples per frame, a flat grey band at the top (skipped
// macroblocks), a square moving left against the pan, and noise along the bottom that no
// vector predicts (intra macroblocks in inter pictures).
void Render(int frame, YuvPicture* p) {
    p->Allocate(kWidth, kHeight);
    uint32_t noise = 2463534242u + uint32_t(frame) * 2654435761u;
    const int squareX = 120 - 4 * frame;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            double v = 128 + 60 * std::sin((x + 3 * frame) / 7.0) * std::cos((y + frame) / 5.0);
            if (y < 16) v = 100;
            if (x >= squareX && x < squareX + 24 && y >= 48 && y < 72) v = 240 - 3 * (y - 48);
            if (y >= kHeight - 16) {
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                v = double(noise & 255);
            }
            p->y[std::size_t(y) * kWidth + std::size_t(x)] = static_cast<unsigned char>(std::lround(v));
        }
    }
    for (int y = 0; y < p->chromaHeight(); ++y) {
        for (int x = 0; x < p->chromaWidth(); ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(p->chromaWidth()) + std::size_t(x);
            const bool band = y < 8;
            p->u[i] = static_cast<unsigned char>(band ? 128
                                                      : 128 + std::lround(30 * std::sin((2 * x + 3 * frame) / 13.0)));
            p->v[i] = static_cast<unsigned char>(band ? 128 : 128 + std::lround(30 * std::cos((2 * y + frame) / 11.0)));
        }
    }
}

void PutLe32(std::FILE* f, uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "quenver-inspector-fixture: %s\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quenver-inspector-fixture OUT.qvv OUT.json\n");
        return 2;
    }
    // Every macroblock kind: intra pictures with INTRA+Q, inter pictures with INTER+Q, four
    // vectors and skipped macroblocks; disposable pictures too.
    EncoderSettings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.quantizer = 8;
    settings.intraPeriod = 6;
    settings.disposable = true;
    settings.inter4v = true;
    settings.adaptiveQuant = true;
    std::string error;
    Encoder encoder;
    if (!encoder.Open(settings, &error)) return Fail(error);
    std::FILE* stream = std::fopen(argv[1], "wb");
    std::FILE* json = std::fopen(argv[2], "w");
    if (stream == nullptr || json == nullptr) return Fail("cannot create the outputs");
    std::fwrite("QUENVER1", 1, 8, stream);
    PutLe32(stream, 1);
    YuvPicture picture;
    std::vector<unsigned char> frame;
    std::fprintf(json, "{\"pictures\": [");
    for (int i = 0; i < kFrames; ++i) {
        Render(i, &picture);
        FrameStats stats;
        if (!encoder.EncodeFrame(picture, &frame, &stats, &error)) return Fail(error);
        PutLe32(stream, uint32_t(frame.size()));
        std::fwrite(frame.data(), 1, frame.size(), stream);
        std::fprintf(json, "%s\n{\"type\": %u, \"mbWidth\": %d, \"headerBits\": %u, \"macroblocks\": [", i ? "," : "",
                     stats.pictureType, (kWidth + 15) / 16, encoder.headerBits());
        const std::vector<MacroblockDecision>& decisions = encoder.decisions();
        for (std::size_t m = 0; m < decisions.size(); ++m) {
            const MacroblockDecision& d = decisions[m];
            std::fprintf(json, "%s[%d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %u]", m ? ", " : "", d.kind, d.quantizer,
                         d.cbp, d.mv[0][0], d.mv[0][1], d.mv[1][0], d.mv[1][1], d.mv[2][0], d.mv[2][1], d.mv[3][0],
                         d.mv[3][1], d.bits);
        }
        std::fprintf(json, "], \"syntax\": [");
        for (std::size_t m = 0; m < decisions.size(); ++m) {
            const MacroblockDecision& d = decisions[m];
            std::fprintf(json, "%s[%u, %u, %u, %u", m ? ", " : "", d.modeBits, d.cbpyBits, d.dquantBits, d.vectorBits);
            for (uint32_t b : d.blockBits) std::fprintf(json, ", %u", b);
            std::fprintf(json, "]");
        }
        std::fprintf(json, "], \"levels\": [");
        for (std::size_t m = 0; m < decisions.size(); ++m) {
            std::fprintf(json, "%s[", m ? ",\n" : "");
            for (int k = 0; k < 6 * 64; ++k)
                std::fprintf(json, "%s%d", k ? "," : "", decisions[m].levels[k / 64][k % 64]);
            std::fprintf(json, "]");
        }
        std::fprintf(json, "]}");
    }
    std::fprintf(json, "\n]}\n");
    const bool ok = std::ferror(stream) == 0 && std::ferror(json) == 0;
    if (std::fclose(stream) != 0 || std::fclose(json) != 0 || !ok) return Fail("cannot write the outputs");
    return 0;
}
