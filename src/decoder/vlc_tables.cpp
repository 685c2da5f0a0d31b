// The five decode trees, built by the compiler from the code lists. Every code list has codes
// of at most 16 bits, so a tree is its root and one second level per first byte that longer
// codes share.
#include "decoder/vlc_tables.h"

namespace quenver::detail {

namespace {

constexpr int kMaxCodeLength = 16;

constexpr bool LongerThanAByte(const HuffCodeSpec* codes, int i) { return codes[2 + 2 * i] > 8; }
constexpr unsigned FirstByte(const HuffCodeSpec* codes, int i) {
    return (unsigned(uint16_t(codes[3 + 2 * i])) >> (codes[2 + 2 * i] - 8)) & 255;
}

constexpr bool LengthsValid(const HuffCodeSpec* codes) {
    for (int i = 0; i < codes[0]; ++i) {
        if (codes[2 + 2 * i] < 1 || codes[2 + 2 * i] > kMaxCodeLength) return false;
    }
    return true;
}

// Root plus one level per distinct first byte of the codes longer than 8 bits.
constexpr int LevelCount(const HuffCodeSpec* codes) {
    bool seen[256] = {};
    int levels = 1;
    for (int i = 0; i < codes[0]; ++i) {
        if (!LongerThanAByte(codes, i) || seen[FirstByte(codes, i)]) continue;
        seen[FirstByte(codes, i)] = true;
        ++levels;
    }
    return levels;
}

template <int Levels>
struct ConstantTree {
    HuffDecodeTable levels[Levels];  // the root first
};

// `self` is the address the tree will have: interior entries point at its levels. Code lengths
// are 1..16 (checked where the trees are defined).
template <int Levels>
constexpr ConstantTree<Levels> BuildTree(const HuffCodeSpec* codes, const ConstantTree<Levels>* self) {
    ConstantTree<Levels> tree{};
    int subLevel[256] = {};
    int used = 1;
    for (int i = 0; i < codes[0]; ++i) {
        const int length = codes[2 + 2 * i];
        const unsigned bits = uint16_t(codes[3 + 2 * i]);
        const CodeSplit split = SplitCode(length);
        HuffDecodeTable* level = &tree.levels[0];
        if (split.fullBytes == 1) {
            // Tracked by index: comparing addresses of the object being built is not a constant
            // expression under every compiler option (sanitizers).
            int& sub = subLevel[FirstByte(codes, i)];
            if (sub == 0) {
                sub = used++;
                level->entries[FirstByte(codes, i)].next = const_cast<HuffDecodeTable*>(&self->levels[sub]);
            }
            level = &tree.levels[sub];
        }
        FillLeaves(*level, bits, split.lastBits, codes[1] + i, length);
    }
    return tree;
}

#define QUENVER_CONSTANT_TREE(name, codes)                        \
    static_assert(LengthsValid(codes), "code lengths are 1..16"); \
    extern const ConstantTree<LevelCount(codes)> name##Levels;    \
    constexpr ConstantTree<LevelCount(codes)> name##Levels = BuildTree(codes, &name##Levels)

QUENVER_CONSTANT_TREE(kMcbpcIntra, kMcbpcIntraCodes);  // H.263 Table 7
QUENVER_CONSTANT_TREE(kMcbpcInter, kMcbpcInterCodes);  // H.263 Table 8
QUENVER_CONSTANT_TREE(kCbpy, kCbpyCodes);              // H.263 Table 13
QUENVER_CONSTANT_TREE(kMvd, kMvdCodes);                // H.263 Table 14
QUENVER_CONSTANT_TREE(kTcoef, kTcoefCodes);            // H.263 Table 16

#undef QUENVER_CONSTANT_TREE

constexpr int TcoefLengthWithSign(int symbol) { return kTcoefCodes[2 + 2 * symbol] + 1; }
constexpr unsigned TcoefCodeWithSign(int symbol, unsigned sign) {
    return (unsigned(uint16_t(kTcoefCodes[3 + 2 * symbol])) << 1) | sign;
}
constexpr int SignedLevel(int symbol, unsigned sign) {
    return sign != 0 ? -kTcoefLevelTable[symbol] : kTcoefLevelTable[symbol];
}

// Every event of a code of up to 11 bits first; then, under each that is not a block's last,
// the windows in which a second event follows within the index bits.
constexpr TcoefFastTable BuildTcoefFastTable() {
    TcoefFastTable table{};
    for (int first = 0; first < kTcoefEscape; ++first) {
        const int length = TcoefLengthWithSign(first);
        if (length > kTcoefFastBits) continue;
        const bool last = first >= kTcoefFirstLast;
        for (unsigned sign = 0; sign < 2; ++sign) {
            const unsigned code = TcoefCodeWithSign(first, sign);
            const int run = kTcoefRunTable[first];
            const int level = SignedLevel(first, sign);
            const uint32_t one = TcoefEntry(unsigned(length), 0, run, last, 0, level);
            const unsigned begin = code << (kTcoefFastBits - length);
            for (unsigned k = 0; k < (1u << (kTcoefFastBits - length)); ++k) table.entries[begin + k] = one;
            if (last) continue;
            for (int second = 0; second < kTcoefEscape; ++second) {
                const int total = length + TcoefLengthWithSign(second);
                if (total > kTcoefFastBits) continue;
                for (unsigned sign2 = 0; sign2 < 2; ++sign2) {
                    const uint32_t two = TcoefEntry(unsigned(total), run, run + 1 + kTcoefRunTable[second],
                                                    second >= kTcoefFirstLast, level, SignedLevel(second, sign2));
                    const unsigned pair = ((code << TcoefLengthWithSign(second)) | TcoefCodeWithSign(second, sign2))
                                          << (kTcoefFastBits - total);
                    for (unsigned k = 0; k < (1u << (kTcoefFastBits - total)); ++k) table.entries[pair + k] = two;
                }
            }
        }
    }
    const int escapeLength = kTcoefCodes[2 + 2 * kTcoefEscape];
    const unsigned escape = unsigned(uint16_t(kTcoefCodes[3 + 2 * kTcoefEscape])) << (kTcoefFastBits - escapeLength);
    for (unsigned k = 0; k < (1u << (kTcoefFastBits - escapeLength)); ++k) table.entries[escape + k] = kTcoefFastEscape;
    return table;
}

// The fields hold what the table puts in them: levels of -12..12, spans below 64.
constexpr bool TcoefFieldsHold() {
    for (int first = 0; first < kTcoefEscape; ++first) {
        if (TcoefLengthWithSign(first) > kTcoefFastBits) continue;
        if (kTcoefLevelTable[first] > 12 || kTcoefRunTable[first] > 63) return false;
        for (int second = 0; second < kTcoefEscape; ++second) {
            if (TcoefLengthWithSign(first) + TcoefLengthWithSign(second) > kTcoefFastBits) continue;
            if (kTcoefRunTable[first] + 1 + kTcoefRunTable[second] > 63) return false;
        }
    }
    return true;
}
static_assert(TcoefFieldsHold(), "every table event fits its entry's fields");

constexpr MvdPairTable BuildMvdPairTable() {
    MvdPairTable table{};
    const int count = kMvdCodes[0];
    for (int x = 0; x < count; ++x) {
        const int xLength = kMvdCodes[2 + 2 * x];
        for (int y = 0; y < count; ++y) {
            const int yLength = kMvdCodes[2 + 2 * y];
            const int length = xLength + yLength;
            if (length > kMvdPairBits) continue;
            const unsigned code = (unsigned(uint16_t(kMvdCodes[3 + 2 * x])) << yLength) |
                                  unsigned(uint16_t(kMvdCodes[3 + 2 * y]));
            const int dx = kMvdCodes[1] + x;
            const int dy = kMvdCodes[1] + y;
            const uint32_t entry = uint32_t(length) | uint32_t(uint8_t(int8_t(dx))) << 8 |
                                   uint32_t(uint8_t(int8_t(dy))) << 16;
            const unsigned first = code << (kMvdPairBits - length);
            for (unsigned k = 0; k < (1u << (kMvdPairBits - length)); ++k) table.entries[first + k] = entry;
        }
    }
    return table;
}

}  // namespace

constexpr TcoefFastTable kTcoefFast = BuildTcoefFastTable();
constexpr MvdPairTable kMvdPair = BuildMvdPairTable();

const HuffDecodeTable* const kMcbpcIntraTree = kMcbpcIntraLevels.levels;
const HuffDecodeTable* const kMcbpcInterTree = kMcbpcInterLevels.levels;
const HuffDecodeTable* const kCbpyTree = kCbpyLevels.levels;
const HuffDecodeTable* const kMvdTree = kMvdLevels.levels;
const HuffDecodeTable* const kTcoefTree = kTcoefLevels.levels;

}  // namespace quenver::detail
