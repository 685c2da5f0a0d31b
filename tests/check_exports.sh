#!/usr/bin/env bash
# Fails when the shared library exports a dynamic symbol outside the public interface, or when
# a name that must stay unmangled is missing.
#   check_exports.sh libquenver.so allowed-names.txt [nm]
set -euo pipefail
lib=$1
allowed=$2
nm=${3:-nm}
status=0
# The defined dynamic symbols, read once: as linked (mangled) and demangled.
raw=$("$nm" -D --defined-only "$lib" | awk '{print $3}')
demangled=$("$nm" -DC --defined-only "$lib")
while IFS= read -r symbol; do
  case "$symbol" in _init|_fini|_edata|_end|__bss_start) continue ;; esac
  # clang's -fsanitize=function gives every function type a typeinfo object of default
  # visibility; such objects name no interface and exist only in sanitizer builds.
  case "$symbol" in "typeinfo for "*")"|"typeinfo name for "*")") continue ;; esac
  name=${symbol#vtable for }
  name=${name#typeinfo for }
  name=${name#typeinfo name for }
  name=${name%%(*}
  name=${name%%::*}
  name=${name##* }
  if ! grep -qx "$name" "$allowed"; then
    echo "unexpected export: $symbol"
    status=1
  fi
done < <(awk '{ $1 = ""; $2 = ""; sub(/^  /, ""); print }' <<<"$demangled")
for plain in RegisterComponents ClipPackedShorts BriselAbs AddIn8x8PlainCopyAligned AddIn8x8PlainCopyUnAligned \
  AddIn8x8HorizInterpolate AddIn8x8VertInterpolateAligned AddIn8x8VertInterpolateUnaligned \
  AddIn8x8DiagonalInterpolate AddIn8x8PlainCopyAlignedZb AddIn8x8PlainCopyUnAlignedZb \
  AddIn8x8HorizInterpolateAlignedZb AddIn8x8HorizInterpolateUnalignedZb AddIn8x8VertInterpolateAlignedZb \
  AddIn8x8VertInterpolateUnAlignedZb AddIn8x8DiagonalInterpolateZb H263SetCpuMask DecompressSetCpuMask QuenverCpuFlags; do
  if ! grep -qx "$plain" <<<"$raw"; then
    echo "missing unmangled export: $plain"
    status=1
  fi
done
# The decompression API is exported with C linkage and keeps its first, C++-linkage symbols.
for name in DecompressOpen DecompressClose DecompressFrame DecompressGetFrameAttributes DecompressGetSettings \
  DecompressSetSettings DecompressSetAlpha; do
  if ! grep -qx "$name" <<<"$raw"; then
    echo "missing C-linkage export: $name"
    status=1
  fi
  if ! grep -qF " $name(" <<<"$demangled"; then
    echo "missing C++-linkage export: $name"
    status=1
  fi
done
[ $status -eq 0 ] && echo "exports: only the public interface"
exit $status
