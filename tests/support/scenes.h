// Synthetic moving pictures for tests that run the encoder: a texture drifting by a fractional
// vector (2.5, -1.5 samples a step), so the search meets half-sample motion, and a square
// moving the other way, for occlusion and uncovered areas.
#ifndef QUENVER_TESTS_SCENES_H
#define QUENVER_TESTS_SCENES_H

#include "encoder/yuv_picture.h"

namespace quenver::test {

struct Scene {
    int framesPerStep = 1;  // 2: frames in pairs of the same content (the second mostly skipped)
    int square = 12;        // the square's side
    int squareDx = -3;      // its motion a step
    int squareDy = 2;
    // A flat band over the top 16 rows (a finer quantiser under adaptive quantisation) and a
    // noisy one over the bottom 16 (coarser, and intra in inter pictures where uncovered).
    bool bands = false;
};

// Frame `index` of the scene at w x h into p.
void RenderScene(const Scene& scene, int index, int w, int h, quenver::tools::YuvPicture* p);

}  // namespace quenver::test

#endif
