// Fixed-point 8x8 DCT family (13-bit constants, LLM factorisation).
//
// Coefficient blocks are 64 signed 32-bit values, row-major (entry 8u + v: vertical frequency
// u, horizontal v). All members but InvDct1FixedPoint use the coefficients as workspace.
// Products wrap as 32-bit two's complement for any input; no undefined behaviour.
#ifndef QUENVER_TRANSFORM_H
#define QUENVER_TRANSFORM_H

#include "quenver/export.h"

// Full inverse transform to 16-bit samples (low 16 bits, unclipped); row n at output + n * stride.
QUENVER_API void InvDctFixedPoint(int* coefficients, short* output, int stride);
// The same with stride 8.
QUENVER_API void InvDctFixedPoint(int* coefficients, short* output);
// Same result as the full transform when only the first ten zigzag positions are non-zero.
QUENVER_API void InvDct10FixedPoint(int* coefficients, short* output, int stride);
// Same result as the full transform for a DC-only block: (coefficients[0] + 4) >> 3 everywhere.
QUENVER_API void InvDct1FixedPoint(int* coefficients, short* output, int stride);
// Full inverse transform to pixels clipped to 0..255.
QUENVER_API void InvDctFixedPointIntra(int* coefficients, unsigned char* output, int stride);
// Forward transform of 64 contiguous samples into 64 coefficients.
QUENVER_API void DctFixedPoint(short* samples, int* coefficients);
// Inverse transform of the 4x4 low-frequency coefficients into 64 contiguous samples;
// the last two arguments are ignored.
QUENVER_API void InvDctFixedPointHH(int* coefficients, short* output, int unused, int* unusedPointer);

#endif
