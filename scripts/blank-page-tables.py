#!/usr/bin/env python3
"""Chooses the [BLANKSKIP] tables from the measured edge counts of the
blank-page set and writes their distributions to a markdown file.

    blank-page-tables.py COUNTS.tsv OUT.md [--write-ini INI]

COUNTS.tsv: the lines of tests/sane/blank_page_measure (kind, printed, text
line, dpi, bits per pixel, count with the planes averaged, count with the
largest plane, variant). With --write-ini the SKIPTABLE_ lines of INI are
replaced.

Rules, per bit depth and base resolution b (the key the core reads; a page
of d dpi in b's range gets the threshold scaled by d / b):
  level 10 (default): 0.8 x the smallest count of any printed kind, so every
           printed kind is kept with a fifth to spare;
  level 100: 0.8 x the smallest count of a kind with a line of text, so only
           pages with text are kept;
  levels 20 and 50: evenly spread between the two on a log scale (the counts
           of one kind grow about in proportion as the scale goes up);
  1200 dpi (the scanner's highest is 600): twice the 600 dpi values.
Levels 1 to 9 scale level 10's value down to 0 (level 0 keeps every page).
"""
import collections
import math
import re
import sys

BASES = [100, 150, 200, 300, 400, 600]
DEPTHS = [1, 8, 24]
SPARE = 0.8


