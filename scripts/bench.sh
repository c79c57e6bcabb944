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
