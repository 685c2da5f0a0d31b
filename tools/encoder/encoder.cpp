// Encoder: picture header, macroblock decisions, coefficient events and the reconstruction
// loop through the library's decoder.
//
// Bit budget of one macroblock: 6 blocks x 64 events x at most 7 + 19 bits (ESCAPE and the
// long version-1 level) plus a header under 100 bits, so 1300 bytes per macroblock always
// hold a picture; PutFifo's overflow error would still catch it.
#include "encoder.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "../common/default_allocator.h"
#include "base/bitstream_format.h"
#include "code_tables.h"
#include "decoder/vlc_tables.h"
#include "quenver/decoder.h"
#include "quenver/fifo.h"
#include "quenver/inspect.h"
#include "quenver/motion.h"
#include "quenver/transform.h"

namespace quenver::tools {

// Named rather than unnamed: Encoder::State holds these types.
namespace detail {

using quenver::detail::kReferenceMargin;
// The range -32..31 holds 64 values, which is why WrapVector corrects by 64.
constexpr int kMaxVector = 31;  // half samples
constexpr int kMinVector = -32;
constexpr int kZeroVectorBias = 100;  // SAD credit of (0, 0): cheaper to code, often skippable
constexpr int kInter4vPenalty = 200;  // SAD four vectors must save to pay for their bits
constexpr int kIntraBias = 500;       // intra when the MB's own deviation beats the SAD by this
constexpr std::size_t kBytesPerMacroblock = 1300;

using quenver::detail::kZigzagScan;

// The DQUANT code of a quantiser change of -2, -1, 1 or 2.
uint32_t DquantCode(int change) {
    uint32_t code = 0;
    while (quenver::detail::kDquantChange[code] != change) ++code;
    return code;
}

// A plane with a margin of kReferenceMargin samples on each side (0 for source planes).
struct Plane {
    int width = 0;
    int height = 0;
    int border = 0;
    int stride = 0;
    std::vector<unsigned char> data;

