/*
 * Locates the edges of bright paper in a grey image and the points where they cross. GetPaperLine
 * probes one edge at two places and CalcStraight turns the two hits into a vertical, horizontal or
 * sloped line. CalcSlantFrom4Straight takes four such lines and gets each corner from
 * CalcPointFrom2Straights. These four return 0 on success.
 */
#include "zelip/src/detect/paper_lines.h"

#include <cmath>
#include <limits>

namespace {

constexpr uint32_t kPaperBrightness = 128;

// Truncated toward zero; out-of-range values saturate.
int64_t Truncated(double v) {
  if (std::isnan(v)) return 0;
  // The limits lie just inside the int64 range, which keeps the cast below defined. 12.9 becomes
  // 12 and -0.5 becomes 0.
  if (v >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (v <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// The first pixel brighter than the paper threshold along a line or a
// column, from its start (forward) or its end.
bool FirstBright(CImg& gray, bool along_column, int64_t fixed, bool forward, int64_t& found) {
  const int64_t n = along_column ? gray.height() : gray.width();
  const int64_t limit = along_column ? gray.width() : gray.height();
  // A position outside the image counts as no hit, and found stays unchanged.
  if (fixed < 0 || fixed >= limit) return false;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t at = forward ? i : n - 1 - i;
    const uint32_t v = along_column ? gray.get(fixed, at) : gray.get(at, fixed);
    if (v > kPaperBrightness) {
      found = at;
      return true;
    }
  }
  return false;
}

}  // namespace

long GetPaperLine(CImg& gray, PaperEdge edge, int64_t offset, tagSTRAIGHT& line) {
  const bool horizontal = edge == PaperEdge::kTop || edge == PaperEdge::kBottom;
  const int64_t across = horizontal ? gray.width() : gray.height();
  // With 800 pixels across and an offset of 50 the probes sit at 250 and 550. Under 8 pixels with
  // offset 0 they coincide, and a hit there makes CalcStraight report equal points.
  const int64_t s1 = across / 2 - across / 8 - offset;
  const int64_t s2 = across / 2 + across / 8 + offset;
  const bool forward = edge == PaperEdge::kTop || edge == PaperEdge::kLeft;
  int64_t f1 = 0, f2 = 0;
  if (!FirstBright(gray, horizontal, s1, forward, f1) || !FirstBright(gray, horizontal, s2, forward, f2)) {
    return kPaperEdgeNotFound;
  }
  const Zel::tagPOINT p1 = horizontal ? Zel::tagPOINT{s1, f1} : Zel::tagPOINT{f1, s1};
  const Zel::tagPOINT p2 = horizontal ? Zel::tagPOINT{s2, f2} : Zel::tagPOINT{f2, s2};
  return CalcStraight(p1, p2, line);
}

long CalcStraight(const Zel::tagPOINT& p1, const Zel::tagPOINT& p2, tagSTRAIGHT& line) {
  line = tagSTRAIGHT{};
  if (p1.x == p2.x && p1.y == p2.y) return kPaperPointsEqual;
  if (p1.x == p2.x) {
    line.kind = tagSTRAIGHT::kVertical;
    line.vertical_x = static_cast<double>(p1.x);
  } else if (p1.y == p2.y) {
    line.kind = tagSTRAIGHT::kHorizontal;
    line.horizontal_y = static_cast<double>(p1.y);
  } else {
    const double x1 = static_cast<double>(p1.x), y1 = static_cast<double>(p1.y);
    const double x2 = static_cast<double>(p2.x), y2 = static_cast<double>(p2.y);
    // (0, 10) and (100, 20) give slope 0.1 and intercept 1000 / 100 = 10. No kind is set, so this
    // relies on sloped being the default.
    line.slope = (y1 - y2) / (x1 - x2);
    line.intercept = (x2 * y1 - x1 * y2) / (x2 - x1);
  }
  return 0;
}

long CalcPointFrom2Straights(const tagSTRAIGHT& a, const tagSTRAIGHT& b, Zel::tagPOINT& point) {
  using K = tagSTRAIGHT::Kind;
  if (a.kind == b.kind && a.kind != K::kSloped) return kPaperLinesParallel;
  double x = 0, y = 0;
  if (a.kind == K::kVertical && b.kind == K::kHorizontal) {
    x = a.vertical_x, y = b.horizontal_y;
  } else if (a.kind == K::kHorizontal && b.kind == K::kVertical) {
    x = b.vertical_x, y = a.horizontal_y;
  } else if (a.kind == K::kVertical || b.kind == K::kVertical) {
    const tagSTRAIGHT& v = a.kind == K::kVertical ? a : b;
    const tagSTRAIGHT& s = a.kind == K::kVertical ? b : a;
    x = v.vertical_x;
    y = s.slope * x + s.intercept;
  } else if (a.kind == K::kHorizontal || b.kind == K::kHorizontal) {
    const tagSTRAIGHT& h = a.kind == K::kHorizontal ? a : b;
    const tagSTRAIGHT& s = a.kind == K::kHorizontal ? b : a;
    y = h.horizontal_y;
    // CalcStraight files level lines as horizontal, so its sloped lines do not divide by 0 here at
    // ordinary pixel coordinates.
    x = (y - s.intercept) / s.slope;
  } else {
    if (a.slope == b.slope) return kPaperSlopesEqual;
    // Slopes 1 and -1 with intercepts 10 and 110 cross at x = 100 / 2 = 50, y = 120 / 2 = 60.
    x = (b.intercept - a.intercept) / (a.slope - b.slope);
    y = (a.slope * b.intercept - b.slope * a.intercept) / (a.slope - b.slope);
  }
  point = {Truncated(x), Truncated(y)};
  return 0;
}

// Corners are left-top, right-top, left-bottom, right-bottom. The first failure stops the work,
// and corners already found stay written.
long CalcSlantFrom4Straight(const tagSTRAIGHT& top, const tagSTRAIGHT& bottom, const tagSTRAIGHT& left,
                            const tagSTRAIGHT& right, Zel::tagPOINT (&corners)[4]) {
  long code = CalcPointFrom2Straights(left, bottom, corners[2]);
  if (code == 0) code = CalcPointFrom2Straights(left, top, corners[0]);
  if (code == 0) code = CalcPointFrom2Straights(bottom, right, corners[3]);
  if (code == 0) code = CalcPointFrom2Straights(top, right, corners[1]);
  return code;
}
