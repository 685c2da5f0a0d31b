#!/usr/bin/env bash
# Builds the inspector's WebAssembly module (the library for wasm32, reference kernels) into
# build-wasm/ and copies it to inspector/quenver.wasm, where the page and inspector/decode.mjs
# load it; installs the page's npm packages (inspector/package-lock.json) when they are missing.
# As root, installs Debian's wasm32 toolchain packages when they are missing.
#   scripts/build-wasm.sh [build-dir]     default: build-wasm
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-wasm}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
[ "$jobs" -gt 8 ] && jobs=8

missing=()
command -v clang++ >/dev/null 2>&1 || missing+=(clang)
command -v wasm-ld >/dev/null 2>&1 || missing+=(lld)
[ -f /usr/lib/wasm32-wasi/libc.a ] || missing+=(wasi-libc)
[ -f /usr/lib/wasm32-wasi/libc++.a ] || missing+=(libc++-14-dev-wasm32 libc++abi-14-dev-wasm32)
ls /usr/lib/llvm-14/lib/clang/*/lib/wasi/libclang_rt.builtins-wasm32.a >/dev/null 2>&1 ||
  missing+=(libclang-rt-14-dev-wasm32)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "build-wasm: installing ${missing[*]}"
    log=$(mktemp)
    if ! (apt-get update -qq &&
          DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}") >"$log" 2>&1; then
      cat "$log" >&2
      echo "build-wasm: could not install ${missing[*]}" >&2
      exit 1
    fi
    rm -f "$log"
  else
    echo "build-wasm: missing ${missing[*]} (install them, or run as root)" >&2
    exit 1
  fi
fi

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/wasm32-wasi.cmake -DQUENVER_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"
cp "$build/inspector/wasm/quenver.wasm" inspector/quenver.wasm

if [ ! -d inspector/node_modules/@noble/hashes ] || [ ! -d inspector/node_modules/playwright-core ]; then
  (cd inspector && npm ci --no-audit --no-fund --loglevel=error)
fi