    void Allocate(int w, int h, int b) {
        width = w;
        height = h;
        border = b;
        stride = w + 2 * b;
        data.assign(std::size_t(stride) * std::size_t(h + 2 * b), 0);
    }
    // Coordinates count from the first picture sample, so x and y may be as low as -border and run
    // border samples past the far edges.
    unsigned char* at(int x, int y) { return data.data() + std::ptrdiff_t(y + border) * stride + x + border; }
    const unsigned char* at(int x, int y) const {
        return data.data() + std::ptrdiff_t(y + border) * stride + x + border;
    }
    // Copies rows of `srcWidth` samples and repeats the last column and row over the rest
    // of the plane, then over the margin: what the decoder's border extension does.
    void Fill(const unsigned char* src, int srcStride, int srcWidth, int srcHeight) {
        // srcWidth must lie in 1..width and srcHeight must be at least 1. A 20-sample row in a
        // 32-sample plane repeats sample 19 over columns 20 to 31.
        for (int y = 0; y < height; ++y) {
            const unsigned char* s = src + std::ptrdiff_t(y < srcHeight ? y : srcHeight - 1) * srcStride;
            unsigned char* d = at(0, y);
            std::memcpy(d, s, std::size_t(srcWidth));
            std::memset(d + srcWidth, s[srcWidth - 1], std::size_t(width - srcWidth));
        }
        ExtendBorders();
    }
    // Must run after the picture area is complete, as the margin is copied from its edge samples.
    void ExtendBorders() {
        if (border == 0) return;
        for (int y = 0; y < height; ++y) {
            unsigned char* row = at(0, y);
            std::memset(row - border, row[0], std::size_t(border));
            std::memset(row + width, row[width - 1], std::size_t(border));
        }
        const std::size_t rowBytes = std::size_t(stride);
        // Whole rows are copied, side margins included, so the corners receive the corner samples.
        // This relies on the left and right margins having been filled above.
        for (int y = 1; y <= border; ++y) {
            std::memcpy(at(-border, -y), at(-border, 0), rowBytes);
            std::memcpy(at(-border, height - 1 + y), at(-border, height - 1), rowBytes);
        }
    }
};

// Floor of v / 2, for negative vectors too (-3 -> -2).
inline int FloorHalf(int v) { return (v - (v & 1)) / 2; }

// Prediction of a size x size block at (x, y) of a bordered reference for the vector (vx, vy)
// in half samples, rounded as the decoder's kernels round (halves up).
void Predict(const Plane& ref, int x, int y, int vx, int vy, int size, unsigned char* out) {
    // The floor and the low bit split a vector consistently for both signs: -3 becomes whole
    // offset -2 with half flag 1, so the result lies between columns x - 2 and x - 1. The half
    // flag thus looks right or down, and the reference must hold one more column or row there.
    const unsigned char* p = ref.at(x + FloorHalf(vx), y + FloorHalf(vy));
    const int s = ref.stride;
    const int hx = vx & 1;
    const int hy = vy & 1;
    for (int r = 0; r < size; ++r, p += s, out += size) {
        for (int c = 0; c < size; ++c) {
            int value;
            if (hx == 0 && hy == 0) {
                value = p[c];
            } else if (hy == 0) {
                value = (p[c] + p[c + 1] + 1) >> 1;
            } else if (hx == 0) {
                value = (p[c] + p[c + s] + 1) >> 1;
            } else {
                // Adding 2 before the shift rounds halves up: 10, 10, 11 and 11 sum to 42, and 44
                // >> 2 gives 11.
                value = (p[c] + p[c + 1] + p[c + s] + p[c + s + 1] + 2) >> 2;
            }
            out[c] = static_cast<unsigned char>(value);
        }
    }
}

// Sum of absolute differences that gives up after a row once it reaches limit. A result below
// limit is exact; one at or above it may be partial, so callers may use it just to reject a
// candidate. A 16 x 16 block sums to at most 65280, so a limit of 1 << 30 forces the full sum.
int Sad(const unsigned char* a, int aStride, const unsigned char* b, int bStride, int size, int limit) {
    int sum = 0;
    for (int r = 0; r < size; ++r, a += aStride, b += bStride) {
        for (int c = 0; c < size; ++c) sum += std::abs(int(a[c]) - int(b[c]));
        if (sum >= limit) return sum;
    }
    return sum;
}

// The chroma vectors' rounding is the format's (base/bitstream_format.h).
using quenver::detail::ChromaFromFour;
using quenver::detail::ChromaFromOne;

// The difference of two legal vectors lies in -63..63, so one correction by 64 is enough. Vector
// 31 with predictor -20 gives 51, sent as -13; the decoder gets -33 and wraps it back to 31.
inline int WrapVector(int v) {
    if (v > kMaxVector) return v - 64;
    if (v < kMinVector) return v + 64;
    return v;
}

// Half samples, except for the centre and the running best of the whole-sample search in
// SearchLuma.
struct Vector {
    int x = 0;
    int y = 0;
};

// coded is set when a level to be sent as an event is nonzero. For intra blocks the DC does not
// count: it travels separately and levels[0] stays 0.
struct Block {
    int levels[64];  // in transmission order
    bool coded;
};

}  // namespace detail

using namespace detail;

// Identical inputs would divide by zero, so they report 99.99; an empty input reports 0. A
// difference of 1 in every sample gives a mean square of 1 and about 48.13 dB.
double Psnr(const unsigned char* a, const unsigned char* b, std::size_t count) {
    if (count == 0) return 0;
    uint64_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int d = int(a[i]) - int(b[i]);
        sum += uint64_t(d * d);
    }
    if (sum == 0) return 99.99;
    const double mse = double(sum) / double(count);
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Everything that lives between pictures, plus the working state of the current one. The
// macroblock methods share the bit buffer, the mbType and vectors arrays, and the statistics, and
// depend on being called in raster order, since vector prediction and quantiser changes refer to
// macroblocks already coded.
struct Encoder::State {
    EncoderSettings settings;
    int codedWidth = 0;
    int codedHeight = 0;
    int mbCols = 0;
    int mbRows = 0;
    CodeTables tables;
    Plane source[3];
    // What the decoder holds as its reference, kept here with margins for the motion search and
    // prediction.
    Plane reference[3];
    DefaultAllocator allocator;
    void* decoder = nullptr;
    // Types and vectors of the current inter picture, the input of PredictMotionVector.
    std::vector<int16_t> mbType;
    std::vector<macroblockvec_t> vectors;
    std::vector<MacroblockDecision> decisions;
    uint32_t headerBits = 0;
    std::vector<unsigned char> bits;
    fifo_t fifo{};
    int frameIndex = 0;
    int interSinceIntra = 0;
    YuvPicture reconstruction;
    // Points at the caller's object. EncodeFrame sets it before coding starts, because the
    // macroblock methods count through it without a check.
    FrameStats* stats = nullptr;

    // The body runs before the members are destroyed, so the allocator given to the decoder still
    // exists while the decoder closes.
    ~State() { H263DecompressClose(decoder); }

    void Put(uint32_t value, int count) { PutFifo(&fifo, value, unsigned(count)); }
    void Put(const CodeWord& code) { PutFifo(&fifo, code.bits, unsigned(code.length)); }

