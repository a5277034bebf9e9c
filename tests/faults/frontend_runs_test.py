#!/usr/bin/python3
"""The PNM reader the fault scripts share (frontend_runs.py): the headers
scanimage writes for lineart, gray and colour pages, pixel data that begins
with or holds whitespace bytes, a header cut short; then a lineart batch of
scanimage over the real backend, core and the emulator read through
batch_pages (inside the harness sandbox with --emulator).

Usage: frontend_runs_test.py BUILD_DIR
Exit 0 on success, 1 on failure."""

import os
import subprocess
import sys

from frontend_runs import batch_pages, pnm_payload, sanitizer_preload

BUILD = sys.argv[1]
DEVICE = "vkt600:usb:001:002"
WORK = "/tmp/frontend_runs"


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def check_headers():
    # (file bytes, expected pixels); the P4 rows end in bytes that are
    # whitespace (0x20, 0x0a) or not, as a lineart page's last byte may.
    cases = [
        (b"P4\n# SANE data follows\n16 2\n\xff\x00\x20\x0a", b"\xff\x00\x20\x0a"),
        (b"P4\n16 1\n\x0a\x0d", b"\x0a\x0d"),
        (b"P4\n8 1\n\x81", b"\x81"),
        (b"P5\n# SANE data follows\n2 2\n255\n\x20\x01\x02\x0a", b"\x20\x01\x02\x0a"),
        (b"P6\n1 1\n255\n\x09\x0b\x0c", b"\x09\x0b\x0c"),
    ]
    for data, pixels in cases:
        got = pnm_payload(data)
        if got != pixels:
            fail("%r read as %r, expected %r" % (data[:30], got, pixels))
    for cut in (b"P5\n2 2", b"P4\n16", b"", b"P6\n# only a comment\n"):
        try:
            pnm_payload(cut)
        except ValueError:
            continue
        fail("the cut header %r was read" % cut)
    print("ok headers")


def check_lineart_batch():
    os.makedirs(WORK)
    scenario = os.path.join(WORK, "sheets.scn")
    with open(scenario, "w") as f:
        f.write("sheets count=2 size=a5 content=gray\n")
    env = dict(os.environ, VKT_EMU_SCENARIO=scenario)
    preload = sanitizer_preload(BUILD)
    if preload:
        env.update(LD_PRELOAD=preload, ASAN_OPTIONS="detect_leaks=0")
    result = subprocess.run(["scanimage", "-d", DEVICE, "--mode", "Lineart", "--resolution", "150",
                             "--page size", "A5", "--batch=" + WORK + "/page%d.pnm"],
                            capture_output=True, env=env, timeout=120)
    if result.returncode != 0:
        fail("scanimage lineart batch exited %d: %s" % (result.returncode, result.stderr.decode()))
    pages = batch_pages(WORK)
    # A5 at 150 dpi: 874 x 1240 pixels, rows of 110 bytes.
    if len(pages) != 2 or any(len(page) != 110 * 1240 for page in pages):
        fail("lineart pages read as %r bytes, expected 2 of %d" % ([len(p) for p in pages], 110 * 1240))
    print("ok lineart batch: %d pages" % len(pages))


check_headers()
check_lineart_batch()
print("PASS")
