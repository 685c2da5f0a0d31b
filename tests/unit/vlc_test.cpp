// Every code of the five decode tables, checked against the H.263 table file.
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "decoder/bit_fifo_reads.h"
#include "decoder/decode_tables.h"
#include "decoder/decoder_instance.h"
#include "decoder/vlc_tables.h"
#include "quenver/decoder.h"
#include "quenver/fifo.h"
#include "quenver/support.h"
#include "support/test_allocator.h"

namespace {

using quenver::detail::DecodeHuffSymbol;

struct TableCode {
    int symbol;
    std::string bits;
};

// Reads the table file: section name -> (symbol, code bits). Symbols are the first column,
// except MVD, whose first column is the difference in samples (symbol = twice that).
std::map<std::string, std::vector<TableCode>> ReadTableFile() {
    std::ifstream in(std::string(QUENVER_SOURCE_DIR) + "/tests/data/h263-vlc-tables.txt");
    EXPECT_TRUE(in.good());
    std::map<std::string, std::vector<TableCode>> tables;
    std::string line, section;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string w; words >> w;) fields.push_back(w);
        if (fields.empty()) continue;
        if (fields[0].front() == '[') {
            section = fields[0].substr(1, fields[0].size() - 2);
            continue;
        }
        // The code's groups of bits follow a fixed number of leading columns.
        const size_t first = section == "MVD" ? 2 : section == "TCOEF" ? 4 : 3;
        std::string bits;
        for (size_t i = first; i < fields.size(); ++i) bits += fields[i];
        EXPECT_EQ(bits.find_first_not_of("01"), std::string::npos) << line;
        const int symbol = section == "MVD" ? int(std::lround(std::stod(fields[0]) * 2)) : std::stoi(fields[0]);
        tables[section].push_back({symbol, bits});
    }
    return tables;
}

class VlcTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(H263DecompressOpen(&handle_, 16, 16, allocator_.get()), 0);
        instance_ = static_cast<DecodeInstance_t*>(handle_);
    }
    void TearDown() override { H263DecompressClose(handle_); }

    const HuffDecodeTable* Table(const std::string& name) const {
        const CQuenverSupport* s = instance_->support;
        if (name == "MCBPC-INTRA") return s->mcbpcIntraTable;
        if (name == "MCBPC-INTER") return s->mcbpcInterTable;
        if (name == "CBPY") return s->cbpyTable;
        if (name == "MVD") return s->mvdTable;
        return s->tcoefTable;
    }

    // Decodes `bits` (a string of 0/1) followed by `tail` bits of the given pattern.
    struct Result {
        bool ok;
        int32_t symbol;
        uint32_t consumed;
        uint32_t error;
    };
    Result Decode(const std::string& name, const std::string& bits, uint32_t tailPattern = 0, int tailBits = 0) {
        std::vector<unsigned char> buffer(8, 0);
        fifo_t fifo{};
        SetFifoBuffer(&fifo, buffer.data(), int(buffer.size()), 0, 0);
        for (char c : bits) PutFifo(&fifo, c == '1' ? 1 : 0, 1);
        if (tailBits > 0) PutFifo(&fifo, tailPattern, unsigned(tailBits));
        const uint32_t end = fifo.putBitPos;
        SetFifoBuffer(&fifo, buffer.data(), int(buffer.size()), end, 0);
        int32_t symbol = -12345;
        const bool ok = DecodeHuffSymbol(&fifo, Table(name), &symbol);
        return {ok, symbol, fifo.getBitPos, fifo.lastError};
    }

    quenver::test::TestAllocator allocator_;
    void* handle_ = nullptr;
    DecodeInstance_t* instance_ = nullptr;
};

