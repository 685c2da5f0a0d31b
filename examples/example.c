/* example: decodes a .qvv stream file into a Y4M file through libquenver's decompression API.
 *
 *   example STREAM.qvv OUT.y4m
 *
 * A .qvv file is "QUENVER1", a 32-bit little-endian format version (1), then per frame a 32-bit
 * little-endian byte count and that many bytes: one compressed picture. Every picture must have
 * the first one's size (Y4M cannot change size). A picture that fails to decode is reported and
 * left out, and the exit status is then 1. */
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
    /* Any size will do to start with: a picture of another size answers 30. */
    void* context = DecompressOpen(0, 0, &allocator);
    if (out == NULL || context == NULL) return 2;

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
        int result = DecompressFrame(context, frame, (unsigned)size, NULL);
        unsigned type, w, h;
        /* A header's size is a claim: it is checked before a context is opened for it. */
        if (result == kQuenverErrorSizeChanged && width < 0 &&
            DecompressGetFrameAttributes(context, frame, (unsigned)size, &type, &w, &h) == kQuenverOk &&
            w <= QUENVER_MAX_DIMENSION && h <= QUENVER_MAX_DIMENSION) {
            void* fresh = DecompressOpen((int)w, (int)h, &allocator);
            if (fresh != NULL) {
                DecompressClose(context);
                context = fresh;
                result = DecompressFrame(context, frame, (unsigned)size, NULL);
            }
        }
        DecompressPlanes_t p;
        if (result != kQuenverOk || DecompressGetPlanes(context, &p) != kQuenverOk) {
            fprintf(stderr, "example: frame %d: result %d, %s\n", index, result, QuenverResultString(result));
            status = 1;
            continue;
        }
        if (width < 0) {
            width = p.width;
            height = p.height;
            fprintf(out, "YUV4MPEG2 W%d H%d F30000:1001 Ip A1:1 C420jpeg XCOLORRANGE=LIMITED\n", width, height);
        }
        /* Read the planes before the next DecompressFrame: it may overwrite their samples. */
        if (fputs("FRAME\n", out) < 0 || !WritePlane(out, p.y, p.lumaStride, p.width, p.height) ||
            !WritePlane(out, p.u, p.chromaStride, p.chromaWidth, p.chromaHeight) ||
            !WritePlane(out, p.v, p.chromaStride, p.chromaWidth, p.chromaHeight)) {
            status = 2;
            break;
        }
    }
    DecompressClose(context);
    free(frame);
    fclose(in);
    if (fclose(out) != 0 || status == 2) {
        fprintf(stderr, "example: cannot write %s\n", argv[2]);
        return 2;
    }
    printf("%s: %d frames, written to %s\n", argv[1], index, argv[2]);
    return status;
}
