#!/usr/bin/env bash
# Loads build/mingw/zelvane.dll with a real Windows loader: the host-contract
# test program, built by the mingw target, runs under 32-bit wine (itself run
# by qemu-i386) and drives the DLL through raw host records. Sets up wine with
# scripts/install-wine.sh first. Bounded in time.
#
# Where this machine cannot run 32-bit wine at all, the step says so loudly
# and exits 0 (the other targets' tests still ran); once wine runs, a failed
# check, a crash or a hang of the test program exits non-zero.
#
#   --prepare                   only set up wine and create the prefix (no
#                               DLL needed): scripts/test.sh runs this in the
#                               background while the other targets build
#   ZELVANE_WINE_SECONDS=1500   time allowed for the run, the first one
#                               creates the wine prefix (6-15 minutes here)
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

skip() {
  echo
  echo "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!"
  echo "!! SKIPPED: zelvane.dll was NOT loaded by a Windows loader: $1"
  echo "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!"
  echo
  exit 0
}

prepare_only=false
[ "${1:-}" = "--prepare" ] && prepare_only=true
exe=build/mingw/tests/host_contract/host_contract_test.exe
dll=build/mingw/zelvane.dll
if ! $prepare_only; then
  [ -f "$exe" ] && [ -f "$dll" ] || { echo "test-dll-under-wine: build the mingw target first" >&2; exit 1; }
fi

scripts/install-wine.sh || skip "32-bit wine could not be set up on this machine (scripts/install-wine.sh failed)"

# Wine under qemu needs the guest address space reserved up front.
export WINEPREFIX="${WINEPREFIX:-$root/build/wine-prefix}" WINEDEBUG=-all QEMU_RESERVED_VA=0xc0000000 WINEARCH=win32
# Wine's helper processes (services, devices, the desktop) outlive the
# programs that started them, and under qemu some of them spin on a core for
# good: they are stopped once the test has run, the ones the server lets go
# of by their prefix.
stop_wine() {
  wineserver -k 2>/dev/null
  sleep 1
  local process
  for process in /proc/[0-9]*; do
    { tr '\0' ' ' <"$process/cmdline" | grep -q '/lib/wine/' &&
      tr '\0' '\n' <"$process/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX"; } 2>/dev/null &&
      kill -KILL "${process#/proc/}" 2>/dev/null
  done
  return 0
}
# Made by --prepare once wine has started and created the prefix.
prepared="$WINEPREFIX/.prepared-for-the-dll-test"
if $prepare_only; then
  mkdir -p build
  rm -f "$prepared"
  : >build/wine-prepare.txt
  # Under qemu the first boot of a new prefix sometimes fails part way (a
  # helper crashes) and a second one completes it; that second one is
  # better made here, beside the builds, than in the DLL's step.
  for attempt in 1 2; do
    echo "== wineboot, attempt $attempt" >>build/wine-prepare.txt
    if timeout "${ZELVANE_WINE_SECONDS:-1500}" wineboot --init >>build/wine-prepare.txt 2>&1; then
      touch "$prepared"
      exit 0
    fi
  done
  exit 1
fi
# The test program and the DLL side by side, so the loader finds the module by name.
run_dir=build/wine-run
rm -rf "$run_dir"
mkdir -p "$run_dir"
cp "$exe" "$dll" "$run_dir/"

echo "== the DLL under wine (prefix: ${WINEPREFIX#"$root"/})"
# Wine itself first: a machine where it cannot start is skipped, loudly.
# A prefix just prepared is not booted again: under qemu that takes as long
# as making it.
if [ -f "$prepared" ]; then
  rm -f "$prepared"
else
  timeout "${ZELVANE_WINE_SECONDS:-1500}" wineboot --init >"$run_dir/wineboot.txt" 2>&1 ||
    skip "wine did not start here (wineboot: $(tail -n 1 "$run_dir/wineboot.txt" 2>/dev/null))"
fi

# From here on every failure is the DLL's: a failed check, a crash or a hang.
log="$root/$run_dir/output.txt"
cd "$run_dir"
timeout 600 wine host_contract_test.exe zelvane.dll >"$log" 2>&1
status=$?
cd "$root"
stop_wine
cat "$log"
if [ $status -ne 0 ] || ! grep -q "^host contract: [0-9]* checks, 0 failed" "$log"; then
  echo "test-dll-under-wine: the host contract failed under wine (exit $status)" >&2
  exit 1
fi
echo "test-dll-under-wine: passed"
