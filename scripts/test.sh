#!/usr/bin/env bash
# Builds libquenver with its tests and runs them.
#   scripts/test.sh             release build, warnings as errors
#   scripts/test.sh --sanitize  debug build with AddressSanitizer and UndefinedBehaviorSanitizer
#   scripts/test.sh --sanitize --clang   the same built with clang instead of the default compiler
# Each build runs the tests twice: with the kernels the CPU has, and with QUENVER_CPU_MASK=0
# (the references only).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

jobs=$(quenver_jobs)

bash scripts/setup.sh
bash scripts/check-layers.sh
bash scripts/check-format.sh

if [ "${1:-}" = "--sanitize" ]; then
  build=build-sanitize
  compiler=()
  case "${2:-}" in
    "") ;;
    --clang) build=build-sanitize-clang; compiler=(-DCMAKE_CXX_COMPILER=clang++) ;;
    *) echo "test.sh: unknown option $2" >&2; exit 2 ;;
  esac
  flags=("${compiler[@]}" -DCMAKE_BUILD_TYPE=Debug
         "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
         "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address,undefined")
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
  build=build
  flags=(-DCMAKE_BUILD_TYPE=Release)
fi

cmake -S . -B "$build" -DQUENVER_WERROR=ON "${flags[@]}"
cmake --build "$build" -j "$jobs"
echo "-- kernels the CPU has"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
echo "-- reference kernels only (QUENVER_CPU_MASK=0)"
QUENVER_CPU_MASK=0 ctest --test-dir "$build" --output-on-failure -j "$jobs"
