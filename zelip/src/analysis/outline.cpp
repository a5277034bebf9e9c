// Outline of the light area of a page (left and right hulls, row by row, or
// one closed polygon) and the mask that paints everything outside an outline
// white.
#include "zelip/src/analysis/outline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "zelip/src/analysis/run_width.h"
#include "zelip/src/core/result.h"
#include "zelip/src/core/validate.h"
#include "border/zelip/zelip_exports.h"

namespace {

using Zel::tagPOINT;
using Points = std::vector<tagPOINT>;

constexpr long kFailed = -1;
// The lists and their counts must lie inside the caller's record.
constexpr uint32_t kListsSize = 48;
constexpr uint32_t kRecordSize = sizeof(tagDETOUTLINEINFO);

long Fail(uint32_t code) {
  StoreLastError(static_cast<int32_t>(code));
  return kFailed;
}

tagDETOUTLINEINFO CopyIn(const tagDETOUTLINEINFO& info) {
  tagDETOUTLINEINFO r{};
  std::memcpy(&r, &info, std::min(info.dwSize, kRecordSize));
  return r;
}

void CopyOut(tagDETOUTLINEINFO* info, const tagDETOUTLINEINFO& r) {
  std::memcpy(info, &r, std::min(info->dwSize, kRecordSize));
}

void MedianSmooth(Points& side, int64_t xres) {
  const int64_t w = std::max<int64_t>(3, (xres * 600 + 12700) / 25400);
  const auto n = static_cast<int64_t>(side.size());
  if (n < w) return;
  const int64_t s = 2 * (n - w) / w;
  if (s <= 1) return;
  Points out;
  Points window(static_cast<size_t>(w));
  for (int64_t k = 0; k <= s; ++k) {
    const int64_t start = k == 0 ? 0 : k * (n - w) / s;
    std::copy(side.begin() + start, side.begin() + start + w, window.begin());
    std::sort(window.begin(), window.end(), [](const tagPOINT& a, const tagPOINT& b) {
      return a.x != b.x ? a.x < b.x : a.y < b.y;
    });
    const tagPOINT& mid = window[static_cast<size_t>(w / 2)];
    if (out.empty() || mid.y > out.back().y) out.push_back(mid);
  }
  side = out;
}

// Horizontal distance of r from the line of the chord p-q, scaled by the
// rows between p and q (positive: q below p). Exact, so a point a fraction
// of a pixel outside the chord is still found.
int64_t OffsetFromChord(const tagPOINT& p, const tagPOINT& q, const tagPOINT& r) {
  return (r.x - p.x) * (q.y - p.y) - (q.x - p.x) * (r.y - p.y);
}

// Marks the points between i and j that lie outward of their chords.
void TraceOutline(const Points& side, size_t i, size_t j, bool left, std::vector<uint8_t>& keep) {
  const tagPOINT& p = side[i];
  const tagPOINT& q = side[j];
  if (p.y == q.y || j <= i + 1) return;
  size_t best = i;
  int64_t best_offset = OffsetFromChord(p, q, p);
  for (size_t k = i + 1; k <= j; ++k) {
    const int64_t o = OffsetFromChord(p, q, side[k]);
    if (left ? o < best_offset : o > best_offset) {
      best = k;
      best_offset = o;
    }
  }
  if (best == i || best == j) return;
  keep[best] = 1;
  TraceOutline(side, i, best, left, keep);
  TraceOutline(side, best, j, left, keep);
}

void Hull(Points& side, bool left) {
  if (side.size() <= 2) return;
  std::vector<uint8_t> keep(side.size(), 0);
  keep.front() = keep.back() = 1;
  TraceOutline(side, 0, side.size() - 1, left, keep);
  Points out;
  for (size_t k = 0; k < side.size(); ++k) {
    if (keep[k]) out.push_back(side[k]);
  }
  side = out;
}

tagPOINT* ToList(const Points& side) {
  auto* list = new (std::nothrow) tagPOINT[side.empty() ? 1 : side.size()];
  if (list != nullptr) std::copy(side.begin(), side.end(), list);
  return list;
}

// Steps shared by both detections on a 1-bit page whose set bits are dark:
// the left and right limits of the light area row by row, kept from the
// first to the last row with content, smoothed when the record asks.
long CollectSides(const tagZELIMAGEINFO& dark, int64_t xres, const tagDETOUTLINEINFO& r, Points (&sides)[2]) {
  const auto erase_of = [&](uint32_t limit) { return xres * (limit == 0 ? 2 : limit) / 25400; };
  const int64_t erase = std::max(erase_of(r.dwErase1), erase_of(r.dwErase2));
  const int64_t h = dark.lHeight;
  Points left(static_cast<size_t>(h)), right(static_cast<size_t>(h));
  std::vector<uint8_t> empty_rows(static_cast<size_t>(h));
  for (int64_t y = 0; y < h; ++y) {
    const RunExtent e = LineExtent(dark.lpImage + y * dark.lSync, dark.lWidth, erase);
    empty_rows[y] = !e.found;
    left[y] = e.found ? tagPOINT{e.first, y} : tagPOINT{-1, -1};
    right[y] = e.found ? tagPOINT{e.first + e.count - 1, y} : tagPOINT{-1, y};
  }
  const std::vector<uint8_t> marks = PackBits(empty_rows);
  const RunExtent rows = LineExtent(marks.data(), h, erase);
  if (!rows.found) return Fail(0);
  for (int64_t y = rows.first; y < rows.first + rows.count; ++y) {
    if (left[y].x >= 0) sides[0].push_back(left[y]);
    if (right[y].x >= 0) sides[1].push_back(right[y]);
  }
  if (sides[0].empty() || sides[1].empty()) return Fail(0);
  if (r.dwFlags & 1) {
    for (Points& side : sides) MedianSmooth(side, xres);
  }
  return 0;
}

// Hands the two lists to the work copy of the record.
long StoreLists(const Points& left_side, const Points& right_side, tagDETOUTLINEINFO& r) {
  tagPOINT* l = ToList(left_side);
  tagPOINT* rt = right_side.empty() ? nullptr : ToList(right_side);
  if (l == nullptr || (rt == nullptr && !right_side.empty())) {
    delete[] l;
    delete[] rt;
    return Fail(ZELIP_E_OUT_OF_MEMORY);
  }
  r.pLeft = l;
  r.lLeftCount = static_cast<int64_t>(left_side.size());
  r.pRight = rt;
  r.lRightCount = static_cast<int64_t>(right_side.size());
  r.dwPresent = 1;
  return 0;
}

// The two-sided outline: each side reduced to its outer hull.
long DetectOnDark(const tagZELIMAGEINFO& dark, int64_t xres, tagDETOUTLINEINFO& r) {
  Points sides[2];
  const long rc = CollectSides(dark, xres, r, sides);
  if (rc != 0) return rc;
  Hull(sides[0], true);
  Hull(sides[1], false);
  return StoreLists(sides[0], sides[1], r);
}

// Points of the contour ring with both axes at the larger resolution.
class ScaledRing {
 public:
  ScaledRing(const Points& ring, int64_t xres, int64_t yres) : m_ring(ring) {
    const int64_t larger = std::max(xres, yres);
    m_sx = xres > 0 && larger > 0 ? static_cast<double>(larger) / static_cast<double>(xres) : 1.0;
    m_sy = yres > 0 && larger > 0 ? static_cast<double>(larger) / static_cast<double>(yres) : 1.0;
  }

