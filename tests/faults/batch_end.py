#!/usr/bin/python3
"""How a batch ends on a scanner that stops cooperating, through scanimage
over the real backend, core, transport and the emulator (inside the harness
sandbox with --emulator).

  batch_end.py BUILD_DIR busy_sigint   a scanner answering "busy" for ever
                                       on sheet 2: SIGINT ends the scan at once
  batch_end.py BUILD_DIR key_page_jam  a jam on the key-page read ends the
                                       batch before any sheet is scanned
Exit 0 on success, 1 on failure."""

import os
import signal
import subprocess
import sys
import time

BUILD = sys.argv[1]
CHECK = sys.argv[2]
DEVICE = "vkt600:usb:001:002"
WORK = "/tmp/batch_end"
CANCELLED, JAMMED = 2, 6


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def environment(scenario_lines):
    scenario = os.path.join(WORK, "scenario")
    with open(scenario, "w") as f:
        f.write("\n".join(scenario_lines) + "\n")
    env = dict(os.environ)
    env["VKT_EMU_SCENARIO"] = scenario
    env["VKT_EMU_TRACE"] = os.path.join(WORK, "trace")
    backend = os.path.join(BUILD, "lib", "libsane-vkt600.so.1")
    listing = subprocess.run(["ldd", backend], capture_output=True).stdout.decode()
    preload = ":".join(line.split("=>")[1].split("(")[0].strip() for line in listing.splitlines()
                       if "=>" in line and ("libasan" in line or "libubsan" in line))
    if preload:
        env["LD_PRELOAD"] = preload
        env["ASAN_OPTIONS"] = "detect_leaks=0"
    return env


def scanimage(env):
    return subprocess.Popen(["scanimage", "-d", DEVICE, "--batch=" + WORK + "/page%d.pnm", "--mode", "Gray",
                             "--resolution", "100", "--source", "Duplex"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)


def trace_lines():
    with open(os.path.join(WORK, "trace")) as f:
        return f.read().splitlines()


def pages():
    return sorted(entry for entry in os.listdir(WORK) if entry.startswith("page") and entry.endswith(".pnm"))


def check_busy_sigint():
    # Every READ of sheet 2's image is answered "busy": without a stop the
    # transport would ask again for two minutes per exchange.
    process = scanimage(environment(["sheets count=4 size=a5 content=gray",
                                     "fault kind=busy op=0x28 type=0 sheet=2 times=0"]))
    deadline = time.monotonic() + 60
    while not os.path.exists(os.path.join(WORK, "page2.pnm")):
        if process.poll() is not None or time.monotonic() > deadline:
            process.kill()
            fail("sheet 1 was not scanned: " + process.communicate()[1].decode(errors="replace"))
        time.sleep(0.05)
    time.sleep(1)  # well into the busy answers of sheet 2
    if process.poll() is not None:
        fail("scanimage ended before the stop: " + process.communicate()[1].decode(errors="replace"))
    process.send_signal(signal.SIGINT)
    begun = time.monotonic()
    try:
        _, stderr = process.communicate(timeout=20)
    except subprocess.TimeoutExpired:
        process.kill()
        fail("SIGINT did not end a scan held by a busy scanner")
    text = stderr.decode(errors="replace")
    if process.returncode != CANCELLED:
        fail("scanimage exited %d after the stop, expected CANCELLED:\n%s" % (process.returncode, text))
    if pages() != ["page1.pnm", "page2.pnm"]:
        fail("pages after the stop: %s" % pages())
    lines = trace_lines()
    if any(line.startswith("violation") for line in lines):
        fail("protocol violation after the stop")
    print("stopped %.1f s after SIGINT" % (time.monotonic() - begun))


def check_key_page_jam():
    process = scanimage(environment(["sheets count=3 size=a5 content=gray",
                                     "fault kind=sense sense=jam op=0x28 type=0x84 sheet=1"]))
    try:
        _, stderr = process.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        fail("scanimage did not end")
    text = stderr.decode(errors="replace")
    if process.returncode != JAMMED or "Document feeder jammed" not in text:
        fail("a jam on the key page was not reported (%d):\n%s" % (process.returncode, text))
    if pages():
        fail("pages after a jam before the first sheet: %s" % pages())
    loads = [line for line in trace_lines() if line.startswith("exchange ") and " cdb=3101" in line]
    if len(loads) != 1:
        fail("%d loads: only the feeder check may feed a sheet" % len(loads))


os.makedirs(WORK)
{"busy_sigint": check_busy_sigint, "key_page_jam": check_key_page_jam}[CHECK]()
