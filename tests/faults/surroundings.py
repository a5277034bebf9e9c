#!/usr/bin/python3
"""What lies around the driver cannot freeze a scan, leak its pages or damage
them silently: planted files under /tmp, the frontend's locale, a hanging
lsusb, a hostile [TQD] FUNC, late or failing device answers. Real frontends
(scanimage, python3-sane) over the real backend, core and transport and the
emulator behind the stand-in libusb, inside the harness sandbox (private
/tmp and /opt, run with --emulator --lsusb-emulated).

Usage: surroundings.py BUILD_DIR CHECK
Exit 0 on success, 1 on failure."""

import grp
import json
import os
import pwd
import random
import shutil
import stat
import subprocess
import sys
import time

from frontend_runs import batch_pages, sanitizer_preload, sanitizer_report

BUILD = sys.argv[1]
CHECK = sys.argv[2]
DEVICE = "vkt600:usb:001:002"
WORK = "/tmp/surroundings"
CORE_LOG = "/tmp/kvdcore_vka220.log"
PRODUCT_INI = "/opt/Norva/vka220/vka220.ini"
BOUND_SECONDS = 60
GOOD, IO_ERROR = 0, 9
OPTIONS = ["--mode", "Gray", "--resolution", "100"]
DUPLEX = OPTIONS + ["--source", "Duplex"]
DUMP_NAMES = ("bilateral_filter_in bilateral_filter_out binfilter binfilter_out blur_and_edge blur_and_edge_out "
              "decomp detect4points detectcolormode edge edge_out gmm_in gmm_out isolate isolate_out remove_shadow "
              "remove_shadow_out skew_collection skew_collection_out srgb_and_gamma srgb_and_gamma_out tobinary "
              "detectslant.log").split()
DEVICE_LOG_NAMES = ["VK-A220_A220E0001234.fwl.ini"] + ["%04d_VK-A220_A220E0001234.fwl" % n for n in (1, 2, 3)]
NOBODY = pwd.getpwnam("nobody").pw_uid


class Failed(Exception):
    pass


def fail(message):
    raise Failed(message)


def environment(scenario, **extra):
    env = dict(os.environ)
    env["VKT_EMU_SCENARIO"] = scenario
    env["VKT_EMU_TRACE"] = os.path.join(WORK, "trace")
    preload = sanitizer_preload(BUILD)
    if preload:
        env["LD_PRELOAD"] = preload
        env["ASAN_OPTIONS"] = "detect_leaks=0"
    env.update(extra)
    return env


def scenario(name, lines):
    path = os.path.join(WORK, name + ".scn")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def sheets(count):
    return ["sheets count=%d size=a5 content=gray" % count]


def trace_lines():
    path = os.path.join(WORK, "trace")
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return f.read().splitlines()


def scan(name, scenario_path, options=OPTIONS, env=None, bound=BOUND_SECONDS):
    """A scanimage batch: (status, page payloads, stderr, seconds)."""
    directory = os.path.join(WORK, name)
    os.makedirs(directory)
    if os.path.exists(os.path.join(WORK, "trace")):
        os.remove(os.path.join(WORK, "trace"))
    begun = time.monotonic()
    try:
        result = subprocess.run(["scanimage", "-d", DEVICE, "--batch=" + directory + "/page%d.pnm"] + options,
                                capture_output=True, env=env or environment(scenario_path), timeout=bound)
    except subprocess.TimeoutExpired:
        fail("%s: scanimage did not end within %d s" % (name, bound))
    stderr = result.stderr.decode(errors="replace")
    word = sanitizer_report(stderr)
    if word:
        fail(name + ": " + word + "\n" + stderr)
    violations = [line for line in trace_lines() if line.startswith("violation")]
    if violations:
        fail(name + ": " + violations[0])
    pages = batch_pages(directory)
    return result.returncode, pages, stderr, time.monotonic() - begun


def expect_pages(name, result, count):
    status, pages, stderr, _ = result
    if status != GOOD or len(pages) != count:
        fail("%s: status %d with %d pages, expected %d good pages\n%s" % (name, status, len(pages), count, stderr))
    return pages


