#!/usr/bin/python3
"""End-to-end checks of the backend through real frontends (scanimage and
python3-sane over Debian's libsane.so.1), run inside the harness sandbox
with the fake core of tests/fakecore, or (the real_core_* checks) with the
real core over the emulated scanner. Usage: frontends.py CHECK BUILD_DIR.
Exit 0 on success, 1 on failure, 77 when the check cannot run here."""

import os
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
CHECK = sys.argv[1]
BUILD = sys.argv[2]
DEVICE = "vkt600:usb:001:002"
HERE = os.path.dirname(os.path.abspath(__file__))
TRACE = "/tmp/emulator.trace"


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def page_byte(page, row, offset):
    # Same pattern as tests/fakecore/fake_pages.h.
    return (offset * 7 + row * 13 + page * 31) & 0xFF


def expected_page(page, bytes_per_line, lines):
    rows = []
    for row in range(lines):
        base = (row * 13 + page * 31) & 0xFF
        rows.append(bytes(((x * 7 + base) & 0xFF) for x in range(bytes_per_line)))
    return b"".join(rows)


def geometry(dpi, mode):
    width = 9921 * dpi // 1200
    height = 14031 * dpi // 1200
    if mode == "Color":
        return width, height, width * 3
    if mode == "Gray":
        return width, height, width
    return width, height, (width + 7) // 8


def sanitizer_preload():
    """A sanitized backend needs the sanitizer runtimes loaded first into the
    (uninstrumented) frontend."""
    backend = os.path.join(BUILD, "lib", "libsane-vkt600.so.1")
    listing = subprocess.run(["ldd", backend], capture_output=True).stdout.decode()
    runtimes = [line.split("=>")[1].split("(")[0].strip() for line in listing.splitlines()
                if "=>" in line and ("libasan" in line or "libubsan" in line)]
    return ":".join(runtimes)


PRELOAD = sanitizer_preload()
if PRELOAD:
    os.environ["LD_PRELOAD"] = PRELOAD


def run(args, env=None, timeout=60):
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    return subprocess.run(args, capture_output=True, timeout=timeout, env=full_env)


def pnm_payload(data):
    """Splits a binary PNM into (magic, width, height, payload)."""
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
        if fields[0] == b"P4" and len(fields) == 3:
            break
    pos += 1
    return fields[0], int(fields[1]), int(fields[2]), data[pos:]


def check_list():
    require_emulated_scanner()
    result = run(["scanimage", "-L"])
    text = result.stdout.decode()
    wanted = "device `%s' is a NORVA VK-A220 sheetfed scanner" % DEVICE
    if wanted not in text:
        fail("scanimage -L did not list the scanner:\n" + text + result.stderr.decode())


def check_list_none():
    result = run(["scanimage", "-L"])
    if "vkt600:" in result.stdout.decode():
        fail("a scanner was listed without a matching lsusb entry:\n" + result.stdout.decode())


def check_list_simulation():
    if len(sys.argv) > 3 and not os.path.exists(os.path.join(BUILD, "emulator/sim/ZelUSBLinux.so")):
        print("the emulator's simulation build of the transport is not built", file=sys.stderr)
        sys.exit(SKIP)
    result = run(["scanimage", "-L"])
    text = result.stdout.decode()
    if "device `vkt600:usb:46010:9999' is a NORVA VK-A220 simulation scanner" not in text:
        fail("the simulated device was not listed:\n" + text + result.stderr.decode())
    if text.count("vkt600:") != 1:
        fail("more than the simulated device was listed:\n" + text)


def require_emulated_scanner():
    for needed in ["emulator/libusb/libusb-1.0.so.0", "lib/ZelUSBLinux.so", "lib/KvdCore.so"]:
        if not os.path.exists(os.path.join(BUILD, needed)):
            print(needed + " is not built", file=sys.stderr)
            sys.exit(SKIP)


def check_emulator_trace():
    """The emulator saw the probe exchanges first and no protocol violation."""
    with open(TRACE) as f:
        trace = f.read()
    with open(os.path.join(HERE, "..", "emulator", "golden", "probe.trace")) as f:
        probe = f.read()
    if not trace.startswith(probe):
        fail("the open did not start with the probe exchanges:\n" + trace)
    if "violation" in trace:
        fail("the emulator saw a protocol violation:\n" + trace)


def check_options():
    # Over the real core: the catalogue's defaults, ranges and lists and the
    # emulated scanner's serial number.
    require_emulated_scanner()
    result = run(["scanimage", "-d", DEVICE, "-A"], env={"VKT_EMU_TRACE": TRACE})
    text = result.stdout.decode()
    if result.returncode != 0:
        fail("scanimage -A failed: " + result.stderr.decode())
    golden_path = os.path.join(HERE, "golden", "real_core_options.txt")
    if os.environ.get("VKT_REGENERATE_GOLDEN") == "1":  # the one switch of tests/README.md
        with open(golden_path, "w") as f:
            f.write(text)
    with open(golden_path) as f:
        golden = f.read()
    # Both the answer and the golden file against the catalogue as documented.
    for listing, name in ((text, "scanimage -A"), (golden, "golden/real_core_options.txt")):
        check_documented_options(listing, name)
    if text != golden:
        fail("scanimage -A differs from golden/real_core_options.txt:\n" + text)
    check_emulator_trace()


def check_documented_options(text, name):
    """The option table of the backend as documented, in scanimage -A form."""
    for line in [
        "--mode Gray|Color|Lineart [Lineart]",
        "--resolution 100|150|200|240|300|400|600dpi [300]",
        "--source Simplex|Duplex [Simplex]",
        "--brightness -100..100% (in steps of 1) [0]",
        "--contrast -100..100% (in steps of 1) [0]",
        "--binarization Simple|Active threshold|Osrim II|Halftone [Simple]",
        "--skew correction[=(yes|no)] [no]",
        "--auto size[=(yes|no)] [no]",
        "--double feed detection[=(yes|no)] [no]",
        "--blank page[=(yes|no)] [no]",
        "--blank page threshold 0..100% (in steps of 1) [inactive]",
        "--rotation 0|90|180|270|Auto [0]",
        "--folio[=(yes|no)] [inactive]",
        "--long paper Normal|1m|3m|6.096m [inactive]",
        "--serial-number <string> [A220E0001234] [read-only]",
        "--adf-status[=(yes|no)] [no] [read-only]",  # the emulated feeder is empty
        # the page sizes that fit the emulated scanner's 5184 x 8500 window at 600 dpi
        "--page size A4|A5|A5R|A6|A6R|B5|B6|B6R|LEGAL|LETTER|Maximum [A4]",
        # A4 (9921 x 14031 in 1/1200 inch) less the 16.3 mm minimum side; no
        # step, so that the values read are written back unchanged
        "-l 0..193.695mm [0]",
        "-t 0..280.689mm [0]",
        "-x 16.3..209.994mm [209.994]",
        "-y 16.3..296.989mm [296.989]",
        "    --default\n",
    ]:
        if line not in text:
            fail("%s lacks %r:\n%s" % (name, line, text))
    for group in ["Image processing:", "Scanner Information:", "Geometry:"]:
        if group not in text:
            fail(name + " lacks the group " + group + ":\n" + text)
    options = [l for l in text.splitlines() if l.strip().startswith("-")]
    if len(options) != 22:  # 26 less the option count and the three groups
        fail("%s: expected 22 options, got %d:\n%s" % (name, len(options), text))


