// The five H.263 code lists and the TCOEF run/level tables.
#ifndef QUENVER_DECODER_VLC_TABLES_H
#define QUENVER_DECODER_VLC_TABLES_H

#include "quenver/decoder.h"

namespace quenver::detail {

extern const HuffCodeSpec kMcbpcIntraSpec[];  // 9 codes from symbol 0; 8 is stuffing
extern const HuffCodeSpec kMcbpcInterSpec[];  // 21 codes from symbol 0; 20 is stuffing
extern const HuffCodeSpec kCbpySpec[];        // 16 codes; symbol = intra coded pattern
extern const HuffCodeSpec kMvdSpec[];         // 64 codes from symbol -32 (half samples)
extern const HuffCodeSpec kTcoefSpec[];       // 103 codes; 102 is ESCAPE

constexpr int kTcoefEscape = 102;
constexpr int kTcoefFirstLast = 58;  // symbols 58..101 have LAST = 1
constexpr int kMcbpcIntraStuffing = 8;
constexpr int kMcbpcInterStuffing = 20;

extern const unsigned char kTcoefRunTable[102];
extern const unsigned char kTcoefLevelTable[102];

}  // namespace quenver::detail

#endif
