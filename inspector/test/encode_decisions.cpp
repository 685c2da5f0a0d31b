// Test fixture for the inspector: encodes a pan across a photo into a .qvv stream and writes
// what the encoder chose for every macroblock of every picture as JSON, so the page's overlay
// can be checked against the encoder's own decisions.
//   quenver-inspector-fixture PHOTO OUT.qvv OUT.json
// JSON: {"pictures": [{"type": T, "mbWidth": W, "macroblocks": [[kind, quantiser, cbp,
// x0, y0, x1, y1, x2, y2, x3, y3, bits], ...]}, ...]}, vectors in half samples.
#include <cstdio>
#include <string>
#include <vector>

#include "../../tools/common/cli.h"
#include "../../tools/common/output_file.h"
#include "../../tools/common/stream_file.h"
#include "../../tools/encoder/encoder.h"
#include "../../tools/encoder/picture_source.h"

using namespace quenver::tools;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: quenver-inspector-fixture PHOTO OUT.qvv OUT.json\n");
        return 2;
    }
    std::string error;
    RgbImage photo;
    std::vector<unsigned char> file;
    if (!ReadWholeFile(argv[1], &file, &error) || !DecodeImage(file.data(), file.size(), &photo, &error)) {
        std::fprintf(stderr, "quenver-inspector-fixture: %s\n", error.c_str());
        return 2;
    }
    // Every macroblock kind: intra pictures with INTRA+Q, inter pictures with INTER+Q and
    // four vectors, skipped macroblocks in the flat top rows, a square moving against the pan.
    EncoderSettings settings;
    settings.width = 176;
    settings.height = 144;
    settings.quantizer = 8;
    settings.intraPeriod = 6;
    settings.disposable = true;
    settings.inter4v = true;
    settings.adaptiveQuant = true;
    PanSettings pan;
    pan.width = settings.width;
    pan.height = settings.height;
    pan.frames = 8;
    pan.scale = 2;
    pan.maxStep = 5;
    pan.box = true;

    Encoder encoder;
    OutputFile writer;
    const std::vector<unsigned char> header = QvvHeader();
    std::FILE* json = std::fopen(argv[3], "w");
    if (!encoder.Open(settings, &error) || !writer.Open(argv[2], &error) ||
        !writer.Write(header.data(), header.size(), &error) || json == nullptr) {
        std::fprintf(stderr, "quenver-inspector-fixture: %s\n", error.empty() ? "cannot write the JSON" : error.c_str());
        if (json != nullptr) std::fclose(json);
        return 2;
    }
    PanSource source(photo, pan);
    YuvPicture picture;
    std::vector<unsigned char> frame;
    std::fprintf(json, "{\"pictures\": [");
    for (int i = 0; i < pan.frames; ++i) {
        source.Render(i, &picture);
        FrameStats stats;
        bool written = encoder.EncodeFrame(picture, &frame, &stats, &error);
        if (written) {
            unsigned char prefix[4];
            QvvRecordPrefix(uint32_t(frame.size()), prefix);
            written = writer.Write(prefix, 4, &error) && writer.Write(frame.data(), frame.size(), &error);
        }
        if (!written) {
            std::fprintf(stderr, "quenver-inspector-fixture: %s\n", error.c_str());
            std::fclose(json);
            return 2;
        }
        std::fprintf(json, "%s\n{\"type\": %u, \"mbWidth\": %d, \"macroblocks\": [", i ? "," : "",
                     stats.pictureType, (settings.width + 15) / 16);
        const std::vector<MacroblockDecision>& decisions = encoder.decisions();
        for (std::size_t m = 0; m < decisions.size(); ++m) {
            const MacroblockDecision& d = decisions[m];
            std::fprintf(json, "%s[%d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %u]", m ? ", " : "", d.kind, d.quantizer,
                         d.cbp, d.mv[0][0], d.mv[0][1], d.mv[1][0], d.mv[1][1], d.mv[2][0], d.mv[2][1], d.mv[3][0],
                         d.mv[3][1], d.bits);
        }
        std::fprintf(json, "]}");
    }
    std::fprintf(json, "\n]}\n");
    const bool ok = std::fclose(json) == 0;
    if (!writer.Commit(&error) || !ok) {
        std::fprintf(stderr, "quenver-inspector-fixture: %s\n", error.empty() ? "cannot write the JSON" : error.c_str());
        return 2;
    }
    return 0;
}
