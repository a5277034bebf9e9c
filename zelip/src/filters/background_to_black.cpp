/*
 * Blackens the surroundings of a document in a front and back scan, in place on both images.
 * MargeSide folds the mirrored back onto the front, so one set of edges in front coordinates
 * serves both; DetectLine searches it from the four borders and CorrectEdgeLine smooths the
 * result. RectangleCorrect derives an upright rectangle and a possibly tilted quadrilateral, then
 * keeps the edge entries that run deep into it and resets others to the rectangle. The fills come
 * last: first outside the quadrilateral, then along the edge lines, with x mirrored for the back.
 * An edge entry of -1 means that none was found.
 */
#include "zelip/src/filters/background_to_black.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zelip/src/color/ycbcr.h"
#include "zelip/src/core/cpu_features.h"
#include "zelip/src/core/result.h"
#include "zelip/src/core/validate.h"
#include "zelip/src/filters/sort_insert.h"
#include "border/zelip/zelip_exports.h"

namespace background_to_black {

namespace {

// Distances in microns become pixels as microns * resolution / 25400, with the resolution in
// pixels per inch; 5000 microns at 300 give 59.
constexpr int64_t kMicronsPerInch = 25400;

int64_t Square(int64_t v) { return v * v; }

// num / den (den > 0), rounded half away from zero.
int64_t RoundHalfAway(int64_t num, int64_t den) {
  // Integer division truncates toward zero, so a negative is rounded through its positive: -5 / 2
  // gives -((5 + 1) / 2) = -3.
  return num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
}

void ZeroPixels(tagZELIMAGEINFO& image, int64_t y, int64_t x0, int64_t x1) {
  // The range is half-open and clipped here, so callers may pass coordinates outside the image.
  x0 = std::max<int64_t>(0, x0);
  x1 = std::min(image.lWidth, x1);
  if (y < 0 || y >= image.lHeight || x0 >= x1) return;
  std::memset(image.lpImage + y * image.lSync + x0 * image.lSpp, 0, static_cast<size_t>((x1 - x0) * image.lSpp));
}

void ZeroRows(tagZELIMAGEINFO& image, int64_t y0, int64_t y1) {
  for (int64_t y = std::max<int64_t>(0, y0); y < std::min(image.lHeight, y1); ++y) ZeroPixels(image, y, 0, image.lWidth);
}

// Running median of `window` values over seq[0..n), values beyond the ends
// counting as -1.
void RunningMedian(int32_t* seq, int64_t n, int64_t window) {
  const int64_t half = window / 2;
  // The window must read unfiltered values, also behind k, where seq is already overwritten.
  const std::vector<int32_t> original(seq, seq + n);
  auto at = [&](int64_t i) { return i < 0 || i >= n ? int32_t{-1} : original[static_cast<size_t>(i)]; };
  std::vector<int32_t> sorted;
  for (int64_t i = -half; i <= half; ++i) sorted.push_back(at(i));
  std::sort(sorted.begin(), sorted.end());
  for (int64_t k = 0; k < n; ++k) {
    // With window 3, the values 5, -1, 7 become -1, 5, -1: the gap between valid entries closes,
    // while the end entries give way to the -1 beyond them.
    seq[k] = sorted[static_cast<size_t>(half)];
    sort_insert<int32_t>(sorted.data(), sorted.size(), at(k + half + 1), at(k - half));
  }
}

// A boundary of the quadrilateral: two sides meeting at `corner`, as lines
// of value v over parameter t (x for the upper and lower boundaries, y for
// the left and right ones). `before` is the far end of the side taken for
// t <= corner t, `after` that of the other.
struct Boundary {
  int64_t before_t, before_v, corner_t, corner_v, after_t, after_v;
};

Boundary OverX(const Zel::tagPOINT& before, const Zel::tagPOINT& corner, const Zel::tagPOINT& after) {
  return {before.x, before.y, corner.x, corner.y, after.x, after.y};
}

Boundary OverY(const Zel::tagPOINT& before, const Zel::tagPOINT& corner, const Zel::tagPOINT& after) {
  return {before.y, before.x, corner.y, corner.x, after.y, after.x};
}

// Sign of v minus the boundary at t; a side parallel to the value axis
// puts every t beyond it at `beyond`.
int SideOf(const Boundary& b, int64_t t, int64_t v, int beyond) {
  const bool first = t <= b.corner_t;
  const int64_t pt = first ? b.before_t : b.after_t, pv = first ? b.before_v : b.after_v;
  int64_t cross = 0;
  if (pt == b.corner_t) {
    if (t != b.corner_t) return beyond;
    cross = v - b.corner_v;
  } else {
    // The cross product compares without dividing; a negative pt - corner_t reverses the order,
    // hence the flip. With corner (10, 0) and far end (0, 10), t = 5 and v = 7 give -70 + 50 =
    // -20, flipped to 1: 7 is greater than the line's 5.
    cross = (v - b.corner_v) * (pt - b.corner_t) - (pv - b.corner_v) * (t - b.corner_t);
    if (pt < b.corner_t) cross = -cross;
  }
  return cross < 0 ? -1 : (cross > 0 ? 1 : 0);
}

// Upper hull of the valid samples between indexes p and q (both valid, p < q).
void EnumContactPointT(const std::vector<int32_t>& y, int64_t p, int64_t q, std::vector<int64_t>& hull) {
  // Splits each span at the sample farthest above its chord, meaning toward smaller y, until none
  // lies above. best is strictly inside its span, so spans shrink and the loop ends. The stack
  // yields points out of order, which the final sort repairs.
  std::vector<std::pair<int64_t, int64_t>> spans{{p, q}};
  std::vector<int64_t> found;
  while (!spans.empty()) {
    const auto [a, b] = spans.back();
    spans.pop_back();
    int64_t best = -1, best_value = 0;
    for (int64_t x = a + 1; x < b; ++x) {
      if (y[x] < 0) continue;
      // Negative when y[x] is above the chord: values 5, 2, 5 at x = 0, 1, 2 give (2 - 5) * 2 - 0
      // = -6. Samples on the chord give 0 and stay out of the hull.
      const int64_t value = (y[x] - y[a]) * (b - a) - (y[b] - y[a]) * (x - a);
      if (value < best_value) {
        best_value = value;
        best = x;
      }
    }
    if (best < 0) continue;
    found.push_back(best);
    spans.push_back({a, best});
    spans.push_back({best, b});
  }
  hull.push_back(p);
  hull.insert(hull.end(), found.begin(), found.end());
  hull.push_back(q);
  std::sort(hull.begin(), hull.end());
}

// Differences (|dx|, |dy|) of consecutive chain points; the longest first on ties.
Zel::tagPOINT LongestStep(const std::vector<int32_t>& y, const std::vector<int64_t>& chain) {
  // A chain of one point yields {0, 0}. Signs are dropped, so the caller must put the slope's
  // direction back.
  Zel::tagPOINT best{0, 0};
  int64_t best_length = -1;
  for (size_t i = 1; i < chain.size(); ++i) {
    const int64_t dx = std::abs(chain[i] - chain[i - 1]);
    const int64_t dy = std::abs(int64_t{y[chain[i]]} - y[chain[i - 1]]);
    if (Square(dx) + Square(dy) > best_length) {
      best_length = Square(dx) + Square(dy);
      best = {dx, dy};
    }
  }
  return best;
}

void FillBlack_TwoPoint(tagZELIMAGEINFO& image, const Zel::tagPOINT& upper, const Zel::tagPOINT& lower,
                        bool toward_left) {
  if (lower.y <= upper.y) return;
  for (int64_t y = std::max<int64_t>(0, upper.y); y < std::min(image.lHeight, lower.y); ++y) {
    // Interpolates the side's x in this row: from (10, 0) to (20, 10), row 5 gives (20 * 5 + 10 *
    // 5) / 10 = 15. Row lower.y is left out, so it belongs to the side that starts there.
    int64_t x = (lower.x * (y - upper.y) + upper.x * (lower.y - y)) / (lower.y - upper.y);
    x = std::min(image.lWidth - 1, std::max<int64_t>(0, x));
    if (toward_left) {
      ZeroPixels(image, y, 0, x);
    } else {
      ZeroPixels(image, y, x, image.lWidth);
    }
  }
}

void FillBlack_OutsideRect(tagZELIMAGEINFO& image, int64_t left, int64_t top, int64_t right, int64_t bottom) {
  ZeroRows(image, 0, top);
  // bottom is exclusive and held to lHeight - 1, so the last row goes black even when the
  // rectangle reaches past it; from_right does the same for the last column.
  const int64_t lower = std::max<int64_t>(0, std::min(bottom, image.lHeight - 1));
  ZeroRows(image, lower, image.lHeight);
  const int64_t from_right = std::min(right, image.lWidth - 1);
  for (int64_t y = std::max<int64_t>(0, top); y < lower; ++y) {
    ZeroPixels(image, y, 0, left);
    ZeroPixels(image, y, from_right, image.lWidth);
  }
}

}  // namespace

Settings ReadSettings(const tagBACKGROUND_TO_BLACK_INFO& info) {
  const bool full = info.cbSize >= sizeof(tagBACKGROUND_TO_BLACK_INFO);
  Settings s{info.lHorzThreshold, info.dwHorzRun, info.dwHorzDistance, info.lVertThreshold,
             info.dwVertRun,      info.dwVertDistance, 5000, 1000};
  // The shrink fields are read only from a record of full size; a negative value also keeps the
  // default, 5000 or 1000 microns.
  if (full && info.lShrink1 >= 0) s.shrink1_um = info.lShrink1;
  if (full && info.lShrink2 >= 0) s.shrink2_um = info.lShrink2;
  return s;
}

// Walks inward and looks for more than `run` consecutive positions where the outer sample exceeds
// the one `ahead` steps further in by more than threshold. Returns one past the position that ends
// the run: with run 2, passes at 4, 5 and 6 and a miss at 7 return 8. A run still open at the end
// of count gives -1. count + ahead must not exceed the line's length, or inner leaves the image.
int64_t DetectLineCore(const uint8_t* start, int64_t step, int64_t ahead, int64_t spp, int64_t count,
                       int64_t threshold, int64_t run) {
  int64_t length = 0;
  for (int64_t k = 0; k < count; ++k) {
    const uint8_t* outer = start + k * step;
    const uint8_t* inner = outer + ahead * step;
    bool passes = false;
    if (spp == 3) {
      // Inner chroma more than 16 from the neutral 128 counts as an edge at once, whatever the run
      // so far: 145 gives 17 * 17 = 289 > 256.
      if (Square(inner[1] - 128) > 256 || Square(inner[2] - 128) > 256) return k + 1;
      passes = outer[0] - inner[0] > threshold;
    } else if (spp == 1) {
      passes = outer[0] - inner[0] > threshold;
    } else {
      for (int64_t s = 0; s < spp; ++s) passes = passes || outer[s] - inner[s] > threshold;
    }
    if (passes) {
      ++length;
    } else {
      if (length > run) return k + 1;
      length = 0;
    }
  }
  return -1;
}

void DetectLine(const tagZELIMAGEINFO& merged, EdgeLines& edges, const Settings& s) {
  const int64_t w = merged.lWidth, hgt = merged.lHeight, spp = merged.lSpp, sync = merged.lSync;
  edges.left.assign(static_cast<size_t>(hgt), -1);
  edges.right.assign(static_cast<size_t>(hgt), -1);
  edges.top.assign(static_cast<size_t>(w), -1);
  edges.bottom.assign(static_cast<size_t>(w), -1);
  const int64_t h = s.horz_distance, v = s.vert_distance;
  for (int64_t y = 0; y < hgt; ++y) {
    const uint8_t* row = merged.lpImage + y * sync;
    const int64_t first = DetectLineCore(row, spp, h, spp, w - h, s.horz_threshold, s.horz_run);
    if (first < 0) continue;
    // The edge is the inner pixel where the scan stopped: a result of 8 with h = 4 ended at k = 7,
    // so the edge is 11. Right starts out equal to left in case the scan from the other side finds
    // nothing.
    edges.left[y] = edges.right[y] = static_cast<int32_t>(first + h - 1);
    const int64_t last = DetectLineCore(row + (w - 1) * spp, -spp, h, spp, w - h - first, s.horz_threshold,
                                        s.horz_run);
    // The same rule seen from the right: the inner pixel is (w - 1) - (last - 1 + h) = w - last -
    // h.
    if (last >= 0) edges.right[y] = static_cast<int32_t>(w - last - h);
  }
  for (int64_t x = 0; x < w; ++x) {
    const uint8_t* column = merged.lpImage + x * spp;
    const int64_t first = DetectLineCore(column, sync, v, spp, hgt - v, s.vert_threshold, s.vert_run);
    if (first < 0) continue;
    edges.top[x] = edges.bottom[x] = static_cast<int32_t>(first + v - 1);
    const int64_t last = DetectLineCore(column + (hgt - 1) * sync, -sync, v, spp, hgt - v - first,
                                        s.vert_threshold, s.vert_run);
    if (last >= 0) edges.bottom[x] = static_cast<int32_t>(hgt - last - v);
  }
}

void CorrectEdgeLine(int32_t* edges, int64_t count, int64_t resolution) {
  // 250 / 6350 is 1 / 25.4 and 250 / 3175 is twice that, so reach is about 1 mm and window about 2
  // mm: 11 and 23 entries at 300 pixels per inch. The | 1 makes the window odd, so that
  // RunningMedian has a middle entry.
  const int64_t reach = std::max<int64_t>(0, resolution * 250 / 6350);
  const int64_t window = std::max<int64_t>(1, (resolution * 250 / 3175) | 1);
  int64_t first = 0;
  while (first < count && edges[first] < 0) ++first;
  if (first >= count - 1) return;
  int64_t last = count - 1;
  while (edges[last] < 0) --last;
  const int64_t lo = std::max<int64_t>(0, first - reach), hi = std::min(count, last + reach);
  for (int pass = 0; pass < 5; ++pass) RunningMedian(edges + lo, hi - lo, window);
}

// Rows with a left edge bound the rectangle vertically, columns with a top edge horizontally. On
// failure rect is only partly filled, and BackGroundToBlack still passes it to FillBlackCore.
bool RectangleSpecify(const EdgeLines& edges, Zel::tagRECT& rect) {
  rect = {0, 0, 0, 0};
  auto span = [](const std::vector<int32_t>& line, int64_t& lo, int64_t& hi) {
    const int64_t n = static_cast<int64_t>(line.size());
    lo = 0;
    while (lo < n && line[lo] < 0) ++lo;
    if (lo >= n - 1) return false;
    hi = n - 1;
    while (line[hi] < 0) --hi;
    return true;
  };
  if (!span(edges.left, rect.top, rect.bottom)) return false;
  return span(edges.top, rect.left, rect.right);
}

void RectangleErase(const tagZELIMAGEINFO& image, EdgeLines& edges, const Zel::tagRECT& rect, const Settings& s) {
  const int64_t w = image.lWidth, h = image.lHeight;
  int64_t ch = image.lXResolution * 1000 / kMicronsPerInch, cv = image.lYResolution * 1000 / kMicronsPerInch;
  if (ch <= 0) ch = 11;
  if (cv <= 0) cv = 11;
  // DetectLine cannot report a left edge below column horz_distance, since first is at least 1 in
  // first + h - 1. The margin therefore reaches at least one past that distance.
  const int64_t mh = std::max(s.horz_distance + 1, ch), mv = std::max(s.vert_distance + 1, cv);
  // Smallest valid entry of `lo_line` and largest of `hi_line` over [from, to).
  auto spanned = [](const std::vector<int32_t>& lo_line, const std::vector<int32_t>& hi_line, int64_t from,
                    int64_t to, int64_t& lo, int64_t& hi) {
    lo = INT64_MAX;
    hi = -1;
    for (int64_t i = std::max<int64_t>(0, from); i < std::min<int64_t>(to, lo_line.size()); ++i) {
      if (lo_line[i] >= 0) lo = std::min<int64_t>(lo, lo_line[i]);
      if (hi_line[i] >= 0) hi = std::max<int64_t>(hi, hi_line[i]);
    }
    return hi >= 0 && lo != INT64_MAX;
  };
  auto set = [](std::vector<int32_t>& line, int64_t from, int64_t to, int32_t value) {
    for (int64_t i = std::max<int64_t>(0, from); i < std::min<int64_t>(to, line.size()); ++i) line[i] = value;
  };
  int64_t lo = 0, hi = 0;
  // Columns near the left border have top edges, so the page is taken to reach it: rows from their
  // smallest top to their largest bottom get left = 0. Left and right go first, so the top and
  // bottom steps below already see the changed rows.
  if (rect.left < mh && spanned(edges.top, edges.bottom, 0, mh, lo, hi)) set(edges.left, lo, hi, 0);
  if (w - mh < rect.right && spanned(edges.top, edges.bottom, w - mh, w, lo, hi)) {
    set(edges.right, lo, hi, static_cast<int32_t>(w - 1));
  }
  if (rect.top < mv && spanned(edges.left, edges.right, 0, mv, lo, hi)) set(edges.top, lo, hi, 0);
  if (h - mv < rect.bottom && spanned(edges.left, edges.right, h - mv, h, lo, hi)) {
    set(edges.bottom, lo, hi, static_cast<int32_t>(h - 1));
  }
}

// Returns a direction (dx, dy) along the top side, with dy negative when the side rises to the
// right. The hull is split at its highest points, and the longest step of the horizontally wider
// part wins. Hull points (0, 30), (90, 0), (100, 10) give dl = 90 and dr = 10, so the result is
// {90, -30}.
Zel::tagPOINT GetSlantFromEdge(const std::vector<int32_t>& top) {
  const int64_t n = static_cast<int64_t>(top.size());
  int64_t left = 0;
  while (left < n && top[left] < 0) ++left;
  if (left >= n) return {0, 0};
  int64_t right = n - 1;
  while (top[right] < 0) --right;
  std::vector<int64_t> hull;
  if (left == right) {
    hull.push_back(left);
  } else {
    EnumContactPointT(top, left, right, hull);
  }
  // Chains from each end to the highest points.
  int64_t highest = INT64_MAX;
  for (int64_t x : hull) highest = std::min<int64_t>(highest, top[x]);
  size_t first_high = 0, last_high = 0;
  for (size_t i = 0; i < hull.size(); ++i) {
    if (top[hull[i]] != highest) continue;
    if (top[hull[first_high]] != highest) first_high = i;
    last_high = i;
  }
  const std::vector<int64_t> left_chain(hull.begin(), hull.begin() + static_cast<std::ptrdiff_t>(first_high) + 1);
  const std::vector<int64_t> right_chain(hull.rbegin(), hull.rbegin() + static_cast<std::ptrdiff_t>(hull.size() - last_high));
  const int64_t dl = hull[first_high] - hull.front(), dr = hull.back() - hull[last_high];
  const int64_t flat = hull[last_high] - hull[first_high];
  if (flat < std::max(dl, dr)) {
    if (dl >= dr) {
      const Zel::tagPOINT step = LongestStep(top, left_chain);
      return {step.x, -step.y};
    }
    return LongestStep(top, right_chain);
  }
  // A flat stretch at least as wide as both slopes is taken as an upright page; dy = 0 makes
  // DetectFourPointLite use the rectangle.
  return {dr, 0};
}

bool DetectFourPointLite(const tagZELIMAGEINFO& image, const EdgeLines& edges, const Zel::tagRECT& rect,
                         Zel::tagPOINT direction, Corners& corners) {
  const int64_t dx = direction.x, dy = direction.y;
  if (dx == 0 || dy == 0) {
    corners = {{rect.left, rect.top}, {rect.left, rect.bottom}, {rect.right, rect.bottom}, {rect.right, rect.top}};
    return true;
  }
  // Skips about 5 mm at both ends of the rectangle, 59 pixels at 300 per inch, since near a tilted
  // page's corner the top line can already follow a neighbouring side.
  const int64_t d = image.lXResolution * 5000 / kMicronsPerInch;
  int64_t p_min = INT64_MAX, p_max = INT64_MIN, a_min = INT64_MAX, a_max = INT64_MIN;
  for (int64_t x = std::max<int64_t>(0, rect.left + d); x < std::min(image.lWidth, rect.right - d); ++x) {
    for (int32_t y : {edges.top[x], edges.bottom[x]}) {
      if (y < 0) continue;
      // p measures across the direction and a, below, along it, both scaled by the length of (dx,
      // dy). Top and bottom entries bound p, left and right ones bound a.
      const int64_t p = y * dx - x * dy;
      p_min = std::min(p_min, p);
      p_max = std::max(p_max, p);
    }
  }
  for (int64_t y = std::max<int64_t>(0, rect.top + d); y < std::min(image.lHeight, rect.bottom - d); ++y) {
    for (int32_t x : {edges.left[y], edges.right[y]}) {
      if (x < 0) continue;
      const int64_t a = x * dx + y * dy;
      a_min = std::min(a_min, a);
      a_max = std::max(a_max, a);
    }
  }
  if (p_min == INT64_MAX || a_min == INT64_MAX) return false;
  const int64_t u = Square(dx) + Square(dy);
  auto at = [&](int64_t a, int64_t p) {
    // Inverts the two products. For direction (4, 3), u is 25 and the point (10, 5) has a = 55 and
    // p = -10; (4 * 55 + 3 * 10) / 25 = 10 and (-4 * 10 + 3 * 55) / 25 = 5 bring it back.
    return Zel::tagPOINT{RoundHalfAway(dx * a - dy * p, u), RoundHalfAway(dx * p + dy * a, u)};
  };
  corners = {at(a_min, p_min), at(a_min, p_max), at(a_max, p_max), at(a_max, p_min)};
  return true;
}

void ShrinkFourPoint(Corners& corners, int64_t along, int64_t across) {
  const double vx = static_cast<double>(corners.rt.x - corners.lt.x);
  const double vy = static_cast<double>(corners.rt.y - corners.lt.y);
  const auto length = static_cast<int64_t>(std::sqrt(vx * vx + vy * vy));
  if (length == 0) return;
  const double tx = vx / static_cast<double>(length), ty = vy / static_cast<double>(length);
  // The normal points down the page.
  const double nx = -ty, ny = tx;
  auto moved = [&](const Zel::tagPOINT& p, int64_t a, int64_t b) {
    const double fa = static_cast<double>(a), fb = static_cast<double>(b);
    return Zel::tagPOINT{p.x + static_cast<int64_t>(fa * tx) + static_cast<int64_t>(fb * nx),
                         p.y + static_cast<int64_t>(fa * ty) + static_cast<int64_t>(fb * ny)};
  };
  const Corners shrunk{moved(corners.lt, along, across), moved(corners.lb, along, -across),
                       moved(corners.rb, -along, -across), moved(corners.rt, -along, across)};
  // Shrinking a small quadrilateral too far would make opposite sides cross, so it then keeps its
  // full size.
  if (shrunk.lt.x > shrunk.rt.x || shrunk.lt.y > shrunk.lb.y || shrunk.lb.x > shrunk.rb.x ||
      shrunk.rt.y > shrunk.rb.y) {
    return;
  }
  corners = shrunk;
}

void CancelOutsideEdge(const tagZELIMAGEINFO& image, EdgeLines& edges, const Corners& q) {
  const int32_t bottom_border = static_cast<int32_t>(image.lHeight - 1);
  const int32_t right_border = static_cast<int32_t>(image.lWidth - 1);
  const bool right_higher = q.rt.y < q.lt.y;
  // Upper and lower boundaries over x, left and right ones over y.
  const Boundary upper = right_higher ? OverX(q.lt, q.rt, q.rb) : OverX(q.lb, q.lt, q.rt);
  const Boundary lower = right_higher ? OverX(q.lt, q.lb, q.rb) : OverX(q.lb, q.rb, q.rt);
  const Boundary left = right_higher ? OverY(q.rt, q.lt, q.lb) : OverY(q.lt, q.lb, q.rb);
  const Boundary right = right_higher ? OverY(q.rt, q.rb, q.lb) : OverY(q.lt, q.rt, q.rb);
  for (int64_t x = 0; x < image.lWidth; ++x) {
    // Entries outside the quadrilateral become the border value, which MargeEdgeData and
    // RectangleCorrect read as a marker and not as a position. Entries of -1 stay.
    if (edges.top[x] >= 0 && SideOf(upper, x, edges.top[x], -1) < 0) edges.top[x] = 0;
    if (edges.bottom[x] >= 0 && SideOf(lower, x, edges.bottom[x], 1) >= 0) edges.bottom[x] = bottom_border;
  }
  for (int64_t y = 0; y < image.lHeight; ++y) {
    if (edges.left[y] >= 0 && SideOf(left, y, edges.left[y], -1) < 0) edges.left[y] = 0;
    if (edges.right[y] >= 0 && SideOf(right, y, edges.right[y], 1) >= 0) edges.right[y] = right_border;
  }
}

// Entries of first that survived the cancelling act as seeds, and second's values spread from them
// in both directions until second shows the border. With border 0, first 0 0 60 0 0 and second 0
// 20 60 25 0 give 0 20 60 25 0; without the 60, first would stay all zero.
void MargeEdgeData(int32_t* first, const int32_t* second, int64_t count, int32_t border) {
  for (int64_t i = 0; i < count; ++i) {
    if (first[i] < 0 || first[i] == border) continue;
    int64_t j = i + 1;
    for (; j < count && second[j] != border; ++j) first[j] = second[j];
    i = j;
  }
  for (int64_t i = count - 1; i >= 0; --i) {
    if (first[i] < 0 || first[i] == border) continue;
    int64_t j = i - 1;
    for (; j >= 0 && second[j] != border; --j) first[j] = second[j];
    i = j;
  }
}

bool RectangleCorrect(const tagZELIMAGEINFO& merged, EdgeLines& edges, Zel::tagRECT& rect, Corners& corners,
                      const Settings& s) {
  if (!RectangleSpecify(edges, rect)) return false;
  RectangleErase(merged, edges, rect, s);
  if (!DetectFourPointLite(merged, edges, rect, GetSlantFromEdge(edges.top), corners)) return false;
  const int64_t w = merged.lWidth, h = merged.lHeight;
  // Copied before the cancelling, so both versions start from the same edges and differ only in
  // the shrink.
  EdgeLines second = edges;
  Corners first_quad = corners, second_quad = corners;
  ShrinkFourPoint(first_quad, s.shrink1_um * merged.lXResolution / kMicronsPerInch,
                  s.shrink1_um * merged.lYResolution / kMicronsPerInch);
  CancelOutsideEdge(merged, edges, first_quad);
  ShrinkFourPoint(second_quad, s.shrink2_um * merged.lXResolution / kMicronsPerInch,
                  s.shrink2_um * merged.lYResolution / kMicronsPerInch);
  CancelOutsideEdge(merged, second, second_quad);
  const int32_t bottom_border = static_cast<int32_t>(h - 1), right_border = static_cast<int32_t>(w - 1);
  MargeEdgeData(edges.top.data(), second.top.data(), w, 0);
  MargeEdgeData(edges.bottom.data(), second.bottom.data(), w, bottom_border);
  MargeEdgeData(edges.left.data(), second.left.data(), h, 0);
  MargeEdgeData(edges.right.data(), second.right.data(), h, right_border);
  // ReviseSide: edges left at a border take the rectangle's side.
  for (auto& e : edges.top) e = e == 0 ? static_cast<int32_t>(rect.top) : e;
  for (auto& e : edges.bottom) e = e == bottom_border ? static_cast<int32_t>(rect.bottom) : e;
  for (auto& e : edges.left) e = e == 0 ? static_cast<int32_t>(rect.left) : e;
  for (auto& e : edges.right) e = e == right_border ? static_cast<int32_t>(rect.right) : e;
  return true;
}

void FillBlack_OutsideFourPoint(tagZELIMAGEINFO& image, const Corners& c, const Zel::tagRECT& rect) {
  if (c.lt.y == c.rt.y) {
    FillBlack_OutsideRect(image, c.lt.x, c.lt.y, c.rt.x, c.lb.y);
    return;
  }
  if (c.rt.y < c.lt.y) {
    // Each pair goes from the upper to the lower corner. The two left sides run from the topmost
    // corner to the lowest, so together they cover the rows between; the two right ones do the
    // same.
    FillBlack_TwoPoint(image, c.rt, c.lt, true);
    FillBlack_TwoPoint(image, c.lt, c.lb, true);
    FillBlack_TwoPoint(image, c.rt, c.rb, false);
    FillBlack_TwoPoint(image, c.rb, c.lb, false);
    FillBlack_OutsideRect(image, rect.left, c.rt.y, rect.right, c.lb.y);
  } else {
    FillBlack_TwoPoint(image, c.lt, c.lb, true);
    FillBlack_TwoPoint(image, c.lb, c.rb, true);
    FillBlack_TwoPoint(image, c.lt, c.rt, false);
    FillBlack_TwoPoint(image, c.rt, c.rb, false);
    FillBlack_OutsideRect(image, rect.left, c.lt.y, rect.right, c.rb.y);
  }
}

void FillBlackCore(tagZELIMAGEINFO& image, const EdgeLines& edges, bool front, const Zel::tagRECT& r) {
  const int64_t w = image.lWidth;
  // The rectangle is in front coordinates; for the back its sides swap and are counted from the
  // other border. With w = 100, left 10 and right 80 become 20 and 90.
  const int64_t left = front ? r.left : w - r.right, right = front ? r.right : w - r.left;
  ZeroRows(image, 0, r.top);
  ZeroRows(image, r.bottom, image.lHeight);
  for (int64_t x = std::max<int64_t>(left, 0); x < std::min(right, w - 1); ++x) {
    const int64_t ex = front ? x : w - 1 - x;
    const int64_t top = edges.top[ex], bottom = edges.bottom[ex];
    const int64_t y_end = top < 0 ? r.bottom : top;
    for (int64_t y = std::max<int64_t>(0, r.top); y < std::min(image.lHeight, y_end); ++y) ZeroPixels(image, y, x, x + 1);
    // The bottom > 0 test keeps a missing edge, -1, from blackening the whole column.
    if (top >= 0 && bottom < r.bottom && bottom > 0) {
      for (int64_t y = bottom; y < std::min(image.lHeight, r.bottom); ++y) ZeroPixels(image, y, x, x + 1);
    }
  }
  for (int64_t y = std::max<int64_t>(0, r.top); y < std::min(image.lHeight, r.bottom); ++y) {
    const int64_t l = edges.left[y], rt = edges.right[y];
    if (l < 0) {
      ZeroPixels(image, y, 0, w);
    } else if (front) {
      ZeroPixels(image, y, 0, l);
      if (rt > 0) ZeroPixels(image, y, rt, w);
    } else {
      ZeroPixels(image, y, w - 1 - l, w);
      if (w - rt - 1 > 0) ZeroPixels(image, y, 0, w - rt - 1);
    }
  }
}

}  // namespace background_to_black

