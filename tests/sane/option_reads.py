#!/usr/bin/python3
"""Option reads through python3-sane over the real core and the emulated
scanner, in every state of a batch: before the start, after it, in the
middle of a page, between pages (with and without the cancel of
python3-sane's scan()), after the last page, after a cancel and after a
fault. Every readable option answers in each state, adf_status and
serial_number a hundred times; a read that does not come back fails the run
through a generous hang guard instead of hanging it. Runs inside the harness
sandbox. Usage: option_reads.py CHECK BUILD_DIR (CHECK: simplex, duplex,
fault). Exit 0 on success, 1 on failure, 77 when it cannot run here."""

import os
import subprocess
import sys

# Seconds a single read may take before the walk counts it as hung: a hang
# guard for loaded and sanitized runs, not a speed target.
HANG_GUARD = 20
SERIAL = "A220E0001234"
REPEATS = 100  # reads of adf_status and serial_number in each state
# The sides the walk reads from five sheets (the third start is cancelled
# before its page is read; the fault jams the third sheet's load).
EXPECTED_SIDES = {
    "simplex": ["1F", "2F", "4F", "5F"],
    "duplex": ["1F", "1B", "3F", "3B", "5F", "5B"],
    "fault": ["1F", "2F"],
}

WALK = r'''
import faulthandler
import sys
import time
import sane
import _sane

DEVICE, SOURCE, SERIAL, GUARD, REPEATS = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
FAULT = sys.argv[6] == "fault"
# Options the batch must not change, whatever state it is in.
SETTINGS = ("mode", "resolution", "source")
slowest = [0.0, ""]


def check(condition, *what):
    if not condition:
        print("FAIL:", *what, file=sys.stderr)
        sys.exit(1)


def guarded(state, name):
    # A read that does not come back within the guard ends the process
    # with the stacks of every thread; the label on stdout names it.
    print("read %s %s" % (state, name), flush=True)
    faulthandler.dump_traceback_later(GUARD, exit=True)
    started = time.monotonic()
    try:
        return getattr(dev, name)
    finally:
        faulthandler.cancel_dump_traceback_later()
        took = time.monotonic() - started
        if took > slowest[0]:
            slowest[:] = [took, "%s in state '%s'" % (name or "the option count", state)]


def read_all(state, adf_expected=None):
    """Reads every option, then adf_status and serial_number REPEATS times;
    every adf_status read must be adf_expected when given."""
    values = {}
    for name, option in list(dev.opt.items()):
        if option.type in (_sane.TYPE_BUTTON, _sane.TYPE_GROUP) or not _sane.OPTION_IS_ACTIVE(option.cap):
            continue
        try:
            values[name] = guarded(state, name)
        except _sane.error as error:
            check(False, "reading", name, "in state", repr(state), "failed:", error)
    check("adf_status" in values and "serial_number" in values, "options read in state", repr(state), values)
    adf_allowed = (0, 1) if adf_expected is None else (adf_expected,)
    check(values["adf_status"] in adf_allowed, "adf_status in state", repr(state), "is", values["adf_status"])
    for repeat in range(REPEATS):
        adf = guarded(state, "adf_status")
        check(adf in adf_allowed, "adf_status in state", repr(state), "read", repeat + 1, "is", adf)
        serial = guarded(state, "serial_number")
        check(serial == SERIAL, "serial_number in state", repr(state), "read", repeat + 1, "is", repr(serial))
    for name in SETTINGS:
        check(values[name] == settings[name], name, "in state", repr(state), "is", values[name],
              "set", settings[name])
    print("state %s adf=%d" % (state, values["adf_status"]), flush=True)
    return values


def read_page(state, no_cancel):
    """Reads one page, reading every option at its first and a middle read."""
    params = dev.get_parameters()
    total = params[4] * params[2][1]
    calls = [0]
    def progress(*_):
        calls[0] += 1
        if calls[0] in (1, 200):
            read_all("mid-page " + state)
    data = dev.dev.snap(no_cancel, False, progress)[0]
    check(len(data) == total and total > 0, "page", state, "has", len(data), "bytes, announced", params)
    check(calls[0] >= 200, "page", state, "came in", calls[0], "reads")
    return params, bytes(data)


sane.init()
dev = sane.open(DEVICE)
dev.mode = "Gray"
dev.resolution = 100
dev.source = SOURCE
settings = {name: getattr(dev, name) for name in SETTINGS}
read_all("before start", adf_expected=1)

pages = 0
# Each start of the batch in a different form: python3-sane's snap without
# the cancel (a batch loop), its scan() (snap with the cancel after the
# page) and a cancel right after the start, the page unread.
forms = ["no-cancel", "scan", "cancel-at-start"]
while True:
    form = forms[pages % len(forms)]
    state = "page %d (%s)" % (pages + 1, form)
    try:
        dev.start()
    except _sane.error as error:
        if FAULT:
            check("jammed" in str(error), "start", state, "after the jam:", error)
            read_all("after the fault")
            dev.cancel()
            read_all("after the fault's cancel")
        else:
            check("out of documents" in str(error), "start", state, ":", error)
            # Out of documents: the feeder is empty from that answer on.
            read_all("after the last page", adf_expected=0)
            dev.cancel()
            read_all("after the end's cancel", adf_expected=0)
        break
    read_all("after start of " + state)
    if form == "cancel-at-start":
        dev.cancel()
        read_all("after cancel at " + state)
    else:
        params, page = read_page(state, form == "no-cancel")
        with open("/tmp/reads%d.pgm" % (pages + 1), "wb") as f:
            f.write(b"P5 %d %d 255\n" % (params[2][0], params[2][1]) + page)
        read_all("after " + state)
        if form == "no-cancel":
            dev.cancel()
            read_all("after cancel of " + state)
    pages += 1
    check(pages < 50, "the batch does not end")

dev.close()
sane.exit()
print("forms %d slowest read %.3f s: %s" % (pages, slowest[0], slowest[1]), flush=True)
'''


