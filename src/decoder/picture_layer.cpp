// What happens to a macroblock: its header (COD, MCBPC, CBPY, DQUANT, vectors) is read here
// in stream order, then its blocks are reconstructed and predicted.
//
// Damaged data, decided once for every build: a failed MCBPC or CBPY decode (no such code,
// or the data ended) keeps the value last decoded in this picture, 0 at the start of each
// picture; a failed MCBPC decode ends a stuffing loop, so the loop always terminates.
//
// Work follows the data: a macroblock that reads no bit ends the picture. Only an exhausted
// reader lets that happen (every macroblock reads its COD bit or six intra DCs when the data
// allows), and then every later macroblock would repeat the same failed reads from the same
// position and state, recording the same error, so the picture's result is what decoding them
// all would give. The macroblocks from that one on keep what their buffer held (the picture
// fails and is dropped). With concealment on, decoding stops earlier, after the first
// macroblock that records an error (StopAtError), and the frame driver fills the rest.
//
// Without concealment, a picture is bound to fail from the first error on: the FIFO keeps the
// last error recorded and nothing in the picture clears it. The macroblocks after the one that
// recorded it are then read exactly as before, so the result, the error and read position left
// and the inspection records stay what decoding them would give, but nothing is reconstructed
// (no prediction, transform or copy): the picture is dropped, and its buffer keeps whatever
// it held there. Reading on costs a fraction of decoding, and runs of zero bits that every code
// fails on are taken at once (FailingZeroRun).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/bitstream_format.h"
#include "decoder/bit_reader.h"
#include "decoder/block_layer.h"
#include "decoder/inspect.h"
#include "decoder/vector_differences.h"
#include "decoder/picture_layer.h"
#include "decoder/vlc_tables.h"
#include "filter/deblock.h"
#include "motion/border_extension.h"
#include "motion/compensation.h"
#include "quenver/motion.h"

