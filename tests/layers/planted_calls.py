#!/usr/bin/env python3
"""scripts/check-layers.py fails on the built objects with a planted upward
call and two planted image-library folders that call each other, and names
them.

  planted_calls.py SOURCE_DIR WORK_DIR PLANTED_LIST LIST...

PLANTED_LIST names the planted objects, each LIST the objects of one
library (its file name the target's). Copies each planted object into
WORK_DIR (emptied first) where the product folder it stands for would have
it, adds it to its library's list and runs the check over all the lists.
"""
import os
import shutil
import subprocess
import sys

# (planted object, the library it joins, the source it stands for)
PLANTED = [
    ("upward_call.cpp", "KvdCore", "src/base/planted_upward_call.cpp"),
    ("analysis_calls_geometry.cpp", "zelip_objects", "zelip/src/analysis/planted_call.cpp"),
    ("geometry_calls_analysis.cpp", "zelip_objects", "zelip/src/geometry/planted_call.cpp"),
]
# (sources one of which starts the message, what the message says)
EXPECTED = [
    (["src/base/planted_upward_call.cpp"],
     ["src/base (layer 0) calls KvdInit", "of the higher layer kvdcore/src/api (17)"]),
    (["zelip/src/analysis/planted_call.cpp", "zelip/src/geometry/planted_call.cpp"],
     ["folders zelip/src/analysis and zelip/src/geometry reach each other through includes and calls"]),
]


def read_list(path):
    with open(path) as listing:
        return [line.strip() for line in listing if line.strip()]


def main(source_dir, work_dir, planted_list, lists):
    shutil.rmtree(work_dir, ignore_errors=True)
    units = {os.path.splitext(os.path.basename(path))[0]: read_list(path) for path in lists}
    planted = {os.path.basename(path): path for path in read_list(planted_list)}
    for name, library, source in PLANTED:
        built = planted.get(name + ".o")
        if built is None or library not in units:
            print("planted_calls: no object %s or no list of %s" % (name, library), file=sys.stderr)
            return 1
        placed = os.path.join(work_dir, "CMakeFiles", library + ".dir", source + ".o")
        os.makedirs(os.path.dirname(placed), exist_ok=True)
        shutil.copyfile(built, placed)
        units[library].append(placed)
    arguments = []
    for library, objects in sorted(units.items()):
        listing = os.path.join(work_dir, library + ".txt")
        with open(listing, "w") as out:
            out.write("\n".join(objects) + "\n")
        arguments += ["--objects", listing]
    script = os.path.join(source_dir, "scripts", "check-layers.py")
    run = subprocess.run([sys.executable, script] + arguments + [source_dir], capture_output=True, text=True)
    sys.stderr.write(run.stderr)
    failures = []
    if run.returncode != 1:
        failures.append("exit status %d, not 1" % run.returncode)
    if run.stdout:
        failures.append("the check wrote to standard output")
    for sources, says in EXPECTED:
        if not any(any(line.startswith(source + ": ") for source in sources) and all(part in line for part in says)
                   for line in run.stderr.splitlines()):
            failures.append("no message %s: ... %s" % (" or ".join(sources), " ... ".join(says)))
    for failure in failures:
        print("planted_calls: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]))
