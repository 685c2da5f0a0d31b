// WebAssembly SIMD128 variants of the inverse DCT family, for the inspector's module: the
// 16-bit lanes of idct_lanes16.h for the blocks whose first pass provably fits them, the 32-bit
// lanes of idct_lanes32.h for every other block, as the SSE2 variants do. SIMD128's 32-bit
// multiply, add and shift wrap modulo 2^32 like the reference; i32x4.dot_i16x8_s is pmaddwd.
#include "transform/transform_dsp.h"

#if defined(QUENVER_SIMD_WASM)

#include <wasm_simd128.h>

#include <cstdint>
#include <cstring>

#include "transform/idct_lanes32.h"
#include "transform/idct_lanes16.h"

namespace {

using V128 = v128_t;

// The load and store intrinsics need no 16-byte alignment, so int, short and byte pointers can be
// passed as they come.
inline V128 LoadAt(const void* p) { return wasm_v128_load(p); }
inline void StoreAt(void* p, V128 v) { wasm_v128_store(p, v); }
// The low 8 bytes of v.
inline void StoreLow64(void* p, V128 v) {
    // Lane 0 holds the lowest 8 bytes. The memcpy writes exactly those 8 at any alignment, so
    // bytes beyond them in a row stay untouched.
    const uint64_t low = uint64_t(wasm_i64x2_extract_lane(v, 0));
    std::memcpy(p, &low, 8);
}
// Shuffle indices number the lanes of a first, then those of b, so 0, 4, 1, 5 gives a0 b0 a1 b1,
// the order of SSE2's unpacklo.
inline V128 Lo32(V128 a, V128 b) { return wasm_i32x4_shuffle(a, b, 0, 4, 1, 5); }
inline V128 Hi32(V128 a, V128 b) { return wasm_i32x4_shuffle(a, b, 2, 6, 3, 7); }
inline V128 Lo64(V128 a, V128 b) { return wasm_i64x2_shuffle(a, b, 0, 2); }
inline V128 Hi64(V128 a, V128 b) { return wasm_i64x2_shuffle(a, b, 1, 3); }
// Drops the high half and copies bit 15 upwards: 0x00018000 becomes 0x80000000, then 0xFFFF8000,
// which is -32768.
inline V128 SignExtend16(V128 v) { return wasm_i32x4_shr(wasm_i32x4_shl(v, 16), 16); }

// The 32-bit operations that IdctLanes takes as its template argument. Names and argument orders
// match Sse2Ops, so a change of meaning here would make the two variants disagree.
struct Simd128Ops {
    using V = V128;

