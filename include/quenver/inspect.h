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
    kQuenverMbSkipped = 0,    /* not coded: copied from the reference */
    kQuenverMbInter = 1,      /* one vector */
    kQuenverMbInterQuant = 2, /* one vector, quantiser change */
    kQuenverMbInter4V = 3,    /* four vectors, one per luma block */
    kQuenverMbIntra = 4,
    kQuenverMbIntraQuant = 5, /* intra, quantiser change */
    kQuenverMbConcealed = 6,  /* the picture failed at or before it: filled from the reference
                                    (concealment on, DecompressSetConcealment) */
};

typedef struct QuenverMacroblockInfo {
    uint8_t kind;      /* enum QuenverMacroblockKind */
    uint8_t quantizer; /* quantiser the macroblock's blocks were dequantised with, 1..31 */
    uint8_t cbp;       /* coded block pattern: bit 5 first luma block ... bit 0 Cr */
    uint8_t reserved;
    int16_t mv[4][2]; /* luma vectors (x, y) in half samples, blocks in raster order;
                               one-vector macroblocks repeat theirs, intra and skipped are 0 */
    uint32_t bits;    /* bits the macroblock took, its header included */
} QuenverMacroblockInfo;

typedef struct QuenverPictureInfo {
    int32_t valid;        /* 1: the last picture decoded with kQuenverOk */
    int32_t result;       /* result code of the last decode */
    uint32_t pictureType; /* 0 intra, 1 inter, 2 disposable, 3 empty */
    uint32_t version;     /* bitstream version, 0 or 1 */
    uint32_t quantizer;   /* header quantiser */
    uint32_t width;       /* picture size from the header (0 when the header was refused) */
    uint32_t height;
    uint32_t codedWidth; /* the decoder's size rounded up to multiples of 16: what the
                               records cover, also when a header of another size was refused */
    uint32_t codedHeight;
    uint32_t mbWidth; /* macroblocks per row and column */
    uint32_t mbHeight;
    uint32_t headerBits;                      /* bits of the picture header */
    uint32_t pictureBits;                     /* bits of the whole picture as decoded */
    const QuenverMacroblockInfo* macroblocks; /* mbWidth * mbHeight records in raster order,
                                                 owned by the decoder, valid until the next
                                                 decode, disable or close; null when off */
} QuenverPictureInfo;

/* Syntax accounting: where a macroblock's bits went, element by element, and the levels its
 * blocks carried. Like inspection it is off by default and costs nothing then; switching it on
 * allocates its records once (and switches inspection on); decoding then fills them without
 * allocating, after the picture, from the bits the decoder read. */

/* A macroblock's bits by syntax element; the fields add up to its QuenverMacroblockInfo bits. */
typedef struct QuenverMacroblockSyntax {
    uint32_t mode;      /* COD and MCBPC, stuffing included (a skipped macroblock: its COD) */
    uint32_t cbpy;      /* CBPY */
    uint32_t dquant;    /* DQUANT */
    uint32_t vectors;   /* MVD codes */
    uint32_t blocks[6]; /* per block in stream order (Y0, Y1, Y2, Y3, Cb, Cr): INTRADC and
                               TCOEF events */
} QuenverMacroblockSyntax;

/* Levels of one block: the quantised values as sent, at their positions in the 8 x 8 block
 * (row by row, the zigzag undone); an intra block's INTRADC at 0 as the level 8 * it gives
 * (1..254, and 128 for the code 255); 0 where nothing was sent. */
typedef struct QuenverBlockLevels {
    int16_t level[64];
} QuenverBlockLevels;

typedef struct QuenverPictureSyntax {
    int32_t valid;                              /* 1: the records describe the last picture, decoded with result 0;
                               0: it failed or was refused, and the records are not to be used */
    uint32_t headerBits;                        /* the picture header */
    uint32_t mbCount;                           /* records below: mbWidth * mbHeight of the picture's info */
    QuenverMacroblockSyntax total;              /* the picture's sums of the macroblock fields */
    const QuenverMacroblockSyntax* macroblocks; /* mbCount records in raster order */
    const QuenverBlockLevels* levels;           /* 6 per macroblock, in stream order */
} QuenverPictureSyntax;

/* Switches syntax accounting on (enable != 0) or off for a decoder instance. On also switches
 * inspection on; switching inspection off switches accounting off too. kQuenverOk,
 * kQuenverErrorAllocation when the records cannot be allocated (accounting then stays off), or
 * kQuenverErrorBadData for a null handle. */
QUENVER_API int H263SetSyntaxAccounting(void* decoder, int enable);
/* Fills *syntax for the decoder's last picture. kQuenverOk, or kQuenverErrorBadData when
 * accounting is off, no picture has been decoded since it was switched on, or a pointer is
 * null. */
QUENVER_API int H263GetPictureSyntax(void* decoder, QuenverPictureSyntax* syntax);
/* The same through a decompression context. */
QUENVER_API int DecompressSetSyntaxAccounting(void* context, int enable);
QUENVER_API int DecompressGetPictureSyntax(void* context, QuenverPictureSyntax* syntax);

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
