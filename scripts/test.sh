#!/usr/bin/env bash
# One command: install what is missing, build both presets, run the tests under
# Wine (and Xvfb when there is no display): the x86-64 build's under the host's
# Wine, the shipped 32-bit build's under 32-bit Wine in an emulated i386 root
# (scripts/setup-x86.sh prepares it: minutes the first time, seconds after).
#   scripts/test.sh [x64|x86] [ctest arguments]     x64 or x86 alone: only that build's tests
#   scripts/test.sh x64 -R Velqua                    the quick loop: one subsystem on one build
set -euo pipefail
HEX_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$HEX_ROOT"
builds=(x64 x86)
case "${1:-}" in x64|x86) builds=("$1"); shift ;; esac
scripts/setup.sh
# This tree's 32-bit Wine left by an interrupted run would hold the route that set-up may replace.
case " ${builds[*]} " in *" x86 "*) { scripts/wine32.sh --stop || true; } 2>/dev/null; scripts/setup-x86.sh ;; esac
# The x86-64 set reads the 32-bit tree too (the release zips of both): a whole
# set builds both; a chosen few tests (ctest arguments) only their own build.
if [ $# -eq 0 ]; then scripts/build.sh x86 x64; else scripts/build.sh "${builds[@]}"; fi
started32=""
# Every step of the clean-up runs, whatever the one before it did (the trap runs under set -e).
# Set before anything starts, so that an interrupted run leaves nothing behind.
cleanup() {
  if [ -n "$started32" ]; then scripts/wine32.sh --stop || true; fi
  if type wineenvstop >/dev/null 2>&1; then wineenvstop || true; fi
}
trap cleanup EXIT
# Wine's error channel stays open in test runs: Wine reports a process it ends
# during its start-up (a page it cannot place at its fixed address: an error, then exit code 1)
# on that channel only, so a failing test's output then says why.
export WINEDEBUG="${WINEDEBUG:--all,err+all}"
. scripts/wine-env.sh
trap cleanup EXIT   # wine-env.sh traps its own stop; this one stops both Wines
status=0
for build in "${builds[@]}"; do
  if [ "$build" = x86 ]; then
    echo "x86: the viewers' 1000-frame ending runs on x64 only: the 32-bit dorvast draws 0.6 frames a second at best under emulation (1000 frames: about 30 minutes)"
    started32=1
    scripts/wine32.sh --start
  fi
  junit="$HEX_ROOT/build/$build/ctest-junit.xml"
  rm -f "$junit"
  began=$SECONDS
  # setarch -R: the host's Wine, which both sets start, with a fixed layout (see wine-env.sh).
  setarch -R ctest --preset "$build" -j2 --output-junit "$junit" "$@" || status=$?
  # Where the set's time went: any test far over its own work.
  [ ! -f "$junit" ] || python3 scripts/testgaps.py "$junit" "$build" $((SECONDS - began)) || true
  echo "$build: load average at the end of the set: $(cut -d' ' -f1-3 /proc/loadavg)"
done
exit $status