def check_batch(mode, source="Simplex", sheets=3):
    dpi = 100
    width, height, bytes_per_line = geometry(dpi, mode)
    workdir = tempfile.mkdtemp(dir="/tmp")
    result = run(["scanimage", "-d", DEVICE, "--mode", mode, "--resolution", str(dpi), "--source", source,
                  "--batch=" + workdir + "/out%d.pnm"],
                 env={"VKT_FAKECORE_SHEETS": str(sheets)})
    stderr = result.stderr.decode()
    pages = sheets * (2 if source == "Duplex" else 1)
    if result.returncode != 0:
        fail("scanimage --batch exited %d: %s" % (result.returncode, stderr))
    if result.stdout:
        fail("scanimage wrote to standard output in batch mode: %r" % result.stdout[:200])
    if "Document feeder out of documents" not in stderr:
        fail("the batch did not end at the empty feeder: " + stderr)
    if "Batch terminated, %d pages scanned" % pages not in stderr:
        fail("wrong page count: " + stderr)
    for page in range(pages):
        path = "%s/out%d.pnm" % (workdir, page + 1)
        with open(path, "rb") as f:
            magic, w, h, payload = pnm_payload(f.read())
        expected_magic = {"Color": b"P6", "Gray": b"P5", "Lineart": b"P4"}[mode]
        if magic != expected_magic or w != width or h != height:
            fail("page %d header %r %dx%d" % (page + 1, magic, w, h))
        if payload != expected_page(page, bytes_per_line, height):
            fail("page %d bytes differ from what the core served" % (page + 1))
    if os.path.exists("%s/out%d.pnm" % (workdir, pages + 1)):
        fail("an extra page was written")


def check_selftest():
    result = run(["scanimage", "-d", DEVICE, "--resolution", "100", "-T"])
    text = result.stdout.decode() + result.stderr.decode()
    if "FAIL" in text:
        fail("scanimage -T reported a failure:\n" + text)
    if "PASS" not in text:
        fail("scanimage -T made no reads:\n" + text)


