#!/usr/bin/env bash
# Cross-builds libquenver and its tests for 32-bit ARM Linux (armhf), the host framework's
# platform, checks its exports and the 32-bit layouts the host relies on, and runs the tests
# under qemu-arm (which, like the hardware, faults on a misaligned LDRD/LDM).
#   scripts/arm-check.sh [build-dir]     default: build-arm
# Installs what is missing when run as root and fails without it. Release build, warnings as
# errors, tools off. GoogleTest is compiled for the target from the sources of Debian's
# googletest package and installed into the build directory, so the tests find it as they find
# the build machine's copy. Environment: JOBS (default: cores, at most 8).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
root=$PWD
build=${1:-build-arm}
case "$build" in /*) ;; *) build=$root/$build ;; esac
jobs=$(quenver_jobs)

triple=arm-linux-gnueabihf
sysroot=/usr/$triple
toolchain=$root/cmake/toolchains/$triple.cmake
gtest_source=/usr/src/googletest

# ---- what the cross build needs from Debian
missing=()
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v $triple-g++ >/dev/null 2>&1 || missing+=(g++-$triple)
[ -f $sysroot/include/stdio.h ] || missing+=(libc6-dev-armhf-cross)
command -v qemu-arm >/dev/null 2>&1 || missing+=(qemu-user)
[ -f $gtest_source/CMakeLists.txt ] || missing+=(googletest)
quenver_install required "${missing[@]}"

# ---- GoogleTest for the target, once per build directory
gtest_prefix=$build/googletest-armhf
if [ ! -f "$gtest_prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "== GoogleTest for armhf"
  cmake -S "$gtest_source" -B "$build/googletest-build" -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$gtest_prefix" -DBUILD_GMOCK=OFF >/dev/null
  cmake --build "$build/googletest-build" -j "$jobs" >/dev/null
  cmake --install "$build/googletest-build" >/dev/null
fi

# ---- libquenver and its tests
echo "== cross build ($triple, Release)"
cmake -S "$root" -B "$build/quenver" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_FIND_ROOT_PATH="$gtest_prefix" \
  -DCMAKE_BUILD_TYPE=Release -DQUENVER_WERROR=ON -DQUENVER_BUILD_TOOLS=OFF -DQUENVER_BUILD_TESTS=ON
cmake --build "$build/quenver" -j "$jobs"

lib=$build/quenver/libquenver.so
header=$($triple-readelf -h "$lib")
if ! grep -q 'Class: *ELF32' <<<"$header" || ! grep -q 'Machine: *ARM' <<<"$header"; then
  echo "arm-check: $lib is not a 32-bit ARM library" >&2
  exit 1
fi

echo "== exported symbols of the armhf library"
bash "$root/tests/check_exports.sh" "$lib" "$root/tests/data/exported-names.txt" $triple-nm

echo "== 32-bit layouts the host relies on"
# Hidden words of 4 bytes in front of every block, the 32-bit request sizes and offsets of the
# support layer, and interface pointers one word into their objects: checked on the built
# library through its public interface, with an allocator that hands out blocks at every
# word offset inside a 32-byte line.
probe=$build/layout-probe
cat >"$probe.cpp" <<'EOF'
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "quenver/quenver.h"

static_assert(sizeof(void*) == 4 && sizeof(long) == 4 && sizeof(std::size_t) == 4, "a 32-bit target");
static_assert(sizeof(macroblockvec_t) == 32, "macroblockvec_t is 32 bytes");
static_assert(sizeof(IAllocator) == 8 && offsetof(IAllocator, liveObjects) == 4, "IAllocator layout");

namespace {

int passed = 0;
int failed = 0;

void Check(bool ok, const char* what, unsigned detail) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAILED: %s (%u)\n", what, detail);
    }
}

uint32_t WordAt(uintptr_t address) {
    uint32_t w;
    std::memcpy(&w, reinterpret_cast<const void*>(address), 4);
    return w;
}

// Hands out each block `shift` bytes past a 64-byte boundary and remembers the last request.
alignas(64) unsigned char arena[1 << 16];
unsigned shift = 0;
unsigned lastSize = 0;
uintptr_t lastBlock = 0;

void* Allocate(IAllocator*, unsigned int size) {
    if (size + shift > sizeof arena) return nullptr;
    lastSize = size;
    lastBlock = reinterpret_cast<uintptr_t>(arena + shift);
    return arena + shift;
}
void Free(IAllocator*, void*) {}
const IAllocatorFunctions kFunctions = {Allocate, Allocate, Free};

}  // namespace

int main() {
    IAllocator allocator = {&kFunctions, 0};
    const uintptr_t self = reinterpret_cast<uintptr_t>(&allocator);

    for (shift = 0; shift < 32; shift += 4) {
        const uintptr_t m = reinterpret_cast<uintptr_t>(IAllocator_Malloc(&allocator, 10));
        Check(lastSize == 14 && m == lastBlock + 4 && WordAt(lastBlock) == self, "IAllocator_Malloc word", shift);
        const uintptr_t o = reinterpret_cast<uintptr_t>(CFBase::operator new(24, &allocator));
        Check(lastSize == 28 && o == lastBlock + 4 && WordAt(lastBlock) == self, "CFBase::operator new word", shift);
        CFBase::operator delete(reinterpret_cast<void*>(o));

        CQuenverSupport support(&allocator);
        for (unsigned size : {0u, 1u, 5u, 31u, 100u}) {
            const uintptr_t p = reinterpret_cast<uintptr_t>(support.QVAllocPtr(size));
            const uintptr_t r = lastBlock + 4;
            Check(lastSize == ((size + 39) & ~3u) + 4, "QVAllocPtr request", size);
            Check(p == ((r + 35) & ~uintptr_t(31)) && WordAt(p - 4) == r, "QVAllocPtr address and word", size);
        }
        for (int a : {4, 32, 64}) {
            const uintptr_t p = reinterpret_cast<uintptr_t>(support.QVAllocPtrAligned(100, a));
            const uintptr_t r = lastBlock + 4;
            const uintptr_t q = (r + 35) & ~uintptr_t(31);
            const uintptr_t k = q % uintptr_t(a);
            Check(lastSize == ((100 + unsigned(a) + 39) & ~3u) + 4, "QVAllocPtrAligned request", unsigned(a));
            Check(p == q + a - k && WordAt(p - 4) == a - 4 - k, "QVAllocPtrAligned address and offset", unsigned(a));
        }
    }

    shift = 0;
    auto* component = new (&allocator) VideoDecompressorComponentQuenver();
    Check(reinterpret_cast<uintptr_t>(&component->functions) - reinterpret_cast<uintptr_t>(component) == 4,
          "component interface pointer one word in", 0);
    auto* instance = new (&allocator) VideoDecompressorInstanceQuenver();
    Check(reinterpret_cast<uintptr_t>(&instance->functions) - reinterpret_cast<uintptr_t>(instance) == 4,
          "instance interface pointer one word in", 0);

    std::printf("layout: %d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
EOF
$triple-g++ -std=c++17 -O2 -Wall -Wextra -Werror -fno-exceptions -fno-rtti -I"$root/include" -I"$build/quenver/include" "$probe.cpp" \
  -o "$probe" -L"$build/quenver" -lquenver -Wl,-rpath,"$build/quenver"
qemu-arm -L $sysroot "$probe"

echo "== tests under qemu-arm (NEON found at run time)"
ctest --test-dir "$build/quenver" --output-on-failure -j "$jobs"
echo "== tests under qemu-arm, reference kernels only (QUENVER_CPU_MASK=0)"
QUENVER_CPU_MASK=0 ctest --test-dir "$build/quenver" --output-on-failure -j "$jobs"
echo "== tests under qemu-arm on an ARMv7 core without NEON (cortex-r5f, VFPv3-D16)"
# The same binary must find no NEON there and run the references: a NEON instruction outside
# the kernel tables would end it with an illegal instruction.
QEMU_CPU=cortex-r5f ctest --test-dir "$build/quenver" --output-on-failure -j "$jobs" \
  -R 'Conformance|EndToEnd|CheckDsp|Decoder|Color'
# A NEON file's inline functions from shared headers must not be emitted as weak copies, which
# the linker could pick for the baseline callers.
for object in $(find "$build/quenver/CMakeFiles/quenver_objects.dir" -name '*_neon.cpp.o'); do
  weak=$($triple-nm -C --defined-only "$object" | awk '$2 ~ /^[WVu]$/')
  if [ -n "$weak" ]; then
    echo "arm-check: weak definitions in $object:" >&2
    echo "$weak" >&2
    exit 1
  fi
done
for object in $(find "$build/quenver/CMakeFiles/quenver_objects.dir" -name '*.o' ! -name '*_neon.cpp.o'); do
  if $triple-objdump -d "$object" | grep -qE $'\tv(ld|st)[1-4]\.'; then
    echo "arm-check: NEON instructions in a baseline object: $object" >&2
    exit 1
  fi
done