  double Distance(size_t a, size_t b) const { return std::hypot(Dx(a, b), Dy(a, b)); }

  // Distance of point k from the line through a and b (from a when they meet).
  double FromChord(size_t a, size_t b, size_t k) const {
    const double len = Distance(a, b);
    if (len == 0) return Distance(a, k);
    return std::fabs(Dx(a, b) * Dy(a, k) - Dy(a, b) * Dx(a, k)) / len;
  }

  // The point farthest from `from`, the first of equals.
  size_t Farthest(size_t from) const {
    size_t best = from;
    double best_distance = -1;
    for (size_t k = 0; k < m_ring.size(); ++k) {
      const double d = Distance(from, k);
      if (d > best_distance) {
        best = k;
        best_distance = d;
      }
    }
    return best;
  }

 private:
  double Dx(size_t a, size_t b) const { return static_cast<double>(m_ring[b].x - m_ring[a].x) * m_sx; }
  double Dy(size_t a, size_t b) const { return static_cast<double>(m_ring[b].y - m_ring[a].y) * m_sy; }

  const Points& m_ring;
  double m_sx = 1.0, m_sy = 1.0;
};

// Marks, on the way round the ring from a to b, the point farthest from the
// chord when it lies beyond the tolerance, and treats both parts the same
// way (with a list of arcs still to do: a ring can be long).
void SimplifyArc(const ScaledRing& ring, size_t n, size_t a, size_t b, double tolerance, std::vector<uint8_t>& keep) {
  std::vector<std::pair<size_t, size_t>> arcs{{a, b}};
  while (!arcs.empty()) {
    const auto [from, to] = arcs.back();
    arcs.pop_back();
    size_t best = from;
    double best_distance = tolerance;
    for (size_t k = (from + 1) % n; k != to; k = (k + 1) % n) {
      const double d = ring.FromChord(from, to, k);
      if (d > best_distance) {
        best = k;
        best_distance = d;
      }
    }
    if (best == from) continue;
    keep[best] = 1;
    arcs.push_back({best, to});
    arcs.push_back({from, best});
  }
}

// The closed polygon: left points down, right points back up, simplified
// between the two points farthest apart; the first point closes the ring.
long ContourOnDark(const tagZELIMAGEINFO& dark, int64_t xres, int64_t yres, tagDETOUTLINEINFO& r) {
  Points sides[2];
  const long rc = CollectSides(dark, xres, r, sides);
  if (rc != 0) return rc;
  Points ring = sides[0];
  ring.insert(ring.end(), sides[1].rbegin(), sides[1].rend());
  const size_t n = ring.size();
  const ScaledRing scaled(ring, xres, yres);
  const size_t a = scaled.Farthest(0);
  const size_t b = scaled.Farthest(a);
  const uint32_t tolerance_um = r.dwTolerance == 0 ? 1000 : r.dwTolerance;
  const auto tolerance = static_cast<double>(static_cast<int64_t>(tolerance_um) * std::max(xres, yres) / 25400);
  std::vector<uint8_t> keep(n, 0);
  keep[a] = keep[b] = 1;
  if (a != b) {
    SimplifyArc(scaled, n, a, b, tolerance, keep);
    SimplifyArc(scaled, n, b, a, tolerance, keep);
  }
  Points polygon;
  for (size_t k = 0; k < n; ++k) {
    if (keep[k]) polygon.push_back(ring[k]);
  }
  polygon.push_back(polygon.front());
  return StoreLists(polygon, Points(), r);
}

bool RecordUsable(const tagDETOUTLINEINFO* info) {
  return info != nullptr && info->dwSize >= kListsSize && info->dwPresent == 0;
}

enum class Shape { kSides, kContour };

long DetectInto(tagZELIMAGEINFO* img, tagDETOUTLINEINFO& r, Shape shape = Shape::kSides) {
  const auto detect = [&](const tagZELIMAGEINFO& dark) {
    return shape == Shape::kSides ? DetectOnDark(dark, img->lXResolution, r)
                                  : ContourOnDark(dark, img->lXResolution, img->lYResolution, r);
  };
  const int64_t bits = BitsPerPixel(*img);
  if (bits == 1 && img->lSpp == 1) return detect(*img);
  std::unique_ptr<CImageInfo> dark = BinarizeDark(*img, r.dwThreshold);
  if (!dark) return static_cast<long>(ZELIP_E_OUT_OF_MEMORY);
  return detect(*dark->Info());
}

// The checks and the record copies of the detections on any depth.
long DetectAnyDepth(tagZELIMAGEINFO* img, tagDETOUTLINEINFO* info, Shape shape) {
  if (!RecordUsable(info) || !IsUsableImage(img)) return Fail(ZELIP_E_INVALID_ARG);
  const int64_t bits = BitsPerPixel(*img);
  if (bits != 1 && bits != 8 && bits != 24) return Fail(ZELIP_E_INVALID_ARG);
  tagDETOUTLINEINFO r = CopyIn(*info);
  const long rc = DetectInto(img, r, shape);
  if (rc == 0) CopyOut(info, r);
  return rc;
}

// Paints rows top..bottom between two edges given by their end points; a
// horizontal edge gives the middle of its ends.
class Painter {
 public:
  Painter(tagZELIMAGEINFO& page) : m_page(page) {}

