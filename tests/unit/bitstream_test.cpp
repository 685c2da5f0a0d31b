// Bit FIFO and picture header.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "decoder/bit_reader.h"
#include "decoder/bit_fifo_reads.h"
#include "decoder/picture_header.h"
#include "decoder/vlc_tables.h"
#include "quenver/fifo.h"
#include "support/stream_writer.h"
#include "support/test_allocator.h"

namespace {

using quenver::detail::ReadPictureStart;
using quenver::test::HeaderFields;
using quenver::test::StreamWriter;

// Wraps whole bytes for reading: the put position stands after the last bit and the get position
// at 0. The FIFO points into the vector, so the vector must outlive it and must not be resized.
fifo_t Over(std::vector<unsigned char>& bytes) {
    fifo_t fifo{};
    SetFifoBuffer(&fifo, bytes.data(), int(bytes.size()), unsigned(bytes.size() * 8), 0);
    return fifo;
}

TEST(Fifo, ReadsBackItsBytesAndStopsAtTheEnd) {
    std::vector<unsigned char> bytes = {0x12, 0x34, 0x56, 0x78, 0x9A};
    fifo_t fifo = Over(bytes);
    for (unsigned char b : bytes) EXPECT_EQ(GetFifo(&fifo, 8), b);
    // A zero-bit read succeeds even at the very end. The one-bit read after it fails, returns 0,
    // records error 4 and leaves the position at 40.
    EXPECT_EQ(GetFifo(&fifo, 0), 0u);
    EXPECT_EQ(fifo.lastError, 0u);
    EXPECT_EQ(GetFifo(&fifo, 1), 0u);
    EXPECT_EQ(fifo.lastError, 4u);
    EXPECT_EQ(fifo.getBitPos, 40u);
    EXPECT_EQ(GetLastFifoError(&fifo), 4u);
    // Fetching the error also clears it, so the second call gives 0.
    EXPECT_EQ(GetLastFifoError(&fifo), 0u);
}

TEST(Fifo, FailedReadLeavesThePositionForAShorterOne) {
    std::vector<unsigned char> bytes = {0xF0};
    fifo_t fifo = Over(bytes);
    EXPECT_EQ(PeekFifo(&fifo, 9), 0u);
    EXPECT_EQ(GetFifo(&fifo, 9), 0u);
    EXPECT_EQ(fifo.getBitPos, 0u);
    EXPECT_EQ(GetFifo(&fifo, 4), 0xFu);
    EXPECT_EQ(fifo.lastError, 4u);  // sticky until collected
}

TEST(Fifo, WideAndUnalignedReads) {
    std::vector<unsigned char> bytes = {0xA5, 0x3C, 0xFF, 0x01, 0x80, 0x7E, 0x55, 0x00};
    fifo_t fifo = Over(bytes);
    GetFifo(&fifo, 7);
    // 25 bits from bit 7: the low bit of 0xA5, 0x3C, 0xFF, 0x01.
    EXPECT_EQ(GetFifo(&fifo, 25), (1u << 24) | 0x3CFF01u);
    // One 13-bit peek has to equal a 5-bit and an 8-bit read of the same bits: from bit 27 they
    // are 00001 and 10000000, so 0x180 = (1 << 8) | 0x80. The peek must not move the position, or
    // the two reads would start too late.
    fifo.getBitPos = 27;
    const unsigned whole = PeekFifo(&fifo, 13);
    const unsigned high = GetFifo(&fifo, 5);
    EXPECT_EQ(whole, (high << 8) | GetFifo(&fifo, 8));
}

TEST(Fifo, ReadsNeverLeaveTheBuffer) {
    // Exact-size heap buffers: under ASan a gather past the end would fault.
    for (size_t n = 0; n < 6; ++n) {
        std::vector<unsigned char> bytes(n, 0xFF);
        fifo_t fifo = Over(bytes);
        for (uint32_t pos = 0; pos <= 8 * n; ++pos) {
            fifo.getBitPos = pos;
            const uint32_t left = uint32_t(8 * n) - pos;
            // 25 bits is the widest read that fits in four bytes from any bit offset, as 7 + 25 =
            // 32. Near the end the count shrinks to what is left, so at bit 3 of a single byte it
            // is 5 and the value 31.
            const uint32_t count = left < 25 ? left : 25;
            EXPECT_EQ(PeekFifo(&fifo, count), count == 0 ? 0u : (1u << count) - 1);
        }
    }
}

// The decoder's register-window reader gives exactly the FIFO's results: values, symbols,
// positions and recorded errors, for random reads and decodes over exact-size heap buffers
// (a load past the end would fault under ASan), with data ending before the buffer does.
TEST(BitReader, ReadsAndDecodesExactlyAsTheFifo) {
    const HuffDecodeTable* trees[] = {quenver::detail::kMcbpcIntraTree, quenver::detail::kCbpyTree,
                                      quenver::detail::kMvdTree, quenver::detail::kTcoefTree};
    // A small xorshift generator with a fixed seed, so a failing trial repeats exactly. The seed
    // must not be 0, since the shifts would then give 0 for ever.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    for (int trial = 0; trial < 400; ++trial) {
        std::vector<unsigned char> bytes(next() % 24);
        // About one byte in four is forced to 0, which makes long runs of zero bits far more
        // common than in uniform data.
        for (unsigned char& b : bytes) b = (next() % 4 == 0) ? 0 : uint8_t(next());
        // The data may end at any bit, also inside a byte: 3 bytes give an end from 0 to 24, and
        // reading starts anywhere up to that end.
        const uint32_t end = bytes.empty() ? 0 : next() % (8 * bytes.size() + 1);
        fifo_t expected{};
        SetFifoBuffer(&expected, bytes.data(), int(bytes.size()), end, end == 0 ? 0 : next() % (end + 1));
        fifo_t actual = expected;
        quenver::detail::BitReader reader(&actual);
        for (int op = 0; op < 40; ++op) {
            if (next() % 2 == 0) {
                const unsigned count = next() % 26;
                ASSERT_EQ(reader.Read(count), quenver::detail::ReadBits(&expected, count)) << trial << "/" << op;
            } else {
                const HuffDecodeTable* tree = trees[next() % 4];
                // Both symbols start out equal, so if a failed decode leaves its output alone the
                // two still match, while a write by one side alone would show.
                int32_t want = -1, got = -1;
                ASSERT_EQ(quenver::detail::DecodeSymbol(reader, tree, &got),
                          quenver::detail::DecodeHuffSymbol(&expected, tree, &want));
                ASSERT_EQ(got, want) << trial << "/" << op;
            }
            // The reader keeps its own position until Store writes it back, but errors have to
            // appear in its FIFO at once. The loop goes on after a failure, so later operations
            // are compared in that state too.
            ASSERT_EQ(reader.Position(), expected.getBitPos) << trial << "/" << op;
            ASSERT_EQ(actual.lastError, expected.lastError) << trial << "/" << op;
        }
        reader.Store();
        EXPECT_EQ(actual.getBitPos, expected.getBitPos);
    }
}

