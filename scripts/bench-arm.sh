#!/usr/bin/env bash
# Guest instructions of the decoder's paths on 32-bit ARM (armhf) against peers counted in the
# same run: cross-builds the library's benchmark program (bench/arm_bench.cpp) statically with
# Debian's armhf TurboJPEG, runs it under qemu-arm with our instruction-counting plugin
# (bench/insn_count.c) and prints one table of guest instructions per pixel:
#   - NEON: the kernels the emulated Cortex-A core has, TurboJPEG's NEON code forced on
#     (JSIMD_FORCENEON=1: it cannot see the emulated CPU);
#   - reference: QUENVER_CPU_MASK=0 (the plain C++ kernels), TurboJPEG scalar (JSIMD_FORCENONE=1);
#   - no-NEON core: an ARMv7 core with VFPv3-D16 and no NEON (cortex-r5f, as arm-check.sh runs),
#     where both find no NEON.
# Instruction counts do not depend on the machine's load, so one run of each is exact.
#   scripts/bench-arm.sh [--quick] [--symbols N] [--before TSV] [build-dir]   default: build-arm-bench
#   --quick       352x288 and the small sample stream, one iteration: checks that the chain works (CI)
# Both runs also decode the 352x288 sample with the deblocking filter on against off (the
# filter's share of the decode: goal at most a quarter), the whole stream and its intra picture.
#   --symbols N   also list each region's N guest functions with the most instructions (NEON run)
#   --before TSV  add a column with the NEON figures of an earlier run (its results.tsv)
# The sysroot (Debian's armhf libjpeg-turbo, TurboJPEG and libyuv packages, unpacked with
# dpkg-deb, never installed) and a native quenver-enc for the 640x480 stream are made inside the
# build directory. Installs missing build-machine packages when run as root. Results: the table
# on stdout and <build-dir>/results.tsv. Environment: JOBS (default: cores, at most 8).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
root=$PWD

quick=0
symbols=0
before=
build=
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --symbols) symbols=$2; shift ;;
    --before) before=$2; shift ;;
    -*) echo "bench-arm: unknown option $1" >&2; exit 2 ;;
    *) build=$1 ;;
  esac
  shift
