#!/usr/bin/env bash
# Builds the inspector's WebAssembly module (the library for wasm32, reference kernels) into
# build-wasm/ and copies it to inspector/quenver.wasm, where the page and inspector/decode.mjs
# load it; installs the page's npm packages (inspector/package-lock.json) when they are missing.
# As root, installs Debian's wasm32 toolchain packages when they are missing (setup-inspector.sh).
#   scripts/build-wasm.sh [build-dir]     default: build-wasm
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
build=${1:-build-wasm}
jobs=$(quenver_jobs)

bash scripts/setup-inspector.sh

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/wasm32-wasi.cmake -DQUENVER_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"
cp "$build/inspector/wasm/quenver.wasm" inspector/quenver.wasm

if [ ! -d inspector/node_modules/playwright-core ]; then
  (cd inspector && npm ci --no-audit --no-fund --loglevel=error)
fi
