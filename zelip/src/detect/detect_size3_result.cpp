// Single-side engine: corners, the result record and its plausibility checks
// with their roll-backs.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "zelip/src/detect/detect_size3.h"
#include "zelip/src/detect/slant_functions.h"

// Fills the corners of an upright sheet in the order bottom-left, bottom-right, top-right,
// top-left, moved inwards by half the margin sideways and the full margin vertically. A margin of
// 11 moves them by 5 and 11.
void CDetectSize3::unslanted_points(bool use_shadow_extent) {
  const int64_t m = m_corner_margin;
  int64_t left = m_left, right = m_right;
  if (use_shadow_extent) {
    const auto& v5 = m_edges[5];
    const int64_t width = common_width();
    // A sheet that reaches the first column, by either profile, is bounded by the page itself; the
    // right side is treated likewise.
    left = (m_left > 0 && !v5.empty() && v5[0] == -1) ? FirstValid(v5) : 0;
    right = (m_right + 1 < width) ? LastValid(v5) : width - 1;
  }
  m_points[0] = {left + m / 2, m_bottom - m};
  m_points[1] = {right - m / 2, m_bottom - m};
  m_points[2] = {right - m / 2, m_top + m};
  m_points[3] = {left + m / 2, m_top + m};
}

// Projects the profiles onto axes along and across the slanted edge, takes their extremes as a box
// and turns its corners back into pixels. m_kept holds three corners for check_document_line, its
// middle entry being the one where the two tested edges meet.
void CDetectSize3::calc_points() {
  if (m_slant.x == 0 || m_slant.y == 0) {
    unslanted_points(m_agree);
    m_kept[0] = m_points[0];
    m_kept[1] = m_top_slant ? m_points[3] : m_points[1];
    m_kept[2] = m_points[2];
    return;
  }
  const Zel::tagPOINT turned = Turned(m_slant);
  const int64_t a = turned.x, e = turned.y;
  const int64_t n = m_calc.gap();
  const int64_t count = m_calc.count();
  const int64_t width = common_width();

  // Which vectors bound the sheet sideways.
  std::vector<int> left_side{5, 4}, right_side{5, 4};
  // When both edges agree and lie clear of the page's ends, profile 5 alone bounds a side, unless
  // the sheet touches that side of the page.
  if (m_agree && m_bottom < count - n - 1 && m_top > n + 1) {
    left_side = m_left <= 0 ? std::vector<int>{5, 4} : std::vector<int>{5};
    right_side = m_right + 1 >= width ? std::vector<int>{5, 4} : std::vector<int>{5};
  }
  // Points on one slanted line share the same across value. With a = 1000 and e = 50, (0, 100) and
  // (200, 110) both give 100, while along gives 205 for the second.
  auto across = [&](int64_t v, int64_t k) { return (a * v - e * k) / a; };
  auto along = [&](int64_t v, int64_t k) { return (e * v + a * k) / a; };

  // Without the shadow at the top, the upper bound comes from profile 0, which remove_noize does
  // not filter.
  const int top_extent = m_option.shadow_top ? 5 : 0;
  int64_t across_max = INT64_MIN, across_min = INT64_MAX;
  int64_t along_min = INT64_MAX, along_max = INT64_MIN;
  int64_t along_min_all = INT64_MAX, along_max_all = INT64_MIN;
  const int64_t from = std::max<int64_t>(m_left, 0);
  const int64_t to = std::min<int64_t>(m_right, width);
  for (int64_t k = from; k < to; ++k) {
    const size_t i = static_cast<size_t>(k);
    const int64_t vb = m_edges[bottom_index()][i];
    if (vb >= 0) across_max = std::max(across_max, across(vb, k));
    const int64_t vt = m_edges[top_extent][i];
    if (vt >= 0) across_min = std::min(across_min, across(vt, k));
    // The _all pair takes both profiles, the other pair just those chosen for the side, so the
    // second box is never narrower than the first.
    for (int index : {5, 4}) {
      const int64_t v = m_edges[index][i];
      if (v < 0) continue;
      const int64_t p = along(v, k);
      along_min_all = std::min(along_min_all, p);
      along_max_all = std::max(along_max_all, p);
      if (std::find(left_side.begin(), left_side.end(), index) != left_side.end()) along_min = std::min(along_min, p);
      if (std::find(right_side.begin(), right_side.end(), index) != right_side.end()) along_max = std::max(along_max, p);
    }
  }
  if (across_max == INT64_MIN || across_min == INT64_MAX || along_min == INT64_MAX ||
      along_max == INT64_MIN) {
    // No profile entry inside the rectangle: nothing to project.
    unslanted_points(false);
    m_kept[0] = m_points[0];
    m_kept[1] = m_top_slant ? m_points[3] : m_points[1];
    m_kept[2] = m_points[2];
    return;
  }
  // Inverse of across and along: p = 205 and q = 100 lead back to (199, 109), one pixel short of
  // (200, 110) through truncation.
  const int64_t d = a * a + e * e;
  auto point = [&](int64_t p, int64_t q) {
    return Zel::tagPOINT{a * (a * p - e * q) / d, a * (a * q + e * p) / d};
  };
  const Zel::tagPOINT box1[4] = {point(along_min, across_max), point(along_max, across_max),
                                 point(along_max, across_min), point(along_min, across_min)};
  const Zel::tagPOINT box2[4] = {point(along_min_all, across_max), point(along_max_all, across_max),
                                 point(along_max_all, across_min), point(along_min_all, across_min)};
  Zel::tagPOINT out[4];
  compare_points_result(box1, box2, m_common.ydpi * 1000 / 25400, out);

  // The boxes run from the bottom-left corner. For a slant running down the page the order shifts
  // by one, so that P0 becomes the top-left corner. In both orders P0 is on the left, P2 on the
  // right, P1 at the bottom and P3 at the top.
  if (m_slant.x > m_slant.y) {
    for (int i = 0; i < 4; ++i) m_points[i] = out[i];
  } else {
    m_points[1] = out[0];
    m_points[2] = out[1];
    m_points[3] = out[2];
    m_points[0] = out[3];
  }
  // Kept before the margin is applied, so that check_document_line measures against the found
  // edges and not the inset ones.
  m_kept[0] = m_points[0];
  m_kept[1] = m_top_slant ? m_points[3] : m_points[1];
  m_kept[2] = m_points[2];

  const int64_t r = SlantLength(m_slant);
  const int64_t m = m_corner_margin;
  if (r == 0) {
    unslanted_points(false);
    return;
  }
  if (m == 0) return;
  const int64_t x = m_slant.x, y = m_slant.y;
  auto move = [&](Zel::tagPOINT& p, int64_t dx, int64_t dy) {
    p.x += m * dx / r;
    p.y += m * dy / r;
  };
  // Each offset combines the slant with its perpendicular: one margin in from the sides and the
  // top, two from the bottom. With y tiny against x and a margin of 11, P0 moves by about (11,
  // -22).
  if (x > y) {
    move(m_points[0], x + 2 * y, y - 2 * x);
    move(m_points[1], 2 * y - x, -2 * x - y);
    move(m_points[2], -x - y, x - y);
    move(m_points[3], x - y, x + y);
  } else {
    move(m_points[0], x + y, y - x);
    move(m_points[1], y - 2 * x, -x - 2 * y);
    move(m_points[2], -2 * x - y, x - 2 * y);
    move(m_points[3], x - y, x + y);
  }
}

