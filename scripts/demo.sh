#!/usr/bin/env bash
# The main job: builds the library and both tools, then decodes the bundled sample stream into
# one PNG picture per frame under out/. The tools are build-tools/tools/quenver-dec and
# build-tools/tools/quenver-enc.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
jobs=$(quenver_jobs)
bash scripts/setup.sh
cmake -S . -B build-tools -DCMAKE_BUILD_TYPE=Release -DQUENVER_BUILD_TESTS=OFF
cmake --build build-tools -j "$jobs" --target quenver-dec quenver-enc
stream=${1:-samples/pan-352x288.qvv}
out=${2:-out}
build-tools/tools/quenver-dec "$stream" -o "$out/"
echo "decoded $stream into $out/"