TEST(Fifo, NegativeSizeReadsNothing) {
    unsigned char byte = 0xFF;
    fifo_t fifo{};
    SetFifoBuffer(&fifo, &byte, -5, 0, 0);
    // A negative size has to count as 0; converted straight to unsigned it would pass for a huge
    // buffer.
    EXPECT_EQ(fifo.bufferSize, 0u);
    EXPECT_EQ(fifo.putBitsFree, 0u);
    EXPECT_EQ(GetFifo(&fifo, 1), 0u);
    EXPECT_EQ(fifo.lastError, 4u);
}

TEST(Fifo, WritesKeepTheirBitsAndTheLastThreeBytes) {
    std::vector<unsigned char> bytes(4, 0);
    fifo_t fifo{};
    SetFifoBuffer(&fifo, bytes.data(), 4, 0, 0);
    // The last three bytes are not available to writes: 4 bytes are 32 bits, and less 24 that
    // leaves 8. The first write uses them up, and the next is refused with error 2 and moves
    // nothing.
    EXPECT_EQ(fifo.putBitsFree, 8u);
    PutFifo(&fifo, 0xA5, 8);
    EXPECT_EQ(fifo.lastError, 0u);
    PutFifo(&fifo, 1, 1);
    EXPECT_EQ(fifo.lastError, 2u);
    EXPECT_EQ(fifo.putBitPos, 8u);
    EXPECT_EQ(bytes, (std::vector<unsigned char>{0xA5, 0, 0, 0}));

    fifo_t small{};
    SetFifoBuffer(&small, bytes.data(), 3, 0, 0);
    PutFifo(&small, 1, 1);
    EXPECT_EQ(small.lastError, 2u);

    // 101 at bit 6 sets the last two bits of byte 0 to 1, 0 and the top bit of byte 1.
    std::vector<unsigned char> mixed = {0x55, 0x55, 0, 0, 0, 0};
    fifo_t f{};
    SetFifoBuffer(&f, mixed.data(), 6, 6, 0);
    PutFifo(&f, 5, 3);
    EXPECT_EQ(mixed[0], 0x56);
    EXPECT_EQ(mixed[1], 0xD5);

    SetFifoBuffer(&f, mixed.data(), 6, 16, 0);
    EXPECT_EQ(PutFifoToNextByteZero(&f), 0);
    EXPECT_EQ(f.putBitPos, 16u);
    SetFifoBuffer(&f, mixed.data(), 6, 13, 0);
    // The return value is the number of bits up to the byte boundary: 16 - 13 = 3, and 0 where the
    // position is already on one.
    EXPECT_EQ(PutFifoToNextByteZero(&f), 3);
    EXPECT_EQ(f.putBitPos, 16u);
}