namespace quenver::detail {

namespace {

int ApplyDquant(BitReader& reader, int q) {
    q += kDquantChange[reader.Read(2)];
    if (q < 1) return 1;
    if (q > 31) return 31;
    return q;
}

struct Destinations {
    unsigned char* y;
    unsigned char* cb;
    unsigned char* cr;
};

Destinations MacroblockDestinations(unsigned char** planes, int x, int y, int lumaStride, int chromaStride) {
    return {planes[0] + ptrdiff_t(y) * lumaStride + x, planes[1] + ptrdiff_t(y / 2) * chromaStride + x / 2,
            planes[2] + ptrdiff_t(y / 2) * chromaStride + x / 2};
}

// The six intra blocks in stream order: luma 0..3 by CBPY bits 3..0, then Cb and Cr by CBPC.
void DecodeIntraBlocks(const DecodeInstance_t* instance, BitReader& reader, int version, int q, int cbpy, int cbpc,
                       const Destinations& d) {
    DecodeIntraMacroblock(reader, instance->transformDsp, version, q, cbpy, cbpc, d.y, d.cb, d.cr, instance->lumaStride,
                          instance->chromaStride);
}

// True when the macroblock that started at bit `start` (-1 for none) read nothing: the picture
// stops before the next one (see the top of the file).
inline bool ReadNothingSince(const BitReader& reader, int64_t start) { return int64_t(reader.Position()) == start; }

// Notes the first macroblock after which the FIFO holds an error (every read that fails
// records one): `mb`, which started at bit `start`. True when it notes it: the picture is then
// bound to fail, and the caller stops (concealment on: the frame driver fills the rest) or reads
// on without reconstructing (ReadOnlyAfterError).
inline bool StopAtError(DecodeInstance_t* instance, int mb, int64_t start) {
    if (__builtin_expect(instance->fifo->lastError == 0, 1) || instance->stopMacroblock >= 0) return false;
    instance->stopMacroblock = mb;
    instance->stopBit = uint32_t(start);
    return true;
}

// True when the macroblocks of a picture that is bound to fail are read without being
// reconstructed (always but for the tests' switch).
inline bool ReadOnlyAfterError(const DecodeInstance_t* instance) { return instance->reconstructFailing == 0; }

// One more than the most zeros a code of the list starts with, or 0 when a code is all zeros:
// a window that starts with that many zeros is no code of the list, whatever follows.
template <std::size_t N>
constexpr int ZerosNoCodeStartsWith(const HuffCodeSpec (&codes)[N]) {
    int most = 0;
    for (std::size_t k = 2; k + 1 < N; k += 2) {
        const int length = codes[k];
        const unsigned bits = uint16_t(codes[k + 1]);
        if (bits == 0) return 0;
        int width = 0;
        while ((bits >> width) != 0) ++width;
        if (length - width > most) most = length - width;
    }
    return most + 1;
}

constexpr int Larger(int a, int b) { return a > b ? a : b; }

// No MCBPC, CBPY, MVD or TCOEF code is all zeros, and none starts with kZeroWindowBits zeros
// (the MVD codes of 13 bits start with 10), so a window that starts with that many is no code of
// any of them: each lookup there records kQuenverErrorBadData and consumes nothing, whatever
// follows.
constexpr int kZeroWindowBits = Larger(Larger(Larger(ZerosNoCodeStartsWith(kMcbpcIntraCodes),
                                                     ZerosNoCodeStartsWith(kMcbpcInterCodes)),
                                              ZerosNoCodeStartsWith(kCbpyCodes)),
                                       Larger(ZerosNoCodeStartsWith(kMvdCodes), ZerosNoCodeStartsWith(kTcoefCodes)));
static_assert(ZerosNoCodeStartsWith(kMcbpcIntraCodes) > 0 && ZerosNoCodeStartsWith(kMcbpcInterCodes) > 0 &&
                  ZerosNoCodeStartsWith(kCbpyCodes) > 0 && ZerosNoCodeStartsWith(kMvdCodes) > 0 &&
                  ZerosNoCodeStartsWith(kTcoefCodes) > 0,
              "no code is all zeros");
static_assert(kZeroWindowBits == 11, "the MVD codes start with the most zeros, 10");

// The bits of a macroblock that starts with zeros and fails every code it reads (below): its COD
// in an inter picture, DQUANT (00) for the types with one, and six INTRADC values for intra
// ones; by the type its MCBPC carried over (inter pictures) or by intra MCBPC's bit 2.
constexpr int kIntraDcBits = 6 * 8;
constexpr int kInterZeroBits[5] = {1, 1 + 2, 1, 1 + kIntraDcBits, 1 + 2 + kIntraDcBits};
constexpr int IntraZeroBits(int32_t mcbpc) { return (mcbpc & 4) != 0 ? 2 + kIntraDcBits : kIntraDcBits; }

// In a picture bound to fail, read on without records: a macroblock whose bits start with
// `bits` + kZeroWindowBits zeros reads its fixed fields (COD 0: coded; DQUANT 00; INTRADC 0)
// and fails every code it reads (MCBPC and CBPY keep their values, the vectors' differences
// count as 0, each coded block ends at its first event), each failure recording
// kQuenverErrorBadData: it takes `bits` bits, and the next macroblock starts the same way in
// the same state but for a quantiser one lower (at least 1) after a DQUANT. Takes such
// macroblocks at once while the zeros last, at most `limit`, leaving the last kZeroWindowBits
// zeros to the macroblock reads, so that the end of the run is theirs, or none when the zeros
// run to the end of the data and only zeros lie past it (every window there is zero too);
// returns how many. Their types and vectors are not written: nothing reads them (no records,
// and the picture fails).
int FailingZeroRun(BitReader& reader, int bits, int limit) {
    // Zeros counted a group at a time (each group's bits lie before the end of the data), only
    // as far as the run can use them; the last bits of the data from the reader's window.
    const uint64_t start = reader.Position();
    const uint64_t enough = uint64_t(limit) * unsigned(bits) + kZeroWindowBits;
    uint64_t pos = start;
    int reserve = kZeroWindowBits;
    for (;;) {
        if (pos - start >= enough) break;
        if (pos >= reader.GroupEnd()) {
            reader.Seek(pos);  // more than kGroupBits bits held
            const uint64_t window = reader.Window();
            uint64_t zeros = window == 0 ? 64 : uint64_t(__builtin_clzll(window));
            if (zeros > BitReader::kGroupBits) zeros = BitReader::kGroupBits;
            if (zeros >= reader.Left()) {
                zeros = reader.Left();
                if (reader.ZerosPastData()) reserve = 0;
            }
            pos += zeros;
            break;
        }
        const uint64_t ahead = reader.WindowAt(pos) >> (64 - BitReader::kGroupBits);
        if (ahead != 0) {
            pos += unsigned(__builtin_clzll(ahead)) - (64 - BitReader::kGroupBits);
            break;
        }
        pos += BitReader::kGroupBits;
    }
    const int64_t usable = int64_t(pos - start) - reserve;
    const int64_t fit = usable > 0 ? usable / bits : 0;
    if (fit == 0) {
        if (reader.Position() != start) reader.Seek(start);
        return 0;
    }
    const int n = fit < limit ? int(fit) : limit;
    reader.Seek(start + uint64_t(n) * unsigned(bits));
    reader.Fail(kQuenverErrorBadData);
    return n;
}

// The quantiser after n DQUANT codes 00.
static_assert(kDquantChange[0] == -1, "DQUANT 00 lowers the quantiser by one");
inline int AfterZeroDquants(int q, int n) { return q - n > 1 ? q - n : 1; }

// What an intra picture carries from macroblock to macroblock: the quantiser and the MCBPC and
// CBPY last decoded (a failed decode keeps them).
struct IntraState {
    int q;
    int32_t mcbpc = 0;
    int32_t cbpy = 0;
};

// An intra macroblock's MCBPC (after any stuffing), CBPY and DQUANT.
void ReadIntraHeader(BitReader& reader, const CQuenverSupport* support, IntraState& s) {
    int32_t symbol = 0;
    while (DecodeSymbol(reader, support->mcbpcIntraTable, &symbol)) {
        if (symbol == kMcbpcIntraStuffing) continue;
        s.mcbpc = symbol;
        break;
    }
    DecodeSymbol(reader, support->cbpyTable, &s.cbpy);
    if ((s.mcbpc & 4) != 0) s.q = ApplyDquant(reader, s.q);
}

void RecordIntra(QuenverMacroblockInfo* records, int mb, const IntraState& s, uint32_t bits) {
    if (records == nullptr) return;
    RecordMacroblock(&records[mb], (s.mcbpc & 4) != 0 ? kQuenverMbIntraQuant : kQuenverMbIntra, s.q,
                     (s.cbpy << 2) | (s.mcbpc & 3), nullptr, false, bits);
}

// The rest of an intra picture bound to fail, from macroblock `mb`; `previousStart` is the first
// bit of the macroblock before (-1: none). Read as DecodeIntraPicture reads it, with the same
// records; nothing is reconstructed.
__attribute__((noinline, cold)) void ReadIntraRest(DecodeInstance_t* instance, BitReader& reader, int version,
                                                   IntraState& s, int mb, int64_t previousStart) {
    QuenverMacroblockInfo* records = InspectionRecords(instance);
    while (mb < instance->mbCount) {
        if (ReadNothingSince(reader, previousStart)) return;
        previousStart = reader.Position();
        if (records == nullptr) {
            if (const int n = FailingZeroRun(reader, IntraZeroBits(s.mcbpc), instance->mbCount - mb); n > 0) {
                if ((s.mcbpc & 4) != 0) s.q = AfterZeroDquants(s.q, n);
                mb += n;
                continue;
            }
        }
        ReadIntraHeader(reader, instance->support, s);
        ReadMacroblockBlocks(reader, version, s.q, true, s.cbpy, s.mcbpc & 3);
        RecordIntra(records, mb, s, uint32_t(reader.Position() - previousStart));
        ++mb;
    }
}

}  // namespace

int DecodeIntraPicture(DecodeInstance_t* instance, const PictureHeader_t* header, unsigned char** planes) {
    if (instance->codedHeight < 1) return kQuenverOk;
    const int lumaStride = instance->lumaStride;
    const int chromaStride = instance->chromaStride;
    BitReader reader(instance->fifo);
    const int version = int(header->version);
    QuenverMacroblockInfo* records = InspectionRecords(instance);
    uint8_t* quant = instance->mbQuant;
    IntraState s{int(header->quantizer)};
    int mb = 0;
    int64_t startBit = -1;  // of the macroblock before
    if (instance->fifo->lastError != 0 && ReadOnlyAfterError(instance)) {
        // An error the header left: the picture fails from its start.
        ReadIntraRest(instance, reader, version, s, 0, startBit);
        reader.Store();
        return kQuenverOk;
    }
    for (int y = 0; y < instance->codedHeight; y += 16) {
        for (int x = 0; x < instance->codedWidth; x += 16, ++mb) {
            if (ReadNothingSince(reader, startBit)) {
                reader.Store();
                return kQuenverOk;
            }
            startBit = reader.Position();
            ReadIntraHeader(reader, instance->support, s);
            if (quant != nullptr) quant[mb] = uint8_t(s.q);
            DecodeIntraBlocks(instance, reader, version, s.q, s.cbpy, s.mcbpc & 3,
                              MacroblockDestinations(planes, x, y, lumaStride, chromaStride));
            RecordIntra(records, mb, s, uint32_t(reader.Position() - startBit));
            if (StopAtError(instance, mb, startBit) && (instance->conceal != 0 || ReadOnlyAfterError(instance))) {
                if (instance->conceal == 0) ReadIntraRest(instance, reader, version, s, mb + 1, startBit);
                reader.Store();
                return kQuenverOk;
            }
        }
    }
    reader.Store();
    return kQuenverOk;
}

namespace {

// Neighbouring uncoded one-vector macroblocks of one row with the same vector, predicted
// together once the run ends; neighbouring whole rows predicted with one vector are gathered
// further into one prediction over the rows. Prediction reads only the reference, so deferring it changes no
// sample; every return from the picture flushes first. A zero-vector macroblock copies the
// reference's samples, so one whose samples both buffers already hold (its instance->mbSame
// entry is the stamp held_) is left as it is, and every copied one is stamped with this
// picture's stamp; nothing else is stamped, so any other prediction leaves its macroblocks
// unmarked without a store. Finish makes this picture's stamp the instance's.
class UncodedRuns {
public:
    UncodedRuns(DecodeInstance_t* instance, unsigned char* const* reference, unsigned char* const* planes)
        : instance_(instance),
          reference_(reference),
          planes_(planes),
          stamp_(NextSameStamp(instance)),
          held_(instance->sameStamp),
          anyHeld_(instance->anySame != 0),
          rowCopied_(instance->mbQuant != nullptr ? instance->rowCopied : nullptr) {
        if (rowCopied_ != nullptr)
            std::memset(rowCopied_, 0, std::size_t(instance->codedHeight / 16) * sizeof(uint16_t));
    }

