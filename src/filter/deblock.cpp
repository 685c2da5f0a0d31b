// The deblocking post-filter's walk over a picture's edges.
#include "filter/deblock.h"

#include <cstddef>
#include <cstring>

#include "quenver/limits.h"

namespace quenver::detail {

namespace {

// Strength by quantiser 0..31: the quantiser's step, twice the quantiser (the steps of an edge
// within it are taken for quantisation's, larger ones for picture content).
constexpr uint8_t kStrength[32] = {0,  2,  4,  6,  8,  10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30,
                                   32, 34, 36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 62};

constexpr int kMaxSegments = QUENVER_MAX_DIMENSION / 8 + 2;

struct Plane {
    unsigned char* samples;
    int width;
    int height;
    int stride;
    int mbSize;  // samples of one macroblock's side in this plane
};

// The strength of an edge between macroblocks of quantisers qa and qb (both 0..31).
inline uint8_t PairStrength(int qa, int qb) { return kStrength[((qa + qb + 1) >> 1) & 31]; }

// Per macroblock, for reuse: bit 0 when it is taken from the reference's filtered copy, bit 1
// when the edges next to it are filtered (it lies within one macroblock of one not taken).
constexpr uint8_t kTaken = 1;
constexpr uint8_t kNeeded = 2;

// The strengths are worked out once per macroblock, then spread over the macroblock's
// segments (two per side in luma, one in chroma). With `marks` (kTaken, kNeeded per
// macroblock), an edge segment is filtered only when a macroblock beside it is needed.
void FilterPlane(const DeblockDsp& dsp, const Plane& plane, int mbColumns, const uint8_t* mbQuant,
                 const uint8_t* marks) {
    uint8_t strengths[kMaxSegments];
    const int segments = plane.width / 8;
    const int m = plane.mbSize;
    const int perMacroblock = m / 8;
    for (int y = 8; y < plane.height; y += 8) {
        const ptrdiff_t aboveRow = ptrdiff_t((y - 1) / m) * mbColumns;
        const ptrdiff_t belowRow = ptrdiff_t(y / m) * mbColumns;
        const uint8_t* above = mbQuant + aboveRow;
        const uint8_t* below = mbQuant + belowRow;
        uint8_t* out = strengths;
        for (int c = 0; c < mbColumns; ++c) {
            uint8_t strength = PairStrength(above[c], below[c]);
            if (marks != nullptr && ((marks[aboveRow + c] | marks[belowRow + c]) & kNeeded) == 0) strength = 0;
            for (int k = 0; k < perMacroblock; ++k) *out++ = strength;
        }
        dsp.rows(plane.samples + ptrdiff_t(y) * plane.stride, plane.stride, strengths, segments);
    }
    if (segments < 2) return;
    for (int y = 0; y < plane.height; y += 8) {
        if (y % m == 0) {
            // Edge k lies at column 8 (k + 1): inside macroblock c, or between c - 1 and c.
            const ptrdiff_t row = ptrdiff_t(y / m) * mbColumns;
            const uint8_t* q = mbQuant + row;
            for (int k = 0; k + 1 < segments; ++k) {
                const int c = (8 * (k + 1)) / m;
                const bool between = (8 * (k + 1)) % m == 0;
                strengths[k] = between ? PairStrength(q[c - 1], q[c]) : PairStrength(q[c], q[c]);
                if (marks != nullptr && ((marks[row + c] | (between ? marks[row + c - 1] : 0)) & kNeeded) == 0) {
                    strengths[k] = 0;
                }
            }
        }
        dsp.columns(plane.samples + ptrdiff_t(y) * plane.stride + 8, plane.stride, strengths, segments - 1);
    }
}

// kTaken where the 3x3 neighbourhood (inside the picture) holds the reference's samples at
// the reference's quantisers; kNeeded where a macroblock not taken lies within one. Each in two
// passes, along the row then across rows. Whether the picture is filtered so.
__attribute__((noinline)) bool MarkReuse(const DeblockReuse& reuse, const uint8_t* mbQuant, int mbColumns, int mbRows) {
    constexpr uint8_t kUnchanged = 4, kRowUnchanged = 8, kRowNotTaken = 16;
    uint8_t* marks = reuse.scratch;
    const ptrdiff_t n = ptrdiff_t(mbColumns) * mbRows;
    // Reuse pays only where much of the picture is unchanged: below a quarter, or with more than
    // three quarters needed, the picture is filtered whole (the same bytes either way).
    const uint16_t* same = reuse.same;
    const uint16_t held = reuse.held;
    const uint8_t* previousQuant = reuse.previousQuant;
    const auto unchanged = [&](ptrdiff_t i) { return int(same[i] == held) & int(previousQuant[i] == mbQuant[i]); };
    // A quick estimate first, from every fourth macroblock.
    ptrdiff_t unchangedCount = 0;
    for (ptrdiff_t i = 0; i < n; i += 4) unchangedCount += unchanged(i);
    if (16 * unchangedCount < n) return false;
    for (ptrdiff_t i = 0; i < n; ++i) marks[i] = uint8_t(unchanged(i) * kUnchanged);
    // `out` where `bit` holds over all of the row's neighbours c - 1 .. c + 1 inside the picture.
    const auto alongRows = [&](uint8_t bit, uint8_t out) {
        for (int r = 0; r < mbRows; ++r) {
            uint8_t* row = marks + ptrdiff_t(r) * mbColumns;
            for (int c = 0; c < mbColumns; ++c) {
                bool v = true;
                for (int cc = c > 0 ? c - 1 : 0; cc <= c + 1 && cc < mbColumns; ++cc) v = v && (row[cc] & bit) != 0;
                if (v) row[c] |= out;
            }
        }
    };
    // `out` where `bit` holds over all (or any) of the rows r - 1 .. r + 1 inside the picture.
    const auto acrossRows = [&](uint8_t bit, uint8_t out, bool all) {
        for (int r = 0; r < mbRows; ++r) {
            for (int c = 0; c < mbColumns; ++c) {
                bool v = all;
                for (int rr = r > 0 ? r - 1 : 0; rr <= r + 1 && rr < mbRows; ++rr) {
                    const bool has = (marks[ptrdiff_t(rr) * mbColumns + c] & bit) != 0;
                    v = all ? v && has : v || has;
                }
                if (v) marks[ptrdiff_t(r) * mbColumns + c] |= out;
            }
        }
    };
    alongRows(kUnchanged, kRowUnchanged);
    acrossRows(kRowUnchanged, kTaken, true);
    // kRowNotTaken where a macroblock not taken lies in c - 1 .. c + 1 of the row.
    for (int r = 0; r < mbRows; ++r) {
        uint8_t* row = marks + ptrdiff_t(r) * mbColumns;
        for (int c = 0; c < mbColumns; ++c) {
            for (int cc = c > 0 ? c - 1 : 0; cc <= c + 1 && cc < mbColumns; ++cc) {
                if ((row[cc] & kTaken) == 0) row[c] |= kRowNotTaken;
            }
        }
    }
    acrossRows(kRowNotTaken, kNeeded, false);
    ptrdiff_t neededCount = 0;
    for (ptrdiff_t i = 0; i < n; ++i) neededCount += (marks[i] & kNeeded) != 0 ? 1 : 0;
    return 4 * neededCount <= 3 * n;
}

// Copies whole stretches of macroblocks of one row: those whose marks `pick` accepts, from
// `from` (an offset of the same layout as plane.samples).
template <typename Pick>
void CopyMacroblocks(const unsigned char* from, const Plane& plane, int mbColumns, int mbRows, const uint8_t* marks,
                     Pick pick) {
    const int m = plane.mbSize;
    for (int r = 0; r < mbRows; ++r) {
        const uint8_t* row = marks + ptrdiff_t(r) * mbColumns;
        for (int c = 0; c < mbColumns;) {
            if (!pick(row[c])) {
                ++c;
                continue;
            }
            int end = c + 1;
            while (end < mbColumns && pick(row[end])) ++end;
            for (int y = r * m; y < (r + 1) * m; ++y) {
                const ptrdiff_t at = ptrdiff_t(y) * plane.stride + c * m;
                std::memcpy(plane.samples + at, from + at, size_t((end - c) * m));
            }
            c = end;
        }
    }
}

void CopyPlane(const unsigned char* source, unsigned char* dest, int width, int height, int stride) {
    for (int y = 0; y < height; ++y) {
        std::memcpy(dest + ptrdiff_t(y) * stride, source + ptrdiff_t(y) * stride, size_t(width));
    }
}

}  // namespace

int DeblockStrength(int q) { return q >= 0 && q < 32 ? kStrength[q] : 0; }

void DeblockPicture(const DeblockDsp& dsp, unsigned char* const* source, unsigned char* const* dest, int codedWidth,
                    int codedHeight, int lumaStride, int chromaStride, const uint8_t* mbQuant,
                    const DeblockReuse* reuse) {
    const int mbColumns = codedWidth / 16;
    const int mbRows = codedHeight / 16;
    const bool reusing = reuse != nullptr && MarkReuse(*reuse, mbQuant, mbColumns, mbRows);
    const uint8_t* marks = reusing ? reuse->scratch : nullptr;
    for (int p = 0; p < 3; ++p) {
        const bool luma = p == 0;
        const Plane plane{dest[p], luma ? codedWidth : codedWidth / 2, luma ? codedHeight : codedHeight / 2,
                          luma ? lumaStride : chromaStride, luma ? 16 : 8};
        if (!reusing) {
            CopyPlane(source[p], plane.samples, plane.width, plane.height, plane.stride);
            FilterPlane(dsp, plane, mbColumns, mbQuant, nullptr);
            continue;
        }
        // The needed macroblocks are filtered from the decoded samples, then every taken one comes
        // from the reference's copy. A macroblock neither needed nor taken does not exist; what
        // the filtering reads of one not needed (left as it was) reaches only taken ones.
        CopyMacroblocks(source[p], plane, mbColumns, mbRows, marks, [](uint8_t k) { return (k & kNeeded) != 0; });
        FilterPlane(dsp, plane, mbColumns, mbQuant, marks);
        CopyMacroblocks(reuse->previous[p], plane, mbColumns, mbRows, marks,
                        [](uint8_t k) { return (k & kTaken) != 0; });
    }
}

}  // namespace quenver::detail
