/* Inspection: what the last decoded picture contained, picture by picture and macroblock by
 * macroblock, for stream analysers and tools.
 *
 * Inspection is off by default and then costs nothing: no allocation, no extra work per
 * macroblock. Switching it on allocates one record per macroblock of the decoder's size, once;
 * decoding then fills it without allocating. It never changes a decoding result or output.
 *
 * The records describe the last call of H263DecompressFrame (or DecompressFrame) on the same
 * decoder or context. When that call failed, `valid` is 0 and the macroblock records hold
 * whatever the failed picture reached; they are not to be trusted.
 *
 * Threading: as for the decoder or context they belong to. This header compiles as C and C++.
 */
#ifndef QUENVER_INSPECT_H
#define QUENVER_INSPECT_H

#include <stdint.h>

#include "quenver/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a macroblock was coded as. */
enum QuenverMacroblockKind {
    kQuenverMbSkipped = 0,       /* not coded: copied from the reference */
    kQuenverMbInter = 1,         /* one vector */
    kQuenverMbInterQuant = 2,    /* one vector, quantiser change */
    kQuenverMbInter4V = 3,       /* four vectors, one per luma block */
    kQuenverMbIntra = 4,
    kQuenverMbIntraQuant = 5,    /* intra, quantiser change */
};

typedef struct QuenverMacroblockInfo {
    uint8_t kind;           /* enum QuenverMacroblockKind */
    uint8_t quantizer;      /* quantiser the macroblock's blocks were dequantised with, 1..31 */
    uint8_t cbp;            /* coded block pattern: bit 5 first luma block ... bit 0 Cr */
    uint8_t reserved;
    int16_t mv[4][2];       /* luma vectors (x, y) in half samples, blocks in raster order;
                               one-vector macroblocks repeat theirs, intra and skipped are 0 */
    uint32_t bits;          /* bits the macroblock took, its header included */
} QuenverMacroblockInfo;

typedef struct QuenverPictureInfo {
    int32_t valid;          /* 1: the last picture decoded with kQuenverOk */
    int32_t result;         /* result code of the last decode */
    uint32_t pictureType;   /* 0 intra, 1 inter, 2 disposable, 3 empty */
    uint32_t version;       /* bitstream version, 0 or 1 */
    uint32_t quantizer;     /* header quantiser */
    uint32_t width;         /* picture size from the header (0 when the header was refused) */
    uint32_t height;
    uint32_t codedWidth;    /* the decoder's size rounded up to multiples of 16: what the
                               records cover, also when a header of another size was refused */
    uint32_t codedHeight;
    uint32_t mbWidth;       /* macroblocks per row and column */
    uint32_t mbHeight;
    uint32_t headerBits;    /* bits of the picture header */
    uint32_t pictureBits;   /* bits of the whole picture as decoded */
    const QuenverMacroblockInfo* macroblocks; /* mbWidth * mbHeight records in raster order,
                                                 owned by the decoder, valid until the next
                                                 decode, disable or close; null when off */
} QuenverPictureInfo;

/* Switches inspection on (enable != 0) or off for a decoder instance. kQuenverOk,
 * kQuenverErrorAllocation when the records cannot be allocated (inspection then stays off), or
 * kQuenverErrorBadData for a null handle. Switching it on when it is on keeps the records;
 * switching it off frees them. */
QUENVER_API int H263SetInspection(void* decoder, int enable);
/* Fills *info for the decoder's last picture. kQuenverOk, or kQuenverErrorBadData when inspection
 * is off, no picture has been decoded since it was switched on, or a pointer is null. */
QUENVER_API int H263GetPictureInfo(void* decoder, QuenverPictureInfo* info);
/* The same through a decompression context. */
QUENVER_API int DecompressSetInspection(void* context, int enable);
QUENVER_API int DecompressGetPictureInfo(void* context, QuenverPictureInfo* info);

#ifdef __cplusplus
}
#endif

#endif