    void Add(int mb, int x, int y, int n, int vx, int vy) {
        if (((x ^ end_) | (vx ^ vx_) | (vy ^ vy_)) != 0) {
            FlushRun();
            mb_ = mb;
            x_ = x;
            y_ = y;
            vx_ = vx;
            vy_ = vy;
        }
        count_ += n;
        end_ = x + 16 * n;
    }
    void EndRow() {
        if (count_ == instance_->codedWidth / 16) {
            if (rows_ != 0 && (y_ != rowsY_ + 16 * rows_ || vx_ != rowsVx_ || vy_ != rowsVy_)) FlushRows();
            if (rows_ == 0) {
                rowsMb_ = mb_;
                rowsY_ = y_;
                rowsVx_ = vx_;
                rowsVy_ = vy_;
            }
            ++rows_;
            count_ = 0;
            end_ = -1;
            return;
        }
        FlushRun();
    }
    // Before every return from the picture.
    void Finish() {
        FlushRun();
        FlushRows();
        instance_->sameStamp = stamp_;
        instance_->anySame = anyStamped_ ? 1 : 0;
    }

private:
    void FlushRun() {
        if (count_ == 0) return;
        if ((vx_ | vy_) == 0) {
            CopyChanged(mb_, x_, y_, count_);
        } else {
            PredictUncodedRun(instance_->motionDsp, reference_, x_, y_, count_, vx_, vy_, planes_,
                              instance_->lumaStride, instance_->chromaStride);
        }
        count_ = 0;
        end_ = -1;
    }
    // The zero-vector copy of `count` macroblocks of one row from macroblock mb (column x):
    // only the stretches not yet held by both buffers.
    __attribute__((noinline)) void CopyChanged(int mb, int x, int y, int count) {
        uint16_t* same = instance_->mbSame + mb;
        if (rowCopied_ != nullptr) rowCopied_[y / 16] = uint16_t(rowCopied_[y / 16] + count);
        if (!anyHeld_) {
            PredictUncodedRun(instance_->motionDsp, reference_, x, y, count, 0, 0, planes_, instance_->lumaStride,
                              instance_->chromaStride);
        } else if (!AllHeld(same, std::size_t(count))) {
            for (int k = 0; k < count;) {
                if (same[k] == held_) {
                    ++k;
                    continue;
                }
                int end = k + 1;
                while (end < count && same[end] != held_) ++end;
                PredictUncodedRun(instance_->motionDsp, reference_, x + 16 * k, y, end - k, 0, 0, planes_,
                                  instance_->lumaStride, instance_->chromaStride);
                k = end;
            }
        }
        Stamp(same, std::size_t(count));
    }
    // The marks four at a time through 64-bit words: the picture layer is built for the
    // target's baseline (no vector unit on armhf), and a skipped picture is mostly this.
    static constexpr uint64_t kLanes = 0x0001000100010001ull;
    bool AllHeld(const uint16_t* same, std::size_t n) const {
        const uint64_t held = held_ * kLanes;
        uint64_t differ = 0;
        std::size_t k = 0;
        for (; k + 4 <= n; k += 4) {
            uint64_t word;
            std::memcpy(&word, same + k, 8);
            differ |= word ^ held;
        }
        for (; k < n; ++k) differ |= uint64_t(same[k] ^ held_);
        return differ == 0;
    }
    bool AnyHeld(const uint16_t* same, std::size_t n) const {
        if (!anyHeld_) return false;
        int any = 0;
        for (std::size_t k = 0; k < n; ++k) any |= int(same[k] == held_);
        return any != 0;
    }
    void Stamp(uint16_t* same, std::size_t n) {
        const uint64_t stamp = stamp_ * kLanes;
        std::size_t k = 0;
        for (; k + 4 <= n; k += 4) std::memcpy(same + k, &stamp, 8);
        for (; k < n; ++k) same[k] = stamp_;
        anyStamped_ = true;
    }
    void FlushRows() {
        if (rows_ == 0) return;
        const int perRow = instance_->codedWidth / 16;
        uint16_t* same = instance_->mbSame + rowsMb_;
        const std::size_t n = std::size_t(rows_) * std::size_t(perRow);
        if (rowsVx_ != 0 || rowsVy_ != 0) {
            PredictMacroblockRows(instance_->motionDsp, reference_, rowsY_, rows_, instance_->codedWidth, rowsVx_,
                                  rowsVy_, planes_, instance_->lumaStride, instance_->chromaStride);
        } else if (anyHeld_ && AllHeld(same, n)) {
            Stamp(same, n);
            CountRows(perRow);
        } else if (!AnyHeld(same, n)) {
            CopyMacroblockRows(reference_, rowsY_, rows_, instance_->codedWidth, planes_, instance_->lumaStride,
                               instance_->chromaStride);
            Stamp(same, n);
            CountRows(perRow);
        } else {
            for (int r = 0; r < rows_; ++r) CopyChanged(rowsMb_ + r * perRow, 0, rowsY_ + 16 * r, perRow);
        }
        rows_ = 0;
    }
    // The gathered rows all copied, for the post-filter's counts.
    void CountRows(int perRow) {
        if (rowCopied_ == nullptr) return;
        for (int r = 0; r < rows_; ++r) rowCopied_[rowsY_ / 16 + r] = uint16_t(rowCopied_[rowsY_ / 16 + r] + perRow);
    }

