#!/usr/bin/env bash
# Source-based coverage of the library reached by the fuzz corpus: builds the fuzz targets as
# replay programs with clang's coverage mapping in build-coverage/, replays fuzz/corpus and
# fuzz/crashes through every target, and prints the regions, lines and functions covered per
# folder of src/. build-coverage/uncovered.txt lists the lines never run, file by file (the
# first line of each run of them); build-coverage/summary.json holds llvm-cov's summary.
#   scripts/fuzz-coverage.sh [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/fuzz_*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
for tool in clang++ llvm-profdata llvm-cov python3; do
  command -v "$tool" >/dev/null || { echo "fuzz-coverage.sh: $tool is needed" >&2; exit 1; }
done

build="build-coverage"
flags="-fprofile-instr-generate -fcoverage-mapping"
cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUENVER_BUILD_TOOLS=OFF "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_EXE_LINKER_FLAGS=$flags" >/dev/null
cmake --build "$build" -j "$(quenver_jobs)" --target "${targets[@]}" >/dev/null

rm -rf "$build/profiles"
mkdir -p "$build/profiles"
objects=()
for target in "${targets[@]}"; do
  inputs=("fuzz/corpus/$target")
  [ -d "fuzz/crashes/$target" ] && inputs+=("fuzz/crashes/$target")
  LLVM_PROFILE_FILE="$build/profiles/$target.profraw" "$build/fuzz/$target" "${inputs[@]}" >/dev/null
  objects+=(-object "$build/fuzz/$target")
done
llvm-profdata merge -o "$build/profiles/all.profdata" "$build"/profiles/*.profraw
# The first -object is the binary itself.
objects=("${objects[@]:1}")
llvm-cov export -summary-only -instr-profile="$build/profiles/all.profdata" "${objects[@]}" 2>/dev/null \
  >"$build/summary.json"
llvm-cov show -instr-profile="$build/profiles/all.profdata" "${objects[@]}" -show-line-counts -use-color=false \
  src 2>/dev/null >"$build/coverage.txt"

python3 - "$build" "$PWD/" <<'EOF'
import json, re, sys
build, root = sys.argv[1], sys.argv[2]
folders = {}
for f in json.load(open(f"{build}/summary.json"))["data"][0]["files"]:
    name = f["filename"].replace(root, "")
    if not name.startswith("src/"):
        continue
    totals = folders.setdefault("/".join(name.split("/")[:2]), [0] * 6)
    s = f["summary"]
    for i, key in enumerate(("regions", "lines", "functions")):
        totals[2 * i] += s[key]["covered"]
        totals[2 * i + 1] += s[key]["count"]
print(f"{'folder':16} {'regions':>8} {'lines':>8} {'functions':>10}")
for folder, t in sorted(folders.items()):
    print(f"{folder:16} {100 * t[0] / t[1]:7.1f}% {100 * t[2] / t[3]:7.1f}% {100 * t[4] / max(t[5], 1):9.1f}%")
with open(f"{build}/uncovered.txt", "w") as out:
    name, previous = None, -2
    for line in open(f"{build}/coverage.txt"):
        if line.startswith("/"):
            name, previous = line.strip().rstrip(":").replace(root, ""), -2
            out.write(f"== {name}\n")
            continue
        m = re.match(r"\s*(\d+)\|\s*0\|(.*)", line)
        if m:
            number = int(m.group(1))
            if number != previous + 1:
                out.write(f"{number:6}: {m.group(2).strip()[:100]}\n")
            previous = number
print(f"uncovered lines: {build}/uncovered.txt")
EOF
