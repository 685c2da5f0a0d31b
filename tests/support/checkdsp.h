// checkdsp: every kernel variant the running CPU has, checked against its reference.
//
// A family's table is filled once per CPU level (the mask growing one detected instruction set
// at a time, lowest first); each slot's pointer that differs from the reference and from every
// lower level is a variant to check. Random inputs come from one seed, QUENVER_TEST_SEED
// (default fixed), printed with every failure. With --bench on the command line each variant
// is also timed against its reference and the speed-up printed.
#ifndef QUENVER_TEST_CHECKDSP_H
#define QUENVER_TEST_CHECKDSP_H

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "base/cpu.h"

namespace quenver::test {

// QUENVER_TEST_SEED, or a fixed default: the one seed of every randomised test.
unsigned CheckDspSeed();
bool CheckDspBench();

struct CpuLevel {
    std::string name;  // "sse2", "avx2", "neon", ...
    unsigned mask;     // QUENVER_CPU_* of this level and every lower one the CPU has
};

// The levels this CPU has, lowest first (the references, mask 0, not included).
std::vector<CpuLevel> CpuLevels();
// The QUENVER_CPU_* flag of every level, on this CPU or not.
std::vector<unsigned> CpuLevelFlags();

template <typename Fn>
struct Variant {
    std::string level;
    Fn fn;
};

// The distinct variants of one slot: init(table, mask) fills a table for a mask.
template <typename Dsp, typename Fn>
std::vector<Variant<Fn>> VariantsOf(Fn Dsp::*slot, void (*init)(Dsp&, unsigned)) {
    Dsp table;
    init(table, 0);
    std::vector<Fn> seen{table.*slot};
    std::vector<Variant<Fn>> variants;
    for (const CpuLevel& level : CpuLevels()) {
        init(table, level.mask);
        const Fn fn = table.*slot;
        bool known = false;
        for (Fn s : seen) known = known || s == fn;
        if (known) continue;
        seen.push_back(fn);
        variants.push_back({level.name, fn});
    }
    return variants;
}

// Every mask a caller can set, narrowed as an open narrows it: each value of the bits up to the
// highest QUENVER_CPU_* flag (the undefined bits between the flags included), alone and with
// every bit above set. The masks whose table differs, slot for slot, from every table checkdsp
// checks (the references' and each level's); the inits climb the levels and stop at the first
// one a mask lacks, so none should.
template <typename Dsp>
std::vector<unsigned> MasksWithUncheckedTables(void (*init)(Dsp&, unsigned)) {
    static_assert(sizeof(Dsp) % sizeof(void (*)()) == 0, "a table is function pointers only");
    std::vector<Dsp> checked(1);
    init(checked[0], 0);
    for (const CpuLevel& level : CpuLevels()) {
        checked.emplace_back();
        init(checked.back(), level.mask);
    }
    unsigned highest = 0;
    for (unsigned flag : CpuLevelFlags()) highest = flag > highest ? flag : highest;
    const unsigned low = 2 * highest - 1;  // every bit up to the highest flag
    std::vector<unsigned> unchecked;
    for (unsigned value = 0; value <= low; ++value) {
        for (unsigned m : {value, value | ~low}) {
            Dsp table;
            init(table, m & quenver::detail::CpuFlagsAtOpen());
            bool found = false;
            for (const Dsp& c : checked) found = found || std::memcmp(&c, &table, sizeof table) == 0;
            if (!found) unchecked.push_back(m);
        }
    }
    return unchecked;
}

template <typename Dsp, typename Fn>
Fn ReferenceOf(Fn Dsp::*slot, void (*init)(Dsp&, unsigned)) {
    Dsp table;
    init(table, 0);
    return table.*slot;
}

// Nanoseconds per call of run(), over enough calls to take a few milliseconds.
template <typename Run>
double NanosecondsPerCall(Run run);
double ElapsedNanoseconds(void (*body)(void*), void* state, long calls);

template <typename Run>
double NanosecondsPerCall(Run run) {
    auto body = [](void* state) { (*static_cast<Run*>(state))(); };
    long calls = 16;
    for (;;) {
        const double ns = ElapsedNanoseconds(body, &run, calls);
        if (ns > 2e6 || calls > (1L << 26)) return ns / double(calls);
        calls *= 4;
    }
}

// Prints "name level: reference x ns, variant y ns, z x".
void ReportSpeed(const std::string& name, const std::string& level, double referenceNs, double variantNs);

// Times the reference's and the variant's run in turn, kBenchRounds times, and reports the
// fastest time of each: on a shared machine noise only ever adds time, and alternating keeps a
// busy spell from landing on one side only.
constexpr int kBenchRounds = 5;
template <typename RunReference, typename RunVariant>
void BenchPair(const std::string& name, const std::string& level, RunReference reference, RunVariant variant) {
    double r = 0;
    double v = 0;
    for (int round = 0; round < kBenchRounds; ++round) {
        const double roundReference = NanosecondsPerCall(reference);
        const double roundVariant = NanosecondsPerCall(variant);
        r = round == 0 || roundReference < r ? roundReference : r;
        v = round == 0 || roundVariant < v ? roundVariant : v;
    }
    ReportSpeed(name, level, r, v);
}

// BenchPair of one slot whose reference and variant take the same call (only under --bench).
template <typename Call, typename Fn>
void BenchVariant(const std::string& name, const Variant<Fn>& variant, Fn reference, Call call) {
    if (!CheckDspBench()) return;
    BenchPair(
        name, variant.level, [&] { call(reference); }, [&] { call(variant.fn); });
}

// Marks [begin, begin + size) of a buffer readable and the rest unreadable while a variant
// runs (under AddressSanitizer; elsewhere a no-op), so a wider read than the reference's fails.
// ASan tracks 8-byte granules from the start, so a window that does not start on a granule
// leaves the bytes before it in that granule readable; the end is exact.
class ReadWindow {
public:
    ReadWindow(const void* buffer, std::size_t size);
    ~ReadWindow();
    ReadWindow(const ReadWindow&) = delete;
    ReadWindow& operator=(const ReadWindow&) = delete;
    void Allow(const void* begin, std::size_t bytes);

private:
    [[maybe_unused]] const char* base_;  // used only under ASan
    [[maybe_unused]] std::size_t size_;
};

// A destination of `bytes` bytes between two guard bands of canary bytes.
class Guarded {
public:
    static constexpr std::size_t kGuard = 64;
    static constexpr unsigned char kCanary = 0xA5;
    explicit Guarded(std::size_t bytes) : storage(bytes + 2 * kGuard, kCanary), size(bytes) {}
    unsigned char* data() { return storage.data() + kGuard; }
    bool GuardsIntact() const;
    std::vector<unsigned char> storage;
    std::size_t size;
};

}  // namespace quenver::test

#endif