def option_named(prefix):
    """The backend's option whose name starts with prefix (names may carry blanks)."""
    listing = subprocess.run(["scanimage", "-d", DEVICE, "-A"], capture_output=True,
                             env=environment(scenario("list", [])), timeout=BOUND_SECONDS).stdout.decode()
    for line in listing.splitlines():
        words = line.strip()
        if words.startswith("--" + prefix):
            name = words[2:].split("[")[0].strip()
            return name.rsplit(" ", 1)[0] if "|" in name else name
    fail("no option named %s..." % prefix)


def core_log_lines(needle):
    if not os.path.exists(CORE_LOG):
        return []
    with open(CORE_LOG, errors="replace") as f:
        return [line for line in f if needle in line]


def turn_core_log_on():
    with open(CORE_LOG, "w"):
        pass


def make_foreign(path, text=b"foreign\n"):
    """A regular file of another user, writable by all; False when this
    sandbox cannot give files away (then it is a second link to one)."""
    with open(path, "wb") as f:
        f.write(text)
    os.chmod(path, 0o666)
    try:
        os.chown(path, NOBODY, grp.getgrnam("nogroup").gr_gid)
        return True
    except OSError:
        os.link(path, path + ".second")
        return False


def plant(path, kind):
    """kind: fifo, link (to a readable file), foreign."""
    if kind == "fifo":
        os.mkfifo(path, 0o666)
    elif kind == "link":
        os.symlink(os.path.join(WORK, "bait"), path)
    else:
        make_foreign(path)


def holds_a_reachable_tree(path):
    """The source and build trees stay at their own paths inside the sandbox
    (a clone under /tmp): emptying /tmp must not reach them."""
    trees = [tree for tree in os.environ.get("VKT_SANDBOX_REACHABLE", "").split(":") if tree]
    return any(tree == path or tree.startswith(path + "/") for tree in trees)


def clear_tmp(keep=()):
    for entry in os.listdir("/tmp"):
        path = os.path.join("/tmp", entry)
        if path == WORK or path in keep or holds_a_reachable_tree(os.path.realpath(path)):
            continue
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        else:
            os.remove(path)


# ---- /tmp ----

def planted_batches(family, names, options):
    """For each kind of planted file: plant every name, scan two sheets with
    the core log on; then no link target and no other user's file may have
    been written. Calls back with (kind, pages) to check the rest."""
    with open(os.path.join(WORK, "bait"), "wb") as f:
        f.write(b"bait\n")
    picture = scenario(family, sheets(2))
    for kind in ("fifo", "link", "foreign"):
        clear_tmp()
        turn_core_log_on()
        for name in names:
            plant("/tmp/" + name, kind)
        name = "%s_%s" % (family, kind)
        pages = expect_pages(name, scan(name, picture, options), 2)
        with open(os.path.join(WORK, "bait"), "rb") as f:
            if f.read() != b"bait\n":
                fail(name + ": the link's target was written")
        for planted in names:
            path = "/tmp/" + planted
            if kind == "foreign":
                with open(path, "rb") as f:
                    if f.read() != b"foreign\n":
                        fail("%s: another user's %s was written" % (name, planted))
            elif kind == "fifo" and not stat.S_ISFIFO(os.lstat(path).st_mode):
                fail("%s: %s was replaced" % (name, planted))
        yield kind, pages


def expect_said_once(name, path):
    said = core_log_lines(path + " ")
    if len(said) != 1 or "not used" not in said[0]:
        fail("%s: the core log should say once why %s is not used: %r" % (name, path, said))


