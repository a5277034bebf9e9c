/*
 * Finds a dark band near the leading or trailing edge of a scanned image and paints it over with
 * rows copied from just outside it. RunRemoveShadow sets up one REMOVE_SHADOW_PROCESS_INFO, and
 * the steps after that pass their results on through its three per-column lines: shadow_start,
 * band_end and paper. The search fills the lines, a median and the Correct steps clean them, and
 * ExtendDocumentLine carries them out toward the side margins. The order matters, since the shadow
 * line is cleaned first and then limits the other two. Pixels are written only in the last step,
 * so a failure before it leaves the image as it was.
 */
#include "zelip/src/filters/remove_shadow.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "zelip/src/core/result.h"
#include "zelip/src/filters/sort_insert.h"
#include "border/zelip/zelip_exports.h"

namespace RemoveShadowSpace {
namespace {

constexpr int64_t kMicrometresPerInch = 25400;
// Stands in for a vertical resolution of 0 when the band and gap widths are converted. The fixed
// fallbacks elsewhere (5 rows of edge margin, a median window of 11, 23 rows of tolerance, K = 2)
// are what 300 dpi gives.
constexpr int64_t kDefaultResolution = 300;
// Micrometres, like the gap width and tolerance below; at 300 dpi 850 becomes 255000 / 25400 = 10
// rows.
constexpr int32_t kDefaultShadowWidth = 850;
constexpr int32_t kDefaultGapWidth = 500;
// Sample levels per channel, not a length; InitRemoveShadowInfo multiplies it by the channel
// count.
constexpr int32_t kDefaultThreshold = 15;
constexpr int64_t kDefaultTolerance = 2000;
constexpr int64_t kCompareDistance = 400;    // micrometres between the two rows compared
constexpr int64_t kEdgeRowMargin = 500;      // micrometres an edge row keeps from the image ends
constexpr int64_t kBackingDistance = 2000;   // micrometres outside the shadow the backing is taken
constexpr int64_t kMedianHalfWidth = 500;    // micrometres
constexpr int64_t kMarginWidth = 5000;       // micrometres of extension at either end
constexpr int64_t kExtensionDepth = 1000;    // micrometres
// Columns; narrower images skip both line corrections and go on with the median-filtered lines.
constexpr int64_t kMinCleanWidth = 64;

// Truncates toward zero, so short lengths at low resolution, and any length at 0 dpi, give 0 rows.
// Callers that need at least one row clamp the result themselves.
inline int64_t Rows(int64_t micrometres, int64_t dpi) { return micrometres * dpi / kMicrometresPerInch; }

// The three markers are negative, so a sign test separates them from rows.
inline bool Valid(int64_t v) { return v >= 0; }

// Pixel addressing over the caller's record. The record is held const, yet its samples stay
// writable through lpImage, which is how PaintShadow changes the image.
struct Pixels {
  const tagZELIMAGEINFO& image;
  int64_t spp() const { return image.lSpp; }
  const uint8_t* at(int64_t x, int64_t y) const { return image.lpImage + y * image.lSync + x * image.lSpp; }
  uint8_t* at(int64_t x, int64_t y) { return image.lpImage + y * image.lSync + x * image.lSpp; }
};

// Two rows of one column: the sum of near - far over the channels, the
// largest difference and whether the pixel of `colour_row` is coloured.
struct Compare {
  int64_t sum = 0;
  int64_t largest = 0;
  bool coloured = false;
};

// A positive sum means the picture gets darker from the near row to the far row. The signed sum
// lets channels that move in opposite directions cancel, while `largest` still shows a change in a
// single channel.
Compare CompareRows(const Pixels& px, int64_t x, int64_t near_row, int64_t far_row, int64_t colour_row) {
  Compare c;
  const uint8_t* n = px.at(x, near_row);
  const uint8_t* f = px.at(x, far_row);
  const uint8_t* k = px.at(x, colour_row);
  int64_t lo = 255, hi = 0;
  for (int64_t ch = 0; ch < px.spp(); ++ch) {
    const int64_t d = int64_t{n[ch]} - f[ch];
    c.sum += d;
    c.largest = std::max(c.largest, std::abs(d));
    lo = std::min<int64_t>(lo, k[ch]);
    hi = std::max<int64_t>(hi, k[ch]);
  }
  // Coloured when the weakest channel is under half the strongest: (40, 60, 100) is, as 80 < 100,
  // and (60, 70, 100) is not. A gray pixel has lo == hi and never passes.
  c.coloured = 2 * lo < hi;
  return c;
}

// One column at one row pair: `near_row` lies toward the image edge the
// shadow is on (U on the leading side, V on the trailing side), `far_row`
// s rows further inside; `i` is the row the search is at.
void StepColumn(REMOVE_SHADOW_PROCESS_INFO& p, const Pixels& px, int64_t x, int64_t i, int64_t near_row,
                int64_t far_row) {
  // Each column is a small state machine kept in the three lines: no start yet, then a start
  // without a band end, then a band end without paper. Once paper holds anything but kNone the
  // callers stop visiting the column, so writing a marker there also ends its search.
  const int64_t spp = px.spp();
  int64_t& start = p.shadow_start[x];
  int64_t& band = p.band_end[x];
  int64_t& paper = p.paper[x];
  const Compare c = CompareRows(px, x, near_row, far_row, near_row);
  if (start == kNone) {
    if (c.sum > p.F) {
      start = i;
    } else if (c.sum < -p.F) {
      // Brightening before any darkening means no shadow at this column, and the marker takes it
      // out of the search.
      paper = kNoShadow;
    }
    return;
  }
  // The paper row is the far row plus K rows further inward. With s = 4, K = 2, D2 = 5 and a front
  // band end of 109, row i = 108 gives 114, within the limit of 116, while i = 111 gives 117 and
  // so kGap, which CorrectLine bridges later.
  auto decide_paper = [&]() {
    if (p.front) {
      const int64_t h = i + p.s + p.K;
      paper = h > band + p.D2 + p.K ? kGap : h;
    } else {
      const int64_t h = i - p.s - p.K;
      paper = h < band - p.D2 - p.K ? kGap : h;
    }
  };
  // Scaling the largest channel difference by the channel count makes it comparable with F, so one
  // channel changing by more than T is enough, in either direction.
  const bool edge_seen = spp * c.largest > p.F || c.coloured;
  if (band == kNone) {
    if (c.sum < p.F || spp * c.largest < p.F || c.coloured) {
      // Darkening that ends within one row of its start is taken as noise: the start is dropped
      // and the column begins again at the next row.
      if (std::abs(start - i) <= 1) {
        start = kNone;
        return;
      }
      // The band end is the last row before the far row, capped at D1 rows of band. With s = 4, D1
      // = 10 and a front start at 100, ending at i = 106 gives min(109, 113) = 109, while ending
      // at i = 115 gives 113.
      band = p.front ? std::min(i + p.s - 1, start + p.D1 + p.s - 1) : std::max(start - p.D1 - p.s + 1, i - p.s + 1);
      // The row that ends the band may already show the paper edge, so it is tested here as well
      // rather than a row later.
      if (edge_seen) decide_paper();
    }
    return;
  }
  if (edge_seen) decide_paper();
}

// Rows form the outer loop, so the image is read in row order and the scan can stop at the first
// row where no column is open. The bound h - s keeps the far row inside the image.
void GetShadowEdgeFront(REMOVE_SHADOW_PROCESS_INFO& p, const Pixels& px) {
  const int64_t w = p.image->lWidth, h = p.image->lHeight;
  for (int64_t i = 0; i < h - p.s; ++i) {
    bool undecided = false;
    for (int64_t x = 0; x < w; ++x) {
      if (p.paper[x] != kNone) continue;
      undecided = true;
      // U = row i (toward the edge), V = row i + s.
      StepColumn(p, px, x, i, i, i + p.s);
    }
    if (!undecided) break;
  }
}

// Mirror of the front search: it starts at the last row and moves up, and i >= s keeps row i - s
// from going negative.
void GetShadowEdgeBack(REMOVE_SHADOW_PROCESS_INFO& p, const Pixels& px) {
  const int64_t w = p.image->lWidth, h = p.image->lHeight;
  for (int64_t i = h - 1; i >= p.s; --i) {
    bool undecided = false;
    for (int64_t x = 0; x < w; ++x) {
      if (p.paper[x] != kNone) continue;
      undecided = true;
      // V = row i (toward the edge), U = row i - s.
      StepColumn(p, px, x, i, i, i - p.s);
    }
    if (!undecided) break;
  }
}

// Running rank filter over `window` entries (odd), the ends padded with the
// first and the last value.
void revise_sort_ex(std::vector<int64_t>& values, int64_t window, int64_t rank) {
  // Keeps one sorted window and slides it by a single exchange per column instead of sorting
  // again. Results go to a separate vector because `padded` must go on reading unfiltered values.
  // An even window or a rank outside it leaves the values unchanged.
  const int64_t n = static_cast<int64_t>(values.size());
  if (n == 0 || window % 2 == 0 || rank >= window || rank < 0) return;
  const int64_t half = window / 2;
  auto padded = [&](int64_t j) { return values[static_cast<size_t>(std::clamp<int64_t>(j, 0, n - 1))]; };
  std::vector<int64_t> sorted;
  sorted.reserve(static_cast<size_t>(window));
  for (int64_t j = -half; j <= half; ++j) sorted.push_back(padded(j));
  std::sort(sorted.begin(), sorted.end());
  std::vector<int64_t> out(values.size());
  for (int64_t x = 0; x < n; ++x) {
    out[static_cast<size_t>(x)] = sorted[static_cast<size_t>(rank)];
    // Moving from x to x + 1 brings in column x + 1 + half and drops x - half; both are clamped,
    // so near the ends the same end value is exchanged repeatedly.
    if (x + 1 < n) sort_insert<int64_t>(sorted.data(), sorted.size(), padded(x + 1 + half), padded(x - half));
  }
  values.swap(out);
}

}  // namespace

// Resets the first lWidth entries, since the search treats kNone as "still open" and a leftover
// value would be taken as a decision.
void GetShadowEdge(REMOVE_SHADOW_PROCESS_INFO& p) {
  const Pixels px{*p.image};
  const size_t w = static_cast<size_t>(p.image->lWidth);
  std::fill(p.paper.begin(), p.paper.begin() + w, kNone);
  std::fill(p.band_end.begin(), p.band_end.begin() + w, kNone);
  std::fill(p.shadow_start.begin(), p.shadow_start.begin() + w, kNone);
  if (p.front) {
    GetShadowEdgeFront(p, px);
  } else {
    GetShadowEdgeBack(p, px);
  }
}

void MedianFilter(REMOVE_SHADOW_PROCESS_INFO& p) {
  const int64_t xres = p.image->lXResolution;
  // Built as 2n + 1, so the window is odd as the rank filter requires; 300 dpi gives 2 * 5 + 1 =
  // 11.
  const int64_t window = xres == 0 ? 11 : 2 * Rows(kMedianHalfWidth, xres) + 1;
  // Markers take part in the median as small negative numbers: a lone kNone among rows is replaced
  // by a neighbouring row, and a wide run of markers survives. Each line is filtered
  // independently, so a column's three entries may afterwards disagree.
  for (std::vector<int64_t>* line : {&p.paper, &p.band_end, &p.shadow_start}) {
    std::vector<int64_t> columns(line->begin(), line->begin() + p.image->lWidth);
    revise_sort_ex(columns, window, window / 2);
    std::copy(columns.begin(), columns.end(), line->begin());
  }
}

bool GetLineTop(const std::vector<int64_t>& values, bool front, int64_t limit, int64_t skip, int64_t* value,
                int64_t* index) {
  // The first valid entry and the next `skip` columns, valid or not, are passed over. For the
  // front with skip = 2, the line -1, 9, 8, 7, 5, 6 yields 5 at index 4: 9 opens the scan, and 8
  // and 7 are skipped.
  const int64_t n = static_cast<int64_t>(values.size());
  auto valid = [&](int64_t v) { return front ? (v >= 0 && v < limit) : v >= 0; };
  auto better = [&](int64_t v, int64_t best) { return front ? v < best : v > best; };
  // Scans from `from` toward `to` (inclusive) by `dir`.
  auto scan = [&](int64_t from, int64_t to, int64_t dir, int64_t* best, int64_t* at) {
    bool passed = false, found = false;
    int64_t skip_left = 0;
    for (int64_t j = from; dir > 0 ? j <= to : j >= to; j += dir) {
      const int64_t v = values[static_cast<size_t>(j)];
      if (!passed) {
        if (valid(v)) {
          passed = true;
          skip_left = skip;
        }
        continue;
      }
      if (skip_left > 0) {
        --skip_left;
        continue;
      }
      // The strict comparison keeps the entry met first when several share the extreme.
      if (valid(v) && (!found || better(v, *best))) {
        *best = v;
        *at = j;
        found = true;
      }
    }
    return found;
  };
  int64_t best = 0, at = 0;
  if (!scan(0, n - 1, 1, &best, &at)) return false;
  int64_t back_best = 0, back_at = 0;
  if (scan(n - 1, at, -1, &back_best, &back_at) && better(back_best, best)) {
    best = back_best;
    at = back_at;
  }
  // For the back `valid` does not test the limit, so a row at or past it is turned down here.
  if (best < 0 || best >= limit) return false;
  *value = best;
  *index = at;
  return true;
}

void DecideLine(std::vector<int64_t>& values, int64_t seed, int64_t tol, Walk walk) {
  // Walks outward from the seed and erases everything from the first break to the end of the line.
  // A marker is a break at once.
  const int64_t n = static_cast<int64_t>(values.size());
  if (seed < 0 || seed >= n) return;
  if (values[static_cast<size_t>(seed)] == kNone) {
    std::fill(values.begin(), values.end(), kNone);
    return;
  }
  auto trace = [&](int64_t dir) {
    int64_t sum = 0;
    int64_t previous = values[static_cast<size_t>(seed)];
    for (int64_t j = seed + dir; j >= 0 && j < n; j += dir) {
      int64_t& v = values[static_cast<size_t>(j)];
      // Only consecutive steps above tol add up. With tol 2, steps of 3, 3, 3 reach 9 > 8 and cut
      // at the third column, whereas 3, 3, 1 resets the sum and the line goes on. A single step of
      // 9 also cuts.
      const int32_t step = static_cast<int32_t>(std::abs(v - previous));
      if (step > tol) {
        sum += step;
      } else {
        sum = 0;
      }
      if (v < 0 || sum > 4 * tol) {
        for (int64_t k = j; k >= 0 && k < n; k += dir) values[static_cast<size_t>(k)] = kNone;
        return;
      }
      previous = v;
    }
  };
  if (walk != Walk::kLeft) trace(1);
  if (walk != Walk::kRight) trace(-1);
}

bool CorrectLine(std::vector<int64_t>& values, const std::vector<int64_t>& start, int64_t first, int64_t last,
                 int64_t seed, int64_t tol, int64_t dist, bool front) {
  if (seed < first || seed > last || values[static_cast<size_t>(seed)] < 0) return false;
  // Holds a bridged row within dist of the shadow start, so interpolation cannot carry the line
  // deep into the page. Rows that are merely clamped to their neighbour do not go through this.
  auto bound = [&](int64_t v, int64_t j) {
    const int64_t s = start[static_cast<size_t>(j)];
    return front ? std::min(v, s + dist) : std::max(v, s - dist);
  };
  // Goes outward from the seed, each column depending on the one corrected before it. Once a kNone
  // or kNoShadow entry is met, the rest of that side becomes kNone. A gap that reaches the end of
  // the range without another row keeps its kGap entries.
  auto walk = [&](int64_t dir) {
    int64_t previous = values[static_cast<size_t>(seed)];
    bool gap = false;
    int64_t anchor = seed;
    for (int64_t j = seed + dir; j >= first && j <= last; j += dir) {
      int64_t& e = values[static_cast<size_t>(j)];
      if (previous == kNone) {
        e = kNone;
        continue;
      }
      if (e == kGap) {
        if (!gap) {
          gap = true;
          // The last column before the gap, already corrected, serves as one end of the bridge.
          anchor = j - dir;
        }
        previous = e;
        continue;
      }
      if (e < 0) {
        e = kNone;
        previous = kNone;
        continue;
      }
      if (gap) {
        const int64_t from = values[static_cast<size_t>(anchor)];
        const int64_t to = e;
        for (int64_t k = anchor + dir; dir > 0 ? k <= j : k >= j; k += dir) {
          // Linear between the anchor and column j: from row 200 at column 10 to row 208 at column
          // 14, column 12 gets 200 + 8 * 2 / 4 = 204. Column j is rewritten too, to apply the
          // bound, and it is not clamped against tol.
          const int64_t v = from + (to - from) * (k - anchor) / (j - anchor);
          values[static_cast<size_t>(k)] = bound(v, k);
        }
        gap = false;
        previous = values[static_cast<size_t>(j)];
        continue;
      }
      // Limits the slope to tol rows per column: with tol 1, a jump from 100 to 107 becomes 101,
      // and later columns climb one row at a time.
      if (e > previous + tol) {
        e = previous + tol;
      } else if (e < previous - tol) {
        e = previous - tol;
      }
      previous = e;
    }
  };
  walk(1);
  walk(-1);
  // Runs after both walks and looks at three neighbours, replacing the middle one when it sticks
  // out: with tol 1, rows 10, 14, 10 give |20 - 28| = 8 and the middle becomes 10. It then moves
  // on three columns instead of one, and stops at the first marker.
  auto smooth = [&](int64_t dir) {
    for (int64_t j = seed; dir > 0 ? j + 2 <= last : j - 2 >= first;) {
      int64_t& a = values[static_cast<size_t>(j)];
      int64_t& m = values[static_cast<size_t>(j + dir)];
      const int64_t b = values[static_cast<size_t>(j + 2 * dir)];
      if (!Valid(b) || !Valid(a) || !Valid(m)) break;
      if (std::abs(a + b - 2 * m) > tol) {
        m = (a + b) / 2;
        j += 3 * dir;
      } else {
        j += dir;
      }
    }
  };
  smooth(1);
  smooth(-1);
  return true;
}

int64_t CorrectShadowLine(REMOVE_SHADOW_PROCESS_INFO& p) {
  const int64_t w = p.image->lWidth, h = p.image->lHeight, yres = p.image->lYResolution;
  if (w < kMinCleanWidth) return 0;
  // Works on a copy, so a line without a usable extreme leaves shadow_start untouched.
  std::vector<int64_t> line(p.shadow_start.begin(), p.shadow_start.begin() + w);
  int64_t top = 0, t = 0;
  if (!GetLineTop(line, p.front, h, std::min(w / 16, p.W5), &top, &t)) return ZELIP_E_NOT_AVAILABLE;
  // With the extreme in an outer eighth of the width both sides get the strict tolerance.
  // Otherwise the longer side is held to 2 and the shorter one may step up to 6.
  if (std::min(t, w - t) < w / 8) {
    DecideLine(line, t, 2, Walk::kBoth);
  } else if (t < w / 2) {
    DecideLine(line, t, 2, Walk::kRight);
    DecideLine(line, t, 6, Walk::kLeft);
  } else {
    DecideLine(line, t, 2, Walk::kLeft);
    DecideLine(line, t, 6, Walk::kRight);
  }
  // A second pass over what is left, with a tolerance that grows with resolution: 300 dpi gives 2
  // + 4 = 6. Columns already cut stay cut, since a marker ends the walk.
  DecideLine(line, t, std::max<int64_t>(1, yres / 127) + 4, Walk::kBoth);
  std::copy(line.begin(), line.end(), p.shadow_start.begin());
  return 0;
}

// Brings the three lines back into agreement: a column whose start was cut loses its band end and
// paper, and a start with neither of those is dropped. It must follow CorrectShadowLine, whose
// cuts it passes on, and precede CorrectDocumentLine, which measures against the start.
void CorrectDocumentLineFromShadow(REMOVE_SHADOW_PROCESS_INFO& p) {
  for (int64_t x = 0; x < p.image->lWidth; ++x) {
    const size_t i = static_cast<size_t>(x);
    if (p.shadow_start[i] == kNone) {
      p.band_end[i] = kNone;
      p.paper[i] = kNone;
    } else if (p.band_end[i] == kNone && p.paper[i] == kNone) {
      p.shadow_start[i] = kNone;
    }
  }
}

int64_t CorrectDocumentLine(REMOVE_SHADOW_PROCESS_INFO& p) {
  const int64_t w = p.image->lWidth, h = p.image->lHeight, yres = p.image->lYResolution;
  if (w < kMinCleanWidth) return 0;
  const int64_t skip = std::min(w / 16, p.W5);
  std::vector<int64_t> paper(p.paper.begin(), p.paper.begin() + w);
  std::vector<int64_t> band(p.band_end.begin(), p.band_end.begin() + w);
  const std::vector<int64_t> start(p.shadow_start.begin(), p.shadow_start.begin() + w);
  int64_t value = 0, iA = 0, iB = 0;
  // Only the column index is used later, as the seed; the row itself is overwritten by the second
  // call.
  if (!GetLineTop(paper, p.front, h, skip, &value, &iA)) return ZELIP_E_NOT_AVAILABLE;
  if (!GetLineTop(band, p.front, h, skip, &value, &iB)) return ZELIP_E_NOT_AVAILABLE;
  // Greatest distance a bridged row may lie from the shadow start. With the defaults at 300 dpi
  // that is 10 + 4 = 14 rows for the band end and 10 + 5 + 2 + 4 = 21 for the paper.
  const int64_t dB = p.D1 + p.s, dA = p.D1 + p.D2 + p.K + p.s;
  const int64_t m = std::max<int64_t>(1, yres / 127) + 2;
  bool ok = true;
  // One line, the tol-1 part first: toward the right when `right_first`.
  auto correct = [&](std::vector<int64_t>& line, int64_t seed, int64_t dist, bool right_first) {
    if (right_first) {
      ok = ok && CorrectLine(line, start, seed, w - 1, seed, 1, dist, p.front);
      ok = ok && CorrectLine(line, start, 0, seed, seed, m, dist, p.front);
    } else {
      ok = ok && CorrectLine(line, start, 0, seed, seed, 1, dist, p.front);
      ok = ok && CorrectLine(line, start, seed, w - 1, seed, m, dist, p.front);
    }
  };
  // The paper line's extreme picks the strict side for both lines, though each line starts from
  // its own seed. Near either side one strict pass covers the full width instead.
  if (std::min(iA, w - iA) >= w / 8) {
    const bool right_first = iA < w / 2;
    correct(band, iB, dB, right_first);
    correct(paper, iA, dA, right_first);
  } else {
    ok = CorrectLine(band, start, 0, w - 1, iB, 1, dB, p.front) &&
         CorrectLine(paper, start, 0, w - 1, iA, 1, dA, p.front);
  }
  // Both lines are stored together or not at all, so a failure cannot leave one corrected and the
  // other not.
  if (!ok) return ZELIP_E_NOT_AVAILABLE;
  std::copy(paper.begin(), paper.end(), p.paper.begin());
  std::copy(band.begin(), band.end(), p.band_end.begin());
  return 0;
}

int64_t ExtendDocumentLine(REMOVE_SHADOW_PROCESS_INFO& p) {
  const int64_t w = p.image->lWidth, h = p.image->lHeight, yres = p.image->lYResolution;
  // A shadow start this close to the top or bottom has its margin erased rather than extended; the
  // defaults at 300 dpi give max(11, 17) = 17 rows.
  const int64_t E = std::max(Rows(kExtensionDepth, yres), p.D1 + p.D2 + p.K);
  auto at = [](std::vector<int64_t>& v, int64_t x) -> int64_t& { return v[static_cast<size_t>(x)]; };
  auto first_valid = [&](std::vector<int64_t>& v, int64_t from, int64_t dir) {
    for (int64_t x = from; x >= 0 && x < w; x += dir) {
      if (Valid(at(v, x))) return x;
    }
    return int64_t{-1};
  };
  // After this check the searches inside `extend` cannot return -1, so kA and kB are usable as
  // indices there.
  if (first_valid(p.paper, 0, 1) < 0 || first_valid(p.band_end, 0, 1) < 0) return ZELIP_E_NOT_AVAILABLE;
  const int64_t reach = p.D2 + p.K;

  // One end: `edge` is the end column, `dir` points from the edge inward.
  auto extend = [&](int64_t edge, int64_t dir) {
    if (Valid(at(p.paper, edge)) && Valid(at(p.band_end, edge))) return;
    const int64_t kA = first_valid(p.paper, edge, dir);
    const int64_t kB = first_valid(p.band_end, edge, dir);
    // The paper line runs from its first valid column out to the band end's.
    if ((kA - kB) * dir > 0) {
      const int64_t to = at(p.band_end, kB), from = at(p.paper, kA);
      for (int64_t x = kA; x != kB; x -= dir) {
        // Slopes from the paper row at kA to the band end at kB: with row 108 at column 8 and 100
        // at column 4, column 6 gets 104. The result is then kept within `reach` rows of that
        // column's shadow start. Column kB itself is not written.
        int64_t v = to + (from - to) * (x - kB) / (kA - kB);
        const int64_t s = at(p.shadow_start, x);
        v = p.front ? std::min(v, s + reach) : std::max(v, s - reach);
        at(p.paper, x) = v;
      }
    }
    const int64_t room = dir > 0 ? kB : w - 1 - kB;
    if (room <= 0) return;
    // At most W5 columns are filled outward from kB. An unset horizontal resolution makes W5 zero,
    // and then nothing is filled or erased.
    const int64_t n = std::min(room, p.W5);
    const int64_t start_at_kB = at(p.shadow_start, kB);
    const bool erase = start_at_kB <= E || start_at_kB > h - E;
    const int64_t band_at_kB = at(p.band_end, kB);
    const int64_t fills[3] = {start_at_kB, band_at_kB, band_at_kB > 0 ? at(p.paper, kB) : band_at_kB};
    std::vector<int64_t>* lines[3] = {&p.shadow_start, &p.band_end, &p.paper};
    for (int k = 0; k < 3; ++k) {
      std::vector<int64_t>& line = *lines[k];
      // A kNoShadow marker at kB leaves this line alone, and one further out ends the fill, so a
      // column judged free of shadow is not given one.
      if (at(line, kB) == kNoShadow) continue;
      for (int64_t j = 1; j <= n; ++j) {
        const int64_t x = kB - dir * j;
        if (at(line, x) == kNoShadow) break;
        at(line, x) = erase ? kNone : fills[k];
      }
    }
  };
  extend(0, 1);
  extend(w - 1, -1);
  return 0;
}

int64_t CheckShadowLine(const REMOVE_SHADOW_PROCESS_INFO& p) {
  const int64_t w = p.image->lWidth, h = p.image->lHeight;
  // Starts as an inverted range, so without valid entries only an image of at most 2 * M rows
  // could pass.
  int64_t lo = h, hi = 0;
  const std::vector<int64_t>& low_line = p.front ? p.shadow_start : p.paper;
  const std::vector<int64_t>& high_line = p.front ? p.paper : p.shadow_start;
  for (int64_t x = 0; x < w; ++x) {
    const int64_t a = low_line[static_cast<size_t>(x)], b = high_line[static_cast<size_t>(x)];
    if (Valid(a)) lo = std::min(lo, a);
    if (Valid(b)) hi = std::max(hi, b);
  }
  // The reported edge row must fall within the span of the lines widened by M: for rows 120 to 150
  // and M = 23, edge rows 97 to 173 are accepted.
  if (p.L < lo - p.M || p.L > hi + p.M) return ZELIP_E_NOT_AVAILABLE;
  return 0;
}

uint32_t GetBackGroundColor(const REMOVE_SHADOW_PROCESS_INFO& p) {
  const Pixels px{*p.image};
  const int64_t w = p.image->lWidth, h = p.image->lHeight, spp = px.spp();
  // At least one row, so the sample is not taken from the shadow start itself.
  const int64_t distance = std::max<int64_t>(1, Rows(kBackingDistance, p.image->lYResolution));
  uint32_t sums[3] = {0, 0, 0};
  uint32_t count = 0;
  for (int64_t x = 0; x < w; ++x) {
    const int64_t start = p.shadow_start[static_cast<size_t>(x)];
    if (!Valid(start)) continue;
    const int64_t row = p.front ? start - distance : start + distance;
    // Columns whose sample row falls outside the image are left out of the mean.
    if (row < 0 || row >= h) continue;
    const uint8_t* pixel = px.at(x, row);
    for (int64_t ch = 0; ch < spp && ch < 3; ++ch) sums[ch] += pixel[ch];
    ++count;
  }
  if (count == 0) return 0xFFFFFF;
  uint32_t mean[3];
  // Rounds up: a sum of 301 over 2 samples gives 151.
  for (int ch = 0; ch < 3; ++ch) mean[ch] = (sums[ch] + count - 1) / count;
  // Gray repeats its one mean in all three bytes, the first channel being the lowest byte of the
  // result.
  if (spp == 1) mean[1] = mean[2] = mean[0];
  return mean[0] | mean[1] << 8 | mean[2] << 16;
}

void PaintShadow(REMOVE_SHADOW_PROCESS_INFO& p, uint32_t colour, bool copy) {
  Pixels px{*p.image};
  const int64_t w = p.image->lWidth, h = p.image->lHeight, spp = px.spp();
  const int64_t yres = p.image->lYResolution;
  // Height of the strip copied from outside the shadow, 23 rows at 300 dpi. With resolution 0 it
  // is 0, which leads to flat painting.
  const int64_t P = yres == 0 ? 0 : Rows(kBackingDistance, yres);
  const uint8_t bytes[3] = {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                            static_cast<uint8_t>(colour >> 16)};
  const int64_t dir = p.front ? 1 : -1;
  auto inside = [h](int64_t row) { return row >= 0 && row < h; };
  for (int64_t x = 0; x < w; ++x) {
    const int64_t start = p.shadow_start[static_cast<size_t>(x)];
    const int64_t band = p.band_end[static_cast<size_t>(x)];
    const int64_t paper = p.paper[static_cast<size_t>(x)];
    if (!Valid(start) || !Valid(band)) continue;
    const int64_t from = p.front ? std::max<int64_t>(start - P, 0) : std::min(start + P, h - 1);
    // The source strip ends where painting begins. For a front start at 100 and P = 23, painting
    // runs from row 77 and reads from row 54; row 100 then reads row 77, already repainted, so the
    // strip repeats and the old shadow is not copied. This relies on painting in the direction of
    // `dir`.
    const int64_t source = p.front ? std::max<int64_t>(from - P, 0) : std::min(from + P, h - 1);
    int64_t k = 0;
    auto paint = [&](int64_t row, bool flat) {
      if (!inside(row)) return;
      uint8_t* out = px.at(x, row);
      if (flat) {
        for (int64_t ch = 0; ch < spp; ++ch) out[ch] = bytes[std::min<int64_t>(ch, 2)];
      } else {
        const int64_t src_row = source + dir * k;
        if (inside(src_row)) std::memmove(out, px.at(x, src_row), static_cast<size_t>(spp));
      }
    };
    // When clamping at the image end leaves no rows between source and from, there is nothing to
    // copy and the flat colour is used.
    const bool flat = !copy || source == from;
    // The band: from the outside of the shadow to the band end (exclusive).
    for (int64_t row = from; (row - band) * dir < 0; row += dir, ++k) paint(row, flat);
    // The gap from the band end through the paper line.
    if (Valid(paper) && (paper - band) * dir > 0) {
      // A band end outside the painting start means the first loop painted nothing and the copy
      // offset no longer fits, so the gap is filled flat. Otherwise k runs on from the band and
      // the copied pattern continues without a jump.
      const bool band_outside = (band - from) * dir < 0;
      for (int64_t row = band; (row - paper) * dir <= 0; row += dir, ++k) paint(row, flat || band_outside);
    }
  }
}

}  // namespace RemoveShadowSpace