def check_sigint(feeder=None):
    workdir = tempfile.mkdtemp(dir="/tmp")
    env = dict(os.environ, **(feeder or {"VKT_FAKECORE_SHEETS": "100000"}))
    process = subprocess.Popen(["scanimage", "-d", DEVICE, "--mode", "Gray", "--resolution", "100",
                                "--batch=" + workdir + "/out%d.pnm"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    deadline = time.monotonic() + 60
    while not os.path.exists(workdir + "/out2.pnm"):
        if process.poll() is not None or time.monotonic() > deadline:
            process.kill()
            fail("the batch did not get going: " + process.stderr.read().decode())
        time.sleep(0.01)
    process.send_signal(signal.SIGINT)
    try:
        out, err = process.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        fail("scanimage hung after SIGINT")
    text = err.decode()
    if process.returncode != 2:
        fail("scanimage ended with %d after SIGINT (expected CANCELLED, 2): %s" % (process.returncode, text))
    for word in ["AddressSanitizer", "runtime error", "LeakSanitizer", "Segmentation"]:
        if word in text:
            fail("scanimage reported %s: %s" % (word, text))
    return text


def check_real_core_sigint():
    # SIGINT within a long batch: the real core's batch ends, scanimage exits
    # with CANCELLED and the emulator saw no violation.
    require_emulated_scanner()
    text = check_sigint(write_scenario(["sheets count=500 size=a5 content=gray"]))
    if "Batch terminated" not in text:
        fail("scanimage did not end the batch: " + text)
    check_emulator_trace()
    with open(TRACE) as f:
        if "exchange phase=none cdb=31000000000000000000" not in f.read():
            fail("the scanner was left in batch mode (no OBJECT POSITION 0 after the cancel)")


def check_jammed():
    result = run(["scanimage", "-d", DEVICE, "--resolution", "100", "--batch=/tmp/jam%d.pnm"],
                 env={"VKT_FAKECORE_READ_ERROR": "7", "VKT_FAKECORE_ERROR_AT": "1"})
    text = result.stderr.decode()
    if "sane_start: Document feeder jammed" not in text or result.returncode != 6:
        fail("a jam on the second page was not reported as such (%d): %s" % (result.returncode, text))
    if not os.path.exists("/tmp/jam1.pnm") or os.path.exists("/tmp/jam2.pnm"):
        fail("the page before the jam was not kept alone")


def check_python_sane():
    script = r'''
import sys
import sane
sane.init()
devices = sane.get_devices()
names = [d[0] for d in devices]
if "%(device)s" not in names:
    print("devices:", devices, file=sys.stderr); sys.exit(1)
entry = [d for d in devices if d[0] == "%(device)s"][0]
if entry[1:] != ("NORVA", "VK-A220", "sheetfed scanner"):
    print("device entry:", entry, file=sys.stderr); sys.exit(1)
dev = sane.open("%(device)s")
dev.mode = "Gray"
dev.resolution = 100
if dev.mode != "Gray" or dev.resolution != 100:
    print("options did not stick:", dev.mode, dev.resolution, file=sys.stderr); sys.exit(1)
params = dev.get_parameters()
if params[0] not in ("gray", "grey") or params[3] != 8 or params[2] != (826, 1169):
    print("parameters:", params, file=sys.stderr); sys.exit(1)
dev.start()
# The device object's own snap reads to EOF and answers the raw bytes.
data, width, height, samples, sample_size = dev.dev.snap(False, False, None)
open("/tmp/python_page.raw", "wb").write(bytes(data))
dev.cancel()
dev.close()
sane.exit()
''' % {"device": DEVICE}
    # The interpreter's own allocations at exit are not ours to report.
    result = run(["/usr/bin/python3", "-c", script], env={"ASAN_OPTIONS": "detect_leaks=0"} if PRELOAD else None)
    if result.returncode != 0:
        fail("python3-sane failed: " + result.stderr.decode() + result.stdout.decode())
    width, height, bytes_per_line = geometry(100, "Gray")
    with open("/tmp/python_page.raw", "rb") as f:
        data = f.read()
    if data != expected_page(0, bytes_per_line, height):
        fail("python3-sane read %d bytes that differ from the served page" % len(data))


def check_emulator_transport():
    for needed in ["emulator/libusb/libusb-1.0.so.0", "lib/ZelUSBLinux.so"]:
        if not os.path.exists(os.path.join(BUILD, needed)):
            print(needed + " is not built", file=sys.stderr)
            sys.exit(SKIP)
    # The double's probe needs a TEST UNIT READY answered by the emulated
    # scanner through the backend's transport binding and the real transport.
    result = run(["scanimage", "-d", DEVICE, "-A"], env={"VKT_FAKECORE_PROBE_NEEDS_DEVICE": "1"})
    if result.returncode != 0 or "--mode Gray|Color|Lineart" not in result.stdout.decode():
        fail("opening through the real transport failed (%d): %s" % (result.returncode, result.stderr.decode()))
    result = run(["scanimage", "-d", DEVICE, "-A"],
                 env={"VKT_FAKECORE_PROBE_NEEDS_DEVICE": "1", "VKT_FAKECORE_PROBE_ERROR": "2"})
    if result.returncode == 0 or "open of device %s failed: Error during device I/O" % DEVICE not in result.stderr.decode():
        fail("a failed probe did not answer an I/O error (%d): %s" % (result.returncode, result.stderr.decode()))


def check_stdout_image():
    # With the backend log on, standard output still carries the image alone.
    open("/tmp/libsane-vkt600.log", "w").close()
    result = run(["scanimage", "-d", DEVICE, "--mode", "Gray", "--resolution", "100", "--format=pnm"])
    if result.returncode != 0:
        fail("scanimage failed (%d): %s" % (result.returncode, result.stderr.decode()))
    magic, width, height, payload = pnm_payload(result.stdout)
    w, h, bytes_per_line = geometry(100, "Gray")
    if (magic, width, height) != (b"P5", w, h) or payload != expected_page(0, bytes_per_line, h):
        fail("standard output is not exactly the page image (%d bytes)" % len(result.stdout))
    if "log mode on:/tmp/libsane-vkt600.log" not in result.stderr.decode():
        fail("the log notice did not go to standard error: " + result.stderr.decode())
    with open("/tmp/libsane-vkt600.log") as log:
        if "CSaneCtrl::init(" not in log.read():
            fail("the backend log was not written")


def check_clean_exit(text):
    for word in ["AddressSanitizer", "runtime error", "LeakSanitizer", "Segmentation"]:
        if word in text:
            fail("the frontend reported %s: %s" % (word, text))


def check_real_core_start():
    # The emulated feeder is empty: the first start ends at the feeder.
    require_emulated_scanner()
    result = run(["scanimage", "-d", DEVICE, "--resolution", "100", "--format=pnm"], env={"VKT_EMU_TRACE": TRACE})
    text = result.stderr.decode()
    if result.returncode != 7 or "sane_start: Document feeder out of documents" not in text:
        fail("a start on an empty feeder did not answer NO_DOCS (%d): %s" % (result.returncode, text))
    if result.stdout:
        fail("an image header was written for a scan that did not start: %r" % result.stdout[:100])
    check_clean_exit(text)
    check_emulator_trace()


def write_scenario(lines):
    path = "/tmp/real_core.scenario"
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return {"VKT_EMU_SCENARIO": path, "VKT_EMU_TRACE": TRACE}


PNM_SAMPLES = {b"P6": 3, b"P5": 1}


def check_page_file(path, magic):
    """The page's header announces exactly the bytes that follow it."""
    with open(path, "rb") as f:
        found, width, height, payload = pnm_payload(f.read())
    if found != magic:
        fail("%s is %r, expected %r" % (path, found, magic))
    if width <= 0 or height <= 0 or len(payload) != width * height * PNM_SAMPLES[magic]:
        fail("%s announces %dx%d but holds %d image bytes" % (path, width, height, len(payload)))
    if len(set(payload[:width * PNM_SAMPLES[magic] * (height // 2)])) < 2:
        fail("%s holds no picture (one value throughout)" % path)
    return width, height


# What scanimage itself writes on standard error during a batch.
FRONTEND_LINES = ("Output format is not set", "Scanning ", "Scanned page ", "scanimage: sane_start: ",
                  "Batch terminated, ")


def check_only_frontend_lines(text):
    """A normal scan shows the user nothing but the frontend's own lines."""
    foreign = [line for line in text.splitlines() if line and not line.startswith(FRONTEND_LINES)]
    if foreign:
        fail("the driver wrote to standard error during a normal scan: %r" % foreign)


def check_real_core_batch(mode, source, sheets, resolution=None):
    """scanimage --batch over the real core and a feeder of `sheets` sheets:
    every page is written whole, the batch ends at the empty feeder."""
    require_emulated_scanner()
    content = {"Color": "color", "Gray": "gray"}[mode]
    env = write_scenario(["sheets count=%d size=a4 content=%s" % (sheets, content)])
    workdir = tempfile.mkdtemp(dir="/tmp")
    args = ["scanimage", "-d", DEVICE, "--mode", mode, "--source", source, "--batch=" + workdir + "/page%d.pnm"]
    if resolution:
        args += ["--resolution", str(resolution)]
    result = run(args, env=env, timeout=120)
    text = result.stderr.decode()
    pages = sheets * (2 if source == "Duplex" else 1)
    if result.returncode != 0:
        fail("scanimage --batch exited %d: %s" % (result.returncode, text))
    if result.stdout:
        fail("scanimage wrote to standard output in batch mode: %r" % result.stdout[:200])
    if "sane_start: Document feeder out of documents" not in text:
        fail("the batch did not end at the empty feeder: " + text)
    if "Batch terminated, %d pages scanned" % pages not in text:
        fail("expected %d pages: %s" % (pages, text))
    check_clean_exit(text)
    check_only_frontend_lines(text)
    magic = {"Color": b"P6", "Gray": b"P5"}[mode]
    sizes = [check_page_file("%s/page%d.pnm" % (workdir, page), magic) for page in range(1, pages + 1)]
    if len(set(sizes)) != 1:
        fail("sheets of one size gave pages of different sizes: %r" % sizes)
    extra = sorted(set(os.listdir(workdir)) - {"page%d.pnm" % page for page in range(1, pages + 1)})
    if extra:
        fail("files beyond the scanned pages were written: %r" % extra)
    check_emulator_trace()


def check_real_core_lineart():
    # The software window emulation and the image processing give a 1-bit
    # page of the default A4 area at the asked 100 dpi.
    require_emulated_scanner()
    env = write_scenario(["sheets count=1 size=a4 content=bw"])
    result = run(["scanimage", "-d", DEVICE, "--mode", "Lineart", "--resolution", "100",
                  "--batch=/tmp/lineart%d.pnm"], env=env, timeout=120)
    if result.returncode != 0 or "Batch terminated, 1 page scanned" not in result.stderr.decode():
        fail("scanimage --batch exited %d: %s" % (result.returncode, result.stderr.decode()))
    with open("/tmp/lineart1.pnm", "rb") as f:
        magic, width, height, payload = pnm_payload(f.read())
    w, h, bytes_per_line = geometry(100, "Lineart")
    if (magic, width, height, len(payload)) != (b"P4", w, h, bytes_per_line * h):
        fail("Lineart page is %r %dx%d with %d bytes, expected P4 %dx%d" % (magic, width, height, len(payload), w, h))


def write_text_sheet(path, width=1748, height=2480, text_top=1000, text_bottom=1400):
    """A 300-dpi gray sheet: paper with scanner noise and, between text_top
    and text_bottom, lines of block letters with strokes 6 pixels wide."""
    noise = bytes(222 + b % 13 for b in range(256))
    rows = []
    for y in range(height):
        row = bytearray(os.urandom(width).translate(noise))
        line_y = (y - text_top) % 80
        if text_top <= y < text_bottom and line_y < 40:
            for left in range(100, width - 140, 40):
                strokes = (left * 7 + (y - line_y) * 13) % 63 + 1
                for k in range(3):  # left, middle and right stems
                    if strokes & (1 << k):
                        x = left + k * 11
                        row[x:x + 6] = b"\x28" * 6
                for k in range(3):  # top, centre and bottom bars
                    if strokes & (8 << k) and k * 17 <= line_y < k * 17 + 6:
                        row[left:left + 28] = b"\x28" * 28
        rows.append(bytes(row))
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (width, height) + b"".join(rows))


def check_real_core_lineart_osrim():
    """--binarization "Osrim II" renders a text sheet as a clean 1-bit page:
    the letters come out black, the plain paper around them white."""
    require_emulated_scanner()
    write_text_sheet("/tmp/text.pgm")
    options = ["--mode", "Lineart", "--binarization", "Osrim II", "--page size", "A5", "--resolution", "150"]
    magic, width, height, payload = scan_one_page(options, "sheets count=1 front=/tmp/text.pgm front_dpi=300")
    row = (width + 7) // 8
    if (magic, width, height, len(payload)) != (b"P4", 874, 1240, row * 1240):
        fail("Osrim II page is %r %dx%d with %d bytes, expected P4 874x1240" % (magic, width, height, len(payload)))

    def black_share(top, bottom):
        band = payload[top * row:bottom * row]
        inner = b"".join(band[y * row + 3:(y + 1) * row - 3] for y in range(bottom - top))
        return sum(bin(b).count("1") for b in inner) / (8.0 * len(inner))

    paper, text = black_share(40, 460), black_share(520, 690)
    if paper > 0.001:
        fail("plain paper came out %.2f%% black" % (100 * paper))
    if not 0.05 < text < 0.6:
        fail("the text lines came out %.2f%% black" % (100 * text))


def write_colour_form(path, width, height):
    """A form at 150 dpi: a light cream background that drifts across the
    page, a light blue header band and gray text strokes (4 pixels wide).
    Answers the strokes as (left, top, right, bottom) rectangles."""
    strokes = []
    for line, top in enumerate(range(120, height - 120, 90)):
        left = 80
        while left + 200 < width - 80:
            for k in range(5 + (line + left) % 4):
                strokes.append((left + 12 * k, top, left + 12 * k + 4, top + 32))
            left += 12 * 9 + 30
    rows = []
    for y in range(height):
        row = bytearray()
        blue = 100 <= y < 220
        for x in range(width):
            if blue:
                row += bytes((190, 214, 240))
            else:
                row += bytes((250 - 25 * x // width, 240 - 18 * x // width, 205 - 20 * y // height))
        rows.append(row)
    for (l, t, r, b) in strokes:
        for y in range(t, b):
            rows[y][3 * l:3 * r] = bytes((100, 100, 100)) * (r - l)
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        for row in rows:
            f.write(bytes(row))
    return strokes


def check_real_core_lineart_active_threshold():
    """Lineart with the active threshold on a colour form: the gray text is
    kept and the coloured background comes out white."""
    require_emulated_scanner()
    width, height = 874, 1240  # A5 at 150 dpi
    strokes = write_colour_form("/tmp/form.ppm", width, height)
    env = write_scenario(["sheets count=1 front=/tmp/form.ppm front_dpi=150"])
    result = run(["scanimage", "-d", DEVICE, "--format=pnm", "--mode", "Lineart", "--binarization",
                  "Active threshold", "--page size", "A5", "--resolution", "150"], env=env, timeout=120)
    if result.returncode != 0:
        fail("scanimage exited %d: %s" % (result.returncode, result.stderr.decode()))
    magic, w, h, payload = pnm_payload(result.stdout)
    row_bytes = (w + 7) // 8
    if (magic, w, h, len(payload)) != (b"P4", width, height, row_bytes * height):
        fail("the page is %r %dx%d with %d bytes, expected P4 %dx%d" % (magic, w, h, len(payload), width, height))

    def black(x, y):
        return (payload[y * row_bytes + x // 8] >> (7 - x % 8)) & 1

    inked = sum(black(x, y) for (l, t, r, b) in strokes for y in range(t + 1, b - 1) for x in range(l + 1, r - 1))
    inner = sum((b - t - 2) * (r - l - 2) for (l, t, r, b) in strokes)
    if inked < 0.9 * inner:
        fail("only %d of %d text pixels are black" % (inked, inner))
    near = bytearray(width * height)
    for (l, t, r, b) in strokes:
        for y in range(max(t - 6, 0), min(b + 6, height)):
            near[y * width + max(l - 6, 0):y * width + min(r + 6, width)] = b"\x01" * (min(r + 6, width) - max(l - 6, 0))
    background = [(x, y) for y in range(8, height - 8, 2) for x in range(8, width - 8, 2) if not near[y * width + x]]
    stray = sum(black(x, y) for (x, y) in background)
    if stray > 0.002 * len(background):
        fail("%d of %d background pixels are black" % (stray, len(background)))
    check_emulator_trace()


def check_real_core_jammed():
    require_emulated_scanner()
    env = write_scenario(["sheets count=3 size=a4 content=gray",
                          "fault kind=sense sense=jam op=0x31 sheet=2"])
    result = run(["scanimage", "-d", DEVICE, "--mode", "Gray", "--batch=/tmp/jam%d.pnm"], env=env, timeout=120)
    text = result.stderr.decode()
    if result.returncode != 6 or "sane_start: Document feeder jammed" not in text:
        fail("a jam at the second sheet was not reported as such (%d): %s" % (result.returncode, text))
    if "Batch terminated, 1 page scanned" not in text:
        fail("the page before the jam was not counted: " + text)
    check_clean_exit(text)
    check_page_file("/tmp/jam1.pnm", b"P5")
    if os.path.exists("/tmp/jam2.pnm"):
        fail("a page was written for the jammed sheet")
    with open(TRACE) as f:
        if "violation" in f.read():
            fail("the emulator saw a protocol violation")


def check_real_core_python_scan():
    require_emulated_scanner()
    script = r'''
import sys
import sane
def check(condition, *what):
    if not condition:
        print(*what, file=sys.stderr); sys.exit(1)
sane.init()
dev = sane.open("%(device)s")
dev.mode = "Color"
check(dev.adf_status == 1, "adf-status with a sheet in the feeder:", dev.adf_status)
dev.start()
params = dev.get_parameters()
check(params[0] == "color" and params[3] == 8, "parameters after start:", params)
width, height = params[2]
bytes_per_line = params[4]
check(bytes_per_line == 3 * width and height > 0, "parameters after start:", params)
# Read without the cancel after the page, as a batch does.
data, w, h, samples, sample_size = dev.dev.snap(True, False, None)
check(len(data) == bytes_per_line * height, "read", len(data), "bytes, announced", bytes_per_line, "x", height)
try:
    dev.start()
    check(False, "a second page came from a feeder of one sheet")
except sane._sane.error as error:
    check("Document feeder out of documents" in str(error), "second start:", error)
dev.cancel()
dev.close()
sane.exit()
''' % {"device": DEVICE}
    env = write_scenario(["sheets count=1 size=a4 content=color"])
    if PRELOAD:
        env["ASAN_OPTIONS"] = "detect_leaks=0"  # the interpreter's own allocations at exit
    result = run(["/usr/bin/python3", "-c", script], env=env, timeout=120)
    if result.returncode != 0:
        fail("python3-sane scan over the real core failed: " + result.stderr.decode() + result.stdout.decode())
    check_emulator_trace()


def check_real_core_calibration():
    """Every batch on the real model calibrates before its first sheet and
    downloads the device log into the ring of files; the pages are white
    where the paper is."""
    require_emulated_scanner()
    env = write_scenario(["sheets count=2 size=a5 content=blank"])
    for batch in (1, 2):
        if os.path.exists(TRACE):
            os.unlink(TRACE)
        workdir = tempfile.mkdtemp(dir="/tmp")
        # The page of the sheet's size: around a smaller sheet the page shows the backing.
        result = run(["scanimage", "-d", DEVICE, "--mode", "Gray", "--resolution", "150", "--page size", "A5",
                      "--batch=" + workdir + "/page%d.pnm"], env=env, timeout=120)
        text = result.stderr.decode()
        if result.returncode != 0 or "Batch terminated, 2 pages scanned" not in text:
            fail("scanimage --batch exited %d: %s" % (result.returncode, text))
        check_clean_exit(text)
        for page in (1, 2):
            with open("%s/page%d.pnm" % (workdir, page), "rb") as f:
                payload = pnm_payload(f.read())[3]
            common = max(set(payload), key=payload.count)
            if common < 240:
                fail("page %d is darker than white paper (most pixels %d)" % (page, common))
        with open(TRACE) as f:
            trace = f.read()
        if "violation" in trace:
            fail("the emulator saw a protocol violation:\n" + trace)
        if trace.count("cdb=e1") != 8:
            fail("expected one calibration (eight SET ADJUST) per batch:\n" + trace)
        first_load = trace.find("cdb=31010")
        if first_load < 0 or trace.find("cdb=e1") > first_load:
            fail("the calibration did not come before the first sheet:\n" + trace)
        log = "/tmp/%04d_VK-A220_A220E0001234.fwl" % batch
        if not os.path.exists(log):
            fail("no device log file " + log + ": " + repr(sorted(os.listdir("/tmp"))))
        with open(log, "rb") as f:
            content = f.read()
        if not content.startswith(b"1.00\0") or b"load sheet 2\n" not in content:
            fail("the device log file holds %r" % content[:200])


PRODUCT_INI = "/opt/Norva/vka220/vka220.ini"


def with_sheets_built_at_once(count, check):
    """Runs check with the sandbox's product ini asking the device end
    sequence to build `count` sheets at once on threads of their own."""
    def run_check():
        with open(PRODUCT_INI) as f:
            text = f.read()
        if "\n[KVDP]\n" not in "\n" + text:
            fail("the product ini has no [KVDP] section")
        with open(PRODUCT_INI, "w") as f:
            f.write(("\n" + text).replace("\n[KVDP]\n", "\n[KVDP]\nKVDP_BUILD_SHEETS=%d\n" % count, 1)[1:])
        check()
    return run_check


def check_real_core_calibration_fault():
    """A calibration the device refuses ends the start with an error; the
    next start calibrates again and scans."""
    require_emulated_scanner()
    script = r'''
import sys
import sane
def check(condition, *what):
    if not condition:
        print(*what, file=sys.stderr); sys.exit(1)
sane.init()
dev = sane.open("%(device)s")
dev.mode = "Gray"
dev.resolution = 150
try:
    dev.start()
    check(False, "a start whose calibration failed succeeded")
except sane._sane.error as error:
    check("out of documents" not in str(error), "the calibration fault was reported as", error)
dev.cancel()
dev.start()
params = dev.get_parameters()
data, w, h, samples, sample_size = dev.dev.snap(False, False, None)
check(len(data) == params[4] * params[2][1] and len(data) > 0, "read", len(data), "bytes:", params)
dev.cancel()
dev.close()
sane.exit()
''' % {"device": DEVICE}
    env = write_scenario(["sheets count=2 size=a5 content=gray",
                          "fault kind=sense sense=hardware op=0x1b times=1"])
    if PRELOAD:
        env["ASAN_OPTIONS"] = "detect_leaks=0"  # the interpreter's own allocations at exit
    result = run(["/usr/bin/python3", "-c", script], env=env, timeout=120)
    if result.returncode != 0:
        fail("python3-sane over a failing calibration: " + result.stderr.decode() + result.stdout.decode())
    with open(TRACE) as f:
        trace = f.read()
    if "violation" in trace:
        fail("the emulator saw a protocol violation:\n" + trace)
    if "fault sense op=0x1b" not in trace:
        fail("the calibration fault did not fire:\n" + trace)


def check_real_core_python():
    require_emulated_scanner()
    script = r'''
import sys
import sane
def check(condition, *what):
    if not condition:
        print(*what, file=sys.stderr); sys.exit(1)
sane.init()
devices = sane.get_devices()
check(("%(device)s", "NORVA", "VK-A220", "sheetfed scanner") in devices, "devices:", devices)
dev = sane.open("%(device)s")
check(dev.serial_number == "A220E0001234", "serial number:", dev.serial_number)
check(dev.adf_status == 0, "adf-status with an empty feeder:", dev.adf_status)
check((dev.mode, dev.resolution, dev.source) == ("Lineart", 300, "Simplex"),
      "defaults:", dev.mode, dev.resolution, dev.source)
check(getattr(dev, "page size") == "A4", "page size:", getattr(dev, "page size"))
dev.mode = "Gray"
dev.resolution = 200
dev.source = "Duplex"
dev.brightness = 50
setattr(dev, "page size", "A5")
check((dev.mode, dev.resolution, dev.source, dev.brightness) == ("Gray", 200, "Duplex", 50),
      "options did not stick:", dev.mode, dev.resolution, dev.source, dev.brightness)
check(getattr(dev, "page size") == "A5", "page size:", getattr(dev, "page size"))
params = dev.get_parameters()
# A5 (6992 x 9921 in 1/1200 inch) at 200 dpi, 8-bit gray
check(params[0] in ("gray", "grey") and params[3] == 8 and params[2] == (1165, 1653), "parameters:", params)
# The emulated feeder is empty: the start ends there, the handle stays usable.
for attempt in range(2):
    try:
        dev.start()
        check(False, "start succeeded on an empty feeder")
    except sane._sane.error as error:
        check("Document feeder out of documents" in str(error), "start:", error)
    dev.cancel()
dev.resolution = 150
check(dev.resolution == 150, "resolution after the failed start:", dev.resolution)
dev.close()
sane.exit()
''' % {"device": DEVICE}
    env = {"VKT_EMU_TRACE": TRACE}
    if PRELOAD:
        env["ASAN_OPTIONS"] = "detect_leaks=0"  # the interpreter's own allocations at exit
    result = run(["/usr/bin/python3", "-c", script], env=env)
    if result.returncode != 0:
        fail("python3-sane over the real core failed: " + result.stderr.decode() + result.stdout.decode())
    check_emulator_trace()



# Sheets the frontend never sees: every sheet the emulated feeder gives up
# must reach the frontend, in order, whatever the frontend's scan loop.

FEEDER_STATE = "/tmp/feeder.state"
A4_WIDTH_INCH = 8.27


def feeder_state():
    """The emulator's feeder and output tray (VKT_EMU_STATE): sheets taken
    from the feeder, the loaded sheet's state and the tray as
    [(sheet, scanned)]."""
    state = {}
    with open(FEEDER_STATE) as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            state[key] = value
    tray = [(int(item.split(":")[0]), item.endswith(":scanned")) for item in state["tray"].split(",") if item]
    return int(state["next_sheet"]), state["state"], tray


def marker_of(path, dpi):
    tool = os.path.join(BUILD, "emulator", "tools", "vkt_emu_read_marker")
    result = run([tool, path, str(A4_WIDTH_INCH), str(dpi)])
    if result.returncode != 0:
        fail("cannot read the marker of %s: %s" % (path, result.stderr.decode()))
    return result.stdout.decode().strip()


def check_no_sheet_lost(sheets_fed_expected):
    """Every sheet the feeder gave up was scanned and is in the tray, none
    waits in the paper path."""
    fed, path_state, tray = feeder_state()
    if fed != sheets_fed_expected:
        fail("the feeder gave up %d sheets, expected %d (tray %r)" % (fed, sheets_fed_expected, tray))
    lost = [sheet for sheet, scanned in tray if not scanned]
    if lost:
        fail("sheets %r left the feeder unscanned (tray %r)" % (lost, tray))
    if path_state == "loaded":
        fail("a sheet was left loaded in the paper path: %r" % (tray,))


def python_scan_loop_script(scans, source):
    """start, read to the end and cancel (python3-sane's dev.scan(): start()
    then the device's snap, which cancels after the page), `scans` times,
    then one more start that must find the feeder empty."""
    return r'''
import sys
import sane
def check(condition, *what):
    if not condition:
        print(*what, file=sys.stderr); sys.exit(1)
sane.init()
dev = sane.open("%(device)s")
dev.mode = "Gray"
dev.resolution = 100
dev.source = "%(source)s"
for scan in range(%(scans)d):
    try:
        dev.start()
    except sane._sane.error as error:
        check(False, "scan", scan + 1, "of %(scans)d failed at the start:", error)
    params = dev.get_parameters()
    data, width, height, samples, sample_size = dev.dev.snap(False, False, None)
    check(len(data) == params[4] * params[2][1] and len(data) > 0, "scan", scan + 1, "read", len(data), "bytes:", params)
    with open("/tmp/loop%%d.pgm" %% (scan + 1), "wb") as f:
        f.write(b"P5 %%d %%d 255\n" %% (width, height) + bytes(data))
try:
    dev.start()
    check(False, "a page came after the last sheet")
except sane._sane.error as error:
    check("Document feeder out of documents" in str(error), "start after the last sheet:", error)
dev.cancel()
dev.close()
sane.exit()
''' % {"device": DEVICE, "scans": scans, "source": source}


def check_real_core_python_scan_loop(sheets, source):
    """A python3-sane scan loop over a feeder of `sheets` sheets: every scan
    succeeds and gives the next side in order (duplex: the back of a sheet is
    kept across the cancel and comes with the next scan), no sheet is fed
    ahead and lost."""
    require_emulated_scanner()
    env = write_scenario(["sheets count=%d size=a4 content=gray" % sheets])
    env["VKT_EMU_STATE"] = FEEDER_STATE
    if PRELOAD:
        env["ASAN_OPTIONS"] = "detect_leaks=0"  # the interpreter's own allocations at exit
    sides = ["F", "B"] if source == "Duplex" else ["F"]
    scans = sheets * len(sides)
    result = run(["/usr/bin/python3", "-c", python_scan_loop_script(scans, source)], env=env, timeout=300)
    if result.returncode != 0:
        fail("python3-sane scan loop: " + result.stderr.decode() + result.stdout.decode())
    check_clean_exit(result.stderr.decode())
    markers = [marker_of("/tmp/loop%d.pgm" % scan, 100) for scan in range(1, scans + 1)]
    wanted = ["%d%s" % (sheet, side) for sheet in range(1, sheets + 1) for side in sides]
    if markers != wanted:
        fail("the scans gave sheets %r, expected %r" % (markers, wanted))
    check_no_sheet_lost(sheets)
    check_emulator_trace()


def check_real_core_scanimage_runs(sheets=10):
    """`scanimage > page.pnm` once per sheet, ten times over one feeder that
    keeps its state between the processes: sheets 1 to 10, then an empty
    feeder; no sheet was fed ahead and thrown away at a close."""
    require_emulated_scanner()
    env = write_scenario(["sheets count=%d size=a4 content=gray" % sheets])
    env["VKT_EMU_STATE"] = FEEDER_STATE
    markers = []
    for scan in range(1, sheets + 2):
        result = run(["scanimage", "-d", DEVICE, "--mode", "Gray", "--resolution", "100", "--format=pnm"],
                     env=env, timeout=120)
        text = result.stderr.decode()
        check_clean_exit(text)
        if scan > sheets:
            if result.returncode != 7 or "Document feeder out of documents" not in text:
                fail("run %d after the last sheet: exit %d, %s" % (scan, result.returncode, text))
            break
        if result.returncode != 0:
            fail("run %d: scanimage exited %d: %s" % (scan, result.returncode, text))
        path = "/tmp/run%d.pnm" % scan
        with open(path, "wb") as f:
            f.write(result.stdout)
        markers.append(marker_of(path, 100))
        fed = feeder_state()[0]
        if fed != scan:
            fail("after run %d the feeder has given up %d sheets" % (scan, fed))
    wanted = ["%dF" % sheet for sheet in range(1, sheets + 1)]
    if markers != wanted:
        fail("the runs gave sheets %r, expected %r" % (markers, wanted))
    check_no_sheet_lost(sheets)
    with open(TRACE) as f:
        if "violation" in f.read():
            fail("the emulator saw a protocol violation")


def x_tool(args, display_env):
    """Runs an X program of the test (the server, xdotool) without the
    sanitizer runtimes, which only the backend's host needs."""
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    env.update(display_env)
    return subprocess.run(args, capture_output=True, timeout=60, env=env)


def window_geometry(window, display_env):
    result = x_tool(["xdotool", "getwindowgeometry", "--shell", window], display_env)
    values = dict(line.split("=", 1) for line in result.stdout.decode().split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def find_windows(name, display_env):
    return x_tool(["xdotool", "search", "--name", name], display_env).stdout.decode().split()


def window_names(display_env):
    """The names of the windows on the screen, for a failure message."""
    names = []
    for window in find_windows(".", display_env):
        name = x_tool(["xdotool", "getwindowname", window], display_env).stdout.decode().strip()
        if name:
            names.append(name)
    return names


def stop_and_read(process):
    """What a program still running has written so far."""
    if process.poll() is None:
        process.kill()
        process.wait()
    return process.stdout.read().decode(errors="replace")[-4000:]


def check_real_core_xsane_scan_button(sheets=10):
    """xsane's Scan button, clicked under a virtual X server once per sheet
    of a feeder of ten (xsane starts, reads one page and cancels each time):
    sheets 1 to 10 in order, none fed ahead and lost."""
    require_emulated_scanner()
    for program in ["xsane", "Xvfb", "xdotool"]:
        if not any(os.access(os.path.join(d, program), os.X_OK) for d in os.environ["PATH"].split(":")):
            print(program + " is not installed (scripts/install-deps.sh)", file=sys.stderr)
            sys.exit(SKIP)
    env = write_scenario(["sheets count=%d size=a4 content=gray" % sheets])
    env["VKT_EMU_STATE"] = FEEDER_STATE
    os.makedirs("/tmp/xsane-home", exist_ok=True)
    if PRELOAD:
        env["ASAN_OPTIONS"] = "detect_leaks=0"
    # The server picks a free display itself and writes its number to the
    # pipe: X's abstract sockets are shared by every test on the machine.
    display_read, display_write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(display_write), "-screen", "0", "640x480x24",
                               "-nolisten", "tcp"], pass_fds=(display_write,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              env={k: v for k, v in os.environ.items() if k != "LD_PRELOAD"})
    os.close(display_write)
    xsane = None
    try:
        with os.fdopen(display_read) as numbers:
            number = numbers.readline().strip()
        if not number:
            fail("the virtual X server did not come up")
        display = {"DISPLAY": ":" + number, "HOME": "/tmp/xsane-home"}
        env.update(display)
        deadline = time.monotonic() + 30
        while x_tool(["xdotool", "getdisplaygeometry"], display).returncode != 0:
            if time.monotonic() > deadline:
                fail("the virtual X server did not come up")
            time.sleep(0.1)
        xsane = subprocess.Popen(["xsane", "--save", "--no-mode-selection", "--print-filenames",
                                  "--force-filename", "/tmp/xsane-0001.pnm", DEVICE],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=dict(os.environ, **env))
        deadline = time.monotonic() + 120
        main = []
        while not main:
            if xsane.poll() is not None or time.monotonic() > deadline:
                fail("xsane did not open its window: %s; windows on the screen: %r; xsane said: %s" %
                     ("it exited %d" % xsane.returncode if xsane.poll() is not None else "time-out",
                      window_names(display), stop_and_read(xsane)))
            # xsane warns when it runs as root (the sandbox's user): the
            # warning's default button closes it. The key goes through the
            # server's test extension to the focused dialog, as a user's would
            # (a key sent to a window is an event some toolkits drop).
            for warning in find_windows("^Warning$", display):
                if x_tool(["xdotool", "windowfocus", warning], display).returncode == 0:
                    x_tool(["xdotool", "key", "Return"], display)
            main = find_windows("^xsane [0-9.]+ ", display)
            time.sleep(0.2)
        time.sleep(1)
        x, y, width, height = window_geometry(main[0], display)
        # The Scan button, right of the size line above the bottom row
        # (the layout of xsane 0.999's main window at the server's fonts).
        button = (x + width * 236 // 293, y + height * 202 // 263)
        for scan in range(1, sheets + 1):
            path = "/tmp/xsane-%04d.pnm" % scan
            x_tool(["xdotool", "mousemove", str(button[0]), str(button[1]), "click", "1"], display)
            deadline = time.monotonic() + 60
            while not (os.path.exists(path) and feeder_state()[2][-1:] == [(scan, True)]):
                if xsane.poll() is not None or time.monotonic() > deadline:
                    fail("click %d gave no page %s (feeder %r)" % (scan, path, feeder_state()
                                                                   if os.path.exists(FEEDER_STATE) else None))
                time.sleep(0.1)
            time.sleep(0.5)  # the file is complete once xsane has left its scan
    finally:
        if xsane:
            xsane.kill()
            xsane.wait()
        server.kill()
        server.wait()
    markers = [marker_of("/tmp/xsane-%04d.pnm" % scan, xsane_dpi()) for scan in range(1, sheets + 1)]
    wanted = ["%dF" % sheet for sheet in range(1, sheets + 1)]
    if markers != wanted:
        fail("xsane's scans gave sheets %r, expected %r" % (markers, wanted))
    check_no_sheet_lost(sheets)


def xsane_dpi():
    """The resolution of xsane's first page, from its width (A4 is 8.27 in)."""
    with open("/tmp/xsane-0001.pnm", "rb") as f:
        _, width, _, _ = pnm_payload(f.read())
    return round(width / A4_WIDTH_INCH)


# Pages shaped by the driver to the options: page size, resolution, scan
# area, mode, brightness and contrast.

PNM_MAGIC = {"Color": b"P6", "Gray": b"P5", "Lineart": b"P4"}


def scan_one_page(options, scenario="sheets count=1 size=a4 content=gray"):
    """scanimage of one sheet with the options: (magic, width, height,
    payload)."""
    env = write_scenario([scenario])
    result = run(["scanimage", "-d", DEVICE, "--format=pnm"] + options, env=env, timeout=120)
    if result.returncode != 0:
        fail("scanimage %s exited %d: %s" % (" ".join(options), result.returncode, result.stderr.decode()))
    return pnm_payload(result.stdout)


def check_real_core_page_size(mode, binarization=None):
    """A5 at 150 dpi gives pages of exactly 874 x 1240 pixels."""
    require_emulated_scanner()
    options = ["--mode", mode, "--page size", "A5", "--resolution", "150"]
    if binarization:
        options += ["--binarization", binarization]
    magic, width, height, payload = scan_one_page(options, "sheets count=1 size=a4 content=%s" %
                                                  ("color" if mode == "Color" else "gray"))
    row = {b"P6": 3 * 874, b"P5": 874, b"P4": (874 + 7) // 8}.get(magic, 0)
    if (magic, width, height, len(payload)) != (PNM_MAGIC[mode], 874, 1240, row * 1240):
        fail("%s A5 page is %r %dx%d with %d bytes, expected %r 874x1240" %
             (" ".join(options), magic, width, height, len(payload), PNM_MAGIC[mode]))
    check_emulator_trace()


def check_real_core_announced_sizes(mode):
    """Every listed resolution, simplex and duplex: the pages have the size
    sane_get_parameters announced before the start."""
    require_emulated_scanner()
    script = r"""
import sys
import sane
def check(condition, *what):
    if not condition:
        print(*what, file=sys.stderr); sys.exit(1)
sane.init()
dev = sane.open("%(device)s")
dev.mode = "%(mode)s"
setattr(dev, "page size", "A5")
resolutions = dev["resolution"].constraint
check(len(resolutions) > 1, "resolution list:", resolutions)
for source in ("Simplex", "Duplex"):
    dev.source = source
    for dpi in resolutions:
        dev.resolution = dpi
        before = dev.get_parameters()
        dev.start()
        sides = 2 if source == "Duplex" else 1
        for side in range(sides):
            if side:
                dev.start()
            after = dev.get_parameters()
            data = dev.dev.snap(True, False, None)[0]  # no cancel between the sides of a batch
            check(after == before, source, dpi, "side", side, "announced", before, "delivered", after)
            check(len(data) == before[4] * before[2][1], source, dpi, "read", len(data), "bytes for", before)
        dev.cancel()
dev.close()
sane.exit()
""" % {"device": DEVICE, "mode": mode}
    # The option written after each cancel ends the batch: a deep feeder.
    env = write_scenario(["sheets count=300 size=a5 content=gray"])
    if PRELOAD:
        env["ASAN_OPTIONS"] = "detect_leaks=0"  # the interpreter's own allocations at exit
    result = run(["/usr/bin/python3", "-c", script], env=env, timeout=600)
    if result.returncode != 0:
        fail("announced and delivered pages differ: " + result.stderr.decode() + result.stdout.decode())
    check_emulator_trace()


def check_real_core_scan_area():
    """-l -t -x -y give a page of that area (millimetres at 200 dpi)."""
    require_emulated_scanner()
    magic, width, height, payload = scan_one_page(
        ["--mode", "Gray", "--resolution", "200", "-l", "20", "-t", "30", "-x", "100", "-y", "50"])
    # The options keep the area in 1/1200 inch: a few pixels of rounding.
    expected = (100 * 200 / 25.4, 50 * 200 / 25.4)
    if magic != b"P5" or abs(width - expected[0]) > 3 or abs(height - expected[1]) > 3 or \
            len(payload) != width * height:
        fail("area page is %r %dx%d (%d bytes), expected about %.0fx%.0f" %
             (magic, width, height, len(payload), expected[0], expected[1]))
    whole = scan_one_page(["--mode", "Gray", "--resolution", "200"])
    if (width, height) == (whole[1], whole[2]):
        fail("the scan area did not change the page")
    check_emulator_trace()


PYTHON_PAGE = r"""
import sys
import sane
sane.init()
dev = sane.open("%(device)s")
dev.mode = "Gray"
dev.resolution = %(dpi)d
setattr(dev, "page size", "%(size)s")
for name, mm in %(area)r:
    setattr(dev, name.replace("-", "_"), mm)
dev.start()
parameters = dev.get_parameters()
image = dev.snap()
print(image.size[0], image.size[1], parameters[2][0], parameters[2][1])
dev.close()
sane.exit()
"""


def check_real_core_page_size_lines():
    """Letter, Legal and Maximum, and an area in whole millimetres: scanimage
    (which writes back the area it read) gives the page python3-sane gets
    (which writes nothing back), with the size's full lines, and prints no
    rounding message."""
    require_emulated_scanner()
    # 300 dpi: Letter 8.5 x 11 in, Legal 8.5 x 14 in, Maximum the emulated
    # scanner's 5184-pixel window at 600 dpi and its 14 in length.
    cases = [("LETTER", 300, [], (2550, 3300)), ("LEGAL", 300, [], (2550, 4200)),
             ("Maximum", 300, [], (2592, 4200)), ("Maximum", 600, [], (5184, 8400)),
             ("LETTER", 300, [("tl-x", 100), ("br-x", 200), ("tl-y", 10), ("br-y", 60)], None)]
    for size, dpi, area, expected in cases:
        what = "%s at %d dpi%s" % (size, dpi, " over %r" % area if area else "")
        geometry = {"tl-x": "-l", "tl-y": "-t", "br-x": "-x", "br-y": "-y"}
        origin = dict(area)
        options = ["--mode", "Gray", "--resolution", str(dpi), "--page size", size]
        for name, mm in area:
            # scanimage's -x and -y are the width and length from -l and -t
            value = mm - origin.get(name.replace("br", "tl"), 0) if name.startswith("br") else mm
            options += [geometry[name], str(value)]
        env = write_scenario(["sheets count=2 size=legal content=gray"])
        result = run(["scanimage", "-d", DEVICE, "--format=pnm"] + options, env=env, timeout=120)
        if result.returncode != 0:
            fail("scanimage %s exited %d: %s" % (what, result.returncode, result.stderr.decode()))
        if b"rounded" in result.stderr:
            fail("scanimage %s rounded a value: %s" % (what, result.stderr.decode()))
        magic, width, height, payload = pnm_payload(result.stdout)
        if magic != b"P5" or len(payload) != width * height:
            fail("scanimage %s gave %r %dx%d with %d bytes" % (what, magic, width, height, len(payload)))
        script = PYTHON_PAGE % {"device": DEVICE, "dpi": dpi, "size": size, "area": area}
        env = write_scenario(["sheets count=2 size=legal content=gray"])
        if PRELOAD:
            env["ASAN_OPTIONS"] = "detect_leaks=0"
        python = run(["/usr/bin/python3", "-c", script], env=env, timeout=120)
        if python.returncode != 0:
            fail("python3-sane %s failed: %s" % (what, python.stderr.decode()))
        got = [int(n) for n in python.stdout.split()]
        if got[:2] != got[2:]:
            fail("python3-sane %s: page %r, announced %r" % (what, got[:2], got[2:]))
        if (width, height) != tuple(got[:2]) or (expected and (width, height) != expected):
            fail("%s: scanimage %dx%d, python3-sane %dx%d, expected %r" % (what, width, height, got[0], got[1],
                                                                            expected))
        print("ok %s: %dx%d" % (what, width, height))
    check_emulator_trace()


def mean_level(options):
    magic, width, height, payload = scan_one_page(["--mode", "Gray", "--resolution", "150", "--page size", "A5"] +
                                                  options)
    if magic != b"P5" or not payload:
        fail("%s gave %r" % (" ".join(options), magic))
    return sum(payload) / len(payload)


def check_real_core_tone():
    """Brightness raises the page's mean level; contrast spreads the levels
    around the middle (a mid-gray page's mean stays, a dark page darkens)."""
    require_emulated_scanner()
    levels = [mean_level(["--brightness", str(b)]) for b in (-60, 0, 60)]
    if not levels[0] < levels[1] < levels[2]:
        fail("brightness -60, 0, 60 gave mean levels %r" % levels)
    dark = [mean_level(["--contrast", str(c)]) for c in (-60, 60)]
    if dark[0] == dark[1]:
        fail("contrast -60 and 60 gave the same mean level %r" % dark)
    check_emulator_trace()

def check_real_core_lineart_contrast():
    """Contrast acts on Simple lineart through the black-and-white tone
    table: a higher contrast level keeps more gray black."""
    require_emulated_scanner()
    shares = []
    for contrast in (-60, 0, 60):
        magic, width, height, payload = scan_one_page(
            ["--mode", "Lineart", "--resolution", "150", "--page size", "A5", "--binarization", "Simple",
             "--contrast", str(contrast)])
        if magic != b"P4" or not payload:
            fail("contrast %d gave %r" % (contrast, magic))
        shares.append(sum(bin(byte).count("1") for byte in payload) / (8.0 * len(payload)))
    if not shares[0] < shares[1] < shares[2]:
        fail("contrast -60, 0, 60 gave black shares %r" % shares)
    check_emulator_trace()


CHECKS = {
    "stdout_image": check_stdout_image,
    "emulator_transport": check_emulator_transport,
    "list": check_list,
    "list_none": check_list_none,
    "list_simulation": check_list_simulation,
    "options": check_options,
    "batch_color": lambda: check_batch("Color"),
    "batch_gray": lambda: check_batch("Gray"),
    "batch_lineart": lambda: check_batch("Lineart"),
    "batch_duplex": lambda: check_batch("Gray", source="Duplex", sheets=2),
    "selftest": check_selftest,
    "sigint": check_sigint,
    "jammed": check_jammed,
    "python_sane": check_python_sane,
    "real_core_start": check_real_core_start,
    "real_core_python": check_real_core_python,
    "real_core_batch_color": lambda: check_real_core_batch("Color", "Simplex", 3, resolution=150),
    "real_core_batch_gray": lambda: check_real_core_batch("Gray", "Simplex", 3),
    "real_core_batch_color_duplex": lambda: check_real_core_batch("Color", "Duplex", 2, resolution=150),
    "real_core_batch_gray_duplex": lambda: check_real_core_batch("Gray", "Duplex", 3),
    "real_core_lineart": check_real_core_lineart,
    "real_core_lineart_contrast": check_real_core_lineart_contrast,
    "real_core_lineart_osrim": check_real_core_lineart_osrim,
    "real_core_lineart_active_threshold": check_real_core_lineart_active_threshold,
    "real_core_jammed": check_real_core_jammed,
    "real_core_python_scan": check_real_core_python_scan,
    "real_core_python_scan_loop": lambda: check_real_core_python_scan_loop(10, "Simplex"),
    "real_core_python_scan_loop_duplex": lambda: check_real_core_python_scan_loop(3, "Duplex"),
    "real_core_scanimage_runs": check_real_core_scanimage_runs,
    "real_core_xsane_scan_button": check_real_core_xsane_scan_button,
    "real_core_sigint": check_real_core_sigint,
    "real_core_page_size_color": lambda: check_real_core_page_size("Color"),
    "real_core_page_size_gray": lambda: check_real_core_page_size("Gray"),
    "real_core_page_size_lineart": lambda: check_real_core_page_size("Lineart"),
    "real_core_page_size_lineart_halftone": lambda: check_real_core_page_size("Lineart", "Halftone"),
    "real_core_page_size_lineart_osrim": lambda: check_real_core_page_size("Lineart", "Osrim II"),
    "real_core_page_size_lineart_active": lambda: check_real_core_page_size("Lineart", "Active threshold"),
    "real_core_announced_sizes_gray": lambda: check_real_core_announced_sizes("Gray"),
    "real_core_announced_sizes_color": lambda: check_real_core_announced_sizes("Color"),
    "real_core_scan_area": check_real_core_scan_area,
    "real_core_page_size_lines": check_real_core_page_size_lines,
    "real_core_tone": check_real_core_tone,
    "real_core_calibration": check_real_core_calibration,
    "real_core_calibration_fault": check_real_core_calibration_fault,
    "real_core_batch_color_duplex_sheets_ahead":
        with_sheets_built_at_once(2, lambda: check_real_core_batch("Color", "Duplex", 6, resolution=150)),
    "real_core_jammed_sheets_ahead": with_sheets_built_at_once(2, check_real_core_jammed),
    "real_core_python_scan_loop_duplex_sheets_ahead":
        with_sheets_built_at_once(2, lambda: check_real_core_python_scan_loop(3, "Duplex")),
    "real_core_calibration_fault_sheets_ahead": with_sheets_built_at_once(2, check_real_core_calibration_fault),
}

if __name__ == "__main__":
    if CHECK not in CHECKS:
        fail("unknown check " + CHECK)
    CHECKS[CHECK]()
    # a check that ran the emulated scanner fails on any violation it saw
    if os.path.exists(TRACE):
        with open(TRACE) as f:
            seen = [line for line in f if line.startswith("violation")]
        if seen:
            fail("the emulator saw a protocol violation: " + seen[0].strip())
    print("PASS: " + CHECK)
