// Register-window reader over a FIFO's data, for the macroblock and block layers.
//
// The window holds the next bits of the stream in its top bits; a refill loads eight bytes at
// once and happens when fewer than 32 bits are held, so most symbols cost a shift and a table
// lookup. Bytes past the buffer read as zero, as in the FIFO's bit window, and no load leaves
// the buffer. Reads are exactly the FIFO's: a read past the end of the data (putBitPos)
// returns 0, consumes nothing and records kQuenverErrorDataEnded in the FIFO's lastError. The
// read position goes back to the FIFO with Store().
#ifndef QUENVER_DECODER_BIT_READER_H
#define QUENVER_DECODER_BIT_READER_H

#include <cstdint>
#include <cstring>

#include "decoder/bit_fifo_reads.h"
#include "quenver/decoder.h"
#include "quenver/fifo.h"

namespace quenver::detail {

class BitReader {
public:
    explicit BitReader(fifo_t* fifo) : fifo_(fifo), data_(fifo->buffer), size_(fifo->bufferSize) { Load(); }
    // Copyable: a hot loop works on a local copy, which the compiler keeps in registers, and
    // assigns it back when done.

    // Hands the read position back to the FIFO.
    void Store() const { fifo_->getBitPos = uint32_t(pos_); }
    // Takes the read position from the FIFO again, after a read through the FIFO itself.
    void Load() {
        end_ = fifo_->putBitPos;
        const uint64_t byteEnd = size_ >= 8 ? 8 * uint64_t(size_ - 7) : 0;
        const uint64_t dataEnd = end_ >= kGroupBits ? end_ - kGroupBits + 1 : 0;
        groupEnd_ = byteEnd < dataEnd ? byteEnd : dataEnd;
        Seek(fifo_->getBitPos);
    }
    // Moves the read position to bit `pos` of the buffer.
    void Seek(uint64_t pos) {
        next_ = pos >> 3 < size_ ? uint32_t(pos >> 3) : size_;  // only zeros lie beyond
        window_ = 0;
        pos_ = pos & ~uint64_t(7);
        filledTo_ = pos_;
        Refill();
        Skip(unsigned(pos & 7));
    }

    // Reads by position, for loops that keep their own: from any position below GroupEnd(),
    // WindowAt gives the next 57 or more bits of the buffer in its top bits, of which at least
    // kGroupBits lie before the end of the data. One load, no state.
    static constexpr unsigned kGroupBits = 48;
    uint64_t GroupEnd() const { return groupEnd_; }
    uint64_t WindowAt(uint64_t pos) const {
        uint64_t word;
        std::memcpy(&word, data_ + (pos >> 3), 8);
        return BigEndian(word) << (pos & 7);
    }
    // The same for a short read: the next 25 or more bits in the top bits of one 32-bit load
    // (on a 32-bit target, no 64-bit shift).
    uint32_t Window32At(uint64_t pos) const {
        uint32_t word;
        std::memcpy(&word, data_ + (pos >> 3), 4);
        return BigEndian32(word) << (pos & 7);
    }

    uint32_t Position() const { return uint32_t(pos_); }
    uint32_t Left() const { return uint32_t(end_ - pos_); }
    // True when the data runs to the end of the buffer: every bit past it reads as zero.
    bool ZerosPastData() const { return end_ == 8 * uint64_t(size_); }

    // Makes at least 32 bits visible in Window().
    void Fill() {
        if (filledTo_ - pos_ < 32) Refill();
    }
    // True when at least 32 bits are visible and at least kFastBits are left before the end
    // of the data: then any code of up to kFastBits bits may be taken from the window and
    // consumed without further checks.
    static constexpr unsigned kFastBits = 26;
    bool Fast() const { return pos_ < fastEnd_; }
    // Fast(), refilling first when 32 bits or fewer are visible (Fast() needs more than 32).
    bool FillFast() {
        if (Fast()) return true;
        if (filledTo_ - pos_ <= 32) Refill();
        return Fast();
    }

    // The next bits, first in the top bit; valid up to the bits held (at least 32 after Fill).
    uint64_t Window() const { return window_; }
    uint32_t Peek32() const { return uint32_t(window_ >> 32); }
    // Consumes count bits (at most the bits held); no check against the end of the data.
    void Skip(unsigned count) {
        window_ <<= count;
        pos_ += count;
    }

    // The FIFO's checked read of count bits (0..25).
    uint32_t Read(unsigned count) {
        Fill();
        if (Left() < count) {
            Fail(kQuenverErrorDataEnded);
            return 0;
        }
        const uint32_t value = uint32_t((window_ >> 1) >> (63 - count));  // 0 for count 0
        Skip(count);
        return value;
    }
    uint32_t ReadBit() { return Read(1); }

    void Fail(uint32_t error) const { fifo_->lastError = error; }

private:
    // Brings the bits held (filledTo_ - pos_, below 64) to 56 or more.
    void Refill() {
        unsigned held = unsigned(filledTo_ - pos_);
        if (size_ - next_ >= 8) {
            uint64_t word;
            std::memcpy(&word, data_ + next_, 8);
            window_ |= BigEndian(word) >> held;
            next_ += (63 - held) >> 3;
            held |= 56;
        } else {
            // Near the end: byte by byte, then zeros.
            while (held <= 56) {
                const uint64_t byte = next_ < size_ ? data_[next_++] : 0;
                window_ |= byte << (56 - held);
                held += 8;
            }
        }
        filledTo_ = pos_ + held;
        const uint64_t visibleEnd = filledTo_ - 32;
        const uint64_t dataEnd = end_ >= kFastBits ? end_ - kFastBits : 0;
        fastEnd_ = visibleEnd < dataEnd ? visibleEnd : dataEnd;
    }

    static uint64_t BigEndian(uint64_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        return word;
#else
        return __builtin_bswap64(word);
#endif
    }
    static uint32_t BigEndian32(uint32_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        return word;
#else
        return __builtin_bswap32(word);
#endif
    }

    fifo_t* fifo_;
    const unsigned char* data_;
    uint32_t size_;        // bytes in the buffer
    uint32_t next_ = 0;    // next byte to load, at most size_
    uint64_t window_ = 0;  // bits beyond filledTo_ are zero or the stream's own
    // Bit positions, 64-bit so that no sum wraps whatever 32-bit positions the FIFO holds.
    uint64_t pos_ = 0;       // read position
    uint64_t filledTo_ = 0;  // end of the bits held in window_
    uint64_t fastEnd_ = 0;   // Fast() below this position
    uint64_t end_ = 0;       // putBitPos
    uint64_t groupEnd_ = 0;  // WindowAt below this position
};

// DecodeHuffSymbol on a reader: the same result, error and consumption.
inline bool DecodeSymbol(BitReader& reader, const HuffDecodeTable* root, int32_t* symbol) {
    reader.Fill();
    const HuffDecodeEntry* e = LookupTree(root, reader.Peek32());
    if (e->length == 0) {
        reader.Fail(kQuenverErrorBadData);
        return false;
    }
    if (uint32_t(e->length) > reader.Left()) {
        reader.Fail(kQuenverErrorDataEnded);
        return false;
    }
    reader.Skip(unsigned(e->length));
    *symbol = e->symbol;
    return true;
}

}  // namespace quenver::detail

#endif
