// Block layer: TCOEF events, inverse quantisation, zigzag placement and the inverse transform.
//
// Levels are at most 1024 in magnitude (version 1 long escape), so 2 * q * level + off stays
// far inside 32 bits before the clip to -2048..2047.
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <utility>

#include "base/bitstream_format.h"
#include "base/clamp.h"
#include "decoder/bit_reader.h"
#include "decoder/block_layer.h"
#include "decoder/decoder_instance.h"
#include "decoder/vlc_tables.h"
#include "quenver/decoder.h"
#include "quenver/motion.h"
#include "quenver/transform.h"

namespace quenver::detail {

namespace {

// Symbol assumed when the TCOEF decode fails (no such code, or the data ended): like any
// symbol above ESCAPE it gives last = 1, run = 0, level = 0, which ends the block.
constexpr int32_t kFailedTcoefSymbol = kTcoefEscape + 1;

struct Event {
    int last;
    int run;
    int level;
};

int SignExtend(uint32_t value, int bits) {
    const uint32_t half = 1u << (bits - 1);
    return int(value & (half - 1)) - int(value & half);
}

// The exact event decode: code from the tree, then the sign bit or the escape fields, each
// read with its own end-of-data check. Taken for codes the one-lookup table leaves out, for
// escapes, invalid codes and near the end of the data.
__attribute__((noinline)) Event DecodeEventExactly(BitReader& reader, int version) {
    int32_t symbol = kFailedTcoefSymbol;
    DecodeSymbol(reader, kTcoefTree, &symbol);
    if (symbol < kTcoefEscape) {
        const int magnitude = kTcoefLevelTable[symbol];
        const bool negative = reader.ReadBit() != 0;  // a missing sign bit counts as positive
        return {symbol >= kTcoefFirstLast ? 1 : 0, kTcoefRunTable[symbol], negative ? -magnitude : magnitude};
    }
    if (symbol != kTcoefEscape) return {1, 0, 0};
    if (version == 0) {
        // LAST (1), RUN (6), LEVEL (8, two's complement); too few bits read as all zero.
        const uint32_t v = reader.Read(15);
        return {int(v >> 14), int((v >> 8) & 63), SignExtend(v, 8)};
    }
    // Selector (1), then LAST (1), RUN (6) and LEVEL of 7 or 11 bits.
    if (reader.ReadBit() == 0) {
        const uint32_t v = reader.Read(14);
        return {int(v >> 13), int((v >> 7) & 63), SignExtend(v, 7)};
    }
    const uint32_t v = reader.Read(18);
    return {int(v >> 17), int((v >> 11) & 63), SignExtend(v, 11)};
}

// An event the one-lookup table leaves to a second look, decoded from a window of at least 32
// bits of which at least 26 lie before the end of the data (so every field is there): an
// escape, or a code of 12 bits. `bits` 0: no such code (left to the exact decode).
struct WindowEvent {
    uint32_t bits;
    uint32_t last;
    int run;
    int level;
};

__attribute__((noinline)) WindowEvent DecodeWindowEvent(uint64_t window, uint32_t entry, int version) {
    constexpr unsigned kEscapeBits = 7;
    if (entry == kTcoefFastEscape) {
        const uint64_t fields = window << kEscapeBits;
        if (version == 0) {
            const uint32_t v = uint32_t(fields >> (64 - 15));
            return {kEscapeBits + 15, v >> 14, int((v >> 8) & 63), SignExtend(v, 8)};
        }
        if ((fields >> 63) == 0) {
            const uint32_t v = uint32_t((fields << 1) >> (64 - 14));
            return {kEscapeBits + 15, v >> 13, int((v >> 7) & 63), SignExtend(v, 7)};
        }
        const uint32_t v = uint32_t((fields << 1) >> (64 - 18));
        return {kEscapeBits + 19, v >> 17, int((v >> 11) & 63), SignExtend(v, 11)};
    }
    const HuffDecodeEntry* e = LookupTree(kTcoefTree, uint32_t(window >> 32));
    if (e->length == 0 || e->symbol >= kTcoefEscape) return {0, 0, 0, 0};
    const int magnitude = kTcoefLevelTable[e->symbol];
    const bool negative = ((window << e->length) >> 63) != 0;
    return {uint32_t(e->length) + 1, e->symbol >= kTcoefFirstLast ? 1u : 0u, kTcoefRunTable[e->symbol],
            negative ? -magnitude : magnitude};
}

inline int Dequantize(int level, int q, int offset) {
    if (level == 0) return 0;
    if (level > 0) {
        const int value = 2 * q * level + offset;
        return value < 2047 ? value : 2047;
    }
    const int value = 2 * q * level - offset;
    return value > -2048 ? value : -2048;
}

// Events are read in groups: one load of the window at the group's position, then up to
// kGroupEntries table entries (one or two events each) from it with no refill and no end check
// between them (the loop over a group has a fixed count, so only the block's last event costs a
// misprediction). An escape starts a group of its own. Near the end of the data, and after an
// entry whose runs push past position 63, the events are read one at a time with every check.
constexpr int kGroupEntries = 4;
static_assert(kGroupEntries * kTcoefFastBits <= int(BitReader::kGroupBits), "a group's events lie in its window");

// The dequantised values of the table's levels (-12..12) at one quantiser, indexed by the
// signed level: 2 q LEVEL plus the offset of LEVEL's sign, 0 for LEVEL 0. At most 775 for the
// quantisers of the syntax, 0..31, so no clip; those come from a constant table. Another
// quantiser (a caller of the exported block functions) gets the same sums, made here.
struct LevelValues {
    static constexpr int kMaxLevel = 12;
    int values[2 * kMaxLevel + 1];
};

constexpr LevelValues MakeLevelValues(int q) {
    LevelValues v{};
    const unsigned offset = unsigned((q & 1) != 0 ? q : q - 1);
    for (int level = 1; level <= LevelValues::kMaxLevel; ++level) {
        const unsigned value = 2u * unsigned(q) * unsigned(level) + offset;  // wraps as the CPU does
        v.values[LevelValues::kMaxLevel + level] = int(value);
        v.values[LevelValues::kMaxLevel - level] = int(0u - value);
    }
    return v;
}

struct QuantizerValues {
    LevelValues byQuantizer[32];
};
constexpr QuantizerValues MakeQuantizerValues() {
    QuantizerValues t{};
    for (int q = 0; q < 32; ++q) t.byQuantizer[q] = MakeLevelValues(q);
    return t;
}
constexpr QuantizerValues kQuantizerValues = MakeQuantizerValues();

class TableValues {
public:
    explicit TableValues(int q) {
        if (q >= 0 && q < 32) {
            byLevel_ = kQuantizerValues.byQuantizer[q].values + LevelValues::kMaxLevel;
        } else {
            own_ = MakeLevelValues(q);
            byLevel_ = own_.values + LevelValues::kMaxLevel;
        }
    }
    TableValues(const TableValues&) = delete;
    TableValues& operator=(const TableValues&) = delete;
    const int* ByLevel() const { return byLevel_; }

private:
    const int* byLevel_;
    LevelValues own_;
};

// One event placed: its run skipped, its dequantised `value` stored at the scan position after
// the run. kMoreEvents while the block goes on, else what DecodeCoefficientsAt returns: the
// positions the block occupies after its last event, or -1 for a run past position 63.
constexpr int kMoreEvents = 0;
// PlaceEntry's result for an entry whose runs push past position 63: nothing is placed, and the
// events are read again one at a time, which finds the event that does and its bits.
constexpr int kReadOneByOne = -2;

__attribute__((always_inline)) inline int PlaceEvent(int& pos, int run, int value, bool last, int* coefficients) {
    pos += run;
    if (pos > 63) return -1;
    coefficients[kZigzagScan[pos]] = value;
    ++pos;
    // pos is 1..64 here, so a last event's result is never kMoreEvents: telling the compiler
    // lets the callers' test be `last` alone (on 32-bit ARM it built a flag from both).
    if (pos <= 0) __builtin_unreachable();
    return last ? pos : kMoreEvents;
}

// The events of one table entry placed, the first and then the last, whose position bounds
// both. An entry of one event has a first of RUN 0 and LEVEL 0: a 0 stored at the current
// position, which no event has taken yet, so every entry takes the same steps.
__attribute__((always_inline)) inline int PlaceEntry(int& pos, uint32_t entry, const int* values, int* coefficients) {
    const int final = pos + TcoefSpan(entry);
    if (final > 63) return kReadOneByOne;
    coefficients[kZigzagScan[pos + TcoefLeadRun(entry)]] = values[TcoefLeadLevel(entry)];
    coefficients[kZigzagScan[final]] = values[TcoefLevel(entry)];
    pos = final + 1;
    if (pos <= 0) __builtin_unreachable();  // as in PlaceEvent
    return TcoefLast(entry) ? pos : kMoreEvents;
}

// A group's window, consumed by table entries (1 to kTcoefFastBits bits, vlc_tables.cpp), and
// the read position `at` it advances. On a 32-bit target the window is two 32-bit halves, so
// each step is a shift below 32 of the pair (not the general 64-bit shift the compiler makes of
// `window <<= length` there), and the group's bits are counted apart from the 64-bit position.
#if UINTPTR_MAX > 0xFFFFFFFFu
struct GroupWindow {
    GroupWindow(uint64_t w, uint64_t& position) : window(w), at(position) {}
    // Lengths are below 64, so `& 63` changes nothing; it lets the compiler shift by the
    // entry's register as it is (the shift instruction takes the count modulo 64), one step
    // less on the chain from one entry's table load to the next.
    void Skip(unsigned length) {
        window <<= (length & 63);
        at += length;
    }
    unsigned Index() const { return unsigned(window >> (64 - kTcoefFastBits)); }
    uint64_t Position() const { return at; }
    void Finish() {}
    uint64_t window;
    uint64_t& at;
};
#else
struct GroupWindow {
    GroupWindow(uint64_t w, uint64_t& position) : high(uint32_t(w >> 32)), low(uint32_t(w)), at(position) {}
    void Skip(unsigned length) {
        high = (high << length) | (low >> (32 - length));
        low <<= length;
        used += length;
    }
    unsigned Index() const { return high >> (32 - kTcoefFastBits); }
    uint64_t Position() const { return at + used; }
    void Finish() { at += used; }
    uint32_t high, low;
    uint64_t& at;
    unsigned used = 0;
};
#endif

// Decodes events into coefficients from scan position `start`. Returns the number of scan
// positions the block occupies, or -1 when a run pushes past position 63 (the block is
// abandoned: nothing is transformed or written; the bits read stay consumed).
// `position`: the read position, at or beyond the reader's (whose bits before it count as read);
// on return, the position after the block. The reader is moved only when the block needs its
// checked reads; the caller seeks it to `position` before it reads through the reader again, so
// the blocks of a macroblock follow one another by position alone. `values`: TableValues at `q`.
int DecodeCoefficientsAt(BitReader& reader, uint64_t& position, int version, int q, const int* values, int start,
                         int* coefficients) {
    const int offset = (q & 1) != 0 ? q : q - 1;
    int pos = start;
    const uint64_t groupEnd = reader.GroupEnd();
    uint64_t at = position;  // a local, which the compiler keeps in registers
    while (at < groupEnd) {
        uint64_t window = reader.WindowAt(at);
        uint32_t entry = kTcoefFast.entries[window >> (64 - kTcoefFastBits)];
        if (TcoefLength(entry) == 0) {
            const WindowEvent e = DecodeWindowEvent(window, entry, version);
            if (e.bits == 0) break;  // no such code: the exact path
            at += e.bits;
            if (const int end = PlaceEvent(pos, e.run, Dequantize(e.level, q, offset), e.last != 0, coefficients);
                end != kMoreEvents) {
                position = at;
                return end;
            }
            continue;
        }
        GroupWindow group(window, at);
        int end = kMoreEvents;
        for (int k = 0; k < kGroupEntries; ++k) {
            const unsigned length = TcoefLength(entry);
            if (length == 0) break;  // an escape or a longer code: a group of its own
            end = PlaceEntry(pos, entry, values, coefficients);
            if (end != kMoreEvents) {
                if (end != kReadOneByOne) group.Skip(length);
                break;
            }
            group.Skip(length);
            entry = kTcoefFast.entries[group.Index()];
        }
        group.Finish();
        if (end == kReadOneByOne) break;
        if (end != kMoreEvents) {
            position = at;
            return end;
        }
    }
    // Near the end of the data, a code the table leaves out, or an entry to read again: one
    // event at a time through the reader's checked reads.
    reader.Seek(at);
    for (;;) {
        const Event e = DecodeEventExactly(reader, version);
        if (const int end = PlaceEvent(pos, e.run, Dequantize(e.level, q, offset), e.last != 0, coefficients);
            end != kMoreEvents) {
            position = reader.Position();
            return end;
        }
    }
}

// One block through the reader: from its position, which is left after the block.
int DecodeCoefficients(BitReader& reader, int version, int q, int start, int* coefficients) {
    uint64_t at = reader.Position();
    const TableValues values(q);
    const int n = DecodeCoefficientsAt(reader, at, version, q, values.ByLevel(), start, coefficients);
    reader.Seek(at);
    return n;
}

// Clears a coefficient block with vector stores (a zero initialiser of the array becomes
// `rep stos`, which costs about as much as decoding a short block).
using Vector4 = int32_t __attribute__((vector_size(16)));
union CoefficientBlock {
    Vector4 rows[16];
    int values[64];
};

// Sixteen separate stores: a loop is turned back into memset.
template <std::size_t... I>
inline void ClearRows(Vector4* rows, std::index_sequence<I...>) {
    ((rows[I] = Vector4{}), ...);
}

#if defined(__arm__) && defined(__ARM_PCS_VFP) && defined(__ARM_FP) && (__ARM_FP & 8)
// 32-bit ARM with hard-float VFP (the armhf baseline, NEON or not): the compiler makes 32 strd
// and their address arithmetic of the vector stores; eight zeroed VFP registers stored 64 bytes
// at a time by vstmia take 12 instructions. The block is 16-byte aligned (its Vector4 rows).
inline void Clear(CoefficientBlock& block) {
    int* p = block.values;
    asm volatile(
        "vmov d0, %1, %1\n\t"
        "vmov d1, %1, %1\n\t"
        "vmov d2, %1, %1\n\t"
        "vmov d3, %1, %1\n\t"
        "vmov d4, %1, %1\n\t"
        "vmov d5, %1, %1\n\t"
        "vmov d6, %1, %1\n\t"
        "vmov d7, %1, %1\n\t"
        "vstmia %0!, {d0-d7}\n\t"
        "vstmia %0!, {d0-d7}\n\t"
        "vstmia %0!, {d0-d7}\n\t"
        "vstmia %0!, {d0-d7}\n\t"
        : "+r"(p)
        : "r"(0)
        : "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7");
}
#else
inline void Clear(CoefficientBlock& block) { ClearRows(block.rows, std::make_index_sequence<16>()); }
#endif

}  // namespace

namespace {

// The inverse transform an inter block of `n` scan positions takes: DC only, the first ten
// positions, or all.
enum class InterKind { kNone, kDc, kTen, kFull };

inline InterKind KindOf(int n) {
    if (n < 0) return InterKind::kNone;  // abandoned
    if (n == 1) return InterKind::kDc;
    return n <= 9 ? InterKind::kTen : InterKind::kFull;
}

// Reads an inter block's events; its kind (kNone when not coded or abandoned).
InterKind ReadInterBlock(BitReader& reader, bool coded, int version, int quantizer, CoefficientBlock& block) {
    if (!coded) return InterKind::kNone;
    Clear(block);
    return KindOf(DecodeCoefficients(reader, version, quantizer, 0, block.values));
}

void TransformInter(const TransformDsp& dsp, InterKind kind, int* coefficients, short* output, int stride) {
    switch (kind) {
        case InterKind::kNone:
            break;
        case InterKind::kDc:
            dsp.invDct1FixedPoint(coefficients, output, stride);
            break;
        case InterKind::kTen:
            dsp.invDct10FixedPoint(coefficients, output, stride);
            break;
        case InterKind::kFull:
            dsp.invDctFixedPoint(coefficients, output, stride);
            break;
    }
}

// Two blocks of the same stride. Both beyond the DC shortcut go through a pair member: the
// ten-coefficient one when both allow it, else the full one, whose samples for a block with
// nothing beyond the first ten positions are the ten-coefficient member's (the other
// coefficients are zero; only the workspace, which nothing reads, differs).
void TransformInterPair(const TransformDsp& dsp, InterKind firstKind, CoefficientBlock& first, short* firstOutput,
                        InterKind secondKind, CoefficientBlock& second, short* secondOutput, int stride) {
    const auto paired = [](InterKind k) { return k == InterKind::kTen || k == InterKind::kFull; };
    if (!paired(firstKind) || !paired(secondKind)) {
        TransformInter(dsp, firstKind, first.values, firstOutput, stride);
        TransformInter(dsp, secondKind, second.values, secondOutput, stride);
        return;
    }
    const InvDctPairKernel pair = firstKind == InterKind::kTen && secondKind == InterKind::kTen
                                      ? dsp.invDct10FixedPointPair
                                      : dsp.invDctFixedPointPair;
    pair(first.values, firstOutput, second.values, secondOutput, stride);
}

// The intra blocks of one macroblock, read back to back: an uncoded block's DC through the
// reader, a coded block by position (DecodeCoefficientsAt), after which the reader is moved to
// the position only when it reads again or after the last block (Finish).
class IntraBlocks {
public:
    IntraBlocks(BitReader& reader, int version, int quantizer)
        : reader_(reader), version_(version), quantizer_(quantizer), values_(quantizer), at_(reader.Position()) {}

