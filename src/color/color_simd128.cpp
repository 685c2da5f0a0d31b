// WebAssembly SIMD128 colour converters, for the inspector's module: the pixel-lane kernels of
// color/pixel_lanes.h (as in the SSE2 file), instruction for instruction where SIMD128 has one.
// The luma product takes 16-bit lanes: 298 Y' stays below 2^16 for Y' of 0..219, so
// (298 Y') >> 8 in unsigned lanes is the SSE2 high half of (Y' << 8) * 298.
#include "color/color_dsp.h"

#if defined(QUENVER_SIMD_WASM)

#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "color/pixel_lanes.h"

namespace {

struct LanesSimd128 {
    using V = v128_t;
    using Count = int;

    // SIMD128 has no non-temporal stores.
    static constexpr std::size_t kStreamAlignment = 0;
    static void EndStreaming() {}

    static V Load(const unsigned char* p) { return wasm_v128_load(p); }
    static V Load64(const unsigned char* p) {
        uint64_t bytes;
        std::memcpy(&bytes, p, 8);
        return wasm_i64x2_make(int64_t(bytes), 0);
    }
    template <bool kStream>
    static void Store(unsigned char* p, V v) {
        static_assert(!kStream, "no non-temporal stores");
        wasm_v128_store(p, v);
    }
    static V Set8(int value) { return wasm_i8x16_splat(int8_t(value)); }
    static V Set16(int value) { return wasm_i16x8_splat(short(value)); }
    static V MinU8(V a, V b) { return wasm_u8x16_min(a, b); }
    static V MaxU8(V a, V b) { return wasm_u8x16_max(a, b); }
    static V Sub8(V a, V b) { return wasm_i8x16_sub(a, b); }
    static V Add16(V a, V b) { return wasm_i16x8_add(a, b); }
    static V Sub16(V a, V b) { return wasm_i16x8_sub(a, b); }
    static V Mul16(V a, V b) { return wasm_i16x8_mul(a, b); }
    template <int kBits>
    static V Sra16(V a) {
        return wasm_i16x8_shr(a, kBits);
    }
    static V And(V a, V b) { return wasm_v128_and(a, b); }
    static V Or(V a, V b) { return wasm_v128_or(a, b); }
    static V WidenLo8(V a) { return wasm_u16x8_extend_low_u8x16(a); }
    static V WidenHi8(V a) { return wasm_u16x8_extend_high_u8x16(a); }
    static V UnpackLo8(V a, V b) {
        return wasm_i8x16_shuffle(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    }
    static V UnpackHi8(V a, V b) {
        return wasm_i8x16_shuffle(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    }
    static V UnpackLo16(V a, V b) { return wasm_i16x8_shuffle(a, b, 0, 8, 1, 9, 2, 10, 3, 11); }
    static V UnpackHi16(V a, V b) { return wasm_i16x8_shuffle(a, b, 4, 12, 5, 13, 6, 14, 7, 15); }
    static V PackUs(V a, V b) { return wasm_u8x16_narrow_i16x8(a, b); }
    static V LumaLo(V y) { return wasm_u16x8_shr(wasm_i16x8_mul(WidenLo8(y), wasm_i16x8_splat(298)), 8); }
    static V LumaHi(V y) { return wasm_u16x8_shr(wasm_i16x8_mul(WidenHi8(y), wasm_i16x8_splat(298)), 8); }
    static Count CountOf(int count) { return count; }
    // Shift counts of 16 and more clear a lane, as SSE2's register-count shifts do (SIMD128 takes
    // the count modulo 16).
    static V Sll16(V v, Count count) { return count >= 16 ? wasm_i16x8_splat(0) : wasm_i16x8_shl(v, uint32_t(count)); }
    static V Srl16(V v, Count count) { return count >= 16 ? wasm_i16x8_splat(0) : wasm_u16x8_shr(v, uint32_t(count)); }
};

using KernelSimd128 = KernelPixelLanes<LanesSimd128>;

}  // namespace

namespace quenver::detail {

QUENVER_COLOR_DEFINE_LEVEL(Simd128, ::KernelSimd128)

}  // namespace quenver::detail

#endif
