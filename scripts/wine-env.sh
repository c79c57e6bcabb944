# Sourced: Wine's environment for both builds, set up here once: the
# settings every Wine of a run gets (prefix, debug channels, DLL overrides,
# Mesa), a display (Xvfb when there is none), each build's Wine started with
# its desktop.
#   . scripts/wine-env.sh              the settings, a display and the x86-64 build's Wine;
#                                      `wineenvstop` undoes it, trapped on EXIT here before
#                                      anything starts (a caller that traps EXIT itself calls it)
#   . scripts/wine-env.sh --settings   the settings alone (scripts/wine32.sh reads them)
#   wineenvstart x86                   the 32-bit build's Wine too (scripts/wine32.sh: minutes the
#                                      first time, 30 to 60 s after); `wineenvstop x86` ends it
: "${HEX_ROOT:?}"
# The host's Wine is 64-bit: it serves the x86-64 build, whose tree holds the
# prefix; the 32-bit Wine's prefix is build/x86/wineprefix (scripts/wine32.sh).
export WINEPREFIX="${WINEPREFIX:-$HEX_ROOT/build/x64/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
# Wine names the Unix folders by the locale's encoding: a UTF-8 one, so that a
# folder named outside ASCII is the folder as named (C.UTF-8 is always there;
# scripts/wine32.sh hands it to the 32-bit Wine).
export LC_ALL=C.UTF-8
# No Mono or Gecko prompts, and a crash ends its process instead of waiting in the debugger.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winedbg.exe=d}"
# No Mesa shader cache: its writer threads run at the lowest priority and are
# joined when a process exits, after the process has left wineserver, which
# kills it (SIGKILL) when that takes over a second. Under load, with a cold
# cache, a test that passed was killed so. Without the cache no process waits
# at its exit, and a fresh machine behaves as a used one.
export MESA_SHADER_CACHE_DISABLE="${MESA_SHADER_CACHE_DISABLE:-true}"
# The host's 64-bit Wine has no preloader: its loader is a program at the fixed
# address 0x7d000000, and the kernel starts a program's heap at a random
# offset of up to 1 GiB after it. About one start in 4,000 that heap covers
# 0x7ffe0000, the page Wine maps there in every process, and the process ends
# before it runs anything ("failed to map the shared user data", exit code 1;
# a CreateProcess that fails). With the kernel's address randomization off
# the heap starts right after the loader. The setting (a personality flag)
# goes to every process the started one starts, through Wine's CreateProcess
# too, so it is given where a script starts Wine or what starts it: this
# function for the scripts' own `wine`, `setarch -R` before CTest (the x86
# set runs x86-64 programs too) and the benchmarks' Python runners. (The
# 32-bit Wine under emulation has its heap right after its loader anyway:
# the emulator places it so.)
wine() { setarch -R wine "$@"; }

# A program of a build under its Wine: x64 the host's, x86 the 32-bit one under emulation.
hexwine() {
  local build=$1
  shift
  case "$build" in
    x64) wine "$@" ;;
    x86) "$HEX_ROOT/scripts/wine32.sh" "$@" ;;
  esac
}

hex_xvfb_pid=""
# A display when there is none: Xvfb picks a free one itself (-displayfd) and
# writes its number once it accepts clients, so two runs started at the same
# moment never share one.
wineenvdisplay() {
  [ -z "${DISPLAY:-}" ] || return 0
  trap wineenvstop EXIT
  local file
  file="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$file" </dev/null >/dev/null 2>&1 &
  hex_xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$file" ] && break; sleep 0.1; done
  if [ -s "$file" ]; then
    export DISPLAY=":$(tr -d '[:space:]' <"$file")"
  else
    echo "wine-env.sh: Xvfb gave no display after 10 s" >&2
  fi
  rm -f "$file"
}

# Starts a build's Wine: its prefix, a persistent server and Wine's services,
# booted with their output kept away from the caller's pipes (they inherit it),
# then Wine's desktop process, held for the whole run by a hidden window
# (tests/support/holddesktop.cpp): started here it writes nowhere, instead of
# being started by the first test that draws and keeping that test's output
# pipe, and so CTest's wait for it, open until the run ends. Returns once the
# desktop is up: a test started before would start it itself.
wineenvstart() {
  local build=$1 wait
  case "$build" in
    x64)
      mkdir -p "$WINEPREFIX"
      wineserver -p </dev/null >/dev/null 2>&1 || true  # already running for this prefix is fine
      wine wineboot -i </dev/null >/dev/null 2>&1 || true
      wait=60
      ;;
    x86)
      "$HEX_ROOT/scripts/wine32.sh" --server || return 1
      hexwine x86 wineboot </dev/null >/dev/null 2>&1 || true
      wait=120   # an emulated start
      ;;
  esac
  # The machine's administrative share \\localhost\C$, as Windows has it: Wine
  # reaches \\server\share through the prefix's dosdevices/unc.
  local prefix="$WINEPREFIX"
  [ "$build" = x64 ] || prefix="$HEX_ROOT/build/$build/wineprefix"
  mkdir -p "$prefix/dosdevices/unc/localhost"
  ln -sfn ../../../drive_c "$prefix/dosdevices/unc/localhost/c\$"
  # The desktop program is the build's own, beside its prefix.
  local holddesktop="$HEX_ROOT/build/$build/bin/holddesktop.exe" ready="$HEX_ROOT/build/$build/holddesktop.ready"
  if [ -n "${DISPLAY:-}" ] && [ -f "$holddesktop" ]; then
    rm -f "$ready"
    hexwine "$build" "$holddesktop" "Z:$ready" </dev/null >/dev/null 2>&1 &
    for _ in $(seq $((wait * 5))); do [ -e "$ready" ] && break; sleep 0.2; done
    [ -e "$ready" ] || echo "wine-env.sh: the $build build's Wine desktop was not up after $wait s" >&2
  fi
}

# Ends what wineenvstart started: x86 that build's Wine; no argument the x86-64 one and the display.
wineenvstop() {
  if [ "${1:-}" = x86 ]; then
    "$HEX_ROOT/scripts/wine32.sh" --stop || true
    return 0
  fi
  wineserver -k </dev/null >/dev/null 2>&1 || true
  [ -n "$hex_xvfb_pid" ] && kill "$hex_xvfb_pid" 2>/dev/null || true
}

if [ "${1:-}" != --settings ]; then
  trap wineenvstop EXIT
  wineenvdisplay
  wineenvstart x64
fi