// Unites box1 with box2 after drawing box2 inwards by len on each side. The wider extent therefore
// counts only where it exceeds the chosen one by more than about 1 mm.
void CDetectSize3::compare_points_result(const Zel::tagPOINT* box1, const Zel::tagPOINT* box2,
                                         int64_t len, Zel::tagPOINT* out) {
  const Zel::tagPOINT turned = Turned(m_slant);
  const int64_t t = turned.x, u = turned.y;
  const int64_t r = SlantLength(m_slant);
  Zel::tagPOINT moved[4] = {box2[0], box2[1], box2[2], box2[3]};
  // Below 26 dpi 1 mm is no line: the border extent is taken as it is.
  if (len > 0 && r > 0) {
    moved[0].x += len * (u + t) / r;
    moved[0].y += len * (u - t) / r;
    moved[1].x += len * (u - t) / r;
    moved[1].y += -len * (u + t) / r;
    moved[2].x += -len * (u + t) / r;
    moved[2].y += -len * (u - t) / r;
    moved[3].x += -len * (u - t) / r;
    moved[3].y += len * (u + t) / r;
  }
  int64_t along_min = INT64_MAX, along_max = INT64_MIN, across_min = INT64_MAX, across_max = INT64_MIN;
  auto take = [&](const Zel::tagPOINT& p) {
    // The same axes as in calc_points; back undoes them. Taking extremes here keeps the united box
    // parallel to the slant.
    const int64_t al = (t * p.x + u * p.y) / t;
    const int64_t ac = (t * p.y - u * p.x) / t;
    along_min = std::min(along_min, al);
    along_max = std::max(along_max, al);
    across_min = std::min(across_min, ac);
    across_max = std::max(across_max, ac);
  };
  for (int i = 0; i < 4; ++i) {
    take(box1[i]);
    take(moved[i]);
  }
  const int64_t d = t * t + u * u;
  auto back = [&](int64_t p, int64_t q) {
    return Zel::tagPOINT{t * (t * p - u * q) / d, t * (u * p + t * q) / d};
  };
  out[0] = back(along_min, across_max);
  out[1] = back(along_max, across_max);
  out[2] = back(along_max, across_min);
  out[3] = back(along_min, across_min);
}