  void Band(tagPOINT a0, tagPOINT a1, tagPOINT b0, tagPOINT b1) {
    const int64_t top = std::max<int64_t>(0, std::min(a0.y, a1.y));
    const int64_t bottom = std::min(m_page.lHeight - 1, std::max(a0.y, a1.y));
    for (int64_t y = top; y <= bottom; ++y) Span(y, EdgeX(a0, a1, y), EdgeX(b0, b1, y));
  }

  void Rows(int64_t top, int64_t bottom) {
    Band({0, top}, {0, bottom}, {m_page.lWidth - 1, top}, {m_page.lWidth - 1, bottom});
  }

 private:
  static int64_t EdgeX(const tagPOINT& p, const tagPOINT& q, int64_t y) {
    if (p.y == q.y) return (p.x + q.x) / 2;
    return p.x + (q.x - p.x) * (y - p.y) / (q.y - p.y);
  }

  void Span(int64_t y, int64_t x0, int64_t x1) {
    x0 = std::max<int64_t>(0, x0);
    x1 = std::min(m_page.lWidth - 1, x1);
    if (x0 > x1) return;
    tagZELIMAGEINFO& p = m_page;
    if (p.lBps == 1) {
      uint8_t* line = p.lpImage + y * p.lSync;
      for (int64_t x = x0; x <= x1; ++x) line[x >> 3] &= static_cast<uint8_t>(~(0x80u >> (x & 7)));
    } else if (p.lSpp == 1) {
      std::memset(p.lpImage + y * p.lSync + x0, 255, static_cast<size_t>(x1 - x0 + 1));
    } else if (p.dwRGBOrder == 0) {
      std::memset(p.lpImage + y * p.lSync + 3 * x0, 255, static_cast<size_t>(3 * (x1 - x0 + 1)));
    } else {
      for (int64_t plane = 0; plane < 3; ++plane) {
        std::memset(p.lpImage + (3 * y + plane) * p.lSync + x0, 255, static_cast<size_t>(x1 - x0 + 1));
      }
    }
  }