namespace {

bool SameLayout(const tagZELIMAGEINFO& a, const tagZELIMAGEINFO& b) {
  return a.lWidth == b.lWidth && a.lHeight == b.lHeight && a.lSync == b.lSync && a.lBps == b.lBps &&
         a.lSpp == b.lSpp;
}

// Merged side: the back mirrored left to right, then per byte the darker of
// it and the front; colour turned into YCbCr.
std::vector<uint8_t> MargeSide(tagZELIMAGEINFO& merged, const tagZELIMAGEINFO& front, const tagZELIMAGEINFO& back) {
  std::vector<uint8_t> buffer(static_cast<size_t>(front.tImageSize));
  merged = front;
  merged.lpImage = buffer.data();
  const int64_t w = front.lWidth, spp = front.lSpp;
  for (int64_t y = 0; y < front.lHeight; ++y) {
    uint8_t* out = merged.lpImage + y * merged.lSync;
    const uint8_t* f = front.lpImage + y * front.lSync;
    const uint8_t* b = back.lpImage + y * back.lSync;
    for (int64_t x = 0; x < w; ++x) std::memcpy(out + x * spp, b + (w - 1 - x) * spp, static_cast<size_t>(spp));
    // The minimum is taken on the raw samples, so it must come before the colour conversion. A
    // sample stays bright only where both sides are bright.
    for (int64_t i = 0; i < w * spp; ++i) out[i] = std::min(out[i], f[i]);
    if (spp == 3) {
      (UseVectorKernels() ? ConvertRGB2YCbCrLineVector : ConvertRGB2YCbCrLinePlain)(out, out, w);
    }
  }
  // merged.lpImage points into this buffer and stays valid because returning the vector hands over
  // its storage; the caller must keep it while merged is in use.
  return buffer;
}

}  // namespace

