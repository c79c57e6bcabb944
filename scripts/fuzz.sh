#!/usr/bin/env bash
# A long fuzz campaign on Velqua's template path: N mutated templates run
# through the generator's run in-process, in batches of worker processes.
#   scripts/fuzz.sh [x64|x86] N [SEED]
# Prints a progress line, then how many cases fell in each class, the
# platform faults (the loader misreading a valid template) by kind and every
# fault of the run; each one's template is kept in run/fuzz-faults/seed-SEED/
# (emptied when the same campaign runs again). Exit code 1 when the run had a
# fault, 2 on bad arguments.
# x64 (the default) runs under the host's Wine; x86 is the shipped 32-bit
# build, emulated (scripts/setup-x86.sh): tens of times slower.
set -euo pipefail
HEX_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$HEX_ROOT"
build=x64
case "${1:-}" in x64|x86) build="$1"; shift ;; esac
usage() {
  echo "usage: scripts/fuzz.sh [x64|x86] N [SEED]   (N and SEED: decimal digits, N not 0)" >&2
  exit 2
}
# Refused before anything is built, removed or created: SEED names the
# campaign's fault folder, so "../x" would empty a folder outside it.
# At most 19 digits: every such number fits the worker's 64-bit count.
decimal() { [[ "$1" =~ ^[0123456789]{1,19}$ ]]; }
{ [ $# -ge 1 ] && [ $# -le 2 ]; } || usage
count="$1"
seed="${2-1}" # an empty SEED is refused, not taken for the default
decimal "$count" && decimal "$seed" && [[ "$count" =~ [123456789] ]] || usage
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
  . "$HEX_ROOT/scripts/wine-env.sh" --settings
  trap 'wineenvstop x86' EXIT
  wineenvstart x86
else
  . "$HEX_ROOT/scripts/wine-env.sh"
  trap wineenvstop EXIT
fi
hexwine "$build" velqua_fuzz.exe "$count" "$seed" "$winfaults" | tr -d '\r' || code=$?
rmdir "$faults" 2>/dev/null || echo "fault templates and their list (faults.txt): $faults"
exit $code