    DecodeInstance_t* instance_;
    unsigned char* const* reference_;
    unsigned char* const* planes_;
    int mb_ = 0, x_ = 0, y_ = 0, count_ = 0, vx_ = 0, vy_ = 0;  // the run in the current row
    int end_ = -1;  // the column after the run, -1 for none: the next macroblock joins it there
    int rowsMb_ = 0, rowsY_ = 0, rows_ = 0, rowsVx_ = 0, rowsVy_ = 0;  // whole rows gathered, their vector
    // The stamps of the macroblocks this picture copies and of those both buffers hold, and
    // whether any entry is held_ or stamp_.
    uint16_t stamp_;
    uint16_t held_;
    bool anyHeld_;
    // With the post-filter on: the copied macroblocks of each row (DecodeInstance_t::rowCopied).
    uint16_t* rowCopied_;
    bool anyStamped_ = false;
};

// The reference's margins are filled on the first prediction that may read them, only the
// parts it may read. Only a macroblock on the picture's edge can: a vector moves a block by at
// most 16 samples (8 in chroma) and the half sample reads one more to the right or below, so
// every other macroblock reads inside the picture; on the edge, the margin beside it only
// with a vector towards it (the chroma vector goes the way of the luma vectors or is zero).
// Pictures of skipped macroblocks, or of vectors that stay inside, never fill them. The rows
// above and below take the sides' margins along into the corners, so both sides are filled
// with or before them.
class ReferenceMargins {
public:
    ReferenceMargins(const DecodeInstance_t* instance, unsigned char* const* reference)
        : instance_(instance),
          reference_(reference),
          lastX_(unsigned(instance->codedWidth) - 16),
          lastY_(unsigned(instance->codedHeight) - 16) {}

    // Before the macroblocks of the row at y.
    void StartRow(int y) {
        const bool edgeRow = y == 0 || unsigned(y) == lastY_;
        inside_ = filled_ == kMarginAll ? ~0u : edgeRow ? 0u : lastX_ - 1;
    }
    // Inline only what every macroblock passes through: nothing left to fill, or inside (x - 1
    // below inside_: not in the first or last column of a row that is not the first or last).
    void BeforePrediction(int x, int y, const macroblockvec_t& vectors, int count) {
        if (unsigned(x) - 1 < inside_) return;
        OnEdge(x, y, vectors, count);
    }

private:
    __attribute__((noinline)) void OnEdge(int x, int y, const macroblockvec_t& vectors, int count) {
        const int w = instance_->codedWidth;
        const int h = instance_->codedHeight;
        unsigned parts = 0;
        for (int k = 0; k < count; ++k) {
            const auto& mv = vectors.mv[k];
            if (mv.x < 0 && x == 0) parts |= kMarginLeft;
            if (mv.x > 0 && x + 16 == w) parts |= kMarginRight;
            if (mv.y < 0 && y == 0) parts |= kMarginTop;
            if (mv.y > 0 && y + 16 == h) parts |= kMarginBottom;
        }
        parts &= ~filled_;
        if (parts != 0) Fill(parts);
        if (filled_ == kMarginAll) inside_ = ~0u;
    }

