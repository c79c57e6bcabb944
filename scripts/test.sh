#!/usr/bin/env bash
# One command: install what is missing, build both presets, run the tests under
# Wine (and Xvfb when there is no display): the x86-64 build's under the host's
# Wine, the shipped 32-bit build's under 32-bit Wine in an emulated i386 root
# (scripts/setup-x86.sh prepares it: minutes the first time, seconds after).
#   scripts/test.sh [x64|x86] [ctest arguments]     x64 or x86 alone: only that build's tests
#   scripts/test.sh x64 -R Velqua                    the quick loop: one subsystem on one build
#   scripts/test.sh x86 -R '^Suite\.Case$'           one case alone, in a process of its own
#   scripts/test.sh x86 -R '^velqua_test$|^Velqua'    a program's run with its cases, one process
set -euo pipefail
HEX_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$HEX_ROOT"
builds=(x64 x86)
case "${1:-}" in x64|x86) builds=("$1"); shift ;; esac
scripts/setup.sh
x86=""
case " ${builds[*]} " in *" x86 "*) x86=1 ;; esac
prepare="" start32="" started32=""   # the jobs that prepare the 32-bit route and start this tree's Wine
# Every step of the clean-up runs, whatever the one before it did (the trap runs under set -e).
# Set before anything starts, so that an interrupted run leaves nothing behind.
cleanup() {
  # The jobs end by themselves; a Wine they started is stopped after them.
  if [ -n "$start32" ]; then wait "$start32" 2>/dev/null || true; fi
  if [ -n "$prepare" ]; then wait "$prepare" 2>/dev/null || true; fi
  if [ -n "$started32" ]; then wineenvstop x86; fi
  if type wineenvstop >/dev/null 2>&1; then wineenvstop || true; fi
}
trap cleanup EXIT
# The 32-bit route is prepared (minutes the first time: downloads and an
# emulated install) while the trees build, and its Wine starts (30 to 60 s
# emulated) while the x86-64 set runs; their output goes to a log that the
# x86 set shows first.
routelog="$HEX_ROOT/build/route.log"
routestatus="$HEX_ROOT/build/route.status"
if [ -n "$x86" ]; then
  mkdir -p build
  rm -f "$routestatus"
  (
    code=0
    # This tree's 32-bit Wine left by an interrupted run would hold the route that set-up may replace.
    { scripts/wine32.sh --stop || true; } 2>/dev/null
    scripts/setup-x86.sh || code=$?
    echo $code > "$routestatus"
  ) >"$routelog" 2>&1 </dev/null &
  prepare=$!
fi
# The x86-64 set reads the 32-bit tree too (the release zips of both): a whole
# set builds both; a chosen few tests (ctest arguments) only their own build.
if [ $# -eq 0 ]; then scripts/build.sh x86 x64; else scripts/build.sh "${builds[@]}"; fi
# Wine's error channel stays open in test runs: Wine reports a process it ends
# during its start-up (a page it cannot place at its fixed address: an error, then exit code 1)
# on that channel only, so a failing test's output then says why.
export WINEDEBUG="${WINEDEBUG:--all,err+all}"
. scripts/wine-env.sh
trap cleanup EXIT   # wine-env.sh traps its own stop; this one stops both Wines
if [ -n "$x86" ]; then
  # The Wine needs the route, the x86 tree (its desktop program) and the display.
  started32=1
  (
    while [ ! -e "$routestatus" ]; do sleep 1; done
    [ "$(cat "$routestatus")" = 0 ] || exit 1
    wineenvstart x86
  ) >>"$routelog" 2>&1 </dev/null &
  start32=$!
fi
status=0
for build in "${builds[@]}"; do
  if [ "$build" = x86 ]; then
    echo "x86: the viewers' 1000-frame ending runs on x64 only: the 32-bit dorvast draws 0.6 frames a second at best under emulation (1000 frames: about 30 minutes)"
    waited=$SECONDS
    code=0
    wait "$start32" || code=$?
    start32=""
    sed 's/^/x86 route: /' "$routelog"
    echo "x86: waited $((SECONDS - waited)) s for the route and its Wine"
    if [ $code -ne 0 ]; then
      echo "x86: preparing the 32-bit route or starting its Wine failed (exit code $code): no x86 tests ran" >&2
      status=1
      continue
    fi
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