ZELIP_EXPORT int BackGroundToBlack(tagZELIMAGEINFO* front, tagZELIMAGEINFO* back, tagBACKGROUND_TO_BLACK_INFO* info) {
  using namespace background_to_black;
  return GuardExport(
      [&]() -> int {
        if (front == nullptr || back == nullptr || info == nullptr || info->cbSize < 32) return -1;
        if (!SameLayout(*front, *back)) return -1;
        // The scans read bytes as samples: 8-bit gray or pixel-order colour.
        for (const tagZELIMAGEINFO* side : {front, back}) {
          if (!IsUsableImage(side) || side->lBps != 8 || (side->lSpp == 3 && side->dwRGBOrder != 0)) return -1;
        }
        const Settings settings = ReadSettings(*info);
        tagZELIMAGEINFO merged{};
        const std::vector<uint8_t> buffer = MargeSide(merged, *front, *back);
        EdgeLines edges;
        DetectLine(merged, edges, settings);
        CorrectEdgeLine(edges.left.data(), front->lHeight, front->lYResolution);
        CorrectEdgeLine(edges.right.data(), front->lHeight, front->lYResolution);
        CorrectEdgeLine(edges.top.data(), front->lWidth, front->lXResolution);
        CorrectEdgeLine(edges.bottom.data(), front->lWidth, front->lXResolution);
        Zel::tagRECT rect{};
        Corners corners{};
        if (RectangleCorrect(merged, edges, rect, corners, settings)) {
          const int64_t w = front->lWidth;
          auto mirrored = [w](const Zel::tagPOINT& p) { return Zel::tagPOINT{w - p.x, p.y}; };
          FillBlack_OutsideFourPoint(*front, corners, rect);
          // Mirroring swaps left and right, so the back's lt comes from the front's rt. Unswapped
          // corners would turn the sides around.
          const Corners back_corners{mirrored(corners.rt), mirrored(corners.rb), mirrored(corners.lb),
                                     mirrored(corners.lt)};
          const Zel::tagRECT back_rect{w - rect.right, rect.top, w - rect.left, rect.bottom};
          FillBlack_OutsideFourPoint(*back, back_corners, back_rect);
        }
        // Also runs when RectangleCorrect fails. If RectangleSpecify found no rows, rect.bottom is
        // 0 and both images go black completely.
        FillBlackCore(*front, edges, true, rect);
        FillBlackCore(*back, edges, false, rect);
        return 0;
      },
      [](int64_t) { return -1; });
}
