#!/usr/bin/env bash
# The release command: installs what is missing, builds what the zips hold in
# both presets and zips each one's install tree into dist/ (replacing the
# zips and sums an earlier run left there):
#   dist/hexcells-<version>-win32.zip   the shipped 32-bit x86 build
#   dist/hexcells-<version>-win64.zip   the same for x86-64
#   dist/SHA256SUMS                     their SHA-256 sums, as `sha256sum -c SHA256SUMS` reads them
# Every time stamp in the binaries and the zips is SOURCE_DATE_EPOCH: the time
# of the commit checked out, unless the environment sets it. The same commit
# packed again, in any folder at any time, gives the same bytes;
#   scripts/package.sh --verify
# shows it: it packs here, then a fresh clone of the commit elsewhere, and compares.
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  "") ;;
  --verify) exec python3 scripts/verify_release.py ;;
  *) echo "usage: scripts/package.sh [--verify]" >&2; exit 2 ;;
esac
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  if ! SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null); then
    echo "package.sh: no commit here to take the time stamp from: set SOURCE_DATE_EPOCH" >&2
    exit 1
  fi
fi
export SOURCE_DATE_EPOCH
if [ -n "$(git status --porcelain --untracked-files=no 2>/dev/null)" ]; then
  echo "package.sh: warning: uncommitted changes: these zips are not those of commit $(git rev-parse --short HEAD)" >&2
fi
scripts/setup.sh
for preset in x86 x64; do
  # Configured again so that the tree takes this SOURCE_DATE_EPOCH (the same
  # commit's time changes nothing and rebuilds nothing).
  cmake --preset $preset >/dev/null
  log=build/$preset/shipped-build.log
  if ! cmake --build --preset $preset --target shipped >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "package.sh: building the $preset release failed (all of it in $log)" >&2
    exit 1
  fi
done
mkdir -p dist
rm -f dist/hexcells-*.zip dist/SHA256SUMS
python3 packaging/release_zip.py dist build/x86 build/x64