TEST_F(VlcTest, EveryCodeOfEveryTableDecodesToItsSymbol) {
    const auto tables = ReadTableFile();
    const std::map<std::string, size_t> expectedCounts = {{"MCBPC-INTRA", 9},
                                                          {"MCBPC-INTER", 21},
                                                          {"CBPY", 16},
                                                          {"MVD", 64},
                                                          {"TCOEF", 103}};
    for (const auto& [name, count] : expectedCounts) {
        ASSERT_EQ(tables.at(name).size(), count) << name;
        for (const TableCode& code : tables.at(name)) {
            // Whatever follows the code must not change the symbol found.
            for (uint32_t tail : {0x0000u, 0xFFFFu, 0xA5A5u}) {
                const Result r = Decode(name, code.bits, tail, 16);
                EXPECT_TRUE(r.ok) << name << " " << code.bits;
                EXPECT_EQ(r.symbol, code.symbol) << name << " " << code.bits;
                EXPECT_EQ(r.consumed, code.bits.size()) << name << " " << code.bits;
            }
        }
    }
}

TEST_F(VlcTest, NoCodeIsAPrefixOfAnother) {
    for (const auto& [name, codes] : ReadTableFile()) {
        for (const TableCode& a : codes) {
            for (const TableCode& b : codes) {
                if (&a != &b) {
                    EXPECT_NE(b.bits.compare(0, a.bits.size(), a.bits), 0) << name << " " << a.bits;
                }
            }
        }
    }
}

TEST_F(VlcTest, FailedDecodesRecordTheirErrorAndConsumeNothing) {
    // Nine zero bits begin no MCBPC code.
    Result r = Decode("MCBPC-INTRA", "000000000", 0, 8);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, 12u);
    EXPECT_EQ(r.consumed, 0u);
    EXPECT_EQ(r.symbol, -12345);
    // A valid CBPY code (0011) with only three bits left is a code past the end of the data.
    r = Decode("CBPY", "001");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, 4u);
    EXPECT_EQ(r.consumed, 0u);
    // TCOEF 0000 0000 0000 is no code.
    r = Decode("TCOEF", "000000000000", 0, 8);
    EXPECT_EQ(r.error, 12u);
}

// Each instance has its own support object, the one user of its tables: attached at open
// (count 1) without allocating, forgotten by a detach (count 0).
TEST_F(VlcTest, TablesAreAttachedToTheInstancesOwnSupportObject) {
    EXPECT_EQ(instance_->support->tableUseCount, 1);
    EXPECT_NE(instance_->support->tcoefTable, nullptr);
    const size_t blocks = allocator_.outstanding();
    quenver::detail::DetachDecodeTables(instance_);
    EXPECT_EQ(instance_->support->tableUseCount, 0);
    EXPECT_EQ(instance_->support->tcoefTable, nullptr);
    quenver::detail::AttachDecodeTables(instance_);
    EXPECT_EQ(instance_->support->tableUseCount, 1);
    EXPECT_EQ(allocator_.outstanding(), blocks);
}

// The decoder's trees are shared constant data with exactly the entries BuildHuffDecodeTable
// gives, interior levels and empty entries included, so every decode and every failure
// (12 on an empty entry) is the same as with built trees.
TEST_F(VlcTest, SharedTreesEqualBuiltTrees) {
    void* other = nullptr;
    ASSERT_EQ(H263DecompressOpen(&other, 16, 16, allocator_.get()), 0);
    EXPECT_EQ(static_cast<DecodeInstance_t*>(other)->support->tcoefTable, instance_->support->tcoefTable);
    H263DecompressClose(other);

    const std::pair<const char*, const HuffCodeSpec*> lists[] = {{"MCBPC-INTRA", quenver::detail::kMcbpcIntraCodes},
                                                                 {"MCBPC-INTER", quenver::detail::kMcbpcInterCodes},
                                                                 {"CBPY", quenver::detail::kCbpyCodes},
                                                                 {"MVD", quenver::detail::kMvdCodes},
                                                                 {"TCOEF", quenver::detail::kTcoefCodes}};
    for (const auto& [name, codes] : lists) {
        void* root = nullptr;
        ASSERT_EQ(BuildHuffDecodeTable(instance_, codes, &root), 0);
        const auto* built = static_cast<const HuffDecodeTable*>(root);
        const HuffDecodeTable* shared = Table(name);
        for (int i = 0; i < 256; ++i) {
            const HuffDecodeEntry& b = built->entries[i];
            const HuffDecodeEntry& s = shared->entries[i];
            EXPECT_EQ(s.symbol, b.symbol) << name << " root " << i;
            EXPECT_EQ(s.length, b.length) << name << " root " << i;
            ASSERT_EQ(s.next == nullptr, b.next == nullptr) << name << " root " << i;
            if (b.next == nullptr) continue;
            for (int k = 0; k < 256; ++k) {
                EXPECT_EQ(s.next->entries[k].symbol, b.next->entries[k].symbol) << name << " " << i << "/" << k;
                EXPECT_EQ(s.next->entries[k].length, b.next->entries[k].length) << name << " " << i << "/" << k;
                EXPECT_EQ(s.next->entries[k].next, nullptr) << name << " " << i << "/" << k;
                EXPECT_EQ(b.next->entries[k].next, nullptr) << name << " " << i << "/" << k;
            }
        }
        FreeHuffDecodeTable(instance_, root);
    }
}

