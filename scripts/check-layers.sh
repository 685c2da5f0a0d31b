#!/usr/bin/env bash
# Keeps the layers pointing one way: every quoted #include of src/ and include/quenver/ may
# name only its own layer or one below it.
#   host -> frontend -> decoder -> {motion, transform, filter} -> base
#   frontend -> color -> base
# A public header belongs to the layer whose interface it declares (table below).
set -euo pipefail
cd "$(dirname "$0")/.."

# Layers each layer may include, itself and everything below.
declare -A below=(
  [base]="base"
  [motion]="motion base"
  [transform]="transform base"
  [color]="color base"
  [filter]="filter base"
  [decoder]="decoder filter motion transform base"
  [frontend]="frontend decoder filter motion transform color base"
  [host]="host frontend decoder filter motion transform color base"
  [umbrella]="umbrella host frontend decoder filter motion transform color base"
)

# The layer of a public header.
public_layer() {
  case "$1" in
    export.h | cpu.h | image.h | memory.h | support.h | allocator.h | result.h | limits.h | version.h) echo base ;;
    decoder.h | fifo.h | inspect.h) echo decoder ;;
    motion.h) echo motion ;;
    transform.h) echo transform ;;
    color.h) echo color ;;
    decompress.h | stream.h) echo frontend ;;
    host.h) echo host ;;
    quenver.h) echo umbrella ;;
    *) echo unknown ;;
  esac
}

layer_of() {
  case "$1" in
    src/*/*) local rest=${1#src/}; echo "${rest%%/*}" ;;
    include/quenver/*) public_layer "${1#include/quenver/}" ;;
    *) echo unknown ;;
  esac
}

status=0
while IFS= read -r file; do
  from=$(layer_of "$file")
  if [ -z "${below[$from]+set}" ]; then
    echo "check-layers: $file is in no known layer" >&2
    status=1
    continue
  fi
  while IFS= read -r target; do
    case "$target" in
      quenver/*) to=$(public_layer "${target#quenver/}") ;;
      */*) to=${target%%/*} ;;
      *) to=$from ;;
    esac
    if [[ " ${below[$from]} " != *" $to "* ]]; then
      echo "check-layers: $file ($from) includes \"$target\" ($to)" >&2
      status=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find src include/quenver -name '*.h' -o -name '*.cpp' | sort)

if [ "$status" = 0 ]; then echo "check-layers: every include points down"; fi
exit $status
