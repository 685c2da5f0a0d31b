#!/usr/bin/env bash
# Checks the packages scripts/package.sh made (build-pkg/debs).
# amd64, installed on this machine (root): apt-get installs the three packages; the example,
# built through pkg-config and through find_package against /usr, decodes the bundled sample to
# the pictures whose MD5 quenver-dec prints; quenver-enc encodes the bundled photo (JPEG input);
# the packages are purged and none of their files may be left.
# armhf, unpacked (dpkg-deb -x) into a scratch tree: every ELF file is a 32-bit ARM hard-float
# object; quenver-dec and quenver-enc run under qemu-arm over build-pkg/armhf-sysroot and give
# the amd64 tools' MD5 and bytes; the example cross-compiled through the unpacked pkg-config
# file runs there too.
#   scripts/package-check.sh [--arch amd64|armhf|all]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
arches=(amd64 armhf)
if [ "${1:-}" = --arch ]; then
  case "${2:-}" in all) ;; amd64|armhf) arches=("$2") ;; *) echo "package-check: --arch amd64, armhf or all" >&2; exit 2 ;; esac
fi
source scripts/lib.sh
fail() { quenver_fail "$@"; }

debs=$root/build-pkg/debs
version=$(dpkg-parsechangelog -l packaging/debian/changelog -S Version)
libpkg=libquenver${version%%.*}
packages=("$libpkg" libquenver-dev quenver-tools)
sample=$root/samples/pan-352x288.qvv
photo=$root/samples/photo-512x600.jpg
work=$(mktemp -d)
installed=0
cleanup() {
  if [ $installed = 1 ]; then dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
deb_of() { echo "$debs/${1}_${version}_$2.deb"; }
for arch in "${arches[@]}"; do
  for package in "${packages[@]}"; do
    [ -f "$(deb_of "$package" "$arch")" ] || fail "$(deb_of "$package" "$arch") is missing: run scripts/package.sh first"
  done
done

if [[ " ${arches[*]} " == *" amd64 "* ]]; then
  [ "$(id -u)" = 0 ] || fail "installing the amd64 packages needs root"
  for package in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
      fail "$package is installed already; the check installs and purges it, so remove it first"
    fi
  done
  echo "== amd64: install"
  installed=1
  log=$work/apt.log
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "$(deb_of "$libpkg" amd64)" "$(deb_of libquenver-dev amd64)" "$(deb_of quenver-tools amd64)" >"$log" 2>&1 ||
    fail "apt-get install of the amd64 packages failed" "$log"
  dec_md5=$(quenver-dec --md5 "$sample")
  # Installed into /usr: no prefix, no run path, no LD_LIBRARY_PATH.
  cmake -S examples -B "$work/cmake" >/dev/null
  cmake --build "$work/cmake" >/dev/null
  "$work/cmake/example" "$sample" "$work/cmake.y4m" >/dev/null
  cc -std=c11 -Wall -Wextra -pedantic -Werror examples/example.c $(pkg-config --cflags --libs quenver) -o "$work/pc-example"
  "$work/pc-example" "$sample" "$work/pc.y4m" >/dev/null
  for y4m in cmake pc; do
    md5=$(bash scripts/y4m-md5.sh "$work/$y4m.y4m")
    [ "$md5" = "$dec_md5" ] || fail "the example built through $y4m decodes $sample to $md5, quenver-dec to $dec_md5"
  done
  quenver-enc --quiet --frames 3 "$photo" "$work/pan.qvv" >/dev/null
  quenver-dec --quiet --md5 "$work/pan.qvv" >/dev/null
  gzip -t /usr/share/man/man1/quenver-dec.1.gz /usr/share/man/man1/quenver-enc.1.gz
  echo "package-check: amd64 installed; example (pkg-config, find_package) and quenver-dec: MD5 $dec_md5"

  echo "== amd64: purge"
  for package in "${packages[@]}"; do
    dpkg-deb -c "$(deb_of "$package" amd64)" | awk '{print substr($6, 2)}' >>"$work/files"
  done
  dpkg --purge "${packages[@]}" >/dev/null
  installed=0
  # Every file and link is gone; a directory may stay only if something else keeps it.
  left=$(while read -r path; do
    if [ -L "$path" ] || [ -f "$path" ]; then echo "$path"
    elif [ -d "$path" ] && [ -z "$(ls -A "$path")" ] && ! dpkg -S "$path" >/dev/null 2>&1; then echo "$path/"
    fi
  done <"$work/files")
  [ -z "$left" ] || fail "left after purge: $left"
  echo "package-check: amd64 purged, nothing left"
fi

if [[ " ${arches[*]} " == *" armhf "* ]]; then
  echo "== armhf: unpacked"
  sysroot=$root/build-pkg/armhf-sysroot
  [ -f "$sysroot/.complete" ] || fail "$sysroot is missing: run scripts/package.sh --arch armhf first"
  tree=$work/armhf
  for package in "${packages[@]}"; do
    deb=$(deb_of "$package" armhf)
    [ "$(dpkg-deb -f "$deb" Architecture)" = armhf ] || fail "$deb is not an armhf package"
    dpkg-deb -x "$deb" "$tree"
  done
  objects=0
  while IFS= read -r -d '' file; do
    [ "$(od -An -tx1 -N4 "$file" | tr -d ' \n')" = 7f454c46 ] || continue
    header=$(readelf -h "$file")
    if ! grep -q 'Class: *ELF32' <<<"$header" || ! grep -q 'Machine: *ARM' <<<"$header" ||
       ! grep -q 'hard-float ABI' <<<"$header"; then
      fail "${file#"$tree"} is not a 32-bit ARM hard-float object"
    fi
    objects=$((objects + 1))
  done < <(find "$tree" -type f -print0)
  [ $objects -eq 3 ] || fail "found $objects ARM objects, expected the library and two tools"
  # -L: Debian's armhf loader and libraries; the library from the unpacked packages.
  run() { qemu-arm -L "$sysroot" -E LD_LIBRARY_PATH="$tree/usr/lib/arm-linux-gnueabihf" "$@"; }
  arm_md5=$(run "$tree/usr/bin/quenver-dec" --md5 "$sample")
  run "$tree/usr/bin/quenver-enc" --quiet --frames 3 "$photo" "$work/pan-armhf.qvv" >/dev/null
  if [[ " ${arches[*]} " == *" amd64 "* ]]; then
    [ "$arm_md5" = "$dec_md5" ] || fail "armhf quenver-dec gives $arm_md5 for $sample, amd64 $dec_md5"
    cmp "$work/pan.qvv" "$work/pan-armhf.qvv" || fail "armhf and amd64 quenver-enc wrote different streams"
  fi
  run "$tree/usr/bin/quenver-dec" --quiet --md5 "$work/pan-armhf.qvv" >/dev/null
  # The pkg-config file finds its prefix from its own place, so the unpacked tree serves as is.
  pc=$tree/usr/lib/arm-linux-gnueabihf/pkgconfig
  arm-linux-gnueabihf-gcc -std=c11 -Wall -Wextra -pedantic -Werror examples/example.c \
    $(PKG_CONFIG_LIBDIR=$pc pkg-config --cflags --libs quenver) -o "$work/example-armhf"
  run "$work/example-armhf" "$sample" "$work/armhf.y4m" >/dev/null
  md5=$(bash scripts/y4m-md5.sh "$work/armhf.y4m")
  [ "$md5" = "$arm_md5" ] || fail "the armhf example decodes $sample to $md5, armhf quenver-dec to $arm_md5"
  echo "package-check: armhf: $objects ARM hard-float objects; quenver-dec, quenver-enc and the example under qemu-arm: MD5 $arm_md5"
fi
