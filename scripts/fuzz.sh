#!/usr/bin/env bash
# A long fuzz campaign on Velqua's template path: N mutated templates run
# through the generator's run in-process, in batches of worker processes.
#   scripts/fuzz.sh [x64|x86] N [SEED]
# Prints a progress line, then how many cases fell in each class and every
# fault, whose template is kept in run/fuzz-faults/seed-SEED/ (emptied when
# the same campaign runs again). Exit code 1 when there was a fault.
# x64 (the default) runs under the host's Wine; x86 is the shipped 32-bit
# build, emulated (scripts/setup-x86.sh): tens of times slower.
set -euo pipefail
HEX_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$HEX_ROOT"
build=x64
case "${1:-}" in x64|x86) build="$1"; shift ;; esac
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: scripts/fuzz.sh [x64|x86] N [SEED]" >&2
  exit 2
fi
count="$1"
seed="${2:-1}"
scripts/setup.sh
[ "$build" = x86 ] && scripts/setup-x86.sh
cmake --preset "$build" >/dev/null
cmake --build --preset "$build" --target velqua_fuzz >/dev/null
faults="$HEX_ROOT/run/fuzz-faults/seed-$seed"
rm -rf "$faults"
mkdir -p "$faults"
winfaults="Z:$(printf '%s' "$faults" | tr / '\\')"
cd "build/$build/bin"
code=0
if [ "$build" = x86 ]; then
  trap '"$HEX_ROOT/scripts/wine32.sh" --stop' EXIT
  "$HEX_ROOT/scripts/wine32.sh" --start
  "$HEX_ROOT/scripts/wine32.sh" velqua_fuzz.exe "$count" "$seed" "$winfaults" | tr -d '\r' || code=$?
else
  . "$HEX_ROOT/scripts/wine-env.sh"
  trap wineenvstop EXIT
  wine velqua_fuzz.exe "$count" "$seed" "$winfaults" | tr -d '\r' || code=$?
fi
rmdir "$faults" 2>/dev/null || echo "fault templates and their list (faults.txt): $faults"
exit $code
