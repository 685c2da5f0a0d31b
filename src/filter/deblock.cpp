// The deblocking post-filter's walk over a picture's edges.
#include "filter/deblock.h"

#include <cstddef>
#include <cstring>

#include "quenver/limits.h"

namespace quenver::detail {

namespace {

constexpr int kMaxColumns = QUENVER_MAX_DIMENSION / 16 + 1;

// The strength of an edge between macroblocks of entries qa and qb (qb below or to the right):
// twice their quantisers' mean rounded up; with only marked edges filtered (all 0), 0 unless
// qb has `mark`. Without branches, so that a row's strengths are worked out in vector registers.
inline uint8_t PairStrength(unsigned qa, unsigned qb, unsigned mark, unsigned all) {
    const unsigned strength = ((qa & kDeblockQuantBits) + (qb & kDeblockQuantBits) + 1) & ~1u;
    return uint8_t(strength & (0u - (all | unsigned((qb & mark) != 0))));
}

// Strength arrays hold kPad zero bytes past their last segment, so that eight segments are read
// as one word wherever a stretch starts (a load of fewer bytes, stored bytes read back as a
// word, would stall on the store's forwarding).
constexpr int kPad = 8;

// Segments k .. k + 7 of strengths as one word: 0 when none is filtered.
inline uint64_t EightOf(const uint8_t* strengths, int k) {
    uint64_t eight;
    std::memcpy(&eight, strengths + k, 8);
    return eight;
}

// The kernel over segments 0 .. count - 1 (segment k at p + 8 k) in stretches: runs of eight
// segments of strength 0 (edges not filtered) are passed over, shorter gaps left to the kernel
// (which skips a segment of strength 0 itself), so it keeps its wide steps.
inline void FilterStretches(DeblockKernel kernel, unsigned char* p, int stride, const uint8_t* strengths, int count) {
    for (int k = 0; k < count; k += 8) {
        if (EightOf(strengths, k) == 0) continue;
        int end = k + 8;
        while (end < count && EightOf(strengths, end) != 0) end += 8;
        const int next = end;
        if (end > count) end = count;
        int start = k;
        while (strengths[start] == 0) ++start;
        while (strengths[end - 1] == 0) --end;
        kernel(p + 8 * start, stride, strengths + start, end - start);
        k = next - 8;
    }
}

// The strengths of one macroblock row's edges, a byte per macroblock: the horizontal edge above
// it, the edges through it, the vertical edge to its left (column 0's: 0).
struct RowStrengths {
    uint8_t above[kMaxColumns + kPad];
    uint8_t inside[kMaxColumns + kPad];
    uint8_t left[kMaxColumns + kPad];
    bool any;
};

// rowMarked: the caller's flag of whether the row holds any mark (null: the row is scanned).
void WorkOutRow(const uint8_t* __restrict q, int mbColumns, bool first, unsigned all, const uint8_t* rowMarked,
                RowStrengths* __restrict s) {
    if (all == 0) {
        // No mark in the row: none of its edges (nor the one above it) is filtered.
        constexpr uint8_t kMarks = kDeblockEdgeAbove | kDeblockEdgeLeft | kDeblockEdgesInside;
        uint8_t marks = 0;
        if (rowMarked != nullptr) {
            marks = *rowMarked;
        } else {
            for (int c = 0; c < mbColumns; ++c) marks |= q[c];
        }
        if ((marks & kMarks) == 0) {
            s->any = false;
            return;
        }
    }
    uint8_t any = 0;
    if (first) {
        std::memset(s->above, 0, size_t(mbColumns));
    } else {
        for (int c = 0; c < mbColumns; ++c) s->above[c] = PairStrength(q[c - mbColumns], q[c], kDeblockEdgeAbove, all);
    }
    for (int c = 0; c < mbColumns; ++c) s->inside[c] = PairStrength(q[c], q[c], kDeblockEdgesInside, all);
    s->left[0] = 0;
    for (int c = 1; c < mbColumns; ++c) s->left[c] = PairStrength(q[c - 1], q[c], kDeblockEdgeLeft, all);
    for (int c = 0; c < mbColumns; ++c) any |= s->above[c] | s->inside[c] | s->left[c];
    s->any = any != 0;
}

}  // namespace

// The quantiser's step, twice the quantiser: the steps of an edge within it are taken for
// quantisation's, larger ones for picture content.
int DeblockStrength(int q) { return q >= 0 && q < 32 ? 2 * q : 0; }

// Row by row: the horizontal edges through macroblock row r and above row r + 1, then the
// vertical edges of row r. Each edge reads four samples on either side, so a vertical edge of
// row r comes after the horizontal edges whose samples it changes (rows 16 r - 1 .. 16 r + 16)
// and before the horizontal edge above row r + 2 (which reads none of row r's): the bytes of
// all horizontal edges first, then all vertical ones.
void DeblockPicture(const DeblockDsp& dsp, unsigned char* const* planes, int codedWidth, int codedHeight,
                    int lumaStride, int chromaStride, const uint8_t* mbQuant, bool onlyMarked,
                    const uint8_t* rowMarked) {
    const int mbColumns = codedWidth / 16;
    const int mbRows = codedHeight / 16;
    if (mbColumns < 1 || mbColumns > kMaxColumns || mbRows < 1) return;
    const unsigned all = onlyMarked ? 0 : 1;
    const int lumaSegments = codedWidth / 8;
    const int chromaSegments = codedWidth / 16;
    RowStrengths rowsOf[2];
    uint8_t spread[2 * kMaxColumns + kPad];  // luma: two segments a macroblock
    // The padding past each array's segments (written nowhere else) zero.
    const size_t padded = size_t(mbColumns) + kPad;
    for (RowStrengths& row : rowsOf) {
        std::memset(row.above, 0, padded);
        std::memset(row.left, 0, padded);
    }
    std::memset(spread, 0, 2 * size_t(mbColumns) + kPad);
    if (!onlyMarked) rowMarked = nullptr;
    WorkOutRow(mbQuant, mbColumns, true, all, rowMarked, &rowsOf[0]);
    for (int r = 0; r < mbRows; ++r) {
        const RowStrengths& row = rowsOf[r & 1];
        RowStrengths& next = rowsOf[(r + 1) & 1];
        const bool last = r + 1 == mbRows;
        if (!last) {
            WorkOutRow(mbQuant + ptrdiff_t(r + 1) * mbColumns, mbColumns, false, all,
                       rowMarked != nullptr ? rowMarked + r + 1 : nullptr, &next);
        }
        const bool below = !last && next.any;
        if (!row.any && !below) continue;
        unsigned char* y = planes[0] + ptrdiff_t(16 * r) * lumaStride;
        const ptrdiff_t chromaRow = ptrdiff_t(8 * r) * chromaStride;
        if (row.any) {
            for (int c = 0; c < mbColumns; ++c) spread[2 * c] = spread[2 * c + 1] = row.inside[c];
            FilterStretches(dsp.rows, y + 8 * ptrdiff_t(lumaStride), lumaStride, spread, lumaSegments);
        }
        if (below) {
            for (int c = 0; c < mbColumns; ++c) spread[2 * c] = spread[2 * c + 1] = next.above[c];
            FilterStretches(dsp.rows, y + 16 * ptrdiff_t(lumaStride), lumaStride, spread, lumaSegments);
            for (int p = 1; p <= 2; ++p) {
                FilterStretches(dsp.rows, planes[p] + chromaRow + 8 * ptrdiff_t(chromaStride), chromaStride, next.above,
                                chromaSegments);
            }
        }
        if (!row.any) continue;
        // Vertical segment k at column 8 (k + 1): luma's alternate between the edge through a
        // macroblock and the one to the left of the next; chroma's are the left ones.
        for (int c = 0; c < mbColumns; ++c) {
            spread[2 * c] = row.inside[c];
            spread[2 * c + 1] = c + 1 < mbColumns ? row.left[c + 1] : 0;
        }
        for (int half = 0; half < 2; ++half) {
            FilterStretches(dsp.columns, y + ptrdiff_t(8 * half) * lumaStride + 8, lumaStride, spread,
                            lumaSegments - 1);
        }
        for (int p = 1; p <= 2; ++p) {
            FilterStretches(dsp.columns, planes[p] + chromaRow + 8, chromaStride, row.left + 1, chromaSegments - 1);
        }
    }
}

}  // namespace quenver::detail
