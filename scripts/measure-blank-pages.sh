#!/usr/bin/env bash
# Measures the edge counts of the labelled blank-page set (not part of CI):
# tests/sane/blank_page_measure scans every kind of tests/sane/blank_page_set
# through the backend, the real core and the emulator at each resolution
# the scanner offers, in lineart, gray and colour, and counts its edges as
# the core's blank test does. scripts/blank-page-tables.py then chooses the
# product ini's [BLANKSKIP] tables and writes docs/blank-page-tables.md.
#
#   scripts/measure-blank-pages.sh [BUILD_DIR]     (default: build)
# Environment: MEASURE_JOBS (resolutions measured at once, 3),
# MEASURE_OUT (the counts, tab-separated; default BUILD_DIR/blank-page-counts.tsv).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
jobs=${MEASURE_JOBS:-3}
out=${MEASURE_OUT:-$build/blank-page-counts.tsv}
cmake --build "$build" --target blank_page_measure >&2
work=$(mktemp -d "$build/blank-pages.XXXXXX")
trap 'rm -rf "$work"' EXIT
# One process per resolution: the emulated feeder is read once per process.
printf '%s\n' 100 150 200 240 300 400 600 |
  xargs -P "$jobs" -I{} sh -c \
    '"$1/tests/harness/sandbox.sh" --build "$2" --emulator --lsusb-emulated -- \
       "$2/tests/sane/blank_page_measure" {} > "$3/{}.tsv" 2> "$3/{}.log" ||
     { echo "blank_page_measure {} failed:" >&2; tail -5 "$3/{}.log" >&2; exit 255; }' \
    _ "$here" "$build" "$work"
cat "$work"/*.tsv > "$out"
python3 "$here/scripts/blank-page-tables.py" "$out" "$here/docs/blank-page-tables.md"
