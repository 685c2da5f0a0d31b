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

#define QUENVER_CONSTANT_TREE(name, codes)                                   \
    static_assert(LengthsValid(codes), "code lengths are 1..16");             \
    extern const ConstantTree<LevelCount(codes)> name##Levels;               \
    constexpr ConstantTree<LevelCount(codes)> name##Levels = BuildTree(codes, &name##Levels)

QUENVER_CONSTANT_TREE(kMcbpcIntra, kMcbpcIntraCodes);  // H.263 Table 7
QUENVER_CONSTANT_TREE(kMcbpcInter, kMcbpcInterCodes);  // H.263 Table 8
QUENVER_CONSTANT_TREE(kCbpy, kCbpyCodes);              // H.263 Table 13
QUENVER_CONSTANT_TREE(kMvd, kMvdCodes);                // H.263 Table 14
QUENVER_CONSTANT_TREE(kTcoef, kTcoefCodes);            // H.263 Table 16

#undef QUENVER_CONSTANT_TREE

}  // namespace

const HuffDecodeTable* const kMcbpcIntraTree = kMcbpcIntraLevels.levels;
const HuffDecodeTable* const kMcbpcInterTree = kMcbpcInterLevels.levels;
const HuffDecodeTable* const kCbpyTree = kCbpyLevels.levels;
const HuffDecodeTable* const kMvdTree = kMvdLevels.levels;
const HuffDecodeTable* const kTcoefTree = kTcoefLevels.levels;

}  // namespace quenver::detail