    // Reads a block: its DC, then its events when coded. An uncoded block is written at once
    // (its mean); true when `block` holds coefficients to transform.
    bool Read(bool coded, unsigned char* output, int stride, CoefficientBlock& block) {
        int dc;
        if (coded && at_ < reader_.GroupEnd()) {
            // The DC from the window at the position (48 bits or more lie before the end).
            dc = int(reader_.Window32At(at_) >> 24);
            at_ += 8;
        } else {
            Finish();
            dc = int(reader_.Read(8));
            at_ = reader_.Position();
        }
        if (dc == 255) dc = 128;
        if (!coded) {
            SetCurrfrmMean(output, stride, dc);
            return false;
        }
        Clear(block);
        block.values[0] = 8 * dc;
        synced_ = false;
        return DecodeCoefficientsAt(reader_, at_, version_, quantizer_, values_.ByLevel(), 1, block.values) >= 0;
    }
    // Moves the reader to the position after the blocks read.
    void Finish() {
        if (!synced_) reader_.Seek(at_);
        synced_ = true;
    }

private:
    BitReader& reader_;
    int version_;
    int quantizer_;
    TableValues values_;
    uint64_t at_;         // where the next block starts
    bool synced_ = true;  // the reader is at at_
};

void TransformIntraPair(const TransformDsp& dsp, bool firstReady, CoefficientBlock& first, unsigned char* firstOutput,
                        bool secondReady, CoefficientBlock& second, unsigned char* secondOutput, int stride) {
    if (firstReady && secondReady) {
        dsp.invDctFixedPointIntraPair(first.values, firstOutput, second.values, secondOutput, stride);
        return;
    }
    if (firstReady) dsp.invDctFixedPointIntra(first.values, firstOutput, stride);
    if (secondReady) dsp.invDctFixedPointIntra(second.values, secondOutput, stride);
}

}  // namespace

int ReadBlockLevels(BitReader& reader, int version, int start, int16_t* levels) {
    int pos = start;
    for (;;) {
        const Event e = DecodeEventExactly(reader, version);
        pos += e.run;
        if (pos > 63) return -1;
        levels[kZigzagScan[pos]] = int16_t(e.level);
        ++pos;
        if (e.last != 0) return pos;
    }
}

void DecodeInterBlock(BitReader& reader, const TransformDsp& dsp, bool coded, int version, int quantizer, short* output,
                      int stride) {
    CoefficientBlock block;
    TransformInter(dsp, ReadInterBlock(reader, coded, version, quantizer, block), block.values, output, stride);
}

void DecodeIntraBlock(BitReader& reader, const TransformDsp& dsp, bool coded, int version, int quantizer,
                      unsigned char* output, int stride) {
    CoefficientBlock block;
    IntraBlocks blocks(reader, version, quantizer);
    const bool ready = blocks.Read(coded, output, stride, block);
    blocks.Finish();
    if (ready) dsp.invDctFixedPointIntra(block.values, output, stride);
}

void DecodeIntraMacroblock(BitReader& reader, const TransformDsp& dsp, int version, int quantizer, int lumaCoded,
                           int chromaCoded, unsigned char* luma, unsigned char* cb, unsigned char* cr, int lumaStride,
                           int chromaStride) {
    CoefficientBlock a, b;
    IntraBlocks blocks(reader, version, quantizer);
    for (int row = 0; row < 2; ++row) {
        unsigned char* left = luma + std::ptrdiff_t(8 * row) * lumaStride;
        const bool first = blocks.Read((lumaCoded & (8 >> (2 * row))) != 0, left, lumaStride, a);
        const bool second = blocks.Read((lumaCoded & (4 >> (2 * row))) != 0, left + 8, lumaStride, b);
        TransformIntraPair(dsp, first, a, left, second, b, left + 8, lumaStride);
    }
    const bool first = blocks.Read((chromaCoded & 2) != 0, cb, chromaStride, a);
    const bool second = blocks.Read((chromaCoded & 1) != 0, cr, chromaStride, b);
    blocks.Finish();
    TransformIntraPair(dsp, first, a, cb, second, b, cr, chromaStride);
}

namespace {

// The inter blocks of one macroblock, read back to back by position (the reader is moved after
// the last with Finish). A block whose first event fails to decode reads nothing (a failed
// decode consumes nothing and ends the block with LEVEL 0 at position 0: a DC block of 0).
// Every later block of the macroblock then starts at the same position, decodes the same bits
// with the same table and fails the same way, recording the error already recorded: it is that
// DC block again, without the read.
class InterBlocks {
public:
    InterBlocks(BitReader& reader, int version, int quantizer)
        : reader_(reader),
          version_(version),
          quantizer_(quantizer),
          values_(quantizer),
          start_(reader.Position()),
          at_(start_) {}