using namespace RemoveShadowSpace;

namespace {

// Field at `offset` of the caller's record when the declared size holds it;
// 0 otherwise.
int32_t FieldOf(const tagREMOVE_SHADOW_INFO& info, size_t offset) {
  // A caller may pass a shorter record: fields beyond dwSize read as 0, which for the widths and
  // threshold selects the default.
  if (info.dwSize < offset + sizeof(int32_t)) return 0;
  int32_t v = 0;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(&info) + offset, sizeof v);
  return v;
}

bool IsShadowImage(const tagZELIMAGEINFO* image) {
  if (image == nullptr || image->lpImage == nullptr || image->lBps != 8) return false;
  if (image->lSpp != 1 && image->lSpp != 3) return false;
  if (image->lSpp == 3 && image->dwRGBOrder != 0) return false;
  // Bounds on size, row stride and resolution keep the later 64-bit products from overflowing; a
  // 32-bit width times 100000 dpi still fits.
  const int64_t limit = int64_t{1} << 31;
  if (image->lWidth <= 0 || image->lHeight <= 0 || image->lWidth > limit || image->lHeight > limit) return false;
  if (image->lSync < image->lWidth * image->lSpp || image->lSync > (int64_t{1} << 40)) return false;
  if (image->lXResolution < 0 || image->lYResolution < 0 || image->lXResolution > 100000 ||
      image->lYResolution > 100000) {
    return false;
  }
  // Divides instead of multiplying height by stride, which could overflow. The stride is at least
  // 1 here because width and channel count were checked first.
  return image->lHeight <= static_cast<int64_t>(image->tImageSize / static_cast<uint64_t>(image->lSync));
}

