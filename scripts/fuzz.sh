#!/usr/bin/env bash
# Fuzz campaign: builds the fuzz targets with clang (libFuzzer, ASan, UBSan), fuzzes them in
# parallel from fuzz/corpus, merges the inputs that reach new coverage back into fuzz/corpus,
# minimises every crash into fuzz/crashes/<target>/ (the replay tests run those files), and
# prints executions, executions per second and coverage per target.
#   scripts/fuzz.sh [--minutes M | --seconds S] [--jobs J] [--keep-corpus] [TARGET...]
# M may be fractional (default 10). At most J fuzzers run at once (default: one per target);
# every target gets at least one, and the targets share any more round-robin. An input may
# take 2 s; inputs slower than 1 s are kept as slow-unit files and listed. --keep-corpus
# leaves fuzz/corpus as it is (the new inputs stay in build-fuzz/campaign/new), as CI wants:
# other checks read the corpus.
# Exit status 1 when an input crashed, leaked, timed out or ran out of memory.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

seconds=600
jobs=0
keep=0
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes) seconds=$(awk -v m="${2:?}" 'BEGIN { s = int(m * 60); print (s < 1 ? 1 : s) }'); shift 2 ;;
    --seconds) seconds=${2:?}; shift 2 ;;
    --jobs) jobs=${2:?}; shift 2 ;;
    --keep-corpus) keep=1; shift ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/fuzz_*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
[ "$jobs" -ge 1 ] || jobs=${#targets[@]}

bash scripts/setup.sh
build=build-fuzz
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENVER_FUZZ=ON \
  -DQUENVER_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" -j "$(quenver_jobs)" --target "${targets[@]}" >/dev/null

work=$build/campaign
rm -rf "$work"
mkdir -p "$work/logs" "$work/artifacts"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Two seconds an input: decoding costs what the data holds (at most 16 KB), a few hundred
# milliseconds at the most under the sanitizers even at 4096 x 4096; a cost that followed the
# claimed picture size instead (0.1 s a damaged 4096 x 4096 picture) takes longer in the 32
# pictures a target decodes from one input.
timeout=2
fuzz_options=(-timeout=$timeout -rss_limit_mb=2048 -max_len=16384 -dict=fuzz/frame.dict)

# Seeds: the committed corpus and the regression inputs; new inputs go to one directory per
# target that all of its fuzzers share (libFuzzer reloads it while running).
seeds() {
  echo "fuzz/corpus/$1"
  [ -d "fuzz/crashes/$1" ] && echo "fuzz/crashes/$1"
  return 0
}

processes=$(( jobs > ${#targets[@]} ? jobs : ${#targets[@]} ))
echo "fuzz: ${targets[*]}: $processes fuzzers, at most $jobs at once, ${seconds} s each"
running=0
for ((p = 0; p < processes; p++)); do
  target=${targets[p % ${#targets[@]}]}
  mkdir -p "$work/new/$target"
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  mapfile -t dirs < <(seeds "$target")
  # The power schedule favours inputs by their execution time (up to 30 times): the many fast
  # ones get most of the time, the slow ones (large pictures, long sequences) stay in turn.
  "$build/fuzz/$target" "${fuzz_options[@]}" -entropic_scale_per_exec_time=1 -max_total_time="$seconds" -report_slow_units=1 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/$target-" \
    "$work/new/$target" "${dirs[@]}" >"$work/logs/$target.$p.log" 2>&1 &
  running=$((running + 1))
done
wait || true

# Keeps the new inputs that add coverage, then measures the coverage of the merged corpus
# (with --keep-corpus: of the corpus and the new inputs, merged in the build directory).
printf '\n%-16s %6s %12s %9s %6s %7s %7s %5s %8s %5s\n' target procs executions exec/s cov features corpus new crashes slow
failed=0
for target in "${targets[@]}"; do
  logs=("$work"/logs/"$target".*.log)
  executions=$(cat "${logs[@]}" | awk '/stat::number_of_executed_units:/ { s += $2 } END { print s + 0 }')
  rate=$(cat "${logs[@]}" | awk '/stat::average_exec_per_sec:/ { s += $2 } END { print s + 0 }')
  corpus=fuzz/corpus/$target
  if [ "$keep" -eq 1 ]; then
    corpus=$work/merged/$target
    mkdir -p "$corpus"
    cp fuzz/corpus/"$target"/* "$corpus"/
  fi
  merge=$("$build/fuzz/$target" -merge=1 "${fuzz_options[@]}" "$corpus" "$work/new/$target" 2>&1 |
          sed -n 's/.*MERGE-OUTER: \([0-9]*\) new files.*/\1/p' | tail -1)
  coverage=$("$build/fuzz/$target" "${fuzz_options[@]}" -runs=0 "$corpus" 2>&1 | grep 'INITED' | tail -1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$coverage")
  features=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$coverage")
  files=$(find "$corpus" -type f | wc -l)
  crashes=0
  slow=$(find "$work/artifacts" -name "$target-slow-unit-*" | wc -l)
  for artifact in "$work"/artifacts/"$target"-{crash,leak,timeout,oom}-*; do
    [ -e "$artifact" ] || continue
    crashes=$((crashes + 1))
    kind=${artifact#"$work/artifacts/$target-"}
    kind=${kind%%-*}
    minimised=$work/minimised
    "$build/fuzz/$target" -minimize_crash=1 -max_total_time=60 -timeout=$timeout -exact_artifact_path="$minimised" \
      "$artifact" >"$work/logs/$target.minimise.log" 2>&1 || true
    [ -s "$minimised" ] || cp "$artifact" "$minimised"
    mkdir -p "fuzz/crashes/$target"
    saved="fuzz/crashes/$target/$kind-$(sha1sum "$minimised" | cut -c1-16)"
    mv "$minimised" "$saved"
    echo "fuzz: $target: $kind, minimised input in $saved" >&2
    failed=1
  done
  printf '%-16s %6s %12s %9s %6s %7s %7s %5s %8s %5s\n' "$target" "${#logs[@]}" "$executions" "$rate" \
    "${cov:-?}" "${features:-?}" "$files" "${merge:-0}" "$crashes" "$slow"
done
echo "fuzz: logs in $work/logs; slow inputs in $work/artifacts"
if [ "$failed" -ne 0 ]; then
  echo "fuzz: crashes were saved under fuzz/crashes/ (the replay tests now run them); see the logs" >&2
  exit 1
fi
