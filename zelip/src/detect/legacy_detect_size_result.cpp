// First-generation single-side engine: corners, the result record and its
// plausibility checks with the roll-back to the margins' rectangle.
#include <algorithm>
#include <cstdlib>

#include "zelip/src/detect/legacy_detect_size.h"
#include "zelip/src/detect/slant_functions.h"

namespace {

// The expected leading-edge line at column x: between P3 and P2 right of
// P3, between P0 and P3 left of it.
int64_t LeadingLineAt(const Zel::tagPOINT& p0, const Zel::tagPOINT& p3, const Zel::tagPOINT& p2, int64_t x) {
  // At x equal to P3's column both segments meet in P3, so either choice gives the same line; the
  // split only matters away from the corner.
  return x > p3.x ? LineAt(p3, p2, x) : LineAt(p3, p0, x);
}

}  // namespace

// m_kept holds the corners for revise_result to test the leading edge against. On the slanted path
// it is filled before the corners move inwards; on the path without slant the margin is already
// in.
void CDetectSize::calc_points() {
  const int64_t a = m_slant.x, g = m_slant.y;
  const int64_t m = m_corner_margin;
  Zel::tagPOINT* p = m_points;
  auto unslanted = [&] {
    p[0] = {m_first + m / 2, m_lowest - m};
    p[1] = {m_last - m / 2, m_lowest - m};
    p[2] = {m_last - m / 2, m_topmost + m};
    p[3] = {m_first + m / 2, m_topmost + m};
  };
  auto keep = [&] {
    m_kept[0] = p[0];
    m_kept[1] = p[3];
    m_kept[2] = p[2];
  };
  if (a == 0 || g == 0) {
    unslanted();
    keep();
    return;
  }
  SlantedCorners(a, g, {&m_work[kLeading], &m_work[kTrailing]}, m_first, m_last, m_points);
  keep();
  const int64_t len = SlantLength(m_slant);
  if (len == 0) {
    unslanted();
    return;
  }
  // For slant (4, 3), length 5 and margin 10, gm is 6, am is 8, a2m is -16 and g2m_in is 12. P3
  // then moves by (2, 14), one margin along the slant and one across it, while P0 moves by (20,
  // -10), one along and two across.
  const int64_t gm = g * m / len, am = a * m / len;
  const int64_t a2m = a * (-2 * m) / len, g2m = g * (-2 * m) / len, g2m_in = g * 2 * m / len;
  auto move = [](Zel::tagPOINT& q, int64_t dx, int64_t dy) {
    q.x += dx;
    q.y += dy;
  };
  if (a > g) {
    move(p[0], g2m_in + am, a2m + gm);
    move(p[1], g2m_in - am, a2m - gm);
    move(p[2], -gm - am, am - gm);
    move(p[3], am - gm, am + gm);
  } else {
    move(p[0], am + gm, gm + am);
    move(p[1], a2m + gm, g2m + am);
    move(p[2], a2m - gm, g2m + am);
    move(p[3], am - gm, am + gm);
  }
}

// Corners and slant return to page pixels: at 600 by 300 dpi an x of 100 becomes 200. m_kept stays
// as it is, because revise_result holds it against m_work, which is not rescaled here either.
void CDetectSize::revise_datas() {
  const int64_t xres = m_page.xdpi, yres = m_page.ydpi;
  if (yres < xres) {
    for (auto& q : m_points) q.x = q.x * xres / yres;
    m_slant.x = m_slant.x * xres / yres;
  } else if (xres < yres) {
    for (auto& q : m_points) q.y = q.y * yres / xres;
    m_slant.y = m_slant.y * yres / xres;
  }
}

void CDetectSize::make_result(tagDETECTSIZEINFO& info) const {
  info.slant = m_slant;
  for (int i = 0; i < 4; ++i) info.points[i] = m_points[i];
  info.left = std::max<int64_t>(0, m_points[0].x);
  info.top = std::max<int64_t>(0, m_points[3].y);
  info.right = std::min(m_page.width, m_points[2].x);
  info.bottom = std::min(m_calc.count(), m_points[1].y);
}

void CDetectSize::roll_back_result(tagDETECTSIZEINFO& info) const {
  RollBackToMargins(info, m_option.left_margin, m_option.top_margin, m_option.right_margin, m_page.width,
                    m_calc.count());
}

void CDetectSize::revise_result(tagDETECTSIZEINFO& info) const {
  const Zel::tagPOINT* p = info.points;
  const bool ordered = info.slant.x < info.slant.y
                           ? p[2].y >= p[3].y && p[1].y >= p[0].y && p[2].x >= p[1].x && p[3].x >= p[0].x
                           : p[1].y >= p[2].y && p[0].y >= p[3].y && p[1].x >= p[0].x && p[2].x >= p[3].x;
  if (!ordered) {
    roll_back_result(info);
    return;
  }
  // The leading edge must lie along the corners for half its columns.
  const auto& leading = m_work[kLeading];
  // A span of 400 columns rolls back from 200 far columns on. A span of zero or one column
  // compares 0 >= 0 and rolls back as well.
  const int64_t first = FirstValid(leading), last = LastValid(leading);
  int64_t far = 0;
  for (int64_t l = first; l >= 0 && l < last; ++l) {
    const int64_t expected = LeadingLineAt(m_kept[0], m_kept[1], m_kept[2], l);
    if (std::llabs(leading[static_cast<size_t>(l)] - expected) > m_ten_mm) ++far;
  }
  if (far >= (last - first) / 2) {
    roll_back_result(info);
    return;
  }
  const Zel::tagPOINT& c1 = m_option.check1;
  const Zel::tagPOINT& c2 = m_option.check2;
  if (c1.x >= 0 && c1.y >= 0 && c2.x >= 0 && c2.y >= 0) {
    // The check points are compared with the rescaled corners, so 10 mm is taken from the page's
    // own resolution: 118 pixels at 300 dpi.
    const int64_t ten_mm = m_page.xdpi * 100 / 254;
    auto away = [&](const Zel::tagPOINT& c) {
      return std::llabs(c.y - LeadingLineAt(p[0], p[3], p[2], c.x)) > ten_mm;
    };
    // One check point near the leading edge is enough to keep the result.
    if (away(c1) && away(c2)) {
      roll_back_result(info);
      return;
    }
  }
  // With 3600 compared lines, a top margin of 50 and a gap of 12, 3538 lines remain: a page length
  // of 3500 passes, 3600 rolls back.
  if (m_option.page_length != 0 &&
      m_calc.count() - m_option.top_margin - m_calc.gap() < m_option.page_length) {
    roll_back_result(info);
  }
}
