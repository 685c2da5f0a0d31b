#!/usr/bin/env bash
# The main job: builds the library and the decoder tool, then decodes the bundled sample
# stream into one PNG picture per frame under out/.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8
bash scripts/setup.sh
cmake -S . -B build-tools -DCMAKE_BUILD_TYPE=Release -DQUENVER_BUILD_TESTS=OFF
cmake --build build-tools -j "$jobs" --target quenver-dec
stream=${1:-samples/pan-352x288.qvv}
out=${2:-out}
mkdir -p "$out"
build-tools/tools/quenver-dec "$stream" "$out"
echo "decoded $stream into $out/"
