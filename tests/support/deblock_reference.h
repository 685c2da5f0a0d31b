// The deblocking post-filter over a picture written the plain way, to hold the library's walk
// against: every horizontal edge of a plane, then every vertical one, a segment at a time through
// the reference kernels.
#ifndef QUENVER_TESTS_SUPPORT_DEBLOCK_REFERENCE_H
#define QUENVER_TESTS_SUPPORT_DEBLOCK_REFERENCE_H

#include <cstdint>

namespace quenver::test {

// As DeblockPicture (filter/deblock.h): mbQuant's quantisers give each edge's strength, and
// with onlyMarked only the edges the entries mark are filtered.
void DeblockPictureSimply(unsigned char* const* planes, int codedWidth, int codedHeight, int lumaStride,
                          int chromaStride, const uint8_t* mbQuant, bool onlyMarked);

}  // namespace quenver::test

#endif
