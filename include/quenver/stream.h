/* The stream API: the integrator's decode loop, owned by the library. Open a stream, hand it
 * the compressed frames in stream order, one call per frame, and read each call's picture
 * record; close. The stream sizes itself from each picture's header, so the caller has no size
 * logic of its own: no reopening, no header queries, no limits to check against claims.
 *
 *   IAllocator allocator;
 *   QuenverInitDefaultAllocator(&allocator);
 *   QuenverStream_t* stream = QuenverStreamOpen(&allocator, NULL);   // default settings
 *   for each compressed frame (data, size):
 *       QuenverStreamPicture_t picture;
 *       if (QuenverStreamDecode(stream, data, size, NULL, &picture) == kQuenverOk)
 *           use picture.planes before the call of frame picture.validUntilFrame
 *       else
 *           report QuenverResultString(picture.result); the stream goes on with the next frame
 *   QuenverStreamClose(stream);
 *
 * Size changes. A picture whose header gives another size than the current picture size gets
 * a new decoder of that size, opened before the old one is released, with the stream's
 * inspection and kernel choice; it replaces the old one once it is open, also when the picture
 * then fails in it, and its frame buffers start black (as after any open). A size change that
 * cannot be made (kQuenverErrorPictureTooLarge, kQuenverErrorAllocation)
 * changes nothing: the stream keeps the decoder and pictures it had. So does a header that
 * gives no size (kQuenverErrorNoPictureSize): a header cut short reads as 0 x 0, and trading a
 * good decoder for that claim would lose the stream. The first picture that gives a size opens
 * the first decoder; all memory is obtained then and at size changes (and never while a frame
 * of the current size decodes).
 *
 * Damage. Every compressed frame is treated as hostile. A frame that fails is reported with its
 * result and changes no picture the stream hands out afterwards except as quenver/quenver.h
 * describes ("After a failed picture"): the reference stays the last good intra or inter
 * picture, pictures predicted across the damage drift until the next intra picture, which
 * decodes exactly. There is nothing to reset.
 *
 * Handles: a stream is a QuenverStream_t* from QuenverStreamOpen, released by
 * QuenverStreamClose. Every function accepts a null stream (results below).
 *
 * Input: exactly `size` bytes at `data`, one compressed picture, picture header first; only
 * read, nothing before or after it, no padding needed, no pointer kept after the call.
 *
 * Threading: a stream is used by one thread at a time. Separate streams share nothing and may
 * decode on separate threads at once, provided their allocator is thread-safe.
 *
 * Result codes (quenver/result.h) a decode answers:
 *   kQuenverOk                    the frame's picture is in the record
 *   kQuenverErrorImageDescriptor  the picture decoded and is in the record, but the output image
 *                                 does not fit it, so nothing was written to the image
 *   kQuenverErrorDataEnded        the data ended inside the picture
 *   kQuenverErrorBadData          not a picture of this format, bits that match no code, null
 *                                 data, or more than QUENVER_MAX_FRAME_BYTES bytes; also a null
 *                                 stream (then nothing is read or counted)
 *   kQuenverErrorMacroblockType   a macroblock type outside the known types
 *   kQuenverErrorNoPictureSize    the header ends before its size, or claims 0 x 0
 *   kQuenverErrorPictureTooLarge  the picture is larger than the stream accepts (settings)
 *   kQuenverErrorAllocation       a size change needed memory that the allocator did not give
 * The stream never answers kQuenverErrorSizeChanged: it changes sizes itself.
 *
 * This header compiles as C and C++.
 */
#ifndef QUENVER_STREAM_H
#define QUENVER_STREAM_H

#include <stddef.h>
#include <stdint.h>

#include "quenver/allocator.h"
#include "quenver/decompress.h"
#include "quenver/export.h"
#include "quenver/image.h"
#include "quenver/inspect.h"
#include "quenver/limits.h"
#include "quenver/result.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QuenverStream_t QuenverStream_t;

