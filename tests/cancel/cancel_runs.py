#!/usr/bin/python3
"""SIGINT at random moments of a scanimage batch over the real core and the
emulated scanner (run inside the harness sandbox with --emulator), under CPU
load. Usage: cancel_runs.py MOMENT BUILD_DIR [RUNS].

MOMENT: between_pages (just after a page was written), during_start (the
next page's file was just opened, before or in sane_start), mid_read (the page's bytes are
arriving), worker_thread (tgkill to a thread of the core: it stays pending
there, since the core's threads block it; the frontend's own SIGINT then
cancels). Every run must end with CANCELLED (exit status 2, the frontend's
cancel path), write no page after the signal, leave nothing in /dev/shm,
count in the core log exactly the pages it wrote as the scanned sides
delivered, and the next scan must work. Exit 0 on success, 1 on failure."""

import ctypes
import glob
import os
import random
import signal
import subprocess
import sys
import time

MOMENT = sys.argv[1]
BUILD = sys.argv[2]
RUNS = int(sys.argv[3]) if len(sys.argv) > 3 else 30
DEVICE = "vkt600:usb:001:002"
SCENARIO = "/tmp/cancel.scenario"
CORE_LOG = "/tmp/kvdcore_vka220.log"  # the marker turns the core's log on
ONE_SHEET = "/tmp/one_sheet.scenario"
SYS_TGKILL = 234  # x86_64
LIBC = ctypes.CDLL(None, use_errno=True)
LIBC.syscall.restype = ctypes.c_long
SCAN = ["scanimage", "-d", DEVICE, "--mode", "Color", "--resolution", "150"]
LATE_LOADS = 0


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def pages_done(workdir):
    return len(glob.glob(workdir + "/out*.pnm"))


def part_file(workdir):
    parts = glob.glob(workdir + "/out*.pnm.part")
    return parts[0] if parts else None


