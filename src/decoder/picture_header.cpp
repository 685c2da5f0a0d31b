// Picture header, field by field as base/bitstream_format.h lists them.
#include "decoder/picture_header.h"

#include "base/bitstream_format.h"
#include "decoder/bit_fifo_reads.h"

namespace quenver::detail {

int ParsePictureHeader(fifo_t* fifo, PictureHeader_t* header) {
    header->temporalRef = uint8_t(ReadBits(fifo, 8));
    const uint32_t sizeCode = ReadBits(fifo, 3);
    if (sizeCode == kSizeRefused) return kQuenverErrorBadData;
    if (sizeCode == kSizeCustom8 || sizeCode == kSizeCustom16) {
        const uint32_t bits = sizeCode == kSizeCustom8 ? 8 : 16;
        header->width = ReadBits(fifo, bits);
        header->height = ReadBits(fifo, bits);
    } else {
        const StandardSize& standard = kStandardSizes[sizeCode - kStandardSizes[0].code];
        header->width = standard.width;
        header->height = standard.height;
    }
    header->pictureType = ReadBits(fifo, 2);
    header->deblockingFlag = ReadBits(fifo, 1);
    header->quantizer = ReadBits(fifo, 5);
    // Each flag of 1 costs at least its own bit, so the loop ends; a flag that cannot be read
    // counts as 0 and leaves kQuenverErrorDataEnded.
    while (ReadBits(fifo, 1) != 0) ReadBits(fifo, 8);
    return kQuenverOk;
}

int ReadPictureStart(fifo_t* fifo, unsigned char* data, unsigned int size, PictureHeader_t* header) {
    // Larger frames would wrap the 32-bit bit positions; they are refused before any read.
    if (size > kQuenverMaxFrameBytes) return kQuenverErrorBadData;
    SetFifoBuffer(fifo, data, int(size), size * 8u, 0);
    if (BitsLeft(fifo) < kStartCodeBits) return kQuenverErrorBadData;
    if (ReadBits(fifo, kStartCodeBits) != kStartCode) return kQuenverErrorBadData;
    const uint32_t version = ReadBits(fifo, 5);
    if (version > kMaxVersion) return kQuenverErrorBadData;
    *header = PictureHeader_t{};
    header->version = version;
    return ParsePictureHeader(fifo, header);
}

}  // namespace quenver::detail
