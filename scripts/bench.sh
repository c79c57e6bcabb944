#!/usr/bin/env bash
# Builds, then prints the benchmark figures under Wine.
set -euo pipefail
HEX_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$HEX_ROOT"
scripts/setup.sh
scripts/build.sh >/dev/null
. scripts/wine-env.sh
trap wineenvstop EXIT
cd build/x64/bin
wine cellora_bench.exe | tr -d '\r'
mkdir -p "$HEX_ROOT/run/bench"
cd "$HEX_ROOT/run/bench"
[ -f blank.bmp ] || python3 "$HEX_ROOT/samples/makeblank.py" blank.bmp
cp "$HEX_ROOT/build/x64/bin/"{velqua_bench.exe,cellora.dll} .
wine velqua_bench.exe | tr -d '\r'
cd "$HEX_ROOT/build/x64/bin"
wine plane_bench.exe | tr -d '\r'
wine cube_bench.exe | tr -d '\r'
