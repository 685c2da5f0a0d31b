#!/usr/bin/env bash
# Cross-builds libquenver and its tests for 32-bit ARM Linux (armhf), the host framework's
# platform, and runs the tests under qemu-arm.
#   scripts/arm-check.sh [build-dir]     default: build-arm
# Release build, warnings as errors, tools off. GoogleTest is compiled for the target from the
# sources of Debian's googletest package and installed into the build directory, so the tests
# find it as they find the build machine's copy. Environment: JOBS (default: cores, at most 8).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-arm}
case "$build" in /*) ;; *) build=$root/$build ;; esac
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
[ "$jobs" -gt 8 ] && jobs=8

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
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "arm-check: installing ${missing[*]}"
    log=$(mktemp)
    if ! (apt-get update -qq &&
          DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}") >"$log" 2>&1; then
      cat "$log" >&2
      echo "arm-check: could not install ${missing[*]}" >&2
      exit 1
    fi
    rm -f "$log"
  else
    echo "arm-check: missing ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
fi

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

echo "== tests under qemu-arm"
ctest --test-dir "$build/quenver" --output-on-failure -j "$jobs"
