#!/usr/bin/env bash
# Installs, through apt, whatever the build and the tests need and this machine lacks.
set -euo pipefail
packages=(cmake ninja-build g++-mingw-w64-i686 g++-mingw-w64-x86-64 mingw-w64-i686-dev mingw-w64-x86-64-dev
          wine wine64 xvfb xauth x11-utils libgl1-mesa-dri libglx-mesa0 googletest imagemagick python3
          llvm clang lld
          gcc debian-archive-keyring)   # these two for the 32-bit route: scripts/setup-x86.sh
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
