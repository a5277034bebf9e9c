"""Measures a scanned page of the emulator's "ruled" sheets (a frame
0.4 inch inside the paper's edges, rules across it every 0.5 inch from 40 %
of the length down): the slant of its rules and where its frame lies, so
that a test can tell how upright a page is and whether it is cut to the
paper. Pure Python, binary PNM (P5 or P6) only."""

import math

FRAME_INSET_INCH = 0.4
FRAME_LINE_INCH = 0.03
RULE_LINE_INCH = 0.02
INK = 90  # ink is near 16, paper near 240, the deskew fill 0x70 or 0x90


class Page:
    def __init__(self, data, dpi):
        magic, self.width, self.height, payload = split_pnm(data)
        if magic not in (b"P5", b"P6"):
            raise ValueError("not a gray or colour PNM: %r" % magic)
        self.channels = 3 if magic == b"P6" else 1
        if len(payload) < self.width * self.height * self.channels:
            raise ValueError("PNM holds %d bytes for %dx%d" % (len(payload), self.width, self.height))
        # the green samples of a colour page; the gray ones of a gray page
        self.gray = payload[1::3] if self.channels == 3 else payload
        self.dpi = dpi

    def at(self, x, y):
        return self.gray[y * self.width + x]

    def mm(self, pixels):
        return pixels * 25.4 / self.dpi

    def column(self, x):
        return self.gray[x::self.width][:self.height]

    def row(self, y):
        return self.gray[y * self.width:(y + 1) * self.width]


def split_pnm(data):
    """(magic, width, height, payload) of a binary PNM."""
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        start = pos
        while pos < len(data) and not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    return fields[0], int(fields[1]), int(fields[2]), data[pos + 1:]


def dark_runs(line, first=0, end=None):
    """[start, end) of the runs of ink in line[first:end]."""
    end = len(line) if end is None else end
    runs, start = [], None
    for i in range(first, end):
        if line[i] < INK:
            if start is None:
                start = i
        elif start is not None:
            runs.append((start, i))
            start = None
    if start is not None:
        runs.append((start, end))
    return runs


def centre(line, run):
    """Ink-weighted centre of a run, one sample of context on each side."""
    lo, hi = max(0, run[0] - 1), min(len(line), run[1] + 1)
    weights = [max(0, 255 - line[i]) for i in range(lo, hi)]
    total = sum(weights)
    return sum((lo + i + 0.5) * w for i, w in enumerate(weights)) / total if total else (run[0] + run[1]) / 2


def fit_slope(points):
    n = len(points)
    mx = sum(p[0] for p in points) / n
    my = sum(p[1] for p in points) / n
    sxx = sum((p[0] - mx) ** 2 for p in points)
    sxy = sum((p[0] - mx) * (p[1] - my) for p in points)
    return sxy / sxx if sxx else 0.0


def rule_angle(page):
    """Slant of the page's rules in degrees (positive: falling to the
    right, clockwise on screen), or None when no rule is found. Each rule is
    followed from the middle column outwards, column by column, and the
    rules' slopes are averaged."""
    thick = max(1, round(RULE_LINE_INCH * page.dpi))
    step = max(1, page.width // 60)
    middle = page.width // 2
    slopes = []
    # rules from 40 % down lie in the lower part; the marker stays above
    for run in dark_runs(page.column(middle), page.height * 2 // 5 - page.height // 10, page.height * 9 // 10):
        if run[1] - run[0] > 3 * thick + 2:
            continue
        points = []
        for direction in (1, -1):
            y, slope = centre(page.column(middle), run), 0.0
            x = middle
            trail = []
            while 0 <= x < page.width:
                column = page.column(x)
                predicted = y + slope * (x - trail[-1][0]) if trail else y
                lo, hi = max(0, int(predicted) - 4 * thick), min(page.height, int(predicted) + 4 * thick + 1)
                near = [r for r in dark_runs(column, lo, hi) if r[1] - r[0] <= 3 * thick + 2]
                if not near:
                    break
                found = min(near, key=lambda r: abs(centre(column, r) - predicted))
                y = centre(column, found)
                trail.append((x, y))
                if len(trail) >= 3:
                    slope = fit_slope(trail[-8:])
                x += direction * step
            points += trail
        if len(points) >= 20 and max(p[0] for p in points) - min(p[0] for p in points) > page.width // 2:
            slopes.append(fit_slope(points))
    if not slopes:
        return None
    return math.degrees(math.atan(sum(slopes) / len(slopes)))


def first_line(line, limit, skip):
    """Centre of the first ink run from the line's start that is no thicker
    than limit and starts at least skip samples in (what lies at the very
    edge is backing or the sheet's shadow)."""
    for run in dark_runs(line):
        if run[0] >= skip and run[1] - run[0] <= limit:
            return centre(line, run)
    return None


def frame_margins(page):
    """Distances in mm from the page's left, right, top and bottom edges to
    the outer edges of the frame, measured through a row between the marker
    and the rules (at 35 % of the length) and through the middle column
    (None where the frame is not found)."""
    line = max(1, round(FRAME_LINE_INCH * page.dpi))
    limit = 3 * line + 2
    half = line / 2
    skip = round(page.dpi / 25.4)  # 1 mm
    row, column = page.row(page.height * 35 // 100), page.column(page.width // 2)
    found = [first_line(row, limit, skip), first_line(row[::-1], limit, skip),
             first_line(column, limit, skip), first_line(column[::-1], limit, skip)]
    return [None if f is None else page.mm(f - half) for f in found]


def paper_mm(page):
    """The paper's width and length in mm as the frame shows it."""
    margins = frame_margins(page)
    if None in margins:
        return None
    inset = FRAME_INSET_INCH * 25.4
    return (page.mm(page.width) - margins[0] - margins[1] + 2 * inset,
            page.mm(page.height) - margins[2] - margins[3] + 2 * inset)