/* The stream's settings; QuenverStreamInitSettings fills the defaults. */
typedef struct QuenverStreamSettings_t {
    uint32_t size;      /* sizeof(QuenverStreamSettings_t) */
    uint32_t maxWidth;  /* largest picture accepted: each of 1 .. QUENVER_MAX_DIMENSION, */
    uint32_t maxHeight; /* 0 for QUENVER_MAX_DIMENSION (larger values count as it) */
    uint64_t maxPixels; /* largest width * height accepted; 0 for maxWidth * maxHeight */
    int32_t inspect;    /* non-zero: keep inspection records (quenver/inspect.h) of each frame */
    uint32_t cpuMask;   /* QUENVER_CPU_* sets the kernels may use, on top of what the CPU has
                             and QUENVER_CPU_MASK allows (quenver/cpu.h): QUENVER_CPU_ALL for
                             every one, 0 for the plain references */
} QuenverStreamSettings_t;

/* Where the samples of a record's planes come from. */
enum QuenverPictureContent {
    /* No picture: the frame failed or was refused; the planes are all zero. */
    kQuenverContentNone = 0,
    /* A new picture, decoded from this frame's data (picture types 0, 1 and 2). */
    kQuenverContentNew = 1,
    /* A picture of type 3 (no picture data) showing again the picture decoded from frame
     * contentFrame: the last disposable picture when one followed the last intra or inter
     * picture, otherwise the picture before the last intra or inter picture. */
    kQuenverContentRepeat = 2,
    /* A picture of type 3 showing a buffer that no picture was decoded into since frame
     * contentFrame started this picture size: black (Y 16, U and V 128). */
    kQuenverContentBlank = 3,
    /* A picture of type 3 showing what the failed frame contentFrame left: not a whole
     * picture. */
    kQuenverContentRemains = 4,
    /* With concealment on (QuenverStreamSetConcealment): a new picture from this frame's data
     * that failed after its header; the macroblocks from the first that failed on were filled
     * from the reference. The result is the failure; the planes hold the picture, which is the
     * next picture's reference as a decoded one is (QuenverStreamGetDamage says where it
     * failed and how much was filled). */
    kQuenverContentConcealed = 5
};

/* What one QuenverStreamDecode call gives. Frames are numbered by the calls of the stream: 0
 * for the first QuenverStreamDecode, one more for each call after it, refused frames
 * included. */
typedef struct QuenverStreamPicture_t {
    int32_t result;       /* the call's result, as returned */
    int32_t headerRead;   /* 1: the picture header was read; type and size are its fields */
    uint32_t pictureType; /* 0 intra, 1 inter, 2 disposable inter, 3 no picture data */
    uint32_t width;       /* the size the header gives (a claim when the frame is refused) */
    uint32_t height;
    uint32_t content;               /* enum QuenverPictureContent */
    uint64_t frame;                 /* this call's frame number */
    uint64_t contentFrame;          /* the frame the planes' samples come from (see content); `frame`
                                 for a new picture or no picture */
    uint64_t validUntilFrame;       /* the planes stay valid and unchanged until the QuenverStreamDecode
                                 call of this frame number starts (or the stream closes): frame + 1
                                 for a disposable picture, whose buffer the next picture is decoded
                                 into, frame + 2 for any other; `frame` + 1 without picture */
    DecompressPlanes_t planes;      /* the picture, read-only; all zero without picture */
    const QuenverPictureInfo* info; /* with inspection on and a decoder open: the records of
                                        this frame (of a failed or refused one too: `valid` 0
                                        and its result); else null. Valid until the next call
                                        of the stream */
} QuenverStreamPicture_t;

/* Fills *settings with the defaults: every size up to QUENVER_MAX_DIMENSION, inspection off,
 * every kernel the CPU has and QUENVER_CPU_MASK allows. Null is ignored. */
QUENVER_API void QuenverStreamInitSettings(QuenverStreamSettings_t* settings);

/* Opens a stream; settings may be null for the defaults and are copied. Allocates the stream's
 * record only: the first decoder is opened by the first picture that gives a size. The
 * allocator must outlive the stream.
 * Returns null when the allocator is null or lacks a function (its table or one of its three
 * slots is null), when settings->size is not sizeof(QuenverStreamSettings_t), or when the
 * allocation fails; nothing stays allocated then. */
