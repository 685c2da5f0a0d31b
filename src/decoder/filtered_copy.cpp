// The shown copy of a decoded picture with the post-filter on (filtered_copy.h).
#include "decoder/filtered_copy.h"

#include <cstddef>
#include <cstring>

#include "filter/deblock.h"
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

void CopyPicture(unsigned char* const* from, unsigned char* const* to, const Layout& l) {
    for (int p = 0; p < 3; ++p) {
        const int w = p == 0 ? l.width : l.width / 2;
        const int h = p == 0 ? l.height : l.height / 2;
        const int stride = p == 0 ? l.lumaStride : l.chromaStride;
        for (int y = 0; y < h; ++y)
            std::memcpy(to[p] + ptrdiff_t(y) * stride, from[p] + ptrdiff_t(y) * stride, size_t(w));
    }
}

// Row flags of the macroblocks the decoder copied from the reference: marks[i] == held as 0 / 1.
inline void CopiedRow(const uint16_t* __restrict marks, uint16_t held, int columns, uint8_t* __restrict out) {
    for (int i = 0; i < columns; ++i) out[i] = uint8_t(marks[i] == held);
}

constexpr int kMaxColumns = QUENVER_MAX_DIMENSION / 16 + 1;
constexpr int kMaxRows = QUENVER_MAX_DIMENSION / 16 + 1;

}  // namespace

