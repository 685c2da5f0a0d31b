// The decoder instance: everything one stream keeps between frames.
#ifndef QUENVER_DECODER_DECODER_INSTANCE_H
#define QUENVER_DECODER_DECODER_INSTANCE_H

#include <cstdint>

#include "base/bitstream_format.h"
#include "quenver/decoder.h"
#include "quenver/fifo.h"
#include "filter/deblock_dsp.h"
#include "motion/motion_dsp.h"
#include "quenver/inspect.h"
#include "quenver/support.h"
#include "transform/transform_dsp.h"

struct DecodeInstance_t {
    int32_t codedWidth;   // width rounded up to a multiple of 16
    int32_t codedHeight;  // height rounded up to a multiple of 16
    int32_t mbCount;      // (codedWidth / 16) * (codedHeight / 16)
    fifo_t* fifo;         // owned
    int32_t width;        // picture size every frame must have
    int32_t height;
    int16_t* mbType;  // per macroblock: 0 INTER, 1 INTER+Q, 2 INTER4V, 3 INTRA, 4 INTRA+Q
    macroblockvec_t* mbVectors;
    // Per macroblock: sameStamp when both frame buffers are known to hold the same samples there
    // (the last picture copied them from the reference), any other stamp when not known. Skipped
    // macroblocks so marked need no copy. An inter picture stamps the macroblocks it copies with
    // the next stamp and then makes it sameStamp, so its other macroblocks (coded, predicted with
    // a vector, not reached) lose their marks without a store; intra and failed pictures move
    // sameStamp past every entry (ForgetSameMacroblocks).
    uint16_t* mbSame;
    uint16_t sameStamp;
    int32_t anySame;             // 0: no mbSame entry is sameStamp
    int32_t currentFrame;        // the buffer the next picture is decoded into
    unsigned char* frame[2][3];  // Y, U, V: top-left visible sample of each plane
    int32_t lumaStride;          // codedWidth + 32
    int32_t chromaStride;        // codedWidth / 2 + 32
    int32_t deblockingMethod;
    CQuenverSupport* support;  // owned: allocator and decode tables
    int16_t* mbResidual;       // 384 samples: 16x16 luma, Cb at 256, Cr at 320
    uint32_t cpuFlags;         // the QUENVER_CPU_* sets the kernel tables below were chosen for
    quenver::detail::MotionDsp motionDsp;
    quenver::detail::TransformDsp transformDsp;
    // Inspection: one record per macroblock while on (null when off), and the last picture's
    // fields; pictureInfo.macroblocks is null until a picture was decoded with it on.
    QuenverMacroblockInfo* mbInfo;
    QuenverPictureInfo pictureInfo;
    // Syntax accounting, while on (null when off): bits by element and the six blocks'
    // levels per macroblock, and the last picture's sums.
    QuenverMacroblockSyntax* mbSyntax;
    QuenverBlockLevels* mbLevels;
    QuenverPictureSyntax pictureSyntax;
    // The deblocking post-filter (DeblockMode; off at open). While it is not off: each
    // macroblock's quantiser of the picture being decoded, with kDeblockEdgesInside
    // (filter/deblock.h) on an inter picture's intra and coded macroblocks, and a filtered copy
    // of each frame buffer, the one shown, valid while filteredValid says the copy is of the
    // picture in that buffer. filteredChanged is to the copies what mbSame is to the frame
    // buffers, per macroblock: which of its samples the two copies may hold differently, 0 for
    // none (kFilteredChanged..., filtered_copy.h); filteredRowChanged is 0 for a macroblock row
    // whose entries are all 0. rowCopied: per macroblock row of the inter picture being
    // decoded, how many of its macroblocks the decoder copied from the reference (those stamped
    // in mbSame).
    int32_t deblockMode;
    uint8_t* mbQuant;
    uint8_t* filteredChanged;
    uint8_t* filteredRowChanged;
    uint16_t* rowCopied;
    unsigned char* filtered[2][3];
    bool filteredValid[2];
    quenver::detail::DeblockDsp deblockDsp;
    // Error concealment (off at open), and where the last frame's macroblock layer met its
    // first error: the macroblock (-1: none) and the bit at which that macroblock starts; how
    // many macroblocks were concealed.
    int32_t conceal;
    int32_t stopMacroblock;
    uint32_t stopBit;
    int32_t concealedMacroblocks;
    // Tests only: non-zero reconstructs the macroblocks of a picture after its first error too
    // (otherwise they are only read: the picture is bound to fail), for comparing the two.
    int32_t reconstructFailing;
};

namespace quenver::detail {

// The post-filter's modes, as the decompression API numbers them.
enum DeblockMode : int {
    kDeblockOff = 0,
    kDeblockOn = 1,
    kDeblockAuto = 2,  // only pictures whose header sets the deblocking flag
};

// Allocates both frame buffers (Y 16, U and V 128 everywhere, borders included) and the
// zero-filled per-macroblock arrays. kQuenverOk, or kQuenverErrorAllocation when a size does not
// fit or an allocation fails; what was obtained stays in the record for ReleaseFrameBuffers.
int AllocateFrameBuffers(DecodeInstance_t* instance, int width, int height);
void ReleaseFrameBuffers(DecodeInstance_t* instance);

// Sets the post-filter's mode, allocating its buffers when it first turns on (they stay until
// ReleaseFrameBuffers). 0; kQuenverErrorSettings for a mode outside DeblockMode;
// kQuenverErrorAllocation when the buffers cannot be had (the mode is then off).
int SetDeblockMode(DecodeInstance_t* instance, int mode);

// The stamp an inter picture marks the macroblocks it copies with (see mbSame): sameStamp + 1.
// Before the stamps would wrap, every entry is cleared and they start again.
uint16_t NextSameStamp(DecodeInstance_t* instance);

// No macroblock known to be held by both frame buffers (after an intra or a failed picture).
void ForgetSameMacroblocks(DecodeInstance_t* instance);

// Chooses the instance's kernel tables for `flags` (QUENVER_CPU_*, already narrowed to the CPU).
void SetInstanceCpuFlags(DecodeInstance_t* instance, unsigned flags);

}  // namespace quenver::detail

using quenver::detail::AllocateFrameBuffers;
using quenver::detail::ReleaseFrameBuffers;

#endif
