#!/usr/bin/env python3
"""Checks the include graph of the product folders and, given the built
objects, the calls between them.

  scripts/check-layers.py [--objects LIST]... [ROOT]
                                      ROOT defaults to the source tree
  scripts/check-layers.py --graph [--objects LIST]... [ROOT]
                                      also prints the folder drawing: the
                                      core's layers and the folders each one
                                      includes (and calls), the other
                                      libraries' folders, the folders that
                                      reach each other and who includes each
                                      border header

Every product file belongs to one library by its folder. A file may include
its own folder, the border headers (border/, shared by every library) and,
inside the driver core, only folders of a lower layer. Inside the image
library and the text-direction library, folders may include each other as
long as no two folders reach each other.

Each LIST names the object files of one library, one a line (the build
writes them: tests/layers/); an object is placed by its path below the
build's object folder (CMakeFiles/TARGET.dir/SOURCE.o). With them the check
reads the objects' defined and undefined symbols (nm, or $NM) and holds the
calls to the same rule: an undefined symbol of an object that an object of
another folder of the same library defines is a call from the one folder to
the other. A call into a higher layer of the core fails, and so does a call
between two folders of another library that reach each other through
includes and calls together; the border's objects call no library's folder.

Exit status 1 on any violation, each one printed on standard error as
FILE:LINE: message (FILE: message for a call); 2 when ROOT holds no product
sources, or a LIST is empty or names an object that nm cannot read or that
is not of a product source.
"""
import os
import re
import shutil
import subprocess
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
# The source of an object file, from its path in the build tree.
OBJECT_SOURCE = re.compile(r"(?:^|/)CMakeFiles/[^/]+\.dir/(.+)\.(?:o|obj)$")
# Symbol types of nm -P: defined, defined weakly, undefined.
DEFINED, WEAK, UNDEFINED = set("ABCDGRSTi"), set("VWu"), set("Uvw")
# Objects one nm run reads.
NM_BATCH = 200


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


def judged_reference(library, folder, target_library, target_folder, verb, what):
    """(problem or None, edge, upward) of one include or call from `folder`
    of `library` to `what` in `target_folder`: edge when it joins two
    folders of one library, upward when it climbs the core's layers."""
    if target_library == "border":
        return None, False, False
    if library == "border":
        return "the border %s %s of %s" % (verb, what, target_library), False, False
    if target_library != library:
        return "%s %s %s, private to %s" % (library, verb, what, target_library), False, False
    if library == "KvdCore":
        mine, theirs = core_layer(folder), core_layer(target_folder)
        if mine is None or theirs is None:
            unlisted = folder if mine is None else target_folder
            return "folder %s has no layer (scripts/check-layers.py)" % unlisted, True, False
        if theirs > mine:
            return ("%s (layer %d) %s %s of the higher layer %s (%d)" %
                    (folder, mine, verb, what, target_folder, theirs)), True, True
    return None, True, False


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
            if target_library == "border" and library != "border":
                border_users.setdefault(target, set()).add(library)
            problem, edge, up = judged_reference(library, folder, target_library, target_folder,
                                                 "includes", target)
            if edge:
                edges.setdefault((folder, target_folder), (path, line))
            if problem:
                upward += up
                problems.append(where + problem)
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


class ObjectFault(Exception):
    """An object list the symbol pass cannot read."""


def object_lists(lists):
    """[[(object, source)]] of each list file, in the order given."""
    units = []
    for name in lists:
        try:
            with open(name) as listing:
                objects = [line.strip() for line in listing if line.strip()]
        except OSError as error:
            raise ObjectFault("%s: %s" % (name, error.strerror))
        if not objects:
            raise ObjectFault("%s: names no object" % name)
        unit = []
        for path in objects:
            match = OBJECT_SOURCE.search(path.replace(os.sep, "/"))
            source = os.path.normpath(match.group(1)) if match else None
            if source is None or library_of(source) is None:
                raise ObjectFault("%s: %s is not the object of a product source" % (name, path))
            unit.append((path, source))
        units.append(unit)
    return units


