/* libquenver: a decoder for the Quenver video bitstream, an H.263-derived format. It decodes
 * one compressed picture at a time into 8-bit YUV 4:2:0 planes (BT.601, studio range) and
 * converts pictures to 32-bit BGRA and 16-bit pixels.
 *
 * The umbrella header. In C++ it declares every exported type and function; in C the
 * integrator's API only.
 *
 * ---- Headers ----
 * The integrator's API (C and C++, compile as C11):
 *   quenver/decompress.h  contexts: open, decode frames, read planes, BGRA output, settings, alpha
 *   quenver/allocator.h   the allocator interface and a default one over malloc and free
 *   quenver/result.h      result codes, their meanings, QuenverResultString
 *   quenver/limits.h      QUENVER_MAX_DIMENSION, QUENVER_MAX_FRAME_BYTES
 *   quenver/version.h     version macros, QuenverVersion, QuenverVersionString
 *   quenver/inspect.h     what each picture and macroblock held, for analysers
 *   quenver/cpu.h         instruction sets the kernels use, and a mask to narrow them
 * The host binding (C++): the media framework loads the library and calls RegisterComponents,
 * then drives components and decompressor instances through function tables:
 *   quenver/host.h, and quenver/memory.h for its allocation layers.
 * Exported for the host framework (C++), under their own names: the decoder's parts and kernels.
 * An integrator needs none of them:
 *   quenver/decoder.h (the H263Decompress* decoder level), quenver/fifo.h, quenver/motion.h,
 *   quenver/transform.h, quenver/color.h (converters and blitters).
 *
 * ---- The decode loop ----
 *   IAllocator allocator;
 *   QuenverInitDefaultAllocator(&allocator);          // or an allocator of your own
 *   void* context = DecompressOpen(0, 0, &allocator);  // any size in range will do
 *   for each compressed picture (data, size):
 *       int result = DecompressFrame(context, data, size, NULL);
 *       if (result == kQuenverErrorSizeChanged) {      // the picture has another size
 *           unsigned type, width, height;
 *           DecompressGetFrameAttributes(context, data, size, &type, &width, &height);
 *           if width and height <= QUENVER_MAX_DIMENSION, open a context of that size, close
 *           the old one, and DecompressFrame the same data again
 *       }
 *       DecompressPlanes_t planes;
 *       if (result == kQuenverOk && DecompressGetPlanes(context, &planes) == kQuenverOk)
 *           use planes.y / u / v with their strides and sizes, before the next DecompressFrame
 *       else
 *           report QuenverResultString(result) and go on with the next picture
 *   DecompressClose(context);
 * To learn the size before decoding anything, open at any size (0 x 0 costs least) and ask
 * DecompressGetFrameAttributes about the first frame. A size read from a header is the data's
 * claim, not a promise: check it against QUENVER_MAX_DIMENSION before allocating for it.
 * To get BGRA pixels instead of planes, pass a QVImage_t of the picture's size to
 * DecompressFrame. examples/example.c is the loop as a program.
 *
 * ---- After a failed picture ----
 * - kQuenverErrorBadData from the picture header (not a picture of this format) and
 *   kQuenverErrorSizeChanged (another size) leave the pictures, the planes reported and the
 *   reference as they were.
 * - A picture that fails inside its macroblocks (kQuenverErrorDataEnded, kQuenverErrorBadData,
 *   kQuenverErrorMacroblockType) is dropped: it is not handed out and never becomes a reference.
 *   DecompressGetPlanes still reports the last picture decoded with kQuenverOk; its samples are
 *   intact, unless that picture was disposable (type 2): a disposable picture's buffer is the one
 *   the next picture is decoded into, so the failed picture overwrote it in part.
 * - Decoding goes on with the next frame as usual; there is nothing to reset. The reference
 *   stays the last intra or inter picture (type 0 or 1) that decoded with kQuenverOk, so the next
 *   inter picture predicts from an older picture than its encoder did: it and the pictures
 *   predicted from it decode (as a rule with kQuenverOk) but drift from what was encoded. The next
 *   intra picture (a key frame, type 0) decodes exactly and ends the drift. A failed disposable
 *   picture costs only itself.
 * - Before the first intra picture the frame buffers are black, and inter pictures predict
 *   from that.
 * A picture of type 3 carries no picture data: it decodes nothing, returns kQuenverOk and hands out
 * unchanged the frame buffer the next picture would have been decoded into, which then becomes
 * the reference: the last disposable picture when one followed the last intra or inter picture,
 * else the picture before that one (black while there is none).
 *
 * ---- Ownership, memory, threading ----
 * Every byte the library uses comes from the allocator handed to DecompressOpen, all of it at
 * open; decoding allocates nothing. A context owns its decoder, planes and tables; the caller
 * owns the compressed data (only read, never kept) and output images (only written). The
 * library does no I/O, starts no threads, logs nothing and keeps no mutable global state.
 * A context is used by one thread at a time; separate contexts may decode on separate threads.
 */
#ifndef QUENVER_QUENVER_H
#define QUENVER_QUENVER_H

#include "quenver/export.h"
#include "quenver/version.h"
#include "quenver/result.h"
#include "quenver/limits.h"
#include "quenver/allocator.h"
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
