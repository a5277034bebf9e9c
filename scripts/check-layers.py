#!/usr/bin/env python3
"""Checks the include graph of the product folders.

  scripts/check-layers.py [ROOT]      (ROOT defaults to the source tree)
  scripts/check-layers.py --graph     prints the folder graph with layers

Every product file belongs to one library by its folder. A file may include
its own folder, the border headers (border/, shared by every library) and,
inside the driver core, only folders of a lower layer. Inside the image
library and the text-direction library, folders may include each other as
long as no two folders reach each other. Exit status 1 on any violation,
each one printed on standard error as FILE:LINE: message.
"""
import os
import re
import sys

# Folders of the driver core, lowest layer first. A folder is the longest
# listed prefix of a file's path.
CORE_LAYERS = [
    ("src/base", "runtime: logging, ini files, reference counts, threads"),
    ("tessel", "calibration's low-level module"),
    ("src/vs/interface", "the virtual scanner's interface and log"),
    ("vs/src/commands", "the device's command set and sense mapping"),
    ("src/pipeline/interface", "the pipeline's scan-control, image and information interfaces"),
    ("src/tags", "parameter tags"),
    ("kvdcore/src/model", "the model's own tags and settings"),
    ("src/pipeline", "threads, queues, messages, images, scan control"),
    ("src_ip", "image-processing layer"),
    ("vs/src/settings", "device settings store"),
    ("vs/src/device_log", "device log download"),
    ("vs/src/calibration", "calibration"),
    ("vs/src/sequences", "device-side scan and end sequences"),
    ("src/vs", "the virtual scanner"),
    ("src/stages", "generic middle stages"),
    ("kvdcore/src/sequences", "core-side scan and image-processing sequences"),
    ("src/core", "the core object and the stage table"),
    ("kvdcore/src/api", "the exported C API"),
]
LIBRARIES = {
    "border": "border",
    "sane": "libsane-vkt600",
    "usb": "ZelUSBLinux",
    "zelip": "libzelip",
    "tqd": "tqd",
    "kvdcore": "KvdCore", "src": "KvdCore", "vs": "KvdCore", "src_ip": "KvdCore", "tessel": "KvdCore",
}
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def library_of(path):
    return LIBRARIES.get(path.split("/", 1)[0])


def folder_of(path):
    """The room of a product file: a core layer, or its directory."""
    for folder, _ in sorted(CORE_LAYERS, key=lambda entry: -len(entry[0])):
        if path.startswith(folder + "/"):
            return folder
    return os.path.dirname(path)


def core_layer(folder):
    for index, (name, _) in enumerate(CORE_LAYERS):
        if name == folder:
            return index
    return None


def product_files(root):
    for top in LIBRARIES:
        for directory, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(directory, name), root)


def includes(root, path):
    """(line number, included repository path) of each include that names a
    file of the tree."""
    with open(os.path.join(root, path), errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            name = match.group(1)
            for candidate in (os.path.join(os.path.dirname(path), name), name):
                if os.path.isfile(os.path.join(root, candidate)):
                    yield number, os.path.normpath(candidate)
                    break


def reaching_pairs(edges):
    """Pairs of folders that reach each other along the edges."""
    reach = {}
    for start in {a for a, _ in edges}:
        seen, todo = set(), [start]
        while todo:
            for a, b in edges:
                if a == todo[-1] and b not in seen:
                    seen.add(b)
                    todo.append(b)
                    break
            else:
                todo.pop()
        reach[start] = seen
    return sorted({tuple(sorted((a, b))) for a in reach for b in reach[a] if a != b and a in reach.get(b, ())})


def check(root):
    problems = []
    edges = {}
    for path in product_files(root):
        library, folder = library_of(path), folder_of(path)
        for line, target in includes(root, path):
            target_library, target_folder = library_of(target), folder_of(target)
            where = "%s:%d: " % (path, line)
            if target_library is None:
                problems.append(where + "includes %s, outside the product" % target)
                continue
            if target_folder == folder:
                continue
            if target_library == "border":
                continue
            if library == "border":
                problems.append(where + "the border includes %s of %s" % (target, target_library))
                continue
            if target_library != library:
                problems.append(where + "%s includes %s, private to %s" % (library, target, target_library))
                continue
            edges.setdefault((folder, target_folder), (path, line))
            if library == "KvdCore":
                mine, theirs = core_layer(folder), core_layer(target_folder)
                if mine is None or theirs is None:
                    unlisted = folder if mine is None else target_folder
                    problems.append(where + "folder %s has no layer (scripts/check-layers.py)" % unlisted)
                elif theirs > mine:
                    problems.append(where + "%s (layer %d) includes %s of the higher layer %s (%d)" %
                                    (folder, mine, target, target_folder, theirs))
    for a, b in reaching_pairs(list(edges)):
        path, line = edges.get((a, b)) or edges[(b, a)]
        problems.append("%s:%d: folders %s and %s include each other" % (path, line, a, b))
    return problems, edges


def main(argv):
    graph = "--graph" in argv
    arguments = [a for a in argv if a != "--graph"]
    root = arguments[0] if arguments else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems, edges = check(root)
    if graph:
        for (a, b) in sorted(edges):
            layers = "" if core_layer(a) is None else " (%d -> %d)" % (core_layer(a), core_layer(b) or 0)
            print("%-28s -> %s%s" % (a, b, layers))
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print("check-layers: %d include(s) break the layers" % len(problems), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
