// Picture header: start code (17), version (5), temporal reference (8), size code (3),
// custom width and height (8 + 8 or 16 + 16), type (2), deblocking flag (1), quantiser (5),
// then extra information: flag bits, each 1 followed by one skipped byte, ended by a 0.
#include "decoder/picture_header.h"

#include "decoder/bit_fifo_reads.h"

namespace quenver::detail {

namespace {

constexpr uint32_t kStartCode = 1;
constexpr uint32_t kMaxVersion = 1;
constexpr uint32_t kSizeRefused = 7;

struct StandardSize {
    uint32_t width;
    uint32_t height;
};
// Size codes 2..6.
constexpr StandardSize kStandardSizes[5] = {{352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}};

}  // namespace

int ParsePictureHeader(fifo_t* fifo, PictureHeader_t* header) {
    header->temporalRef = uint8_t(ReadBits(fifo, 8));
    const uint32_t sizeCode = ReadBits(fifo, 3);
    if (sizeCode == kSizeRefused) return kQuenverErrorBadData;
    if (sizeCode <= 1) {
        const uint32_t bits = sizeCode == 0 ? 8 : 16;
        header->width = ReadBits(fifo, bits);
        header->height = ReadBits(fifo, bits);
    } else {
        header->width = kStandardSizes[sizeCode - 2].width;
        header->height = kStandardSizes[sizeCode - 2].height;
    }
    header->pictureType = ReadBits(fifo, 2);
    header->deblockingFlag = ReadBits(fifo, 1);
    header->quantizer = ReadBits(fifo, 5);
    // Each flag of 1 costs at least its own bit, so the loop ends; a flag that cannot be read
    // counts as 0 and leaves error 4.
    while (ReadBits(fifo, 1) != 0) ReadBits(fifo, 8);
    return kQuenverOk;
}

int ReadPictureStart(fifo_t* fifo, unsigned char* data, unsigned int size, PictureHeader_t* header) {
    // Larger frames would wrap the 32-bit bit positions; they are refused before any read.
    if (size > kQuenverMaxFrameBytes) return kQuenverErrorBadData;
    SetFifoBuffer(fifo, data, int(size), size * 8u, 0);
    if (BitsLeft(fifo) < 17) return kQuenverErrorBadData;
    if (ReadBits(fifo, 17) != kStartCode) return kQuenverErrorBadData;
    const uint32_t version = ReadBits(fifo, 5);
    if (version > kMaxVersion) return kQuenverErrorBadData;
    *header = PictureHeader_t{};
    header->version = version;
    return ParsePictureHeader(fifo, header);
}

}  // namespace quenver::detail
