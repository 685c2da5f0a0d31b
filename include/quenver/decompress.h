/* The decompression API: a context of one picture size. Open a context, hand it one compressed
 * frame at a time, and read each decoded picture as YUV 4:2:0 planes (DecompressGetPlanes) or
 * have it converted into a 32-bit BGRA image during the decode. A picture of another size is
 * the caller's to handle (quenver/quenver.h, "The decompression API's loop"); the stream API
 * (quenver/stream.h) handles sizes itself and is the simpler way to decode a stream.
 *
 * Handles: a context is a void* from DecompressOpen, released by DecompressClose. Every function
 * here accepts a null context (results below); any other pointer must be a context that is open.
 *
 * Input: a frame is one compressed picture, picture header first, exactly `size` bytes. The
 * library only reads it, reads nothing before data or at or after data + size (no padding is
 * needed), and keeps no pointer to it after the call returns (the exported signatures take it
 * as non-const all the same).
 *
 * Threading: a context is used by one thread at a time (decodes, queries, blits and conversions
 * of one context must not overlap). Separate contexts share nothing and may run on separate
 * threads at once, provided their allocator is thread-safe. Two contexts linked by
 * DecompressSetAlpha are used by the same thread, and the alpha context must outlive the link.
 *
 * This header compiles as C and C++.
 */
#ifndef QUENVER_DECOMPRESS_H
#define QUENVER_DECOMPRESS_H

#include <stdint.h>

#include "quenver/allocator.h"
#include "quenver/export.h"
#include "quenver/image.h"
#include "quenver/limits.h"
#include "quenver/result.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ColorConverter_t;

/* The record behind the context handle. The host binding, the converters and the blitters read
 * it; integrators read the planes through DecompressGetPlanes instead and need no cast. */
typedef struct DecompressContext {
    void* decoder;                      /* decoder instance, owned */
    struct ColorConverter_t* converter; /* owned */
    int32_t width;                      /* picture size given to DecompressOpen */
    int32_t height;
    unsigned char** planes; /* owned array: Y, U, V of the last picture, then alpha */
    int32_t lumaStride;
    int32_t chromaStride;
    int32_t alphaStride;
    int32_t charSamples; /* 1: 8-bit sample planes (always, for decoded pictures) */
} DecompressContext;

/* The settings record; `size` must be 8, the record's size. */
typedef struct DecompressSettings_t {
    uint32_t size;
    int32_t deblockingMethod; /* kept and reported back; decoding does not depend on it */
} DecompressSettings_t;

/* The last decoded picture's planes, as DecompressGetPlanes reports them. */
typedef struct DecompressPlanes_t {
    const unsigned char* y; /* top-left visible sample of each plane */
    const unsigned char* u; /* Cb */
    const unsigned char* v; /* Cr */
    int32_t lumaStride;     /* bytes from one Y row to the next */
    int32_t chromaStride;   /* bytes from one U (or V) row to the next */
    int32_t width;          /* visible Y size: the context's size */
    int32_t height;
    int32_t chromaWidth; /* visible U and V size: (width + 1) / 2 x (height + 1) / 2 */
    int32_t chromaHeight;
} DecompressPlanes_t;

/* Opens a context for pictures of width x height, each 0 .. QUENVER_MAX_DIMENSION. Any size in
 * range but 0 x 0 (what a header cut short reads as) will do before the first frame: a frame of
 * another size returns kQuenverErrorSizeChanged, and the caller opens a context of the size
 * DecompressGetFrameAttributes reports and decodes the frame again.
 * Everything the context needs (two frame buffers with 16-sample borders, per-macroblock arrays,
 * code tables, colour tables) is allocated here through `allocator`; decoding allocates nothing.
 * The allocator must outlive the context.
 * Returns the context, or null when the size is out of range, the allocator is null or lacks
 * a function (its table or one of the table's three slots is null), or an allocation fails;
 * nothing stays allocated then. */
QUENVER_API void* DecompressOpen(int width, int height, IAllocator* allocator);

/* Releases the context and everything it owns; the handle and every plane pointer it handed out
 * are invalid afterwards. Null is ignored. Returns kQuenverOk. */
