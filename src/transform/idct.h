// The inverse DCT family under internal names: the plain C++ references, which define the
// results, and the SIMD variants built for the target (SSE2 when the compiler targets it,
// NEON when it targets NEON, none when QUENVER_ENABLE_SIMD is off). Every variant gives the
// reference's bytes for every int input and leaves the coefficient workspace as it does.
#ifndef QUENVER_TRANSFORM_IDCT_H
#define QUENVER_TRANSFORM_IDCT_H

#if defined(QUENVER_ENABLE_SIMD) && defined(__SSE2__)
#define QUENVER_TRANSFORM_SSE2 1
#elif defined(QUENVER_ENABLE_SIMD) && defined(__ARM_NEON)
#define QUENVER_TRANSFORM_NEON 1
#endif

namespace quenver::detail {

#define QUENVER_DECLARE_IDCT(suffix)                                                  \
    void InvDctFixedPoint##suffix(int* coefficients, short* output, int stride);      \
    void InvDct10FixedPoint##suffix(int* coefficients, short* output, int stride);    \
    void InvDct1FixedPoint##suffix(int* coefficients, short* output, int stride);     \
    void InvDctFixedPointIntra##suffix(int* coefficients, unsigned char* output, int stride);

QUENVER_DECLARE_IDCT(Reference)
#if defined(QUENVER_TRANSFORM_SSE2)
QUENVER_DECLARE_IDCT(Sse2)
#endif
#if defined(QUENVER_TRANSFORM_NEON)
QUENVER_DECLARE_IDCT(Neon)
#endif

#undef QUENVER_DECLARE_IDCT

// QUENVER_TRANSFORM_BEST(Name): Name's SIMD variant when one is built, else its reference.
#if defined(QUENVER_TRANSFORM_SSE2)
#define QUENVER_TRANSFORM_BEST(name) ::quenver::detail::name##Sse2
#elif defined(QUENVER_TRANSFORM_NEON)
#define QUENVER_TRANSFORM_BEST(name) ::quenver::detail::name##Neon
#else
#define QUENVER_TRANSFORM_BEST(name) ::quenver::detail::name##Reference
#endif

}  // namespace quenver::detail

#endif
