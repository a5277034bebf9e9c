#!/usr/bin/env python3
"""Checks the include graph of the product folders.

  scripts/check-layers.py [ROOT]      (ROOT defaults to the source tree)
  scripts/check-layers.py --graph [ROOT]
                                      also prints the folder drawing: the
                                      core's layers and the folders each one
                                      includes, the other libraries' folders,
                                      the folders that reach each other and
                                      who includes each border header

Every product file belongs to one library by its folder. A file may include
its own folder, the border headers (border/, shared by every library) and,
inside the driver core, only folders of a lower layer. Inside the image
library and the text-direction library, folders may include each other as
long as no two folders reach each other. Exit status 1 on any violation,
each one printed on standard error as FILE:LINE: message; 2 when ROOT holds
no product sources.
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


def include_path(edges, start, goal):
    """The shortest chain of folders from start to goal along the edges,
    or None."""
    came_from, todo = {start: None}, [start]
    while todo:
        folder = todo.pop(0)
        if folder == goal:
            chain = []
            while folder is not None:
                chain.append(folder)
                folder = came_from[folder]
            return chain[::-1]
        for a, b in edges:
            if a == folder and b not in came_from:
                came_from[b] = folder
                todo.append(b)
    return None


def reaching_pairs(edges):
    """Pairs of folders that reach each other along the edges."""
    folders = sorted({a for a, _ in edges})
    return [(a, b) for i, a in enumerate(folders) for b in folders[i + 1:]
            if include_path(edges, a, b) and include_path(edges, b, a)]


def check(root):
    """(problems, edges, border users): each problem a FILE:LINE: message;
    edges maps (folder, included folder) of one library to the first
    include that makes it; border users maps each border header to the
    libraries that include it."""
    problems = []
    edges = {}
    border_users = {}
    upward = 0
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
                if library != "border":
                    border_users.setdefault(target, set()).add(library)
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
                    upward += 1
                    problems.append(where + "%s (layer %d) includes %s of the higher layer %s (%d)" %
                                    (folder, mine, target, target_folder, theirs))
    for a, b in reaching_pairs(list(edges)):
        if library_of(a) == "KvdCore" and upward:
            # Every loop between the core's folders goes up somewhere, and
            # the upward includes are listed already; the drawing
            # (--graph) marks the pairs.
            continue
        there, back = include_path(list(edges), a, b), include_path(list(edges), b, a)
        path, line = edges[(there[0], there[1])]
        problems.append("%s:%d: folders %s and %s include each other (%s)" %
                        (path, line, a, b, " -> ".join(there + back[1:])))
    return problems, edges, border_users


def draw(edges, border_users):
    """The folder drawing: the driver core's layers top floor first, each
    with the folders it includes ("^" marks an include going up), the
    folders of the other libraries ("<->" marks two that reach each other)
    and the libraries that include each border header."""
    mutual = set(reaching_pairs(list(edges)))

    def mark(a, b):
        if tuple(sorted((a, b))) in mutual:
            return " <->"
        mine, theirs = core_layer(a), core_layer(b)
        if mine is not None and theirs is not None and theirs > mine:
            return " ^"
        return ""

    def targets(folder):
        return ", ".join(b + mark(folder, b) for a, b in sorted(edges) if a == folder) or "-"

    lines = ["KvdCore, top layer first (a folder includes its own layer and those below):"]
    for index in reversed(range(len(CORE_LAYERS))):
        folder, holds = CORE_LAYERS[index]
        lines.append("%3d %-24s %s" % (index, folder, holds))
        lines.append("    %-24s -> %s" % ("", targets(folder)))
    unlisted = sorted({a for a, _ in edges if library_of(a) == "KvdCore" and core_layer(a) is None})
    if unlisted:
        lines.append("KvdCore folders without a layer:")
        lines.extend("    %-24s -> %s" % (folder, targets(folder)) for folder in unlisted)
    for library in sorted(set(LIBRARIES.values()) - {"KvdCore", "border"}):
        folders = sorted({a for a, _ in edges if library_of(a) == library})
        lines.append("%s (no two folders reach each other):" % library)
        lines.extend("    %-24s -> %s" % (folder, targets(folder)) for folder in folders)
        if not folders:
            lines.append("    one folder, or no includes between its folders")
    direct = {pair for pair in mutual if pair in edges and pair[::-1] in edges}
    lines.append("folders that reach each other: %d pair(s), %d of them including each other directly (=)" %
                 (len(mutual), len(direct)))
    lines.extend("    %s <-> %s%s" % (a, b, " =" if (a, b) in direct else "") for a, b in sorted(mutual))
    lines.append("border headers, included by:")
    lines.extend("    %-42s <- %s" % (header, ", ".join(sorted(users)))
                 for header, users in sorted(border_users.items()))
    return lines


def main(argv):
    graph = "--graph" in argv
    arguments = [a for a in argv if a != "--graph"]
    root = arguments[0] if arguments else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    if not any(True for _ in product_files(root)):
        print("check-layers: no product sources under %s" % root, file=sys.stderr)
        return 2
    problems, edges, border_users = check(root)
    if graph:
        print("\n".join(draw(edges, border_users)))
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print("check-layers: %d include(s) break the layers" % len(problems), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
