#!/usr/bin/env bash
# Checks the shared library's interface against the baselines in abi/ (libabigail: abidw writes
# the exported functions and variables with the types public headers declare, abidiff compares).
#   scripts/abi-check.sh            compare; fails on a removed or changed export or a changed
#                                   public record, passes additions with a note
#   scripts/abi-check.sh --update   apply the rule and rewrite the baselines (below)
# The rule: additions raise the minor version; anything incompatible raises the major version,
# which is the SONAME (libquenver.so.MAJOR, package libquenverMAJOR). --update compares the new
# interface with the baselines, raises the version in CMakeLists.txt as far as the rule asks
# (unless it already is), adds an entry to packaging/debian/changelog, rebuilds and rewrites
# abi/ for both architectures. Commit abi/, CMakeLists.txt and the changelog together.
# The libraries come from the package build trees (scripts/package.sh --build-only, which builds
# with debug info for amd64 and armhf and does nothing when they are up to date).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
root=$PWD
update=0
case "${1:-}" in
  "") ;;
  --update) update=1 ;;
  *) echo "usage: scripts/abi-check.sh [--update]" >&2; exit 2 ;;
esac
arches=(amd64 armhf)
fail() { quenver_fail "$@"; }

missing=()
{ command -v abidw && command -v abidiff; } >/dev/null 2>&1 || missing+=(abigail-tools)
quenver_install required "${missing[@]}"

project_version() { sed -nE 's/^project\(quenver VERSION ([0-9]+\.[0-9]+\.[0-9]+).*/\1/p' CMakeLists.txt; }
work=$root/build-pkg/abi
mkdir -p "$work"

# The interface of the library built for ARCH, written to $work/ARCH.abi.
dump() {
  local arch=$1 version lib
  version=$(project_version)
  lib=$root/build-pkg/$arch/cmake/libquenver.so.$version
  [ -f "$lib" ] || fail "$lib was not built"
  # Type ids from a hash of each type, not a running count: an added export adds its own lines to
  # the baseline instead of renumbering the file, so two branches' updates merge.
  abidw --headers-dir "$root/include/quenver" --header-file "$root/build-pkg/$arch/cmake/include/quenver/version.h" \
    --drop-private-types --type-id-style hash --no-corpus-path --no-comp-dir-path --no-show-locs "$lib" >"$work/$arch.abi"
}

# Compares the baseline of ARCH with $work/ARCH.abi; prints none, additions or incompatible and
# leaves abidiff's report in $work/ARCH.report.
classify() {
  local arch=$1 status=0 baseline=$root/abi/libquenver-$arch.abi
  [ -f "$baseline" ] || { echo incompatible; echo "no baseline $baseline" >"$work/$arch.report"; return; }
  abidiff "$baseline" "$work/$arch.abi" >"$work/$arch.report" 2>&1 || status=$?
  if [ $status -eq 0 ]; then echo none; return; fi
  if [ $((status & 3)) -ne 0 ]; then fail "abidiff failed (status $status)" "$work/$arch.report"; fi
  # Anything but added functions and variables counts as incompatible: removed or changed
  # exports and symbols, a changed SONAME or architecture.
  if [ $((status & 8)) -eq 0 ] &&
     ! grep -E 'changes summary:' "$work/$arch.report" | grep -qE '(^|[^0-9])[1-9][0-9]* (Removed|Changed)' &&
     ! grep -qiE '^(SONAME|ELF architecture|architecture) changed' "$work/$arch.report"; then
    echo additions
  else
    echo incompatible
  fi
}

bash scripts/package.sh --build-only --arch all
declare -A kind
overall=none
for arch in "${arches[@]}"; do
  dump "$arch"
  kind[$arch]=$(classify "$arch")
  case ${kind[$arch]} in
    incompatible) overall=incompatible ;;
    additions) [ $overall = none ] && overall=additions ;;
  esac
done

