// The bitstream decoder: picture header, result codes, decoder lifecycle and frame driver,
// code tables and block reconstruction.
//
// A decoder instance is an opaque handle (void*) owned by its opener; it must not be used
// from two threads at once. Functions return kQuenverOk for success or another result code of
// quenver/result.h.
#ifndef QUENVER_DECODER_H
#define QUENVER_DECODER_H

#include <cstdint>

#include "quenver/export.h"
#include "quenver/limits.h"
#include "quenver/motion.h"
#include "quenver/result.h"

struct IAllocator;
struct fifo_t;
struct DecodeInstance_t;

// The limits of quenver/limits.h as typed constants. A size reported from a header is not a
// promise: check it against kQuenverMaxDimension before allocating for it.
constexpr int kQuenverMaxDimension = QUENVER_MAX_DIMENSION;
constexpr unsigned int kQuenverMaxFrameBytes = QUENVER_MAX_FRAME_BYTES;

// Picture types of the header.
enum : uint32_t {
    kPictureIntra = 0,
    kPictureInter = 1,
    kPictureDisposable = 2,
    kPictureEmpty = 3,
};

struct PictureHeader_t {
    uint8_t temporalRef;
    uint32_t width;
    uint32_t height;
    uint32_t pictureType;
    uint32_t deblockingFlag;
    uint32_t quantizer;
    uint32_t version;
};

// One level of a code decode tree: 256 entries indexed by the next 8 bits.
struct HuffDecodeTable;
struct HuffDecodeEntry {
    int32_t symbol;         // meaningful when length != 0
    int32_t length;         // full code length in bits; 0 when no code ends here
    HuffDecodeTable* next;  // next level for longer codes, else null
};
struct HuffDecodeTable {
    HuffDecodeEntry entries[256];
};

// A code list: an array of 16-bit words, codeCount, firstSymbol, then codeCount
// pairs of codeLength (1..16) and right-aligned codeBits.
typedef int16_t HuffCodeSpec;

// Builds the decode tree of a code list; kQuenverOk and the root in *out, or
// kQuenverErrorAllocation (nothing left allocated, *out untouched). Only the instance's support
// object is used.
QUENVER_API int BuildHuffDecodeTable(DecodeInstance_t* instance, const HuffCodeSpec* codes, void** out);
// Frees every level of a tree built by BuildHuffDecodeTable.
QUENVER_API void FreeHuffDecodeTable(DecodeInstance_t* instance, void* root);

// Opens a decoder for width x height (each 0..kQuenverMaxDimension). kQuenverOk and the handle
// in *out, or kQuenverErrorAllocation when an allocation fails or the size is refused (then *out
// is untouched).
QUENVER_API int H263DecompressOpen(void** out, int width, int height, IAllocator* allocator);
// Decodes one compressed frame of size bytes (only read, nothing outside them; a negative size
// gives kQuenverErrorBadData). On kQuenverOk, *planes receives the Y, U, V plane pointers of the
// decoded picture and the strides their row distances in bytes (non-null outputs only). The
// planes stay valid until close; their samples change with later decodes. Other results:
// kQuenverErrorDataEnded, kQuenverErrorBadData, kQuenverErrorSizeChanged,
// kQuenverErrorMacroblockType (quenver/result.h); the outputs are then untouched and the failed
// picture never becomes a reference (the decoder's state after a failure: quenver/quenver.h).
QUENVER_API int H263DecompressFrame(void* instance, unsigned char* data, int size, unsigned char*** planes,
                                    int* lumaStride, int* chromaStride);
// Parses a frame's picture header only: kQuenverOk or kQuenverErrorBadData; on kQuenverOk writes
// the non-null outputs. The size is the header's claim, not a promise (up to 65535 x 65535; 0 x 0
// from a header cut short): check it against kQuenverMaxDimension before allocating for it.
QUENVER_API int GetFrameAttributes(void* instance, unsigned char* data, unsigned int size, unsigned int* pictureType,
                                   unsigned int* width, unsigned int* height);
// Releases the instance and all it owns; null is ignored.
QUENVER_API void H263DecompressClose(void* instance);
// Keep and report the deblocking method; decoding does not depend on it. Both return kQuenverOk.
QUENVER_API int SetDeblockingMethod(void* instance, int method);
QUENVER_API int GetDeblockingMethod(void* instance, int* method);

// Block reconstruction. `coded` non-zero: the block has coefficient events.
QUENVER_API void DecompressInterBlock(DecodeInstance_t* instance, long coded, fifo_t* fifo, int version, int quantizer,
                                      short* output, int stride);
QUENVER_API void DecompressIntraBlock(DecodeInstance_t* instance, long coded, fifo_t* fifo, int version, int quantizer,
                                      unsigned char* output, int stride);
// 8x8 block utilities.
QUENVER_API void SetCurrfrmMean(unsigned char* block, int stride, int value);
QUENVER_API void SetBlockMean(short* block, int stride, int value);
QUENVER_API void SetBlockZero(short* block, int stride);
// Clips a 384-sample macroblock (16x16 luma, then 8x8 Cb at 256 and Cr at 320) to 0..255 in
// place and writes it to the planes.
QUENVER_API void ClipMacroBlock(unsigned char* luma, unsigned char* cb, unsigned char* cr, short* samples,
                                int lumaStride, int chromaStride);

#endif