def check_tmp_markers():
    """Dump markers (and the skew log): a FIFO, a link or another user's file
    never dumps a page nor stalls the scan; an own marker dumps with mode 0600."""
    options = OPTIONS + ["--" + option_named("skew") + "=yes"]
    for kind, pages in planted_batches("markers", DUMP_NAMES, options):
        dumps = [entry for entry in os.listdir("/tmp") if entry.endswith(".bmp")]
        if dumps:
            fail("markers_%s: pages dumped: %s" % (kind, ", ".join(sorted(dumps))))
        expect_said_once("markers_" + kind, "/tmp/decomp")
        print("ok markers_%s: %d pages, no dump" % (kind, len(pages)))
    # The control: an own marker dumps the step's page, readable by the user only.
    clear_tmp()
    open("/tmp/decomp", "w").close()
    expect_pages("markers_own", scan("markers_own", scenario("markers", sheets(2))), 2)
    dumps = sorted(entry for entry in os.listdir("/tmp") if entry.startswith("decomp_"))
    if not dumps:
        fail("markers_own: an own marker dumped nothing (the check above proves nothing)")
    mode = stat.S_IMODE(os.stat("/tmp/" + dumps[0]).st_mode)
    if mode != 0o600:
        fail("markers_own: %s has mode %o, expected 600" % (dumps[0], mode))
    print("ok markers_own: %s mode 600" % ", ".join(dumps))


def check_tmp_device_log():
    """The device-log index and ring: FIFOs, links and other users' files are
    left alone, the batch goes on, the log says why once per file."""
    for kind, _ in planted_batches("device_log", DEVICE_LOG_NAMES, OPTIONS):
        # The index and the first ring file are opened in this batch.
        for name in DEVICE_LOG_NAMES[:2]:
            expect_said_once("device_log_" + kind, "/tmp/" + name)
        print("ok device_log_" + kind)


def check_tmp_descriptors():
    """20 open, failed batch and close cycles in one process: the ring file
    the failed batch opened is closed, descriptors stay flat."""
    clear_tmp()
    # An empty feeder fails every batch after the device log was opened.
    failing = scenario("descriptors", [])
    program = r'''
import os, sys
import sane
sane.init()
counts = []
for cycle in range(20):
    dev = sane.open("%s")
    dev.mode = "Gray"
    dev.resolution = 100
    try:
        dev.start()
        dev.snap()
    except Exception:
        pass
    dev.cancel()
    dev.close()
    counts.append(len(os.listdir("/proc/self/fd")))
sane.exit()
print(" ".join(map(str, counts)))
''' % DEVICE
    result = subprocess.run(["/usr/bin/python3", "-c", program], capture_output=True,
                            env=environment(failing), timeout=6 * BOUND_SECONDS)
    if result.returncode != 0:
        fail("descriptors: python3-sane failed\n" + result.stderr.decode(errors="replace"))
    counts = [int(n) for n in result.stdout.split()]
    if len(counts) != 20 or counts[-1] > counts[1]:
        fail("descriptors grow over failed batches: %s" % counts)
    if sum(1 for line in trace_lines() if " cdb=3101" in line and "sense=3/3a/00" in line) < 20:
        fail("descriptors: the batches did not fail at the empty feeder")
    print("ok descriptors: %s" % counts)


def check_product_ini_fifo():
    """A FIFO in place of the product ini: the scan completes with defaults."""
    clear_tmp()
    saved = PRODUCT_INI + ".saved"
    os.rename(PRODUCT_INI, saved)
    try:
        os.mkfifo(PRODUCT_INI, 0o644)
        expect_pages("ini_fifo", scan("ini_fifo", scenario("ini_fifo", sheets(1))), 1)
    finally:
        os.remove(PRODUCT_INI)
        os.rename(saved, PRODUCT_INI)
    print("ok ini_fifo")


# ---- the frontend's locale ----

LOCALE_SCAN = r'''
import locale, sys
import sane
locale.setlocale(locale.LC_ALL, sys.argv[1])
sane.init()
dev = sane.open("%s")
dev.mode = "Gray"
dev.resolution = 100
dev.brightness = 20
dev.contrast = -50
dev.start()
data = dev.snap()
sys.stdout.write(locale.setlocale(locale.LC_NUMERIC) + "\n" + bytes(data.tobytes()).hex())
dev.close()
''' % DEVICE


