// The bundled sample streams (samples/*.qvv) as lists of frames.
#ifndef QUENVER_TESTS_SAMPLE_STREAMS_H
#define QUENVER_TESTS_SAMPLE_STREAMS_H

#include <string>
#include <vector>

namespace quenver::test {

// Frames of the stream file at `path` (relative to the source tree), split as the tools split
// it (tools/common/stream_file.h): reading stops at a damaged record, and a file of neither
// layout gives no frames.
std::vector<std::vector<unsigned char>> ReadSampleFrames(const std::string& path);

}  // namespace quenver::test

#endif
