/* Limits of the decoder, for C and C++ callers.
 *
 * Picture sizes read from a frame's header (DecompressGetFrameAttributes, GetFrameAttributes,
 * the host's GetFrameDimensions) are claims of the data, not promises: a 16-bit custom size can
 * claim 65535 x 65535, and a header cut short reports 0 x 0 with kQuenverOk. Check a reported size
 * against QUENVER_MAX_DIMENSION before sizing any buffer from it; the library refuses to open
 * anything larger, so such a frame can never decode. A stream (quenver/stream.h) makes these
 * checks itself, against its own settings.
 */
#ifndef QUENVER_LIMITS_H
#define QUENVER_LIMITS_H

/* Largest picture width or height a decoder or context opens for (each of 0 .. 4096). */
#define QUENVER_MAX_DIMENSION 4096
/* Largest compressed frame in bytes: its bit count fits in 31 bits. Larger frames are refused
 * with kQuenverErrorBadData before anything is read. */
#define QUENVER_MAX_FRAME_BYTES 0x0FFFFFFFu

#endif
