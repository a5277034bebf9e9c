#!/usr/bin/python3
"""Skew correction and automatic size end to end: scanimage over the real
core and the emulated scanner scans a batch of ruled sheets skewed both
ways on a light or dark backing, simplex or duplex, and every page is
measured (tests/skew/page_measure.py). Usage: skew_e2e.py CASE BUILD_DIR.
Exit 0 on success, 1 on failure, 77 when the case cannot run here."""

import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_measure  # noqa: E402

SKIP = 77
DEVICE = "vkt600:usb:001:002"
TRACE = "/tmp/emulator.trace"
DPI = 150
SKEWS = (1, -1, 3, -3, 5, -5)
PAPER_MM = {"a5": (148.0, 210.0), "b5": (182.0, 257.0)}
# page size option and its area in 1/1200 inch
PAGE_AREA = {"A4": (9921, 14031)}

# name: (source, backing, mode, paper, corrected)
CASES = {
    "corrected_simplex_light": ("Simplex", "light", "Gray", "a5", True),
    "corrected_simplex_dark": ("Simplex", "dark", "Gray", "a5", True),
    "corrected_duplex_light": ("Duplex", "light", "Color", "a5", True),
    "corrected_duplex_dark": ("Duplex", "dark", "Gray", "b5", True),
    "off_simplex_light": ("Simplex", "light", "Gray", "a4", False),
    "off_duplex_dark": ("Duplex", "dark", "Gray", "a4", False),
}

ANGLE_LIMIT = 0.2  # degrees left after the correction
SIZE_LIMIT = 2.0   # mm between the page and the paper
SEEN_LIMIT = 0.3   # degrees between an uncorrected page's slant and the sheet's


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def require_emulated_scanner(build):
    for needed in ["emulator/libusb/libusb-1.0.so.0", "lib/ZelUSBLinux.so", "lib/KvdCore.so"]:
        if not os.path.exists(os.path.join(build, needed)):
            print(needed + " is not built", file=sys.stderr)
            sys.exit(SKIP)


def sanitizer_preload(build):
    """A sanitized backend needs the sanitizer runtimes loaded first into the
    (uninstrumented) frontend."""
    backend = os.path.join(build, "lib", "libsane-vkt600.so.1")
    listing = subprocess.run(["ldd", backend], capture_output=True).stdout.decode()
    return ":".join(line.split("=>")[1].split("(")[0].strip() for line in listing.splitlines()
                    if "=>" in line and ("libasan" in line or "libubsan" in line))


PRODUCT_INI = "/opt/Norva/vka220/vka220.ini"


def use_black_backing():
    """The scanner of a dark-backing case has a black backing: its product
    ini says so (the sandbox's private copy)."""
    if os.environ.get("VKT_SANDBOX") != "1" or os.path.islink(PRODUCT_INI) or not os.path.isfile(PRODUCT_INI):
        fail("no private product ini to set the black backing in")
    with open(PRODUCT_INI) as f:
        text = f.read()
    if "\nBackGroundIsWhite=1\n" not in text:
        fail("the product ini holds no [SCANNER] BackGroundIsWhite=1")
    with open(PRODUCT_INI, "w") as f:
        f.write(text.replace("\nBackGroundIsWhite=1\n", "\nBackGroundIsWhite=0\n"))


def scan_batch(build, source, backing, mode, paper, corrected):
    """Runs the batch: the page files in order and the sizes announced
    after each start."""
    if backing == "dark":
        use_black_backing()
    scenario = "/tmp/skew.scenario"
    with open(scenario, "w") as f:
        for skew in SKEWS:
            f.write("sheets count=1 size=%s content=ruled skew=%d backing=%s\n" % (paper, skew, backing))
    env = dict(os.environ, VKT_EMU_SCENARIO=scenario, VKT_EMU_TRACE=TRACE)
    preload = sanitizer_preload(build)
    if preload:
        env["LD_PRELOAD"] = preload
    workdir = tempfile.mkdtemp(dir="/tmp")
    switch = "yes" if corrected else "no"
    args = ["scanimage", "-v", "-d", DEVICE, "--mode", mode, "--source", source, "--resolution", str(DPI),
            "--skew correction=" + switch, "--auto size=" + switch, "--batch=" + workdir + "/page%d.pnm"]
    result = subprocess.run(args, capture_output=True, timeout=300, env=env)
    text = result.stderr.decode()
    pages = len(SKEWS) * (2 if source == "Duplex" else 1)
    if result.returncode != 0 or "Batch terminated, %d pages scanned" % pages not in text:
        fail("scanimage %s exited %d: %s" % (" ".join(args[1:]), result.returncode, text))
    announced = [(int(w), int(h)) for w, h in re.findall(r"scanning image of size (\d+)x(\d+) pixels", text)]
    if len(announced) != pages:
        fail("%d pages, %d sizes announced after their starts:\n%s" % (pages, len(announced), text))
    files = ["%s/page%d.pnm" % (workdir, page) for page in range(1, pages + 1)]
    return files, announced


