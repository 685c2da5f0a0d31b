// The decompression API: open a context for a picture size, feed it compressed frames, read
// the decoded picture as YUV planes (through the blits) or have it converted to BGRA at once.
//
// A context is used by one thread at a time. Two contexts linked by DecompressSetAlpha are
// used by the same thread, and the alpha context must outlive the link.
#ifndef QUENVER_DECOMPRESS_H
#define QUENVER_DECOMPRESS_H

#include <cstdint>

#include "quenver/decoder.h"
#include "quenver/export.h"

struct IAllocator;
struct ColorConverter_t;
struct QVImage_t;

// The record behind the context handle.
struct DecompressContext {
    void* decoder;                 // decoder instance, owned
    ColorConverter_t* converter;   // owned
    int32_t width;
    int32_t height;
    unsigned char** planes;        // owned array: Y, U, V of the last picture, then alpha
    int32_t lumaStride;
    int32_t chromaStride;
    int32_t alphaStride;
    int32_t charSamples;           // 1: 8-bit sample planes (always, for decoded pictures)
};


struct DecompressSettings_t {
    uint32_t size;                 // must be 8
    int32_t deblockingMethod;
};

// A new context for width x height, or null when anything fails or the size is refused.
QUENVER_API void* DecompressOpen(int width, int height, IAllocator* allocator);
// Releases the context; null is ignored. Returns 0.
QUENVER_API int DecompressClose(void* context);
// Decodes one frame; converts it into image when image is not null. A result code. Null data
// or a size above kQuenverMaxFrameBytes gives 12 before anything is read (both functions).
QUENVER_API int DecompressFrame(void* context, unsigned char* data, unsigned int size, QVImage_t* image);
// The frame's picture header only: GetFrameAttributes on the context's decoder.
QUENVER_API int DecompressGetFrameAttributes(void* context, unsigned char* data, unsigned int size,
                                             unsigned int* pictureType, unsigned int* width, unsigned int* height);
// 16 when settings->size is not 8, else 0.
QUENVER_API int DecompressGetSettings(void* context, DecompressSettings_t* settings);
QUENVER_API int DecompressSetSettings(void* context, DecompressSettings_t* settings);
// Takes the alpha context's current Y plane as the alpha plane; a context of another size, or
// one that has decoded nothing, clears it. Returns 0.
QUENVER_API int DecompressSetAlpha(void* context, void* alphaContext);

#endif
