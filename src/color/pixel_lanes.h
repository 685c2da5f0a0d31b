// The pixel-lane colour kernels of the SSE2 and WebAssembly SIMD128 files, the arithmetic of
// color/vector_walk.h: 16 pixels per block, one pixel per signed 16-bit lane, each chroma
// column's contributions doubled for the two pixels it serves. Sample clamps are unsigned byte
// min/max; the channel clamp is the saturating narrow to unsigned bytes. Written once over the
// including file's lanes L; everything here has internal linkage, so each including file builds
// its own copy with its own instruction-set flags, and only files of a SIMD level include it.
//
// L, 128-bit registers of 16 bytes or 8 16-bit lanes:
//   V; Load(p) 16 bytes, Load64(p) 8 bytes into the low half (the rest 0); Store<kStream>(p, v),
//   non-temporal (p 16-byte aligned) when kStream, which only a kStreamAlignment above 0 asks
//   for; kStreamAlignment and EndStreaming() as vector_walk.h's Kernel has them
//   Set8, Set16 (splats); MinU8, MaxU8, Sub8; Add16, Sub16, Mul16 (low half), Sra16<n>; And, Or
//   WidenLo8, WidenHi8: the low or high 8 bytes zero-extended to 16-bit lanes
//   UnpackLo8, UnpackHi8, UnpackLo16, UnpackHi16 (interleaves), PackUs (saturating narrow)
//   LumaLo(y), LumaHi(y): floor(298 y / 256) of the low or high 8 bytes y (0..219)
//   Count, CountOf(int), Sll16(v, count), Srl16(v, count): counts of 16 and more clear a lane
#ifndef QUENVER_COLOR_PIXEL_LANES_H
#define QUENVER_COLOR_PIXEL_LANES_H

#include <cstddef>

#include "color/vector_walk.h"

namespace {

template <class L>
struct KernelPixelLanes : quenver::detail::StreamingFrame<KernelPixelLanes<L>> {
    using V = typename L::V;
    using FrameRows_t = quenver::detail::FrameRows_t;

    static constexpr std::size_t kStreamAlignment = L::kStreamAlignment;
    static void EndStreaming() { L::EndStreaming(); }

    // Chroma contributions of 8 chroma columns, each lane doubled for the two pixels it serves:
    // index 0 holds pixels 0..7 of the block, index 1 pixels 8..15.
    struct Chroma {
        V red[2];
        V green[2];
        V blue[2];
    };

    struct Channels {
        V r, g, b;  // 16 bytes each
    };

    static V CenteredChroma(const unsigned char* samples) {
        const V c = L::MinU8(L::MaxU8(L::Load64(samples), L::Set8(16)), L::Set8(240));
        return L::Sub16(L::WidenLo8(c), L::Set16(128));
    }

    // (product + 128) >> 8, floor.
    static V RoundedProduct(V c, int factor) {
        return L::template Sra16<8>(L::Add16(L::Mul16(c, L::Set16(factor)), L::Set16(128)));
    }

    static Chroma ChromaOf(const unsigned char* u, const unsigned char* v) {
        const V cb = CenteredChroma(u);
        const V cr = CenteredChroma(v);
        const V red = L::Add16(cr, RoundedProduct(cr, 153));
        const V green = L::Add16(RoundedProduct(cb, -100), RoundedProduct(cr, -208));
        const V blue = L::Add16(L::Add16(cb, cb), L::template Sra16<6>(cb));
        return {{L::UnpackLo16(red, red), L::UnpackHi16(red, red)},
                {L::UnpackLo16(green, green), L::UnpackHi16(green, green)},
                {L::UnpackLo16(blue, blue), L::UnpackHi16(blue, blue)}};
    }

    static Channels PixelsOf(const unsigned char* luma, const Chroma& c) {
        const V y = L::Sub8(L::MinU8(L::MaxU8(L::Load(luma), L::Set8(16)), L::Set8(235)), L::Set8(16));
        const V lo = L::LumaLo(y);
        const V hi = L::LumaHi(y);
        return {L::PackUs(L::Add16(lo, c.red[0]), L::Add16(hi, c.red[1])),
                L::PackUs(L::Add16(lo, c.green[0]), L::Add16(hi, c.green[1])),
                L::PackUs(L::Add16(lo, c.blue[0]), L::Add16(hi, c.blue[1]))};
    }

