// Encode-side view of the library's five code tables: symbol -> (length, bits), and the
// TCOEF (last, run, level) -> symbol map. Built from the same constant code words the
// decoder builds its trees from, so the two sides cannot disagree about a code.
#ifndef QUENVER_TOOLS_CODE_TABLES_H
#define QUENVER_TOOLS_CODE_TABLES_H

#include <cstdint>
#include <vector>

#include "quenver/decoder.h"

namespace quenver::tools {

struct CodeWord {
    int length = 0;  // 0: the symbol has no code
    uint32_t bits = 0;
};

class CodeTable {
public:
    explicit CodeTable(const HuffCodeSpec* codes);
    // The code of a symbol; length 0 outside the table.
    CodeWord Find(int symbol) const;

private:
    int firstSymbol_ = 0;
    std::vector<CodeWord> codes_;
};

struct CodeTables {
    CodeTables();

    CodeTable mcbpcIntra;
    CodeTable mcbpcInter;
    CodeTable cbpy;
    CodeTable mvd;
    CodeTable tcoef;
    // TCOEF symbol of (last, run, |level|), or -1 when the event needs an escape.
    int TcoefSymbol(int last, int run, int magnitude) const;

private:
    static constexpr int kMaxTableLevel = 12;
    int16_t eventSymbol_[2][64][kMaxTableLevel + 1];
};

}  // namespace quenver::tools

#endif