  tagZELIMAGEINFO& m_page;
};

// One side's segments; the outline's own points stay unpainted.
void PaintSide(Painter& paint, const tagPOINT* pts, int64_t count, int64_t m, bool left, int64_t last_x) {
  for (int64_t k = 0; k + 1 < count; ++k) {
    const tagPOINT p = pts[k], q = pts[k + 1];
    if (p.y == q.y) continue;
    const int64_t sign = left ? 1 : -1;
    tagPOINT s0, s1;
    if (p.x == q.x) {
      s0 = {p.x + sign * m, p.y};
      s1 = {q.x + sign * m, q.y};
    } else {
      const double dx = static_cast<double>(q.x - p.x), dy = static_cast<double>(q.y - p.y);
      const double d = std::sqrt(dx * dx + dy * dy);
      const auto C = static_cast<int64_t>(d * m / std::fabs(dy) + 0.5);
      const auto B = static_cast<int64_t>(m * std::fabs(dy) / d + 0.5);
      const auto D = static_cast<int64_t>(m * std::fabs(dx) / d + 0.5);
      const bool towards_outer = left ? q.x < p.x : q.x > p.x;
      if (towards_outer) {
        s0 = {p.x + sign * C, p.y};
        s1 = {q.x + sign * B, q.y + D};
      } else {
        s0 = {p.x + sign * B, p.y - D};
        s1 = {q.x + sign * C, q.y};
      }
    }
    const tagPOINT in0{s0.x - sign, s0.y}, in1{s1.x - sign, s1.y};
    if (left) {
      paint.Band({0, s0.y}, {0, s1.y}, in0, in1);
    } else {
      paint.Band(in0, in1, {last_x, s0.y}, {last_x, s1.y});
    }
  }
}

}  // namespace

