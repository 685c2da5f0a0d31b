// The deblocking post-filter over a picture written the plain way, to hold the library's walk
// against: every horizontal edge of a plane, then every vertical one, a segment at a time through
// the reference kernels.
#ifndef QUENVER_TESTS_SUPPORT_DEBLOCK_REFERENCE_H
#define QUENVER_TESTS_SUPPORT_DEBLOCK_REFERENCE_H

#include <cstdint>

#include "filter/deblock.h"

namespace quenver::test {

// The plain walk's marks beside the decoder's kDeblockEdgesInside, in bits of an entry the
// quantiser leaves free: the horizontal edge along a macroblock's top, the vertical one along its
// left side. They say which edges the shown copy filters (the tests' model of it).
inline constexpr uint8_t kDeblockEdgeAbove = 0x20;
inline constexpr uint8_t kDeblockEdgeLeft = 0x40;
static_assert(((kDeblockEdgeAbove | kDeblockEdgeLeft) &
               (quenver::detail::kDeblockQuantBits | quenver::detail::kDeblockEdgesInside)) == 0,
              "the marks are bits of their own");

// The edge strength of quantiser q (1..31; 0 and anything above 31 give 0, no filtering): twice
// the quantiser, its step.
inline int DeblockStrength(int q) { return q >= 0 && q < 32 ? 2 * q : 0; }

// As DeblockPicture (filter/deblock.h): mbQuant's quantisers give each edge's strength, and
// with onlyMarked only the edges the entries mark (the edges through a macroblock by
// kDeblockEdgesInside) are filtered.
void DeblockPictureSimply(unsigned char* const* planes, int codedWidth, int codedHeight, int lumaStride,
                          int chromaStride, const uint8_t* mbQuant, bool onlyMarked);

}  // namespace quenver::test

#endif
