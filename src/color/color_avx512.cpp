// AVX-512 colour converters: the pair-lane kernels of color/pair_lanes.h, 64 pixels per step
// (and the AVX2 steps for what is left of a run).
#include "color/color_dsp.h"

#if defined(QUENVER_SIMD_X86_64)

#include "color/bt601_tables.h"
#include "color/pair_lanes.h"

#include <cstddef>
#include <cstdint>

namespace quenver::detail {

QUENVER_COLOR_DEFINE_LEVEL(Avx512, ::KernelPairLanes)

namespace {

// The luma of each standard yImpact entry, whose three fields all hold it:
// entry = L * (1 << 22 | 1 << 12 | 1 << 2).
struct alignas(64) LumaBytes {
    uint8_t bytes[256];
};

constexpr LumaBytes MakeLumaBytes() {
    LumaBytes luma{};
    for (int i = 0; i < 256; ++i) luma.bytes[i] = uint8_t(YImpactEntry(i) >> 22);
    return luma;
}

constexpr LumaBytes kLuma = MakeLumaBytes();
static_assert(YImpactEntry(255) == (YImpactEntry(255) >> 22) * 0x401004u, "the yImpact fields are equal");

}  // namespace

// 64 bytes per load and no early exit: the differences of all 3 KB are OR-ed together (one
// ternary-logic step per pair of loads) and tested once, so the check is bound by its loads.
// The expected yImpact entries are made from their luma bytes (one load per 64 entries, a
// byte permute and a multiply per 16), which saves 12 of the 96 loads.
bool SameTablesAvx512(const ColorConverter_t& converter, const ColorConverter_t& standard) {
    static_assert(sizeof(ColorConverter_t) % 256 == 0, "whole groups of four 64-byte loads");
    const auto* a = reinterpret_cast<const unsigned char*>(&converter);
    const auto* b = reinterpret_cast<const unsigned char*>(&standard);
    const __m512i fields = _mm512_set1_epi32(0x401004);
    // Byte 16 k + j of 64 luma bytes into the low byte of dword j (the others cleared).
    constexpr __mmask64 kLowBytes = 0x1111111111111111ull;
    const __m512i base = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i spread[4] = {base, _mm512_add_epi32(base, _mm512_set1_epi32(16)),
                               _mm512_add_epi32(base, _mm512_set1_epi32(32)),
                               _mm512_add_epi32(base, _mm512_set1_epi32(48))};
    __m512i d0 = _mm512_setzero_si512();
    __m512i d1 = _mm512_setzero_si512();
    for (std::size_t i = 0; i < sizeof(converter.yImpact); i += 256) {
        const __m512i luma = _mm512_load_si512(kLuma.bytes + i / 4);
        for (int k = 0; k < 4; k += 2) {
            const __m512i e0 = _mm512_mullo_epi32(_mm512_maskz_permutexvar_epi8(kLowBytes, spread[k], luma), fields);
            const __m512i e1 = _mm512_mullo_epi32(_mm512_maskz_permutexvar_epi8(kLowBytes, spread[k + 1], luma),
                                                  fields);
            // 0xF6: d | (a ^ b).
            d0 = _mm512_ternarylogic_epi64(d0, _mm512_loadu_si512(a + i + 64 * k), e0, 0xF6);
            d1 = _mm512_ternarylogic_epi64(d1, _mm512_loadu_si512(a + i + 64 * k + 64), e1, 0xF6);
        }
    }
    for (std::size_t i = sizeof(converter.yImpact); i < sizeof(ColorConverter_t); i += 128) {
        d0 = _mm512_ternarylogic_epi64(d0, _mm512_loadu_si512(a + i), _mm512_loadu_si512(b + i), 0xF6);
        d1 = _mm512_ternarylogic_epi64(d1, _mm512_loadu_si512(a + i + 64), _mm512_loadu_si512(b + i + 64), 0xF6);
    }
    const __m512i d = _mm512_or_si512(d0, d1);
    return _mm512_test_epi64_mask(d, d) == 0;
}

}  // namespace quenver::detail

#endif