QUENVER_API int DecompressClose(void* context);

/* Decodes one frame of `size` bytes at `data`. When `image` is not null and the decode succeeds,
 * the picture is also converted into it (BT.601, studio range); the image is only written, and
 * only when its descriptor is right (kImageFormatBGRA32, the picture's width and height, rowBytes
 * at least 4 * width, pixels not null). A wrong descriptor writes nothing and still returns
 * kQuenverOk: check it before the call (QuenverStreamDecode answers kQuenverErrorImageDescriptor).
 * Results:
 *   kQuenverOk                   the picture is decoded; DecompressGetPlanes reports it.
 *   kQuenverErrorDataEnded       the data ended inside the picture.
 *   kQuenverErrorBadData         not a picture of this format or bits that match no code; also a
 *                                null context, null data or size above QUENVER_MAX_FRAME_BYTES
 *                                (then nothing is read).
 *   kQuenverErrorSizeChanged     the picture's size differs from the context's; nothing changed
 *                                (see DecompressOpen).
 *   kQuenverErrorMacroblockType  a macroblock type outside the known types.
 * After any other result than kQuenverOk the context's planes and strides stay those of the last
 * picture decoded with kQuenverOk (with concealment on, a concealed picture replaces them and is
 * converted into `image`: DecompressSetConcealment), and decoding goes on with the next frame; quenver/quenver.h
 * says what the decoder keeps and when the pictures are right again. */
QUENVER_API int DecompressFrame(void* context, unsigned char* data, unsigned int size, QVImage_t* image);

/* Reads the frame's picture header only; decodes nothing and changes nothing a later decode
 * depends on. kQuenverOk, or kQuenverErrorBadData (not a picture of this format, or null context
 * or data, or size above QUENVER_MAX_FRAME_BYTES). On kQuenverOk writes the picture type (0 intra,
 * 1 inter, 2 disposable inter, 3 no picture data), width and height through each out-pointer that
 * is not null.
 * The size is the header's claim, not a promise: a header cut short gives kQuenverOk and 0 x 0,
 * and a custom size may claim up to 65535 x 65535. Check it against QUENVER_MAX_DIMENSION before
 * allocating anything for it. */
QUENVER_API int DecompressGetFrameAttributes(void* context, unsigned char* data, unsigned int size,
                                             unsigned int* pictureType, unsigned int* width, unsigned int* height);

/* Reads the settings into *settings (only deblockingMethod is written; a null context reports
 * 0). kQuenverErrorSettings when settings is null or settings->size is not 8, else kQuenverOk. */
QUENVER_API int DecompressGetSettings(void* context, DecompressSettings_t* settings);
/* Hands settings->deblockingMethod to the decoder (only read; a null context ignores it).
 * kQuenverErrorSettings when settings is null or settings->size is not 8, else kQuenverOk. */
QUENVER_API int DecompressSetSettings(void* context, DecompressSettings_t* settings);

/* Takes the alpha context's current Y plane as the alpha plane of the context's BGRA conversion.
 * The pointer is copied: call it again after every decode of the alpha context (its Y plane
 * alternates between two buffers). An alpha context of another size, one that has decoded
 * nothing, or null clears the alpha plane. A null context is ignored. Returns kQuenverOk. */
QUENVER_API int DecompressSetAlpha(void* context, void* alphaContext);

/* The deblocking post-filter's modes (DecompressSetDeblocking). */
enum QuenverDeblockMode {
    kQuenverDeblockOff = 0, /* the default: pictures as decoded */
    kQuenverDeblockOn = 1,  /* every picture with data (types 0, 1 and 2) */
    kQuenverDeblockAuto = 2 /* only pictures whose header sets the deblocking flag */
};