done
build=${build:-build-arm-bench}
case "$build" in /*) ;; *) build=$root/$build ;; esac
jobs=$(quenver_jobs)
triple=arm-linux-gnueabihf
toolchain=$root/cmake/toolchains/$triple.cmake
mkdir -p "$build"

missing=()
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v cc >/dev/null 2>&1 || missing+=(gcc)
command -v $triple-g++ >/dev/null 2>&1 || missing+=(g++-$triple)
[ -f /usr/$triple/include/stdio.h ] || missing+=(libc6-dev-armhf-cross)
command -v qemu-arm >/dev/null 2>&1 || missing+=(qemu-user)
quenver_install required "${missing[@]}"

# ---- the peers' armhf sysroot: Debian's packages unpacked, static libraries only
sysroot=$build/sysroot
libdir=$sysroot/usr/lib/$triple
if [ ! -f "$libdir/libturbojpeg.a" ]; then
  echo "== armhf sysroot (Debian's libjpeg-turbo, TurboJPEG, libyuv)"
  packages=(libturbojpeg0-dev:armhf libjpeg62-turbo-dev:armhf libyuv-dev:armhf)
  rm -rf "$build/debs" "$sysroot"
  mkdir -p "$sysroot"
  quenver_download "$build/debs" "${packages[@]}"
  for deb in "$build/debs"/*.deb; do dpkg-deb -x "$deb" "$sysroot"; done
  # One include directory, and only static archives, so the guest links them.
  cp "$sysroot/usr/include/$triple/"*.h "$sysroot/usr/include/"
  find "$libdir" -name '*.so*' -delete
fi
if $triple-nm "$libdir/libyuv.a" 2>/dev/null | grep -q ' T I420ToARGBRow_NEON$'; then
  echo "bench-arm: note: this armhf libyuv has NEON rows, but arm_bench does not measure it yet"
else
  libyuv_note="libyuv left out: Debian's armhf build has no NEON rows (a plain-C reference only)"
fi

# ---- the guest program and the plugin
echo "== cross build of arm_bench ($triple, Release, static)"
cmake -S "$root" -B "$build/quenver" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DQUENVER_BUILD_TESTS=OFF -DQUENVER_BUILD_TOOLS=OFF -DQUENVER_BUILD_BENCH=ON -DQUENVER_WERROR=ON \
  -DQUENVER_ARM_BENCH_SYSROOT="$sysroot" -DJPEG_LIBRARY="$libdir/libjpeg.a" \
  -DJPEG_INCLUDE_DIR="$sysroot/usr/include" >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build/quenver" -j "$jobs" --target arm_bench >"$build/build.log" 2>&1 || { cat "$build/build.log"; exit 1; }
program=$build/quenver/bench/arm_bench
plugin=$build/insn_count.so
cc -O2 -std=c11 -Wall -Wextra -Werror -shared -fPIC -o "$plugin" "$root/bench/insn_count.c"

# ---- streams: the bundled samples, and (full run) a 640x480 pan of the photo with the coding
# tools real streams use, encoded by a native quenver-enc
streams=()
if [ $quick = 1 ]; then
  streams=("$root/samples/pan-176x144-v1.qvv")
else
  streams=("$root"/samples/*.qvv)
  real=$build/streams/pan-640x480.qvv
  if [ ! -s "$real" ]; then
    echo "== native quenver-enc for the 640x480 stream"
    if cmake -S "$root" -B "$build/native" -DCMAKE_BUILD_TYPE=Release -DQUENVER_BUILD_TESTS=OFF \
         -DQUENVER_BUILD_TOOLS=ON >"$build/native.log" 2>&1 &&
       cmake --build "$build/native" -j "$jobs" --target quenver-enc >>"$build/native.log" 2>&1; then
      mkdir -p "$build/streams"
      "$build/native/tools/quenver-enc" "$root/samples/photo-512x600.jpg" "$real" --size 640x480 --frames 30 \
        --intra 10 --disposable --inter4v --aq --bitrate 600 --box >"$build/streams/encode.log" 2>&1 ||
        { cat "$build/streams/encode.log" >&2; rm -f "$real"; }
    else
      echo "bench-arm: no native quenver-enc (needs libpng and libcrypto; see $build/native.log); 640x480 stream left out"
    fi
  fi
  [ -s "$real" ] && streams+=("$real")
fi
args=(--photo "$root/samples/photo-512x600.jpg" --deblock "$root/samples/pan-352x288.qvv")
[ $quick = 1 ] && args+=(--quick)
for s in "${streams[@]}"; do args+=(--stream "$s"); done

# ---- the three runs, side by side
echo "== counting under qemu-arm: NEON, reference kernels, core without NEON"
run() {  # mode, environment...
  local mode=$1
  shift
  local top=0
  [ "$mode" = neon ] && top=$symbols
  env "$@" qemu-arm -plugin "$plugin,out=$build/$mode.counts,symbols=$top" "$program" "${args[@]}" \
    >"$build/$mode.regions" 2>"$build/$mode.log"
}
start=$(date +%s)
run neon JSIMD_FORCENEON=1 & neon=$!
run reference QUENVER_CPU_MASK=0 JSIMD_FORCENONE=1 & reference=$!
run noneon QEMU_CPU=cortex-r5f JSIMD_FORCENONE=1 & noneon=$!
status=0
for mode in neon reference noneon; do
  wait "${!mode}" || { echo "bench-arm: the $mode run failed:" >&2; cat "$build/$mode.log" >&2; status=1; }
done
[ $status = 0 ] || exit 1
echo "(counted in $(( $(date +%s) - start )) s)"

# ---- one table: mode, group, case, side, name, pixels, instructions, note per region
results=$build/results.tsv
for mode in neon reference noneon; do
  paste <(grep '^region	' "$build/$mode.regions") <(grep '^region ' "$build/$mode.counts" | cut -d' ' -f2) |
    awk -F'\t' -v mode=$mode 'BEGIN { OFS = "\t" } { print mode, $2, $3, $4, $5, $6, $8, $7 }'
  want=$(grep -c '^region	' "$build/$mode.regions")
  got=$(grep -c '^region ' "$build/$mode.counts")
  [ "$want" = "$got" ] || { echo "bench-arm: $mode: $want regions but $got counts" >&2; exit 1; }
done >"$results"

awk -F'\t' -v before="$before" '
  function fmt(x) { return x == "" ? "" : sprintf(x >= 100 ? "%.0f" : x >= 10 ? "%.1f" : "%.2f", x) }
  function ratio(a, b) { return (a == "" || b == "" || b == 0) ? "" : sprintf("%.2fx", a / b) }
  BEGIN {
    limit["intra -> BGRA"] = 0.8; limit["BGRA conversion"] = 0.8
    limit["all skipped"] = 1.2; limit["pan, one sample"] = 3; limit["deblocking on / off"] = 1.25
    if (before != "") while ((getline line < before) > 0) {
      split(line, f, "\t")
      if (f[1] == "neon" && f[4] == "ours") old[f[2] SUBSEP f[3]] = f[7] / f[6]
    }
  }
  {
    key = $2 SUBSEP $3
    if (!(key in seen)) { seen[key] = 1; order[++n] = key; group[key] = $2; cas[key] = $3 }
    v[$1, key, $4] = $7 / $6
    if ($1 == "neon") { name[key, $4] = $5; note[key, $4] = $8 }
  }
  END {
    printf "| path | case | NEON: ours | peer | ours / peer | goal |"
    if (before != "") printf " before | now / before |"
    printf " reference: ours | peer | ours / peer | no-NEON core: ours | peer | ours / peer |\n"
    printf "|---|---|---|---|---|---|"
    if (before != "") printf "---|---|"
    printf "---|---|---|---|---|---|\n"
    for (i = 1; i <= n; ++i) {
      k = order[i]
      r = ratio(v["neon", k, "ours"], v["neon", k, "peer"])
      goal = ""
      if (group[k] in limit && r != "") goal = sprintf("<= %sx: %s", limit[group[k]], (v["neon", k, "ours"] / v["neon", k, "peer"] <= limit[group[k]]) ? "met" : "missed")
      printf "| %s | %s | %s | %s | %s | %s |", group[k], cas[k], fmt(v["neon", k, "ours"]), fmt(v["neon", k, "peer"]), r, goal
      if (before != "") printf " %s | %s |", fmt(old[k]), ratio(v["neon", k, "ours"], old[k])
      printf " %s | %s | %s | %s | %s | %s |\n", fmt(v["reference", k, "ours"]), fmt(v["reference", k, "peer"]),
        ratio(v["reference", k, "ours"], v["reference", k, "peer"]), fmt(v["noneon", k, "ours"]),
        fmt(v["noneon", k, "peer"]), ratio(v["noneon", k, "ours"], v["noneon", k, "peer"])
    }
    print ""
    print "Guest instructions per pixel, counted under qemu-arm. Ours and peers, per path:"
    for (i = 1; i <= n; ++i) {
      k = order[i]
      if (printed[group[k]]++) continue
      line = "- " group[k] ": " name[k, "ours"]
      if ((k, "peer") in name) line = line " against " name[k, "peer"]
      print line
    }
    for (i = 1; i <= n; ++i) {
      k = order[i]
      if (note[k, "ours"] != "" || note[k, "peer"] != "")
        print "- " group[k] " " cas[k] ": ours " note[k, "ours"] (note[k, "peer"] != "" ? "; peer " note[k, "peer"] : "")
    }
  }' "$results"
[ -n "${libyuv_note:-}" ] && echo "- $libyuv_note"

if [ "$symbols" -gt 0 ]; then
  echo
  echo "Where the NEON run's instructions go (per region, the $symbols functions with the most):"
  awk '/^region / { ++r; print "region " r ": " $2 } /^symbol / { print }' "$build/neon.counts" |
    c++filt | awk -v regions="$build/neon.regions" '
      BEGIN { while ((getline line < regions) > 0) if (line ~ /^region\t/) { split(line, f, "\t"); label[++n] = f[2] " " f[3] " (" f[4] ")" } }
      /^region / { split($2, a, ":"); r = a[1] + 0; total = $3; print ""; print label[r] ": " total " instructions"; next }
      { c = $2; $1 = ""; $2 = ""; sub(/^  */, ""); printf "  %5.1f%%  %s\n", 100 * c / total, $0 }'
fi