def main():
    check_name = sys.argv[1]
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import frontends as fe  # the shared frontend helpers (they read CHECK BUILD_DIR too)

    fe.require_emulated_scanner()
    source = "Duplex" if check_name == "duplex" else "Simplex"
    scenario = ["sheets count=5 size=a4 content=gray"]
    if check_name == "fault":
        scenario.append("fault kind=sense sense=jam op=0x31 sheet=3")
    env = fe.write_scenario(scenario)
    env["VKT_EMU_STATE"] = fe.FEEDER_STATE
    if fe.PRELOAD:
        env["ASAN_OPTIONS"] = "detect_leaks=0"  # the interpreter's own allocations at exit
    full_env = dict(os.environ)
    full_env.update(env)
    args = ["/usr/bin/python3", "-c", WALK, fe.DEVICE, source, SERIAL, str(HANG_GUARD), str(REPEATS),
            "fault" if check_name == "fault" else "plain"]
    try:
        result = subprocess.run(args, capture_output=True, env=full_env, timeout=500)
    except subprocess.TimeoutExpired as expired:
        out = (expired.stdout or b"").decode().splitlines()
        fe.fail("the walk did not end; last step: %s" % (out[-1] if out else "none"))
    out = result.stdout.decode().splitlines()
    err = result.stderr.decode()
    if result.returncode != 0:
        reads = [line for line in out if line.startswith("read ")]
        fe.fail("the walk ended with %d at %s:\n%s" % (result.returncode, reads[-1] if reads else "its start", err))
    fe.check_clean_exit(err)
    states = [line for line in out if line.startswith("state ")]
    print("\n".join(states + out[-1:]))
    # The reads did not disturb the batch: every sheet fed was scanned, and
    # the pages read are the sides in order but for the sheet cancelled at
    # its start (an interrupting cancel ends the batch with its sheet).
    _, _, tray = fe.feeder_state()
    lost = [sheet for sheet, scanned in tray if not scanned]
    if lost:
        fe.fail("sheets %r left the feeder unscanned (tray %r)" % (lost, tray))
    if check_name != "fault":
        fe.check_no_sheet_lost(5)
    pages = sorted(int(name[5:-4]) for name in os.listdir("/tmp") if name.startswith("reads") and name.endswith(".pgm"))
    markers = [fe.marker_of("/tmp/reads%d.pgm" % page, 100) for page in pages]
    if markers != EXPECTED_SIDES[check_name]:
        fe.fail("the pages read are the sides %r, expected %r" % (markers, EXPECTED_SIDES[check_name]))
    fe.check_emulator_trace()
    print("PASS: option_reads " + check_name)


if __name__ == "__main__":
    main()
