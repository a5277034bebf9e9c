#!/usr/bin/env bash
# Measures a build of the driver (not part of CI):
#   - the peak memory (maximum resident set, /usr/bin/time -v) of scanimage
#     scanning a 40-sheet A4 colour duplex batch from the emulated feeder,
#     inside the test sandbox (pages go to the sandbox's private /tmp and are
#     removed as they complete, so the disk holds a page or two);
#   - the wall time of the end-to-end tests (real frontends and the backend
#     over the emulator) under ctest;
#   - with -DVKT_BUILD_BENCH=ON, the batch benchmark bench/batch_path_bench.
#
#   scripts/measure-batch.sh [BUILD_DIR]     (default: build)
# The batch runs MEASURE_RUNS times (3): its peak memory depends on how far
# the driver scans ahead of the frontend, which varies from run to run.
# Environment: MEASURE_SHEETS (40), MEASURE_DPI (300), MEASURE_JOBS (ctest -j, 3),
# MEASURE_E2E_REGEX (the ctest names of the end-to-end tests),
# MEASURE_SKIP_E2E=1 / MEASURE_SKIP_BENCH=1 to leave a part out.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
sheets=${MEASURE_SHEETS:-40}
runs=${MEASURE_RUNS:-3}
dpi=${MEASURE_DPI:-300}
jobs=${MEASURE_JOBS:-3}
e2e_regex=${MEASURE_E2E_REGEX:-'^(sane_frontend_|sane_real_core\.|sane_strict_frontend\.|sane_hostile_files\.|corescan_batch_|cancel_|faults_)'}
sandbox=(bash "$here/tests/harness/sandbox.sh" --build "$build" --emulator --lsusb-emulated)

# ------------------------------------------------ inside the sandbox: one batch
if [[ "${VKT_SANDBOX:-}" == 1 && "${MEASURE_INSIDE:-}" == 1 ]]; then
  pages=/tmp/measure-pages
  mkdir -p "$pages"
  printf 'sheets count=%d size=a4 content=color\n' "$sheets" >/tmp/measure.scn
  VKT_EMU_SCENARIO=/tmp/measure.scn /usr/bin/time -v -o /tmp/measure.time \
    scanimage -d vkt600:usb:001:002 --mode Color --source Duplex --resolution "$dpi" \
    --batch="$pages/page%d.pnm" 2>/tmp/measure.err &
  scan=$!
  while kill -0 "$scan" 2>/dev/null; do
    rm -f "$pages"/page*.pnm
    sleep 0.2
  done
  status=0
  wait "$scan" || status=$?
  rm -f "$pages"/page*.pnm
  if [[ $status -ne 0 ]]; then
    cat /tmp/measure.err >&2
    exit "$status"
  fi
  pages_scanned=$(grep -oE 'Batch terminated, [0-9]+ pages' /tmp/measure.err | grep -oE '[0-9]+' || echo 0)
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' /tmp/measure.time)
  elapsed=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' /tmp/measure.time)
  printf 'scanimage %d-sheet duplex colour batch at %d dpi (%d pages): peak RSS %d KiB (%.1f MiB), wall %s\n' \
    "$sheets" "$dpi" "$pages_scanned" "$rss" "$(echo "$rss / 1024" | bc -l)" "$elapsed"
  exit 0
fi

# ------------------------------------------------ outside
echo "== $(git -C "$here" rev-parse --abbrev-ref HEAD) $(git -C "$here" rev-parse --short HEAD), build $build"
for ((run = 1; run <= runs; ++run)); do
  MEASURE_INSIDE=1 MEASURE_SHEETS=$sheets MEASURE_DPI=$dpi "${sandbox[@]}" -- bash "$here/scripts/measure-batch.sh" "$build"
done

if [[ "${MEASURE_SKIP_E2E:-0}" != 1 ]]; then
  start=$(date +%s.%N)
  status=0
  (cd "$build" && ctest -j "$jobs" -R "$e2e_regex" >"$build/measure-e2e.txt" 2>&1) || status=$?
  end=$(date +%s.%N)
  summary=$(grep -E 'tests passed|tests failed' "$build/measure-e2e.txt" | tail -n 1)
  printf 'end-to-end tests (ctest -j%s -R %s): %.1f s wall, %s\n' "$jobs" "$e2e_regex" \
    "$(echo "$end - $start" | bc -l)" "$summary"
  [[ $status -eq 0 ]] || echo "measure: some end-to-end tests failed, see $build/measure-e2e.txt" >&2
fi

if [[ "${MEASURE_SKIP_BENCH:-0}" != 1 && -x "$build/bench/batch_path_bench" ]]; then
  "${sandbox[@]}" -- "$build/bench/batch_path_bench"
fi
