// A minimal PNG writer: 8-bit RGB, one IDAT of stored (uncompressed) deflate blocks, so the
// decoder tool needs no compression library.
#ifndef QUENVER_TOOLS_PNG_WRITER_H
#define QUENVER_TOOLS_PNG_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

namespace quenver::tools {

uint32_t Crc32(const unsigned char* data, std::size_t size, uint32_t crc = 0);
uint32_t Adler32(const unsigned char* data, std::size_t size, uint32_t adler = 1);

// Encodes width x height RGB pixels (3 bytes each, rows `rowBytes` apart) as a PNG file image.
void EncodePng(const unsigned char* rgb, int width, int height, std::size_t rowBytes, std::vector<unsigned char>* out);
bool WritePng(const std::string& path, const unsigned char* rgb, int width, int height, std::size_t rowBytes);

}  // namespace quenver::tools

#endif
