#!/usr/bin/env bash
# Measures the inspector against the native tool in one run (inspector/test/speed.mjs): the
# page's whole-stream decode and the module's decode as ratios to quenver-dec's, playback with
# every overlay on, a step and an overlay toggle at 4096x4096, the renderer's memory; each
# line says whether its goal is met. Exit status 1 when one is not.
#   scripts/inspector-speed.sh
# Environment: QUENVER_NATIVE_BUILD, the native build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
native=${QUENVER_NATIVE_BUILD:-build}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
[ "$jobs" -gt 8 ] && jobs=8

bash scripts/setup-inspector.sh --browser
bash scripts/build-wasm.sh
cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release -DQUENVER_WERROR=ON >/dev/null
cmake --build "$native" -j "$jobs" --target quenver-dec quenver-enc
export QUENVER_NATIVE_BUILD=$PWD/$native
cd inspector
node test/speed.mjs
