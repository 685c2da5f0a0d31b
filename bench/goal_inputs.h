// The inputs of the decoder's goal paths, shared by goals_bench (time, native) and arm_bench
// (guest instructions under qemu-arm), so both measure the same pictures: the bundled photo as
// the encoder's picture source frames it, a 4:2:0 JPEG of it, our intra picture at the
// quantiser whose size comes closest to that JPEG, and inter pictures written bit by bit (the
// tests' fixtures, tests/support/pictures.h).
#ifndef QUENVER_BENCH_GOAL_INPUTS_H
#define QUENVER_BENCH_GOAL_INPUTS_H

#include <cstddef>
#include <string>
#include <vector>

#include "encoder/yuv_picture.h"
#include "frame_sizes.h"

namespace quenver::bench {

constexpr int kGoalJpegQualities[] = {50, 85};

// The photo at `path` framed at `size` as frame 0 of the encoder's pan source. False (with a
// message on stderr) when the photo cannot be read.
bool LoadGoalPicture(const std::string& path, const FrameSize& size, tools::YuvPicture* out);

// The picture as a 4:2:0 JPEG; YCbCr in, so both codecs start from the same samples.
std::vector<unsigned char> CompressJpeg(const tools::YuvPicture& p, int quality);

// An intra picture of the encoder at the quantiser whose size comes closest to `bytes`.
std::vector<unsigned char> IntraPictureNear(const tools::YuvPicture& p, std::size_t bytes, int* quantizer);

// Inter pictures: every macroblock skipped, or every macroblock INTER with the vector
// (vx, vy) in half samples and no coded block.
std::vector<unsigned char> SkippedPicture(const FrameSize& s);
std::vector<unsigned char> PanPicture(const FrameSize& s, int vx, int vy);

// "0.85": bits per pixel of `bytes` over the picture.
std::string Bpp(std::size_t bytes, const FrameSize& s);

}  // namespace quenver::bench

#endif