PYTHON_SANE = r"""
import sys
import sane
sane.init()
dev = sane.open(sys.argv[1])
dev.mode = "Gray"
dev.source = "Duplex"
dev.resolution = int(sys.argv[2])
setattr(dev, "skew correction", 1)
setattr(dev, "auto size", 1)
for page in range(int(sys.argv[3])):
    dev.start()
    format, last, (width, lines), depth, bytes_per_line = dev.get_parameters()
    # no cancel between the pages of a batch: it would end the batch
    data = dev.dev.snap(True, False, None)[0]
    print(width, lines, bytes_per_line, len(data))
dev.cancel()
dev.close()
sane.exit()
"""


def check_python_parameters(build, paper):
    """python3-sane: after each start the parameters announce the page that
    the reads then deliver, cut to the paper."""
    scenario = "/tmp/skew.scenario"
    with open(scenario, "w") as f:
        for skew in (2, -4):
            f.write("sheets count=1 size=%s content=ruled skew=%d\n" % (paper, skew))
    env = dict(os.environ, VKT_EMU_SCENARIO=scenario, VKT_EMU_TRACE=TRACE)
    preload = sanitizer_preload(build)
    if preload:
        env["LD_PRELOAD"] = preload
        env["ASAN_OPTIONS"] = "detect_leaks=0"  # the interpreter's own allocations at exit
    result = subprocess.run(["/usr/bin/python3", "-c", PYTHON_SANE, DEVICE, str(DPI), "4"], capture_output=True,
                            timeout=300, env=env)
    if result.returncode != 0:
        fail("python3-sane batch failed: " + result.stderr.decode() + result.stdout.decode())
    problems = []
    for page, line in enumerate(result.stdout.decode().split("\n")[:4]):
        print("python3-sane page %d: width, lines, bytes per line, bytes read: %s" % (page + 1, line), file=sys.stderr)
        width, lines, bytes_per_line, read = (int(v) for v in line.split())
        size = (width * 25.4 / DPI, lines * 25.4 / DPI)
        if read != bytes_per_line * lines or bytes_per_line != width:
            problems.append("page %d: %d bytes read, %d x %d announced after the start" %
                            (page + 1, read, bytes_per_line, lines))
        if any(abs(size[k] - PAPER_MM[paper][k]) > SIZE_LIMIT for k in (0, 1)):
            problems.append("page %d: %.1f x %.1f mm announced, paper %.0f x %.0f mm" %
                            ((page + 1,) + size + PAPER_MM[paper]))
    check_trace()
    if problems:
        fail("\n  ".join([""] + problems))


def check_trace():
    with open(TRACE) as f:
        seen = [line for line in f if line.startswith("violation")]
    if seen:
        fail("the emulator saw a protocol violation: " + seen[0].strip())


def main():
    case, build = sys.argv[1], sys.argv[2]
    if case != "python_parameters" and case not in CASES:
        fail("unknown case " + case)
    require_emulated_scanner(build)
    if case == "python_parameters":
        check_python_parameters(build, "a5")
        print("PASS: " + case)
        return
    source, backing, mode, paper, corrected = CASES[case]
    files, announced = scan_batch(build, source, backing, mode, paper, corrected)
    sides = 2 if source == "Duplex" else 1
    problems = []
    for index, path in enumerate(files):
        skew = SKEWS[index // sides]
        side = index % sides
        what = "%s sheet skewed %+d, %s" % (case, skew, "back" if side else "front")
        with open(path, "rb") as f:
            data = f.read()
        page = page_measure.Page(data, DPI)
        if (page.width, page.height) != announced[index]:
            problems.append("%s: %dx%d written, %dx%d announced after the start" %
                            (what, page.width, page.height, announced[index][0], announced[index][1]))
        angle = page_measure.rule_angle(page)
        if angle is None:
            problems.append("%s: no rule found" % what)
            continue
        if corrected:
            size = (page.mm(page.width), page.mm(page.height))
            margins = page_measure.frame_margins(page)
            inset = page_measure.FRAME_INSET_INCH * 25.4
            if abs(angle) > ANGLE_LIMIT:
                problems.append("%s: slant %.3f degrees left" % (what, angle))
            if any(abs(size[k] - PAPER_MM[paper][k]) > SIZE_LIMIT for k in (0, 1)):
                problems.append("%s: page %.1f x %.1f mm, paper %.0f x %.0f mm" % ((what,) + size + PAPER_MM[paper]))
            if None in margins or any(abs(m - inset) > SIZE_LIMIT for m in margins):
                problems.append("%s: frame at %s mm from the left, right, top and bottom edges, drawn %.1f mm "
                                "inside the paper" % (what, margins, inset))
        else:
            # the device's geometry: the page size's area, the sheet as it lay
            width, length = PAGE_AREA["A4"]
            if (page.width, page.height) != (width * DPI // 1200, length * DPI // 1200):
                problems.append("%s: page %dx%d, the page size gives %dx%d" %
                                (what, page.width, page.height, width * DPI // 1200, length * DPI // 1200))
            # the back is a mirror view: the sheet turns the other way
            expected = skew if side == 0 else -skew
            if abs(angle - expected) > SEEN_LIMIT:
                problems.append("%s: slant %.3f degrees, the sheet lay at %+d" % (what, angle, expected))
        print("%s: %dx%d, slant %.3f" % (what, page.width, page.height, angle), file=sys.stderr)
    check_trace()
    if problems:
        fail("\n  ".join([""] + problems))
    print("PASS: " + case)


if __name__ == "__main__":
    main()