// An edge row too near the top or bottom is not an error: RunRemoveShadow then returns 0 without
// touching the image.
bool CanRemoveShadow(const tagZELIMAGEINFO& image, int64_t edge_row) {
  const int64_t yres = image.lYResolution;
  const int64_t c = yres == 0 ? 5 : Rows(kEdgeRowMargin, yres);
  return c <= edge_row && edge_row <= image.lHeight - c;
}

int64_t InitRemoveShadowInfo(const tagZELIMAGEINFO* image, const tagREMOVE_SHADOW_INFO& info,
                             REMOVE_SHADOW_PROCESS_INFO* p) {
  // The lines must be empty, so a record that was already set up is refused rather than
  // overwritten.
  if (image == nullptr || p == nullptr || !p->paper.empty() || !p->band_end.empty() || !p->shadow_start.empty()) {
    return ZELIP_E_INVALID_ARG;
  }
  // The shown steps use the first lWidth entries; the 64 after them keep kNone.
  const size_t entries = static_cast<size_t>(image->lWidth) + 64;
  try {
    p->paper.assign(entries, kNone);
    p->band_end.assign(entries, kNone);
    p->shadow_start.assign(entries, kNone);
  } catch (const std::bad_alloc&) {
    // Swapping with an empty vector gives the memory back, so after a failed allocation the record
    // is empty again and may be set up anew.
    std::vector<int64_t>().swap(p->paper);
    std::vector<int64_t>().swap(p->band_end);
    std::vector<int64_t>().swap(p->shadow_start);
    return ZELIP_E_OUT_OF_MEMORY;
  }
  const int64_t yres = image->lYResolution, xres = image->lXResolution;
  const int64_t length_res = yres == 0 ? kDefaultResolution : yres;
  const int32_t shadow = FieldOf(info, offsetof(tagREMOVE_SHADOW_INFO, lShadowWidth));
  const int32_t gap = FieldOf(info, offsetof(tagREMOVE_SHADOW_INFO, lGapWidth));
  const int32_t threshold = FieldOf(info, offsetof(tagREMOVE_SHADOW_INFO, lEdgeThreshold));
  const int32_t tolerance = FieldOf(info, offsetof(tagREMOVE_SHADOW_INFO, lTolerance));
  p->front = FieldOf(info, offsetof(tagREMOVE_SHADOW_INFO, dwShadowTop)) != 0;
  p->image = image;
  p->D1 = Rows(shadow > 0 ? shadow : kDefaultShadowWidth, length_res);
  p->D2 = Rows(gap > 0 ? gap : kDefaultGapWidth, length_res);
  p->T = threshold > 0 ? threshold : kDefaultThreshold;
  p->K = yres == 0 ? 2 : yres / 300 + 1;
  if (tolerance != 0) {
    p->M = Rows(tolerance, yres);
  } else {
    p->M = yres == 0 ? 23 : Rows(kDefaultTolerance, yres);
  }
  p->L = FieldOf(info, offsetof(tagREMOVE_SHADOW_INFO, lEdgeRow));
  // Never 0, since comparing a row with itself would show no difference and no shadow would be
  // found.
  p->s = std::max<int64_t>(1, Rows(kCompareDistance, yres));
  // CompareRows sums over the channels, so the threshold scales with them: 15 for gray, 45 for
  // three channels.
  p->F = image->lSpp * p->T;
  p->W5 = Rows(kMarginWidth, xres);
  return 0;
}

