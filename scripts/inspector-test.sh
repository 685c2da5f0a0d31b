#!/usr/bin/env bash
# Builds the inspector's WebAssembly module and the native tools, then runs the inspector's
# tests with node's test runner: the module's per-picture MD5s against the native build's on
# every bundled and test stream, and the page in headless Chromium (playwright-core, pinned in
# inspector/package-lock.json). Leaves a screenshot in build/inspector-screenshot.png.
#   scripts/inspector-test.sh
# Environment: QUENVER_NATIVE_BUILD, the native build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
native=${QUENVER_NATIVE_BUILD:-build}
jobs=$(quenver_jobs)

bash scripts/setup-inspector.sh --browser
bash scripts/build-wasm.sh
cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release -DQUENVER_WERROR=ON >/dev/null
cmake --build "$native" -j "$jobs" --target quenver-dec quenver-enc quenver-inspector-fixture
export QUENVER_NATIVE_BUILD=$PWD/$native
cd inspector
node --test --test-reporter=spec test/*.test.mjs
echo "inspector-test: screenshot with overlays on in build/inspector-screenshot.png"
