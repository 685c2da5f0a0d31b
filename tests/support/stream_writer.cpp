/*
 * Assembles compressed pictures field by field. The other writers all end in Bits, which appends
 * through PutFifo and aborts when the buffer overflows. The fifo's bit position is the only record
 * of progress, so calls must follow bitstream order, the header before its macroblocks.
 */
#include "support/stream_writer.h"

#include <cstdio>
#include <cstdlib>

#include "decoder/vlc_tables.h"

namespace quenver::test {

namespace {

[[noreturn]] void Fail(const char* what, int value) {
    std::fprintf(stderr, "stream writer: %s (%d)\n", what, value);
    std::abort();
}

}  // namespace

using quenver::detail::kTcoefCodes;
using quenver::detail::kTcoefEscape;
using quenver::detail::kTcoefLevelTable;
using quenver::detail::kTcoefRunTable;

StreamWriter::StreamWriter(std::size_t capacity) : buffer_(capacity + 3, 0) {
    SetFifoBuffer(&fifo_, buffer_.data(), int(buffer_.size()), 0, 0);
}

void StreamWriter::Bits(uint32_t value, unsigned count) {
    PutFifo(&fifo_, value, count);
    if (fifo_.lastError != 0) Fail("buffer too small; bits written", int(fifo_.putBitPos));
}

// A code list is a flat array: the symbol count, the first symbol, then a length and bits pair per
// symbol. With first symbol 0, symbol 4 is read from codes[10] and codes[11].
CodeWord FindCode(const HuffCodeSpec* codes, int symbol) {
    const int index = symbol - codes[1];
    if (index < 0 || index >= codes[0]) return {0, 0};
    return {codes[2 + 2 * index], uint16_t(codes[3 + 2 * index])};
}

void StreamWriter::Code(const HuffCodeSpec* codes, int symbol) {
    const CodeWord code = FindCode(codes, symbol);
    if (code.length <= 0) Fail("no code for symbol", symbol);
    Bits(code.bits, unsigned(code.length));
}

void StreamWriter::Header(const HeaderFields& f) {
    Bits(1, 17);
    Bits(f.version, 5);
    Bits(f.temporalRef, 8);
    Bits(f.sizeCode, 3);
    if (f.sizeCode <= 1) {
        const unsigned bits = f.sizeCode == 0 ? 8 : 16;
        Bits(f.width, bits);
        Bits(f.height, bits);
    }
    Bits(f.type, 2);
    Bits(f.deblocking, 1);
    Bits(f.quantizer, 5);
    // Each extra byte follows a 1 flag; the 0 flag after the loop ends the list, so it is written
    // even when there are no bytes.
    for (uint8_t byte : f.extra) {
        Bits(1, 1);
        Bits(byte, 8);
    }
    Bits(0, 1);
}

void StreamWriter::Event(int last, int run, int level, int version) {
    const int magnitude = std::abs(level);
    // Symbols from 58 up are those with last set. The table holds magnitudes only, so the sign
    // follows as a separate bit.
    for (int symbol = 0; symbol < kTcoefEscape; ++symbol) {
        if ((symbol >= 58) == (last != 0) && kTcoefRunTable[symbol] == run && kTcoefLevelTable[symbol] == magnitude) {
            Code(kTcoefCodes, symbol);
            Bits(level < 0 ? 1 : 0, 1);
            return;
        }
    }
    Code(kTcoefCodes, kTcoefEscape);
    if (version == 0) {
        Bits(unsigned(last), 1);
        Bits(unsigned(run), 6);
        // Low eight bits of two's complement: -3 is written as 253. Levels outside -128..127 would
        // lose their high bits.
        Bits(uint32_t(level) & 255u, 8);
    } else if (level >= -64 && level <= 63) {
        Bits(0, 1);
        Bits(unsigned(last), 1);
        Bits(unsigned(run), 6);
        Bits(uint32_t(level) & 127u, 7);
    } else {
        Bits(1, 1);
        Bits(unsigned(last), 1);
        Bits(unsigned(run), 6);
        Bits(uint32_t(level) & 2047u, 11);
    }
}

void StreamWriter::FlatIntraMacroblock(const int dc[6], int dquant) {
    Code(quenver::detail::kMcbpcIntraCodes, dquant >= 0 ? 4 : 0);
    Code(quenver::detail::kCbpyCodes, 0);
    if (dquant >= 0) Bits(unsigned(dquant), 2);
    for (int b = 0; b < 6; ++b) Bits(unsigned(dc[b]), 8);
}

std::vector<unsigned char> StreamWriter::Bytes() const {
    // Rounds up to whole bytes: 17 written bits give 3.
    return std::vector<unsigned char>(buffer_.begin(), buffer_.begin() + (fifo_.putBitPos + 7) / 8);
}

}  // namespace quenver::test