def check_locale():
    """Under a comma-decimal locale the page equals the C-locale page byte for byte."""
    locales = os.path.join(WORK, "locales")
    os.makedirs(locales, exist_ok=True)
    made = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", os.path.join(locales, "de_DE.UTF-8")],
                          capture_output=True)
    if made.returncode not in (0, 1) or not os.path.isdir(os.path.join(locales, "de_DE.UTF-8")):
        fail("localedef could not make de_DE.UTF-8 (package locales)\n" + made.stderr.decode(errors="replace"))
    picture = scenario("locale", ["sheets count=1 size=a5 content=gray"])
    pages = {}
    for name in ("C", "de_DE.UTF-8"):
        result = subprocess.run(["/usr/bin/python3", "-c", LOCALE_SCAN, name], capture_output=True,
                                env=environment(picture, LOCPATH=locales), timeout=BOUND_SECONDS)
        if result.returncode != 0:
            fail("locale %s: the scan failed\n%s" % (name, result.stderr.decode(errors="replace")))
        numeric, page = result.stdout.decode().split("\n", 1)
        if numeric != name:
            fail("locale %s: LC_NUMERIC is %s" % (name, numeric))
        pages[name] = bytes.fromhex(page)
    if not pages["C"] or pages["C"] != pages["de_DE.UTF-8"]:
        c, de = pages["C"], pages["de_DE.UTF-8"]
        fail("the de_DE.UTF-8 page differs from the C page (%d and %d bytes, means %.1f and %.1f)"
             % (len(c), len(de), sum(c) / max(len(c), 1), sum(de) / max(len(de), 1)))
    print("ok locale: %d bytes equal" % len(pages["C"]))


# ---- programs and symbols ----

LSUSB_BOUND_SECONDS = 6  # the backend's 5 s limit on lsusb, and the frontend's own time


def check_lsusb():
    """A hanging lsusb, one holding its output open and one that closed it
    and keeps running, ends scanimage -L within the bound; an empty PATH
    element never runs ./lsusb."""
    hangs = {
        "output_open": "sleep 1000 &\nexec sleep 1000",
        "output_closed": "echo 'Bus 001 Device 002: ID 1d6b:0002 hub'\nexec >&-\nexec sleep 1000",
    }
    for name, body in hangs.items():
        hanging = os.path.join(WORK, "hanging_" + name)
        os.makedirs(hanging)
        with open(os.path.join(hanging, "lsusb"), "w") as f:
            f.write("#!/bin/sh\n" + body + "\n")
        os.chmod(os.path.join(hanging, "lsusb"), 0o755)
        env = environment(scenario("lsusb", []))
        env["PATH"] = hanging + ":" + env["PATH"]
        begun = time.monotonic()
        try:
            subprocess.run(["scanimage", "-L"], capture_output=True, env=env, timeout=60)
        except subprocess.TimeoutExpired:
            fail("lsusb %s: scanimage -L waits on a hanging lsusb" % name)
        took = time.monotonic() - begun
        if took > LSUSB_BOUND_SECONDS:
            fail("lsusb %s: scanimage -L took %.1f s, beyond %d s" % (name, took, LSUSB_BOUND_SECONDS))
        print("ok lsusb %s: a hanging lsusb ends scanimage -L in %.1f s" % (name, took))

    here = os.path.join(WORK, "cwd")
    os.makedirs(here)
    with open(os.path.join(here, "lsusb"), "w") as f:
        f.write("#!/bin/sh\ntouch %s/ran\n" % here)
    os.chmod(os.path.join(here, "lsusb"), 0o755)
    env = environment(scenario("lsusb", []))
    scanimage = shutil.which("scanimage")
    env["PATH"] = ":" + "/usr/bin:/bin"
    subprocess.run([scanimage, "-L"], capture_output=True, env=env, cwd=here, timeout=30)
    if os.path.exists(os.path.join(here, "ran")):
        fail("lsusb: an empty PATH element ran ./lsusb of the working directory")
    print("ok lsusb: ./lsusb not run")


