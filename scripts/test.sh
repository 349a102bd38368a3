#!/usr/bin/env bash
# Builds and runs every test on every target: native x86-64, native under
# AddressSanitizer and UndefinedBehaviorSanitizer, 32-bit Linux under qemu,
# the 32-bit Windows DLL's checks, the DLL loaded by wine included, and the
# 64-bit Windows tool under 64-bit wine against the Linux tool. Installs
# whatever is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

# The 32-bit wine prefix takes minutes to create under qemu and needs nothing
# built: it is made in the background while the other targets build and
# test. The DLL's step below waits for it; whatever went wrong there, that
# step meets again and reports.
# In a process group of its own, so that a failed step stops it too.
mkdir -p build
setsid --wait scripts/test-dll-under-wine.sh --prepare >build/wine-prepare-step.txt 2>&1 &
wine_prefix_job=$!
trap 'kill -- -"$wine_prefix_job" 2>/dev/null || true' EXIT

jobs=$(nproc)
run_target() {
  local name=$1 dir=$2
  shift 2
  echo "=== $name ==="
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  ninja -C "$dir" >/dev/null
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

run_target "x86-64" build/native
run_target "x86-64 with ASan+UBSan" build/sanitize -DZELVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_target "i686 under qemu" build/i686 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake
run_target "i686 Windows DLL" build/mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
echo "=== x86-64 Windows tool (built here, tested under wine64 below) ==="
cmake -S . -B build/win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake >/dev/null
ninja -C build/win64 >/dev/null
echo "=== x86-64 Windows tool under a Windows loader (wine64) ==="
# Bounded: under a minute, and about a minute more when the wine prefix is new.
timeout 900 scripts/test-tool-under-wine64.sh
# Before the DLL's step, which may still wait for the prefix: a first boot
# under qemu that fails part way and the second that completes it took 27
# minutes beside the builds once.
echo "=== zelvane tool: fuzzing and ThreadSanitizer ==="
scripts/test-tool.sh
echo "=== i686 Windows DLL under a Windows loader (wine) ==="
wait "$wine_prefix_job" || true
scripts/test-dll-under-wine.sh
echo "All targets passed."