// Undoes revise_resolution for the corners, slant and rectangle; at 300 x 200 dpi x = 1000 becomes
// 1500. The profiles and m_kept stay at the common resolution, so check_document_line must compare
// them only with each other.
void CDetectSize3::revise_datas() {
  const int64_t xres = m_page.xdpi, yres = m_page.ydpi;
  if (xres != 0 && yres != 0 && xres != yres) {
    if (yres < xres) {
      for (auto& p : m_points) p.x = p.x * xres / yres;
      m_slant.x = m_slant.x * xres / yres;
      m_left = m_left * xres / yres;
      m_right = m_right * xres / yres;
    } else {
      for (auto& p : m_points) p.y = p.y * yres / xres;
      m_slant.y = m_slant.y * yres / xres;
      m_bottom = m_bottom * yres / xres;
      m_top = m_top * yres / xres;
    }
  }
  m_common = m_page;
}

void CDetectSize3::make_result(tagDETECTSIZEINFO& info) {
  revise_datas();
  const int64_t one_mm = m_page.xdpi * 1000 / 25400;
  const int64_t n = m_calc.gap();
  const int64_t count = m_calc.count();
  for (int i = 0; i < 4; ++i) info.points[i] = m_points[i];
  info.slant = m_slant;
  // The sides lie at most 1 mm inside the found extent and never cut off P0 or P2. With m_left =
  // 100 at 300 dpi and P0 at 105, min(111, 105) gives 105.
  info.left = std::max<int64_t>(0, std::min(m_left + one_mm, m_points[0].x));
  info.right = std::min(m_page.width, std::max(m_right - one_mm, m_points[2].x));
  // Near the last compared line the measured bottom is replaced by the corner. With count = 3500
  // and n = 17, P1 at 3480 keeps m_bottom; P1 at 3490 and m_bottom at 3470 give 3490. The top
  // below mirrors this.
  if (m_points[1].y + n <= count) {
    info.bottom = m_bottom;
  } else if (!m_option.shadow_top && m_bottom + 2 * n < count) {
    info.bottom = m_bottom;
  } else {
    info.bottom = std::min(m_points[1].y, count);
  }
  if (m_points[3].y >= n) {
    info.top = m_top;
  } else if (m_option.shadow_top && m_top + 2 * n > 0) {
    info.top = m_top;
  } else {
    info.top = std::max<int64_t>(0, m_points[3].y);
  }
  revise_result(info);
}

// A failed check has already replaced the record, so the remaining ones are skipped; they would
// judge the substitute rectangle.
void CDetectSize3::revise_result(tagDETECTSIZEINFO& info) {
  if (!check_inner_error(info)) return;
  if (!check_image_length(info)) return;
  if (!check_sensor_pos(info)) return;
  check_document_line(info);
}

// Tests that no pair of opposite corners has changed places, using the corner order that belongs
// to the slant. Equal coordinates pass.
bool CDetectSize3::check_inner_error(tagDETECTSIZEINFO& info) {
  const Zel::tagPOINT* p = info.points;
  bool ok;
  if (info.slant.x >= info.slant.y) {
    ok = p[3].y <= p[0].y && p[2].y <= p[1].y && p[0].x <= p[1].x && p[3].x <= p[2].x;
  } else {
    ok = p[0].y <= p[1].y && p[3].y <= p[2].y && p[1].x <= p[2].x && p[0].x <= p[3].x;
  }
  if (!ok) roll_back_result(info);
  return ok;
}

bool CDetectSize3::check_image_length(tagDETECTSIZEINFO& info) {
  const int64_t count = m_calc.count();
  const int64_t avail = count - m_option.top_margin - m_calc.gap();
  const int64_t tolerance = m_option.length_tolerance;
  // A stated page length that does not fit into the compared lines makes the measured rectangle
  // unusable.
  if (m_option.page_length != 0 && m_option.page_length > avail) {
    roll_back_result(info);
    return false;
  }
  // The sheet may fall short of the available lines by the tolerance plus 10 mm. With 3423 lines
  // available at 300 dpi and no tolerance, 3305 is the shortest height accepted.
  if (info.bottom - info.top < avail - (tolerance + m_page.ydpi * 10000 / 25400)) {
    roll_back_result(info);
    return false;
  }
  // A slant that does not come from the top edge is accepted only with a tolerance of at least 5
  // mm, 59 lines at 300 dpi.
  if (m_top_slant) return true;
  if (tolerance >= m_page.ydpi * 5000 / 25400) return true;
  roll_back_result(info);
  return false;
}

