#!/usr/bin/env bash
# Installs what the builds and tests need on a Debian 12 machine, only if
# something is missing, and unpacks libpng's source for the Windows tool
# (scripts/fetch-libpng-source.sh). Needs root (or sudo) when it has to
# install.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config file
  googletest libbenchmark-dev libzimg-dev
  g++-multilib qemu-user
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev dpkg-dev wine64 zip
  libpng-dev nlohmann-json3-dev ffmpeg clang libclang-rt-14-dev
  mate-backgrounds plasma-workspace-wallpapers
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

"$(dirname "$0")/fetch-libpng-source.sh"
