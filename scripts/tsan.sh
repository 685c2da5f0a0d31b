#!/usr/bin/env bash
# Builds the concurrency test with clang's ThreadSanitizer and runs it: threads decoding at
# once through their own contexts and host sessions, every picture checked against a
# single-threaded decode. Only the library's objects (as the internal archive) and the test
# are built instrumented.
#   scripts/tsan.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

bash scripts/setup.sh
build=build-tsan
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENVER_WERROR=ON \
  -DQUENVER_BUILD_TOOLS=OFF "-DCMAKE_CXX_FLAGS=-fsanitize=thread -fno-omit-frame-pointer" >/dev/null
cmake --build "$build" -j "$(quenver_jobs)" --target concurrency_test
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$build/tests/concurrency_test"
