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

// `rows` rows of `bytes` bytes from `from` to `to`, `bytes` a constant of the caller.
template <int bytes, int rows>
inline void CopyBlock(const unsigned char* from, unsigned char* to, ptrdiff_t stride) {
    for (int y = 0; y < rows; ++y) std::memcpy(to + y * stride, from + y * stride, bytes);
}

// Macroblocks column .. column + count - 1 of macroblock row `row`, all three planes: runs of up
// to kInlineRun macroblocks one macroblock at a time, in copies of a fixed size (a row of a few
// of them at a time takes a branch per piece that the varying lengths mispredict), longer ones a
// row at a time through memcpy. Kept out of GCC's interprocedural propagation: knowing the
// callers' bound on count, it expands the long rows' memcpy into rep movsq, which costs the
// pan's inter pictures about 1.5 us more.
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
        for (int m = 0; m < count; ++m) {
            CopyBlock<16, 16>(from[0] + luma + 16 * m, to[0] + luma + 16 * m, l.lumaStride);
            CopyBlock<8, 8>(from[1] + chroma + 8 * m, to[1] + chroma + 8 * m, l.chromaStride);
            CopyBlock<8, 8>(from[2] + chroma + 8 * m, to[2] + chroma + 8 * m, l.chromaStride);
        }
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

// The top or bottom line of samples of macroblock (row, column) in every plane, as `lines`
// (kFilteredChangedTop, kFilteredChangedBottom) says.
void CopyLines(unsigned char* const* from, unsigned char* const* to, const Layout& l, int row, int column,
               unsigned lines) {
    for (int bottom = 0; bottom < 2; ++bottom) {
        if ((lines & (bottom != 0 ? kFilteredChangedBottom : kFilteredChangedTop)) == 0) continue;
        const ptrdiff_t luma = ptrdiff_t(16 * row + 15 * bottom) * l.lumaStride + 16 * column;
        const ptrdiff_t chroma = ptrdiff_t(8 * row + 7 * bottom) * l.chromaStride + 8 * column;
        std::memcpy(to[0] + luma, from[0] + luma, 16);
        std::memcpy(to[1] + chroma, from[1] + chroma, 8);
        std::memcpy(to[2] + chroma, from[2] + chroma, 8);
    }
}

// Calls copy(first, count) for each run of set bits of `bits`, lowest first.
template <typename Copy>
inline void ForEachRun(uint64_t bits, Copy copy) {
    while (bits != 0) {
        const int first = __builtin_ctzll(bits);
        const uint64_t from = bits >> first;
        const int count = ~from == 0 ? 64 - first : __builtin_ctzll(~from);
        copy(first, count);
        bits = count + first >= 64 ? 0 : bits & (~uint64_t(0) << (first + count));
    }
}