    void WriteHeader(uint32_t pictureType);
    void WriteEvent(int last, int run, int level);
    // Also stores the block's levels at their raster positions into levels[64].
    void WriteBlockEvents(const Block& block, int start, int16_t* levels);
    int MaxLevel(int q) const;
    int MacroblockQuantizer(int x, int y, int runningQ) const;
    void TransformIntra(int plane, int x, int y, int q, Block* block, int* dc);
    void TransformInter(const unsigned char* source, int sourceStride, const unsigned char* prediction, int q,
                        Block* block);
    void EncodeIntraMacroblock(int mbx, int mby, bool interPicture, int* runningQ);
    void EncodeInterMacroblock(int mbx, int mby, bool firstRow, int* runningQ);
    Vector SearchLuma(int x, int y, int size, Vector centre, int range, int* bestSad) const;
    int Deviation(int x, int y) const;
};

Encoder::Encoder() : state_(new State) {}
Encoder::~Encoder() = default;

const YuvPicture& Encoder::reconstruction() const { return state_->reconstruction; }
const std::vector<MacroblockDecision>& Encoder::decisions() const { return state_->decisions; }
uint32_t Encoder::headerBits() const { return state_->headerBits; }

// May be called again to start a new stream. The settings are checked before anything is changed,
// so rejected settings leave the current stream as it was.
bool Encoder::Open(const EncoderSettings& settings, std::string* error) {
    State& s = *state_;
    if (settings.width < 1 || settings.height < 1 || settings.width > kQuenverMaxDimension ||
        settings.height > kQuenverMaxDimension) {
        *error = "picture size must be 1..4096 in each direction";
        return false;
    }
    if (settings.quantizer < 1 || settings.quantizer > 31) {
        *error = "quantiser must be 1..31";
        return false;
    }
    if (settings.version < 0 || settings.version > 1) {
        *error = "version must be 0 or 1";
        return false;
    }
    if (settings.searchRange < 0 || settings.searchRange > 16 || settings.intraPeriod < 0) {
        *error = "search range must be 0..16 and the intra period not negative";
        return false;
    }
    s.settings = settings;
    // Rounds up to whole macroblocks: 176 stays 176, while 177 becomes 192.
    s.codedWidth = (settings.width + 15) & ~15;
    s.codedHeight = (settings.height + 15) & ~15;
    s.mbCols = s.codedWidth / 16;
    s.mbRows = s.codedHeight / 16;
    const int cw = s.codedWidth / 2;
    const int ch = s.codedHeight / 2;
    s.source[0].Allocate(s.codedWidth, s.codedHeight, 0);
    s.source[1].Allocate(cw, ch, 0);
    s.source[2].Allocate(cw, ch, 0);
    // References need the margin because vectors may point outside the picture; source planes are
    // read just inside it.
    s.reference[0].Allocate(s.codedWidth, s.codedHeight, kReferenceMargin);
    s.reference[1].Allocate(cw, ch, kReferenceMargin);
    s.reference[2].Allocate(cw, ch, kReferenceMargin);
    const std::size_t mbCount = std::size_t(s.mbCols) * std::size_t(s.mbRows);
    s.mbType.assign(mbCount, 0);
    s.vectors.assign(mbCount, macroblockvec_t{});
    s.decisions.assign(mbCount, MacroblockDecision{});
    // The extra 64 bytes leave room for the picture header, which belongs to no macroblock. A
    // single-macroblock picture gets 1364 bytes.
    s.bits.assign(mbCount * kBytesPerMacroblock + 64, 0);
    // Uses the real picture size, not the coded one, so the reconstruction is cropped like the
    // input.
    s.reconstruction.Allocate(settings.width, settings.height);
    H263DecompressClose(s.decoder);
    // Clears the handle just closed, so that an open that fails without storing a new one leaves
    // nothing for the destructor to close twice.
    s.decoder = nullptr;
    if (H263DecompressOpen(&s.decoder, settings.width, settings.height, s.allocator.get()) != kQuenverOk) {
        *error = "cannot open the library's decoder";
        return false;
    }
    s.frameIndex = 0;
    s.interSinceIntra = 0;
    return true;
}

// Clamps instead of reporting an error. The value takes effect with the next EncodeFrame, which
// reads it for the header and as the starting quantiser.
void Encoder::SetQuantizer(int quantizer) {
    state_->settings.quantizer = quantizer < 1 ? 1 : (quantizer > 31 ? 31 : quantizer);
}

// Changes no state, so it can be asked before EncodeFrame and gives the type that call will use.
// With a period of 5 and disposable pictures on, the order is intra, inter, disposable, inter,
// disposable, then intra again. A period of 0 makes just the first picture intra.
uint32_t Encoder::NextPictureType() const {
    const State& s = *state_;
    const int period = s.settings.intraPeriod;
    if (s.frameIndex == 0 || (period > 0 && s.frameIndex % period == 0)) return kPictureIntra;
    return s.settings.disposable && (s.interSinceIntra + 1) % 2 == 0 ? kPictureDisposable : kPictureInter;
}

// The order and widths of these fields are the format's, and the decoder that reads the picture
// back depends on them.
void Encoder::State::WriteHeader(uint32_t pictureType) {
    Put(quenver::detail::kStartCode, int(quenver::detail::kStartCodeBits));
    Put(uint32_t(settings.version), 5);
    // Keeps the low 8 bits, so the number returns to 0 at frame 256.
    Put(uint32_t(frameIndex) & 255u, 8);
    const int w = settings.width;
    const int h = settings.height;
    // A standard size takes just its code. Otherwise both sides share one width: 300 x 200 without
    // a standard code needs the 16-bit form, because 300 exceeds 255.
    int code = -1;
    for (const auto& size : quenver::detail::kStandardSizes) {
        if (int(size.width) == w && int(size.height) == h) code = int(size.code);
    }
    if (code >= 0) {
        Put(uint32_t(code), 3);
    } else if (w <= 255 && h <= 255) {
        Put(quenver::detail::kSizeCustom8, 3);
        Put(uint32_t(w), 8);
        Put(uint32_t(h), 8);
    } else {
        Put(quenver::detail::kSizeCustom16, 3);
        Put(uint32_t(w), 16);
        Put(uint32_t(h), 16);
    }
    Put(pictureType, 2);
    Put(0, 1);  // deblocking flag
    Put(uint32_t(settings.quantizer), 5);
    Put(0, 1);  // no extra information
}

// Largest level magnitude worth sending: the escape's range, and no more than one step past
// the point where the decoder's reconstruction clips at 2047.
int Encoder::State::MaxLevel(int q) const {
    const int escapeMax = settings.version == 0 ? 127 : 1023;
    const int offset = (q & 1) != 0 ? q : q - 1;
    const int clipLevel = (2047 - offset) / (2 * q) + 1;
    return clipLevel < escapeMax ? clipLevel : escapeMax;
}

// Sends one nonzero level preceded by run zeros, with last set on the block's final event. Table
// events take their code and a sign bit; the rest take ESCAPE and fixed-width fields.
void Encoder::State::WriteEvent(int last, int run, int level) {
    const int magnitude = std::abs(level);
    const int symbol = tables.TcoefSymbol(last, run, magnitude);
    if (symbol >= 0) {
        Put(tables.tcoef.Find(symbol));
        Put(level < 0 ? 1 : 0, 1);
        return;
    }
    Put(tables.tcoef.Find(quenver::detail::kTcoefEscape));
    // stats must point at the current picture's statistics here.
    ++stats->escapes;
    const uint32_t field = uint32_t(level);  // two's complement, cut to the field width below
    if (settings.version == 0) {
        Put(uint32_t(last), 1);
        Put(uint32_t(run), 6);
        // Level -5 goes out as 251. MaxLevel keeps the magnitude within 127 for this version, so
        // the cut loses nothing.
        Put(field & 255u, 8);
    } else if (magnitude <= 63) {
        Put(0, 1);
        Put(uint32_t(last), 1);
        Put(uint32_t(run), 6);
        Put(field & 127u, 7);
    } else {
        Put(1, 1);
        Put(uint32_t(last), 1);
        Put(uint32_t(run), 6);
        Put(field & 2047u, 11);
    }
}

// start is 1 for intra blocks, whose DC is already in levels[0] and stays untouched, and 0 for
// inter blocks. Callers skip blocks without coded set, since with no nonzero level no event would
// carry the last flag.
void Encoder::State::WriteBlockEvents(const Block& block, int start, int16_t* levels) {
    for (int pos = start; pos < 64; ++pos) levels[kZigzagScan[pos]] = int16_t(block.levels[pos]);
    // The last nonzero position has to be known before writing, because its event carries the flag
    // that ends the block. Levels 5, 0, 0, -1 followed by zeros give the events (0, 0, 5) and (1,
    // 2, -1) as last, run and level.
    int lastPos = -1;
    for (int pos = start; pos < 64; ++pos) {
        if (block.levels[pos] != 0) lastPos = pos;
    }
    int run = 0;
    for (int pos = start; pos <= lastPos; ++pos) {
        const int level = block.levels[pos];
        if (level == 0) {
            ++run;
            continue;
        }
        WriteEvent(pos == lastPos ? 1 : 0, run, level);
        run = 0;
    }
}

// Mean absolute deviation of the source macroblock's luma from its mean, times 256.
int Encoder::State::Deviation(int x, int y) const {
    const Plane& p = source[0];
    int sum = 0;
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 16; ++c) sum += p.at(x + c, y + r)[0];
    }
    // Rounds the mean of 256 samples to the nearest integer.
    const int mean = (sum + 128) >> 8;
    int deviation = 0;
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 16; ++c) deviation += std::abs(int(p.at(x + c, y + r)[0]) - mean);
    }
    return deviation;
}

