#!/usr/bin/env bash
# Installs what the inspector needs from Debian when run as root: the wasm32 toolchain (clang,
# wasm-ld, wasi-libc, the wasm32 libc++ and compiler-rt) and npm; with --browser also Chromium
# for the page's tests. Without root, says what is missing and fails.
#   scripts/setup-inspector.sh [--browser]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
missing=()
command -v clang++ >/dev/null 2>&1 || missing+=(clang)
command -v wasm-ld >/dev/null 2>&1 || missing+=(lld)
[ -f /usr/lib/wasm32-wasi/libc.a ] || missing+=(wasi-libc)
[ -f /usr/lib/wasm32-wasi/libc++.a ] || missing+=(libc++-14-dev-wasm32 libc++abi-14-dev-wasm32)
ls /usr/lib/llvm-*/lib/clang/*/lib/wasi/libclang_rt.builtins-wasm32.a >/dev/null 2>&1 ||
  missing+=(libclang-rt-14-dev-wasm32)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ "${1:-}" = --browser ]; then
  command -v chromium >/dev/null 2>&1 || command -v chromium-browser >/dev/null 2>&1 || missing+=(chromium)
fi
quenver_install required "${missing[@]}"
