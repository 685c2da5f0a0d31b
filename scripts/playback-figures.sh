#!/usr/bin/env bash
# Figures of the optional playback features, printed (not a test): the deblocking post-filter's
# PSNR against the source and its cost at four rates of quenver-enc at 352x288 (a pan and a
# still); concealment's PSNR against the undamaged decode on damaged copies of the bundled
# samples.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
build=${BUILD_DIR:-build-figures}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUENVER_BUILD_BENCH=ON -DQUENVER_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(quenver_jobs)" --target quenver-enc quenver-dec playback_figures >/dev/null
enc=$build/tools/quenver-enc
figures=$build/bench/playback_figures
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Two contents: the pan, whose inter pictures are mostly the intra picture moved by the pan in
# half samples, which blurs its blocking away within a few pictures; and the photo still (only
# the square moves), whose blocking stays where it is.
deblock_figures() {  # NAME, then quenver-enc's options of the content
  local name=$1
  shift
  "$enc" samples/photo-512x600.jpg "$work/$name-q3.qvv" --frames 60 --intra 30 --quantizer 3 --box --quiet \
    --yuv "$work/$name-source.yuv" "$@" >/dev/null
  for q in 31 16 8; do
    "$enc" samples/photo-512x600.jpg "$work/$name-q$q.qvv" --frames 60 --intra 30 --quantizer "$q" --box --quiet \
      "$@" >/dev/null
  done
  for q in 31 16 8 3; do
    echo -n "quantiser $q: "
    "$figures" deblock "$work/$name-source.yuv" "$work/$name-q$q.qvv" | sed 's|^[^ ]* *||'
  done
}
echo "Deblocking's cost as a player pays it: streams opened and decoded through once before timing"
echo "(decoder and filter buffers in place), then decoded again with the filter off and on in"
echo "alternating rounds, every picture timed, the fastest round's sums: 'filter +' is the added"
echo "time per picture against the decode's; below it the intra and inter pictures apart, and the"
echo "kernels' time in the whole-picture filter of the first intra picture (walk included)."
echo
echo "Deblocking: a 352x288 pan of the photo, 60 pictures, intra every 30, quantisers 31, 16, 8, 3"
deblock_figures pan
echo "Deblocking: the photo still at 352x288 (a square moving on it), 60 pictures, intra every 30"
deblock_figures still --step 0

echo
echo "Concealment: damaged copies of the bundled samples, concealment off against on"
"$figures" conceal samples/pan-352x288.qvv samples/pan-176x144-v1.qvv
