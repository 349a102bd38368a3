#!/usr/bin/env bash
# Unpacks Debian's libpng source package, with Debian's patches, into
# build/win64-deps/libpng for the Windows tool's build (Debian ships zlib for
# mingw-w64 but no libpng). Uses apt with a source list of its own under
# build/win64-deps/apt, so the machine's apt configuration stays as it is.
# Does nothing when the tree is there already.
set -euo pipefail
cd "$(dirname "$0")/.."
deps=build/win64-deps
[ -f "$deps/libpng/png.h" ] && exit 0

apt_dir="$PWD/$deps/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache"
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
echo "deb-src http://deb.debian.org/debian $codename main" >"$apt_dir/sources.list"
options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/none"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
echo "Fetching the libpng source package"
apt-get "${options[@]}" update -qq
rm -rf "$deps/source" "$deps/libpng"
mkdir -p "$deps/source"
(cd "$deps/source" && apt-get "${options[@]}" source --download-only -qq libpng1.6 2>/dev/null)
# apt checked the files against the signed source index; dpkg-source only
# notes that it has no keyring to check the .dsc signature again.
dpkg-source -x "$deps"/source/libpng1.6_*.dsc "$deps/libpng" >"$deps/dpkg-source.log" 2>&1
[ -f "$deps/libpng/png.h" ]
