#!/usr/bin/env bash
# Debian packages from the tree: libquenver0 (the shared library), libquenver-dev (headers, CMake
# package, pkg-config file) and quenver-tools (quenver-dec, quenver-enc, their manual pages), for
# amd64 and, cross-built, for armhf. Dependencies come from dpkg-shlibdeps; lintian checks each
# package and fails the script on an error.
#   scripts/package.sh [--arch amd64|armhf|all] [--build-only] [--no-lintian]
# Packages: build-pkg/debs/. Build trees: build-pkg/<arch>/cmake, Release with the distribution's
# hardening flags and debug info, unstripped (scripts/abi-check.sh reads their libraries; the
# packaged copies are stripped). The armhf tools link Debian's armhf libpng, libcrypto and
# libjpeg, unpacked with the libraries they need at run time into build-pkg/armhf-sysroot
# (apt-get download, nothing installed on the machine); a dpkg database written there lets
# dpkg-shlibdeps map them to their packages. Installs what is missing when run as root.
# Environment: JOBS (default: cores, at most 8).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
root=$PWD
out=$root/build-pkg
jobs=$(quenver_jobs)

arches=(amd64 armhf)
build_only=0
lintian=1
while [ $# -gt 0 ]; do
  case "$1" in
    --arch) shift; case "${1:-}" in all) arches=(amd64 armhf) ;; amd64|armhf) arches=("$1") ;;
              *) echo "package: --arch amd64, armhf or all" >&2; exit 2 ;; esac ;;
    --build-only) build_only=1 ;;
    --no-lintian) lintian=0 ;;
    *) echo "usage: scripts/package.sh [--arch amd64|armhf|all] [--build-only] [--no-lintian]" >&2; exit 2 ;;
  esac
  shift
done

say() { echo "package: $*"; }
fail() { quenver_fail "$@"; }

# ---- what the packaging needs from Debian
missing=()
for tool in cmake:cmake g++:g++ dpkg-shlibdeps:dpkg-dev help2man:help2man; do
  command -v "${tool%%:*}" >/dev/null 2>&1 || missing+=("${tool#*:}")
done
[ $lintian = 1 ] && ! command -v lintian >/dev/null 2>&1 && missing+=(lintian)
[ -f /usr/include/png.h ] || missing+=(libpng-dev)
[ -f /usr/include/openssl/evp.h ] || missing+=(libssl-dev)
[ -f /usr/include/jpeglib.h ] || missing+=(libjpeg-dev)
if [[ " ${arches[*]} " == *" armhf "* ]]; then
  command -v arm-linux-gnueabihf-g++ >/dev/null 2>&1 || missing+=(g++-arm-linux-gnueabihf)
  [ -f /usr/arm-linux-gnueabihf/include/stdio.h ] || missing+=(libc6-dev-armhf-cross)
  command -v qemu-arm >/dev/null 2>&1 || missing+=(qemu-user)
fi
quenver_install required "${missing[@]}"