struct HeaderCase {
    const char* name;
    HeaderFields fields;
    int result;
    uint32_t width, height;
};

TEST(PictureHeader, Fields) {
    HeaderFields sub;
    sub.sizeCode = 6;
    HeaderFields custom8;
    custom8.sizeCode = 0;
    custom8.width = 0;
    custom8.height = 0;
    HeaderFields custom16;
    custom16.sizeCode = 1;
    custom16.width = 65535;
    custom16.height = 600;
    HeaderFields refused;
    refused.sizeCode = 7;
    HeaderFields v2;
    v2.version = 2;
    HeaderFields v31;
    v31.version = 31;
    HeaderFields v1;
    v1.version = 1;
    v1.type = kPictureDisposable;
    v1.extra = {0xFF, 0x00};
    const HeaderCase cases[] = {
        {"size code 6", sub, 0, 160, 120},
        {"custom 8-bit zero", custom8, 0, 0, 0},
        {"custom 16-bit", custom16, 0, 65535, 600},
        {"size code 7", refused, 12, 0, 0},
        {"version 2", v2, 12, 0, 0},
        {"version 31", v31, 12, 0, 0},
        {"version 1 with extra bytes", v1, 0, 176, 144},
    };
    for (const HeaderCase& c : cases) {
        StreamWriter w;
        w.Header(c.fields);
        // Counted before the extra bits are added, so the position check below proves that the
        // parser stops right at the first macroblock bit and has passed over any extra header
        // bytes.
        const size_t headerBits = w.bitCount();
        w.Bits(0x5, 3);  // macroblock data follows directly
        auto bytes = w.Bytes();
        fifo_t fifo{};
        PictureHeader_t h{};
        EXPECT_EQ(ReadPictureStart(&fifo, bytes.data(), unsigned(bytes.size()), &h), c.result) << c.name;
        if (c.result != 0) continue;
        EXPECT_EQ(h.width, c.width) << c.name;
        EXPECT_EQ(h.height, c.height) << c.name;
        EXPECT_EQ(h.version, c.fields.version) << c.name;
        EXPECT_EQ(h.pictureType, c.fields.type) << c.name;
        EXPECT_EQ(h.quantizer, c.fields.quantizer) << c.name;
        EXPECT_EQ(fifo.getBitPos, headerBits) << c.name;
        EXPECT_EQ(fifo.lastError, 0u) << c.name;
    }
}

TEST(PictureHeader, ShortDataIsRefusedOrReadAsZeros) {
    fifo_t fifo{};
    PictureHeader_t h{};
    unsigned char two[2] = {0, 0};
    EXPECT_EQ(ReadPictureStart(&fifo, two, 2, &h), 12);
    unsigned char notStart[3] = {0, 1, 0x80};  // 17 bits of 0...0 10
    EXPECT_EQ(ReadPictureStart(&fifo, notStart, 3, &h), 12);
    // Start code, version 0 and two more bits: every later field reads as 0.
    unsigned char cut[3] = {0x00, 0x00, 0x80};
    fifo.lastError = 0;
    // The 24 bits are used up by a 17-bit start code, 5 version bits and 2 more. The call still
    // returns 0, so only the FIFO's error tells a caller that the header was cut off.
    EXPECT_EQ(ReadPictureStart(&fifo, cut, 3, &h), 0);
    EXPECT_EQ(h.width, 0u);
    EXPECT_EQ(h.height, 0u);
    EXPECT_EQ(fifo.lastError, 4u);
    // A size whose bit count needs 32 bits is refused before anything is read.
    EXPECT_EQ(ReadPictureStart(&fifo, cut, 0x10000000u, &h), 12);
}

}  // namespace
