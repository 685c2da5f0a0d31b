// The picture sizes of every whole-picture benchmark, native and on ARM: CIF, the bundled
// sample's, and 1280x720.
#ifndef QUENVER_BENCH_FRAME_SIZES_H
#define QUENVER_BENCH_FRAME_SIZES_H

#include <string>

namespace quenver::bench {

struct FrameSize {
    int width;
    int height;
};
inline constexpr FrameSize kFrameSizes[] = {{352, 288}, {1280, 720}};

// "352x288": the size as the last part of a benchmark's name.
inline std::string SizeName(const FrameSize& s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

}  // namespace quenver::bench

#endif
