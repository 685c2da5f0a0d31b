/* Instruction sets the kernels may use, and the mask that narrows them.
 *
 * Each decoder instance and decompression context picks its kernels when it is opened: the
 * plain C++ references, then every variant whose instruction set the running CPU has and the
 * mask allows. The mask starts from the environment variable QUENVER_CPU_MASK when it is set
 * (a number as strtoul reads it with base 0, e.g. "0" for the references only, "0x1" for SSE2
 * at most); without it every detected set is allowed. The setters below replace that mask for
 * one object. Outputs are the same bytes whatever the mask; only speed changes.
 *
 * The mask is read when an object is opened (H263DecompressOpen, DecompressOpen, a stream's
 * decoder), so a change
 * of QUENVER_CPU_MASK takes effect at the next open and never for an object already open. The
 * exported kernel functions that take no instance (prediction kernels, transforms, converters)
 * have no open: they use every detected set.
 *
 * C-compatible. */
#ifndef QUENVER_CPU_H
#define QUENVER_CPU_H

#include "quenver/export.h"

/* x86-64 (SSE2 is part of the architecture, so every x86-64 CPU reports it). */
#define QUENVER_CPU_SSE2 0x1u
#define QUENVER_CPU_SSE41 0x2u
#define QUENVER_CPU_AVX2 0x4u
/* AVX-512 with its byte/word (BW), 128/256-bit (VL) and byte-permute (VBMI) parts. */
#define QUENVER_CPU_AVX512 0x8u
/* 32-bit ARM: NEON, found at run time (ARMv7 cores need not have it); always on AArch64. */
#define QUENVER_CPU_NEON 0x100u
/* WebAssembly: the 128-bit SIMD instructions. The inspector's module is built with them, so an
 * engine that loads it has them. */
#define QUENVER_CPU_SIMD128 0x200u
/* Every set. */
#define QUENVER_CPU_ALL 0xFFFFFFFFu

#ifdef __cplusplus
extern "C" {
#endif

/* Re-chooses the kernels of a decoder instance (from H263DecompressOpen) from the detected
 * sets narrowed by mask. kQuenverOk, or kQuenverErrorSettings for a null instance. Not while
 * the instance decodes. */
QUENVER_API int H263SetCpuMask(void* decoder, unsigned int mask);
/* The same for a decompression context (from DecompressOpen): its decoder's kernels and its
 * colour converters. kQuenverOk, or kQuenverErrorSettings for a null context. */
QUENVER_API int DecompressSetCpuMask(void* context, unsigned int mask);
/* The QUENVER_CPU_* sets the running CPU has (SSE4.1, AVX2 and AVX-512 with the OS saving
 * their registers), whatever the mask; 0 on architectures the library has no variants for. */
QUENVER_API unsigned int QuenverCpuFlags(void);

#ifdef __cplusplus
}
#endif

#endif
