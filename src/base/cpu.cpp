// CPU feature probe: cpuid and xgetbv on x86-64, the kernel's hardware capabilities on ARM.
#include "base/cpu.h"

#include <cstdlib>

#if defined(__x86_64__) || defined(_M_X64)
#include <cpuid.h>
#elif defined(__arm__) && defined(__linux__)
#include <sys/auxv.h>
#endif

namespace quenver::detail {

namespace {

#if defined(__x86_64__) || defined(_M_X64)

// XCR0 bits 1 and 2: the OS saves the SSE and AVX register state on a context switch.
bool OsSavesYmm() {
    unsigned eax, edx;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return (eax & 6u) == 6u;
}

// XCR0 bits 5 to 7: the OS also saves the opmask registers and all 32 registers of 512 bits.
bool OsSavesZmm() {
    unsigned eax, edx;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return (eax & 0xE6u) == 0xE6u;
}

unsigned Probe() {
    unsigned flags = QUENVER_CPU_SSE2;
    unsigned eax, ebx, ecx, edx;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return flags;
    if ((ecx & bit_SSE4_1) != 0) flags |= QUENVER_CPU_SSE41;
    const bool avx = (ecx & bit_OSXSAVE) != 0 && (ecx & bit_AVX) != 0 && OsSavesYmm();
    if (avx && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & bit_AVX2) != 0) {
        flags |= QUENVER_CPU_AVX2;
        constexpr unsigned kAvx512Ebx = bit_AVX512F | bit_AVX512BW | bit_AVX512VL;
        if ((ebx & kAvx512Ebx) == kAvx512Ebx && (ecx & bit_AVX512VBMI) != 0 && OsSavesZmm()) {
            flags |= QUENVER_CPU_AVX512;
        }
    }
    return flags;
}

#elif defined(__aarch64__)

unsigned Probe() { return QUENVER_CPU_NEON; }

#elif defined(__arm__) && defined(__linux__)

// HWCAP_NEON of the 32-bit ARM kernel ABI.
constexpr unsigned long kHwcapNeon = 1ul << 12;

unsigned Probe() { return (getauxval(AT_HWCAP) & kHwcapNeon) != 0 ? QUENVER_CPU_NEON : 0u; }

#elif defined(QUENVER_SIMD_WASM)

// A module with SIMD128 instructions validates only in an engine that runs them.
unsigned Probe() { return QUENVER_CPU_SIMD128; }

#else

unsigned Probe() { return 0; }

#endif

}  // namespace

// Once per process rather than at every open: cpuid traps to the hypervisor on a virtual
// machine, which costs microseconds an open.
unsigned DetectCpu() {
    static const unsigned flags = Probe();
    return flags;
}

unsigned CpuMaskFromEnvironment() {
    const char* text = std::getenv("QUENVER_CPU_MASK");
    if (text == nullptr || *text == '\0') return QUENVER_CPU_ALL;
    char* end = nullptr;
    const unsigned long mask = std::strtoul(text, &end, 0);
    if (*end != '\0') return QUENVER_CPU_ALL;
    return unsigned(mask);
}

unsigned CpuFlagsAtOpen() { return DetectCpu() & CpuMaskFromEnvironment(); }

}  // namespace quenver::detail

unsigned int QuenverCpuFlags(void) { return quenver::detail::DetectCpu(); }
