/* The output image descriptor of the frame converters (CreateBGRAFromYUV, DecompressFrame,
 * QuenverStreamDecode).
 *
 * This header compiles as C and C++. */
#ifndef QUENVER_IMAGE_H
#define QUENVER_IMAGE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Output image format: 32-bit pixels, alpha << 24 | red << 16 | green << 8 | blue as a native
 * word (bytes B, G, R, A in memory on a little-endian machine). */
enum { kImageFormatBGRA32 = 3 };

/* An output image: `height` rows of `rowBytes` bytes from `pixels`; the caller owns both. */
typedef struct QVImage_t {
    int32_t format;   /* must be kImageFormatBGRA32 */
    int32_t width;    /* must equal the picture width */
    int32_t height;   /* must equal the picture height */
    int32_t bottomUp; /* non-zero: picture row 0 is the last buffer row */
    int32_t rowBytes; /* at least 4 * width */
    unsigned char* pixels;
} QVImage_t;

#ifdef __cplusplus
}
#endif

#endif