bool CDetectSize3::check_sensor_pos(tagDETECTSIZEINFO& info) {
  const Zel::tagPOINT sensors[2] = {m_option.check1, m_option.check2};
  // One negative coordinate switches the whole check off, not just its own point.
  for (const auto& s : sensors) {
    if (s.x < 0 || s.y < 0) return true;
  }
  const Zel::tagPOINT* p = info.points;
  for (const auto& s : sensors) {
    // P3 joins the two edges that can face the point, so its column decides which of them is
    // evaluated. One point within the limit is enough to pass.
    const int64_t expected = p[3].x >= s.x ? LineAt(p[3], p[0], s.x) : LineAt(p[3], p[2], s.x);
    if (std::llabs(s.y - expected) <= m_ten_mm) return true;
  }
  if (m_option.shadow_top) {
    roll_back_result(info);
  } else {
    roll_back_slant_result(info);
  }
  return false;
}

// Compares the profile that gave the slant with the two edges meeting in m_kept[1], and fails when
// at least half of its span lies more than m_ten_mm away.
bool CDetectSize3::check_document_line(tagDETECTSIZEINFO& info) {
  const int index = m_top_slant ? top_index() : bottom_index();
  const auto& profile = m_edges[index];
  const int64_t first = FirstValid(profile);
  const int64_t last = LastValid(profile);
  if (first < 0) return true;
  int64_t deviations = 0;
  for (int64_t k = first; k < last; ++k) {
    const int64_t v = profile[static_cast<size_t>(k)];
    if (v == -1) continue;
    const int64_t expected = k < m_kept[1].x ? LineAt(m_kept[1], m_kept[0], k) : LineAt(m_kept[1], m_kept[2], k);
    if (std::llabs(v - expected) > m_ten_mm) ++deviations;
  }
  // For columns 100 to 2100, 999 deviations pass and 1000 fail. Gaps count in the span but not as
  // deviations. A profile of a single column fails, as 0 is not above 0.
  if ((last - first) / 2 > deviations) return true;
  if (index == 4) {
    roll_back_slant_result(info);
  } else {
    roll_back_result(info);
  }
  return false;
}

// Needed after every change of the rectangle, since the corners, m_slant and m_points must
// describe the same upright sheet.
void CDetectSize3::rebuild_points(tagDETECTSIZEINFO& info) {
  info.points[0] = {info.left, info.bottom};
  info.points[1] = {info.right, info.bottom};
  info.points[2] = {info.right, info.top};
  info.points[3] = {info.left, info.top};
  m_slant = info.slant;
  for (int i = 0; i < 4; ++i) m_points[i] = info.points[i];
}

// Discards all measurements for a rectangle made of the margins and the compared lines. Negative
// left and top margins count as 0; a negative right margin repeats the left one, so width 2550
// with left 30 ends at 2520.
void CDetectSize3::roll_back_result(tagDETECTSIZEINFO& info) {
  info.slant = {1, 0};
  info.left = std::max<int64_t>(m_option.left_margin, 0);
  info.top = std::max<int64_t>(m_option.top_margin, 0);
  info.right = m_option.right_margin >= 0 ? m_page.width - m_option.right_margin : m_page.width - info.left;
  info.bottom = m_calc.count();
  rebuild_points(info);
}

// The milder roll-back: it drops the skew and extends only the end that gave the slant, to the top
// margin or the last compared line, keeping the other sides as measured.
void CDetectSize3::roll_back_slant_result(tagDETECTSIZEINFO& info) {
  info.slant = {1, 0};
  if (m_top_slant) {
    info.top = std::min(info.top, m_option.top_margin);
  } else {
    info.bottom = std::max(info.bottom, m_calc.count());
  }
  info.left = std::max<int64_t>(info.left, 0);
  if (info.right < 0) info.right = m_page.width - info.left;
  if (info.top < 0) info.top = 0;
  rebuild_points(info);
}

void AssignSheetCorners(const Zel::tagPOINT (&points)[4], const Zel::tagPOINT& slant, int64_t xres,
                        int64_t yres, Zel::tagPOINT (&named)[4]) {
  // At 300 x 200 dpi the slant (120, 100) has the larger x in pixels, yet 24000 < 30000, so it
  // runs down the page. This matches calc_points, which saw it as (80, 100) at the common
  // resolution.
  if (slant.x * yres < slant.y * xres) {
    named[0] = points[0];
    named[1] = points[3];
    named[2] = points[1];
    named[3] = points[2];
  } else {
    named[0] = points[3];
    named[1] = points[2];
    named[2] = points[0];
    named[3] = points[1];
  }
}
