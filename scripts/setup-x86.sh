#!/usr/bin/env bash
# Prepares the route that runs the shipped 32-bit build on this machine, whose
# kernel refuses i386 programs: Debian's 32-bit Wine inside an i386 Debian root,
# every i386 program emulated by qemu-i386 (Debian 13's qemu-user, static) through binfmt_misc.
# Everything comes from Debian's packages, and nothing is installed on the host:
# qemu-user and debootstrap are unpacked into $HEX_X86_HOME, wine32 goes
# into the root. What is already prepared is reused; from scratch it takes minutes.
#
#   scripts/setup-x86.sh            prepare (or check) the route
#   scripts/setup-x86.sh --remove   undo what it changed on the host, and only that; delete the
#                                   route's files in $HEX_X86_HOME, then the folder if nothing else is left
#
# $HEX_X86_HOME is the route's own folder: it is made by this script and
# carries the file hexcells-x86.home. A folder holding anything else is neither
# prepared nor removed. scripts/wine32.sh holds a shared lock on
# $HEX_X86_HOME/inuse while it runs (and its persistent Wine holds it until
# --stop); this script takes it exclusively before it replaces anything those
# runs use (the emulator, the root, the template prefix) and before removal.
#
# The root lives outside every work tree, so clones share it and removing a
# build folder never reaches it. Nothing is ever mounted on the host under the
# root: scripts/wine32.sh runs each command in a private mount namespace that
# shows the work tree inside the root, and those mounts end with it.
set -euo pipefail
HEX_X86_HOME="${HEX_X86_HOME:-/var/cache/hexcells-x86}"
tools="$HEX_X86_HOME/tools"
root="$HEX_X86_HOME/root"
logs="$HEX_X86_HOME/logs"
changes="$HEX_X86_HOME/host-changes"       # what this script did to the host, one word a line
home_mark="$HEX_X86_HOME/hexcells-x86.home"
# Everything the route keeps in its folder; --remove deletes these names and nothing else.
route_files="hexcells-x86.home lock inuse host-changes logs tools root root.new debs apt"
# HEX_X86_BINFMT lets the tests point the removal at a folder of their own.
binfmt="${HEX_X86_BINFMT:-/proc/sys/fs/binfmt_misc}"
# Bumped whenever the root's contents change, so older roots are rebuilt.
version="hexcells-x86 2"

if [ "$(id -u)" -ne 0 ]; then
  exec sudo HEX_X86_HOME="$HEX_X86_HOME" ${MIRROR:+MIRROR="$MIRROR"} ${HEX_X86_BINFMT:+HEX_X86_BINFMT="$HEX_X86_BINFMT"} \
    "$0" "$@"
fi
case "$HEX_X86_HOME" in
  /?*) ;;
  *) echo "HEX_X86_HOME must be an absolute path: $HEX_X86_HOME" >&2; exit 1 ;;
esac

# True when $HEX_X86_HOME is the route's folder: it carries the mark.
ownfolder() { [ -f "$home_mark" ]; }

# Takes the lock that scripts/wine32.sh's runs share (fd 8), saying who holds it while it waits.
claimed=""
claim() {
  [ -z "$claimed" ] || return 0
  exec 8>>"$HEX_X86_HOME/inuse"
  if ! flock -n -x 8; then
    local holders="" p
    for p in /proc/[0-9]*; do
      [ "$p" = "/proc/$$" ] && continue
      ls -l "$p/fd" 2>/dev/null | grep -q " -> $HEX_X86_HOME/inuse\$" && holders="$holders ${p#/proc/}"
    done
    echo "setup-x86: waiting for the 32-bit Wine of running tests to end (processes:$holders;" \
         "scripts/wine32.sh --stop ends a work tree's)" >&2
    flock -x 8
  fi
  claimed=1
}

t0=$(date +%s)
step() { echo "setup-x86 [+$(( $(date +%s) - t0 ))s] $*"; }

if [ "${1:-}" = "--remove" ]; then
  [ -d "$HEX_X86_HOME" ] || exit 0
  if ! ownfolder; then
    echo "$HEX_X86_HOME is not the route's folder (no hexcells-x86.home, other files in it): nothing removed" >&2
    exit 1
  fi
  exec 9>>"$HEX_X86_HOME/lock"
  flock 9                                   # no preparation meanwhile
  claim                                     # and no test run
  # Processes still running in the root (started before runs took the lock) end first; matched by their root.
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && kill "${p#/proc/}" 2>/dev/null || true
  done
  # The emulator's registration goes only if it is still the route's own.
  if [ "$(sed -n 's/^interpreter //p' "$binfmt/qemu-i386" 2>/dev/null)" = "$tools/qemu-i386" ]; then
    echo -1 > "$binfmt/qemu-i386"
  fi
  if grep -qx mounted "$changes" 2>/dev/null && mountpoint -q "$binfmt" &&
     [ -z "$(ls "$binfmt" | grep -vxE 'register|status')" ]; then
    umount "$binfmt"
  fi
  for name in $route_files; do
    rm -rf --one-file-system "${HEX_X86_HOME:?}/$name"
  done
  if rmdir "$HEX_X86_HOME" 2>/dev/null; then
    echo "removed $HEX_X86_HOME"
  else
    echo "removed the route's files; $HEX_X86_HOME stays: other files were put in it meanwhile" >&2
  fi
  exit 0
