#!/usr/bin/env bash
# Regenerates the sample streams from samples/photo-512x600.jpg with quenver-enc, then decodes
# each with quenver-dec as a check.
#   pan-352x288.qvv      30 frames, version 0: intra every 10th, inter and disposable
#                        pictures, INTER4V, per-macroblock quantiser, a moving square
#   pan-176x144-v1.qvv   30 frames, version 1 escapes, the photo at half size
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-tools}
source scripts/lib.sh
jobs=$(quenver_jobs)
bash scripts/setup.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUENVER_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target quenver-enc quenver-dec
enc=$build/tools/quenver-enc
dec=$build/tools/quenver-dec
photo=samples/photo-512x600.jpg

"$enc" "$photo" samples/pan-352x288.qvv --frames 30 --intra 10 --disposable --inter4v --aq \
  --quantizer 6 --box
"$enc" "$photo" samples/pan-176x144-v1.qvv --size 176x144 --scale 2 --step 4 --frames 30 --intra 15 \
  --disposable --inter4v --aq --bitstream-version 1 --quantizer 4

for stream in samples/pan-352x288.qvv samples/pan-176x144-v1.qvv; do
  "$dec" --quiet "$stream"
done
