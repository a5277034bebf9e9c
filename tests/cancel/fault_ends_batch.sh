#!/bin/bash
# A device fault while sheet 2 of a 20-sheet duplex batch is read (more
# sheets than the scan-ahead limit): the batch ends with that error within a
# bounded time, the pages of sheet 1 stay, no page follows, and the next
# scan works. Runs inside the test sandbox with --emulator.
#
#   fault_ends_batch.sh SENSE EXPECTED_STATUS   ("error": any status but 0, 2, 7)
set -u
sense=$1 expected=$2
out=$(mktemp -d /tmp/fault.XXXXXX)
printf 'sheets count=20 size=a5 content=gray\nfault kind=sense sense=%s op=0x28 type=0 sheet=2 chunk=1\n' \
  "$sense" >"$out/fault.scn"
printf 'sheets count=1 size=a5 content=gray\n' >"$out/one.scn"
scan() {
  VKT_EMU_SCENARIO=$1 timeout 60 scanimage -d vkt600:usb:001:002 --mode Gray --resolution 100 \
    --source Duplex --batch="$2" 2>"$out/stderr"
}
fail() {
  echo "FAIL: $*" >&2
  cat "$out/stderr" >&2
  exit 1
}
scan "$out/fault.scn" "$out/page%d.pnm"
status=$?
[ "$status" -ne 124 ] || fail "the batch did not end within 60 s"
if [ "$expected" = error ]; then
  case $status in 0 | 2 | 7) fail "scanimage exited $status, expected an error" ;; esac
else
  [ "$status" -eq "$expected" ] || fail "scanimage exited $status, expected $expected"
fi
pages=$(find "$out" -name 'page*.pnm' | wc -l)
[ "$pages" -eq 2 ] || fail "$pages pages, expected the 2 sides of sheet 1"
scan "$out/one.scn" "$out/next%d.pnm"
status=$?
{ [ "$status" -eq 0 ] || [ "$status" -eq 7 ]; } && [ -s "$out/next1.pnm" ] || fail "the next scan failed ($status)"
exit 0
