/*
 * Gives the kernel tests their seed, the CPU levels to walk, timing and two memory checks. The
 * level table is filtered by the detected flags into growing masks, with which the header's
 * templates fill and compare function tables. A read window closes a buffer on construction,
 * reopens the ranges passed to Allow and opens everything again on destruction, so Allow belongs
 * between construction and the kernel call. The canary check works in every build, with or without
 * AddressSanitizer.
 */
#include "support/checkdsp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define QUENVER_CHECK_READS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUENVER_CHECK_READS 1
#endif
#endif
#if defined(QUENVER_CHECK_READS)
#include <sanitizer/asan_interface.h>
#endif

namespace quenver::test {

unsigned CheckDspSeed() {
    // Initialised on the first call, so later changes to the environment cannot alter the seed
    // within a run.
    static const unsigned seed = [] {
        const char* env = std::getenv("QUENVER_TEST_SEED");
        // Base 0 accepts decimal, 0x hexadecimal and leading-0 octal; text that is not a number
        // gives seed 0.
        return env != nullptr ? unsigned(std::strtoul(env, nullptr, 0)) : 20240611u;
    }();
    return seed;
}

bool CheckDspBench() {
    for (const std::string& arg : ::testing::internal::GetArgvs()) {
        if (arg == "--bench") return true;
    }
    return false;
}

namespace {

// Every level the library knows, lowest first.
const struct {
    const char* name;
    unsigned flag;
} kLevels[] = {
    {"sse2", QUENVER_CPU_SSE2},     {"sse41", QUENVER_CPU_SSE41}, {"avx2", QUENVER_CPU_AVX2},
    {"avx512", QUENVER_CPU_AVX512}, {"neon", QUENVER_CPU_NEON},   {"simd128", QUENVER_CPU_SIMD128},
};

}  // namespace

std::vector<unsigned> CpuLevelFlags() {
    std::vector<unsigned> flags;
    for (const auto& level : kLevels) flags.push_back(level.flag);
    return flags;
}

std::vector<CpuLevel> CpuLevels() {
    // The environment's mask narrows the walk too, so QUENVER_CPU_MASK=0 checks nothing.
    const unsigned cpu = quenver::detail::CpuFlagsAtOpen();
    std::vector<CpuLevel> levels;
    unsigned mask = 0;
    for (const auto& level : kLevels) {
        // A missing level is skipped without ending the walk: with SSE2 and AVX2 but no SSE4.1,
        // the second entry's mask is SSE2 | AVX2.
        if ((cpu & level.flag) == 0) continue;
        mask |= level.flag;
        levels.push_back({level.name, mask});
    }
    return levels;
}

double ElapsedNanoseconds(void (*body)(void*), void* state, long calls) {
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < calls; ++i) body(state);
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

void ReportSpeed(const std::string& name, const std::string& level, double referenceNs, double variantNs) {
    std::printf("bench %-40s %-6s reference %9.1f ns  variant %9.1f ns  %5.2fx\n", name.c_str(), level.c_str(),
                referenceNs, variantNs, variantNs > 0 ? referenceNs / variantNs : 0.0);
    std::fflush(stdout);
}

ReadWindow::ReadWindow(const void* buffer, std::size_t size) : base_(static_cast<const char*>(buffer)), size_(size) {
#if defined(QUENVER_CHECK_READS)
    ASAN_POISON_MEMORY_REGION(base_, size_);
#endif
}

ReadWindow::~ReadWindow() {
#if defined(QUENVER_CHECK_READS)
    // The buffer is not owned and must outlive the window; left poisoned, its later ordinary use
    // would be reported as an error.
    ASAN_UNPOISON_MEMORY_REGION(base_, size_);
#endif
}

void ReadWindow::Allow(const void* begin, std::size_t bytes) {
#if defined(QUENVER_CHECK_READS)
    ASAN_UNPOISON_MEMORY_REGION(begin, bytes);
#else
    (void)begin;
    (void)bytes;
#endif
}

bool Guarded::GuardsIntact() const {
    for (std::size_t i = 0; i < kGuard; ++i) {
        // With size 16 the bands are bytes 0..63 and 80..143.
        if (storage[i] != kCanary || storage[kGuard + size + i] != kCanary) return false;
    }
    return true;
}

}  // namespace quenver::test
