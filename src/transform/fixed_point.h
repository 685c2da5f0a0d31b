// 32-bit two's-complement arithmetic for the fixed-point transforms.
//
// Every sum and product is formed in uint32_t, so it wraps exactly as on the 32-bit target and
// never overflows a signed type; these helpers read the patterns back as signed values.
#ifndef QUENVER_TRANSFORM_FIXED_POINT_H
#define QUENVER_TRANSFORM_FIXED_POINT_H

#include <cstdint>

namespace quenver::detail {

// Eight 32-bit outputs of a butterfly, as wrapped patterns.
struct Octet {
    uint32_t v[8];
};

// Arithmetic shift right of a pattern read as signed (floor division by 2^shift), shift < 32.
// Offsetting by 2^31 makes the value non-negative, so a logical shift floors it; the offset
// then comes off as 2^(31 - shift). Branch-free and vectorisable; clang emits a single sar.
constexpr uint32_t Sar(uint32_t value, unsigned shift) {
    return ((value ^ 0x80000000u) >> shift) - (0x80000000u >> shift);
}

// The signed 32-bit value of a pattern.
constexpr int32_t ToInt(uint32_t value) { return value <= 0x7FFFFFFFu ? int32_t(value) : -int32_t(~value) - 1; }

// The signed 16-bit value of a pattern's low 16 bits.
constexpr int16_t LowShort(uint32_t value) {
    const int32_t low = int32_t(value & 0xFFFFu);
    return int16_t(low <= 0x7FFF ? low : low - 0x10000);
}

// Negative multipliers as patterns: x * Neg(k) == -(x * k) modulo 2^32.
constexpr uint32_t Neg(uint32_t k) { return 0u - k; }

// The 13-bit LLM constants, c * 2^13 rounded; the name gives c.
constexpr uint32_t kFix0298 = 2446;
constexpr uint32_t kFix0390 = 3196;
constexpr uint32_t kFix0541 = 4433;
constexpr uint32_t kFix0765 = 6270;
constexpr uint32_t kFix0899 = 7373;
constexpr uint32_t kFix1175 = 9633;
constexpr uint32_t kFix1501 = 12299;
constexpr uint32_t kFix1847 = 15137;
constexpr uint32_t kFix1961 = 16069;
constexpr uint32_t kFix2053 = 16819;
constexpr uint32_t kFix2562 = 20995;
constexpr uint32_t kFix3072 = 25172;

// First pass keeps 2 extra bits: drops 13 - 2 with rounding.
constexpr uint32_t kPass1Bias = 1u << 10;
constexpr unsigned kPass1Shift = 11;
// Second pass drops the 13 fraction bits, the 2 extra bits and the factor 8 of the 2-D scale.
constexpr uint32_t kPass2Bias = 1u << 17;
constexpr unsigned kPass2Shift = 18;

}  // namespace quenver::detail

#endif