    void Fill(unsigned parts) {
        if ((parts & (kMarginTop | kMarginBottom)) != 0) parts |= (kMarginLeft | kMarginRight) & ~filled_;
        const int w = instance_->codedWidth;
        const int h = instance_->codedHeight;
        FillPlaneMargins(reference_[0], w, h, instance_->lumaStride, parts);
        FillPlaneMargins(reference_[1], w / 2, h / 2, instance_->chromaStride, parts);
        FillPlaneMargins(reference_[2], w / 2, h / 2, instance_->chromaStride, parts);
        filled_ |= parts;
    }

    const DecodeInstance_t* instance_;
    unsigned char* const* reference_;
    unsigned lastX_;  // of the last column's and row's macroblocks
    unsigned lastY_;
    unsigned filled_ = 0;  // kMargin* parts
    unsigned inside_ = 0;  // for the row (StartRow): every x - 1 below it is inside
};

// COD 0, MCBPC (other than stuffing) and CBPY at once from the window, when the reader is in
// its fast zone: at least 26 bits are left there, more than the 16 of the longest such header,
// so no code can run past the data and each read would succeed as the separate ones do. False
// (nothing consumed) for anything else: COD 1, stuffing, a code that does not exist, or too
// little data; the separate reads then decide.
static_assert(BitReader::kFastBits >= 1 + 9 + 6, "COD, MCBPC and CBPY fit the fast zone");
static_assert(int(BitReader::kFastBits) >= kUncodedInterBits + kMvdPairBits,
              "an uncoded one-vector header and its two differences fit the fast zone");

bool ReadCodedHeader(BitReader& reader, const CQuenverSupport* support, int32_t* mcbpc, int32_t* cbpy) {
    if (!reader.FillFast()) return false;
    const uint64_t window = reader.Window();
    if ((window >> 63) != 0) return false;
    const HuffDecodeEntry* m = LookupTree(support->mcbpcInterTable, uint32_t((window << 1) >> 32));
    if (m->length == 0 || m->symbol == kMcbpcInterStuffing) return false;
    const unsigned used = 1 + unsigned(m->length);
    const HuffDecodeEntry* c = LookupTree(support->cbpyTable, uint32_t((window << used) >> 32));
    if (c->length == 0) return false;
    reader.Skip(used + unsigned(c->length));
    *mcbpc = m->symbol;
    *cbpy = c->symbol;
    return true;
}

// The number of skipped macroblocks whose COD bits (1) come next, at most `limit`: leading
// ones of the window, only as far as the data goes.
int SkippedAhead(BitReader& reader, int limit) {
    reader.Fill();
    const uint64_t left = reader.Left();
    const int visible = int(left < 32 ? left : 32);
    const uint32_t ones = uint32_t(~reader.Window() >> 32);
    int n = ones == 0 ? 32 : __builtin_clz(ones);
    if (n > visible) n = visible;
    return n < limit ? n : limit;
}

// SameVectorRun's macroblocks mb .. mb + n - 1 (from column `column`) of a row after the first:
// how many of them, in order, have predictor (vx, vy), each then taking that vector. The median
// is left out where the macroblock above has the one vector (vx, vy) (the median of v, v and
// anything is v). Out of line, so that the loop keeps its values in registers.
__attribute__((noinline)) int TakeSameVectorBelow(int mb, int column, int perRow, int n, int32_t vx, int32_t vy,
                                                  int16_t* types, macroblockvec_t* vectors) {
    int k = 0;
    for (; k < n; ++k) {
        const int m = mb + k;
        const auto& a = vectors[m - perRow].mv[0];
        if (types[m - perRow] == kInter4V || a.x != vx || a.y != vy) {
            int px;
            int py;
            PredictVectorAt(m, column + k, perRow, 0, 0, types, vectors, &px, &py);
            if (px != vx || py != vy) break;
        }
        types[m] = kInter;
        vectors[m].mv[0].x = vx;
        vectors[m].mv[0].y = vy;
    }
    return k;
}

// The inter picture's macroblock loop over the paths below, each of which decodes the
// macroblocks it takes at `mb` (column x, row y) and returns how many, 0 when the next bits are
// not its case (nothing read). q, mcbpc and cbpy carry over from macroblock to macroblock: a
// failed MCBPC or CBPY decode keeps the value last decoded.
class InterPicture {
public:
    InterPicture(DecodeInstance_t* instance, const PictureHeader_t* header, unsigned char** planes,
                 unsigned char** reference, BitReader& reader, UncodedRuns& runs, ReferenceMargins& margins)
        : instance_(instance),
          reader_(reader),
          planes_(planes),
          reference_(reference),
          records_(InspectionRecords(instance)),
          types_(instance->mbType),
          vectors_(instance->mbVectors),
          residual_(instance->mbResidual),
          lumaStride_(instance->lumaStride),
          chromaStride_(instance->chromaStride),
          quant_(instance->mbQuant),
          version_(int(header->version)),
          q_(int(header->quantizer)),
          runs_(runs),
          margins_(margins) {}