baseline_version=$(cat abi/version 2>/dev/null || echo 0.0.0)
IFS=. read -r base_major base_minor _ <<<"$baseline_version"
version=$(project_version)
IFS=. read -r major minor patch <<<"$version"

if [ $update = 0 ]; then
  status=0
  for arch in "${arches[@]}"; do
    case ${kind[$arch]} in
      none) echo "abi-check: $arch: the interface matches abi/libquenver-$arch.abi" ;;
      additions)
        cat "$work/$arch.report"
        echo "abi-check: $arch: exports added, not yet in the baseline (report above). They pass, but nothing"
        echo "  keeps them until they are recorded: run 'bash scripts/abi-check.sh --update' (it raises the"
        echo "  minor version, as additions need, and rewrites abi/) and commit abi/, CMakeLists.txt and"
        echo "  packaging/debian/changelog with the change." ;;
      incompatible)
        cat "$work/$arch.report" >&2
        echo "abi-check: $arch: the exported interface changed incompatibly against abi/libquenver-$arch.abi" >&2
        echo "  (report above): an export removed or changed, or a public record's layout changed." >&2
        echo "  If that is not meant, restore the interface. If it is, run 'bash scripts/abi-check.sh --update'" >&2
        echo "  (it raises the major version, which is the SONAME: libquenver.so.$((base_major + 1)), package" >&2
        echo "  libquenver$((base_major + 1)), and rewrites abi/ for both architectures) and commit abi/," >&2
        echo "  CMakeLists.txt and packaging/debian/changelog in the same commit as the change." >&2
        status=1 ;;
    esac
  done
  if [ $status = 0 ] && [ "$major.$minor" != "$base_major.$base_minor" ] && [ $overall = none ]; then
    echo "abi-check: note: CMakeLists.txt is at $version, the baselines at $baseline_version (abi/version)"
  fi
  exit $status
fi

# ---- --update: the version the rule asks for, then the baselines from a build at that version
case $overall in
  incompatible) need_major=$((base_major + 1)) need_minor=0 ;;
  additions) need_major=$base_major need_minor=$((base_minor + 1)) ;;
  none) need_major=$base_major need_minor=$base_minor ;;
esac
if [ ! -f abi/version ]; then
  need_major=$major need_minor=$minor   # the first baselines: the version as it is
fi
if [ "$major" -lt "$need_major" ] || { [ "$major" -eq "$need_major" ] && [ "$minor" -lt "$need_minor" ]; }; then
  new=$need_major.$need_minor.0
  echo "abi-check: $overall changes: version $version -> $new"
  sed -i -E "s/^(project\(quenver VERSION )$version/\1$new/" CMakeLists.txt
  [ "$(project_version)" = "$new" ] || fail "could not set the version in CMakeLists.txt"
  # Two lines of at most 80 columns, as Debian's changelog wants them.
  if [ $overall = incompatible ]; then
    what="  * ABI: incompatible interface changes: SONAME libquenver.so.$need_major,
    package libquenver$need_major (scripts/abi-check.sh --update)."
  else
    what="  * ABI: exports added, minor version raised
    (scripts/abi-check.sh --update)."
  fi
  changelog=packaging/debian/changelog
  maintainer=$(dpkg-parsechangelog -l $changelog -S Maintainer)
  { printf 'libquenver (%s) unstable; urgency=medium\n\n%s\n\n -- %s  %s\n\n' \
      "$new" "$what" "$maintainer" "$(date -R)"; cat $changelog; } >"$changelog.new"
  mv "$changelog.new" "$changelog"
  bash scripts/package.sh --build-only --arch all
  for arch in "${arches[@]}"; do dump "$arch"; done
  version=$new
fi
mkdir -p abi
for arch in "${arches[@]}"; do
  cp "$work/$arch.abi" "abi/libquenver-$arch.abi"
done
if [ -f abi/version ]; then
  what="changes against the old baselines: $overall"
else
  what="the first baselines"
fi
echo "$version" >abi/version
echo "abi-check: abi/ rewritten at version $version ($what)"
