/*
 * Draws decoding information over a picture, changing its packed RGB bytes in place. DrawOverlay
 * makes three passes: a tint for each macroblock by kind, a grid over the whole picture, then the
 * motion vectors. Vectors come last so that neither tint nor grid dims them. Pixels are 3 bytes
 * each and rows follow one another without padding.
 */
#include "overlay.h"

#include <cstdlib>

namespace quenver::tools {

namespace {

struct Colour {
    int r, g, b;
};

// Indexed by QuenverMacroblockKind; skipped macroblocks keep the picture's own colours.
constexpr Colour kKindColours[6] = {
    {0, 0, 0},      // skipped (not tinted)
    {0, 90, 255},   // inter: blue
    {0, 220, 220},  // inter with quantiser change: cyan
    {0, 200, 0},    // four vectors: green
    {255, 40, 40},  // intra: red
    {255, 150, 0},  // intra with quantiser change: orange
};
constexpr Colour kVectorColour = {255, 255, 0};
constexpr Colour kCentreColour = {255, 255, 255};

void Put(unsigned char* rgb, int width, int height, int x, int y, const Colour& c) {
    // Clipping happens here for each point, so Line may be given end points outside the picture,
    // as vectors near an edge do.
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    unsigned char* p = rgb + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
    p[0] = static_cast<unsigned char>(c.r);
    p[1] = static_cast<unsigned char>(c.g);
    p[2] = static_cast<unsigned char>(c.b);
}

// Bresenham from (x0, y0) to (x1, y1); points outside the picture are left out.
void Line(unsigned char* rgb, int width, int height, int x0, int y0, int x1, int y1, const Colour& c) {
    const int dx = std::abs(x1 - x0);
    const int dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    // The error term drives both axes, and one step may move x and y together. From (0, 0) to (2,
    // 1) the points are (0, 0), (1, 1) and (2, 1); equal end points give one point.
    int err = dx + dy;
    for (;;) {
        Put(rgb, width, height, x0, y0, c);
        if (x0 == x1 && y0 == y1) return;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

void Tint(unsigned char* rgb, int width, int height, int x0, int y0, const Colour& c) {
    // Blocks at the right and bottom edges are cut to the picture. The lower bounds are not
    // tested, so x0 and y0 must not be negative.
    for (int y = y0; y < y0 + 16 && y < height; ++y) {
        for (int x = x0; x < x0 + 16 && x < width; ++x) {
            unsigned char* p = rgb + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
            // Mixes 5/8 picture with 3/8 tint: 200 under 255 gives (1000 + 765) / 8 = 220. The
            // weights add up to 8, so the result stays within 255.
            p[0] = static_cast<unsigned char>((p[0] * 5 + c.r * 3) / 8);
            p[1] = static_cast<unsigned char>((p[1] * 5 + c.g * 3) / 8);
            p[2] = static_cast<unsigned char>((p[2] * 5 + c.b * 3) / 8);
        }
    }
}

void Grid(unsigned char* rgb, int width, int height) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Only the first row and first column of each 16x16 block are darkened, to half their
            // value.
            if (x % 16 != 0 && y % 16 != 0) continue;
            unsigned char* p = rgb + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
            for (int k = 0; k < 3; ++k) p[k] = static_cast<unsigned char>(p[k] / 2);
        }
    }
}

}  // namespace

void DrawOverlay(const QuenverPictureInfo& info, int width, int height, unsigned char* rgb) {
    // Without macroblock data the picture stays untouched, grid included.
    if (info.macroblocks == nullptr) return;
    for (uint32_t my = 0; my < info.mbHeight; ++my) {
        for (uint32_t mx = 0; mx < info.mbWidth; ++mx) {
            const QuenverMacroblockInfo& mb = info.macroblocks[my * info.mbWidth + mx];
            // The range test also guards the table index: a kind beyond the last colour is left
            // untinted.
            if (mb.kind > kQuenverMbSkipped && mb.kind <= kQuenverMbIntraQuant) {
                Tint(rgb, width, height, int(mx) * 16, int(my) * 16, kKindColours[mb.kind]);
            }
        }
    }
    Grid(rgb, width, height);
    for (uint32_t my = 0; my < info.mbHeight; ++my) {
        for (uint32_t mx = 0; mx < info.mbWidth; ++mx) {
            const QuenverMacroblockInfo& mb = info.macroblocks[my * info.mbWidth + mx];
            // Relies on the inter kinds being consecutive in the enum; skipped and intra
            // macroblocks get no vector.
            if (mb.kind < kQuenverMbInter || mb.kind > kQuenverMbInter4V) continue;
            const int x = int(mx) * 16;
            const int y = int(my) * 16;
            // One vector starts at the block's centre (8, 8); four start at the centres of the 8x8
            // quarters, k = 0 to 3 giving (4, 4), (12, 4), (4, 12) and (12, 12).
            const int count = mb.kind == kQuenverMbInter4V ? 4 : 1;
            for (int k = 0; k < count; ++k) {
                // Vectors are in half samples; a line of v / 2 samples points to the prediction.
                const int cx = count == 1 ? x + 8 : x + 4 + 8 * (k & 1);
                const int cy = count == 1 ? y + 8 : y + 4 + 8 * (k >> 1);
                // Division truncates toward zero, so 5 and -5 half samples give 2 and -2.
                Line(rgb, width, height, cx, cy, cx + mb.mv[k][0] / 2, cy + mb.mv[k][1] / 2, kVectorColour);
                // Drawn after the line, whose first point would otherwise cover it; a zero vector
                // shows as this dot alone.
                Put(rgb, width, height, cx, cy, kCentreColour);
            }
        }
    }
}

}  // namespace quenver::tools
