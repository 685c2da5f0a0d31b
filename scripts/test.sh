#!/usr/bin/env bash
# Builds libquenver with its tests and runs them.
#   scripts/test.sh             release build, warnings as errors
#   scripts/test.sh --sanitize  debug build with AddressSanitizer and UndefinedBehaviorSanitizer
#   scripts/test.sh --sanitize --reference   the same with only the reference kernels (no SIMD)
#   scripts/test.sh --sanitize --clang       the same built with clang instead of the default compiler
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8

bash scripts/setup.sh

if [ "${1:-}" = "--sanitize" ]; then
  build=build-sanitize
  simd=ON
  compiler=()
  for option in "${@:2}"; do
    case "$option" in
      --reference) build=$build-reference; simd=OFF ;;
      --clang) build=$build-clang; compiler=(-DCMAKE_CXX_COMPILER=clang++) ;;
      *) echo "test.sh: unknown option $option" >&2; exit 2 ;;
    esac
  done
  flags=("${compiler[@]}" -DCMAKE_BUILD_TYPE=Debug -DQUENVER_ENABLE_SIMD=$simd
         "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all -fno-omit-frame-pointer"
         "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address,undefined")
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
  build=build
  flags=(-DCMAKE_BUILD_TYPE=Release)
fi

cmake -S . -B "$build" -DQUENVER_WERROR=ON "${flags[@]}"
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
