#!/usr/bin/env bash
# Writes build/release/zelvane-VERSION-windows.zip: the 32-bit plug-in
# (build/mingw/zelvane.dll), the 64-bit tool (build/win64/tools/zelvane.exe)
# and README.txt for Windows users (docs/windows-readme.txt, with CR LF line
# ends and a byte-order mark, so that every Notepad shows it right). Run after
# both builds; scripts/build.sh does.
set -euo pipefail
cd "$(dirname "$0")/.."
dll=build/mingw/zelvane.dll
exe=build/win64/tools/zelvane.exe
[ -f "$dll" ] && [ -f "$exe" ] || { echo "package-windows: build build/mingw and build/win64 first" >&2; exit 1; }
version=$(sed -n 's/^project(zelvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package-windows: no version in CMakeLists.txt" >&2; exit 1; }

stage=build/release/zelvane-$version-windows
zip_file=$stage.zip
rm -rf "$stage" "$zip_file"
mkdir -p "$stage"
cp "$dll" "$exe" "$stage/"
{
  printf '\xef\xbb\xbf'
  sed 's/$/\r/' docs/windows-readme.txt
} >"$stage/README.txt"
# The files at the top of the archive, with fixed times, so that a rebuild of
# the same files gives the same archive.
touch -d "@$(git log -1 --format=%ct 2>/dev/null || echo 0)" "$stage"/*
(cd "$stage" && zip -q -X -D "../$(basename "$zip_file")" zelvane.dll zelvane.exe README.txt)
rm -rf "$stage"
echo "$zip_file"