    // The commonest coded macroblock, one vector and no coded blocks, with both differences in
    // one lookup: in the fast zone each read would succeed as the separate ones of Coded do, so
    // the result is theirs.
    __attribute__((always_inline)) bool UncodedOneVector(int mb, int x, int y, long firstRow) {
        if (!reader_.FillFast()) return false;
        const uint64_t window = reader_.Window();
        const uint32_t pair = kMvdPair.entries[(window << kUncodedInterBits) >> (64 - kMvdPairBits)];
        if ((window >> (64 - kUncodedInterBits)) != kUncodedInterPrefix || pair == 0) return false;
        const uint32_t startBit = reader_.Position();
        reader_.Skip(unsigned(kUncodedInterBits) + (pair & 255));
        mcbpc_ = 0;
        cbpy_ = 15;
        types_[mb] = kInter;
        if (quant_ != nullptr) quant_[mb] = uint8_t(q_);
        SetOneVector(instance_, mb, x / 16, firstRow, int8_t(pair >> 8), int8_t(pair >> 16));
        margins_.BeforePrediction(x, y, vectors_[mb], 1);
        const auto& mv = vectors_[mb].mv[0];
        runs_.Add(mb, x, y, 1, mv.x, mv.y);
        if (records_ != nullptr) {
            RecordMacroblock(&records_[mb], kQuenverMbInter, q_, 0, &vectors_[mb], false,
                             reader_.Position() - startBit);
        }
        return true;
    }

    // After an uncoded one-vector macroblock (mb - 1, its vector v set), the following ones of
    // the row, at most `limit`, that are uncoded with differences of zero and whose predictor
    // is v, so that their vector is v too; returns how many, each decoded as UncodedOneVector
    // would. Their headers are first counted against the repeated header, a load at a time
    // while the data lasts for one (else none are taken: the path above decides), then a
    // median is left out where the macroblock above has the one vector v (the median of v, v
    // and anything is v; in the first row the predictor is the left vector alone).
    // The loop enters it only when the next bits are two such headers (SameVectorNext, right
    // after UncodedOneVector).
    __attribute__((always_inline)) int SameVectorRun(int mb, int x, int y, long firstRow, int limit) {
        constexpr int kPerLoad = int(BitReader::kGroupBits) / kSameVectorBits;
        static_assert(kPerLoad >= 1 && kPerLoad <= 64 / kSameVectorBits, "a load holds whole headers");
        constexpr uint64_t kRepeated = [] {
            uint64_t bits = 0;
            for (int k = 0; k < 64 / kSameVectorBits; ++k) bits = (bits << kSameVectorBits) | kSameVectorHeader;
            return bits << (64 % kSameVectorBits);
        }();
        const uint64_t start = reader_.Position();
        uint64_t pos = start;
        int n = 0;
        while (n < limit && pos < reader_.GroupEnd()) {
            const uint64_t differ = reader_.WindowAt(pos) ^ kRepeated;
            int c = differ == 0 ? kPerLoad : __builtin_clzll(differ) / kSameVectorBits;
            if (c > kPerLoad) c = kPerLoad;
            n += c;
            pos += uint64_t(c) * kSameVectorBits;
            if (c < kPerLoad) break;
        }
        if (n > limit) n = limit;
        if (n == 0) return 0;

        const int perRow = instance_->codedWidth / 16;
        int16_t* types = types_;
        macroblockvec_t* vectors = vectors_;
        const int32_t vx = vectors[mb - 1].mv[0].x;
        const int32_t vy = vectors[mb - 1].mv[0].y;
        int k = 0;
        if (firstRow == 0) {
            k = TakeSameVectorBelow(mb, x / 16, perRow, n, vx, vy, types, vectors);
            if (k == 0) return 0;
        } else {
            for (; k < n; ++k) {
                types[mb + k] = kInter;
                vectors[mb + k].mv[0].x = vx;
                vectors[mb + k].mv[0].y = vy;
            }
        }
        if (quant_ != nullptr) std::memset(quant_ + mb, q_, std::size_t(k));
        if (records_ != nullptr) {
            for (int j = 0; j < k; ++j) {
                RecordMacroblock(&records_[mb + j], kQuenverMbInter, q_, 0, &vectors[mb + j], false,
                                 uint32_t(kSameVectorBits));
            }
        }
        // Consumed a few headers at a time: a Fill makes at least 32 bits visible.
        static_assert(4 * kSameVectorBits <= 32, "four headers are visible after a Fill");
        for (int left = k; left > 0; left -= 4) {
            reader_.Fill();
            reader_.Skip(unsigned((left < 4 ? left : 4) * kSameVectorBits));
        }
        // Any of them on the top or bottom edge, the last on the right one.
        margins_.BeforePrediction(x + 16 * (k - 1), y, vectors[mb + k - 1], 1);
        runs_.Add(mb, x, y, k, vx, vy);
        return k;
    }

    // True when the window's next bits are two uncoded headers with differences of zero (a run
    // of one is left to the path above).
    bool SameVectorNext() const {
        static_assert(32 - (kUncodedInterBits + kMvdPairBits) >= 2 * kSameVectorBits,
                      "two headers stay visible after UncodedOneVector");
        constexpr unsigned kTwo = (kSameVectorHeader << kSameVectorBits) | kSameVectorHeader;
        return (reader_.Window() >> (64 - 2 * kSameVectorBits)) == kTwo;
    }

    // Skipped macroblocks (COD 1) in a run, at most `limit`: their vectors stay 0, their type
    // INTER.
    __attribute__((always_inline)) int SkippedRun(int mb, int x, int y, int limit) {
        const int n = SkippedAhead(reader_, limit);
        if (n == 0) return 0;
        // One loop per array, so the common case (no records, no quantiser record) is a
        // plain store loop whatever the compiler decides for the rest of the picture's loop.
        int16_t* types = types_ + mb;
        for (int k = 0; k < n; ++k) types[k] = kInter;
        if (quant_ != nullptr) std::memset(quant_ + mb, q_, std::size_t(n));
        RecordSkipped(mb, n, 1);
        reader_.Skip(unsigned(n));
        runs_.Add(mb, x, y, n, 0, 0);
        return n;
    }