ZELIP_EXPORT long DetectOutlineBin(tagZELIMAGEINFO* img, tagDETOUTLINEINFO* info) {
  StoreLastError(0);
  return GuardExport(
      [&]() -> long {
        if (!RecordUsable(info) || !IsUsableImage(img) || img->lBps != 1 || img->lSpp != 1) {
          return Fail(ZELIP_E_INVALID_ARG);
        }
        tagDETOUTLINEINFO r = CopyIn(*info);
        const long rc = DetectOnDark(*img, img->lXResolution, r);
        if (rc == 0) CopyOut(info, r);
        return rc;
      },
      [](int64_t code) -> long { return Fail(static_cast<uint32_t>(code)); });
}

ZELIP_EXPORT long DetectOutline(tagZELIMAGEINFO* img, tagDETOUTLINEINFO* info) {
  StoreLastError(0);
  return GuardExport([&]() -> long { return DetectAnyDepth(img, info, Shape::kSides); },
                     [](int64_t code) -> long { return Fail(static_cast<uint32_t>(code)); });
}

long _DetectContour(tagZELIMAGEINFO* img, tagDETOUTLINEINFO* info) {
  StoreLastError(0);
  return GuardExport([&]() -> long { return DetectAnyDepth(img, info, Shape::kContour); },
                     [](int64_t code) -> long { return Fail(static_cast<uint32_t>(code)); });
}

ZELIP_EXPORT void ReleaseOutline(tagDETOUTLINEINFO* info) {
  if (info == nullptr || info->dwSize < kListsSize) return;
  delete[] info->pLeft;
  delete[] info->pRight;
  info->pLeft = nullptr;
  info->pRight = nullptr;
  info->lLeftCount = 0;
  info->lRightCount = 0;
  info->dwPresent = 0;
}

ZELIP_EXPORT long ImageMask(tagZELIMAGEINFO* img, tagDETOUTLINEINFO* info) {
  StoreLastError(0);
  return GuardExport(
      [&]() -> long {
        if (info == nullptr || info->dwSize < kListsSize || !IsUsableImage(img)) {
          return Fail(ZELIP_E_INVALID_ARG);
        }
        const int64_t bits = BitsPerPixel(*img);
        if (bits != 1 && bits != 8 && bits != 24) return Fail(ZELIP_E_INVALID_ARG);
        tagDETOUTLINEINFO r = CopyIn(*info);
        const bool made = r.dwPresent == 0;
        if (made) {
          const long rc = DetectInto(img, r);
          if (rc != 0) return rc;
        }
        // Frees an outline made here whatever happens below.
        struct Release {
          tagDETOUTLINEINFO* r;
          bool on;
          ~Release() {
            if (on) ReleaseOutline(r);
          }
        } release{&r, made};
        const int64_t m = (r.lMaskMargin < 0 ? -static_cast<int64_t>(r.lMaskMargin) : 0) * img->lXResolution / 25400;
        Painter paint(*img);
        const int64_t last_row = img->lHeight - 1, last_x = img->lWidth - 1;
        if (r.lLeftCount >= 2 && r.pLeft != nullptr) {
          const tagPOINT first = r.pLeft[0], last = r.pLeft[r.lLeftCount - 1];
          if (first.y != 0) paint.Rows(0, first.y + m - 1);
          if (last.y != last_row) paint.Rows(last.y - m + 1, last_row);
          PaintSide(paint, r.pLeft, r.lLeftCount, m, true, last_x);
        }
        if (r.lRightCount >= 2 && r.pRight != nullptr) {
          PaintSide(paint, r.pRight, r.lRightCount, m, false, last_x);
        }
        return 0;
      },
      [](int64_t code) -> long { return Fail(static_cast<uint32_t>(code)); });
}
