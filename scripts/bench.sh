#!/usr/bin/env bash
# Builds, then prints the benchmark figures under Wine, each as a ratio to a
# peer or a floor measured in the same run.
set -euo pipefail
HEX_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$HEX_ROOT"
scripts/setup.sh
# Only what runs here: the x64 build of the library and the benchmarks.
cmake --preset x64 >/dev/null
cmake --build --preset x64 --target cellora cellora_bench velqua_bench viewer_bench holddesktop >/dev/null
bin="$HEX_ROOT/build/x64/bin"
. scripts/wine-env.sh   # its `wine` runs the host's Wine with a fixed layout; the Python runners get it by setarch -R
trap wineenvstop EXIT

cd "$bin"
wine cellora_bench.exe | tr -d '\r'

# Velqua against ImageMagick, both on the sample template; then the peak
# memory of one run on it and on the largest template the tests use.
work="$HEX_ROOT/run/bench"
mkdir -p "$work/large"
cd "$work"
[ -f blank.bmp ] || python3 "$HEX_ROOT/samples/makeblank.py" blank.bmp
[ -f large/blank.bmp ] || python3 "$HEX_ROOT/samples/makeblank.py" large/blank.bmp 1600 2155
cp "$bin/"{velqua_bench.exe,cellora.dll} .
cp "$bin/"{velqua_bench.exe,cellora.dll} large/
setarch -R python3 "$HEX_ROOT/benchmarks/velqua_imagemagick_bench.py" "$work" 5
# Velqua against its floor, the calls a run must make and nothing else, on
# both templates: whole run and own work, time and peak memory.
setarch -R python3 "$HEX_ROOT/benchmarks/velqua_floor_bench.py" 15 "$work" "$work/large"
wine velqua_bench.exe memory | tr -d '\r'
(cd large && wine velqua_bench.exe memory | tr -d '\r')

# Each viewer against an empty frame on the same device; its memory against
# that of the empty frame's device, measured in a process of its own.
cd "$bin"
for scene in plane cube; do
  floor=$(wine viewer_bench.exe $scene floor | tr -d '\r')
  wine viewer_bench.exe $scene "$floor" | tr -d '\r'
done
# Each viewer against its floor (the calls its start-up and frames must make,
# nothing else): frame and start-up, time and peak memory; then where the
# floor's memory goes, part by part.
setarch -R python3 "$HEX_ROOT/benchmarks/viewer_floor_bench.py" 5 "$bin"
# The process's Unix id, for its map: the shell's own, which Wine's exec keeps.
for scene in plane cube; do
  sh -c 'exec setarch -R wine viewer_bench.exe "$0" parts $$' $scene | tr -d '\r'
done