def check_tqd_func():
    """[TQD] FUNC naming a libc symbol (system, abort): automatic rotation
    uses the library's own entry point and the log says why."""
    rotation = option_named("rotation")
    with open(PRODUCT_INI) as f:
        original = f.read()
    try:
        for symbol in ("system", "abort"):
            clear_tmp()
            turn_core_log_on()
            with open(PRODUCT_INI, "w") as f:
                f.write(original.replace("FUNC=OcrRecognizeDirection_CN", "FUNC=" + symbol))
            result = scan("tqd_" + symbol, scenario("tqd", ["sheets count=2 size=a4 content=ruled"]),
                          OPTIONS + ["--" + rotation, "Auto"])
            expect_pages("tqd_" + symbol, result, 2)
            if not core_log_lines("FUNC=%s is not a direction entry point" % symbol):
                fail("tqd_%s: the core log does not say why FUNC is not used" % symbol)
            print("ok tqd_" + symbol)
    finally:
        with open(PRODUCT_INI, "w") as f:
            f.write(original)


# ---- late or failing device answers ----

def check_page_information():
    """Page information never valid: IO_ERROR for that sheet, no page."""
    clear_tmp()
    status, pages, stderr, seconds = scan("info_never", scenario("info_never", [
        "sheets count=1 size=a5 content=gray", "sheets count=1 size=a5 content=gray info_polls=always",
        "sheets count=1 size=a5 content=gray"]), bound=3 * BOUND_SECONDS)
    if status != IO_ERROR or len(pages) != 1:
        fail("info_never: status %d with %d pages, expected IO_ERROR after sheet 1's page\n%s"
             % (status, len(pages), stderr))
    print("ok info_never: IO_ERROR after %.0f s, sheet 1 only" % seconds)


PYTHON_BATCH = r'''
import json, sys
import sane
sane.init()
dev = sane.open("%s")
dev.mode = sys.argv[1]
dev.resolution = int(sys.argv[2])
pages = []
status = "out of documents"
while True:
    try:
        dev.start()
    except sane._sane.error as error:
        status = str(error)
        break
    pages.append(bytes(dev.dev.snap(True, False, None)[0]).hex())
dev.cancel()
dev.close()
json.dump({"status": status, "pages": pages}, sys.stdout)
''' % DEVICE


def python_batch(name, scenario_path, mode="Gray", resolution=100):
    """A python3-sane batch: (the status text that ended it, page payloads)."""
    result = subprocess.run(["/usr/bin/python3", "-c", PYTHON_BATCH, mode, str(resolution)], capture_output=True,
                            env=environment(scenario_path), timeout=BOUND_SECONDS)
    if result.returncode != 0:
        fail(name + ": python3-sane failed\n" + result.stderr.decode(errors="replace"))
    answer = json.loads(result.stdout.decode())
    return answer["status"], [bytes.fromhex(page) for page in answer["pages"]]


# A SET ADJUST the device does not take fails the calibration, whether its
# data was cut short at the transport or the device refused it.
REFUSED_ADJUSTS = {
    "adjust_short": "fault kind=short_grant length=4 op=0xe1 nth=1",
    "adjust_hardware": "fault kind=sense sense=hardware op=0xe1 nth=1",
    "adjust_bad_cdb": "fault kind=sense sense=bad_cdb op=0xe1 nth=1",
    "adjust_final_hardware": "fault kind=sense sense=hardware op=0xe1 nth=8",
    "adjust_busy_on_every_try": "fault kind=scsi_busy op=0xe1 times=6",
}


