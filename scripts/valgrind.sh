#!/usr/bin/env bash
# Decodes the sample streams and damaged copies of them with quenver-dec under valgrind's
# memcheck (full leak check), once with the kernels the CPU has and once with the reference
# kernels only (QUENVER_CPU_MASK=0). Any memcheck error, leak or crash fails the script; a
# damaged stream may fail to decode.
#   scripts/valgrind.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

bash scripts/setup.sh
work=build-valgrind/streams
rm -rf "$work"
mkdir -p "$work"

# Damaged copies that keep the stream file's framing, so every frame still reaches the
# decoder: bits flipped, frames cut short, a run of zero bytes, inter pictures with no intra
# picture before them.
python3 - "$work" samples/pan-352x288.qvv samples/pan-176x144-v1.qvv <<'EOF'
import random, struct, sys
out, streams = sys.argv[1], sys.argv[2:]

def frames(path):
    data = open(path, 'rb').read()
    at, result = 12, []
    while at + 4 <= len(data):
        (n,) = struct.unpack_from('<I', data, at)
        result.append(bytearray(data[at + 4:at + 4 + n]))
        at += 4 + n
    return data[:12], result

def write(name, header, pictures):
    with open(f'{out}/{name}.qvv', 'wb') as f:
        f.write(header)
        for p in pictures:
            f.write(struct.pack('<I', len(p)) + p)

rng = random.Random(11)
for path in streams:
    base = path.rsplit('/', 1)[-1][:-4]
    header, pictures = frames(path)
    flipped = [bytearray(p) for p in pictures]
    for p in flipped:
        for _ in range(3):
            i = rng.randrange(4, len(p))
            p[i] ^= 1 << rng.randrange(8)
    write(base + '-flipped', header, flipped)
    write(base + '-cut', header, [p[:len(p) // 2] for p in pictures])
    zeroed = [bytearray(p) for p in pictures]
    for p in zeroed:
        i = len(p) // 3
        p[i:i + 16] = bytes(len(p[i:i + 16]))
    write(base + '-zeroed', header, zeroed)
    write(base + '-no-intra', header, pictures[1:])
EOF

build=build-valgrind/build
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENVER_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(quenver_jobs)" --target quenver-dec >/dev/null

# One memcheck run per stream and kernel set, all at once. Every picture is decoded with the
# inspection records on; the last six are converted and written, so the colour conversion runs too.
runs=()
for kernels in cpu reference; do
  for stream in samples/*.qvv "$work"/*.qvv; do
    run=$work/$(basename "$stream" .qvv)-$kernels
    runs+=("$run")
    (
      [ "$kernels" = reference ] && export QUENVER_CPU_MASK=0
      status=0
      valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect,possible \
        --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes --log-file="$run.log" \
        "$build/tools/quenver-dec" --info --skip 24 "$stream" -o "$run.out/" >/dev/null 2>&1 ||
        status=$?
      echo "$status" >"$run.status"
    ) &
  done
done
wait

failed=0
for run in "${runs[@]}"; do
  status=$(cat "$run.status")
  errors=$(sed -n 's/.*ERROR SUMMARY: \([0-9]*\) errors.*/\1/p' "$run.log" | tail -1)
  # quenver-dec answers 1 for a stream with frames it could not decode.
  if [ "$status" -gt 1 ] || [ "${errors:-1}" != 0 ]; then
    echo "valgrind: $(basename "$run"): exit $status, ${errors:-?} errors; see $run.log"
    failed=1
  else
    echo "valgrind: $(basename "$run"): clean (decoder exit $status)"
  fi
done
exit $failed
