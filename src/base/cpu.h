// The CPU probe and the mask that narrows it: which kernel variants may run here.
#ifndef QUENVER_BASE_CPU_H
#define QUENVER_BASE_CPU_H

#include "quenver/cpu.h"

// The architecture whose SIMD levels the kernel tables are built with (none when SIMD is off).
// A level's init is referenced only under its architecture's macro, so other targets never
// link its file.
#if defined(QUENVER_ENABLE_SIMD) && (defined(__x86_64__) || defined(_M_X64))
#define QUENVER_SIMD_X86_64 1
#elif defined(QUENVER_ENABLE_SIMD) && (defined(__arm__) || defined(__aarch64__))
#define QUENVER_SIMD_ARM 1
#elif defined(QUENVER_ENABLE_SIMD) && defined(__wasm__)
#define QUENVER_SIMD_WASM 1
#endif

namespace quenver::detail {

// The library's only statics are the probe's result (DetectCpu) and the default kernel tables
// (DefaultDspTable). Each is function-local: the language initialises it once under its own
// guard, it stays constant after, and it is a pure function of the CPU, never of the
// environment, so whichever thread initialises it stores what any other would and nothing
// races.

// The QUENVER_CPU_* sets the running CPU has (and its OS saves the registers of), probed once
// per process.
unsigned DetectCpu();

// QUENVER_CPU_MASK as a mask, QUENVER_CPU_ALL when it is unset or not a number. Read on each
// call, so an object opened after a change sees it.
unsigned CpuMaskFromEnvironment();

// What an object opened now may use: DetectCpu() & CpuMaskFromEnvironment(). Out of line, so
// a SIMD file built with wider flags that includes this header cannot emit a copy of it.
unsigned CpuFlagsAtOpen();

// A family's table for every set the CPU has, which the exported kernel functions without an
// instance run. The environment's mask does not reach it: there is no open to read it at.
template <typename Dsp>
const Dsp& DefaultDspTable(void (*init)(Dsp&, unsigned)) {
    static const Dsp table = [init] {
        Dsp t;
        init(t, DetectCpu());
        return t;
    }();
    return table;
}

}  // namespace quenver::detail

#endif