def check_calibration_transfer():
    """A SET ADJUST the device does not take fails the calibration: IO_ERROR,
    no page, the windows restored, no sheet fed, in scanimage and
    python3-sane. Answered busy once, it is sent again: the pages are those
    of a fault-free run."""
    clear_tmp()
    for name, fault in REFUSED_ADJUSTS.items():
        status, pages, stderr, _ = scan(name, scenario(name, sheets(2) + [fault]))
        lines = trace_lines()
        if not any(line.startswith("fault") for line in lines):
            fail(name + ": the fault never fired")
        if status != IO_ERROR or pages:
            fail("%s: status %d with %d pages, expected IO_ERROR and none\n%s" % (name, status, len(pages), stderr))
        fired = next(i for i, line in enumerate(lines) if line.startswith("fault"))
        after = [line for line in lines[fired:] if line.startswith("exchange")]
        if sum(1 for line in after if " cdb=24" in line) < 2:
            fail(name + ": the windows were not restored after the failed calibration")
        if any(" cdb=3101" in line for line in after):
            fail(name + ": a sheet was fed after the failed calibration")
        python_status, python_pages = python_batch(name, scenario(name, sheets(2) + [fault]))
        if "I/O" not in python_status or python_pages:
            fail("%s: python3-sane ended with '%s' after %d pages, expected an I/O error and none"
                 % (name, python_status, len(python_pages)))
        print("ok %s: IO_ERROR, windows restored" % name)
    # Colour at 300 dpi: a pass measured with the registers of the one
    # before darkens these pages.
    colour = ["--mode", "Color", "--resolution", "300"]
    pictures = ["sheets count=2 size=a5 content=color"]
    clean = expect_pages("adjust_clean", scan("adjust_clean", scenario("adjust_clean", pictures), colour), 2)
    busy = scenario("adjust_busy_once", pictures + ["fault kind=scsi_busy op=0xe1 nth=4"])
    if expect_pages("adjust_busy_once", scan("adjust_busy_once", busy, colour), 2) != clean:
        fail("adjust_busy_once: the pages differ from the fault-free run")
    if not any(line.startswith("fault") for line in trace_lines()):
        fail("adjust_busy_once: the fault never fired")
    python_status, python_pages = python_batch("adjust_busy_once", busy, "Color", 300)
    if "out of documents" not in python_status or python_pages != clean:
        fail("adjust_busy_once: python3-sane ended with '%s' after %d pages, expected the 2 fault-free ones"
             % (python_status, len(python_pages)))
    print("ok adjust_busy_once: sent again, the fault-free pages")


def check_settled_senses():
    """A recovered error on a chunk and unit attentions on a load give the
    pages of a fault-free run."""
    clear_tmp()
    # Noise does not compress: each sheet's stream takes two chunks.
    rng = random.Random(7)
    with open(os.path.join(WORK, "noise.pgm"), "wb") as f:
        f.write(b"P5\n1000 1400\n255\n" + bytes(rng.getrandbits(8) for _ in range(1000 * 1400)))
    picture = ["sheets count=3 front=noise.pgm front_dpi=200 back=noise.pgm back_dpi=200"]
    clean = expect_pages("settled_clean", scan("settled_clean", scenario("clean", picture), DUPLEX), 6)
    if sum(1 for line in trace_lines() if " cdb=28000000000010000000" in line) < 6:
        fail("settled_clean: the fixture's sheets should take two chunks each")
    cases = {
        "recovered_chunk": "fault kind=sense sense=recovered op=0x28 type=0 sheet=2 chunk=1",
        "power_on_load": "fault kind=sense sense=power_on op=0x31 sheet=2",
        "parameters_changed_load": "fault kind=sense sense=parameters_changed op=0x31 sheet=3",
    }
    for name, fault in cases.items():
        pages = expect_pages(name, scan(name, scenario(name, picture + [fault]), DUPLEX), 6)
        if not any(line.startswith("fault") for line in trace_lines()):
            fail(name + ": the fault never fired")
        if pages != clean:
            fail(name + ": the pages differ from the fault-free run")
        print("ok " + name)
    # A unit attention that comes back on the repeat is a failure.
    status, pages, _, _ = scan("power_on_twice", scenario("power_on_twice", picture + [
        "fault kind=sense sense=power_on op=0x31 sheet=2 times=2"]), DUPLEX)
    if status == GOOD or len(pages) != 2:
        fail("power_on_twice: status %d with %d pages, expected a failure after sheet 1" % (status, len(pages)))
    print("ok power_on_twice: status %d" % status)


CHECKS = {
    "tmp_markers": check_tmp_markers,
    "tmp_device_log": check_tmp_device_log,
    "tmp_descriptors": check_tmp_descriptors,
    "product_ini_fifo": check_product_ini_fifo,
    "locale": check_locale,
    "lsusb": check_lsusb,
    "tqd_func": check_tqd_func,
    "page_information": check_page_information,
    "calibration_transfer": check_calibration_transfer,
    "settled_senses": check_settled_senses,
}

if __name__ == "__main__":
    os.makedirs(WORK)
    try:
        CHECKS[CHECK]()
    except Failed as failure:
        print("FAIL: %s" % failure, file=sys.stderr)
        sys.exit(1)
