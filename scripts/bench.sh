#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them; each program ends with a table of our time
# against the peers' time measured in the same run (peer/ours > 1: ours is faster).
#   scripts/bench.sh                      all programs, 5 interleaved repetitions, the fastest kept
#   scripts/bench.sh color motion         only these programs (color, transform, motion, decode, goals, worst)
#   BENCH_ARGS="--benchmark_min_time=0.1" scripts/bench.sh   extra Google Benchmark flags
# Environment: QUENVER_BENCH_BUILD (build dir, default build-bench), BENCH_REPETITIONS (5),
# QUENVER_BENCH_STREAMS (':'-separated streams or folders for the decode benchmark; default
# samples/ and a 1280x720 stream that quenver-enc makes once from the sample photo).
# Full results are kept as JSON next to the programs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

build=${QUENVER_BENCH_BUILD:-build-bench}
repetitions=${BENCH_REPETITIONS:-5}
jobs=$(quenver_jobs)

# Peers and the benchmark library are Debian packages; install what is missing when we can.
missing=()
[ -f /usr/include/libyuv.h ] || missing+=(libyuv-dev)
[ -f /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
[ -f /usr/include/jpeglib.h ] || missing+=(libjpeg-dev)
quenver_install optional "${missing[@]}"  # without them, their benchmarks are skipped

mkdir -p "$build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUENVER_BUILD_BENCH=ON -DQUENVER_BUILD_TESTS=OFF \
  -DQUENVER_BUILD_TOOLS=ON >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
grep 'quenver bench:' "$build/configure.log" || true
cmake --build "$build" -j "$jobs" >/dev/null

# A 1280x720 stream for the decoder, encoded like the bundled 352x288 sample.
streams="$build/streams"
if [ -z "${QUENVER_BENCH_STREAMS:-}" ]; then
  if [ ! -s "$streams/pan-1280x720.qvv" ] && [ -x "$build/tools/quenver-enc" ]; then
    mkdir -p "$streams"
    "$build/tools/quenver-enc" samples/photo-512x600.jpg "$streams/pan-1280x720.qvv" --size 1280x720 \
      --frames 30 --intra 10 --disposable --inter4v --aq --quantizer 6 --box >"$streams/encode.log" 2>&1 ||
      { echo "bench: could not encode a 1280x720 stream (see $streams/encode.log)"; rm -f "$streams/pan-1280x720.qvv"; }
  fi
  export QUENVER_BENCH_STREAMS="samples:$streams"
fi

programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=(color transform motion decode goals worst)

echo "bench: $(nproc) cores, $(uname -m), $(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | cut -d: -f2- | sed 's/^ *//')"
status=0
for name in "${programs[@]}"; do
  program="$build/bench/${name}_bench"
  if [ ! -x "$program" ]; then
    echo "bench: $program not built (Google Benchmark missing?)"
    status=1
    continue
  fi
  # Repetitions of all benchmarks of a program run in random order, so a change of machine load
  # during the run lands on ours and the peers alike rather than on whichever ran at the time.
  # shellcheck disable=SC2086 # BENCH_ARGS is a list of flags
  QUENVER_BENCH_QUIET=1 "$program" --benchmark_repetitions="$repetitions" \
    --benchmark_enable_random_interleaving=true --benchmark_min_time=0.2 \
    --benchmark_out="$build/bench/${name}_bench.json" --benchmark_out_format=json ${BENCH_ARGS:-} || status=1
done
exit $status
