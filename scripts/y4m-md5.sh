#!/usr/bin/env bash
# Prints the MD5 of the pictures of a Y4M file without its header and frame markers: the visible
# Y, U and V samples of every picture, the bytes quenver-dec --md5 hashes.
#   scripts/y4m-md5.sh FILE.y4m
set -euo pipefail
file=$1
header=$(head -n 1 "$file")
width=$(sed -E 's/.* W([0-9]+).*/\1/' <<<"$header")
height=$(sed -E 's/.* H([0-9]+).*/\1/' <<<"$header")
frame_bytes=$((width * height + 2 * ((width + 1) / 2) * ((height + 1) / 2)))
offset=$((${#header} + 1))
size=$(stat -c %s "$file")
while [ "$offset" -lt "$size" ]; do
  dd if="$file" iflag=skip_bytes,count_bytes skip=$((offset + 6)) count="$frame_bytes" status=none
  offset=$((offset + 6 + frame_bytes))
done | md5sum | cut -d' ' -f1
