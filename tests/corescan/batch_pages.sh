#!/bin/bash
# One batch through the backend, the real core, the real virtual scanner
# and the emulated scanner (run inside the test sandbox with --emulator):
# scanimage reads pages until the feeder is empty, and the page count must
# be the sheets times the sides scanned. With a batch count the frontend
# cancels after that many pages while sheets remain: the batch must end
# with STOP BATCH and without a hang.
#
#   batch_pages.sh SCENARIO SOURCE EXPECTED_PAGES [BATCH_COUNT]
set -u
scenario=$1 source=$2 expected=$3 count=${4:-}
out=$(mktemp -d /tmp/batch.XXXXXX)
trace=$out/trace.txt
VKT_EMU_SCENARIO=$scenario VKT_EMU_TRACE=$trace \
  scanimage -d vkt600:usb:001:002 --batch="$out/page%d.pnm" --mode Gray --resolution 100 \
  --source "$source" ${count:+--batch-count=$count} >"$out/stdout" 2>"$out/stderr"
status=$?
fail() {
  echo "FAIL: $*" >&2
  cat "$out/stderr" >&2
  exit 1
}
# scanimage ends a batch whose feeder ran empty with status 7 (no docs) or 0.
[ "$status" -eq 0 ] || [ "$status" -eq 7 ] || fail "scanimage exited $status"
pages=$(find "$out" -name 'page*.pnm' | wc -l)
[ "$pages" -eq "$expected" ] || fail "$pages pages, expected $expected"
for page in "$out"/page*.pnm; do
  [ "$(head -c 2 "$page")" = "P5" ] || fail "$page is no gray PNM"
  [ "$(stat -c %s "$page")" -gt 1000 ] || fail "$page holds no image"
done
if [ -n "$count" ]; then
  grep -q "cdb=d8" "$trace" || fail "the cancelled batch sent no STOP BATCH"
fi
grep -q "violation" "$trace" && fail "protocol violation: $(grep -m1 violation "$trace")"
for word in AddressSanitizer "runtime error" ThreadSanitizer; do
  grep -q "$word" "$out/stderr" && fail "$word"
done
[ -s "$out/stdout" ] && fail "scanimage wrote to its standard output"
echo "$pages pages"
exit 0