// The quantiser of a macroblock: the running one, or with adaptive quantisation one that
// follows the activity (finer for flat areas, where blocking shows most), moved by at most
// the two steps one DQUANT can make.
int Encoder::State::MacroblockQuantizer(int x, int y, int runningQ) const {
    if (!settings.adaptiveQuant) return runningQ;
    const int activity = Deviation(x, y) / 256;
    // Starts from the configured quantiser, not the running one, so offsets do not build up from
    // macroblock to macroblock. Activities of 6 to 14 leave the target unchanged.
    int target = settings.quantizer;
    if (activity < 3) {
        target -= 2;
    } else if (activity < 6) {
        target -= 1;
    } else if (activity > 24) {
        target += 2;
    } else if (activity > 14) {
        target += 1;
    }
    int q = runningQ;
    // With a configured 10, an activity of 2 sets the target to 8; from a running 13 this
    // macroblock reaches 11, and later ones may go on. A move up stops at the target at the
    // latest, so the next line then does nothing.
    if (target > q) q += target - q > 2 ? 2 : target - q;
    if (target < q) q -= q - target > 2 ? 2 : q - target;
    // The clamp can shorten a move but not lengthen it: from 1 with a target of -1 the result is
    // 1, and no change is sent.
    return q < 1 ? 1 : (q > 31 ? 31 : q);
}

// Transforms source samples without prediction. The DC is returned through dc whatever coded says,
// so coded tells just whether AC levels follow it.
void Encoder::State::TransformIntra(int plane, int x, int y, int q, Block* block, int* dc) {
    const Plane& p = source[plane];
    short samples[64];
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) samples[r * 8 + c] = p.at(x + c, y + r)[0];
    }
    int coefficients[64];
    DctFixedPoint(samples, coefficients);
    // The decoder multiplies the 8-bit DC by 8; 0 and 255 are kept out (255 means 128).
    int value = (coefficients[0] + 4) >> 3;
    *dc = value < 1 ? 1 : (value > 254 ? 254 : value);
    const int maxLevel = MaxLevel(q);
    block->coded = false;
    block->levels[0] = 0;
    for (int pos = 1; pos < 64; ++pos) {
        const int c = coefficients[kZigzagScan[pos]];
        // Plain truncation, without the dead zone used for inter blocks: with q = 10 a coefficient
        // of 24 gives level 1 here and 0 there, and -59 gives -2.
        int m = std::abs(c) / (2 * q);
        if (m > maxLevel) m = maxLevel;
        block->levels[pos] = c < 0 ? -m : m;
        if (m != 0) block->coded = true;
    }
}

