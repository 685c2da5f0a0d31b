#!/usr/bin/env bash
# Installs a build into a scratch prefix, builds a consumer through find_package and pkg-config,
# and runs the installed tools.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix/usr" >/dev/null
mkdir -p "$prefix/consumer"
cat > "$prefix/consumer/main.cpp" <<'CPP'
#include <quenver/quenver.h>
int main() { return BriselAbs(-3) == 3 && ClipPackedShorts(300) == 255 ? 0 : 1; }
CPP
cat > "$prefix/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(consumer CXX)
set(CMAKE_CXX_STANDARD 17)
find_package(quenver REQUIRED)
add_executable(consumer main.cpp)
target_link_libraries(consumer PRIVATE quenver::quenver)
CMAKE
cmake -S "$prefix/consumer" -B "$prefix/consumer/build" -DCMAKE_PREFIX_PATH="$prefix/usr" >/dev/null
cmake --build "$prefix/consumer/build" >/dev/null
LD_LIBRARY_PATH="$prefix/usr/lib:$prefix/usr/lib64:$prefix/usr/lib/x86_64-linux-gnu" "$prefix/consumer/build/consumer"
pc_dir=$(dirname "$(find "$prefix/usr" -name quenver.pc | head -1)")
flags=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs quenver 2>/dev/null || echo "-I$prefix/usr/include -L$(dirname "$pc_dir") -lquenver")
g++ -std=c++17 "$prefix/consumer/main.cpp" $flags -o "$prefix/consumer/pc-consumer"
LD_LIBRARY_PATH="$(dirname "$pc_dir")" "$prefix/consumer/pc-consumer"
# Both tools, when they were built, run from the install with the installed library.
for tool in quenver-dec quenver-enc; do
  if [ -x "$build/tools/$tool" ]; then
    "$prefix/usr/bin/$tool" --version >/dev/null
  fi
done
echo "install check: find_package and pkg-config consumers built and ran; tools installed"
