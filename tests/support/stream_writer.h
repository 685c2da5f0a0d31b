// Builds compressed pictures bit by bit for tests and benchmarks, through the library's own
// PutFifo. A request it cannot write (a symbol with no code, more bits than the buffer holds) is
// a fault of the fixture, not of the code under test: it says so and aborts.
#ifndef QUENVER_TESTS_STREAM_WRITER_H
#define QUENVER_TESTS_STREAM_WRITER_H

#include <cstdint>
#include <vector>

#include "quenver/decoder.h"
#include "quenver/fifo.h"

namespace quenver::test {

struct HeaderFields {
    uint32_t version = 0;
    uint32_t temporalRef = 0;
    uint32_t sizeCode = 3;  // 176 x 144
    uint32_t width = 0;     // for size codes 0 and 1
    uint32_t height = 0;
    uint32_t type = kPictureIntra;
    uint32_t deblocking = 0;
    uint32_t quantizer = 8;
    std::vector<uint8_t> extra;  // extra-information bytes
};

class StreamWriter {
public:
    explicit StreamWriter(std::size_t capacity = 1 << 20);

    void Bits(uint32_t value, unsigned count);
    // The code of `symbol` in one of the five code lists.
    void Code(const HuffCodeSpec* codes, int symbol);
    void Header(const HeaderFields& fields);
    // One TCOEF event: the table code and sign when (last, run, |level|) has one, else ESCAPE
    // in the layout of `version` (long level for version 1 when |level| > 63).
    void Event(int last, int run, int level, int version = 0);
    // Intra macroblock with flat (uncoded) blocks: MCBPC symbol 0 (or 4 with dquant >= 0),
    // CBPY 0, six DC values.
    void FlatIntraMacroblock(const int dc[6], int dquant = -1);

    std::size_t bitCount() const { return fifo_.putBitPos; }
    // The bytes written so far, padded with zero bits to a byte.
    std::vector<unsigned char> Bytes() const;

private:
    std::vector<unsigned char> buffer_;
    fifo_t fifo_{};
};

// Encoded length and bits of a symbol of a code list (0 length when absent).
struct CodeWord {
    int length;
    uint32_t bits;
};
CodeWord FindCode(const HuffCodeSpec* codes, int symbol);

}  // namespace quenver::test

#endif
