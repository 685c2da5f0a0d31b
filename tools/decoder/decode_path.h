// The two ways quenver-dec drives the library: the stream API (quenver/stream.h, which sizes
// itself from each picture's header), and the host component chain
// (RegisterComponents, the component, a decompressor instance's function table, frames with
// their frame-type byte), which re-creates its context by itself.
#ifndef QUENVER_TOOLS_DECODE_PATH_H
#define QUENVER_TOOLS_DECODE_PATH_H

#include <cstddef>
#include <memory>
#include <string>

#include "quenver/inspect.h"

struct IAllocator;

namespace quenver::tools {

struct DecodedPicture {
    int result = 0;           // 0, or the library's result code
    bool headerRead = false;  // the picture header parsed: type, width and height are set
    unsigned type = 0;
    unsigned width = 0;
    unsigned height = 0;
    // With concealment on, a picture that failed after its header and was concealed: the
    // macroblocks filled (the planes are then set as on result 0), and where decoding stopped.
    unsigned concealed = 0;
    int stopMacroblock = -1;
    // On result 0 (or concealed): the planes (valid until the next decode) and their row distances.
    const unsigned char* planes[3] = {nullptr, nullptr, nullptr};
    int lumaStride = 0;
    int chromaStride = 0;
    // The inspection records of the picture, when asked for and available; else null.
    const QuenverPictureInfo* info = nullptr;
};

class DecodePath {
public:
    virtual ~DecodePath() = default;
    virtual void Decode(const unsigned char* data, std::size_t size, DecodedPicture* out) = 0;
};

// Null (and the reason) when the library cannot be set up. deblockMode: kQuenverDeblock...
std::unique_ptr<DecodePath> MakeApiPath(IAllocator* allocator, bool inspect, int deblockMode, bool conceal,
                                        std::string* error);
std::unique_ptr<DecodePath> MakeHostPath(IAllocator* allocator, std::string* error);

}  // namespace quenver::tools

#endif
