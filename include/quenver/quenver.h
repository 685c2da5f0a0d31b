/* libquenver: a decoder for the Quenver video bitstream, an H.263-derived format. It decodes
 * one compressed picture at a time into 8-bit YUV 4:2:0 planes (BT.601, studio range) and
 * converts pictures to 32-bit BGRA and 16-bit pixels.
 *
 * The umbrella header. In C++ it declares every exported type and function; in C the
 * integrator's API only.
 *
 * ---- Headers ----
 * The integrator's API (C and C++, compile as C11):
 *   quenver/stream.h      streams: the decode loop, sized from each picture's header (below)
 *   quenver/decompress.h  contexts of one picture size: decode frames, planes, BGRA, settings, alpha
 *   quenver/allocator.h   the allocator interface and a default one over malloc and free
 *   quenver/result.h      result codes, their meanings, QuenverResultString
 *   quenver/limits.h      QUENVER_MAX_DIMENSION, QUENVER_MAX_FRAME_BYTES
 *   quenver/version.h     version macros, QuenverVersion, QuenverVersionString
 *   quenver/inspect.h     what each picture and macroblock held, for analysers
 *   quenver/cpu.h         instruction sets the kernels use, and a mask to narrow them
 *   quenver/image.h       the BGRA output image descriptor, QVImage_t
 * The host binding (C++): the media framework loads the library and calls RegisterComponents,
 * then drives components and decompressor instances through function tables:
 *   quenver/host.h, and quenver/memory.h for its allocation layers.
 * Exported for the host framework (C++), under their own names: the decoder's parts and kernels.
 * An integrator needs none of them:
 *   quenver/decoder.h (the H263Decompress* decoder level), quenver/fifo.h, quenver/motion.h,
 *   quenver/transform.h, quenver/color.h (converters and blitters), quenver/support.h (the
 *   decoder's support object).
 *
 * ---- The decode loop ----
 *   IAllocator allocator;
 *   QuenverInitDefaultAllocator(&allocator);             // or an allocator of your own
 *   QuenverStream_t* stream = QuenverStreamOpen(&allocator, NULL);  // NULL: default settings
 *   for each compressed picture (data, size), in stream order:
 *       QuenverStreamPicture_t picture;
 *       int result = QuenverStreamDecode(stream, data, size, NULL, &picture);
 *       if (result == kQuenverOk)
 *           use picture.planes (y / u / v, strides, sizes) before the QuenverStreamDecode call
 *           of frame picture.validUntilFrame
 *       else
 *           report QuenverResultString(result) and go on with the next picture
 *   QuenverStreamClose(stream);
 * The stream sizes itself from each picture's header: a picture of another size gets a decoder
 * of that size; a header cut short or claiming 0 x 0 (kQuenverErrorNoPictureSize), a picture
 * larger than the settings accept (kQuenverErrorPictureTooLarge, QUENVER_MAX_DIMENSION by
 * default) and a size change without memory (kQuenverErrorAllocation) change nothing. The
 * record says what the planes hold (a new picture, or a repeat of an earlier frame's) and until
 * when. For BGRA pixels pass a QVImage_t: a descriptor that does not fit the picture answers
 * kQuenverErrorImageDescriptor, and the record still holds the planes. examples/example.c is the
 * loop as a program; quenver/stream.h has the details.
 *
 * ---- The decompression API's loop ----
 * A context (quenver/decompress.h) has one picture size, and its caller handles the others:
 *   void* context = DecompressOpen(16, 16, &allocator);  // any size in range but 0 x 0
 *   for each compressed picture (data, size):
 *       int result = DecompressFrame(context, data, size, NULL);
 *       if (result == kQuenverErrorSizeChanged) {     // the picture has another size
 *           unsigned type, width, height;
 *           DecompressGetFrameAttributes(context, data, size, &type, &width, &height);
 *           unless width and height are both 0 (a header cut short: keep the context) or
 *           beyond QUENVER_MAX_DIMENSION, open a context of that size, then close the old one,
 *           and DecompressFrame the same data again
 *       }
 *       DecompressPlanes_t planes;
 *       if (result == kQuenverOk && DecompressGetPlanes(context, &planes) == kQuenverOk)
 *           use planes.y / u / v with their strides and sizes, before the next DecompressFrame
 *       else
 *           report QuenverResultString(result) and go on with the next picture
 *   DecompressClose(context);
 * A header cut short reads as 0 x 0, so a context opened at 0 x 0 would take it for a picture of
 * its size. A size read from a header is the data's claim, not a promise: check it before
 * allocating for it. A QVImage_t passed to DecompressFrame must have the picture's size; a wrong descriptor
 * converts nothing and still answers kQuenverOk.
 *
 * ---- After a failed picture ----
 * Both loops, and the host binding, keep the decoder's state as follows.
 * - kQuenverErrorBadData from the picture header (not a picture of this format), and a picture
 *   whose size is refused or changes nothing (kQuenverErrorSizeChanged from a context,
 *   kQuenverErrorNoPictureSize, kQuenverErrorPictureTooLarge, kQuenverErrorAllocation from a
 *   stream) leave the pictures, the planes reported and the reference as they were.
 * - A picture that fails inside its macroblocks (kQuenverErrorDataEnded, kQuenverErrorBadData,
 *   kQuenverErrorMacroblockType) is dropped: it is not handed out and never becomes a
 *   reference (unless concealment is on: QuenverStreamSetConcealment, DecompressSetConcealment,
 *   which fill it up, hand it out with the failure as result and make it the reference).
 *   DecompressGetPlanes still reports the last picture decoded with kQuenverOk; its
 *   samples are intact, unless that picture was disposable (type 2): a disposable picture's
 *   buffer is the one the next picture is decoded into, so the failed picture overwrote it in
 *   part (a stream's record says so: validUntilFrame is the next frame).
 * - Decoding goes on with the next frame as usual; there is nothing to reset. The reference
 *   stays the last intra or inter picture (type 0 or 1) that decoded with kQuenverOk, so the
 *   next inter picture predicts from an older picture than its encoder did: it and the pictures
 *   predicted from it decode (as a rule with kQuenverOk) but drift from what was encoded. The
 *   next intra picture (a key frame, type 0) decodes exactly and ends the drift. A failed
 *   disposable picture costs only itself.
 * - Before the first intra picture of a size the frame buffers are black, and inter pictures
 *   predict from that.
 * A picture of type 3 carries no picture data: it decodes nothing, answers kQuenverOk, and hands
 * out unchanged the frame buffer the next picture would have been decoded into, which then
 * becomes the reference: the last disposable picture when one followed the last intra or inter
 * picture, else the picture before that one (black while there is none). A stream's record
 * names that frame (kQuenverContentRepeat and contentFrame). After a picture that failed inside
 * its macroblocks, that buffer holds what the failed decode left in it (kQuenverContentRemains),
 * which is no promise: decoding stops where the picture's data runs out, and without concealment
 * the macroblocks after the first error are only read (for the result), not reconstructed, so
 * their area keeps what the buffer held before; what a type 3 picture then shows may change from
 * one release to the next.
 * A block whose coefficient runs push past its last scan position is abandoned without a report:
 * its area keeps what it held (an intra block the frame buffer's old samples, an inter block the
 * residual of an earlier block). Such a picture still answers kQuenverOk, but the stream is
 * damaged there, and after a failed picture those samples may be the failed decode's leftovers:
 * no promise either.
 *
 * ---- Ownership, memory, threading ----
 * Every byte the library uses comes from the allocator handed to QuenverStreamOpen or
 * DecompressOpen: a context takes all of it at open, a stream when its first picture and each
 * size change open a decoder; decoding a picture of the current size allocates nothing. A
 * stream or context owns its decoders, planes and tables; the caller owns the compressed data
 * (only read, never kept) and output images (only written). The library does no I/O, starts no
 * threads, logs nothing and keeps no mutable global state. A stream or context is used by one
 * thread at a time; separate ones may decode on separate threads.
 */
#ifndef QUENVER_QUENVER_H
#define QUENVER_QUENVER_H

#include "quenver/export.h"
#include "quenver/version.h"
#include "quenver/result.h"
#include "quenver/limits.h"
#include "quenver/allocator.h"
#include "quenver/image.h"
#include "quenver/decompress.h"
#include "quenver/inspect.h"
#include "quenver/cpu.h"
#include "quenver/stream.h"

#ifdef __cplusplus
#include "quenver/memory.h"
#include "quenver/support.h"
#include "quenver/fifo.h"
#include "quenver/decoder.h"
#include "quenver/motion.h"
#include "quenver/transform.h"
#include "quenver/color.h"
#include "quenver/host.h"
#endif

#endif
