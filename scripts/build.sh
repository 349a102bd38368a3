#!/usr/bin/env bash
# Builds all four targets (native x86-64 Linux with the zelvane tool, 32-bit
# Linux, the 32-bit Windows DLL and the 64-bit Windows tool), installing
# whatever is missing first, packs the Windows release zip, then runs the
# tool's demo: a synthetic interlaced clip with a misaligned bottom field,
# corrected, with a before/after PNG in build/demo.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

configure_and_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  ninja -C "$dir" >/dev/null
}

configure_and_build build/native
configure_and_build build/i686 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake
configure_and_build build/mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
configure_and_build build/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
release_zip=$(scripts/package-windows.sh)

echo "Built:"
echo "  32-bit Windows plug-in:   build/mingw/zelvane.dll"
echo "  32-bit Linux module:      build/i686/zelvane.so"
echo "  Linux tool:               build/native/tools/zelvane"
echo "  64-bit Windows tool:      build/win64/tools/zelvane.exe"
echo "  Windows release package:  $release_zip"
echo
echo "Demo:"
build/native/tools/zelvane demo build/demo
