// Code lists become byte-indexed decode trees: a code of length L sits on
// (L - 1) / 8 interior entries and fills 2^(8 - r) leaf entries of the level below, r being
// its last 1..8 bits, so one lookup per 8 bits finds symbol and length.
//
// BuildHuffDecodeTable builds such a tree in the support object's memory; the decoder itself
// uses the constant trees of vlc_tables.cpp, built the same way by the compiler.
#include "decoder/decode_tables.h"

#include "decoder/vlc_tables.h"

namespace {

using quenver::detail::CodeSplit;

constexpr int kLevelEntries = 256;
constexpr int kMaxCodeLength = 16;

HuffDecodeTable* NewLevel(CQuenverSupport* support) {
    return static_cast<HuffDecodeTable*>(support->QVAllocPtrSet(sizeof(HuffDecodeTable), 0));
}

}  // namespace

int BuildHuffDecodeTable(DecodeInstance_t* instance, const HuffCodeSpec* codes, void** out) {
    CQuenverSupport* support = instance->support;
    HuffDecodeTable* root = NewLevel(support);
    if (root == nullptr) return kQuenverErrorAllocation;
    const int count = codes[0];
    const int firstSymbol = codes[1];
    for (int i = 0; i < count; ++i) {
        const int length = codes[2 + 2 * i];
        const unsigned bits = uint16_t(codes[3 + 2 * i]);
        if (length < 1 || length > kMaxCodeLength) {
            FreeHuffDecodeTable(instance, root);
            return kQuenverErrorAllocation;
        }
        const CodeSplit split = quenver::detail::SplitCode(length);
        HuffDecodeTable* level = root;
        for (int q = split.fullBytes, shift = split.lastBits + 8 * (q - 1); q > 0; --q, shift -= 8) {
            HuffDecodeEntry& entry = level->entries[(bits >> shift) & 255];
            if (entry.next == nullptr) {
                entry.next = NewLevel(support);
                if (entry.next == nullptr) {
                    FreeHuffDecodeTable(instance, root);
                    return kQuenverErrorAllocation;
                }
            }
            level = entry.next;
        }
        quenver::detail::FillLeaves(*level, bits, split.lastBits, firstSymbol + i, length);
    }
    *out = root;
    return kQuenverOk;
}

void FreeHuffDecodeTable(DecodeInstance_t* instance, void* root) {
    auto* level = static_cast<HuffDecodeTable*>(root);
    for (int i = 0; i < kLevelEntries; ++i) {
        if (level->entries[i].next != nullptr) FreeHuffDecodeTable(instance, level->entries[i].next);
    }
    instance->support->QVFreePtr(level);
}

namespace quenver::detail {

namespace {

// The support object's table pointers are not const; the trees behind them are read-only
// data that nothing writes or frees (DetachDecodeTables only forgets them).
HuffDecodeTable* Shared(const HuffDecodeTable* tree) { return const_cast<HuffDecodeTable*>(tree); }

}  // namespace

// One support object per decoder instance, so its tables have one user: tableUseCount is 1
// while they are attached.
void AttachDecodeTables(DecodeInstance_t* instance) {
    CQuenverSupport* support = instance->support;
    support->mcbpcIntraTable = Shared(kMcbpcIntraTree);
    support->mcbpcInterTable = Shared(kMcbpcInterTree);
    support->cbpyTable = Shared(kCbpyTree);
    support->mvdTable = Shared(kMvdTree);
    support->tcoefTable = Shared(kTcoefTree);
    support->tableUseCount = 1;
}

void DetachDecodeTables(DecodeInstance_t* instance) {
    CQuenverSupport* support = instance->support;
    if (support == nullptr) return;
    support->mcbpcIntraTable = nullptr;
    support->mcbpcInterTable = nullptr;
    support->cbpyTable = nullptr;
    support->mvdTable = nullptr;
    support->tcoefTable = nullptr;
    support->tableUseCount = 0;
}

}  // namespace quenver::detail
