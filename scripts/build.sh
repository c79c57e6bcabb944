#!/usr/bin/env bash
# Configures and builds both presets: x86 (shipped) and x64 (tested under Wine).
set -euo pipefail
cd "$(dirname "$0")/.."
for preset in x86 x64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
