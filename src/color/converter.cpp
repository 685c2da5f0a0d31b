// The BT.601 lookup tables: studio-range input (luma 16..235, chroma 16..240 around 128) in
// 8.8 fixed point. Luma gain 298, Cr to red 409, Cb to green -100, Cr to green -208, Cb to
// blue 516 (the blue product has no rounding term). Every field value is 0..511.
#include <cstdint>

#include "quenver/color.h"
#include "quenver/memory.h"

namespace {

int Clamp(int value, int lo, int hi) { return value < lo ? lo : (value > hi ? hi : value); }

// floor(value / 256) without shifting a negative number; valid for value > -65536, and every
// product here is at most 516 * 112 + 128 in magnitude.
int FloorDiv256(int value) { return ((value + 65536) >> 8) - 256; }

uint32_t Fields(uint32_t red, uint32_t green, uint32_t blue) { return red << 22 | green << 12 | blue << 2; }

}  // namespace

ColorConverter_t* OpenColorConverter(IAllocator* allocator) {
    auto* converter = static_cast<ColorConverter_t*>(IAllocator_Malloc(allocator, sizeof(ColorConverter_t)));
    if (converter == nullptr) return nullptr;
    SetYImpact(converter->yImpact);
    SetUVImpact(converter->uImpact, converter->vImpact);
    return converter;
}

void CloseColorConverter(ColorConverter_t* converter) { IAllocator_Free(converter); }

void SetYImpact(unsigned int* table) {
    if (table == nullptr) return;
    for (int i = 0; i < 256; ++i) {
        // 4767 = 298 * 16 - 1: L = (298 * (x - 16) + 1) >> 8, so 0 up to 16 and 254 from 235.
        const uint32_t luma = uint32_t(298 * Clamp(i, 16, 235) - 4767) >> 8;
        table[i] = Fields(luma, luma, luma);
    }
}

void SetUVImpact(unsigned int* uTable, unsigned int* vTable) {
    if (uTable == nullptr || vTable == nullptr) return;
    for (int value = -128; value < 128; ++value) {
        const int c = Clamp(value, -112, 112);
        const uint32_t uGreen = uint32_t(256 + FloorDiv256(-100 * c + 128));
        const uint32_t uBlue = uint32_t(256 + FloorDiv256(516 * c));
        const uint32_t vRed = uint32_t(256 + FloorDiv256(409 * c + 128));
        const uint32_t vGreen = uint32_t(256 + FloorDiv256(-208 * c + 128));
        uTable[value + 128] = Fields(256, uGreen, uBlue);
        vTable[value + 128] = Fields(vRed, vGreen, 256);
    }
}
