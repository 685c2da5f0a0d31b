// The five H.263 code lists, the TCOEF run/level tables and their decode trees.
//
// The trees have the layout of BuildHuffDecodeTable's, but are built at compile time from the
// code lists and live in read-only data: every decoder instance shares them and opening one
// builds nothing.
#ifndef QUENVER_DECODER_VLC_TABLES_H
#define QUENVER_DECODER_VLC_TABLES_H

#include <cstdint>

#include "decoder/vlc_codes.h"
#include "quenver/decoder.h"

namespace quenver::detail {

constexpr int kTcoefEscape = 102;
constexpr int kTcoefFirstLast = 58;  // symbols 58..101 have LAST = 1
constexpr int kMcbpcIntraStuffing = 8;
constexpr int kMcbpcInterStuffing = 20;

// Roots of the constant decode trees (ITU-T H.263 Tables 7, 8, 13, 14 and 16).
extern const HuffDecodeTable* const kMcbpcIntraTree;
extern const HuffDecodeTable* const kMcbpcInterTree;
extern const HuffDecodeTable* const kCbpyTree;
extern const HuffDecodeTable* const kMvdTree;
extern const HuffDecodeTable* const kTcoefTree;

// One-lookup TCOEF events: the top kTcoefFastBits bits of the bit window index an entry that
// holds the whole event of a code and its sign bit when both fit in those bits: every code of
// up to 11 bits (86 of the 102), so only the 12-bit codes and ESCAPE take a second look; other
// entries are 0 and leave the event to the tree. When that event is not the block's last and
// the next code and its sign fit in the bits left, the entry holds both: the short codes come
// two to a lookup. 16 KB.
// Entry: bits 0..5 the bits to consume (every code and sign it holds); 6..11 the first event's
// RUN when it holds two, else 0; 12..17 the scan positions from the current one to the position
// of its last event (the first's RUN + 1 + the last's RUN, or the one's RUN); bit 18 LAST of the
// last event; 19..24 the first event's signed LEVEL when it holds two, else 0; 26..31 the last
// event's signed LEVEL.
// The ESCAPE code's entries hold kTcoefFastEscape.
constexpr int kTcoefFastBits = 12;
constexpr uint32_t kTcoefFastEscape = 1u << 6;
struct alignas(64) TcoefFastTable {
    uint32_t entries[1 << kTcoefFastBits];
};
extern const TcoefFastTable kTcoefFast;

// The fields of an entry of kTcoefFast.
constexpr unsigned TcoefLength(uint32_t entry) { return entry & 63; }
constexpr int TcoefLeadRun(uint32_t entry) { return int((entry >> 6) & 63); }
constexpr int TcoefSpan(uint32_t entry) { return int((entry >> 12) & 63); }
constexpr bool TcoefLast(uint32_t entry) { return ((entry >> 18) & 1) != 0; }
constexpr int TcoefLeadLevel(uint32_t entry) { return int(int32_t(entry << 7) >> 26); }
constexpr int TcoefLevel(uint32_t entry) { return int(int32_t(entry) >> 26); }
constexpr uint32_t TcoefEntry(unsigned length, int leadRun, int span, bool last, int leadLevel, int level) {
    return uint32_t(length) | uint32_t(leadRun) << 6 | uint32_t(span) << 12 | uint32_t(last ? 1 : 0) << 18 |
           (uint32_t(leadLevel) & 63) << 19 | (uint32_t(level) & 63) << 26;
}

// Two MVD codes (the x and y differences) in one lookup: the top kMvdPairBits bits of the bit
// window index an entry for every pair whose two codes fit in those bits together (the
// differences -3..3 and most pairs of up to +-4), else 0, leaving the pair to the tree.
// Entry: bits 0..7 the bits both codes take, 8..15 the signed x difference, 16..23 the signed
// y difference. 4 KB.
constexpr int kMvdPairBits = 10;
struct MvdPairTable {
    uint32_t entries[1 << kMvdPairBits];
};
extern const MvdPairTable kMvdPair;

// The header of an inter macroblock with one vector and no coded blocks: COD 0, MCBPC INTER
// with CBPC 0 (symbol 0), CBPY with no luma block coded (symbol 15, inter CBPY is inverted).
// kUncodedInterBits bits at the top of the window equal kUncodedInterPrefix exactly when the
// macroblock starts so.
struct HeaderPrefix {
    unsigned bits;
    int length;
};
constexpr HeaderPrefix UncodedInterPrefix() {
    const int mcbpcLength = kMcbpcInterCodes[2];
    const unsigned mcbpc = uint16_t(kMcbpcInterCodes[3]);
    const int cbpyLength = kCbpyCodes[2 + 2 * 15];
    const unsigned cbpy = uint16_t(kCbpyCodes[3 + 2 * 15]);
    return {(mcbpc << cbpyLength) | cbpy, 1 + mcbpcLength + cbpyLength};
}
constexpr unsigned kUncodedInterPrefix = UncodedInterPrefix().bits;
constexpr int kUncodedInterBits = UncodedInterPrefix().length;

// The same header followed by two differences of zero (MVD symbol 0, entry 32 of the list):
// the whole of an uncoded one-vector macroblock whose vector is its predictor.
constexpr HeaderPrefix SameVectorHeader() {
    const HeaderPrefix prefix = UncodedInterPrefix();
    const int zeroLength = kMvdCodes[2 + 2 * 32];
    const unsigned zero = uint16_t(kMvdCodes[3 + 2 * 32]);
    return {(((prefix.bits << zeroLength) | zero) << zeroLength) | zero, prefix.length + 2 * zeroLength};
}
constexpr unsigned kSameVectorHeader = SameVectorHeader().bits;
constexpr int kSameVectorBits = SameVectorHeader().length;

// Where a code of `length` bits (1..16) ends in a byte-indexed tree: after `fullBytes`
// interior levels, in `lastBits` (1..8) bits of the level below.
struct CodeSplit {
    int fullBytes;
    int lastBits;
};
constexpr CodeSplit SplitCode(int length) {
    return length % 8 == 0 ? CodeSplit{length / 8 - 1, 8} : CodeSplit{length / 8, length % 8};
}

// Writes a code's leaf into the 2^(8 - lastBits) entries of `level` that begin with its last
// bits, one for every value of the bits that follow it.
constexpr void FillLeaves(HuffDecodeTable& level, unsigned bits, int lastBits, int symbol, int length) {
    const int first = int((bits & ((1u << lastBits) - 1)) << (8 - lastBits));
    for (int k = 0; k < (1 << (8 - lastBits)); ++k) {
        level.entries[first + k].symbol = symbol;
        level.entries[first + k].length = length;
    }
}

}  // namespace quenver::detail

#endif