// Every index of the one-lookup TCOEF table against the checked code file: the window's bits
// are decoded here code by code. A window that begins with a code of up to 11 bits and a sign
// holds that event and the bits it takes, and when that event is not LAST and a second code
// and sign follow within the index bits, both (the first's RUN and LEVEL, the scan positions to
// the second, the second's RUN, LEVEL and LAST); ESCAPE's windows hold the escape mark; every
// other window holds 0 (the tree decides).
TEST_F(VlcTest, OneLookupTcoefEntriesMatchTheCodeFile) {
    using namespace quenver::detail;
    const auto codes = ReadTableFile()["TCOEF"];
    ASSERT_EQ(codes.size(), 103u);
    struct Found {
        int symbol = -1;
        int bits = 0;  // with the sign bit, but for ESCAPE
        int level = 0;
    };
    // The code at the start of `window` (kTcoefFastBits bits), with its sign when it has one.
    const auto codeAt = [&](const std::string& window) {
        Found f;
        for (const TableCode& c : codes) {
            if (window.compare(0, c.bits.size(), c.bits) != 0) continue;
            const bool escape = c.symbol == kTcoefEscape;
            const int bits = int(c.bits.size()) + (escape ? 0 : 1);
            if (bits > int(window.size())) return f;
            f.symbol = c.symbol;
            f.bits = bits;
            if (!escape)
                f.level = window[c.bits.size()] == '1' ? -kTcoefLevelTable[c.symbol] : kTcoefLevelTable[c.symbol];
            return f;
        }
        return f;
    };
    int pairs = 0;
    for (uint32_t i = 0; i < (1u << kTcoefFastBits); ++i) {
        std::string window;
        for (int b = kTcoefFastBits - 1; b >= 0; --b) window += ((i >> b) & 1) != 0 ? '1' : '0';
        const uint32_t entry = kTcoefFast.entries[i];
        const Found first = codeAt(window);
        if (first.symbol < 0) {
            ASSERT_EQ(entry, 0u) << "index " << i;
            continue;
        }
        if (first.symbol == kTcoefEscape) {
            ASSERT_EQ(entry, kTcoefFastEscape) << "index " << i;
            continue;
        }
        const bool firstLast = first.symbol >= kTcoefFirstLast;
        const Found second = firstLast ? Found{} : codeAt(window.substr(std::size_t(first.bits)));
        if (second.symbol >= 0 && second.symbol != kTcoefEscape) {
            ++pairs;
            EXPECT_EQ(TcoefLength(entry), unsigned(first.bits + second.bits)) << "index " << i;
            EXPECT_EQ(TcoefLeadRun(entry), kTcoefRunTable[first.symbol]) << "index " << i;
            EXPECT_EQ(TcoefLeadLevel(entry), first.level) << "index " << i;
            EXPECT_EQ(TcoefSpan(entry), kTcoefRunTable[first.symbol] + 1 + kTcoefRunTable[second.symbol])
                << "index " << i;
            EXPECT_EQ(TcoefLevel(entry), second.level) << "index " << i;
            EXPECT_EQ(TcoefLast(entry), second.symbol >= kTcoefFirstLast) << "index " << i;
        } else {
            EXPECT_EQ(TcoefLength(entry), unsigned(first.bits)) << "index " << i;
            EXPECT_EQ(TcoefLeadRun(entry), 0) << "index " << i;
            EXPECT_EQ(TcoefLeadLevel(entry), 0) << "index " << i;
            EXPECT_EQ(TcoefSpan(entry), kTcoefRunTable[first.symbol]) << "index " << i;
            EXPECT_EQ(TcoefLevel(entry), first.level) << "index " << i;
            EXPECT_EQ(TcoefLast(entry), firstLast) << "index " << i;
        }
        ASSERT_FALSE(HasFailure()) << "index " << i;
    }
    EXPECT_GT(pairs, 0);
}