def object_symbols(objects):
    """{object: (defined, defined weakly, undefined)}: the sets of the
    object's external symbols, as nm reads them."""
    nm = os.environ.get("NM") or "nm"
    table = {path: (set(), set(), set()) for path in objects}
    for first in range(0, len(objects), NM_BATCH):
        batch = objects[first:first + NM_BATCH]
        try:
            run = subprocess.run([nm, "-A", "-P", "-g"] + batch, capture_output=True, text=True)
        except OSError as error:
            raise ObjectFault("%s: %s" % (nm, error.strerror))
        if run.returncode != 0:
            raise ObjectFault("%s: %s" % (nm, run.stderr.strip()))
        for line in run.stdout.splitlines():
            path, _, fields = line.rpartition(": ")
            fields = fields.split()
            if path not in table or len(fields) < 2:
                continue
            name, kind = fields[0], fields[1]
            for index, kinds in enumerate((DEFINED, WEAK, UNDEFINED)):
                if kind in kinds:
                    table[path][index].add(name)
    return table


def demangled(names):
    """{symbol: its name as C++ spells it} (the symbol itself without c++filt)."""
    names = sorted(names)
    filt = shutil.which("c++filt")
    if not names or not filt:
        return {name: name for name in names}
    run = subprocess.run([filt], input="\n".join(names) + "\n", capture_output=True, text=True)
    spelled = run.stdout.splitlines()
    if run.returncode != 0 or len(spelled) != len(names):
        return {name: name for name in names}
    return dict(zip(names, spelled))


def calls(units):
    """[(caller source, symbol, defining source)]: each undefined symbol of
    an object that an object of another folder of its list defines (its
    strong definition, else its weak ones), in source order."""
    found = []
    for unit in units:
        table = object_symbols([path for path, _ in unit])
        strong, weak = {}, {}
        for path, source in unit:
            defined, defined_weakly, _ = table[path]
            for name in defined:
                strong.setdefault(name, []).append(source)
            for name in defined_weakly:
                weak.setdefault(name, []).append(source)
        for path, source in sorted(unit, key=lambda entry: entry[1]):
            folder = folder_of(source)
            for name in sorted(table[path][2]):
                owners = strong.get(name) or weak.get(name) or []
                if any(folder_of(owner) == folder for owner in owners):
                    continue
                seen = set()
                for owner in sorted(owners):
                    if folder_of(owner) not in seen:
                        seen.add(folder_of(owner))
                        found.append((source, name, owner))
    return found


def check_calls(units, include_edges):
    """(problems, edges) of the calls between the objects' folders: each
    problem a FILE: message; edges maps (folder, called folder) to the
    first (caller source, symbol, defining source) that makes it."""
    problems = []
    edges = {}
    found = calls(units)
    spelled = demangled({name for _, name, _ in found})
    for source, name, owner in found:
        library, folder = library_of(source), folder_of(source)
        target_library, target_folder = library_of(owner), folder_of(owner)
        what = "%s (%s)" % (spelled[name], owner)
        where = "%s: " % source
        problem, edge, _ = judged_reference(library, folder, target_library, target_folder, "calls", what)
        if edge:
            edges.setdefault((folder, target_folder), (source, name, owner))
        if problem:
            problems.append(where + problem)
    both = list(set(include_edges) | set(edges))
    by_includes = set(reaching_pairs(list(include_edges)))
    upward = any(core_layer(a) is not None and core_layer(b) is not None and core_layer(b) > core_layer(a)
                 for a, b in both)
    for a, b in reaching_pairs(both):
        if (a, b) in by_includes:
            continue  # the include pass names it
        if library_of(a) == "KvdCore" and upward:
            continue  # a loop of the core goes up somewhere, named already
        there, back = include_path(both, a, b), include_path(both, b, a)
        loop = there + back[1:]
        hops = list(zip(loop, loop[1:]))
        # The call that closes the loop: one no include makes, if any.
        hop = next((hop for hop in hops if hop in edges and hop not in include_edges), None) or \
            next(hop for hop in hops if hop in edges)
        source, name, owner = edges[hop]
        problems.append("%s: calls %s (%s), and so folders %s and %s reach each other "
                        "through includes and calls (%s)" % (source, spelled[name], owner, a, b, " -> ".join(loop)))
    return problems, edges