    // Any other macroblock, its header read code by code: one skipped after stuffing, an intra
    // one or an inter one. kQuenverOk, or kQuenverErrorMacroblockType for a type outside 0..4.
    __attribute__((always_inline)) int Coded(int mb, int x, int y, long firstRow) {
        const uint32_t startBit = reader_.Position();
        if (!ReadCodedHeader(reader_, instance_->support, &mcbpc_, &cbpy_) && ReadHeaderCodes()) {
            types_[mb] = kInter;  // skipped after stuffing
            if (quant_ != nullptr) quant_[mb] = uint8_t(q_);
            runs_.Add(mb, x, y, 1, 0, 0);
            RecordSkipped(mb, 1, reader_.Position() - startBit);
            return kQuenverOk;
        }
        const int type = EnterType(mb);
        if (type < 0) return kQuenverErrorMacroblockType;
        if (quant_ != nullptr) quant_[mb] = uint8_t(q_);
        if (type >= kIntra) {
            Intra(mb, x, type, startBit);
        } else {
            Inter(mb, x, y, firstRow, type, startBit);
        }
        return kQuenverOk;
    }

    void StartRow(int y) {
        margins_.StartRow(y);
        row_ = MacroblockDestinations(planes_, 0, y, lumaStride_, chromaStride_);
    }

    // The rest of a picture bound to fail, from macroblock `mb`; `previousStart` is the first
    // bit of the macroblock before (-1: none). Each macroblock is read as the paths above read
    // it, with the same records, so the result, the error and the read position left are
    // theirs; nothing is reconstructed. Returns what DecodeInterPicture does.
    // Out of line and cold: an undamaged picture never comes here.
    __attribute__((noinline, cold)) int ReadRest(int mb, int64_t previousStart) {
        const int perRow = instance_->codedWidth / 16;
        const int count = instance_->mbCount;
        while (mb < count) {
            if (ReadNothingSince(reader_, previousStart)) return kQuenverOk;
            const uint32_t startBit = reader_.Position();
            previousStart = startBit;
            if (records_ == nullptr) {
                const int type = mcbpc_ / 4;  // 0..4 from the table; anything else is left to the reads
                const int bits = type >= kInter && type <= kIntraQ ? kInterZeroBits[type] : 0;
                if (const int n = bits != 0 ? FailingZeroRun(reader_, bits, count - mb) : 0; n > 0) {
                    if (type == kInterQ || type == kIntraQ) q_ = AfterZeroDquants(q_, n);
                    mb += n;
                    continue;
                }
            }
            if (const int n = SkippedAhead(reader_, count - mb); n > 0) {
                for (int k = 0; k < n; ++k) types_[mb + k] = kInter;
                RecordSkipped(mb, n, 1);
                reader_.Skip(unsigned(n));
                mb += n;
                continue;
            }
            // The header code by code (ReadCodedHeader is the loop's shortcut for the same).
            if (ReadHeaderCodes()) {
                types_[mb] = kInter;  // skipped after stuffing
                RecordSkipped(mb, 1, reader_.Position() - startBit);
                ++mb;
                continue;
            }
            const int type = EnterType(mb);
            if (type < 0) return kQuenverErrorMacroblockType;
            if (type >= kIntra) {
                ReadMacroblockBlocks(reader_, version_, q_, true, cbpy_, mcbpc_ & 3);
                RecordIntra(mb, type, startBit);
            } else {
                ReadMotionVectors(reader_, instance_, mb, mb % perRow, mb < perRow ? 1 : 0);
                const int cbp = 15 - cbpy_;
                ReadMacroblockBlocks(reader_, version_, q_, false, cbp, mcbpc_ & 3);
                RecordInter(mb, type, cbp, startBit);
            }
            ++mb;
        }
        return kQuenverOk;
    }

    void EndRow() { runs_.EndRow(); }
    // Before every return from the picture.
    void Finish() {
        runs_.Finish();
        reader_.Store();
    }

private:
    // The macroblock type MCBPC gave, entered for `mb`, and the quantiser after its DQUANT;
    // -1 for a type outside 0..4.
    __attribute__((always_inline)) int EnterType(int mb) {
        const int type = mcbpc_ / 4;
        types_[mb] = int16_t(type);
        if (type < kInter || type > kIntraQ) return -1;
        if (type == kInterQ || type == kIntraQ) q_ = ApplyDquant(reader_, q_);
        return type;
    }

    // The inspection records of the macroblocks read: `n` skipped ones of `bits` each; an intra
    // or inter one that started at `startBit`.
    __attribute__((always_inline)) void RecordSkipped(int mb, int n, uint32_t bits) {
        if (records_ == nullptr) return;
        for (int k = 0; k < n; ++k) RecordMacroblock(&records_[mb + k], kQuenverMbSkipped, q_, 0, nullptr, false, bits);
    }
    __attribute__((always_inline)) void RecordIntra(int mb, int type, uint32_t startBit) {
        if (records_ == nullptr) return;
        RecordMacroblock(&records_[mb], type == kIntraQ ? kQuenverMbIntraQuant : kQuenverMbIntra, q_,
                         (cbpy_ << 2) | (mcbpc_ & 3), nullptr, false, reader_.Position() - startBit);
    }
    __attribute__((always_inline)) void RecordInter(int mb, int type, int cbp, uint32_t startBit) {
        if (records_ == nullptr) return;
        // Kinds 1..3 follow types 0..2.
        RecordMacroblock(&records_[mb], type + kQuenverMbInter, q_, (cbp << 2) | (mcbpc_ & 3), &vectors_[mb],
                         type == kInter4V, reader_.Position() - startBit);
    }

    // COD, stuffing, MCBPC and CBPY one code at a time; true for COD 1 (skipped).
    __attribute__((always_inline)) bool ReadHeaderCodes() {
        const CQuenverSupport* support = instance_->support;
        for (;;) {
            if (reader_.ReadBit() != 0) return true;  // COD; a missing bit counts as 0 (coded)
            int32_t symbol = 0;
            if (!DecodeSymbol(reader_, support->mcbpcInterTable, &symbol)) break;
            if (symbol == kMcbpcInterStuffing) continue;
            mcbpc_ = symbol;
            break;
        }
        DecodeSymbol(reader_, support->cbpyTable, &cbpy_);
        return false;
    }

