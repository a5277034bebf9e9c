#!/usr/bin/env python3
"""scripts/check-layers.py fails on a planted upward include and a planted
cross-library include, and names both.

  planted_includes.py SOURCE_DIR WORK_DIR

Copies the sources of the product folders the check reads into WORK_DIR
(emptied first), appends the two includes and runs the check on the copy.
"""
import importlib.util
import os
import shutil
import subprocess
import sys

# (file that gets the include, the header it includes, what the message says)
PLANTED = [
    ("src/base/zellogwrite.cpp", "kvdcore/src/api/kvdsdkmain.h", "of the higher layer kvdcore/src/api"),
    ("usb/zelusb_log.cpp", "zelip/src/core/result.h", "private to libzelip"),
]


def load_check(source_dir):
    path = os.path.join(source_dir, "scripts", "check-layers.py")
    spec = importlib.util.spec_from_file_location("check_layers", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return path, module


def copy_product_sources(check, source_dir, work_dir):
    shutil.rmtree(work_dir, ignore_errors=True)
    for top in check.LIBRARIES:
        for directory, _, names in os.walk(os.path.join(source_dir, top)):
            for name in names:
                if name.endswith(check.SOURCE_SUFFIXES):
                    relative = os.path.relpath(os.path.join(directory, name), source_dir)
                    os.makedirs(os.path.dirname(os.path.join(work_dir, relative)), exist_ok=True)
                    shutil.copyfile(os.path.join(source_dir, relative), os.path.join(work_dir, relative))


def plant(work_dir, path, header):
    """Appends an include of header to path; returns its line number."""
    with open(os.path.join(work_dir, path)) as source:
        lines = source.read().splitlines()
    with open(os.path.join(work_dir, path), "a") as source:
        source.write('#include "%s"\n' % header)
    return len(lines) + 1


def main(source_dir, work_dir):
    script, check = load_check(source_dir)
    copy_product_sources(check, source_dir, work_dir)
    for path, header, _ in PLANTED:
        if not os.path.isfile(os.path.join(work_dir, header)):
            print("planted header %s is not in the tree" % header, file=sys.stderr)
            return 1
    expected = [("%s:%d: " % (path, plant(work_dir, path, header)), header, says)
                for path, header, says in PLANTED]
    run = subprocess.run([sys.executable, script, work_dir], capture_output=True, text=True)
    sys.stderr.write(run.stderr)
    failures = []
    if run.returncode != 1:
        failures.append("exit status %d, not 1" % run.returncode)
    if run.stdout:
        failures.append("the check wrote to standard output")
    for where, header, says in expected:
        if not any(line.startswith(where) and header in line and says in line
                   for line in run.stderr.splitlines()):
            failures.append("no message %s... %s ... %s" % (where, header, says))
    for failure in failures:
        print("planted_includes: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
