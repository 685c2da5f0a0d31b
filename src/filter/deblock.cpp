// The deblocking post-filter's walk over a picture's edges.
#include "filter/deblock.h"

#include <cstddef>
#include <cstring>

namespace quenver::detail {

namespace {

constexpr int kMaxColumns = kDeblockMaxColumns;
constexpr int kPad = kDeblockRowPad;

// The strength of an edge between macroblocks of entries qa and qb (qb below or to the right):
// with only marked edges filtered (all 0), 0 unless qb has `mark`. Without branches, so that a
// row's strengths are worked out in vector registers.
inline uint8_t PairStrength(unsigned qa, unsigned qb, unsigned mark, unsigned all) {
    return uint8_t(DeblockPairStrength(qa, qb) & (0u - (all | unsigned((qb & mark) != 0))));
}

// Segments k .. k + 7 of strengths as one word: 0 when none is filtered. Strength arrays hold
// kPad zero bytes past their last segment, so that eight segments are read as one word wherever
// a stretch starts (a load of fewer bytes, stored bytes read back as a word, would stall on the
// store's forwarding).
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

// The strengths of a row from its quantiser entries (row `first`: no edge above).
void WorkOutRow(const uint8_t* __restrict q, int mbColumns, bool first, unsigned all,
                DeblockRowStrengths* __restrict s) {
    s->first = 0;
    s->last = mbColumns - 1;
    if (all == 0) {
        // No mark in the row: none of its edges (nor the one above it) is filtered.
        constexpr uint8_t kMarks = kDeblockEdgeAbove | kDeblockEdgeLeft | kDeblockEdgesInside;
        uint8_t marks = 0;
        for (int c = 0; c < mbColumns; ++c) marks |= q[c];
        if ((marks & kMarks) == 0) {
            s->any = false;
            return;
        }
    }
    if (first) {
        std::memset(s->above, 0, size_t(mbColumns));
    } else {
        for (int c = 0; c < mbColumns; ++c) s->above[c] = PairStrength(q[c - mbColumns], q[c], kDeblockEdgeAbove, all);
    }
    for (int c = 0; c < mbColumns; ++c) s->inside[c] = PairStrength(q[c], q[c], kDeblockEdgesInside, all);
    s->left[0] = 0;
    for (int c = 1; c < mbColumns; ++c) s->left[c] = PairStrength(q[c - 1], q[c], kDeblockEdgeLeft, all);
    uint8_t any = 0;
    for (int c = 0; c < mbColumns; ++c) any |= s->above[c] | s->inside[c] | s->left[c];
    s->any = any != 0;
}

}  // namespace

// The quantiser's step, twice the quantiser: the steps of an edge within it are taken for
// quantisation's, larger ones for picture content.
int DeblockStrength(int q) { return q >= 0 && q < 32 ? 2 * q : 0; }

// Luma's horizontal edges through a row and vertical ones take two segments a macroblock
// (spread from the row's strengths into a scratch array with its own zero padding); chroma's
// are the row's arrays themselves.
void DeblockMacroblockRow(const DeblockDsp& dsp, unsigned char* const* planes, int lumaStride, int chromaStride, int r,
                          const DeblockRowStrengths& row, const DeblockRowStrengths* next) {
    uint8_t spread[2 * kMaxColumns + kPad];
    unsigned char* y = planes[0] + ptrdiff_t(16 * r) * lumaStride;
    const ptrdiff_t chromaRow = ptrdiff_t(8 * r) * chromaStride;
    const int first = row.first, last = row.last;
    if (row.any) {
        for (int c = first; c <= last; ++c) spread[2 * c] = spread[2 * c + 1] = row.inside[c];
        std::memset(spread + 2 * last + 2, 0, kPad);
        FilterStretches(dsp.rows, y + 8 * ptrdiff_t(lumaStride) + 16 * first, lumaStride, spread + 2 * first,
                        2 * (last - first + 1));
    }
    if (next != nullptr && next->any) {
        const int f = next->first, l = next->last;
        for (int c = f; c <= l; ++c) spread[2 * c] = spread[2 * c + 1] = next->above[c];
        std::memset(spread + 2 * l + 2, 0, kPad);
        FilterStretches(dsp.rows, y + 16 * ptrdiff_t(lumaStride) + 16 * f, lumaStride, spread + 2 * f, 2 * (l - f + 1));
        for (int p = 1; p <= 2; ++p) {
            FilterStretches(dsp.rows, planes[p] + chromaRow + 8 * ptrdiff_t(chromaStride) + 8 * f, chromaStride,
                            next->above + f, l - f + 1);
        }
    }
    if (!row.any) return;
    // Vertical segment k at column 8 (k + 1): luma's alternate between the edge through a
    // macroblock and the one to the left of the next; chroma's are the left ones. Segments from
    // the left edge of column `first` (2 first - 1) to the edge through column `last`.
    const int lumaFrom = first > 0 ? 2 * first - 1 : 0;
    if (first > 0) spread[2 * first - 1] = row.left[first];
    for (int c = first; c <= last; ++c) {
        spread[2 * c] = row.inside[c];
        spread[2 * c + 1] = c + 1 <= last ? row.left[c + 1] : 0;
    }
    std::memset(spread + 2 * last + 2, 0, kPad);
    const int lumaCount = 2 * last + 1 - lumaFrom;
    for (int half = 0; half < 2; ++half) {
        FilterStretches(dsp.columns, y + ptrdiff_t(8 * half) * lumaStride + 8 + 8 * lumaFrom, lumaStride,
                        spread + lumaFrom, lumaCount);
    }
    // Chroma segment j is left[j + 1]: j from first - 1 (or 0) to last - 1.
    const int chromaFrom = first > 0 ? first - 1 : 0;
    const int chromaCount = last - chromaFrom;
    if (chromaCount <= 0) return;
    for (int p = 1; p <= 2; ++p) {
        FilterStretches(dsp.columns, planes[p] + chromaRow + 8 + 8 * chromaFrom, chromaStride,
                        row.left + 1 + chromaFrom, chromaCount);
    }
}

// Row by row: each row's strengths worked out one row ahead, for the horizontal edge above the
// next row.
void DeblockPicture(const DeblockDsp& dsp, unsigned char* const* planes, int codedWidth, int codedHeight,
                    int lumaStride, int chromaStride, const uint8_t* mbQuant, bool onlyMarked) {
    const int mbColumns = codedWidth / 16;
    const int mbRows = codedHeight / 16;
    if (mbColumns < 1 || mbColumns > kMaxColumns || mbRows < 1) return;
    const unsigned all = onlyMarked ? 0 : 1;
    DeblockRowStrengths rowsOf[2];
    // The padding past each array's segments (written nowhere else) zero.
    for (DeblockRowStrengths& row : rowsOf) {
        std::memset(row.above + mbColumns, 0, kPad);
        std::memset(row.inside + mbColumns, 0, kPad);
        std::memset(row.left + mbColumns, 0, kPad);
    }
    WorkOutRow(mbQuant, mbColumns, true, all, &rowsOf[0]);
    for (int r = 0; r < mbRows; ++r) {
        const DeblockRowStrengths& row = rowsOf[r & 1];
        DeblockRowStrengths& next = rowsOf[(r + 1) & 1];
        const bool last = r + 1 == mbRows;
        if (!last) WorkOutRow(mbQuant + ptrdiff_t(r + 1) * mbColumns, mbColumns, false, all, &next);
        if (!row.any && (last || !next.any)) continue;
        DeblockMacroblockRow(dsp, planes, lumaStride, chromaStride, r, row, last ? nullptr : &next);
    }
}

}  // namespace quenver::detail