QUENVER_API QuenverStream_t* QuenverStreamOpen(IAllocator* allocator, const QuenverStreamSettings_t* settings);

/* Releases the stream and everything it owns; every plane and record pointer it handed out is
 * invalid afterwards. Null is ignored. */
QUENVER_API void QuenverStreamClose(QuenverStream_t* stream);

/* Decodes the next frame of the stream, `size` bytes at `data`, and fills *picture when
 * picture is not null. When `image` is not null and the frame gives a picture, the
 * picture is also converted into it (BT.601, studio range, as DecompressFrame does) when the
 * descriptor fits the picture: format kImageFormatBGRA32, the picture's width and height,
 * rowBytes at least 4 * width, pixels not null. A descriptor that does not fit answers
 * kQuenverErrorImageDescriptor, writes nothing to the image, and the record still holds the
 * picture. (A caller that does not know the next picture's size can decode without an image and
 * convert with QuenverStreamConvert.)
 * Returns the record's result: the codes listed at the top of this header. */
QUENVER_API int QuenverStreamDecode(QuenverStream_t* stream, const unsigned char* data, size_t size,
                                    const QVImage_t* image, QuenverStreamPicture_t* picture);

/* Sets the deblocking post-filter's mode (enum QuenverDeblockMode, quenver/decompress.h; off at
 * open) for this frame on and every decoder the stream opens later. The filter works on a copy
 * of each picture and never on what later pictures are predicted from; the records' planes,
 * strides and validity are as without it (DecompressSetDeblocking has the details).
 * kQuenverOk; kQuenverErrorSettings for a null stream or a mode outside the enum;
 * kQuenverErrorAllocation when the filter's buffers cannot be had (the filter is then off). */
QUENVER_API int QuenverStreamSetDeblocking(QuenverStream_t* stream, int mode);

/* Turns error concealment on (enable != 0) or off (the default) for this frame on and every
 * decoder the stream opens later; DecompressSetConcealment (quenver/decompress.h) describes it.
 * A concealed picture answers its failure, with content kQuenverContentConcealed and the
 * picture in the record (and converted into the image when one is given and fits).
 * kQuenverOk, or kQuenverErrorSettings for a null stream. */
QUENVER_API int QuenverStreamSetConcealment(QuenverStream_t* stream, int enable);

/* Where the picture of the stream's last QuenverStreamDecode call failed, as
 * DecompressGetDamage reports it (stopMacroblock -1 when nothing failed in a picture, also when
 * the frame was refused or no call was made). kQuenverOk; kQuenverErrorSettings when damage is
 * null or its size is not sizeof(DecompressDamage_t) (nothing written), or for a null stream. */
QUENVER_API int QuenverStreamGetDamage(QuenverStream_t* stream, DecompressDamage_t* damage);

/* Converts the picture of the stream's last QuenverStreamDecode call into image, with the
 * descriptor rules above: kQuenverOk; kQuenverErrorImageDescriptor when the descriptor does not
 * fit (nothing written); kQuenverErrorBadData when that call gave no picture, none was made yet,
 * or stream or image is null. */
QUENVER_API int QuenverStreamConvert(QuenverStream_t* stream, const QVImage_t* image);

/* Switches syntax accounting (quenver/inspect.h) on (enable != 0) or off for the stream's
 * decoder and every decoder a size change opens later; with it on, each record's info is
 * filled as with inspection. kQuenverOk; kQuenverErrorAllocation when the records cannot be had (it then
 * stays as it was); kQuenverErrorBadData for a null stream. */
QUENVER_API int QuenverStreamSetSyntaxAccounting(QuenverStream_t* stream, int enable);

/* The syntax records of the stream's last decode (quenver/inspect.h), valid until the next
 * call of the stream: kQuenverOk; kQuenverErrorBadData when accounting is off, no picture was decoded
 * since it was switched on, or a pointer is null. */
QUENVER_API int QuenverStreamGetPictureSyntax(QuenverStream_t* stream, QuenverPictureSyntax* syntax);

#ifdef __cplusplus
}
#endif

#endif
