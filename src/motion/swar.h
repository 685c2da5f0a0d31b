// Four samples in a 32-bit word: the loads, stores and per-byte arithmetic the scalar 8x8
// prediction kernels (motion_c_swar.cpp, motion_c_bytes.cpp) share.
//
// A 32-bit word holds four consecutive samples with the leftmost in the lowest byte, whatever
// the host's byte order. Loads and stores go through memcpy, so they are defined for any
// address; the callers still choose 4-byte-aligned addresses where they can.
#ifndef QUENVER_MOTION_SWAR_H
#define QUENVER_MOTION_SWAR_H

#include <cstdint>
#include <cstring>

namespace quenver::detail {

inline uint32_t LoadSamples4(const unsigned char* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap32(w);
#endif
    return w;
}

// For addresses known to be multiples of 4 (rounded-down funnel bases): lets targets without
// unaligned loads use one word load.
inline uint32_t LoadAlignedSamples4(const unsigned char* p) {
    return LoadSamples4(static_cast<const unsigned char*>(__builtin_assume_aligned(p, 4)));
}

inline void StoreSamples4(unsigned char* p, uint32_t w) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap32(w);
#endif
    std::memcpy(p, &w, 4);
}

// Four values 0..255, leftmost first.
inline uint32_t Pack4(uint32_t s0, uint32_t s1, uint32_t s2, uint32_t s3) {
    return s0 | (s1 << 8) | (s2 << 16) | (s3 << 24);
}

// Samples shift/8 .. shift/8 + 3 of the eight samples in lo (0..3) and hi (4..7); shift is
// 8, 16 or 24, so neither shift reaches 32.
inline uint32_t Funnel(uint32_t lo, uint32_t hi, unsigned shift) { return (lo >> shift) | (hi << (32u - shift)); }

// Per byte (x + y + 1) >> 1. x | y = (x & y) + (x ^ y), and subtracting half of x ^ y (its
// low bits masked so nothing crosses into the byte below) leaves (x & y) + ceil((x ^ y) / 2),
// the rounded-up mean. No byte borrows from its neighbour since (x | y) >= (x ^ y) / 2.
inline uint32_t AverageBytes(uint32_t x, uint32_t y) { return (x | y) - (((x ^ y) & 0xFEFEFEFEu) >> 1); }

// Clamp to 0..255 without a branch: one unsigned compare; out of range selects 255 when the
// value is positive and 0 when it is negative.
inline uint32_t ClampToByte(int32_t v) {
    const uint32_t u = uint32_t(v);
    const uint32_t saturated = ((~u) >> 31) * 255u;
    const uint32_t outside = 0u - uint32_t(u > 255u);
    return (u & ~outside) | (saturated & outside);
}

// Eight predictions 0..255 plus eight residuals, clamped and stored as two words.
inline void StoreAddRow(unsigned char* dest, const short* residual, uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3,
                        uint32_t p4, uint32_t p5, uint32_t p6, uint32_t p7) {
    StoreSamples4(dest, Pack4(ClampToByte(int32_t(p0) + residual[0]), ClampToByte(int32_t(p1) + residual[1]),
                              ClampToByte(int32_t(p2) + residual[2]), ClampToByte(int32_t(p3) + residual[3])));
    StoreSamples4(dest + 4, Pack4(ClampToByte(int32_t(p4) + residual[4]), ClampToByte(int32_t(p5) + residual[5]),
                                  ClampToByte(int32_t(p6) + residual[6]), ClampToByte(int32_t(p7) + residual[7])));
}

// Adds a residual row to the four samples of each of two words.
inline void StoreAddRow(unsigned char* dest, const short* residual, uint32_t w0, uint32_t w1) {
    StoreAddRow(dest, residual, w0 & 255u, (w0 >> 8) & 255u, (w0 >> 16) & 255u, w0 >> 24, w1 & 255u, (w1 >> 8) & 255u,
                (w1 >> 16) & 255u, w1 >> 24);
}

inline void StoreRow(unsigned char* dest, uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5,
                     uint32_t p6, uint32_t p7) {
    StoreSamples4(dest, Pack4(p0, p1, p2, p3));
    StoreSamples4(dest + 4, Pack4(p4, p5, p6, p7));
}

// The aligned words that cover samples 0..7 of a row whose address is `offset` (1..3) past
// the 4-byte boundary `base`: three loads, two funnels. Reads base..base + 11, each word
// holding at least one of the eight samples.
inline void LoadFunneled8(const unsigned char* base, unsigned shift, uint32_t* w0, uint32_t* w1) {
    const uint32_t a = LoadAlignedSamples4(base);
    const uint32_t b = LoadAlignedSamples4(base + 4);
    const uint32_t c = LoadAlignedSamples4(base + 8);
    *w0 = Funnel(a, b, shift);
    *w1 = Funnel(b, c, shift);
}

}  // namespace quenver::detail

#endif
