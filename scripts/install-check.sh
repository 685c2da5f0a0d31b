#!/usr/bin/env bash
# Installs a build into a scratch prefix and uses it as a package: the example (C) built through
# find_package and through pkg-config decodes the bundled sample, both without LD_LIBRARY_PATH,
# to the same pictures as quenver-dec; a C++ program includes the umbrella header.
#   scripts/install-check.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
sample=samples/pan-352x288.qvv
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix/usr" >/dev/null
work=$prefix/work
mkdir -p "$work"

# find_package: the example's own CMake project. CMake links it with an rpath to the library.
cmake -S examples -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix/usr" >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/example" "$sample" "$work/cmake.y4m" >/dev/null

# pkg-config: a plain compiler line. The prefix is not one the loader searches, so the link line
# carries an rpath to pkg-config's libdir; a standard prefix (/usr, /usr/local after ldconfig)
# needs none.
pc=$(dirname "$(find "$prefix/usr" -name quenver.pc | head -1)")
if command -v pkg-config >/dev/null; then
  cflags=$(PKG_CONFIG_PATH="$pc" pkg-config --cflags quenver)
  libs=$(PKG_CONFIG_PATH="$pc" pkg-config --libs quenver)
  libdir=$(PKG_CONFIG_PATH="$pc" pkg-config --variable=libdir quenver)
else
  cflags="-I$prefix/usr/include" libdir=$(dirname "$pc") libs="-L$libdir -lquenver"
fi
cc -std=c11 -Wall -Wextra -pedantic -Werror examples/example.c $cflags $libs -Wl,-rpath,"$libdir" -o "$work/pc-example"
"$work/pc-example" "$sample" "$work/pc.y4m" >/dev/null
cat > "$work/umbrella.cpp" <<'CPP'
#include <quenver/quenver.h>
int main() { return BriselAbs(-3) == 3 && QuenverVersion() == QUENVER_VERSION ? 0 : 1; }
CPP
c++ -std=c++17 -Wall -Wextra -Werror "$work/umbrella.cpp" $cflags $libs -Wl,-rpath,"$libdir" -o "$work/umbrella"
"$work/umbrella"

# Both examples wrote the same file, and it is quenver-dec's Y4M byte for byte (one header line).
cmp "$work/cmake.y4m" "$work/pc.y4m"
example_md5=$(bash scripts/y4m-md5.sh "$work/cmake.y4m")
dec=$prefix/usr/bin/quenver-dec
"$dec" --quiet "$sample" -o "$work/dec.y4m"
cmp "$work/cmake.y4m" "$work/dec.y4m"
dec_md5=$("$dec" --md5 "$sample")
"$prefix/usr/bin/quenver-enc" --version >/dev/null
if [ "$example_md5" != "$dec_md5" ]; then
  echo "install check: example decodes $sample to $example_md5, quenver-dec to $dec_md5"
  exit 1
fi
echo "install check: example built with find_package and pkg-config, ran without LD_LIBRARY_PATH, MD5 $example_md5 as quenver-dec"
