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
    cp "$bin/$what.exe" "$bin/cellora.dll" "$bin/runbox.exe" "$bin/"*.png "$work/"
    cd "$work"
    if [ -n "$had_display" ]; then
      wine "$what.exe" </dev/null >/dev/null 2>&1 &
    else
      # runbox reports the exit code as Windows gives it (and any message box's text).
      wine runbox.exe "$what.exe" </dev/null >"$work/$what-run.txt" 2>/dev/null &
    fi
    viewer=$!
    if [ -z "$had_display" ]; then
      # Nobody watches Xvfb: keep a few pictures of the run, and a reduced copy of the first
      # for the README. The window can stay black a while as it starts: such pictures are dropped.
      size=1024x768; [ "$what" = Orbenta ] && size=800x600
      rm -f "$work/$what"-*.png
      n=0
      for _ in $(seq 30); do
        sleep 4
        kill -0 "$viewer" 2>/dev/null || break
        /usr/bin/import -window root "$work/$what-shot.png" || continue
        [ "$(/usr/bin/convert "$work/$what-shot.png" -crop "$size+0+0" -format '%[fx:mean>0.05]' info:)" = 1 ] || continue
        n=$((n + 1))
        mv "$work/$what-shot.png" "$work/$what-$n.png" && echo "saved $work/$what-$n.png"
        [ $n -eq 4 ] && break
      done
      rm -f "$work/$what-shot.png"
      if [ -f "$work/$what-1.png" ]; then
        /usr/bin/convert "$work/$what-1.png" -crop "$size+0+0" +repage -resize 400x "$work/$what-small.png"
        echo "saved $work/$what-small.png"
      fi
    fi
    code=0
    wait "$viewer" || code=$?
    if [ -n "$had_display" ]; then
      echo "exit code $code"
    else
      tr -d '\r' <"$work/$what-run.txt"
      rm -f "$work/$what-run.txt"
    fi
    exit $code
    ;;
  *)
    echo "usage: scripts/run.sh [velqua|dorvast|Orbenta]" >&2
    exit 2
    ;;
esac
