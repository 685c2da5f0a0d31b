// The entries of the BT.601 lookup tables as constant expressions, shared by the table filling
// and by the test that tells whether a converter holds exactly these tables (the vector
// converters compute the same channels arithmetically and are used only then).
#ifndef QUENVER_COLOR_BT601_TABLES_H
#define QUENVER_COLOR_BT601_TABLES_H

#include <cstdint>

#include "quenver/color.h"

namespace quenver::detail {

constexpr int ClampSample(int value, int lo, int hi) { return value < lo ? lo : (value > hi ? hi : value); }

// floor(value / 256) without shifting a negative number; valid for value > -65536, and every
// product here is at most 516 * 112 + 128 in magnitude.
constexpr int FloorDiv256(int value) { return ((value + 65536) >> 8) - 256; }

constexpr uint32_t Fields(uint32_t red, uint32_t green, uint32_t blue) { return red << 22 | green << 12 | blue << 2; }

// 4767 = 298 * 16 - 1: L = (298 * (x - 16) + 1) >> 8, so 0 up to 16 and 254 from 235.
constexpr uint32_t YImpactEntry(int i) {
    const uint32_t luma = uint32_t(298 * ClampSample(i, 16, 235) - 4767) >> 8;
    return Fields(luma, luma, luma);
}

// Cb: green and blue; the blue product has no rounding term.
constexpr uint32_t UImpactEntry(int i) {
    const int c = ClampSample(i - 128, -112, 112);
    return Fields(256, uint32_t(256 + FloorDiv256(-100 * c + 128)), uint32_t(256 + FloorDiv256(516 * c)));
}

// Cr: red and green.
constexpr uint32_t VImpactEntry(int i) {
    const int c = ClampSample(i - 128, -112, 112);
    return Fields(uint32_t(256 + FloorDiv256(409 * c + 128)), uint32_t(256 + FloorDiv256(-208 * c + 128)), 256);
}

// True when the converter's three tables are the ones OpenColorConverter fills: compared with
// the widest loads of `flags` (QUENVER_CPU_*), or of every set the CPU has.
bool HasStandardTables(const ColorConverter_t& converter, unsigned flags);
bool HasStandardTables(const ColorConverter_t& converter);

}  // namespace quenver::detail

#endif
