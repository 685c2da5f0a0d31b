// WebAssembly SIMD128 variants of the 8x8 prediction kernels, the uncoded-macroblock copy and
// the region predictors, for the inspector's module: prediction_lanes.h over SIMD128's lanes,
// the SSE2 variants instruction for instruction (u8x16.avgr_u is pavgb, i16x8.add_sat_s is
// paddsw, u8x16.narrow_i16x8 is packuswb; v128.load64_zero loads rows of eight).
#include "motion/motion_dsp.h"

#if defined(QUENVER_SIMD_WASM)

#include <wasm_simd128.h>

#include "motion/prediction_lanes.h"

namespace {

struct Simd128Lanes {
    using V = v128_t;

    static V Load8(const unsigned char* p) { return wasm_v128_load64_zero(p); }
    static V Load16(const unsigned char* p) { return wasm_v128_load(p); }
    static V LoadWords(const short* p) { return wasm_v128_load(p); }
    static void Store8(unsigned char* p, V v) { wasm_v128_store64_lane(p, v, 0); }
    static void StoreTwo8(unsigned char* p, int stride, V v) {
        Store8(p, v);
        wasm_v128_store64_lane(p + stride, v, 1);
    }
    static void Store16(unsigned char* p, V v) { wasm_v128_store(p, v); }
    static V Join64(V a, V b) { return wasm_i64x2_shuffle(a, b, 0, 2); }
    static V WidenLo8(V v) { return wasm_u16x8_extend_low_u8x16(v); }
    static V WidenHi8(V v) { return wasm_u16x8_extend_high_u8x16(v); }
    static V AvgU8(V a, V b) { return wasm_u8x16_avgr(a, b); }
    static V Set16(short k) { return wasm_i16x8_splat(k); }
    static V Add16(V a, V b) { return wasm_i16x8_add(a, b); }
    static V AddSat16(V a, V b) { return wasm_i16x8_add_sat(a, b); }
    template <int kShift>
    static V Srl16(V v) {
        return wasm_u16x8_shr(v, kShift);
    }
    static V PackUs16(V a, V b) { return wasm_u8x16_narrow_i16x8(a, b); }
};

}  // namespace

namespace quenver::detail {

QUENVER_MOTION_DEFINE_LEVEL(Simd128, Simd128Lanes)

}  // namespace quenver::detail

#endif
