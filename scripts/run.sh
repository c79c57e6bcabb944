#!/usr/bin/env bash
# The main command: build, then run a program in the working folder run/.
#   scripts/run.sh           Velqua.exe on the sample template: leaves run/out.bmp and run/out.png
#   scripts/run.sh dorvast   the plane viewer; scripts/run.sh Orbenta: the cube viewer
#                            (under Xvfb: screenshots run/<viewer>-N.png and a reduced run/<viewer>-small.png)
# Without a display it starts Xvfb and answers the message box itself,
# printing the box's text and the exit code; with one, you close the box.
set -euo pipefail
HEX_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$HEX_ROOT"
what="${1:-velqua}"
scripts/setup.sh
scripts/build.sh >/dev/null
bin="$HEX_ROOT/build/x64/bin"        # the x86 build is the shipped one; this host runs x86-64 only
work="$HEX_ROOT/run"
mkdir -p "$work"
had_display="${DISPLAY:-}"
. scripts/wine-env.sh
trap wineenvstop EXIT

# Runs a program from run/, answering its message boxes when nobody can.
runprogram() {
  cp "$bin/$1" "$bin/cellora.dll" "$work/"
  cd "$work"
  local code=0
  if [ -n "$had_display" ]; then
    wine "$1" || code=$?
    echo "exit code $code"
  else
    cp "$bin/runbox.exe" "$work/"
    wine runbox.exe "$1" | tr -d '\r' || code=$?
  fi
  cd "$HEX_ROOT"
  return $code
}

case "$what" in
  velqua)
    [ -f "$work/blank.bmp" ] || python3 samples/makeblank.py "$work/blank.bmp"
    code=0
    runprogram Velqua.exe || code=$?
    if [ -f "$work/out.bmp" ]; then
      /usr/bin/convert "$work/out.bmp" "$work/out.png"
      /usr/bin/convert "$work/out.bmp" -resize 400x "$work/out-small.png"
      echo "wrote $work/out.bmp, $work/out.png and $work/out-small.png"
    fi
    exit $code
    ;;
  dorvast|Orbenta)
    cp "$bin/$what.exe" "$bin/cellora.dll" "$bin/"*.png "$work/"
    cd "$work"
    wine "$what.exe" </dev/null >/dev/null 2>&1 &
    viewer=$!
    if [ -z "$had_display" ]; then
      # Nobody watches Xvfb: keep a few pictures of the run.
      for n in 1 2 3 4; do
        sleep 4
        kill -0 "$viewer" 2>/dev/null || break
        /usr/bin/import -window root "$work/$what-$n.png" && echo "saved $work/$what-$n.png" && shot="$work/$what-$n.png"
      done
      # A reduced copy of the last picture, the window's part of the screen only.
      if [ -n "${shot:-}" ]; then
        size=1024x768; [ "$what" = Orbenta ] && size=800x600
        /usr/bin/convert "$shot" -crop "$size+0+0" +repage -resize 400x "$work/$what-small.png"
        echo "saved $work/$what-small.png"
      fi
    fi
    code=0
    wait "$viewer" || code=$?
    echo "exit code $code"
    exit $code
    ;;
  *)
    echo "usage: scripts/run.sh [velqua|dorvast|Orbenta]" >&2
    exit 2
    ;;
esac
