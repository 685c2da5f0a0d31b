// The deblocking post-filter's walk over a picture's edges.
#include "filter/deblock.h"

#include <cstddef>
#include <cstring>

namespace quenver::detail {

namespace {

constexpr int kMaxColumns = kDeblockMaxColumns;

// The strengths of every edge of a row from its quantiser entries (row `first`: no edge above).
// Without branches, so that they are worked out in vector registers.
void WorkOutRow(const uint8_t* __restrict q, int mbColumns, bool first, DeblockRowStrengths* __restrict s) {
    s->first = 0;
    s->last = mbColumns - 1;
    if (first) {
        std::memset(s->above, 0, size_t(mbColumns));
    } else {
        for (int c = 0; c < mbColumns; ++c) s->above[c] = DeblockPairStrength(q[c - mbColumns], q[c]);
    }
    for (int c = 0; c < mbColumns; ++c) s->inside[c] = DeblockPairStrength(q[c], q[c]);
    s->left[0] = 0;
    for (int c = 1; c < mbColumns; ++c) s->left[c] = DeblockPairStrength(q[c - 1], q[c]);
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
                    int lumaStride, int chromaStride, const uint8_t* mbQuant) {
    const int mbColumns = codedWidth / 16;
    const int mbRows = codedHeight / 16;
    if (mbColumns < 1 || mbColumns > kMaxColumns || mbRows < 1) return;
    DeblockRowStrengths rowsOf[2];
    WorkOutRow(mbQuant, mbColumns, true, &rowsOf[0]);
    for (int r = 0; r < mbRows; ++r) {
        const DeblockRowStrengths& row = rowsOf[r & 1];
        DeblockRowStrengths& next = rowsOf[(r + 1) & 1];
        const bool last = r + 1 == mbRows;
        if (!last) WorkOutRow(mbQuant + ptrdiff_t(r + 1) * mbColumns, mbColumns, false, &next);
        if (!row.any && (last || !next.any)) continue;
        DeblockMacroblockRow(dsp, planes, lumaStride, chromaStride, r, row, last ? nullptr : &next);
    }
}

}  // namespace quenver::detail
