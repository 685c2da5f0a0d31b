// Compressed pictures for tests and benchmarks, written bit by bit with StreamWriter: flat,
// varied and textured intra pictures, skipped and panning inter pictures; and the visible samples
// of a decoded picture.
#ifndef QUENVER_TESTS_PICTURES_H
#define QUENVER_TESTS_PICTURES_H

#include <cstdint>
#include <vector>

#include "quenver/decompress.h"
#include "support/stream_writer.h"

namespace quenver::test {

// Macroblocks of the pictures the tests use.
constexpr int kQcifMacroblocks = 11 * 9;  // 176 x 144, size code 3
constexpr int kSmallMacroblocks = 8 * 6;  // 128 x 96, size code 4
constexpr uint32_t kSizeCodeCif = 2;      // 352 x 288
constexpr uint32_t kSizeCodeQcif = 3;
constexpr uint32_t kSizeCodeSmall = 4;
constexpr uint32_t kSizeCodeCustom16 = 1;

// Macroblocks of a width x height picture.
constexpr int MacroblocksOf(int width, int height) { return ((width + 15) / 16) * ((height + 15) / 16); }

// A header of the given size code (custom sizes for code 1) and picture type.
HeaderFields PictureFields(uint32_t sizeCode, uint32_t type, uint32_t width = 0, uint32_t height = 0);
// An intra picture of `macroblocks` flat macroblocks, each with the DC values dc (Y0..Y3, Cb, Cr;
// a flat block of DC d, 1..254, holds samples d).
std::vector<unsigned char> FlatIntraPicture(const HeaderFields& header, int macroblocks, const int dc[6]);
// Flat intra pictures of the two standard sizes the tests use, 128 x 96 and 176 x 144, grey
// (kGreyDc) unless dc gives other values.
constexpr int kGreyDc[6] = {100, 100, 100, 100, 60, 200};
std::vector<unsigned char> SmallIntraPicture(const int dc[6] = kGreyDc);
std::vector<unsigned char> QcifIntraPicture(const int dc[6] = kGreyDc);
// An intra picture of flat blocks whose values differ from macroblock to macroblock and from
// block to block, with no period along a row.
std::vector<unsigned char> VariedIntraPicture(const HeaderFields& header, int macroblocks);
// An intra picture of `macroblocks` macroblocks with every block coded by a few random
// coefficient events: a textured picture.
std::vector<unsigned char> TexturedIntraPicture(const HeaderFields& header, int macroblocks, uint32_t seed);
// An inter picture whose macroblocks are all skipped: a copy of the reference.
std::vector<unsigned char> SkippedInterPicture(const HeaderFields& header, int macroblocks);
// An inter picture whose macroblocks are all INTER with the vector (vx, vy), in half samples,
// and no residual: the reference panned.
std::vector<unsigned char> PanInterPicture(const HeaderFields& header, int macroblocks, int vx, int vy);

// The visible samples of decoded planes as one I420 picture: Y, then U, then V, no padding.
std::vector<unsigned char> VisibleSamples(const DecompressPlanes_t& planes);

}  // namespace quenver::test

#endif
