#!/usr/bin/python3
"""Every fault of the emulated scanner at every phase of sheet 2 of a duplex
batch, and on a SET ADJUST of the calibration before it, through scanimage
and python3-sane over the real backend, core, transport and the emulator
(run inside the harness sandbox with --emulator). For each case: the
frontend's status, the pages before the fault byte for byte as in a
fault-free run, no page after it, no sheet fed after the faulty one, a
bounded end, and a next batch in the same process that scans exactly the
sheets left in the feeder.

Usage: sheet_faults.py BUILD_DIR KIND...   (the kinds of the table to run)
Exit 0 on success, 1 on failure."""

import json
import os
import random
import subprocess
import sys
import time

from frontend_runs import batch_pages, sanitizer_preload, sanitizer_report

BUILD = sys.argv[1]
KINDS = sys.argv[2:]
DEVICE = "vkt600:usb:001:002"
WORK = "/tmp/sheet_faults"
SHEETS = 8
PICTURES = 3           # sheets cycle through three noise pictures
END_BOUND_SECONDS = 60  # the emulator never waits: a case ends at once or hangs
OPTIONS = ["--mode", "Gray", "--resolution", "100", "--source", "Duplex"]

# SANE status of the first batch's end, by the fault's kind.
# A core error that the status table does not name ends a scan as IO_ERROR.
GOOD, JAMMED, COVER_OPEN, IO_ERROR = 0, 6, 8, 9

# Fault kinds: (scenario words, status). "busy" is answered again and the
# batch does not notice it.
FAULTS = {
    "jam": ("kind=sense sense=jam", JAMMED),
    "cover_open": ("kind=sense sense=cover_open", COVER_OPEN),
    "hardware": ("kind=sense sense=hardware", IO_ERROR),
    "scsi_busy": ("kind=scsi_busy", IO_ERROR),
    "device_error": ("kind=device_error code=5", IO_ERROR),
    "busy": ("kind=busy", GOOD),
    "stall": ("kind=stall", IO_ERROR),
    "timeout": ("kind=timeout", IO_ERROR),
    "short": ("kind=short length=2", IO_ERROR),
    "disconnect": ("kind=disconnect", IO_ERROR),
}

# Phases of sheet 2: selectors. Each sheet's stream is two chunks (a full
# one and the short last one).
PHASES = {
    "load": "op=0x31 sheet=2",
    "chunk_1": "op=0x28 type=0 sheet=2 chunk=1",
    "chunk_2": "op=0x28 type=0 sheet=2 chunk=2",
    "page_information": "op=0x28 type=0x80 sheet=2",
    "eject": "op=0x28 type=0xa1 sheet=2",
}

# The fourth SET ADJUST of the calibration (pass 4). A failed calibration
# ends the batch before any sheet; an answer without sense (a busy status, a
# device error in the ready reply) is sent again and the batch scans.
ADJUST = "op=0xe1 nth=4"
ADJUST_RETRIED = {"busy", "scsi_busy", "device_error"}

# Faults of sheet 2's data as a whole.
STREAM_FAULTS = {
    "truncated": IO_ERROR,
    "no_restart": IO_ERROR,
    "segment_length": IO_ERROR,
    "jpeg_width": IO_ERROR,
    "residue": IO_ERROR,
}

# The device does not run a command refused before it (a sense, a busy
# status, a refusal in the ready reply): a refused load leaves sheet 2 in
# the feeder. A transfer that breaks after the command ran has fed it.
NOT_RUN = {"jam", "cover_open", "hardware", "scsi_busy", "device_error"}


class Case:
    def __init__(self, name, fault_line, status, pages_before, next_first_sheet, next_works=True):
        self.name = name
        self.fault_line = fault_line
        self.status = status
        self.pages_before = pages_before          # pages batch 1 delivers
        self.next_first_sheet = next_first_sheet  # first sheet batch 2 scans
        self.next_works = next_works