// Transforms source minus prediction. The prediction is packed in rows of 8, as Predict writes it,
// while the source keeps its plane's stride.
void Encoder::State::TransformInter(const unsigned char* src, int srcStride, const unsigned char* prediction, int q,
                                    Block* block) {
    short samples[64];
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) samples[r * 8 + c] = short(int(src[r * srcStride + c]) - prediction[r * 8 + c]);
    }
    int coefficients[64];
    DctFixedPoint(samples, coefficients);
    const int maxLevel = MaxLevel(q);
    block->coded = false;
    // Position 0 is included, because the DC of a residual is quantised and sent like the other
    // coefficients.
    for (int pos = 0; pos < 64; ++pos) {
        // With q = 10, a magnitude of 24 gives 19 / 20 = 0 and 25 gives 20 / 20 = 1.
        const int c = coefficients[kZigzagScan[pos]];
        // Dead zone of half a step: small errors are cheaper left uncoded.
        int m = (std::abs(c) - q / 2) / (2 * q);
        if (m < 0) m = 0;
        if (m > maxLevel) m = maxLevel;
        block->levels[pos] = c < 0 ? -m : m;
        if (m != 0) block->coded = true;
    }
}

// Codes one macroblock without prediction, in intra pictures and, with interPicture set, as a
// choice within inter pictures. The transforms come first because the pattern codes that precede
// the coefficients need to know which blocks are coded. On return runningQ holds the quantiser the
// next macroblock starts from.
void Encoder::State::EncodeIntraMacroblock(int mbx, int mby, bool interPicture, int* runningQ) {
    const int x = mbx * 16;
    const int y = mby * 16;
    const int q = MacroblockQuantizer(x, y, *runningQ);
    Block blocks[6];
    int dc[6];
    static constexpr int kLumaOffsets[4][2] = {{0, 0}, {8, 0}, {0, 8}, {8, 8}};
    for (int b = 0; b < 4; ++b)
        TransformIntra(0, x + kLumaOffsets[b][0], y + kLumaOffsets[b][1], q, &blocks[b], &dc[b]);
    TransformIntra(1, x / 2, y / 2, q, &blocks[4], &dc[4]);
    TransformIntra(2, x / 2, y / 2, q, &blocks[5], &dc[5]);
    int luma = 0;
    // Block 0 takes the highest of four bits, so coded blocks 0 and 3 give 9. The chroma pattern
    // below has U as bit 1 and V as bit 0.
    for (int b = 0; b < 4; ++b) luma |= blocks[b].coded ? 8 >> b : 0;
    const int cbpc = (blocks[4].coded ? 2 : 0) | (blocks[5].coded ? 1 : 0);
    const bool withQ = q != *runningQ;
    MacroblockDecision& decision = decisions[std::size_t(mby * mbCols + mbx)];
    decision = MacroblockDecision{};
    uint32_t at = fifo.putBitPos;
    // Stores the bits written since the previous call and moves the mark. The calls must therefore
    // follow the write order, each right after its own field.
    const auto take = [this, &at](uint32_t* field) {
        *field = fifo.putBitPos - at;
        at = fifo.putBitPos;
    };
    // Inter pictures have the COD bit and their own MCBPC table, which packs the type above two
    // chroma bits. The type is recorded because vector prediction of later macroblocks reads it;
    // this macroblock's vectors stay at the zeros set by EncodeFrame.
    if (interPicture) {
        Put(0, 1);  // COD: coded
        const int type = withQ ? quenver::detail::kIntraQ : quenver::detail::kIntra;
        Put(tables.mcbpcInter.Find(type * 4 + cbpc));
        mbType[std::size_t(mby * mbCols + mbx)] = int16_t(type);
    } else {
        Put(tables.mcbpcIntra.Find((withQ ? 4 : 0) + cbpc));
    }
    take(&decision.modeBits);
    // Intra macroblocks send the luma pattern as it is; inter ones send its complement.
    Put(tables.cbpy.Find(luma));
    take(&decision.cbpyBits);
    if (withQ) {
        Put(DquantCode(q - *runningQ), 2);
        ++stats->quantChanges;
    }
    take(&decision.dquantBits);
    // The 8-bit DC goes out for all six blocks, even those with no AC levels, so it must stay
    // outside the test of coded.
    for (int b = 0; b < 6; ++b) {
        Put(uint32_t(dc[b]), 8);
        decision.levels[b][0] = int16_t(dc[b]);
        if (blocks[b].coded) WriteBlockEvents(blocks[b], 1, decision.levels[b]);
        take(&decision.blockBits[b]);
    }
    *runningQ = q;
    ++stats->intraMbs;
    decision.kind = withQ ? kQuenverMbIntraQuant : kQuenverMbIntra;
    decision.quantizer = q;
    decision.cbp = (luma << 2) | cbpc;
}

