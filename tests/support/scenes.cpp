/*
 * Draws one frame of a moving scene from its index and settings alone, keeping no state between
 * calls, so frames can be rendered in any order and repeat exactly. Luma is layered sample by
 * sample, later layers replacing earlier ones: texture, optional bands, then the square.
 */
#include "support/scenes.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace quenver::test {

void RenderScene(const Scene& scene, int index, int w, int h, quenver::tools::YuvPicture* p) {
    p->Allocate(w, h);
    const int t = index / scene.framesPerStep;
    const double ox = 2.5 * t;
    const double oy = -1.5 * t;
    const int sx = w / 2 + scene.squareDx * t;
    const int sy = h / 3 + scene.squareDy * t;
    // Seeded from the step, not the index, so frames sharing a step get identical noise.
    uint32_t noise = 12345u + uint32_t(t) * 7919u;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double value = 128 + 50 * std::sin((x + ox) / 6.0) * std::cos((y + oy) / 9.0) +
                           30 * std::sin((x + ox + y + oy) / 3.0);
            if (scene.bands) {
                if (y < 16) value = 90;
                noise = noise * 1103515245u + 12345u;
                if (y >= h - 16) value = double((noise >> 16) & 255);
            }
            // The default side of 12 shades from 230 down to 186; a side above 58 would go below
            // 0.
            if (x >= sx && x < sx + scene.square && y >= sy && y < sy + scene.square) value = 230 - 4 * (x - sx);
            p->y[std::size_t(y) * std::size_t(w) + std::size_t(x)] = static_cast<unsigned char>(std::lround(value));
        }
    }
    for (int y = 0; y < p->chromaHeight(); ++y) {
        for (int x = 0; x < p->chromaWidth(); ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(p->chromaWidth()) + std::size_t(x);
            p->u[i] = static_cast<unsigned char>(128 + std::lround(40 * std::sin((2 * x + ox) / 11.0)));
            p->v[i] = static_cast<unsigned char>(128 + std::lround(40 * std::cos((2 * y + oy) / 13.0)));
        }
    }
}

}  // namespace quenver::test