int64_t RunRemoveShadow(tagZELIMAGEINFO* image, const tagREMOVE_SHADOW_INFO& info) {
  if (!CanRemoveShadow(*image, FieldOf(info, offsetof(tagREMOVE_SHADOW_INFO, lEdgeRow)))) return 0;
  REMOVE_SHADOW_PROCESS_INFO process;
  int64_t result = InitRemoveShadowInfo(image, info, &process);
  if (result != 0) return result;
  GetShadowEdge(process);
  MedianFilter(process);
  result = CorrectShadowLine(process);
  if (result != 0) return result;
  CorrectDocumentLineFromShadow(process);
  result = CorrectDocumentLine(process);
  if (result != 0) return result;
  result = ExtendDocumentLine(process);
  if (result != 0) return result;
  result = CheckShadowLine(process);
  if (result != 0) return result;
  // The backing colour is worked out before painting starts, from samples still unpainted.
  PaintShadow(process, GetBackGroundColor(process), true);
  return 0;
}

}  // namespace

ZELIP_EXPORT long RemoveShadow(tagZELIMAGEINFO* image, tagREMOVE_SHADOW_INFO* info) {
  return GuardExport(
      [&]() -> long {
        // The null test must come first, since dwSize is read through the pointer; the image is
        // checked here because the later steps index its pixels without testing it again.
        if (info == nullptr || info->dwSize < 8 || !IsShadowImage(image)) return ZELIP_E_INVALID_ARG;
        return static_cast<long>(RunRemoveShadow(image, *info));
      },
      [](int64_t code) -> long { return static_cast<long>(code); });
}
