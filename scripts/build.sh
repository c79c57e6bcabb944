#!/usr/bin/env bash
# Configures and builds the presets named (default both): x86 (shipped) and x64 (tested under Wine).
#   scripts/build.sh [x86] [x64]
set -euo pipefail
cd "$(dirname "$0")/.."
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(x86 x64)
for preset in "${presets[@]}"; do
  case "$preset" in x86|x64) ;; *) echo "usage: scripts/build.sh [x86] [x64]" >&2; exit 2 ;; esac
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