fi

if [ -d "$HEX_X86_HOME" ] && [ -n "$(ls -A "$HEX_X86_HOME")" ] && ! ownfolder; then
  echo "$HEX_X86_HOME holds files that are not the route's: set HEX_X86_HOME to a new or empty folder" >&2
  exit 1
fi
mkdir -p "$HEX_X86_HOME"
[ -f "$home_mark" ] || echo "hexcells-x86: the 32-bit route's folder (scripts/setup-x86.sh --remove deletes it)" > "$home_mark"
mkdir -p "$logs"
exec 9>>"$HEX_X86_HOME/lock"
flock 9                                     # one preparation at a time
touch "$HEX_X86_HOME/inuse"

# Runs a command inside a root, with /proc mounted in a mount namespace of its own.
inroot() {
  local dir="$1"; shift
  unshare -m --propagation private /bin/sh -c 'mount -t proc proc "$0/proc" && exec chroot "$0" "$@"' "$dir" "$@"
}

# Prints the URI of the machine's apt source for the given suite.
aptsource() {
  {
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | awk '$1 == "deb" {
      i = 2; if ($i ~ /^\[/) while ($i !~ /\]$/) i++; if ($i ~ /^\[/ || $i ~ /\]$/) i++
      print $(i + 1), $i }'
    cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '
      /^[ \t]*$/ { if (uri != "" && types ~ /(^| )deb( |$)/) for (s in suites) print suites[s], uri
                   uri = ""; types = ""; delete suites; next }
      $1 == "Types:" { types = ""; for (i = 2; i <= NF; i++) types = types " " $i " " }
      $1 == "URIs:" { uri = $2 }
      $1 == "Suites:" { for (i = 2; i <= NF; i++) suites[i] = $i }
      END { if (uri != "" && types ~ /(^| )deb( |$)/) for (s in suites) print suites[s], uri }'
  } | awk -v suite="$1" '$1 == suite { print $2; exit }'
}

