#!/usr/bin/env bash
# Runs commands side by side, each into its own log, then prints, in the order given, the end
# of each passing command's log and the whole log of each failing one. Fails when any fails.
#   scripts/run-parallel.sh "COMMAND [ARGS]" ...
set -uo pipefail
cd "$(dirname "$0")/.."

logs=$(mktemp -d)
pids=()
for ((i = 1; i <= $#; i++)); do
  command=${!i}
  ( start=$SECONDS; bash -c "$command"; status=$?; echo "$status $((SECONDS - start))" >"$logs/$i.status" ) \
    >"$logs/$i.log" 2>&1 &
  pids+=($!)
done
wait "${pids[@]}"

failed=0
for ((i = 1; i <= $#; i++)); do
  read -r status took <"$logs/$i.status"
  if [ "$status" -eq 0 ]; then
    echo "== ${!i}: passed in ${took} s"
    tail -n 25 "$logs/$i.log"
  else
    echo "== ${!i}: FAILED (exit $status) after ${took} s"
    cat "$logs/$i.log"
    failed=1
  fi
done
rm -rf "$logs"
exit $failed
