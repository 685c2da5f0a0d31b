// The bundled sample streams (samples/*.qvv) as lists of frames.
#ifndef QUENVER_TESTS_SAMPLE_STREAMS_H
#define QUENVER_TESTS_SAMPLE_STREAMS_H

#include <string>
#include <vector>

namespace quenver::test {

// Frames of the stream file at `path` (relative to the source tree): "QUENVER1", a 32-bit
// version, then per frame a 32-bit little-endian byte count and the bytes. Reading stops at a
// count the file cannot hold; a file shorter than its header gives no frames.
std::vector<std::vector<unsigned char>> ReadSampleFrames(const std::string& path);

}  // namespace quenver::test

#endif
