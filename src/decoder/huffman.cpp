// Code lists become byte-indexed decode trees: a code of length L sits on
// (L - 1) / 8 interior entries and fills 2^(8 - r) leaf entries of the level below, r being
// its last 1..8 bits, so one lookup per 8 bits finds symbol and length.
#include "decoder/huffman.h"

#include <cstring>

#include "decoder/vlc_tables.h"

namespace {

// Builds the decode trees from the code lists and frees them, with tableUseCount deciding when.
// BuildDecodeTables makes all five on the first use and afterwards only counts;
// ReleaseDecodeTables frees them when the count returns to 0. Each tree is made of 256-entry
// levels, and a code longer than 8 bits goes through an interior entry into a second level.
constexpr int kLevelEntries = 256;
constexpr int kMaxCodeLength = 16;

// The entries must start with a null next: building and freeing both take a non-null next to mean
// a level below.
HuffDecodeTable* NewLevel(CQuenverSupport* support) {
    return static_cast<HuffDecodeTable*>(support->QVAllocPtrSet(sizeof(HuffDecodeTable), 0));
}

}  // namespace

// The list holds the count, the first symbol, then a length and bits pair per code; symbols follow
// list order. On failure the partial tree is freed and *out is not written.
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
        int r = length % 8;
        int q = length / 8;
        // A length of 8 or 16 ends in a full byte, r = 8, not in a further level indexed by no
        // bits.
        if (r == 0) {
            r = 8;
            q -= 1;
        }
        HuffDecodeTable* level = root;
        // For length 13, r is 5 and q is 1, so the upper 8 bits (shift 5) pick the root entry and
        // the last 5 are left for the leaf level.
        for (int shift = r + 8 * (q - 1); q > 0; --q, shift -= 8) {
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
        // Code 101 of length 3 gives first = 5 << 5 = 160 and fills entries 160 to 191, whatever
        // the five bits after it are.
        const int first = int((bits & ((1u << r) - 1)) << (8 - r));
        for (int k = 0; k < (1 << (8 - r)); ++k) {
            level->entries[first + k].symbol = firstSymbol + i;
            // Holds the whole code's length, 13 and not 5 in a second-level leaf.
            level->entries[first + k].length = length;
        }
    }
    *out = root;
    return kQuenverOk;
}

// Frees the levels below first, since their pointers are stored in this one. The root must not be
// null.
void FreeHuffDecodeTable(DecodeInstance_t* instance, void* root) {
    auto* level = static_cast<HuffDecodeTable*>(root);
    for (int i = 0; i < kLevelEntries; ++i) {
        if (level->entries[i].next != nullptr) FreeHuffDecodeTable(instance, level->entries[i].next);
    }
    instance->support->QVFreePtr(level);
}

namespace quenver::detail {

namespace {

struct TableSlot {
    const HuffCodeSpec* codes;
    HuffDecodeTable* CQuenverSupport::*field;
};
// Built and freed in this order.
constexpr TableSlot kTables[5] = {
    {kMcbpcIntraSpec, &CQuenverSupport::mcbpcIntraTable}, {kMcbpcInterSpec, &CQuenverSupport::mcbpcInterTable},
    {kCbpySpec, &CQuenverSupport::cbpyTable},             {kMvdSpec, &CQuenverSupport::mvdTable},
    {kTcoefSpec, &CQuenverSupport::tcoefTable},
};

}  // namespace

int BuildDecodeTables(DecodeInstance_t* instance) {
    CQuenverSupport* support = instance->support;
    if (support->tableUseCount == 0) {
        for (int t = 0; t < 5; ++t) {
            void* root = nullptr;
            if (BuildHuffDecodeTable(instance, kTables[t].codes, &root) != kQuenverOk) {
                // The failing tree has already freed itself, so only those before it are freed
                // here. The use count stays 0, so a later call builds all five again.
                for (int k = 0; k < t; ++k) FreeHuffDecodeTable(instance, support->*kTables[k].field);
                return kQuenverErrorAllocation;
            }
            support->*kTables[t].field = static_cast<HuffDecodeTable*>(root);
        }
    }
    support->tableUseCount += 1;
    return kQuenverOk;
}

void ReleaseDecodeTables(DecodeInstance_t* instance) {
    CQuenverSupport* support = instance->support;
    // An unmatched release does nothing, so the count can't drop below 0.
    if (support == nullptr || support->tableUseCount <= 0) return;
    support->tableUseCount -= 1;
    if (support->tableUseCount != 0) return;
    for (const TableSlot& slot : kTables) {
        FreeHuffDecodeTable(instance, support->*slot.field);
        support->*slot.field = nullptr;
    }
}

}  // namespace quenver::detail