# ------------------------------------------------------------ tools (unpacked, not installed)
# The emulator comes from Debian 13 (qemu-user 10.0, static binaries): Debian
# 12's qemu-user 7.2 crashes (target signal 11) inside 32-bit Direct3D runs.
# Its package list is fetched into apt state of our own, so the host's apt
# sources and caches stay as they are.
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
mirror="${MIRROR:-$(aptsource "$codename")}"
[ -n "$mirror" ] || { echo "no apt source for $codename on this machine: set MIRROR" >&2; exit 1; }
emulator_suite=trixie
if [ ! -x "$tools/qemu-i386" ] || [ ! -x "$tools/usr/sbin/debootstrap" ]; then
  step "downloading qemu-user ($emulator_suite) and debootstrap (unpacked under $tools, not installed)"
  claim
  rm -rf "$tools" "$HEX_X86_HOME/debs" "$HEX_X86_HOME/apt"
  mkdir -p "$tools" "$HEX_X86_HOME/debs" "$HEX_X86_HOME/apt/lists/partial" "$HEX_X86_HOME/apt/cache"
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $emulator_suite main" \
    > "$HEX_X86_HOME/apt/sources.list"
  ownapt=(-o Dir::Etc::SourceList="$HEX_X86_HOME/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
          -o Dir::State::Lists="$HEX_X86_HOME/apt/lists" -o Dir::Cache="$HEX_X86_HOME/apt/cache"
          -o Dir::State::Status=/dev/null -o APT::Sandbox::User=root)
  {
    apt-get update -qq
    (cd "$HEX_X86_HOME/debs" && apt-get download debootstrap)
    apt-get "${ownapt[@]}" update
    (cd "$HEX_X86_HOME/debs" && apt-get "${ownapt[@]}" download qemu-user)
  } >"$logs/download.log" 2>&1 || { echo "downloading the tools failed: see $logs/download.log" >&2; exit 1; }
  for deb in "$HEX_X86_HOME"/debs/*.deb; do dpkg -x "$deb" "$tools"; done
  install -m 755 "$tools/usr/bin/qemu-i386" "$tools/qemu-i386"
  rm -rf "$HEX_X86_HOME/debs" "$HEX_X86_HOME/apt"
fi

# ------------------------------------------------------------ binfmt_misc
# Debian's qemu packages never register i386 on an amd64 host (they expect the
# kernel to run it). Flags: P keeps argv[0]; F opens the emulator now, so it is
# found from inside the root too.
if ! mountpoint -q "$binfmt"; then
  mount -t binfmt_misc binfmt_misc "$binfmt"
  echo mounted >> "$changes"
fi
registered=$(sed -n 's/^interpreter //p' "$binfmt/qemu-i386" 2>/dev/null || true)
if [ -n "$registered" ] && [ "$registered" != "$tools/qemu-i386" ]; then
  echo "binfmt_misc already runs i386 programs with $registered: not ours, left alone" >&2
  exit 1
fi
if [ ! -e "$binfmt/qemu-i386" ]; then
  step "registering qemu-i386 with binfmt_misc"
  printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$tools/qemu-i386"':PF' \
    > "$binfmt/register"
  grep -qx registered "$changes" 2>/dev/null || echo registered >> "$changes"
fi
grep -qx enabled "$binfmt/qemu-i386" || { echo "binfmt_misc's qemu-i386 handler is disabled" >&2; exit 1; }

# ------------------------------------------------------------ the i386 root
if [ "$(cat "$root/opt/hexcells/ready" 2>/dev/null)" != "$version" ]; then
  security="${SECURITY_MIRROR:-$(aptsource "$codename-security")}"
  new="$HEX_X86_HOME/root.new"
  rm -rf --one-file-system "$new"          # a half-made root of an interrupted run

  step "debootstrap --arch=i386 $codename from the machine's apt source (3 minutes on a quiet machine)"
  unshare -m --propagation private env DEBOOTSTRAP_DIR="$tools/usr/share/debootstrap" \
    "$tools/usr/sbin/debootstrap" --arch=i386 --variant=minbase \
    --keyring=/usr/share/keyrings/debian-archive-keyring.gpg "$codename" "$new" "$mirror" \
    >"$logs/debootstrap.log" 2>&1 || { echo "debootstrap failed: see $logs/debootstrap.log" >&2; exit 1; }

  step "installing wine32 and Mesa's OpenGL inside the root (2 minutes on a quiet machine)"
  {
    echo "deb $mirror $codename main"
    echo "deb $mirror $codename-updates main"
    [ -z "$security" ] || echo "deb $security $codename-security main"
  } > "$new/etc/apt/sources.list"
  # The host's apt settings that decide whether its sources are usable at all.
  apt-config dump | grep -E '^Acquire::(Check-Valid-Until|Check-Date|https?::Proxy) ' \
    > "$new/etc/apt/apt.conf.d/90host" || true
  cp /etc/resolv.conf "$new/etc/resolv.conf"
  inroot "$new" apt-get update >"$logs/apt-update.log" 2>&1 ||
    { echo "apt-get update in the root failed: see $logs/apt-update.log" >&2; exit 1; }
  inroot "$new" /usr/bin/env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --no-install-recommends wine32 wine libgl1 libglx-mesa0 libgl1-mesa-dri \
    >"$logs/apt-wine.log" 2>&1 ||
    { echo "installing wine32 in the root failed: see $logs/apt-wine.log" >&2; exit 1; }
  inroot "$new" apt-get clean

  mkdir -p "$new/opt/hexcells"
  echo "$version" > "$new/opt/hexcells/ready"
  claim
  rm -rf --one-file-system "$root"
  mv "$new" "$root"
fi

# ------------------------------------------------------------ inside the root, cheap to redo
# The emulator fix (x86-route/trapno.c), preloaded into the Wine processes by scripts/wine32.sh.
gcc -m32 -O2 -fPIC -ffreestanding -fno-stack-protector -nostdlib -shared \
  -o "$root/opt/hexcells/trapno.so.new" "$(dirname "$0")/x86-route/trapno.c"
if cmp -s "$root/opt/hexcells/trapno.so.new" "$root/opt/hexcells/trapno.so"; then
  rm "$root/opt/hexcells/trapno.so.new"
else
  step "installing the emulator fix (trapno.so)"
  claim
  mv "$root/opt/hexcells/trapno.so.new" "$root/opt/hexcells/trapno.so"
fi

if [ ! -f "$root/opt/hexcells/prefix/system.reg" ]; then
  step "making the template Wine prefix (about a minute)"
  claim
  rm -rf "$root/opt/hexcells/prefix"
  HEX_X86_LOCKED=1 "$(dirname "$0")/wine32.sh" --template >"$logs/wineboot.log" 2>&1 ||
    { echo "making the Wine prefix failed: see $logs/wineboot.log" >&2; exit 1; }
fi
step "ready: $root ($(inroot "$root" dpkg-query -W -f '${Package} ${Version}' wine32))"
