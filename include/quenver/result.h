/* Result codes of the decoder and the decompression API, and their meanings as text.
 *
 * Decoder-level functions (H263DecompressFrame, DecompressFrame, GetFrameAttributes, ...) and
 * the stream API (QuenverStreamDecode) return 0 for success or one of the codes below; the
 * numbers are fixed and appear only here, every other header names the codes. The host-facing
 * operations of quenver/host.h use
 * their own conventions (1 done / 0 not done, 0 / -2 for creation) and never return these codes.
 *
 * Thread-safe: QuenverResultString reads constant data only. This header compiles as C and C++.
 */
#ifndef QUENVER_RESULT_H
#define QUENVER_RESULT_H

#include "quenver/export.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    /* Success. */
    kQuenverOk = 0,
    /* An allocation failed: opening a decoder or a context, or switching inspection on. */
    kQuenverErrorAllocation = 1,
    /* A bit-FIFO write did not fit in the buffer (PutFifo); never raised while decoding. */
    kQuenverErrorFifoOverflow = 2,
    /* The data ended before the picture did. The picture is not handed out (see quenver.h for
     * the decoder's state afterwards). */
    kQuenverErrorDataEnded = 4,
    /* Not a picture of this format: fewer than 17 bits, no start code, a version above 1, size
     * code 7; or bits that match no code of a code table; or, from the decompression API, null
     * data or more than kQuenverMaxFrameBytes bytes. */
    kQuenverErrorBadData = 12,
    /* A settings record whose size field is not 8 (DecompressGetSettings, DecompressSetSettings). */
    kQuenverErrorSettings = 16,
    /* The picture's width or height differs from the size the decoder or context was opened
     * with. Nothing changed; open a new one for the picture's size (DecompressGetFrameAttributes
     * tells it) and decode the frame again. */
    kQuenverErrorSizeChanged = 30,
    /* A macroblock type outside the known types: damaged data. */
    kQuenverErrorMacroblockType = 44,
    /* An output image of a format other than 3 (32-bit BGRA); CreateBGRAFromYUV only. */
    kQuenverErrorImageFormat = 50,
    /* Stream API (quenver/stream.h) only: the picture header gives no size (it ends before
     * its size fields, or claims 0 x 0). Nothing changed; the stream keeps its pictures. */
    kQuenverErrorNoPictureSize = 60,
    /* Stream API only: the picture is larger than the stream's settings accept (width,
     * height or pixels). Nothing was allocated; the stream keeps its pictures. */
    kQuenverErrorPictureTooLarge = 61,
    /* Stream API only: the picture decoded and is reported, but the output image descriptor
     * does not fit it (format other than 3, size other than the picture's, rowBytes below
     * 4 * width, null pixels), so nothing was written to the image. */
    kQuenverErrorImageDescriptor = 62
};

/* A short English sentence fragment for a result code, e.g. "data ended inside the picture"
 * for 4; "unknown result code" for any code not listed above. Never null; the text is static
 * and must not be freed. */
QUENVER_API const char* QuenverResultString(int code);

#ifdef __cplusplus
}
#endif

#endif
