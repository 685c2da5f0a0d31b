// The deblocking post-filter's walk over a picture's edges.
#include "filter/deblock.h"

#include <cstddef>
#include <cstring>

namespace quenver::detail {

namespace {

constexpr int kMaxColumns = kDeblockMaxColumns;

// The strength of an edge between macroblocks of entries qa and qb (qb below or to the right):
// with only marked edges filtered (all 0), 0 unless qb has `mark`. Without branches, so that a
// row's strengths are worked out in vector registers.
inline uint8_t PairStrength(unsigned qa, unsigned qb, unsigned mark, unsigned all) {
    return uint8_t(DeblockPairStrength(qa, qb) & (0u - (all | unsigned((qb & mark) != 0))));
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
    uint8_t above = 0, inside = 0, left = 0;
    for (int c = 0; c < mbColumns; ++c) {
        above |= s->above[c];
        inside |= s->inside[c];
        left |= s->left[c];
    }
    s->anyInside = inside != 0;
    s->anyLeft = left != 0;
    s->any = (above | inside | left) != 0;
}

}  // namespace

// The quantiser's step, twice the quantiser: the steps of an edge within it are taken for
// quantisation's, larger ones for picture content.
int DeblockStrength(int q) { return q >= 0 && q < 32 ? 2 * q : 0; }

// Each kernel is called once per row of edges over the columns that may hold marked ones (it
// passes over segments of strength 0 itself, eight at a time in its widest steps). Luma's
// horizontal edges through a row and vertical ones take two segments a macroblock (spread from
// the row's strengths into a scratch array); chroma's are the row's arrays themselves.
void DeblockMacroblockRow(const DeblockDsp& dsp, unsigned char* const* planes, int lumaStride, int chromaStride, int r,
                          const DeblockRowStrengths& row, const DeblockRowStrengths* next) {
    uint8_t spread[2 * kMaxColumns];
    unsigned char* y = planes[0] + ptrdiff_t(16 * r) * lumaStride;
    const ptrdiff_t chromaRow = ptrdiff_t(8 * r) * chromaStride;
    const int first = row.first, last = row.last;
    if (row.any && row.anyInside) {
        for (int c = first; c <= last; ++c) spread[2 * c] = spread[2 * c + 1] = row.inside[c];
        dsp.rows(y + 8 * ptrdiff_t(lumaStride) + 16 * first, lumaStride, spread + 2 * first, 2 * (last - first + 1));
    }
    if (next != nullptr && next->any) {
        const int f = next->first, l = next->last;
        for (int c = f; c <= l; ++c) spread[2 * c] = spread[2 * c + 1] = next->above[c];
        dsp.rows(y + 16 * ptrdiff_t(lumaStride) + 16 * f, lumaStride, spread + 2 * f, 2 * (l - f + 1));
        for (int p = 1; p <= 2; ++p) {
            dsp.rows(planes[p] + chromaRow + 8 * ptrdiff_t(chromaStride) + 8 * f, chromaStride, next->above + f,
                     l - f + 1);
        }
    }
    if (!row.any || !(row.anyInside || row.anyLeft)) return;
    // Vertical segment k at column 8 (k + 1): luma's alternate between the edge through a
    // macroblock and the one to the left of the next; chroma's are the left ones. Segments from
    // the left edge of column `first` (2 first - 1) to the edge through column `last`.
    const int lumaFrom = first > 0 ? 2 * first - 1 : 0;
    if (first > 0) spread[2 * first - 1] = row.left[first];
    for (int c = first; c < last; ++c) {
        spread[2 * c] = row.inside[c];
        spread[2 * c + 1] = row.left[c + 1];
    }
    spread[2 * last] = row.inside[last];
    const int lumaCount = 2 * last + 1 - lumaFrom;
    for (int half = 0; half < 2; ++half) {
        dsp.columns(y + ptrdiff_t(8 * half) * lumaStride + 8 + 8 * lumaFrom, lumaStride, spread + lumaFrom, lumaCount);
    }
    // Chroma segment j is left[j + 1]: j from first - 1 (or 0) to last - 1.
    const int chromaFrom = first > 0 ? first - 1 : 0;
    const int chromaCount = last - chromaFrom;
    if (!row.anyLeft || chromaCount <= 0) return;
    for (int p = 1; p <= 2; ++p) {
        dsp.columns(planes[p] + chromaRow + 8 + 8 * chromaFrom, chromaStride, row.left + 1 + chromaFrom, chromaCount);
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
