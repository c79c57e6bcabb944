# Sourced: a display (Xvfb when there is none) and a Wine prefix of our own,
# booted with its output kept away from the caller's pipes. `wineenvstop`
# undoes it; it is trapped on EXIT here, before anything starts, so an
# interrupted run leaves nothing behind (a caller that traps EXIT itself calls it).
: "${HEX_ROOT:?}"
# The host's Wine is 64-bit: it serves the x86-64 build, whose tree holds the prefix.
export WINEPREFIX="${WINEPREFIX:-$HEX_ROOT/build/x64/wineprefix}"
hex_xvfb_pid=""
wineenvstop() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  [ -n "$hex_xvfb_pid" ] && kill "$hex_xvfb_pid" 2>/dev/null || true
}
trap wineenvstop EXIT
export WINEDEBUG="${WINEDEBUG:--all}"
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
# No Mono or Gecko prompts, and a crash ends its process instead of waiting in the debugger.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winedbg.exe=d}"
# No Mesa shader cache: its writer threads run at the lowest priority and are
# joined when a process exits, after the process has left wineserver, which
# kills it (SIGKILL) when that takes over a second. Under load, with a cold
# cache, a test that passed was killed so. Without the cache no process waits
# at its exit, and a fresh machine behaves as a used one.
export MESA_SHADER_CACHE_DISABLE="${MESA_SHADER_CACHE_DISABLE:-true}"
if [ -z "${DISPLAY:-}" ]; then
  # Xvfb picks a free display itself (-displayfd) and writes its number once it
  # accepts clients: two runs started at the same moment never share one.
  hex_display_file="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$hex_display_file" </dev/null >/dev/null 2>&1 &
  hex_xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$hex_display_file" ] && break; sleep 0.1; done
  if [ -s "$hex_display_file" ]; then
    export DISPLAY=":$(tr -d '[:space:]' <"$hex_display_file")"
  else
    echo "wine-env.sh: Xvfb gave no display after 10 s" >&2
  fi
  rm -f "$hex_display_file"
fi
# Wine names the Unix folders by the locale's encoding: a UTF-8 one, so that a
# folder named outside ASCII is the folder as named (C.UTF-8 is always there).
export LC_ALL=C.UTF-8
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1 || true  # already running for this prefix is fine
wine wineboot -i </dev/null >/dev/null 2>&1 || true
# The machine's administrative share \\localhost\C$, as Windows has it: Wine
# reaches \\server\share through the prefix's dosdevices/unc.
mkdir -p "$WINEPREFIX/dosdevices/unc/localhost"
ln -sfn ../../../drive_c "$WINEPREFIX/dosdevices/unc/localhost/c\$"
# Wine's desktop process, held for the whole run by a hidden window
# (tests/support/holddesktop.cpp): started here it writes nowhere, instead of
# being started by the first test that draws and keeping that test's output
# pipe, and so CTest's wait for it, open until the run ends.
# It is the build's own, beside the prefix; the tests start once the desktop is up.
holddesktop="$(dirname "$WINEPREFIX")/bin/holddesktop.exe"
if [ -f "$holddesktop" ]; then
  hex_ready="$(dirname "$WINEPREFIX")/holddesktop.ready"
  rm -f "$hex_ready"
  wine "$holddesktop" "Z:$hex_ready" </dev/null >/dev/null 2>&1 &
  for _ in $(seq 300); do [ -e "$hex_ready" ] && break; sleep 0.2; done
  [ -e "$hex_ready" ] || echo "wine-env.sh: Wine's desktop was not up after a minute" >&2
fi
