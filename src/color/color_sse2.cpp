// SSE2 colour converters: the pixel-lane kernels of color/pixel_lanes.h over SSE2's registers.
#include "color/color_dsp.h"

#if defined(QUENVER_SIMD_X86_64)

#include <emmintrin.h>

#include "color/pixel_lanes.h"

namespace {

struct LanesSse2 {
    using V = __m128i;
    // Shift counts live in the low 64 bits of a register for _mm_sll_epi16 / _mm_srl_epi16,
    // which clear a lane for counts of 16 and more.
    using Count = __m128i;

    static constexpr std::size_t kStreamAlignment = 16;
    static void EndStreaming() { _mm_sfence(); }

    static V Load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static V Load64(const unsigned char* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
    template <bool kStream>
    static void Store(unsigned char* p, V v) {
        if constexpr (kStream) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
        }
    }
    static V Set8(int value) { return _mm_set1_epi8(char(value)); }
    static V Set16(int value) { return _mm_set1_epi16(short(value)); }
    static V MinU8(V a, V b) { return _mm_min_epu8(a, b); }
    static V MaxU8(V a, V b) { return _mm_max_epu8(a, b); }
    static V Sub8(V a, V b) { return _mm_sub_epi8(a, b); }
    static V Add16(V a, V b) { return _mm_add_epi16(a, b); }
    static V Sub16(V a, V b) { return _mm_sub_epi16(a, b); }
    static V Mul16(V a, V b) { return _mm_mullo_epi16(a, b); }
    template <int kBits>
    static V Sra16(V a) {
        return _mm_srai_epi16(a, kBits);
    }
    static V And(V a, V b) { return _mm_and_si128(a, b); }
    static V Or(V a, V b) { return _mm_or_si128(a, b); }
    static V WidenLo8(V a) { return _mm_unpacklo_epi8(a, _mm_setzero_si128()); }
    static V WidenHi8(V a) { return _mm_unpackhi_epi8(a, _mm_setzero_si128()); }
    static V UnpackLo8(V a, V b) { return _mm_unpacklo_epi8(a, b); }
    static V UnpackHi8(V a, V b) { return _mm_unpackhi_epi8(a, b); }
    static V UnpackLo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
    static V UnpackHi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
    static V PackUs(V a, V b) { return _mm_packus_epi16(a, b); }
    // With y in the high byte of a lane, the high half of (y << 8) * 298 is floor(298 y / 256),
    // which equals (298 y + 1) >> 8 since 298 y is even and so never 255 modulo 256.
    static V LumaLo(V y) { return _mm_mulhi_epu16(_mm_unpacklo_epi8(_mm_setzero_si128(), y), _mm_set1_epi16(298)); }
    static V LumaHi(V y) { return _mm_mulhi_epu16(_mm_unpackhi_epi8(_mm_setzero_si128(), y), _mm_set1_epi16(298)); }
    static Count CountOf(int count) { return _mm_cvtsi32_si128(count); }
    static V Sll16(V a, Count count) { return _mm_sll_epi16(a, count); }
    static V Srl16(V a, Count count) { return _mm_srl_epi16(a, count); }
};

using KernelSse2 = KernelPixelLanes<LanesSse2>;

}  // namespace

namespace quenver::detail {

QUENVER_COLOR_DEFINE_LEVEL(Sse2, ::KernelSse2)

}  // namespace quenver::detail

#endif