def cases():
    out = []
    for kind, (words, status) in FAULTS.items():
        if kind not in KINDS:
            continue
        for phase, selectors in PHASES.items():
            name = kind + "@" + phase
            fault = "fault %s %s" % (words, selectors)
            if kind == "busy":
                out.append(Case(name, fault, GOOD, 2 * SHEETS, None))
                continue
            if phase == "load" and kind in NOT_RUN:
                next_first = 2
            else:
                next_first = 3
            # A disconnect lasts for the rest of the run: the next batch fails.
            out.append(Case(name, fault, status, 2, next_first, next_works=kind != "disconnect"))
        name = kind + "@adjust"
        fault = "fault %s %s" % (words, ADJUST)
        if kind in ADJUST_RETRIED:
            out.append(Case(name, fault, GOOD, 2 * SHEETS, None))
        else:
            out.append(Case(name, fault, status, 0, 1, next_works=kind != "disconnect"))
    if "doublefeed" in KINDS:
        # Reported in the eject sense, a double feed completes its sheet.
        out.append(Case("doublefeed@eject", "fault kind=sense sense=doublefeed " + PHASES["eject"], JAMMED, 4, 3))
        out.append(Case("doublefeed@chunk_1", "fault kind=sense sense=doublefeed " + PHASES["chunk_1"], JAMMED, 2, 3))
    for kind, status in STREAM_FAULTS.items():
        if kind in KINDS:
            out.append(Case(kind + "@stream", "fault kind=%s sheet=2" % kind, status, 2, 3))
    return out


class CaseFailed(Exception):
    pass


def fail(message):
    raise CaseFailed(message)


def environment(scenario, trace):
    env = dict(os.environ)
    env["VKT_EMU_SCENARIO"] = scenario
    env["VKT_EMU_TRACE"] = trace
    preload = sanitizer_preload(BUILD)
    if preload:
        env["LD_PRELOAD"] = preload
        env["ASAN_OPTIONS"] = "detect_leaks=0"
    return env


def write_pictures():
    for n in range(PICTURES):
        rng = random.Random(n + 1)
        for side in "fb":
            pixels = bytes(rng.getrandbits(8) for _ in range(1000 * 1400))
            with open(os.path.join(WORK, "sheet%d%s.pgm" % (n, side)), "wb") as f:
                f.write(b"P5\n1000 1400\n255\n" + pixels)


def write_scenario(name, fault_line):
    lines = ["sheets count=1 front=sheet%d%s.pgm front_dpi=200 back=sheet%d%s.pgm back_dpi=200"
             % (n % PICTURES, "f", n % PICTURES, "b") for n in range(SHEETS)]
    if fault_line:
        lines.append(fault_line)
    path = os.path.join(WORK, name + ".scn")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def scanimage_batch(name, scenario):
    """Batch 1 through scanimage: (status, page payloads, trace lines, seconds)."""
    directory = os.path.join(WORK, name)
    os.makedirs(directory)
    trace = os.path.join(directory, "trace")
    begun = time.monotonic()
    try:
        result = subprocess.run(["scanimage", "-d", DEVICE, "--batch=" + directory + "/page%d.pnm"] + OPTIONS,
                                capture_output=True, env=environment(scenario, trace), timeout=END_BOUND_SECONDS)
    except subprocess.TimeoutExpired:
        fail(name + ": scanimage did not end within %d s" % END_BOUND_SECONDS)
    seconds = time.monotonic() - begun
    stderr = result.stderr.decode(errors="replace")
    word = sanitizer_report(stderr)
    if word:
        fail(name + ": " + word + "\n" + stderr)
    if result.stdout:
        fail(name + ": scanimage wrote to its standard output")
    pages = batch_pages(directory)
    leftovers = [entry for entry in os.listdir(directory) if entry.endswith(".part")]
    if leftovers:
        fail(name + ": a damaged page was left behind: " + ", ".join(leftovers))
    with open(trace) as f:
        lines = f.read().splitlines()
    return result.returncode, pages, lines, seconds, stderr


TWO_BATCHES = r'''
import json, sys
import sane
sane.init()
dev = sane.open("%(device)s")
dev.mode = "Gray"
dev.resolution = 100
dev.source = "Duplex"
def batch():
    pages = []
    while True:
        try:
            dev.start()
        except sane._sane.error as error:
            status = str(error)
            break
        data = dev.dev.snap(True, False, None)[0]
        pages.append(data.hex() if isinstance(data, bytes) else bytes(data).hex())
    dev.cancel()
    return status, pages
first = batch()
second = batch()
dev.close()
sane.exit()
json.dump({"first": first, "second": second}, sys.stdout)
'''