changelog=$root/packaging/debian/changelog
version=$(dpkg-parsechangelog -l "$changelog" -S Version)
maintainer=$(dpkg-parsechangelog -l "$changelog" -S Maintainer)
export SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$changelog" -S Timestamp)
project_version=$(sed -nE 's/^project\(quenver VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
if [ "$version" != "$project_version" ]; then
  fail "packaging/debian/changelog is at $version, CMakeLists.txt at $project_version: add a changelog entry for $project_version"
fi
soversion=${project_version%%.*}
minor=$(cut -d. -f2 <<<"$project_version")
libpkg=libquenver$soversion

# ---- armhf: Debian's runtime and -dev packages of what the tools link, unpacked
sysroot=$out/armhf-sysroot
sysroot_packages=(libc6 libgcc-s1 libstdc++6 zlib1g zlib1g-dev libpng16-16 libpng-dev libssl3 libssl-dev
  libjpeg62-turbo libjpeg62-turbo-dev)
make_sysroot() {
  [ -f "$sysroot/.complete" ] && return 0
  rm -rf "$sysroot"
  mkdir -p "$sysroot/debs" "$sysroot/var/lib/dpkg/info" "$sysroot/var/lib/dpkg/updates"
  local names=("${sysroot_packages[@]/%/:armhf}")
  quenver_download "$sysroot/debs" "${names[@]}"
  local admin=$sysroot/var/lib/dpkg deb control package name
  echo 1 >"$admin/info/format"
  : >"$admin/status"
  control=$(mktemp -d)
  for deb in "$sysroot"/debs/*.deb; do
    dpkg-deb -x "$deb" "$sysroot"
    rm -rf "$control" && dpkg-deb -e "$deb" "$control"
    package=$(dpkg-deb -f "$deb" Package)
    name=$package
    [ "$(dpkg-deb -f "$deb" Multi-Arch)" = same ] && name=$package:armhf
    { cat "$control/control"; echo "Status: install ok installed"; echo; } >>"$admin/status"
    # The database lists each file where it lies in the sysroot, which is where dpkg-shlibdeps
    # finds the libraries.
    dpkg-deb -c "$deb" | awk '{print $6}' | sed -e "s|^\./|$sysroot/|" -e 's|/$||' -e "s|^\.\$|$sysroot|" \
      >"$admin/info/$name.list"
    for file in shlibs symbols; do
      [ -f "$control/$file" ] && cp "$control/$file" "$admin/info/$name.$file"
    done
  done
  rm -rf "$control"
  # Links to absolute paths (zlib1g-dev's libz.so) point into the sysroot, or the link would
  # miss the shared library and take the static archive.
  local link
  find "$sysroot" -type l -lname '/*' | while read -r link; do
    ln -sfn "$sysroot$(readlink "$link")" "$link"
  done
  touch "$sysroot/.complete"
}

# ---- one architecture: build, stage, split, package
build_arch() {
  local arch=$1 multiarch cross=() b
  multiarch=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
  b=$out/$arch
  # The distribution's flags (hardening, -g, the build path mapped away); CMake's Release flags
  # come after them, so the optimisation stays the project's.
  # All hardening features, bindnow (full RELRO) too; 64-bit file offsets, so that the 32-bit
  # tools read and stat inputs above 2 GiB (raw Y4M video reaches that).
  flags() {
    DEB_HOST_ARCH=$arch DEB_BUILD_OPTIONS= DEB_BUILD_MAINT_OPTIONS="hardening=+all future=+lfs" \
      dpkg-buildflags --get "$1" 2>/dev/null
  }
  local cxxflags ldflags
  cxxflags="$(flags CPPFLAGS) $(flags CXXFLAGS)"
  ldflags=$(flags LDFLAGS)
  if [ "$arch" = armhf ]; then
    make_sysroot
    cross=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/arm-linux-gnueabihf.cmake"
      -DCMAKE_FIND_ROOT_PATH="$sysroot" -DCMAKE_LIBRARY_ARCHITECTURE="$multiarch")
    # The -dev packages' architecture-specific headers (OpenSSL's configuration, jconfig.h), and
    # the libraries' own dependencies (zlib) for the link.
    cxxflags+=" -idirafter $sysroot/usr/include/$multiarch"
    ldflags+=" -Wl,-rpath-link,$sysroot/usr/lib/$multiarch -Wl,-rpath-link,$sysroot/lib/$multiarch"
  fi
  say "building for $arch"
  cmake -S "$root" -B "$b/cmake" "${cross[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR="lib/$multiarch" -DCMAKE_SKIP_INSTALL_RPATH=ON \
    -DQUENVER_BUILD_TESTS=OFF -DQUENVER_BUILD_TOOLS=ON \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
  cmake --build "$b/cmake" -j "$jobs" --target quenver quenver-dec quenver-enc >/dev/null
  [ $build_only = 1 ] && return 0

  # Everything cmake installs goes into exactly one package; a file left over fails the build.
  local stage=$b/stage p=$b/deb
  rm -rf "$stage" "$p"
  DESTDIR=$stage cmake --install "$b/cmake" >/dev/null
  take() {  # take PACKAGE PATH...: move staged paths into the package's tree
    local package=$1 path
    shift
    for path in "$@"; do
      [ -e "$stage/$path" ] || [ -L "$stage/$path" ] || fail "$path was not installed"
      mkdir -p "$(dirname "$p/$package/$path")"
      mv "$stage/$path" "$p/$package/$path"
    done
  }
  local libdir=usr/lib/$multiarch
  take "$libpkg" "$libdir/libquenver.so.$soversion" "$libdir/libquenver.so.$project_version"
  take libquenver-dev usr/include/quenver "$libdir/libquenver.so" "$libdir/cmake/quenver" "$libdir/pkgconfig/quenver.pc"
  take quenver-tools usr/bin/quenver-dec usr/bin/quenver-enc
  local left
  left=$(find "$stage" ! -type d)
  [ -z "$left" ] || fail "installed files in no package: ${left//$stage/}"

  # Stripped as dh_strip does: debug info stays in the build tree.
  local strip=strip
  [ "$arch" = armhf ] && strip=arm-linux-gnueabihf-strip
  $strip --remove-section=.comment --remove-section=.note --strip-unneeded "$p/$libpkg/$libdir/libquenver.so.$project_version"
  $strip --remove-section=.comment --remove-section=.note "$p/quenver-tools/usr/bin/"*

  # Manual pages from the tools' --help and --version (armhf: the tools run under qemu-arm).
  local man=$p/quenver-tools/usr/share/man/man1 wrap=$b/help2man tool
  mkdir -p "$man" "$wrap"
  # help2man takes a synopsis from "Usage:" lines; the tools print "usage:".
  local run=
  [ "$arch" = armhf ] && run="qemu-arm -L $sysroot -E LD_LIBRARY_PATH=$b/cmake"
  for tool in quenver-dec quenver-enc; do
    printf '#!/bin/sh\nset -e\n%s %s "$@" | sed "s/^usage:/Usage:/"\n' "$run" "$b/cmake/tools/$tool" >"$wrap/$tool"
    chmod +x "$wrap/$tool"
  done
  help2man --no-info --name="decode Quenver video streams to Y4M, I420 or PNG, print MD5s and inspect them" \
    "$wrap/quenver-dec" >"$man/quenver-dec.1"
  help2man --no-info --name="encode a Y4M video or a pan across a still picture as a Quenver stream" \
    "$wrap/quenver-enc" >"$man/quenver-enc.1"
  gzip -9n "$man"/*.1

  local package doc
  for package in "$libpkg" libquenver-dev quenver-tools; do
    doc=$p/$package/usr/share/doc/$package
    mkdir -p "$doc" "$p/$package/DEBIAN"
    cp "$root/packaging/debian/copyright" "$doc/copyright"
    gzip -9nc "$changelog" >"$doc/changelog.gz"
  done
  find "$p" -type d -exec chmod 0755 {} +
  find "$p" -type f -exec chmod 0644 {} +
  chmod 0755 "$p/quenver-tools/usr/bin/"*

  # Additions to the interface raise the minor version (scripts/abi-check.sh), so a program
  # built against MAJOR.MINOR needs at least that version.
  echo "libquenver $soversion $libpkg (>= $soversion.$minor)" >"$p/$libpkg/DEBIAN/shlibs"
  echo "activate-noawait ldconfig" >"$p/$libpkg/DEBIAN/triggers"

  # dpkg-shlibdeps reads debian/control; the library is found in its package's tree (-S) and,
  # for armhf, Debian's libraries in the sysroot through the database written there.
  printf 'Source: libquenver\n\nPackage: %s\nArchitecture: any\n\nPackage: quenver-tools\nArchitecture: any\n' "$libpkg" \
    >"$p/control" && mkdir -p "$p/debian" && mv "$p/control" "$p/debian/control"
  local shlibdeps=(dpkg-shlibdeps -O "-S$p/$libpkg" "-l$p/$libpkg/$libdir")
  if [ "$arch" = armhf ]; then
    shlibdeps+=("--admindir=$sysroot/var/lib/dpkg" "-l$sysroot/usr/lib/$multiarch" "-l$sysroot/lib/$multiarch")
  fi
  depends_of() {
    (cd "$p" && DEB_HOST_ARCH=$arch "${shlibdeps[@]}" "$@" 2>"$p/shlibdeps.log") | sed -n 's/^shlibs:Depends=//p'
    if grep -q . "$p/shlibdeps.log"; then fail "dpkg-shlibdeps complained ($arch)" "$p/shlibdeps.log"; fi
  }
  local lib_depends tools_depends
  lib_depends=$(depends_of -e"$p/$libpkg/$libdir/libquenver.so.$project_version")
  tools_depends=$(depends_of -e"$p/quenver-tools/usr/bin/quenver-dec" -e"$p/quenver-tools/usr/bin/quenver-enc")
  [ -n "$lib_depends" ] && [[ "$tools_depends" == *"$libpkg (>= "* ]] || fail "dependencies not found ($arch)"
  rm -rf "$p/debian" "$p/shlibdeps.log"

  control() {  # control PACKAGE FIELDS...: the control file, with the size of the package's files
    local package=$1
    shift
    {
      echo "Package: $package"
      echo "Source: libquenver"
      echo "Version: $version"
      echo "Architecture: $arch"
      echo "Maintainer: $maintainer"
      echo "Installed-Size: $(du -sk --exclude=DEBIAN "$p/$package" | cut -f1)"
      printf '%s\n' "$@"
    } >"$p/$package/DEBIAN/control"
    (cd "$p/$package" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$p/$package/DEBIAN/md5sums"
  }
  control "$libpkg" "Depends: $lib_depends" "Multi-Arch: same" "Section: libs" "Priority: optional" \
    "Description: Quenver video decompressor (shared library)" \
    " libquenver decodes the Quenver bitstream, an H.263-derived video format, into" \
    " YUV 4:2:0 pictures and converts them to 32-bit BGRA and 16-bit pixels. It is a" \
    " decompressor plug-in for a host media framework (loaded through" \
    " RegisterComponents) and a library for programs of their own (the decompression" \
    " API, callable from C and C++)." \
    " ." \
    " This package holds the shared library."
  control libquenver-dev "Depends: $libpkg (= $version)" "Multi-Arch: same" "Section: libdevel" "Priority: optional" \
    "Description: Quenver video decompressor (development files)" \
    " libquenver decodes the Quenver bitstream, an H.263-derived video format, into" \
    " YUV 4:2:0 pictures and converts them to 32-bit BGRA and 16-bit pixels." \
    " ." \
    " This package holds the headers (the decompression API as C11 and C++; the" \
    " host binding and the exported kernels as C++), the CMake package" \
    " (find_package(quenver) gives quenver::quenver) and the pkg-config file."
  control quenver-tools "Depends: $tools_depends" "Multi-Arch: foreign" "Section: video" "Priority: optional" \
    "Description: Quenver video decoder and encoder (command-line tools)" \
    " quenver-dec decodes a Quenver stream (a .qvv file or a raw elementary stream)" \
    " to Y4M, raw I420 or PNG pictures, prints MD5s for comparing builds and shows" \
    " what each picture and macroblock holds. quenver-enc encodes a Y4M video, or a" \
    " pan across a JPEG, PNG or PPM/PGM picture, at a fixed quantiser or a bit rate."

  mkdir -p "$out/debs"
  for package in "$libpkg" libquenver-dev quenver-tools; do
    rm -f "$out/debs/${package}_"*"_$arch.deb"
    dpkg-deb --root-owner-group -Zxz --build "$p/$package" "$out/debs/${package}_${version}_$arch.deb" >/dev/null
  done
  say "$arch: $(cd "$out/debs" && ls ./*_"$arch".deb | sed 's|^\./||' | tr '\n' ' ')"
}

for arch in "${arches[@]}"; do
  build_arch "$arch"
done
[ $build_only = 1 ] && exit 0

if [ $lintian = 1 ]; then
  debs=()
  for arch in "${arches[@]}"; do
    debs+=("$out/debs/"*_"$version"_"$arch".deb)
  done
  say "lintian"
  lintian --fail-on error,warning --profile debian "${debs[@]}" || fail "lintian found errors or warnings"
fi
say "done: $out/debs"
