/*
 * Turns an RGB pixel buffer into a complete PNG file in memory and can write it to disk. The file
 * image grows front to back in one byte vector: the signature, then chunks that carry their own
 * length and CRC-32. Pixel rows are first gathered into one buffer with their filter bytes,
 * because the Adler-32 at the end of the zlib stream covers that uncompressed data.
 */
#include "png_writer.h"

#include <cstdio>
#include <cstring>

namespace quenver::tools {

namespace {

// Entry n is the remainder of byte n, worked low bit first, so Crc32 handles a whole byte per
// lookup. For n = 128 seven shifts leave 1 and the eighth step yields 0xEDB88320.
struct CrcTable {
    uint32_t entries[256];
    CrcTable() {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
    }
};

void PutBe32(std::vector<unsigned char>* out, uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    out->insert(out->end(), b, b + 4);
}

// The length field counts the data alone, while the CRC covers type and data. The CRC pointer is
// formed after the inserts, since they may move the vector's storage.
void PutChunk(std::vector<unsigned char>* out, const char type[4], const std::vector<unsigned char>& data) {
    PutBe32(out, uint32_t(data.size()));
    const std::size_t start = out->size();
    out->insert(out->end(), type, type + 4);
    out->insert(out->end(), data.begin(), data.end());
    PutBe32(out, Crc32(out->data() + start, out->size() - start));
}

}  // namespace

// The inversion on entry undoes the one on exit, so a result can be passed back as crc to continue
// over the next piece.
uint32_t Crc32(const unsigned char* data, std::size_t size, uint32_t crc) {
    static const CrcTable table;
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) crc = table.entries[(crc ^ data[i]) & 255] ^ (crc >> 8);
    return ~crc;
}

uint32_t Adler32(const unsigned char* data, std::size_t size, uint32_t adler) {
    uint32_t a = adler & 0xFFFF;
    uint32_t b = adler >> 16;
    // 5552 bytes is the longest run whose sums cannot overflow 32 bits before the modulo.
    while (size > 0) {
        std::size_t n = size < 5552 ? size : 5552;
        size -= n;
        while (n-- > 0) {
            a += *data++;
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    return (b << 16) | a;
}

void EncodePng(const unsigned char* rgb, int width, int height, std::size_t rowBytes, std::vector<unsigned char>* out) {
    static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    out->assign(kSignature, kSignature + 8);

    std::vector<unsigned char> header;
    PutBe32(&header, uint32_t(width));
    PutBe32(&header, uint32_t(height));
    const unsigned char rest[5] = {8, 2, 0, 0, 0};  // 8 bits, RGB, deflate, adaptive filters, no interlace
    header.insert(header.end(), rest, rest + 5);
    PutChunk(out, "IHDR", header);

    // Scanlines with filter type 0 (none), then wrapped in a zlib stream of stored blocks.
    const std::size_t line = std::size_t(width) * 3;
    std::vector<unsigned char> raw;
    raw.reserve((line + 1) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        const unsigned char* row = rgb + std::size_t(y) * rowBytes;
        raw.insert(raw.end(), row, row + line);
    }
    std::vector<unsigned char> z;
    z.reserve(raw.size() + raw.size() / 65535 * 5 + 16);
    z.push_back(0x78);  // deflate, 32 KiB window
    z.push_back(0x01);  // no preset dictionary, fastest; (0x78 << 8 | 0x01) % 31 == 0
    std::size_t pos = 0;
    // LEN has 16 bits: 70000 bytes become a block of 65535 and a final one of 4465. The test at
    // the end lets empty input still yield a final block.
    do {
        const std::size_t n = raw.size() - pos < 65535 ? raw.size() - pos : 65535;
        const bool final = pos + n == raw.size();
        z.push_back(final ? 1 : 0);  // BFINAL, BTYPE 00 (stored), then byte-aligned LEN and NLEN
        z.push_back(static_cast<unsigned char>(n));
        z.push_back(static_cast<unsigned char>(n >> 8));
        z.push_back(static_cast<unsigned char>(~n));
        z.push_back(static_cast<unsigned char>(~n >> 8));
        z.insert(z.end(), raw.begin() + std::ptrdiff_t(pos), raw.begin() + std::ptrdiff_t(pos + n));
        pos += n;
    } while (pos < raw.size());
    PutBe32(&z, Adler32(raw.data(), raw.size()));
    PutChunk(out, "IDAT", z);
    PutChunk(out, "IEND", {});
}

bool WritePng(const std::string& path, const unsigned char* rgb, int width, int height, std::size_t rowBytes) {
    std::vector<unsigned char> png;
    EncodePng(rgb, width, height, rowBytes, &png);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // fclose runs even after a short write, and its result counts because buffered bytes may fail
    // to reach the disk just then.
    return std::fclose(f) == 0 && ok;
}

}  // namespace quenver::tools
