// The BT.601 lookup tables: studio-range input (luma 16..235, chroma 16..240 around 128) in
// 8.8 fixed point. Luma gain 298, Cr to red 409, Cb to green -100, Cr to green -208, Cb to
// blue 516 (the blue product has no rounding term). Every field value is 0..511.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/cpu.h"
#include "color/color_dsp.h"
#include "color/bt601_tables.h"
#include "quenver/color.h"
#include "quenver/memory.h"

using quenver::detail::UImpactEntry;
using quenver::detail::VImpactEntry;
using quenver::detail::YImpactEntry;

namespace {

constexpr ColorConverter_t MakeStandardConverter() {
    ColorConverter_t converter{};
    for (int i = 0; i < 256; ++i) {
        converter.yImpact[i] = YImpactEntry(i);
        converter.vImpact[i] = VImpactEntry(i);
        converter.uImpact[i] = UImpactEntry(i);
    }
    return converter;
}

// The standard tables twice, read-only: the table check compares a converter with the copy at
// its own alignment modulo 32 (heap blocks are 16-byte aligned), since memcmp's 32-byte loads
// then straddle cache lines on both sides together or on neither; measured on a 16-byte aligned
// converter, 34 ns per check against 42 ns with the copies' alignments mismatched.
struct alignas(32) StandardCopies_t {
    ColorConverter_t at0;
    unsigned char gap[16];
    ColorConverter_t at16;
};

constexpr StandardCopies_t kStandard{MakeStandardConverter(), {}, MakeStandardConverter()};
static_assert(offsetof(StandardCopies_t, at16) % 32 == 16, "the second copy sits 16 bytes past a 32-byte boundary");

}  // namespace

bool quenver::detail::HasStandardTables(const ColorConverter_t& converter, unsigned flags) {
    const ColorConverter_t& standard = (reinterpret_cast<uintptr_t>(&converter) & 16u) != 0 ? kStandard.at16
                                                                                            : kStandard.at0;
#if defined(QUENVER_SIMD_X86_64)
    // Half the loads of memcmp's 32-byte ones: at 352 pixels a row the check costs about as
    // much as converting the row.
    if ((flags & QUENVER_CPU_AVX512) != 0) return SameTablesAvx512(converter, standard);
#else
    (void)flags;
#endif
    return std::memcmp(&converter, &standard, sizeof converter) == 0;
}

bool quenver::detail::HasStandardTables(const ColorConverter_t& converter) {
    return HasStandardTables(converter, DetectCpu());
}

ColorConverter_t* OpenColorConverter(IAllocator* allocator) {
    auto* converter = static_cast<ColorConverter_t*>(IAllocator_Malloc(allocator, sizeof(ColorConverter_t)));
    if (converter == nullptr) return nullptr;
    // The same words SetYImpact and SetUVImpact write, copied from the read-only tables.
    std::memcpy(converter, &kStandard.at0, sizeof *converter);
    return converter;
}

void CloseColorConverter(ColorConverter_t* converter) { IAllocator_Free(converter); }

void SetYImpact(unsigned int* table) {
    if (table == nullptr) return;
    for (int i = 0; i < 256; ++i) table[i] = YImpactEntry(i);
}

// One pass over the chroma value -128..127 (entry index = value + 128).
void SetUVImpact(unsigned int* uTable, unsigned int* vTable) {
    if (uTable == nullptr || vTable == nullptr) return;
    for (int i = 0; i < 256; ++i) {
        uTable[i] = UImpactEntry(i);
        vTable[i] = VImpactEntry(i);
    }
}
