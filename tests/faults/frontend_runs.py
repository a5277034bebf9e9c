"""What the fault scripts share about running real frontends over the
backend: the sanitizer runtimes an uninstrumented frontend needs first, and
the pixels of the binary PNM files scanimage writes."""

import os
import subprocess


def sanitizer_preload(build):
    """A sanitized backend needs the sanitizer runtimes loaded first into the
    (uninstrumented) frontend: their paths for LD_PRELOAD, "" otherwise."""
    backend = os.path.join(build, "lib", "libsane-vkt600.so.1")
    listing = subprocess.run(["ldd", backend], capture_output=True).stdout.decode()
    return ":".join(line.split("=>")[1].split("(")[0].strip() for line in listing.splitlines()
                    if "=>" in line and ("libasan" in line or "libubsan" in line))


def pnm_payload(data):
    """The pixels of a binary PNM (after magic, width, height and, but for
    the maximum-less P4, maximum; comment lines skipped). A header cut short
    raises ValueError."""
    fields, pos = [], 0
    while len(fields) < (3 if fields[:1] == [b"P4"] else 4):
        while pos < len(data) and data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        start = pos
        while pos < len(data) and not data[pos:pos + 1].isspace():
            pos += 1
        if pos == start or pos == len(data):
            raise ValueError("the PNM header ends after %d fields" % len(fields))
        fields.append(data[start:pos])
    return data[pos + 1:]


def sanitizer_report(stderr):
    """The first sanitizer word in a frontend's standard error, or None."""
    for word in ("AddressSanitizer", "runtime error", "LeakSanitizer"):
        if word in stderr:
            return word
    return None


def batch_pages(directory):
    """The pixels of scanimage --batch's page1.pnm, page2.pnm, ... in order."""
    pages = []
    n = 1
    while os.path.exists(os.path.join(directory, "page%d.pnm" % n)):
        with open(os.path.join(directory, "page%d.pnm" % n), "rb") as f:
            pages.append(pnm_payload(f.read()))
        n += 1
    return pages
