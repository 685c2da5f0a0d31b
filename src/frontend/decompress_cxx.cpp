// The decompression API was first exported with C++ linkage; its header now declares it
// extern "C". These definitions keep the C++-linkage symbols for programs linked against them
// and forward to the C functions. This file must not see quenver/decompress.h: there the same
// names have C linkage, so the C functions are declared under other names bound to theirs.
#include "quenver/allocator.h"
#include "quenver/export.h"

struct QVImage_t;
struct DecompressSettings_t;

#define QUENVER_STRINGIFY2(x) #x
#define QUENVER_STRINGIFY(x) QUENVER_STRINGIFY2(x)
// The assembler name of a C function (the platform's prefix, empty on ELF, then its name).
#define QUENVER_C_NAME(name) __asm__(QUENVER_STRINGIFY(__USER_LABEL_PREFIX__) #name)

extern "C" {
void* CDecompressOpen(int width, int height, IAllocator* allocator) QUENVER_C_NAME(DecompressOpen);
int CDecompressClose(void* context) QUENVER_C_NAME(DecompressClose);
int CDecompressFrame(void* context, unsigned char* data, unsigned int size, QVImage_t* image)
    QUENVER_C_NAME(DecompressFrame);
int CDecompressGetFrameAttributes(void* context, unsigned char* data, unsigned int size, unsigned int* pictureType,
                                  unsigned int* width, unsigned int* height)
    QUENVER_C_NAME(DecompressGetFrameAttributes);
int CDecompressGetSettings(void* context, DecompressSettings_t* settings) QUENVER_C_NAME(DecompressGetSettings);
int CDecompressSetSettings(void* context, DecompressSettings_t* settings) QUENVER_C_NAME(DecompressSetSettings);
int CDecompressSetAlpha(void* context, void* alphaContext) QUENVER_C_NAME(DecompressSetAlpha);
}

QUENVER_API void* DecompressOpen(int width, int height, IAllocator* allocator) {
    return CDecompressOpen(width, height, allocator);
}
QUENVER_API int DecompressClose(void* context) { return CDecompressClose(context); }
QUENVER_API int DecompressFrame(void* context, unsigned char* data, unsigned int size, QVImage_t* image) {
    return CDecompressFrame(context, data, size, image);
}
QUENVER_API int DecompressGetFrameAttributes(void* context, unsigned char* data, unsigned int size,
                                             unsigned int* pictureType, unsigned int* width, unsigned int* height) {
    return CDecompressGetFrameAttributes(context, data, size, pictureType, width, height);
}
QUENVER_API int DecompressGetSettings(void* context, DecompressSettings_t* settings) {
    return CDecompressGetSettings(context, settings);
}
QUENVER_API int DecompressSetSettings(void* context, DecompressSettings_t* settings) {
    return CDecompressSetSettings(context, settings);
}
QUENVER_API int DecompressSetAlpha(void* context, void* alphaContext) {
    return CDecompressSetAlpha(context, alphaContext);
}