def part_size(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return -1


def core_threads(pid):
    tasks = sorted(int(t) for t in os.listdir("/proc/%d/task" % pid))
    return [t for t in tasks if t != pid]


def blocked_signals(pid, tid):
    with open("/proc/%d/task/%d/status" % (pid, tid)) as f:
        for line in f:
            if line.startswith("SigBlk:"):
                return int(line.split()[1], 16)
    return 0


def wait_for(condition, process, deadline, what):
    """False when the moment did not come in time (a slow machine): the run
    is tried again."""
    while not condition():
        if process.poll() is not None:
            fail("scanimage ended before %s: %s" % (what, process.stderr.read().decode()))
        if time.monotonic() > deadline:
            print("no %s within the time; trying again" % what, file=sys.stderr)
            return False
        time.sleep(0.0005)
    return True


def sheets_loaded(trace):
    """Sheets the emulated scanner fed so far: OBJECT POSITION 1 answered good
    (the feeder check and the loop's first load of a batch load one sheet
    between them)."""
    try:
        with open(trace) as f:
            return sum(1 for line in f if " cdb=3101" in line and " status=00 " in line)
    except FileNotFoundError:
        return 0


def signal_at_moment(process, workdir):
    """Sends the SIGINT at this run's moment; answers the pages complete,
    whether a page's file was open then and the loads the scanner had made."""
    deadline = time.monotonic() + 120
    first = random.randint(1, 3)  # pages to let through first
    if not wait_for(lambda: pages_done(workdir) >= first, process, deadline, "page %d" % first):
        return None
    if MOMENT == "between_pages":
        time.sleep(random.uniform(0, 0.002))
    elif MOMENT == "during_start":
        # The next page's file is open before sane_start; with pages queued
        # ahead the start is short, so the signal follows at once.
        if not wait_for(lambda: part_file(workdir) is not None, process, deadline, "the next start"):
            return None
        time.sleep(random.uniform(0, 0.0005))
    elif MOMENT == "mid_read":
        if not wait_for(lambda: part_size(part_file(workdir) or "") > 0, process, deadline, "the next page's bytes"):
            return None
        time.sleep(random.uniform(0, 0.003))
    elif MOMENT == "worker_thread":
        if not wait_for(lambda: core_threads(process.pid), process, deadline, "the core's threads"):
            return None
        tid = random.choice(core_threads(process.pid))
        try:
            blocked = blocked_signals(process.pid, tid)
            if LIBC.syscall(SYS_TGKILL, process.pid, tid, signal.SIGINT) != 0:
                return None  # the thread ended meanwhile: try again next run
        except (FileNotFoundError, ProcessLookupError):
            return None
        if not blocked & (1 << (signal.SIGINT - 1)):
            fail("core thread %d does not block SIGINT (SigBlk %x)" % (tid, blocked))
        time.sleep(random.uniform(0.01, 0.05))
        if process.poll() is not None:
            fail("a SIGINT aimed at a core thread ended scanimage: %s" % process.stderr.read().decode())
    else:
        fail("unknown moment " + MOMENT)
    process.send_signal(signal.SIGINT)
    # One listing just after the signal: the pages complete by then, and
    # whether one was open (its read may have ended before the signal).
    names = os.listdir(workdir)
    done = sum(1 for n in names if n.startswith("out") and n.endswith(".pnm"))
    open_page = any(n.endswith(".pnm.part") for n in names)
    # The sheets fed by the time the frontend's handler calls sane_cancel:
    # on a loaded machine the handler may run some milliseconds after the
    # signal was sent, and the scanner rightly feeds on until then.
    heard = stderr_until(process, b"trying to stop scanner", deadline)
    loads = sheets_loaded(workdir + "/trace")
    return done, open_page, loads, heard


def stderr_until(process, text, deadline):
    """What scanimage wrote to standard error up to and with text (all it
    wrote if it ended first or the deadline passed)."""
    fd = process.stderr.fileno()
    os.set_blocking(fd, False)
    seen = b""
    while text not in seen and time.monotonic() < deadline:
        try:
            chunk = os.read(fd, 4096)
        except BlockingIOError:
            time.sleep(0.0005)
            continue
        if not chunk:
            break
        seen += chunk
    os.set_blocking(fd, True)
    return seen


def sides_delivered():
    """The scanned sides the core counted as delivered when the batch ended:
    the scanned ones less those it says were not."""
    with open(CORE_LOG, errors="replace") as f:
        ends = [line for line in f if "the batch ended with" in line]
    if len(ends) != 1:
        fail("the core log should say once how the batch ended: %r" % ends)
    words = ends[0].split("the batch ended with ")[1].split()
    scanned = int(ends[0].rsplit("(", 1)[1].split()[0])
    return scanned if words[0] == "every" else scanned - int(words[0])


def one_run(run):
    workdir = "/tmp/cancel_run%d" % run
    os.makedirs(workdir)
    write(CORE_LOG, "")
    # /dev/shm is the machine's: what other processes left there before
    # (a process id may come round again) is not this run's.
    shm_before = set(glob.glob("/dev/shm/sem.*"))
    process = subprocess.Popen(SCAN + ["--batch=" + workdir + "/out%d.pnm"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=dict(os.environ, VKT_EMU_SCENARIO=SCENARIO, VKT_EMU_TRACE=workdir + "/trace"))
    at_signal = signal_at_moment(process, workdir)
    if at_signal is None:
        process.kill()
        process.wait()
        return False
    try:
        _, err = process.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        fail("run %d: scanimage hung after SIGINT" % run)
    text = (at_signal[3] + err).decode()
    if process.returncode != 2:
        fail("run %d: scanimage ended with %d after SIGINT (expected 2, CANCELLED): %s"
             % (run, process.returncode, text))
    done, open_page, loads, _ = at_signal
    after = pages_done(workdir)
    if after > done + (1 if open_page else 0):
        fail("run %d: %d pages before the signal, %d after it" % (run, done, after))
    # No sheet is fed once the cancel is seen; one load may already have been
    # on its way when the signal came.
    loads_after = sheets_loaded(workdir + "/trace")
    if loads_after > loads + 1:
        fail("run %d: %d sheets loaded at the signal, %d in the end" % (run, loads, loads_after))
    global LATE_LOADS
    LATE_LOADS += loads_after - loads
    # A page read in part (or whole, but answered CANCELLED at its end) is
    # not delivered: the frontend dropped it.
    delivered = sides_delivered()
    if delivered != after:
        fail("run %d: the core log counts %d sides delivered, scanimage wrote %d pages" % (run, delivered, after))
    for word in ["AddressSanitizer", "runtime error", "Segmentation"]:
        if word in text:
            fail("run %d: scanimage reported %s: %s" % (run, word, text))
    left = sorted(set(glob.glob("/dev/shm/sem.*.%d" % process.pid)) - shm_before)
    if left:
        fail("run %d: named semaphores left behind: %s" % (run, left))
    # The next scan works.
    result = subprocess.run(SCAN + ["--batch=" + workdir + "/next%d.pnm"], capture_output=True, timeout=60,
                            env=dict(os.environ, VKT_EMU_SCENARIO=ONE_SHEET))
    if result.returncode not in (0, 7) or not os.path.exists(workdir + "/next1.pnm"):
        fail("run %d: the scan after the cancel failed (%d): %s" % (run, result.returncode, result.stderr.decode()))
    return True


def main():
    for needed in ["emulator/libusb/libusb-1.0.so.0", "lib/ZelUSBLinux.so", "lib/KvdCore.so"]:
        if not os.path.exists(os.path.join(BUILD, needed)):
            fail(needed + " is not built")
    write(SCENARIO, "sheets count=200 size=a5 content=color\n")
    write(ONE_SHEET, "sheets count=1 size=a5 content=color\n")
    load = [subprocess.Popen(["/usr/bin/python3", "-c", "while True: pass"]) for _ in range(2)]
    try:
        run = done = 0
        while done < RUNS:
            if run > 3 * RUNS:
                fail("too few runs met their moment")
            if one_run(run):
                done += 1
            run += 1
    finally:
        for burner in load:
            burner.kill()
            burner.wait()
    print("%d runs cancelled cleanly; %d sheets loaded after a signal" % (done, LATE_LOADS))


main()
