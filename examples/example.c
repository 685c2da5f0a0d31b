/* example: decodes a .qvv stream file into a Y4M file through libquenver's stream API.
 *
 *   example STREAM.qvv OUT.y4m
 *
 * A .qvv file is "QUENVER1", a 32-bit little-endian format version (1), then per frame a 32-bit
 * little-endian byte count and that many bytes: one compressed picture. The stream follows the
 * pictures' sizes by itself, but a Y4M file has one size: a picture of another size than the
 * first is reported and left out, as is a picture that fails to decode; the exit status is then
 * 1. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <quenver/quenver.h>

static unsigned long ReadLe32(const unsigned char* p) {
    return (unsigned long)p[0] | (unsigned long)p[1] << 8 | (unsigned long)p[2] << 16 | (unsigned long)p[3] << 24;
}

/* The visible samples of a plane, row by row without the padding. */
static int WritePlane(FILE* out, const unsigned char* plane, int stride, int width, int height) {
    for (int row = 0; row < height; ++row) {
        if (fwrite(plane + (size_t)row * (size_t)stride, 1, (size_t)width, out) != (size_t)width) return 0;
    }
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: example STREAM.qvv OUT.y4m  (libquenver %s)\n", QuenverVersionString());
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    unsigned char head[12];
    if (in == NULL || fread(head, 1, 12, in) != 12 || memcmp(head, "QUENVER1", 8) != 0 || ReadLe32(head + 8) != 1) {
        fprintf(stderr, "example: %s is not a .qvv stream file\n", argv[1]);
        return 2;
    }
    FILE* out = fopen(argv[2], "wb");
    IAllocator allocator;
    QuenverInitDefaultAllocator(&allocator);
    /* Default settings: pictures up to QUENVER_MAX_DIMENSION, no inspection, every kernel. */
    QuenverStream_t* stream = QuenverStreamOpen(&allocator, NULL);
    if (out == NULL || stream == NULL) return 2;

    unsigned char count[4], *frame = NULL;
    int width = -1, height = -1, status = 0, index = 0;
    for (; fread(count, 1, 4, in) == 4; ++index) {
        const unsigned long size = ReadLe32(count);
        unsigned char* grown = size <= QUENVER_MAX_FRAME_BYTES ? realloc(frame, size + 1) : NULL;
        if (grown != NULL) frame = grown;
        if (grown == NULL || fread(frame, 1, size, in) != size) {
            fprintf(stderr, "example: frame %d is cut short or too large\n", index);
            status = 1;
            break;
        }
        QuenverStreamPicture_t picture;
        const int result = QuenverStreamDecode(stream, frame, size, NULL, &picture);
        if (result != kQuenverOk) {
            fprintf(stderr, "example: frame %d: %s\n", index, QuenverResultString(result));
            status = 1;
            continue;
        }
        const DecompressPlanes_t p = picture.planes;
        if (width >= 0 && (p.width != width || p.height != height)) {
            fprintf(stderr, "example: frame %d is %dx%d, the file %dx%d\n", index, p.width, p.height, width, height);
            status = 1;
            continue;
        }
        if (width < 0) {
            width = p.width;
            height = p.height;
            fprintf(out, "YUV4MPEG2 W%d H%d F30000:1001 Ip A1:1 C420jpeg XCOLORRANGE=LIMITED\n", width, height);
        }
        /* The planes are valid until the call of frame picture.validUntilFrame: written now. */
        if (fputs("FRAME\n", out) < 0 || !WritePlane(out, p.y, p.lumaStride, p.width, p.height) ||
            !WritePlane(out, p.u, p.chromaStride, p.chromaWidth, p.chromaHeight) ||
            !WritePlane(out, p.v, p.chromaStride, p.chromaWidth, p.chromaHeight)) {
            status = 2;
            break;
        }
    }
    QuenverStreamClose(stream);
    free(frame);
    fclose(in);
    if (fclose(out) != 0 || status == 2) {
        fprintf(stderr, "example: cannot write %s\n", argv[2]);
        return 2;
    }
    printf("%s: %d frames, written to %s\n", argv[1], index, argv[2]);
    return status;
}
