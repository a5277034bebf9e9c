#!/usr/bin/env python3
"""cmake --install into a staging root (DESTDIR): the udev rule and the hwdb
entry for the configured USB ids land where Debian keeps them and match that
scanner (and no other product), and every file of the install, the libjpeg
link included, is in the install manifest, so an uninstall removes it.

    check_install.py BUILD_DIR VENDOR_ID PRODUCT_ID UDEV_DIR LIBRARY_DIR
"""
import fnmatch
import os
import re
import shutil
import subprocess
import sys
import tempfile


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def parse_rule_line(line):
    """The key, operator and value of each comma-separated part of a rule."""
    parts = []
    for match in re.finditer(r'\s*([A-Za-z_]+(?:\{[^}]*\})?)\s*(==|!=|\+=|-=|:=|=)\s*"([^"]*)"\s*,?', line):
        parts.append(match.groups())
    return parts


def udev_matches(rules, device):
    """Runs the rules of one file over a device (a dict of keys such as
    ACTION, SUBSYSTEM, ENV{DEVTYPE}, ATTR{idVendor}) the way udev does for
    these operators, and answers the ENV assignments and TAGs it made."""
    lines = [l.strip() for l in rules.splitlines() if l.strip() and not l.strip().startswith("#")]
    env, tags = {}, set()
    skip_to = None
    for line in lines:
        parts = parse_rule_line(line)
        if not parts:
            fail("unreadable rule line: " + line)
        if skip_to:
            if parts[0] == ("LABEL", "=", skip_to):
                skip_to = None
            continue
        matched = True
        for key, op, value in parts:
            if op in ("==", "!="):
                equal = fnmatch.fnmatchcase(device.get(key, ""), value)
                if equal != (op == "=="):
                    matched = False
                    break
        if not matched:
            continue
        for key, op, value in parts:
            if key == "GOTO":
                skip_to = value
            elif key.startswith("ENV{") and op == "=":
                env[key[4:-1]] = value
            elif key == "TAG" and op == "+=":
                tags.add(value)
    return env, tags


def main():
    build, vendor, product, udev_dir, library_dir = sys.argv[1:6]
    vendor, product = int(vendor, 0), int(product, 0)
    staging = tempfile.mkdtemp(prefix="install-staging.", dir=build)
    try:
        env = dict(os.environ, DESTDIR=staging)
        result = subprocess.run(["cmake", "--install", build], env=env, capture_output=True, timeout=300)
        if result.returncode != 0:
            fail("cmake --install exited %d: %s" % (result.returncode, result.stderr.decode()))

        rule_path = staging + udev_dir + "/rules.d/60-vkt600.rules"
        hwdb_path = staging + udev_dir + "/hwdb.d/20-vkt600.hwdb"
        for path in (rule_path, hwdb_path):
            if not os.path.isfile(path):
                fail("not installed: " + path)
        rules = open(rule_path).read()

        def device(v, p, action="add"):
            return {"ACTION": action, "SUBSYSTEM": "usb", "ENV{DEVTYPE}": "usb_device",
                    "ATTR{idVendor}": "%04x" % v, "ATTR{idProduct}": "%04x" % p}

        env_set, tags = udev_matches(rules, device(vendor, product))
        if env_set.get("libsane_matched") != "yes" or "uaccess" not in tags:
            fail("the rule does not tag %04x:%04x (env %r, tags %r):\n%s" % (vendor, product, env_set, tags, rules))
        for other in (device(vendor, product + 1), device(vendor + 1, product), device(vendor, product, "remove")):
            if udev_matches(rules, other) != ({}, set()):
                fail("the rule also tags %r" % other)

        hwdb = open(hwdb_path).read().splitlines()
        modalias = "usb:v%04Xp%04Xd0100dc00dsc00dp00icFFiscFFipFFin00" % (vendor, product)
        entries = [i for i, line in enumerate(hwdb) if line and not line.startswith((" ", "#"))]
        hit = [i for i in entries if fnmatch.fnmatchcase(modalias, hwdb[i])]
        if not hit or "libsane_matched=yes" not in [l.strip() for l in hwdb[hit[0] + 1:]]:
            fail("no hwdb entry with libsane_matched=yes matches %s:\n%s" % (modalias, "\n".join(hwdb)))
        other = "usb:v%04Xp%04Xd0100" % (vendor, product + 1)
        if any(fnmatch.fnmatchcase(other, hwdb[i]) for i in entries):
            fail("the hwdb entry also matches " + other)

        # The manifest names the installed paths as they are without the staging root.
        manifest = set(open(os.path.join(build, "install_manifest.txt")).read().splitlines())
        installed = set()
        for root, dirs, files in os.walk(staging):
            for name in files:
                installed.add(os.path.join(root, name)[len(staging):])
        missing = sorted(installed - manifest)
        if missing:
            fail("installed but not in the install manifest: %r" % missing)
        absent = sorted(manifest - installed)
        if absent:
            fail("in the install manifest but not installed: %r" % absent)
        link = staging + library_dir + "/libjpeg.so"
        if not os.path.islink(link) or not os.path.exists(link):
            fail("%s is no link to a libjpeg that exists" % link)
    finally:
        shutil.rmtree(staging, ignore_errors=True)


main()
