#!/usr/bin/env bash
# Decode speed of this tree against another revision, measured in one run: builds both
# libraries (Release), loads them side by side and decodes the same streams with each in turn
# (bench/compare_builds.cpp). Prints before/after per stream (> 1: this tree is faster).
#   scripts/bench-compare.sh [revision]     default: main
# Environment: ROUNDS (default 20), COPIES (default 5: each library is loaded from that many
# fresh copies of its file and measured in each, the median reported: the same bytes run a few
# percent apart from different files here), QUENVER_BENCH_STREAMS (':'-separated .qvv files;
# default samples/*.qvv and the 1280x720 stream scripts/bench.sh encodes, made here when missing).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
revision=${1:-main}
rounds=${ROUNDS:-20}
copies=${COPIES:-5}
[ "$copies" -ge 1 ] 2>/dev/null || copies=1
work=build-compare
jobs=$(quenver_jobs)

rm -rf "$work/before"
mkdir -p "$work/before/src"
git archive "$revision" | tar -x -C "$work/before/src"
for side in before after; do
  source=.
  [ "$side" = before ] && source=$work/before/src
  cmake -S "$source" -B "$work/$side/build" -DCMAKE_BUILD_TYPE=Release -DQUENVER_BUILD_TESTS=OFF \
    -DQUENVER_BUILD_TOOLS=$([ "$side" = after ] && echo ON || echo OFF) >"$work/$side.configure.log" 2>&1 ||
    { cat "$work/$side.configure.log"; exit 1; }
  cmake --build "$work/$side/build" -j "$jobs" >/dev/null
done
c++ -std=c++17 -O2 -Iinclude bench/compare_builds.cpp -o "$work/compare_builds" -ldl

if [ -z "${QUENVER_BENCH_STREAMS:-}" ]; then
  streams=(samples/*.qvv)
  wide=$work/pan-1280x720.qvv
  if [ ! -s "$wide" ]; then
    "$work/after/build/tools/quenver-enc" samples/photo-512x600.jpg "$wide" --size 1280x720 --frames 30 \
      --intra 10 --disposable --inter4v --aq --quantizer 6 --box >"$work/encode.log" 2>&1 || rm -f "$wide"
  fi
  [ -s "$wide" ] && streams+=("$wide")
else
  IFS=: read -r -a streams <<<"$QUENVER_BENCH_STREAMS"
fi

sides=()
for side in before after; do
  list=
  for ((k = 0; k < copies; ++k)); do
    rm -f "$work/$side/copy-$k.so"
    cp "$work/$side/build/libquenver.so" "$work/$side/copy-$k.so"
    list+="${list:+:}$work/$side/copy-$k.so"
  done
  sides+=("$list")
done

echo "bench-compare: $revision ($(git rev-parse --short "$revision")) before, this tree after, $rounds rounds," \
  "$copies copies of each library"
"$work/compare_builds" "${sides[@]}" "$rounds" "${streams[@]}"