// Every index of the two-difference MVD table against the checked code file: a window that
// begins with two codes taking at most kMvdPairBits bits together holds both differences and
// their length; every other window holds 0 (the tree decides). Also the uncoded inter header
// prefix is COD 0, then the MCBPC code of INTER without chroma and the CBPY code of no luma.
TEST_F(VlcTest, MvdPairEntriesAndUncodedHeaderMatchTheCodeFile) {
    using quenver::detail::kMvdPairBits;
    auto tables = ReadTableFile();
    const auto& codes = tables["MVD"];
    ASSERT_EQ(codes.size(), 64u);
    std::vector<uint32_t> expected(1u << kMvdPairBits, 0);
    for (const TableCode& x : codes) {
        for (const TableCode& y : codes) {
            const std::string bits = x.bits + y.bits;
            const int length = int(bits.size());
            if (length > kMvdPairBits) continue;
            const uint32_t entry = uint32_t(length) | uint32_t(uint8_t(int8_t(x.symbol))) << 8 |
                                   uint32_t(uint8_t(int8_t(y.symbol))) << 16;
            const uint32_t prefix = uint32_t(std::stoul(bits, nullptr, 2));
            for (uint32_t k = 0; k < (1u << (kMvdPairBits - length)); ++k) {
                expected[(prefix << (kMvdPairBits - length)) | k] = entry;
            }
        }
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(quenver::detail::kMvdPair.entries[i], expected[i]) << "index " << i;
    }
    std::string header = "0";
    for (const TableCode& c : tables["MCBPC-INTER"]) header += c.symbol == 0 ? c.bits : "";
    for (const TableCode& c : tables["CBPY"]) header += c.symbol == 15 ? c.bits : "";
    EXPECT_EQ(int(header.size()), quenver::detail::kUncodedInterBits);
    EXPECT_EQ(uint32_t(std::stoul(header, nullptr, 2)), quenver::detail::kUncodedInterPrefix);
}

TEST_F(VlcTest, BuildFailureFreesEverythingItBuilt) {
    // Fail each allocation of one table build in turn: nothing may be left behind.
    const size_t before = allocator_.outstanding();
    void* root = nullptr;
    int result = 0;
    quenver::test::ForEachAllocationFailure(
        allocator_,
        [&] {
            root = nullptr;
            result = BuildHuffDecodeTable(instance_, quenver::detail::kTcoefCodes, &root);
        },
        [&](long n, bool failed) {
            if (failed) {
                EXPECT_EQ(result, 1) << "failing allocation " << n;
                EXPECT_EQ(root, nullptr) << "failing allocation " << n;
            } else {
                ASSERT_EQ(result, 0);
                FreeHuffDecodeTable(instance_, root);
            }
            EXPECT_EQ(allocator_.outstanding(), before) << "failing allocation " << n;
        });
}

}  // namespace