    static V Load(const int* p) { return LoadAt(p); }
    static void Store(int* p, V v) { StoreAt(p, v); }
    static V Set(uint32_t k) { return wasm_i32x4_splat(int32_t(k)); }
    // a goes to lane 0, the lane that Store writes to the lowest address.
    static V Lanes(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return wasm_i32x4_make(int32_t(a), int32_t(b), int32_t(c), int32_t(d));
    }
    static V Add(V a, V b) { return wasm_i32x4_add(a, b); }
    static V Sub(V a, V b) { return wasm_i32x4_sub(a, b); }
    static V Or(V a, V b) { return wasm_v128_or(a, b); }
    static V And(V a, V b) { return wasm_v128_and(a, b); }
    // The intrinsic computes its first operand and not its second, so the arguments are swapped to
    // get ~a & b.
    static V AndNot(V a, V b) { return wasm_v128_andnot(b, a); }  // ~a & b
    // A true 32-bit low multiply, so kFactor needs no 16-bit limit as it does in the SSE2 version.
    template <uint32_t kFactor>
    static V Mul(V x) {
        return wasm_i32x4_mul(x, wasm_i32x4_splat(int32_t(kFactor)));
    }
    template <unsigned kShift>
    static V Shl(V x) {
        return wasm_i32x4_shl(x, kShift);
    }
    template <unsigned kShift>
    static V Sar(V x) {
        return wasm_i32x4_shr(x, kShift);
    }
    // Yields all ones in each lane equal to zero and all zeros elsewhere, the form of mask Select
    // needs.
    static V ZeroLanes(V v) { return wasm_i32x4_eq(v, wasm_i32x4_splat(0)); }
    // Works bit by bit, taking a where the mask is 1 and b where it is 0; a lane mask that is
    // neither all ones nor all zeros would mix the two values.
    static V Select(V mask, V a, V b) { return wasm_v128_bitselect(a, b, mask); }
    static V GreaterThan(V a, V b) { return wasm_i32x4_gt(a, b); }
    static V SignExtend16(V v) { return ::SignExtend16(v); }
    // Rows become columns in place. t0 is a0 b0 a1 b1 and t1 is c0 d0 c1 d1, so the new a is a0 b0
    // c0 d0. All four temporaries are formed before the first assignment because the inputs are
    // overwritten.
    static void Transpose(V& a, V& b, V& c, V& d) {
        const V t0 = Lo32(a, b), t1 = Lo32(c, d);
        const V t2 = Hi32(a, b), t3 = Hi32(c, d);
        a = Lo64(t0, t1);
        b = Hi64(t0, t1);
        c = Lo64(t2, t3);
        d = Hi64(t2, t3);
    }
    // Low 16 bits of samples 0..3 (lo) and 4..7 (hi); sign-extended first, so the saturating
    // narrowing is exact.
    static void StoreShorts(short* p, V lo, V hi) {
        // For example 40000 (0x9C40) is stored as -25536, its low 16 bits; narrowing it without
        // the sign extension would give 32767.
        StoreAt(p, wasm_i16x8_narrow_i32x4(::SignExtend16(lo), ::SignExtend16(hi)));
    }
    // Lanes already in -32768..32767, clamped to 0..255.
    static void StoreClampedBytes(unsigned char* p, V lo, V hi) {
        // The second narrowing reads the words as signed and does the clamp: 300 becomes 255 and
        // -5 becomes 0.
        const V words = wasm_i16x8_narrow_i32x4(lo, hi);
        StoreLow64(p, wasm_u8x16_narrow_i16x8(words, words));
    }
};

using Lanes = quenver::detail::IdctLanes<Simd128Ops>;

// The 16-bit lanes on one block per register.
struct WordsSimd128Ops {
    using V = V128;
    // Equals the extent of the pointer arrays that Load and Store take.
    static constexpr int kBlocks = 1;
    // offset counts ints from the start of the block, not bytes.
    static V Load(int* const (&c)[1], int offset) { return LoadAt(c[0] + offset); }
    static void Store(int* const (&c)[1], int offset, V v) { StoreAt(c[0] + offset, v); }
    static V Zero() { return wasm_i32x4_splat(0); }
    static V Set(int k) { return wasm_i32x4_splat(k); }
    static V Set16(short k) { return wasm_i16x8_splat(k); }
    static V Lanes(int a, int b, int c, int d) { return wasm_i32x4_make(a, b, c, d); }
    // Each 32-bit lane is a0*b0 + a1*b1 of its 16-bit pairs: (3, 4) with (5, 6) gives 39. The sum
    // wraps only when all four inputs are -32768.
    static V Madd(V a, V b) { return wasm_i32x4_dot_i16x8(a, b); }
    static V Add(V a, V b) { return wasm_i32x4_add(a, b); }
    static V Sub(V a, V b) { return wasm_i32x4_sub(a, b); }
    template <int kShift>
    static V Sar(V v) {
        return wasm_i32x4_shr(v, kShift);
    }
    static V And(V a, V b) { return wasm_v128_and(a, b); }
    static V Or(V a, V b) { return wasm_v128_or(a, b); }
    static V GreaterThan(V a, V b) { return wasm_i32x4_gt(a, b); }
    static V GreaterThan16(V a, V b) { return wasm_i16x8_gt(a, b); }
    // Tests the register as a whole, so lane width does not matter.
    static bool AllZero(V v) { return !wasm_v128_any_true(v); }
    static V Packs(V a, V b) { return wasm_i16x8_narrow_i32x4(a, b); }
    static V Packus(V a, V b) { return wasm_u8x16_narrow_i16x8(a, b); }
    // Leaves a word of a beside the matching word of b in each 32-bit lane, the pairing Madd
    // multiplies and sums.
    static V UnpackLo16(V a, V b) { return wasm_i16x8_shuffle(a, b, 0, 8, 1, 9, 2, 10, 3, 11); }
    static V UnpackHi16(V a, V b) { return wasm_i16x8_shuffle(a, b, 4, 12, 5, 13, 6, 14, 7, 15); }
    static V UnpackLo32(V a, V b) { return Lo32(a, b); }
    static V UnpackHi32(V a, V b) { return Hi32(a, b); }
    static V UnpackLo64(V a, V b) { return Lo64(a, b); }
    static V UnpackHi64(V a, V b) { return Hi64(a, b); }
    static void StoreRow(short* p, V v) { StoreAt(p, v); }
    // The leading :: is needed: inside this struct the plain name would find this member, which
    // would call itself.
    static void StoreLow64(unsigned char* p, V v) { ::StoreLow64(p, v); }
};

using Members = quenver::detail::IdctWordsMembers<WordsSimd128Ops, Lanes>;

}  // namespace

namespace quenver::detail {

void InvDctFixedPointSimd128(int* coefficients, short* output, int stride) {
    Members::Full(coefficients, output, stride);
}

void InvDct10FixedPointSimd128(int* coefficients, short* output, int stride) {
    Members::Ten(coefficients, output, stride);
}

void InvDct1FixedPointSimd128(int* coefficients, short* output, int stride) {
    Members::Dc(coefficients, output, stride);
}

void InvDctFixedPointIntraSimd128(int* coefficients, unsigned char* output, int stride) {
    Members::Intra(coefficients, output, stride);
}

// Overwrites only the slots named here; others keep their earlier values. With one block per
// register, the pair slots are built from the single-block functions, which are template arguments
// and so fixed at compile time.
void InitTransformDspSimd128(TransformDsp& dsp) {
    dsp.invDctFixedPoint = InvDctFixedPointSimd128;
    dsp.invDct10FixedPoint = InvDct10FixedPointSimd128;
    dsp.invDct1FixedPoint = InvDct1FixedPointSimd128;
    dsp.invDctFixedPointIntra = InvDctFixedPointIntraSimd128;
    dsp.invDctFixedPointPair = TwiceOf<InvDctFixedPointSimd128>;
    dsp.invDct10FixedPointPair = TwiceOf<InvDct10FixedPointSimd128>;
    dsp.invDctFixedPointIntraPair = TwiceOfIntra<InvDctFixedPointIntraSimd128>;
}

}  // namespace quenver::detail

#endif
