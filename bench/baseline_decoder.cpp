// Entry points of the decoder built without its inspection hooks, loaded by the decode
// benchmark as a module so both builds run in one process and one run measures the hooks'
// cost. C names, so the benchmark finds them with dlsym.
#include "quenver/decoder.h"

#define QUENVER_BASELINE_API extern "C" __attribute__((visibility("default")))

QUENVER_BASELINE_API int QuenverBaselineOpen(void** out, int width, int height, IAllocator* allocator) {
    return H263DecompressOpen(out, width, height, allocator);
}

QUENVER_BASELINE_API int QuenverBaselineFrame(void* instance, unsigned char* data, int size, unsigned char*** planes,
                                              int* lumaStride, int* chromaStride) {
    return H263DecompressFrame(instance, data, size, planes, lumaStride, chromaStride);
}

QUENVER_BASELINE_API void QuenverBaselineClose(void* instance) { H263DecompressClose(instance); }