    InterKind Read(bool coded, CoefficientBlock& block) {
        if (!coded) return InterKind::kNone;
        const uint64_t start = at_;
        Clear(block);
        if (start == failedAt_) return InterKind::kDc;
        const InterKind kind = KindOf(
            DecodeCoefficientsAt(reader_, at_, version_, quantizer_, values_.ByLevel(), 0, block.values));
        if (at_ == start) failedAt_ = start;
        return kind;
    }
    // The reader is at start_ while nothing is read (a block that reads nothing leaves it there).
    void Finish() {
        if (at_ != start_) reader_.Seek(at_);
    }

private:
    BitReader& reader_;
    int version_;
    int quantizer_;
    TableValues values_;
    uint64_t start_;                    // where the first block starts
    uint64_t at_;                       // where the next block starts
    uint64_t failedAt_ = ~uint64_t(0);  // where a block read nothing, if one did
};

}  // namespace

void DecodeInterMacroblock(BitReader& reader, const TransformDsp& dsp, int version, int quantizer, int lumaCoded,
                           int chromaCoded, short* residual) {
    CoefficientBlock a, b;
    InterBlocks blocks(reader, version, quantizer);
    for (int row = 0; row < 2; ++row) {
        short* left = residual + 128 * row;
        const InterKind first = blocks.Read((lumaCoded & (8 >> (2 * row))) != 0, a);
        const InterKind second = blocks.Read((lumaCoded & (4 >> (2 * row))) != 0, b);
        TransformInterPair(dsp, first, a, left, second, b, left + 8, 16);
    }
    const InterKind first = blocks.Read((chromaCoded & 2) != 0, a);
    const InterKind second = blocks.Read((chromaCoded & 1) != 0, b);
    blocks.Finish();
    TransformInterPair(dsp, first, a, residual + kResidualCb, second, b, residual + kResidualCr, 8);
}

void ReadMacroblockBlocks(BitReader& reader, int version, int quantizer, bool intra, int lumaCoded, int chromaCoded) {
    CoefficientBlock scratch;  // levels land here and are dropped
    InterBlocks blocks(reader, version, quantizer);
    const int pattern = (lumaCoded << 2) | (chromaCoded & 3);
    for (int b = 0; b < 6; ++b) {
        const bool coded = (pattern & (32 >> b)) != 0;
        if (!intra) {
            blocks.Read(coded, scratch);
            continue;
        }
        // The DC as IntraBlocks::Read takes it (from the window when 48 bits are left, where
        // this read succeeds too), then the events.
        reader.Read(8);
        if (coded) DecodeCoefficients(reader, version, quantizer, 1, scratch.values);
    }
    if (!intra) blocks.Finish();
}

}  // namespace quenver::detail