def python_batches(name, scenario):
    """Batch 1 and batch 2 in one python3-sane process."""
    trace = os.path.join(WORK, name, "python.trace")
    try:
        result = subprocess.run(["/usr/bin/python3", "-c", TWO_BATCHES % {"device": DEVICE}], capture_output=True,
                                env=environment(scenario, trace), timeout=2 * END_BOUND_SECONDS)
    except subprocess.TimeoutExpired:
        fail(name + ": the two python3-sane batches did not end")
    if result.returncode != 0:
        fail(name + ": python3-sane failed: " + result.stderr.decode(errors="replace"))
    answer = json.loads(result.stdout.decode())
    return answer["first"], (answer["second"][0], [bytes.fromhex(page) for page in answer["second"][1]])


def count_loads(lines):
    return sum(1 for line in lines if line.startswith("exchange ") and " cdb=3101" in line)


def main():
    os.makedirs(WORK)
    write_pictures()
    status, clean, lines, _, stderr = scanimage_batch("fault_free", write_scenario("fault_free", None))
    if status != GOOD or len(clean) != 2 * SHEETS:
        fail("fault-free batch: status %d, %d pages\n%s" % (status, len(clean), stderr))
    # 1 MiB image chunks (the calibration's strip reads have other lengths)
    chunks = sum(1 for line in lines if " cdb=28000000000010000000" in line)
    if chunks != 2 * SHEETS:
        fail("the fixture's sheets should take two chunks each, took %d reads" % chunks)
    failures = 0
    for case in cases():
        try:
            check_case(case, clean)
        except CaseFailed as failure:
            print("FAIL: %s" % failure, file=sys.stderr)
            failures += 1
    if failures:
        print("%d cases failed" % failures, file=sys.stderr)
        sys.exit(1)


def check_case(case, clean):
    scenario = write_scenario(case.name, case.fault_line)
    status, pages, lines, seconds, stderr = scanimage_batch(case.name, scenario)
    what = "%s (status %d, %d pages, %.1f s)" % (case.name, status, len(pages), seconds)
    if any(line.startswith("violation") for line in lines):
        fail(what + ": protocol violation: " + next(l for l in lines if l.startswith("violation")))
    if not any(line.startswith("fault") for line in lines):
        fail(what + ": the fault never fired")
    if status != case.status:
        fail(what + ": expected status %d\n%s" % (case.status, stderr))
    if len(pages) != case.pages_before:
        fail(what + ": expected %d pages" % case.pages_before)
    for n, page in enumerate(pages):
        if page != clean[n]:
            fail(what + ": page %d differs from the fault-free run" % (n + 1))
    if case.status != GOOD:
        # Feeder check, sheet 1, sheet 2 (or its refused load), then nothing.
        if count_loads(lines) > 3:
            fail(what + ": a sheet was fed after sheet 2 (%d loads)" % count_loads(lines))
        loads = [i for i, line in enumerate(lines) if " cdb=3101" in line]
        after = lines[loads[-1]:] if loads else lines  # the calibration's passes end with it too
        if case.next_works and not any(" cdb=31000000000000000000" in line for line in after):
            fail(what + ": the batch did not end with OBJECT POSITION 0")
    if case.next_first_sheet is None:
        return
    first, second = python_batches(case.name, scenario)
    if len(first[1]) != case.pages_before:
        fail(what + ": python3-sane's first batch gave %d pages" % len(first[1]))
    status_text, next_pages = second
    if not case.next_works:
        if next_pages:
            fail(what + ": pages from a disconnected scanner")
        return
    expected = clean[2 * (case.next_first_sheet - 1):]
    if "out of documents" not in status_text or next_pages != expected:
        fail(what + ": the next batch gave %d pages (%s), expected the %d of sheets %d to %d"
             % (len(next_pages), status_text, len(expected), case.next_first_sheet, SHEETS))
    print("ok " + what)



try:
    main()
except CaseFailed as failure:
    print("FAIL: %s" % failure, file=sys.stderr)
    sys.exit(1)