def nice(value):
    """Rounded down to two significant digits."""
    if value < 10:
        return max(0, int(value))
    scale = 10 ** (int(math.log10(value)) - 1)
    return int(value // scale * scale)


def base_of(dpi):
    for b in BASES + [1200]:
        if b >= dpi:
            return b
    return 1200


def main():
    counts_path, out_path = sys.argv[1], sys.argv[2]
    ini_path = sys.argv[4] if len(sys.argv) > 4 and sys.argv[3] == "--write-ini" else None
    kinds, info = [], {}
    # (bits, dpi) -> kind -> [(average, maximum) per variant]
    count = collections.defaultdict(lambda: collections.defaultdict(list))
    for line in open(counts_path):
        kind, printed, text, dpi, bits, average, maximum = line.rstrip("\n").split("\t")[:7]
        if kind not in kinds:
            kinds.append(kind)
        info[kind] = (printed == "1", text == "1")
        count[(int(bits), int(dpi))][kind].append((int(average), int(maximum)))
    dpis = sorted({d for (_, d) in count})
    variants = max(len(cs) for per_kind in count.values() for cs in per_kind.values())

    def limit(bits, base, want):
        values = []
        for d in dpis:
            if base_of(d) != base or (bits, d) not in count:
                continue
            picked = [c[0] for k, cs in count[(bits, d)].items() if want(info[k]) for c in cs]
            values.append(min(picked) * base / d)
        return min(values) if values else None

    tables = {}
    for bits in DEPTHS:
        for b in BASES:
            keep = limit(bits, b, lambda i: i[0])
            text = limit(bits, b, lambda i: i[1])
            t1, t4 = nice(SPARE * keep), nice(SPARE * text)
            t4 = max(t4, t1)
            ratio = t4 / t1 if t1 else 1
            t2, t3 = nice(t1 * ratio ** (10 / 90)), nice(t1 * ratio ** (40 / 90))
            tables[(bits, b)] = [t1, max(t1, t2), max(t2, t3), t4]
        tables[(bits, 1200)] = [2 * t for t in tables[(bits, 600)]]

    def threshold(level, bits, dpi):
        b = base_of(dpi)
        t = [0] + tables[(bits, b)]
        if level <= 10:
            th = level * t[1] // 10
        elif level <= 20:
            th = t[1] + (level - 10) * (t[2] - t[1]) // 10
        elif level <= 50:
            th = t[2] + (level - 20) * (t[3] - t[2]) // 30
        else:
            th = t[3] + (level - 50) * (t[4] - t[3]) // 50
        return th * dpi // b

    ini = ["SKIPTABLE_%d_%d=%s" % (bits, b, ",".join(str(v) for v in tables[(bits, b)]))
           for bits in DEPTHS for b in BASES + [1200]]

    def spread(values):
        return "%d" % values[0] if min(values) == max(values) else "%d-%d" % (min(values), max(values))

    md = []
    w = md.append
    w("# Blank-page tables\n")
    w("Measured by `scripts/measure-blank-pages.sh` (pages: `tests/sane/blank_page_set.cpp`, scans and counts: "
      "`tests/sane/blank_page_measure.cpp`, tables: `scripts/blank-page-tables.py`). Every page is an A4 picture "
      "rendered at the resolution it is scanned at, fed through the emulator's picture sheets (JPEG quality 75 "
      "as the device sends it), scanned through the backend and the real core with the default settings, and "
      "counted as the core's blank test counts it: `CountEdge` with method 10 (edge extraction, levels 128) inside "
      "the page less 5 mm, x + y transitions of the marked 4 x 4 cells. Colour counts: the three planes averaged "
      "(`SKIP_TYPE=0`); the largest plane (`SKIP_TYPE=1`) is listed below.\n")
    w("Each kind is measured on %d pages (variants: other random marks; for the printed kinds other "
      "places and lengths, and a page number of one digit); a cell gives the smallest and the largest count." % variants)
    w("Kinds: blank (must go): clean paper; sensor noise (deviation 4.5 levels); 30 dark specks of 0.2-0.5 mm; "
      "dust (120 light grey particles of 0.1-0.25 mm, 3 hairs); recycled paper (mottled, 200 fibres, 60 flecks); "
      "show-through of a full page of mirrored text (a heading and 35 lines of small type, blurred by the paper "
      "over about 0.3 mm) at 8 % and 16 % (at 300 dpi its darkest strokes lie 9 and 28 levels below the paper's "
      "245); a sensor streak (a 0.1 mm line of level 200 along the "
      "feed). Printed (must stay): one line of 10 pt text; a page number (\"- 12 -\", 12 mm above the bottom "
      "edge); a faint logo (light blue ring and initials); a red stamp; two lines of low-contrast (pencil) words.\n")
    w("## Tables chosen\n")
    w("Level 10 (the default) is 0.8 x the smallest count of a printed kind at that resolution; level 100 is 0.8 x "
      "the smallest count of a kind with a line of text (only such pages are kept); levels 20 and 50 lie evenly "
      "between them on a log scale; level 0 keeps every page. 1200 dpi (above the scanner's 600) doubles 600.\n")
    w("```ini\n[BLANKSKIP]\nSKIP_TYPE=0\n" + "\n".join(ini) + "\n```\n")
    for bits in DEPTHS:
        w("## Edge counts, %d bit%s per pixel\n" % (bits, "" if bits == 1 else "s"))
        ds = [d for d in dpis if (bits, d) in count]
        w("| kind | " + " | ".join("%d dpi" % d for d in ds) + " |")
        w("|---|" + "---:|" * len(ds))
        for k in kinds:
            cells = []
            for d in ds:
                cs = [c[0] for c in count[(bits, d)][k]]
                dropped = sum(1 for c in cs if c < threshold(10, bits, d))
                mark = "" if dropped == 0 else " (drop)" if dropped == len(cs) else " (%d drop)" % dropped
                cells.append(spread(cs) + mark)
            w("| %s%s | %s |" % (k, "" if info[k][0] else " (blank)", " | ".join(cells)))
        w("| *level 10 threshold* | " + " | ".join("%d" % threshold(10, bits, d) for d in ds) + " |")
        w("| *level 100 threshold* | " + " | ".join("%d" % threshold(100, bits, d) for d in ds) + " |")
        w("")
    w("## Colour: planes averaged against the largest plane\n")
    ds = [d for d in dpis if (24, d) in count]
    w("| kind | " + " | ".join("%d dpi" % d for d in ds) + " |")
    w("|---|" + "---:|" * len(ds))
    for k in kinds:
        w("| %s | %s |" % (k, " | ".join("%s / %s" % (spread([c[0] for c in count[(24, d)][k]]),
                                                        spread([c[1] for c in count[(24, d)][k]])) for d in ds)))
    w("\nThe largest plane raises coloured marks (logo, stamp) and show-through alike and leaves the page number, "
      "the smallest printed kind, as it is: it separates nothing more, so `SKIP_TYPE` stays 0.\n")
    w("## Decisions at the default level\n")
    w("| kind | pages dropped | kept at (bits/dpi) |")
    w("|---|---:|---|")
    for k in kinds:
        pages = [(key, c[0]) for key in sorted(count) for c in count[key][k]]
        dropped = [key for key, c in pages if c < threshold(10, *key)]
        kept = sorted({key for key, c in pages if c >= threshold(10, *key)})
        w("| %s%s | %d of %d | %s |" % (k, "" if info[k][0] else " (blank)", len(dropped), len(pages),
                                        "all" if len(kept) == len(count) else
                                        ", ".join("%d/%d" % key for key in kept) if kept else "none"))
    w("")
    w("## What the method cannot separate\n")
    w("The count measures how much edge a page has, not what kind: a mark of a few millimetres gives a few dozen "
      "cell transitions, whatever it is. A page number counts fewer edges than 30 specks, dust, "
      "recycled-paper fibre or a sensor streak at every resolution and depth, so a threshold that keeps the page "
      "number keeps those blank kinds too. The steps the core offers before the count do not change that with "
      "the default settings: the 5 mm margin is fixed (the specks, fibres and the streak lie inside it), the "
      "dot removal runs only on 1-bit output with dot erasing on (no option of the frontend sets it), and the "
      "largest plane (`SKIP_TYPE=1`) raises blank and printed kinds alike. Clean paper and sensor noise are "
      "dropped; the light-grey kinds vanish in lineart, whose binarisation at the default brightness leaves only "
      "dark specks.\n")
    strong = "show-through 16 %"
    w("Show-through is dropped only while the edge extraction does not see it: its strokes count where their "
      "contrast within a block passes the extraction's edge threshold, which depends on how dark and how sharp they "
      "come through, on the resolution and on the JPEG compression, not on whether the page is blank; once they "
      "count, a page of them counts like print. The tables hold one kind of show-through at two strengths: at 16 %% "
      "it counts %s at 300 dpi in gray and %s at 240 dpi. The same kind at 300 dpi in gray, measured once at other "
      "strengths (9 pages of other text each), counts 0 edges with its strokes 17, 21 or 26 levels below the paper, 0-48 at 30, "
      "432-608 at 33 and 2408-3152 at 37; other pages of mirrored text 17 to 37 levels below the paper (6-14 %% "
      "show-through) have counted 88 to 97392 edges, all above the default threshold of %d, and are kept. The count "
      "cannot tell such show-through from print: a threshold that drops it drops a page number (%s edges at 300 dpi "
      "in gray) as well.\n"
      % (spread([c[0] for c in count[(8, 300)][strong]]), spread([c[0] for c in count[(8, 240)][strong]]),
         threshold(10, 8, 300), spread([c[0] for c in count[(8, 300)]["page number"]])))
    open(out_path, "w").write("\n".join(md))
    print("\n".join(ini))
    if ini_path:
        text = open(ini_path).read()
        for line in ini:
            key = line.split("=")[0]
            text = re.sub(r"^%s=.*$" % key, line, text, flags=re.M)
        open(ini_path, "w").write(text)


if __name__ == "__main__":
    main()