// The exported block functions read through a reader of their own; the decode tables are
// the shared constant ones the instance's support object points at.
void DecompressInterBlock(DecodeInstance_t* instance, long coded, fifo_t* fifo, int version, int quantizer,
                          short* output, int stride) {
    quenver::detail::BitReader reader(fifo);
    quenver::detail::DecodeInterBlock(reader, instance->transformDsp, coded != 0, version, quantizer, output, stride);
    reader.Store();
}

void DecompressIntraBlock(DecodeInstance_t* instance, long coded, fifo_t* fifo, int version, int quantizer,
                          unsigned char* output, int stride) {
    quenver::detail::BitReader reader(fifo);
    quenver::detail::DecodeIntraBlock(reader, instance->transformDsp, coded != 0, version, quantizer, output, stride);
    reader.Store();
}

namespace {

// Eight rows of eight copies of one byte, as one 8-byte store each (two word stores on 32-bit
// ARM): a memset call per row costs many times the stores.
template <std::size_t... R>
inline void FillRows(unsigned char* block, std::ptrdiff_t stride, uint64_t bytes, std::index_sequence<R...>) {
    ((std::memcpy(block + std::ptrdiff_t(R) * stride, &bytes, sizeof bytes)), ...);
}

}  // namespace

void SetCurrfrmMean(unsigned char* block, int stride, int value) {
    FillRows(block, stride, uint64_t(unsigned(value) & 255u) * 0x0101010101010101ull, std::make_index_sequence<8>());
}

