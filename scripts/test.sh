#!/usr/bin/env bash
# One command: install what is missing, build both presets, run every test
# under Wine (and Xvfb when there is no display).
set -euo pipefail
HEX_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$HEX_ROOT"
scripts/setup.sh
scripts/build.sh
. scripts/wine-env.sh
trap wineenvstop EXIT
ctest --preset x64 -j2 "$@"