void BuildFilteredCopy(DecodeInstance_t* instance, const PictureHeader_t& header) {
    const int k = instance->currentFrame;
    unsigned char* const* decoded = instance->frame[k];
    unsigned char* const* shown = instance->filtered[k];
    const Layout l{instance->codedWidth, instance->codedHeight, instance->lumaStride, instance->chromaStride};
    const int columns = l.width / 16;
    const int rows = l.height / 16;
    uint8_t* same = instance->filteredSame;
    uint8_t* quant = instance->mbQuant;
    if (header.pictureType == kPictureIntra || !instance->filteredValid[k ^ 1]) {
        CopyPicture(decoded, shown, l);
        std::memset(same, 0, size_t(instance->mbCount));
        DeblockPicture(instance->deblockDsp, shown, l.width, l.height, l.lumaStride, l.chromaStride, quant, false);
        return;
    }
    unsigned char* const* previous = instance->filtered[k ^ 1];
    // The decoder's mbSame marks the macroblocks it copied from the reference (the reference's
    // samples at the same place: skipped) with sameStamp; they come from the reference's shown
    // copy, where the two shown copies do not already share them. The others come from the
    // decoded picture.
    const uint16_t* marks = instance->mbSame;
    const uint16_t held = instance->sameStamp;
    if (columns > kMaxColumns || rows > kMaxRows) return;  // past the largest picture: not reached
    // Per macroblock row: whether it holds a new macroblock, and whether any mark is in it.
    uint8_t rowNew[kMaxRows];
    uint8_t rowMarked[kMaxRows];
    uint8_t copied[kMaxColumns + 8];
    // Each macroblock is a copy the two shown copies share (nothing to do), a copy they do not
    // (from the previous shown copy), or new (from the decoded picture); runs of one kind are
    // copied together, and eight shared ones in a row passed over at once. A row done,
    // filteredSame takes its copied flags (1 where copied), which the marks below read and the
    // last pass narrows down where a filtered edge touches.
    constexpr uint64_t kAllOnes = 0x0101010101010101ull;
    bool anyOther = false;
    for (int r = 0; r < rows; ++r) {
        const ptrdiff_t first = ptrdiff_t(r) * columns;
        CopiedRow(marks + first, held, columns, copied);
        uint8_t* shared = same + first;
        const auto kindOf = [&](int c) { return copied[c] == 0 ? 2 : (shared[c] == 0 ? 1 : 0); };
        bool anyNew = false;
        for (int c = 0; c < columns;) {
            if (c + 8 <= columns) {
                uint64_t a, b;
                std::memcpy(&a, copied + c, 8);
                std::memcpy(&b, shared + c, 8);
                if ((a & b) == kAllOnes) {
                    c += 8;
                    continue;
                }
            }
            const int kind = kindOf(c);
            int n = 1;
            while (c + n < columns && kindOf(c + n) == kind) ++n;
            if (kind == 2) {
                CopyMacroblocks(decoded, shown, l, r, c, n);
                anyNew = true;
            } else if (kind == 1) {
                CopyMacroblocks(previous, shown, l, r, c, n);
            }
            c += n;
        }
        CopiedRow(marks + first, held, columns, shared);
        rowNew[r] = uint8_t(anyNew);
        anyOther |= anyNew;
    }
    if (!anyOther) return;  // all copied, filteredSame all 1
    // The edges of samples not shown before: along the sides of each macroblock that is not a
    // copy, and through the new ones (intra or coded, marked by the decoder; a moved one holds
    // no block edge of its own). Branch-free loops over separate arrays, which are vectorised.
    // A row all copied below one all copied gets no mark, and holds none of the decoder's
    // (those are on new macroblocks only).
    constexpr uint8_t kMarks = kDeblockEdgeAbove | kDeblockEdgeLeft | kDeblockEdgesInside;
    for (int r = 0; r < rows; ++r) {
        if (rowNew[r] == 0 && (r == 0 || rowNew[r - 1] == 0)) {
            rowMarked[r] = 0;
            continue;
        }
        const ptrdiff_t first = ptrdiff_t(r) * columns;
        const uint8_t* __restrict c = same + first;
        const uint8_t* __restrict up = r > 0 ? c - columns : c;
        uint8_t* __restrict q = quant + first;
        const unsigned hasAbove = r > 0 ? 1u : 0u;
        q[0] = uint8_t(q[0] | (hasAbove * ((c[0] & up[0]) ^ 1u) * kDeblockEdgeAbove));
        for (int i = 1; i < columns; ++i) {
            const unsigned above = hasAbove * ((c[i] & up[i]) ^ 1u);
            const unsigned left = (c[i] & c[i - 1]) ^ 1u;
            q[i] = uint8_t(q[i] | (above * kDeblockEdgeAbove) | (left * kDeblockEdgeLeft));
        }
        uint8_t any = 0;
        for (int i = 0; i < columns; ++i) any |= q[i];
        rowMarked[r] = uint8_t(any & kMarks);
    }
    DeblockPicture(instance->deblockDsp, shown, l.width, l.height, l.lumaStride, l.chromaStride, quant, true,
                   rowMarked);
    // The copies share a macroblock's samples where it was copied and no filtered edge touches
    // it (its own, or the ones along the tops of the one below and the left of the one after):
    // a row no mark touches keeps its copied flags as they are.
    for (int r = 0; r < rows; ++r) {
        const bool last = r + 1 == rows;
        if (rowMarked[r] == 0 && (last || rowMarked[r + 1] == 0)) continue;
        const ptrdiff_t first = ptrdiff_t(r) * columns;
        const uint8_t* __restrict q = quant + first;
        uint8_t* __restrict shared = same + first;
        // A row's last macroblock takes the next one's left mark as its right neighbour's.
        if (!last) {
            for (int i = 0; i < columns; ++i) {
                const unsigned touched = (q[i] & kMarks) | (q[i + columns] & kDeblockEdgeAbove) |
                                         (q[i + 1] & kDeblockEdgeLeft);
                shared[i] = uint8_t(shared[i] & unsigned(touched == 0));
            }
        } else {
            for (int i = 0; i + 1 < columns; ++i) {
                const unsigned touched = (q[i] & kMarks) | (q[i + 1] & kDeblockEdgeLeft);
                shared[i] = uint8_t(shared[i] & unsigned(touched == 0));
            }
            shared[columns - 1] = uint8_t(shared[columns - 1] & unsigned((q[columns - 1] & kMarks) == 0));
        }
    }
}

}  // namespace quenver::detail