// One macroblock row's copy: a new macroblock from the decoded picture, a copied one the two
// shown copies hold differently from the previous shown copy (whole, or only its changed top
// and bottom lines). Up to 64 columns at a time as bit masks of the three kinds, so that each
// run of one source costs a step, not each macroblock. isNew: the row's flags (column 0 first),
// or null for a row without new ones; changed: the row's filteredChanged entries.
void CopyRow(unsigned char* const* decoded, unsigned char* const* previous, unsigned char* const* shown,
             const Layout& l, int r, int columns, const uint8_t* isNew, const uint8_t* changed) {
    for (int base = 0; base < columns; base += 64) {
        const int width = columns - base < 64 ? columns - base : 64;
        uint64_t fresh = 0, whole = 0, lines = 0;
        for (int i = 0; i < width; ++i) {
            const unsigned c = changed[base + i];
            fresh |= uint64_t(isNew != nullptr && isNew[base + i] != 0) << i;
            whole |= uint64_t((c & kFilteredChangedWhole) != 0) << i;
            lines |= uint64_t(c != 0) << i;
        }
        whole &= ~fresh;
        lines &= ~(fresh | whole);
        ForEachRun(fresh, [&](int c, int n) { CopyMacroblocks(decoded, shown, l, r, base + c, n); });
        ForEachRun(whole, [&](int c, int n) { CopyMacroblocks(previous, shown, l, r, base + c, n); });
        for (; lines != 0; lines &= lines - 1) {
            const int c = base + __builtin_ctzll(lines);
            CopyLines(previous, shown, l, r, c, changed[c]);
        }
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
    uint8_t* changed = instance->filteredChanged;
    uint8_t* rowChanged = instance->filteredRowChanged;
    const uint8_t* quant = instance->mbQuant;
    if (header.pictureType == kPictureIntra || !instance->filteredValid[k ^ 1]) {
        CopyMacroblockRows(decoded, 0, rows, l.width, shown, l.lumaStride, l.chromaStride);
        std::memset(changed, kFilteredChangedWhole, size_t(instance->mbCount));
        std::memset(rowChanged, 1, size_t(rows));
        DeblockPicture(instance->deblockDsp, shown, l.width, l.height, l.lumaStride, l.chromaStride, quant);
        return;
    }
    unsigned char* const* previous = instance->filtered[k ^ 1];
    // The decoder's mbSame marks the macroblocks it copied from the reference (the reference's
    // samples at the same place: skipped) with sameStamp, and rowCopied counts them per row
    // (none when anySame is 0). They come from the reference's shown copy, where the two shown
    // copies differ (filteredChanged); the others, new, from the decoded picture. A row is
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
        const uint8_t* changedRow = changed + ptrdiff_t(r) * columns;
        if (copied >= columns) {
            if (rowChanged[r] != 0) CopyRow(decoded, previous, shown, l, r, columns, nullptr, changedRow);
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
            while (n.first < columns && n.flags[1 + n.first] == 0) ++n.first;
            n.last = columns - 1;
            while (n.last > n.first && n.flags[1 + n.last] == 0) --n.last;
            if (n.first == columns) {  // not reached while the counts follow the marks; kept in bounds
                if (rowChanged[r] != 0) CopyRow(decoded, previous, shown, l, r, columns, nullptr, changedRow);
                return &none;
            }
            CopyRow(decoded, previous, shown, l, r, columns, n.flags + 1, changedRow);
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
        unsigned inside = 0, left = 0;
        for (int c = first; c <= last; ++c) {
            s->above[c] = uint8_t(DeblockPairStrength(qUp[c], q[c]) & (0u - (hasAbove & unsigned(n[c] | u[c]))));
            s->inside[c] = uint8_t((2u * (q[c] & kDeblockQuantBits)) & (0u - unsigned(q[c] >> 7)));
            inside |= s->inside[c];
        }
        s->left[first] = first > 0 ? uint8_t(DeblockPairStrength(q[first - 1], q[first]) &
                                             (0u - unsigned(n[first] | n[first - 1])))
                                   : 0;
        left |= s->left[first];
        for (int c = first + 1; c <= last; ++c) {
            s->left[c] = uint8_t(DeblockPairStrength(q[c - 1], q[c]) & (0u - unsigned(n[c] | n[c - 1])));
            left |= s->left[c];
        }
        s->anyInside = inside != 0;
        s->anyLeft = left != 0;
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
        // Where the two copies now differ: all of a new macroblock; of a copied one, what the
        // filtered edges along its sides changed (the whole of it for a left or right one, its
        // top or bottom line for the one above or below: copying a column costs as much).
        uint8_t* changedRow = changed + ptrdiff_t(r) * columns;
        if (!up->any && !cur->any && !down->any) {
            if (rowChanged[r] != 0) {
                std::memset(changedRow, 0, size_t(columns));
                rowChanged[r] = 0;
            }
        } else {
            const uint8_t* __restrict n = cur->flags + 1;
            const uint8_t* __restrict u = up->flags + 1;
            const uint8_t* __restrict d = down->flags + 1;
            unsigned any = 0;
            for (int c = 0; c < columns; ++c) {
                const unsigned lines = (unsigned(n[c] | n[c - 1] | n[c + 1]) * kFilteredChangedWhole) |
                                       (unsigned(u[c]) * kFilteredChangedTop) |
                                       (unsigned(d[c]) * kFilteredChangedBottom);
                changedRow[c] = uint8_t(lines);
                any |= lines;
            }
            rowChanged[r] = uint8_t(any != 0);
        }
        up = cur;
        cur = down;
        DeblockRowStrengths* t = row;
        row = next;
        next = t;
    }
}

}  // namespace quenver::detail