    // A one-vector macroblock's two differences in one lookup when both codes fit it (small
    // differences, the common case) and the reader is in its fast zone, so that the separate
    // reads would succeed with the same codes: then the vector is theirs. Anything else through
    // ReadMotionVectors.
    __attribute__((always_inline)) void ReadVectors(int mb, int x, long firstRow, int type) {
        static_assert(int(BitReader::kFastBits) >= kMvdPairBits, "a pair's bits fit the fast zone");
        if (type != kInter4V && reader_.FillFast()) {
            if (const uint32_t pair = kMvdPair.entries[reader_.Window() >> (64 - kMvdPairBits)]; pair != 0) {
                reader_.Skip(pair & 255);
                SetOneVector(instance_, mb, x / 16, firstRow, int8_t(pair >> 8), int8_t(pair >> 16));
                return;
            }
        }
        ReadMotionVectors(reader_, instance_, mb, x / 16, firstRow);
    }

    // The macroblock at column x of the row StartRow set.
    Destinations At(int x) const { return {row_.y + x, row_.cb + x / 2, row_.cr + x / 2}; }

    __attribute__((always_inline)) void Intra(int mb, int x, int type, uint32_t startBit) {
        if (quant_ != nullptr) quant_[mb] |= kDeblockEdgesInside;
        DecodeIntraBlocks(instance_, reader_, version_, q_, cbpy_, mcbpc_ & 3, At(x));
        RecordIntra(mb, type, startBit);
    }

    __attribute__((always_inline)) void Inter(int mb, int x, int y, long firstRow, int type, uint32_t startBit) {
        ReadVectors(mb, x, firstRow, type);
        margins_.BeforePrediction(x, y, vectors_[mb], type == kInter4V ? 4 : 1);
        const int cbp = 15 - cbpy_;
        if (type != kInter4V && cbp == 0 && (mcbpc_ & 3) == 0) {
            const auto& mv = vectors_[mb].mv[0];
            runs_.Add(mb, x, y, 1, mv.x, mv.y);
        } else {
            if (quant_ != nullptr) quant_[mb] |= kDeblockEdgesInside;
            DecodeInterMacroblock(reader_, instance_->transformDsp, version_, q_, cbp, mcbpc_ & 3, residual_);
            const Destinations d = At(x);
            MotionCompensation(instance_->motionDsp, mb, x, y, types_, vectors_, reference_, d.y, d.cb, d.cr, residual_,
                               lumaStride_, chromaStride_, unsigned(cbp) | (unsigned(mcbpc_ & 3) << 4));
        }
        RecordInter(mb, type, cbp, startBit);
    }

    DecodeInstance_t* instance_;
    BitReader& reader_;
    unsigned char** planes_;
    unsigned char** reference_;
    QuenverMacroblockInfo* records_;
    int16_t* types_;
    macroblockvec_t* vectors_;
    short* residual_;
    int lumaStride_;
    int chromaStride_;
    Destinations row_{};  // the row's first macroblock
    uint8_t* quant_;      // the post-filter's record of each macroblock's quantiser, when on
    int version_;
    int q_;
    int32_t mcbpc_ = 0;
    int32_t cbpy_ = 0;
    UncodedRuns& runs_;
    ReferenceMargins& margins_;
};

}  // namespace

int DecodeInterPicture(DecodeInstance_t* instance, const PictureHeader_t* header, unsigned char** planes,
                       unsigned char** reference) {
    if (instance->codedHeight < 1) return kQuenverOk;
    const int width = instance->codedWidth;
    BitReader reader(instance->fifo);
    UncodedRuns runs(instance, reference, planes);
    ReferenceMargins margins(instance, reference);
    InterPicture picture(instance, header, planes, reference, reader, runs, margins);
    long firstRow = 1;
    int mb = 0;
    if (instance->fifo->lastError != 0 && ReadOnlyAfterError(instance)) {
        // An error the header left: the picture fails from its start.
        const int result = picture.ReadRest(0, -1);
        picture.Finish();
        return result;
    }
    for (int y = 0; y < instance->codedHeight; y += 16, firstRow = 0) {
        picture.StartRow(y);
        for (int x = 0; x < width;) {
            if (picture.UncodedOneVector(mb, x, y, firstRow)) {
                ++mb;
                x += 16;
                if (x == width || !picture.SameVectorNext()) continue;
                if (const int n = picture.SameVectorRun(mb, x, y, firstRow, (width - x) / 16); n > 0) {
                    mb += n;
                    x += 16 * n;
                }
                continue;
            }
            if (const int n = picture.SkippedRun(mb, x, y, (width - x) / 16); n > 0) {
                mb += n;
                x += 16 * n;
                continue;
            }
            // Only this path can record an error or read nothing: the ones above take only
            // bits they have seen, so the checks after a macroblock come here alone.
            const int64_t start = reader.Position();
            if (const int result = picture.Coded(mb, x, y, firstRow); result != kQuenverOk) {
                if (instance->stopMacroblock < 0) {
                    instance->stopMacroblock = mb;
                    instance->stopBit = uint32_t(start);
                }
                picture.Finish();
                return result;
            }
            if (StopAtError(instance, mb, start) && (instance->conceal != 0 || ReadOnlyAfterError(instance))) {
                const int result = instance->conceal != 0 ? kQuenverOk : picture.ReadRest(mb + 1, start);
                picture.Finish();
                return result;
            }
            if (ReadNothingSince(reader, start)) {
                picture.Finish();
                return kQuenverOk;
            }
            ++mb;
            x += 16;
        }
        picture.EndRow();
    }
    picture.Finish();
    return kQuenverOk;
}

}  // namespace quenver::detail
