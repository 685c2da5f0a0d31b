/*
 * Builds encode-side lookups from the decoder's own code specifications. CodeTable turns a
 * specification into an array indexed by symbol, and CodeTables inverts the run and level tables
 * so that an event leads to its symbol, whose code word then comes from tcoef.
 */
#include "code_tables.h"

#include "decoder/vlc_tables.h"

namespace quenver::tools {

using namespace quenver::detail;

// A specification starts with the code count and the first symbol, followed by pairs of length and
// bits; a negative count gives an empty table.
CodeTable::CodeTable(const HuffCodeSpec* codes) : firstSymbol_(codes[0] < 0 ? 0 : codes[1]) {
    const int count = codes[0] < 0 ? 0 : codes[0];
    codes_.resize(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        codes_[std::size_t(i)].length = codes[2 + 2 * i];
        codes_[std::size_t(i)].bits = uint16_t(codes[3 + 2 * i]);
    }
}

CodeWord CodeTable::Find(int symbol) const {
    const int index = symbol - firstSymbol_;
    if (index < 0 || index >= int(codes_.size())) return {};
    return codes_[std::size_t(index)];
}

CodeTables::CodeTables()
    : mcbpcIntra(kMcbpcIntraCodes), mcbpcInter(kMcbpcInterCodes), cbpy(kCbpyCodes), mvd(kMvdCodes), tcoef(kTcoefCodes) {
    for (auto& byLast : eventSymbol_) {
        for (auto& byRun : byLast) {
            for (auto& symbol : byRun) symbol = -1;
        }
    }
    for (int symbol = 0; symbol < kTcoefEscape; ++symbol) {
        const int last = symbol >= kTcoefFirstLast ? 1 : 0;
        const int run = kTcoefRunTable[symbol];
        const int level = kTcoefLevelTable[symbol];
        // Events outside the array bounds keep -1 and so go through the escape.
        if (run < 64 && level >= 1 && level <= kMaxTableLevel) eventSymbol_[last][run][level] = int16_t(symbol);
    }
}

int CodeTables::TcoefSymbol(int last, int run, int magnitude) const {
    if (last < 0 || last > 1 || run < 0 || run > 63 || magnitude < 1 || magnitude > kMaxTableLevel) return -1;
    return eventSymbol_[last][run][magnitude];
}

}  // namespace quenver::tools
