#!/usr/bin/env bash
# Installs what the build needs beyond a C++ toolchain with CMake and GoogleTest.
# Everything here is optional for the library; the command-line tools need libpng and OpenSSL's
# libcrypto (PNG pictures, MD5s), and libjpeg lets the encoder read JPEG photos; clang with its
# sanitizer runtimes and libFuzzer, valgrind and clang-format serve the checks in CI. As root installs what
# is missing; otherwise, or when that fails, says what is missing and exits 0 all the same.
set -u
cd "$(dirname "$0")/.."
source scripts/lib.sh
missing=()
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v g++ >/dev/null 2>&1 || missing+=(g++)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
[ -f /usr/include/jpeglib.h ] || missing+=(libjpeg-dev)
[ -f /usr/include/png.h ] || missing+=(libpng-dev)
[ -f /usr/include/openssl/evp.h ] || missing+=(libssl-dev)
command -v valgrind >/dev/null 2>&1 || missing+=(valgrind)
command -v clang-format >/dev/null 2>&1 || missing+=(clang-format)
if ! command -v clang++ >/dev/null 2>&1; then
  missing+=(clang libclang-rt-dev)
elif [ ! -f "$(clang++ -print-resource-dir)/lib/linux/libclang_rt.fuzzer-$(uname -m).a" ]; then
  missing+=("libclang-rt-$(clang++ -dumpversion | cut -d. -f1)-dev")
fi
quenver_install optional "${missing[@]}"
