#!/usr/bin/env bash
# Checks that every tracked C and C++ file is laid out as .clang-format says (clang-format 14:
# other versions lay out some constructs differently). Run by scripts/test.sh.
#   scripts/check-format.sh          lists the files that differ and exits 1
#   scripts/check-format.sh --fix [FILE...]   rewrites them (or the files named) in place
# Without clang-format 14 it says so and checks nothing (exit 0); scripts/setup.sh installs it.
set -euo pipefail
cd "$(dirname "$0")/.."

tool=
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null 2>&1 && "$candidate" --version | grep -q 'version 14\.'; then
    tool=$candidate
    break
  fi
done
if [ -z "$tool" ]; then
  echo "check-format: clang-format 14 not found; layout not checked" >&2
  exit 0
fi

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
else  # an exported tree: the same folders
  mapfile -t files < <(find src include tests tools bench fuzz examples inspector/wasm inspector/test \
    -name node_modules -prune -o \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print 2>/dev/null | sort)
fi
# Files left out for now: not yet laid out, because work on them was in flight when the tree was
# reformatted. Run --fix on one, check the build, and take it off the list.
pending=(
)
if [ "${#pending[@]}" -gt 0 ]; then
  mapfile -t files < <(printf '%s\n' "${files[@]}" | grep -vxF -f <(printf '%s\n' "${pending[@]}"))
fi

if [ "${1:-}" = "--fix" ]; then
  shift
  [ $# -gt 0 ] && files=("$@")
  printf '%s\0' "${files[@]}" | xargs -0 -n 32 "$tool" -i --style=file
  exit 0
fi
differ=()
for file in "${files[@]}"; do
  "$tool" --style=file --dry-run --Werror "$file" >/dev/null 2>&1 || differ+=("$file")
done
if [ "${#differ[@]}" -gt 0 ]; then
  echo "check-format: laid out otherwise than .clang-format says (fix: bash scripts/check-format.sh --fix):" >&2
  printf '  %s\n' "${differ[@]}" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files as .clang-format lays them out"