/* Turns the deblocking post-filter on or off (off at open; DecompressSetSettings' method is
 * unrelated and still only kept). The filter smooths the edges of the 8x8 blocks in all three
 * planes, more strongly at coarser quantisers, and leaves edges it takes for picture content
 * alone. An intra picture is filtered whole; in an inter picture, the skipped macroblocks keep
 * what was shown there before (when the picture before was filtered) and only the edges along
 * the other macroblocks and through the intra and coded ones are filtered, so what a filtered
 * picture shows can depend on the pictures shown before it since the last intra picture.
 * It works on a copy: the pictures the decoder predicts from are never filtered, so the
 * pictures after a filtered one decode exactly as without the filter, and the filter only
 * changes what DecompressGetPlanes reports and the conversions and blits show (with the same
 * strides and the same validity as without it). A picture of type 3 shows the picture it
 * repeats as that picture was shown. Turning it on the first time allocates two picture buffers
 * and two bytes per macroblock through the context's allocator; they stay until DecompressClose,
 * so turning it off leaves every picture handed out valid as documented.
 * Returns 0; kQuenverErrorSettings for a null context or a mode outside kQuenverDeblock...;
 * kQuenverErrorAllocation when the buffers cannot be had (the filter is then off). */
QUENVER_API int DecompressSetDeblocking(void* context, int mode);

/* Turns error concealment on (enable != 0) or off (the default). With it on, a picture that
 * fails after its header was read (results kQuenverErrorDataEnded, kQuenverErrorBadData,
 * kQuenverErrorMacroblockType) keeps the macroblocks decoded before the first one that failed;
 * that one and all after it are filled from the reference picture (in inter pictures moved by
 * the vector of the decoded or filled macroblock above, else of the one to the left; in intra
 * pictures the co-located samples). DecompressFrame still returns the failure (the first one:
 * decoding stops there, so the code may differ from concealment off, where later reads of the
 * damaged data can record another), but the picture
 * is then shown as a decoded one: DecompressGetPlanes reports it, `image` is converted, and
 * it is the reference of the next picture (unless disposable). DecompressGetDamage says how
 * many macroblocks were filled. A picture whose header cannot be read whole (or of another
 * size, or refused) is not concealed and fails as with concealment off. Nothing is allocated.
 * Filling costs about a copy of the rest of the picture whatever the data held, so a stream of
 * tiny damaged frames costs what whole pictures of their size do: with untrusted input, bound
 * the picture size (QuenverStreamSettings_t's limits, or the context's size).
 * Returns 0, or kQuenverErrorSettings for a null context. */
QUENVER_API int DecompressSetConcealment(void* context, int enable);

/* Where the last DecompressFrame call's picture failed. `size` must be
 * sizeof(DecompressDamage_t). */
typedef struct DecompressDamage_t {
    uint32_t size;
    int32_t stopMacroblock;        /* first macroblock (raster order) after whose reads the data
                                      held an error, or whose type was unknown: decoding stopped
                                      there with concealment on; 0 when the header itself ran
                                      out; -1 when nothing failed in the picture (also for frames
                                      refused before their picture was decoded) */
    uint32_t stopBit;              /* where that macroblock starts, in bits from the frame's
                                      first byte (for a header cut short: where it ended) */
    uint32_t concealedMacroblocks; /* macroblocks filled by concealment: 0 when it is off or the
                                      picture was not concealed */
} DecompressDamage_t;

/* Fills *damage for the last frame: 0; kQuenverErrorSettings when damage is null, its size is
 * wrong (nothing written) or the context is null (then all zero, stopMacroblock -1). */
QUENVER_API int DecompressGetDamage(void* context, DecompressDamage_t* damage);

/* Reports the planes of the last picture the context decoded with kQuenverOk (or concealed,
 * DecompressSetConcealment): kQuenverOk and
 * *planes filled. kQuenverErrorBadData when the context has decoded no picture yet, or context or
 * planes is null; *planes (when not null) is then all zero.
 * The pointers stay valid until DecompressClose and are read-only. The samples behind them are
 * overwritten by later DecompressFrame calls, failed ones included: by the next call when the
 * picture was disposable (type 2), otherwise at the earliest by the call after next. Read or
 * copy them before the next DecompressFrame call to see exactly the decoded picture. */
QUENVER_API int DecompressGetPlanes(void* context, DecompressPlanes_t* planes);

#ifdef __cplusplus
}
#endif

#endif