def draw(edges, border_users, call_edges=None):
    """The folder drawing: the driver core's layers top floor first, each
    with the folders it includes ("^" marks an include going up) and, given
    the call edges, the folders it calls; the folders of the other libraries
    ("<->" marks two that reach each other) and the libraries that include
    each border header."""
    reach = list(set(edges) | set(call_edges or {}))
    mutual = set(reaching_pairs(reach))

    def mark(a, b):
        if tuple(sorted((a, b))) in mutual:
            return " <->"
        mine, theirs = core_layer(a), core_layer(b)
        if mine is not None and theirs is not None and theirs > mine:
            return " ^"
        return ""

    def targets(folder, among):
        return ", ".join(b + mark(folder, b) for a, b in sorted(among) if a == folder) or "-"

    def rows(folder, first):
        found = ["    %-24s -> %s" % (first, targets(folder, edges))]
        if call_edges is not None:
            found.append("    %-24s calls -> %s" % ("", targets(folder, call_edges)))
        return found

    lines = ["KvdCore, top layer first (a folder includes and calls its own layer and those below):"]
    for index in reversed(range(len(CORE_LAYERS))):
        folder, holds = CORE_LAYERS[index]
        lines.append("%3d %-24s %s" % (index, folder, holds))
        lines.extend(rows(folder, ""))
    unlisted = sorted({a for a, _ in reach if library_of(a) == "KvdCore" and core_layer(a) is None})
    if unlisted:
        lines.append("KvdCore folders without a layer:")
        for folder in unlisted:
            lines.extend(rows(folder, folder))
    for library in sorted(set(LIBRARIES.values()) - {"KvdCore", "border"}):
        folders = sorted({a for a, _ in reach if library_of(a) == library})
        lines.append("%s (no two folders reach each other):" % library)
        for folder in folders:
            lines.extend(rows(folder, folder))
        if not folders:
            lines.append("    one folder, or no includes%s between its folders" %
                         (" or calls" if call_edges is not None else ""))
    direct = {pair for pair in mutual if pair in reach and pair[::-1] in reach}
    lines.append("folders that reach each other: %d pair(s), %d of them reaching each other directly (=)" %
                 (len(mutual), len(direct)))
    lines.extend("    %s <-> %s%s" % (a, b, " =" if (a, b) in direct else "") for a, b in sorted(mutual))
    lines.append("border headers, included by:")
    lines.extend("    %-42s <- %s" % (header, ", ".join(sorted(users)))
                 for header, users in sorted(border_users.items()))
    return lines


def main(argv):
    graph, lists, arguments = False, [], []
    rest = list(argv)
    while rest:
        argument = rest.pop(0)
        if argument == "--graph":
            graph = True
        elif argument == "--objects":
            if not rest:
                print("check-layers: --objects names no list", file=sys.stderr)
                return 2
            lists.append(rest.pop(0))
        else:
            arguments.append(argument)
    root = arguments[0] if arguments else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    if not any(True for _ in product_files(root)):
        print("check-layers: no product sources under %s" % root, file=sys.stderr)
        return 2
    problems, edges, border_users = check(root)
    including = len(problems)
    call_edges = None
    if lists:
        try:
            call_problems, call_edges = check_calls(object_lists(lists), edges)
        except ObjectFault as fault:
            print("check-layers: %s" % fault, file=sys.stderr)
            return 2
        problems += call_problems
    if graph:
        print("\n".join(draw(edges, border_users, call_edges)))
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print("check-layers: %d include(s) and %d call(s) break the layers" %
              (including, len(problems) - including), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