    // 16 pixels as bytes B, G, R, A.
    template <bool kStream = false>
    static void StoreBgra(unsigned char* out, const Channels& p, V a) {
        const V bgLo = L::UnpackLo8(p.b, p.g);
        const V bgHi = L::UnpackHi8(p.b, p.g);
        const V raLo = L::UnpackLo8(p.r, a);
        const V raHi = L::UnpackHi8(p.r, a);
        L::template Store<kStream>(out, L::UnpackLo16(bgLo, raLo));
        L::template Store<kStream>(out + 16, L::UnpackHi16(bgLo, raLo));
        L::template Store<kStream>(out + 32, L::UnpackLo16(bgHi, raHi));
        L::template Store<kStream>(out + 48, L::UnpackHi16(bgHi, raHi));
    }

    struct Packing16 {
        V redMask, greenMask, blueMask, constant;
        typename L::Count redLeft, greenLeft, blueRight;
    };

    static Packing16 PackingOf(const quenver::detail::Rgb16Bytes_t& layout) {
        return {L::Set16(layout.redMask),    L::Set16(layout.greenMask), L::Set16(layout.blueMask),
                L::Set16(layout.constant),   L::CountOf(layout.redLeft), L::CountOf(layout.greenLeft),
                L::CountOf(layout.blueRight)};
    }

    static V Pack16(V r, V g, V b, const Packing16& k) {
        const V red = L::Sll16(L::And(r, k.redMask), k.redLeft);
        const V green = L::Sll16(L::And(g, k.greenMask), k.greenLeft);
        const V blue = L::Srl16(L::And(b, k.blueMask), k.blueRight);
        return L::Or(L::Or(k.constant, red), L::Or(green, blue));
    }

    template <bool kAlpha, bool kStream>
    static void FrameOf(const FrameRows_t& rows, int blocks) {
        const V opaque = L::Set8(0xFF);
        for (int b = 0; b < blocks; ++b) {
            const Chroma c = ChromaOf(rows.u + 8 * b, rows.v + 8 * b);
            for (int r = 0; r < rows.count; ++r) {
                Channels p = PixelsOf(rows.luma[r] + 16 * b, c);
                unsigned char* out = rows.out[r] + 64 * b;
                if (kAlpha) {
                    const V a = L::Load(rows.alpha[r] + 16 * b);
                    p.r = L::MinU8(p.r, a);
                    p.g = L::MinU8(p.g, a);
                    p.b = L::MinU8(p.b, a);
                    StoreBgra<kStream>(out, p, a);
                } else {
                    StoreBgra<kStream>(out, p, opaque);
                }
            }
        }
    }

    static void Span32(const unsigned char* luma, const unsigned char* u, const unsigned char* v, unsigned int* out,
                       int blocks) {
        const V opaque = L::Set8(0xFF);
        for (int b = 0; b < blocks; ++b) {
            const Channels p = PixelsOf(luma + 16 * b, ChromaOf(u + 8 * b, v + 8 * b));
            StoreBgra(reinterpret_cast<unsigned char*>(out + 16 * b), p, opaque);
        }
    }

    static void Span16(const unsigned char* luma, const unsigned char* u, const unsigned char* v, unsigned short* out,
                       int blocks, EPixelFormat format) {
        const Packing16 k = PackingOf(quenver::detail::BytesLayoutFor(format));
        for (int b = 0; b < blocks; ++b) {
            const Channels p = PixelsOf(luma + 16 * b, ChromaOf(u + 8 * b, v + 8 * b));
            const V lo = Pack16(L::WidenLo8(p.r), L::WidenLo8(p.g), L::WidenLo8(p.b), k);
            const V hi = Pack16(L::WidenHi8(p.r), L::WidenHi8(p.g), L::WidenHi8(p.b), k);
            L::template Store<false>(reinterpret_cast<unsigned char*>(out + 16 * b), lo);
            L::template Store<false>(reinterpret_cast<unsigned char*>(out + 16 * b + 8), hi);
        }
    }
};

}  // namespace

#endif