// Full search over whole-sample vectors within `range` of `centre` (in whole samples) and
// the legal range, then the eight half-sample neighbours of the best. Returns half samples.
Vector Encoder::State::SearchLuma(int x, int y, int size, Vector centre, int range, int* bestSad) const {
    // Costs are compared with a strict less-than, so on a tie the centre, or else the earlier
    // candidate, is kept.
    const Plane& src = source[0];
    const Plane& ref = reference[0];
    // Whole-sample limits -16 and 15. The half-sample step can then still reach 31 from 15, while
    // -33 from -16 is rejected below.
    const int lo = kMinVector / 2;
    const int hi = kMaxVector / 2;
    Vector best{centre.x, centre.y};
    // Full cost of the centre, which gives the loops a valid result even with range 0. The centre
    // itself must be within the limits.
    int bestCost = Sad(src.at(x, y), src.stride, ref.at(x + centre.x, y + centre.y), ref.stride, size, 1 << 30);
    for (int dy = centre.y - range; dy <= centre.y + range; ++dy) {
        // Candidates outside the limits are skipped rather than clamped, so none is tested
        // repeatedly at the edge.
        if (dy < lo || dy > hi) continue;
        for (int dx = centre.x - range; dx <= centre.x + range; ++dx) {
            if (dx < lo || dx > hi) continue;
            // Passing the best cost as the limit ends hopeless candidates early; a partial sum
            // cannot pass the test below.
            const int cost = Sad(src.at(x, y), src.stride, ref.at(x + dx, y + dy), ref.stride, size, bestCost);
            if (cost < bestCost) {
                bestCost = cost;
                best = {dx, dy};
            }
        }
    }
    Vector half{best.x * 2, best.y * 2};
    // Fixed copy of the whole-sample winner: half changes inside the loops, and the eight
    // neighbours must stay around the same point.
    const Vector whole = half;
    // Large enough for size 16; for size 8 the rows are packed 8 apart.
    unsigned char prediction[256];
    for (int hy = -1; hy <= 1; ++hy) {
        for (int hx = -1; hx <= 1; ++hx) {
            const int vx = whole.x + hx;
            const int vy = whole.y + hy;
            if ((hx == 0 && hy == 0) || vx < kMinVector || vx > kMaxVector || vy < kMinVector || vy > kMaxVector) {
                continue;
            }
            Predict(ref, x, y, vx, vy, size, prediction);
            const int cost = Sad(src.at(x, y), src.stride, prediction, size, size, bestCost);
            if (cost < bestCost) {
                bestCost = cost;
                half = {vx, vy};
            }
        }
    }
    *bestSad = bestCost;
    return half;
}

