#!/usr/bin/env bash
# Runs the 32-bit Windows programs of this work tree under 32-bit Wine, inside
# the emulated i386 root that scripts/setup-x86.sh prepares. CTest's emulator
# for the x86 preset. Wine's settings come from scripts/wine-env.sh, which
# also starts this tree's Wine (wineenvstart x86) through it.
#   scripts/wine32.sh prog.exe args...   wine prog.exe args, in the current folder
#   scripts/wine32.sh --server           this tree's persistent server, on prefix build/x86/wineprefix
#                                        (copied from the route's template when the tree has none)
#   scripts/wine32.sh --stop             ends this tree's Wine
# Each call runs in a private mount namespace that mounts /proc in the root and
# shows this tree inside the root at its own path; the mounts end with the
# namespace, so the host never has a mount under the root.
# Each call but --stop holds a shared lock on $HEX_X86_HOME/inuse, and
# --server hands it on to the persistent server it starts (which holds it until --stop):
# scripts/setup-x86.sh takes it exclusively before it replaces the root, the
# emulator or the template prefix, so it never pulls them away from a run.
set -euo pipefail
tree="$(cd "$(dirname "$0")/.." && pwd)"
HEX_ROOT="$tree"
. "$tree/scripts/wine-env.sh" --settings
home="${HEX_X86_HOME:-/var/cache/hexcells-x86}"
root="${HEX_X86_ROOT:-$home/root}"
prefix="$tree/build/x86/wineprefix"
template=/opt/hexcells/prefix           # made once with the root, copied into each tree

if [ ! -x "$root/usr/lib/wine/wine" ]; then
  echo "wine32.sh: no 32-bit Wine in $root: run scripts/setup-x86.sh" >&2
  exit 1
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "wine32.sh: needs root (mount namespaces, chroot)" >&2
  exit 1
fi

# The route's shared lock (fd 8), unless set-up holds it already (making the template prefix).
sharelock() {
  [ -z "${HEX_X86_LOCKED:-}" ] || return 0
  exec 8>>"$home/inuse"
  if ! flock -n -s 8; then
    echo "wine32.sh: waiting for scripts/setup-x86.sh to finish changing the route" >&2
    flock -s 8
  fi
  # Set-up may have replaced the root while this waited.
  [ -x "$root/usr/lib/wine/wine" ] || { echo "wine32.sh: no 32-bit Wine in $root" >&2; exit 1; }
}

# Runs a program of the root with the 32-bit Wine environment, from folder $wd,
# with the tree $bind visible (none while the template prefix is made).
inroot() {
  # LC_ALL: Wine names the Unix folders by the locale's encoding (see wine-env.sh).
  local vars=(HOME=/root PATH=/usr/bin:/bin WINEARCH=win32 LC_ALL="$LC_ALL"
              WINEPREFIX="$winepfx" WINEDEBUG="$WINEDEBUG" WINEDLLOVERRIDES="$WINEDLLOVERRIDES")
  local name
  # What the caller (CTest, a test script) hands its programs.
  for name in $(compgen -e); do
    case "$name" in DISPLAY|HEX_*|GTEST_*) vars+=("$name=${!name}") ;; esac
  done
  # The preload is set by the root's own env: set on the host, it would reach the host's programs too.
  local cmd=(env -i "${vars[@]}" /usr/bin/unshare --root="$root" --wd="$wd"
             /usr/bin/env LD_PRELOAD=/opt/hexcells/trapno.so "/usr/lib/wine/$program" "$@")
  unshare -m --propagation private /bin/sh -c '
    root=$1 bind=$2; shift 2
    mount -t proc proc "$root/proc" || exit 125
    [ -z "$bind" ] || mount --bind "$bind" "$root$bind" || exit 125
    exec "$@"' sh "$root" "$bind" "${cmd[@]}"
}

[ "${1:-}" = --stop ] || sharelock
bind="$tree"
winepfx="$prefix"
wd="$PWD"
case "$tree" in "$root"/*) bind="" ;; esac    # already inside the root
[ -z "$bind" ] || mkdir -p "$root$bind"

case "${1:-}" in
  --template)
    bind="" winepfx="$template" wd=/
    program=wine inroot wineboot -i </dev/null
    program=wineserver inroot -w </dev/null
    ;;
  --server)
    if [ ! -d "$prefix/drive_c" ]; then
      rm -rf "$prefix"
      mkdir -p "$(dirname "$prefix")"
      cp -a "$root$template" "$prefix"
    fi
    # Wine's services inherit the output of whoever starts them: keep them off the caller's pipes.
    program=wineserver inroot -p </dev/null >/dev/null 2>&1 || true    # already running is fine
    ;;
  --stop)
    program=wineserver inroot -k </dev/null >/dev/null 2>&1 || true
    ;;
  *)
    program=wine inroot "$@"
    ;;
esac
