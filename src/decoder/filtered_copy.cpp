// The shown copy of a decoded picture with the post-filter on (filtered_copy.h).
#include "decoder/filtered_copy.h"

#include <cstddef>
#include <cstring>

#include "filter/deblock.h"
#include "motion/compensation.h"
#include "quenver/limits.h"

namespace quenver::detail {

namespace {

struct Layout {
    int width;  // coded luma width and height
    int height;
    int lumaStride;
    int chromaStride;
};

// `rows` rows of `bytes` (a multiple of 8) each, in 16 and 8-byte pieces copied inline: runs of a
// few macroblocks are common, and a call of memcpy per row of them costs more than the copy.
inline void CopyRows(const unsigned char* from, unsigned char* to, ptrdiff_t stride, int rows, int bytes) {
    for (int y = 0; y < rows; ++y, from += stride, to += stride) {
        int x = 0;
        for (; x + 16 <= bytes; x += 16) std::memcpy(to + x, from + x, 16);
        if (x < bytes) std::memcpy(to + x, from + x, 8);
    }
}

// Macroblocks column .. column + count - 1 of macroblock row `row`, all three planes: runs of up
// to kInlineRun macroblocks inline, longer ones through memcpy. Kept out of GCC's
// interprocedural propagation: knowing the callers' bound on count, it expands the long rows'
// memcpy into rep movsq, which costs the pan's inter pictures about 1.5 us more.
constexpr int kInlineRun = 8;

#if defined(__GNUC__) && !defined(__clang__)
#define QUENVER_OWN_ARGUMENTS __attribute__((noipa))
#else
#define QUENVER_OWN_ARGUMENTS
#endif

QUENVER_OWN_ARGUMENTS void CopyMacroblocks(unsigned char* const* from, unsigned char* const* to, const Layout& l,
                                           int row, int column, int count) {
    const ptrdiff_t luma = ptrdiff_t(row) * 16 * l.lumaStride + column * 16;
    const ptrdiff_t chroma = ptrdiff_t(row) * 8 * l.chromaStride + column * 8;
    if (count <= kInlineRun) {
        CopyRows(from[0] + luma, to[0] + luma, l.lumaStride, 16, 16 * count);
        CopyRows(from[1] + chroma, to[1] + chroma, l.chromaStride, 8, 8 * count);
        CopyRows(from[2] + chroma, to[2] + chroma, l.chromaStride, 8, 8 * count);
        return;
    }
    for (int y = 0; y < 16; ++y) {
        const ptrdiff_t at = luma + ptrdiff_t(y) * l.lumaStride;
        std::memcpy(to[0] + at, from[0] + at, size_t(16 * count));
    }
    for (int y = 0; y < 8; ++y) {
        const ptrdiff_t at = chroma + ptrdiff_t(y) * l.chromaStride;
        std::memcpy(to[1] + at, from[1] + at, size_t(8 * count));
        std::memcpy(to[2] + at, from[2] + at, size_t(8 * count));
    }
}

constexpr int kMaxColumns = kDeblockMaxColumns;
constexpr int kMaxRows = QUENVER_MAX_DIMENSION / 16 + 1;

// Which macroblocks of a row are new (not copied by the decoder): flags[1 + c] is 1 for column
// c, with a 0 on either side of the row (so neighbours are read without tests); new ones lie
// in columns first .. last. A row without any has `any` false, and then its flags are all 0.
struct NewInRow {
    uint8_t flags[kMaxColumns + 2];
    int first;
    int last;
    bool any;
};

// One macroblock row's copy: a new macroblock from the decoded picture, a copied one the two
// shown copies do not share (same 0) from the previous shown copy, runs of one kind together;
// eight shared ones in a row passed over at once. isNew: the row's flags (column 0 first), or
// null for a row without new ones.
void CopyRow(unsigned char* const* decoded, unsigned char* const* previous, unsigned char* const* shown,
             const Layout& l, int r, int columns, const uint8_t* isNew, const uint8_t* same) {
    static const uint8_t kNone[kMaxColumns + 8] = {};
    if (isNew == nullptr) isNew = kNone;
    constexpr uint64_t kAllOnes = 0x0101010101010101ull;
    const auto kindOf = [&](int c) { return isNew[c] != 0 ? 2 : (same[c] == 0 ? 1 : 0); };
    for (int c = 0; c < columns;) {
        if (c + 8 <= columns) {
            uint64_t a, b;
            std::memcpy(&a, isNew + c, 8);
            std::memcpy(&b, same + c, 8);
            if ((a | (b ^ kAllOnes)) == 0) {
                c += 8;
                continue;
            }
        }
        const int kind = kindOf(c);
        int n = 1;
        while (c + n < columns && kindOf(c + n) == kind) ++n;
        if (kind == 2) {
            CopyMacroblocks(decoded, shown, l, r, c, n);
        } else if (kind == 1) {
            CopyMacroblocks(previous, shown, l, r, c, n);
        }
        c += n;
    }
}

}  // namespace

void BuildFilteredCopy(DecodeInstance_t* instance, const PictureHeader_t& header) {
    const int k = instance->currentFrame;
    unsigned char* const* decoded = instance->frame[k];
    unsigned char* const* shown = instance->filtered[k];
    const Layout l{instance->codedWidth, instance->codedHeight, instance->lumaStride, instance->chromaStride};
    const int columns = l.width / 16;
    const int rows = l.height / 16;
    if (columns < 1 || rows < 1 || columns > kMaxColumns || rows > kMaxRows) return;
    uint8_t* same = instance->filteredSame;
    uint8_t* rowSame = instance->filteredRowSame;
    const uint8_t* quant = instance->mbQuant;
    if (header.pictureType == kPictureIntra || !instance->filteredValid[k ^ 1]) {
        CopyMacroblockRows(decoded, 0, rows, l.width, shown, l.lumaStride, l.chromaStride);
        std::memset(same, 0, size_t(instance->mbCount));
        std::memset(rowSame, 0, size_t(rows));
        DeblockPicture(instance->deblockDsp, shown, l.width, l.height, l.lumaStride, l.chromaStride, quant, false);
        return;
    }
    unsigned char* const* previous = instance->filtered[k ^ 1];
    // The decoder's mbSame marks the macroblocks it copied from the reference (the reference's
    // samples at the same place: skipped) with sameStamp, and rowCopied counts them per row
    // (none when anySame is 0). They come from the reference's shown copy, where the two shown
    // copies do not already share them; the others, new, from the decoded picture. A row is
    // done one row behind the next one's copy and strengths: its vertical edges come after the
    // horizontal edge along the next row's top.
    const uint16_t* marks = instance->mbSame;
    const uint16_t held = instance->sameStamp;
    const uint16_t* copiedIn = instance->rowCopied;
    const bool anyCopied = instance->anySame != 0;
    NewInRow ring[3];
    NewInRow none;
    std::memset(none.flags, 0, size_t(columns) + 2);
    none.any = false;
    // Row r's copy; returns its new macroblocks.
    const auto prepare = [&](int r) -> const NewInRow* {
        NewInRow& n = ring[r % 3];
        const int copied = anyCopied ? copiedIn[r] : 0;
        uint8_t* sameRow = same + ptrdiff_t(r) * columns;
        if (copied >= columns) {
            if (rowSame[r] == 0) CopyRow(decoded, previous, shown, l, r, columns, nullptr, sameRow);
            return &none;
        }
        n.flags[0] = n.flags[columns + 1] = 0;
        if (copied == 0) {
            CopyMacroblockRows(decoded, 16 * r, 1, l.width, shown, l.lumaStride, l.chromaStride);
            std::memset(n.flags + 1, 1, size_t(columns));
            n.first = 0;
            n.last = columns - 1;
        } else {
            const uint16_t* m = marks + ptrdiff_t(r) * columns;
            for (int c = 0; c < columns; ++c) n.flags[1 + c] = uint8_t(m[c] != held);
            n.first = 0;
            while (n.flags[1 + n.first] == 0) ++n.first;
            n.last = columns - 1;
            while (n.flags[1 + n.last] == 0) --n.last;
            CopyRow(decoded, previous, shown, l, r, columns, n.flags + 1, sameRow);
        }
        n.any = true;
        return &n;
    };
    // Row r's strengths, from which of its macroblocks and of the row above are new: the edges
    // along the sides of each new macroblock, and through the intra and coded ones (marked by
    // the decoder; a moved one holds no block edge of its own).
    const auto strengthsOf = [&](int r, const NewInRow& up, const NewInRow& cur, DeblockRowStrengths* s) {
        if (!up.any && !cur.any) {
            s->any = false;
            return;
        }
        int first = columns, last = -1;
        if (cur.any) {
            first = cur.first;
            last = cur.last + 1 < columns ? cur.last + 1 : columns - 1;
        }
        if (up.any) {
            first = up.first < first ? up.first : first;
            last = up.last > last ? up.last : last;
        }
        const uint8_t* __restrict q = quant + ptrdiff_t(r) * columns;
        const uint8_t* __restrict n = cur.flags + 1;
        const uint8_t* __restrict u = up.flags + 1;
        const unsigned hasAbove = r > 0 ? 1u : 0u;
        const uint8_t* __restrict qUp = r > 0 ? q - columns : q;
        for (int c = first; c <= last; ++c) {
            s->above[c] = uint8_t(DeblockPairStrength(qUp[c], q[c]) & (0u - (hasAbove & unsigned(n[c] | u[c]))));
            s->inside[c] = uint8_t((2u * (q[c] & kDeblockQuantBits)) & (0u - unsigned(q[c] >> 7)));
        }
        s->left[first] = first > 0 ? uint8_t(DeblockPairStrength(q[first - 1], q[first]) &
                                             (0u - unsigned(n[first] | n[first - 1])))
                                   : 0;
        for (int c = first + 1; c <= last; ++c) {
            s->left[c] = uint8_t(DeblockPairStrength(q[c - 1], q[c]) & (0u - unsigned(n[c] | n[c - 1])));
        }
        std::memset(s->above + last + 1, 0, kDeblockRowPad);
        std::memset(s->inside + last + 1, 0, kDeblockRowPad);
        std::memset(s->left + last + 1, 0, kDeblockRowPad);
        s->first = first;
        s->last = last;
        s->any = true;
    };
    static_assert(kDeblockEdgesInside == 0x80, "the inside mark is the entry's top bit");
    DeblockRowStrengths strengths[2];
    DeblockRowStrengths* row = &strengths[0];
    DeblockRowStrengths* next = &strengths[1];
    const NewInRow* up = &none;
    const NewInRow* cur = prepare(0);
    strengthsOf(0, none, *cur, row);
    for (int r = 0; r < rows; ++r) {
        const bool lastRow = r + 1 == rows;
        const NewInRow* down = lastRow ? &none : prepare(r + 1);
        if (!lastRow) strengthsOf(r + 1, *cur, *down, next);
        if (row->any || (!lastRow && next->any)) {
            DeblockMacroblockRow(instance->deblockDsp, shown, l.lumaStride, l.chromaStride, r, *row,
                                 lastRow ? nullptr : next);
        }
        // The copies share a macroblock's samples where it was copied and no filtered edge
        // touches it: none along its sides comes from a new one above, below, left or right.
        uint8_t* sameRow = same + ptrdiff_t(r) * columns;
        if (!up->any && !cur->any && !down->any) {
            if (rowSame[r] == 0) {
                std::memset(sameRow, 1, size_t(columns));
                rowSame[r] = 1;
            }
        } else {
            const uint8_t* __restrict n = cur->flags + 1;
            const uint8_t* __restrict u = up->flags + 1;
            const uint8_t* __restrict d = down->flags + 1;
            unsigned all = 1;
            for (int c = 0; c < columns; ++c) {
                const unsigned touched = unsigned(n[c] | u[c] | d[c] | n[c - 1] | n[c + 1]);
                sameRow[c] = uint8_t(touched ^ 1u);
                all &= touched ^ 1u;
            }
            rowSame[r] = uint8_t(all);
        }
        up = cur;
        cur = down;
        DeblockRowStrengths* t = row;
        row = next;
        next = t;
    }
}

}  // namespace quenver::detail
