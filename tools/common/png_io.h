// PNG through libpng: 8-bit RGB pictures in and out (written at zlib level 3, for speed).
#ifndef QUENVER_TOOLS_PNG_IO_H
#define QUENVER_TOOLS_PNG_IO_H

#include <cstddef>
#include <string>
#include <vector>

namespace quenver::tools {

// Encodes width x height RGB pixels (3 bytes each, rows `rowBytes` apart) as a PNG file image.
bool EncodePng(const unsigned char* rgb, int width, int height, std::size_t rowBytes, std::vector<unsigned char>* out,
               std::string* error);
// Decodes a PNG of any colour type to 8-bit RGB (alpha dropped onto black, 16-bit samples
// rounded). Damage of any kind, a cut-short file included, is an error.
bool DecodePng(const unsigned char* data, std::size_t size, int* width, int* height, std::vector<unsigned char>* rgb,
               std::string* error);

}  // namespace quenver::tools

#endif