// Chooses between zero vector, one vector, four vectors, intra and skipped, then writes the
// result. The search compares luma alone; whether the macroblock can be skipped is known just
// after all six residuals are quantised.
void Encoder::State::EncodeInterMacroblock(int mbx, int mby, bool firstRow, int* runningQ) {
    const int x = mbx * 16;
    const int y = mby * 16;
    const std::size_t mb = std::size_t(mby * mbCols + mbx);
    const Plane& src = source[0];

    int sad = 0;
    Vector v = SearchLuma(x, y, 16, {0, 0}, settings.searchRange, &sad);
    const int sadZero = Sad(src.at(x, y), src.stride, reference[0].at(x, y), reference[0].stride, 16, 1 << 30);
    // With a search result of 1000 and a zero-vector SAD of 1080, the credit gives 980 and the
    // zero vector wins. The credited value also goes into the tests below; a perfect match gives
    // -100, which rules out intra and four vectors.
    if (sadZero - kZeroVectorBias <= sad) {
        v = {0, 0};
        sad = sadZero - kZeroVectorBias;
    }
    // A deviation of 2000 against a SAD of 2600 chooses intra, as 2500 < 2600. The intra method
    // then does all writing and recording, hence the return.
    if (Deviation(x, y) + kIntraBias < sad) {
        EncodeIntraMacroblock(mbx, mby, true, runningQ);
        return;
    }

    Vector blockVectors[4] = {v, v, v, v};
    bool four = false;
    static constexpr int kLumaOffsets[4][2] = {{0, 0}, {8, 0}, {0, 8}, {8, 8}};
    if (settings.inter4v) {
        int sum = 0;
        for (int b = 0; b < 4; ++b) {
            int blockSad = 0;
            // Back to whole samples, as SearchLuma expects; flooring keeps the centre within
            // -16..15.
            const Vector centre{FloorHalf(v.x), FloorHalf(v.y)};
            blockVectors[b] = SearchLuma(x + kLumaOffsets[b][0], y + kLumaOffsets[b][1], 8, centre, 2, &blockSad);
            sum += blockSad;
        }
        four = sum + kInter4vPenalty < sad;
        if (!four) {
            // The block searches have overwritten the array, so the single vector must be restored
            // for the prediction below.
            for (auto& bv : blockVectors) bv = v;
        }
    }

    // The four-vector type has no variant with a quantiser change, so it must keep the running
    // value.
    const int q = four ? *runningQ : MacroblockQuantizer(x, y, *runningQ);
    Block blocks[6];
    unsigned char prediction[64];
    // With one vector the four entries are equal, so the 8 x 8 predictions together form the 16 x
    // 16 one.
    for (int b = 0; b < 4; ++b) {
        const int bx = x + kLumaOffsets[b][0];
        const int by = y + kLumaOffsets[b][1];
        Predict(reference[0], bx, by, blockVectors[b].x, blockVectors[b].y, 8, prediction);
        TransformInter(src.at(bx, by), src.stride, prediction, q, &blocks[b]);
    }
    Vector chroma;
    // Both chroma blocks share one vector derived from the luma vectors. It must be rounded as the
    // decoder rounds, or the residual would be taken against a different prediction.
    if (four) {
        chroma.x = ChromaFromFour(blockVectors[0].x + blockVectors[1].x + blockVectors[2].x + blockVectors[3].x);
        chroma.y = ChromaFromFour(blockVectors[0].y + blockVectors[1].y + blockVectors[2].y + blockVectors[3].y);
    } else {
        chroma = {ChromaFromOne(v.x), ChromaFromOne(v.y)};
    }
    for (int c = 0; c < 2; ++c) {
        Predict(reference[1 + c], x / 2, y / 2, chroma.x, chroma.y, 8, prediction);
        TransformInter(source[1 + c].at(x / 2, y / 2), source[1 + c].stride, prediction, q, &blocks[4 + c]);
    }
    int luma = 0;
    for (int b = 0; b < 4; ++b) luma |= blocks[b].coded ? 8 >> b : 0;
    const int cbpc = (blocks[4].coded ? 2 : 0) | (blocks[5].coded ? 1 : 0);
    bool allZero = true;
    for (const Vector& bv : blockVectors) allZero = allZero && bv.x == 0 && bv.y == 0;

    // A skipped macroblock is the single COD bit and has no place for a vector, a quantiser change
    // or coefficients. So q is dropped, runningQ stays as it is, and the vector record keeps the
    // zeros set at the start of the picture.
    if (allZero && luma == 0 && cbpc == 0) {
        Put(1, 1);  // COD: skipped, the co-located reference macroblock
        mbType[mb] = quenver::detail::kInter;
        ++stats->skippedMbs;
        decisions[mb] = MacroblockDecision{};
        decisions[mb].kind = kQuenverMbSkipped;
        decisions[mb].quantizer = *runningQ;
        decisions[mb].modeBits = 1;
        return;
    }
    const bool withQ = q != *runningQ;
    const int type = four ? quenver::detail::kInter4V : (withQ ? quenver::detail::kInterQ : quenver::detail::kInter);
    // Set before the vector loop, because PredictMotionVector is given this array together with
    // the current macroblock's index.
    mbType[mb] = int16_t(type);
    MacroblockDecision& decision = decisions[mb];
    decision = MacroblockDecision{};
    // The mark is set before COD, so the fields measured below add up to the macroblock's whole
    // size.
    uint32_t at = fifo.putBitPos;
    const auto take = [this, &at](uint32_t* field) {
        *field = fifo.putBitPos - at;
        at = fifo.putBitPos;
    };
    Put(0, 1);
    Put(tables.mcbpcInter.Find(type * 4 + cbpc));
    take(&decision.modeBits);
    Put(tables.cbpy.Find(15 - luma));  // inter macroblocks send the complement
    take(&decision.cbpyBits);
    if (withQ) {
        Put(DquantCode(q - *runningQ), 2);
        ++stats->quantChanges;
    }
    take(&decision.dquantBits);
    // Differences against the decoder's own predictor, wrapped so that predictor plus
    // difference wraps back to the vector.
    macroblockvec_t& record = vectors[mb];
    const int count = four ? 4 : 1;
    // Vectors are stored inside the loop, after their own difference is written, so that the
    // prediction of blocks 2 to 4 can use the earlier blocks of this macroblock.
    for (int k = 0; k < count; ++k) {
        int px = 0;
        int py = 0;
        // The block argument is 0 for a single vector and 1 to 4 for four.
        PredictMotionVector(int(mb), four ? k + 1 : 0, codedWidth, firstRow ? 1 : 0, mbType.data(), vectors.data(), &px,
                            &py);
        Put(tables.mvd.Find(WrapVector(blockVectors[k].x - px)));
        Put(tables.mvd.Find(WrapVector(blockVectors[k].y - py)));
        record.mv[k].x = blockVectors[k].x;
        record.mv[k].y = blockVectors[k].y;
    }
    take(&decision.vectorBits);
    for (int b = 0; b < 6; ++b) {
        // Unlike intra blocks, an uncoded block sends nothing at all; its DC is among the events,
        // hence start 0.
        if (blocks[b].coded) WriteBlockEvents(blocks[b], 0, decision.levels[b]);
        take(&decision.blockBits[b]);
    }
    *runningQ = q;
    if (four) {
        ++stats->inter4vMbs;
    } else {
        ++stats->interMbs;
    }
    decision.kind = four ? kQuenverMbInter4V : (withQ ? kQuenverMbInterQuant : kQuenverMbInter);
    decision.quantizer = q;
    decision.cbp = (luma << 2) | cbpc;
    // With one vector the four entries repeat it, although just the first was sent.
    for (int k = 0; k < 4; ++k) {
        decision.mv[k][0] = blockVectors[k].x;
        decision.mv[k][1] = blockVectors[k].y;
    }
}

