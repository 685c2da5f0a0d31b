// Crafted pictures that cost a decoder the most for the bytes they carry: headers alone, one
// macroblock and then the end of the data (or zero bits, from which each later macroblock reads
// its COD, DQUANT or INTRADC values, up to the end or followed by other bits), blocks of escapes
// that never end, and the cheap and dear valid pictures of the same size to compare them with. Used by the tests and the
// worst-case benchmark (bench/worst_bench.cpp), so it is one of the fixtures without
// GoogleTest (quenver_fixtures), written with StreamWriter.
#ifndef QUENVER_TESTS_HOSTILE_PICTURES_H
#define QUENVER_TESTS_HOSTILE_PICTURES_H

#include <string>
#include <vector>

namespace quenver::test {

struct HostilePicture {
    std::string name;
    std::vector<unsigned char> bytes;
};

// The pictures for a decoder of width x height (each 1..4096), in a fixed order; the first is
// the inter picture whose every macroblock is skipped, which the others are measured against.
// `heavy` adds the picture whose every block is 65 escapes (about 1 KB a macroblock: 70 MB at
// 4096 x 4096).
std::vector<HostilePicture> HostilePictures(int width, int height, bool heavy);

}  // namespace quenver::test

#endif
