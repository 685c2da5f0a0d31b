// The Quenver video encoder: intra and inter pictures with motion search, skipped
// macroblocks, INTER+Q/INTRA+Q, optional INTER4V and disposable pictures.
//
// Every frame it writes is decoded again by the library's own decoder, and that picture is
// the reference of the next frame: encoder and decoder share one reconstruction, so they
// cannot drift apart, and a syntax fault shows up at once as a decode failure.
#ifndef QUENVER_TOOLS_ENCODER_H
#define QUENVER_TOOLS_ENCODER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "yuv_picture.h"

namespace quenver::tools {

struct EncoderSettings {
    int width = 352;  // picture size, 1..4096 each
    int height = 288;
    int quantizer = 8;           // 1..31, the quantiser of every picture header
    int version = 0;             // 0 or 1: the TCOEF escape layout
    int intraPeriod = 0;         // every intraPeriod-th frame is intra; 0: the first only
    bool disposable = false;     // every second inter picture after an intra one is disposable
    bool inter4v = false;        // allow four vectors per macroblock
    bool adaptiveQuant = false;  // vary the quantiser per macroblock (DQUANT)
    int searchRange = 15;        // whole samples, 0..16
};

struct FrameStats {
    uint32_t pictureType = 0;
    std::size_t bytes = 0;
    double psnr[3] = {0, 0, 0};  // Y, U, V of the decoded picture against the source
    int intraMbs = 0;
    int interMbs = 0;
    int inter4vMbs = 0;
    int skippedMbs = 0;
    int quantChanges = 0;
    int escapes = 0;  // coefficient events sent with ESCAPE
};

// What the encoder chose for one macroblock, in the inspection interface's terms.
struct MacroblockDecision {
    int kind = 0;       // enum QuenverMacroblockKind
    int quantizer = 0;  // the quantiser its blocks were quantised with (the running one if skipped)
    int cbp = 0;        // bit 5 first luma block ... bit 0 Cr
    int mv[4][2] = {};  // luma vectors in half samples; one-vector macroblocks repeat theirs
    uint32_t bits = 0;  // bits written for it, its header included
    // Those bits by syntax element, as QuenverMacroblockSyntax counts them: COD and MCBPC,
    // CBPY, DQUANT, MVD, and each block's INTRADC and events in stream order.
    uint32_t modeBits = 0;
    uint32_t cbpyBits = 0;
    uint32_t dquantBits = 0;
    uint32_t vectorBits = 0;
    uint32_t blockBits[6] = {};
    // The levels sent for each block at their raster positions, INTRADC at 0 (0 elsewhere).
    int16_t levels[6][64] = {};
};

class Encoder {
public:
    Encoder();
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    bool Open(const EncoderSettings& settings, std::string* error);
    // The picture-header quantiser (1..31) of the frames from now on (rate control).
    void SetQuantizer(int quantizer);
    // The type the next frame will get.
    uint32_t NextPictureType() const;
    // Encodes the next frame (a picture of the settings' size) into *out.
    bool EncodeFrame(const YuvPicture& source, std::vector<unsigned char>* out, FrameStats* stats, std::string* error);
    // The decoder's picture of the last frame encoded.
    const YuvPicture& reconstruction() const;
    // The decisions of the last frame encoded, one per macroblock in raster order, and the
    // bits of its picture header.
    const std::vector<MacroblockDecision>& decisions() const;
    uint32_t headerBits() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Peak signal-to-noise ratio of two planes of the same size in dB (99.99 when equal).
double Psnr(const unsigned char* a, const unsigned char* b, std::size_t count);

}  // namespace quenver::tools

#endif