void SetBlockMean(short* block, int stride, int value) {
    const short v = short(uint16_t(uint32_t(value)));
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) block[r * stride + c] = v;
    }
}

void SetBlockZero(short* block, int stride) { SetBlockMean(block, stride, 0); }

namespace {

void ClipRows(short* samples, int width, int rows, unsigned char* plane, int stride) {
    for (int r = 0; r < rows; ++r) {
        short* row = samples + r * width;
        for (int c = 0; c < width; c += 2) {
            const uint32_t packed = uint32_t(uint16_t(row[c])) | (uint32_t(uint16_t(row[c + 1])) << 16);
            const uint32_t clipped = quenver::detail::ClampPackedLanes(packed);
            row[c] = short(clipped & 0xFFFF);
            row[c + 1] = short(clipped >> 16);
            plane[r * stride + c] = uint8_t(clipped);
            plane[r * stride + c + 1] = uint8_t(clipped >> 16);
        }
    }
}

}  // namespace

void ClipMacroBlock(unsigned char* luma, unsigned char* cb, unsigned char* cr, short* samples, int lumaStride,
                    int chromaStride) {
    ClipRows(samples, 16, 16, luma, lumaStride);
    ClipRows(samples + quenver::detail::kResidualCb, 8, 8, cb, chromaStride);
    ClipRows(samples + quenver::detail::kResidualCr, 8, 8, cr, chromaStride);
}
