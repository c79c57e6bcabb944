#!/usr/bin/env bash
# The release command: installs what is missing, builds both presets and has
# CPack zip each one's install tree into dist/:
#   dist/hexcells-<version>-win32.zip   the shipped 32-bit x86 build
#   dist/hexcells-<version>-win64.zip   the same for x86-64
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh >/dev/null
mkdir -p dist
for preset in x86 x64; do
  rm -f build/$preset/package/*.zip
  cpack -G ZIP --config build/$preset/CPackConfig.cmake >/dev/null
  for zip in build/$preset/package/*.zip; do
    cp "$zip" dist/
    echo "wrote dist/$(basename "$zip")"
  done
done