// Codes one picture, then decodes the very bytes it produced and takes the reconstruction and the
// next reference from the decoder. The encoder therefore predicts from what a decoder will have,
// and its own rounding cannot drift away from it. Open must have succeeded first.
bool Encoder::EncodeFrame(const YuvPicture& picture, std::vector<unsigned char>* out, FrameStats* stats,
                          std::string* error) {
    State& s = *state_;
    if (s.decoder == nullptr) {
        *error = "encoder not open";
        return false;
    }
    if (picture.width != s.settings.width || picture.height != s.settings.height) {
        *error = "picture size differs from the encoder's";
        return false;
    }
    *stats = FrameStats{};
    s.stats = stats;
    // Pads the picture to whole macroblocks, so the macroblock methods need no edge cases.
    s.source[0].Fill(picture.y.data(), picture.width, picture.width, picture.height);
    s.source[1].Fill(picture.u.data(), picture.chromaWidth(), picture.chromaWidth(), picture.chromaHeight());
    s.source[2].Fill(picture.v.data(), picture.chromaWidth(), picture.chromaWidth(), picture.chromaHeight());

    // Has to be asked before interSinceIntra is updated, since the type depends on the count up to
    // the previous picture.
    const uint32_t type = NextPictureType();
    const bool intra = type == kPictureIntra;
    s.interSinceIntra = intra ? 0 : s.interSinceIntra + 1;
    stats->pictureType = type;

    SetFifoBuffer(&s.fifo, s.bits.data(), int(s.bits.size()), 0, 0);
    // Cleared so that the single check after the macroblock loop speaks for this picture.
    s.fifo.lastError = 0;
    s.WriteHeader(type);
    s.headerBits = s.fifo.putBitPos;
    // Must equal the quantiser written in the header, because the first change is sent relative to
    // it.
    int q = s.settings.quantizer;
    // Intra and skipped macroblocks do not write their vectors and rely on these zeros when later
    // ones are predicted.
    if (!intra) std::memset(s.vectors.data(), 0, s.vectors.size() * sizeof(macroblockvec_t));
    for (int mby = 0; mby < s.mbRows; ++mby) {
        for (int mbx = 0; mbx < s.mbCols; ++mbx) {
            const uint32_t start = s.fifo.putBitPos;
            if (intra) {
                s.EncodeIntraMacroblock(mbx, mby, false, &q);
            } else {
                s.EncodeInterMacroblock(mbx, mby, mby == 0, &q);
            }
            // Set after the call, because the macroblock methods reset the whole decision first.
            s.decisions[std::size_t(mby * s.mbCols + mbx)].bits = s.fifo.putBitPos - start;
        }
    }
    // Padding to a byte boundary makes the division by 8 below exact.
    PutFifoToNextByteZero(&s.fifo);
    if (s.fifo.lastError != 0) {
        *error = "bit buffer overflow";
        return false;
    }
    out->assign(s.bits.begin(), s.bits.begin() + std::ptrdiff_t(s.fifo.putBitPos / 8));
    stats->bytes = out->size();

    unsigned char** planes = nullptr;
    int lumaStride = 0;
    int chromaStride = 0;
    const int result = H263DecompressFrame(s.decoder, out->data(), int(out->size()), &planes, &lumaStride,
                                           &chromaStride);
    if (result != kQuenverOk) {
        *error = "the library refused frame " + std::to_string(s.frameIndex) + " with result " + std::to_string(result);
        return false;
    }
    YuvPicture& recon = s.reconstruction;
    const int cw = recon.chromaWidth();
    const int ch = recon.chromaHeight();
    // The decoder's rows are lumaStride apart while ours are packed, so the copy goes row by row
    // and takes just the visible part.
    for (int y = 0; y < recon.height; ++y) {
        std::memcpy(&recon.y[std::size_t(y) * std::size_t(recon.width)], planes[0] + std::ptrdiff_t(y) * lumaStride,
                    std::size_t(recon.width));
    }
    for (int y = 0; y < ch; ++y) {
        std::memcpy(&recon.u[std::size_t(y) * std::size_t(cw)], planes[1] + std::ptrdiff_t(y) * chromaStride,
                    std::size_t(cw));
        std::memcpy(&recon.v[std::size_t(y) * std::size_t(cw)], planes[2] + std::ptrdiff_t(y) * chromaStride,
                    std::size_t(cw));
    }
    // Measured over the real picture size, so the padding up to whole macroblocks does not affect
    // the figure.
    stats->psnr[0] = Psnr(recon.y.data(), picture.y.data(), recon.y.size());
    stats->psnr[1] = Psnr(recon.u.data(), picture.u.data(), recon.u.size());
    stats->psnr[2] = Psnr(recon.v.data(), picture.v.data(), recon.v.size());
    // A disposable picture is never a reference: the next one predicts from the same frame.
    if (type != kPictureDisposable) {
        // Takes the full coded size, not the cropped reconstruction: prediction may use the
        // decoded samples beyond the visible edge, and the margin has to extend from the coded
        // edge.
        s.reference[0].Fill(planes[0], lumaStride, s.codedWidth, s.codedHeight);
        s.reference[1].Fill(planes[1], chromaStride, s.codedWidth / 2, s.codedHeight / 2);
        s.reference[2].Fill(planes[2], chromaStride, s.codedWidth / 2, s.codedHeight / 2);
    }
    // Advances after the picture has been accepted by the decoder; the header number and the intra
    // period follow it.
    ++s.frameIndex;
    // The object belongs to the caller and may be gone after the return.
    s.stats = nullptr;
    return true;
}

}  // namespace quenver::tools
