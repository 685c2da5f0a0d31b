#!/usr/bin/env bash
# The deblocking kernels of this tree against another revision's, measured in one process on
# x86-64: the revision's kernel files (src/filter/deblock_*.cpp, deblock_dsp.h) compiled at their
# levels' flags with their namespace renamed, linked with this tree's library objects, both run
# through this tree's whole-picture walk (bench/deblock_compare.cpp). Checks that both give the
# same bytes, then prints each side's time, all edges and each direction apart, with and
# without the walk (> 1: this tree is faster). The kernel signature must be the same in both.
#   scripts/deblock-compare.sh [revision] [rounds]     default: main, 4000
# Environment: QUENVER_CPU_MASK narrows both tables alike (7: AVX2 and below).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
revision=${1:-main}
rounds=${2:-4000}
work=build-deblock-compare
jobs=$(quenver_jobs)
mkdir -p "$work"

cmake -S . -B "$work/after" -DCMAKE_BUILD_TYPE=Release -DQUENVER_BUILD_TESTS=OFF -DQUENVER_BUILD_TOOLS=OFF \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/after" -j "$jobs" --target quenver_internal >/dev/null

rm -rf "$work/before"
mkdir -p "$work/before/src/filter"
files=$(git ls-tree --name-only "$revision" src/filter/ | grep -E '/deblock_[a-z0-9]+\.(cpp|h)$')
objects=()
for f in $files; do
  git show "$revision:$f" >"$work/before/$f"
done
for f in $files; do
  case "$f" in *.cpp) ;; *) continue ;; esac
  level=()
  case "$f" in
    *_sse41.cpp) level=(-msse4.1) ;;
    *_avx2.cpp) level=(-mavx2) ;;
    *_avx512.cpp) level=(-mavx2 -mavx512bw -mavx512vl -mavx512vbmi) ;;
  esac
  object=$work/before/$(basename "$f" .cpp).o
  c++ -std=c++17 -O3 -DNDEBUG -DQUENVER_ENABLE_SIMD=1 -Dquenver=quenver_before "${level[@]}" \
    -I"$work/before/src" -Isrc -Iinclude -I"$work/after/include" -c "$work/before/$f" -o "$object"
  objects+=("$object")
done
c++ -std=c++17 -O2 -DQUENVER_ENABLE_SIMD=1 -Isrc -Iinclude -I"$work/after/include" bench/deblock_compare.cpp \
  "${objects[@]}" "$work/after/libquenver_internal.a" -o "$work/deblock_compare"

echo "deblock-compare: the kernels of $revision ($(git rev-parse --short "$revision")) before, this tree's after"
"$work/deblock_compare" "$rounds"
