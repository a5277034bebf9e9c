/*
 * Turns image lines into four edge profiles, and those into a direction, a rectangle and four
 * corners. Initialize sizes the per-column profiles and fixes the margin and resolutions; Image,
 * or ColorLine for a single line, then passes each line through AddAllocate and RunRule, which
 * work at index m_lines before the line is counted. Calc copies what was fed, so it can run again
 * after more lines; CalcSlant cleans those copies in place before CalcRect and CalcFourPoint read
 * them. GetResult hands out what the last Calc left. In the profiles, -1 means no edge.
 */
#include "zelip/src/detect/side_edge.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "zelip/src/detect/slant_functions.h"

namespace {

constexpr int kInvalid = static_cast<int>(ZELIP_E_INVALID_ARG);

// The longest chord of a profile's outer outline as (dindex, dvalue).
bool OutlineDirection(const std::vector<int64_t>& v, bool smaller, int64_t margin, Zel::tagPOINT& dir) {
  int64_t first = FirstValid(v), last = LastValid(v);
  if (first < 0 || first >= last) return false;
  // The profile's ends lie near the sheet's corners, so they are cut off if something remains
  // between them. The new ends may fall in a gap and then move inward to valid entries. A profile
  // too short for the cut keeps its full range.
  if (first + margin < last - margin) {
    first += margin;
    last -= margin;
    while (first < last && v[static_cast<size_t>(first)] == -1) ++first;
    while (last > first && v[static_cast<size_t>(last)] == -1) --last;
  }
  IndexList outline;
  int64_t apex = 0;
  // Gaps inside the range need no care here: the contact search skips negative entries, so only
  // the two ends had to be valid.
  get_outline_ex(v.data(), first, last, outline, &apex, smaller);
  if (outline.size() < 2) return false;
  size_t best = 1;
  // Chords are compared by index distance alone: outline 0, 10, 90, 100 picks the chord from 10 to
  // 90 with di = 80. On a tie the earlier chord stays.
  for (size_t i = 2; i < outline.size(); ++i) {
    if (outline[i] - outline[i - 1] > outline[best] - outline[best - 1]) best = i;
  }
  const int64_t di = outline[best] - outline[best - 1];
  // Moving inward over gaps can bring both ends to the same entry, which leaves a chord of no
  // length and no direction.
  if (di <= 0) return false;
  dir = {di, v[static_cast<size_t>(outline[best])] - v[static_cast<size_t>(outline[best - 1])]};
  return true;
}

// Squared cosine of the angle between a and b, scaled by 2^20.
int64_t SquaredCosine(const Zel::tagPOINT& a, const Zel::tagPOINT& b, bool b_first) {
  // 128 bits, because the squared dot product times 1024 can pass the range of int64_t.
  const __int128 dot = static_cast<__int128>(a.x) * b.x + static_cast<__int128>(a.y) * b.y;
  const __int128 la = static_cast<__int128>(a.x) * a.x + static_cast<__int128>(a.y) * a.y;
  const __int128 lb = static_cast<__int128>(b.x) * b.x + static_cast<__int128>(b.y) * b.y;
  if (la == 0 || lb == 0) return INT64_MAX;  // no direction: never a right angle
  if (b_first) return static_cast<int64_t>(dot * dot * 1024 / lb * 1024 / la);
  // The factor 2^20 is applied as 1024 before each division, to keep digits in integer arithmetic.
  // For (100, 1) and (1, 20) the dot is 120: 14400 * 1024 / 10001 = 1474, then 1474 * 1024 / 401 =
  // 3764.
  __int128 first = dot * dot * 1024 / la;
  if (first > INT32_MAX) first = INT32_MAX;
  return static_cast<int64_t>(first * 1024 / lb);
}

}  // namespace

bool SelectSlantFromSquare(const Zel::tagPOINT (&v)[4], Zel::tagPOINT& slant) {
  int64_t cosines[4];
  int64_t dots[4];
  // Entry i belongs to edges i and i + 1, wrapping round: top-left, left-bottom, bottom-right,
  // right-top. In a rectangle each of these pairs meets at a right angle, so a small cosine means
  // both edges can be relied on.
  for (int i = 0; i < 4; ++i) {
    const Zel::tagPOINT& a = v[i];
    const Zel::tagPOINT& b = v[(i + 1) % 4];
    cosines[i] = SquaredCosine(a, b, i == 1);
    dots[i] = a.x * b.x + a.y * b.y;
  }
  int smallest = 0;
  for (int i = 1; i < 4; ++i) {
    if (cosines[i] < cosines[smallest]) smallest = i;
  }
  // 28156 / 2^20 is a squared cosine of about 0.027, so the best pair must be within about 9.4
  // degrees of a right angle. The first edge of that pair is the answer.
  if (cosines[smallest] < 28156) {
    slant = v[smallest];
    return true;
  }
  // No pair is square enough, so the signs decide. An edge is chosen only if its dot products with
  // both neighbours are non-negative: edge 2, for example, needs d12 and d23. With d01 and d23
  // both negative no edge can qualify, since each edge belongs to one of those two pairs.
  const bool d01 = dots[0] >= 0, d12 = dots[1] >= 0, d23 = dots[2] >= 0, d30 = dots[3] >= 0;
  int chosen = -1;
  if (!d01) {
    if (!d23) chosen = -1;
    else if (d12) chosen = 2;
    else chosen = d30 ? 3 : -1;
  } else if (d12) {
    chosen = 1;
  } else if (!d23) {
    chosen = d30 ? 0 : -1;
  } else {
    chosen = d30 ? 3 : -1;
  }
  if (chosen < 0) return false;
  slant = v[chosen];
  return true;
}

// Drops the fed data and the results but keeps the options, width and resolutions. The column
// profiles are empty afterwards, so Initialize must run again before more lines are fed.
void CDetectSlantAndSize_SideEdge::Release() {
  for (EdgeBlock& block : m_left_blocks) block.reset();
  for (EdgeBlock& block : m_right_blocks) block.reset();
  m_wl.clear();
  m_wr.clear();
  m_top_raw.clear();
  m_bottom_raw.clear();
  m_counter.clear();
  m_top.clear();
  m_bottom.clear();
  m_lines = 0;
  m_slant = {0, 0};
  for (auto& r : m_rect) r = 0;
  for (auto& p : m_points) p = {0, 0};
}

int CDetectSlantAndSize_SideEdge::Initialize(const tagZELIMAGEINFO* image, const tagOPTION* option) {
  // Released before the checks, so a rejected call also leaves no data from an earlier page.
  Release();
  if (image == nullptr || option == nullptr) return kInvalid;
  if (image->lBps != 8 || image->lWidth <= 0 || image->lXResolution == 0 || image->lYResolution == 0 ||
      image->lBps * image->lSpp < 8) {
    return kInvalid;
  }
  // A caller's shorter record fills only its own bytes; the fields beyond it stay zero. The kept
  // size is then set to the full 128 bytes.
  m_option = tagOPTION{};
  std::memcpy(&m_option, option, std::min<uint32_t>(option->size, kKeptOption));
  m_option.size = kKeptOption;
  m_width = image->lWidth;
  m_bps = image->lBps;
  m_spp = image->lSpp;
  m_order = image->dwRGBOrder;
  m_xres = image->lXResolution;
  m_yres = image->lYResolution;
  // Micrometres to pixels, 25400 to the inch, rounded down: a margin of 1000 at 300 dpi is 300000
  // / 25400 = 11 pixels.
  m_margin_px = m_option.side_margin * m_xres / 25400;
  m_top_raw.assign(static_cast<size_t>(m_width), -1);
  m_bottom_raw.assign(static_cast<size_t>(m_width), -1);
  m_counter.assign(static_cast<size_t>(m_width), 0);
  return 0;
}

int CDetectSlantAndSize_SideEdge::Image(const tagZELIMAGEINFO* band) {
  if (band == nullptr || band->lBps != 8) return kInvalid;
  if (band->lHeight <= 0) return 0;
  if (band->lpImage == nullptr || band->lWidth != m_width || band->lSpp != m_spp) return kInvalid;
  m_sync = band->lSync;
  // In line order a row is lSpp separate sample lines of lSync bytes, so the margin counts bytes
  // of one sample and the next row is lSpp lines on. In pixel order both the margin and the row
  // step cover whole pixels. Line uses the order kept by Initialize, so bands must have that same
  // order.
  const bool line_order = band->dwRGBOrder == 1;
  const int64_t start = line_order ? m_margin_px : m_margin_px * m_spp;
  const int64_t next = line_order ? band->lSync * m_spp : band->lSync;
  for (int64_t y = 0; y < band->lHeight; ++y) {
    // A failure stops the band, but the lines before it stay fed and counted.
    const int code = Line(band->lpImage + y * next + start);
    if (code != 0) return code;
  }
  return 0;
}

// The current line's blocks, made on its block's first line.
int CDetectSlantAndSize_SideEdge::AddAllocate() {
  if (m_lines >= kMaxLines) return kInvalid;
  const size_t index = static_cast<size_t>(m_lines / kBlockLines);
  for (EdgeTable* table : {&m_left_blocks, &m_right_blocks}) {
    EdgeBlock& block = (*table)[index];
    // Both tables are checked on every line. If the right block could not be made, a later call
    // finds the left one present and only tries the right again.
    if (block) continue;
    block.reset(new (std::nothrow) int64_t[kBlockLines]);
    if (!block) return static_cast<int>(ZELIP_E_OUT_OF_MEMORY);
    // A line without edges writes nothing to its entry, so the -1 has to be there beforehand.
    std::fill(block.get(), block.get() + kBlockLines, -1);
  }
  return 0;
}

int CDetectSlantAndSize_SideEdge::Line(const unsigned char* line) {
  const int code = AddAllocate();
  if (code != 0) return code;
  if (m_spp == 1) {
    RunRule(line, 0, 1, Rule::kGray);
  } else if (m_spp == 3) {
    if (m_order == 1) RunRule(line, m_sync, 1, Rule::kAnySample);
    else RunRule(line, 1, 3, Rule::kAnySample);
  } else {
    return kInvalid;
  }
  // Counted only after RunRule, which uses m_lines as the index of the current line.
  ++m_lines;
  return 0;
}

int CDetectSlantAndSize_SideEdge::ColorLine(const unsigned char* line) {
  if (line == nullptr || m_spp != 3 || m_order == 1) return kInvalid;
  const int code = AddAllocate();
  if (code != 0) return code;
  RunRule(line, 1, 3, Rule::kSecondSample);
  ++m_lines;
  return 0;
}

const CDetectSlantAndSize_SideEdge::EdgeTable& CDetectSlantAndSize_SideEdge::GetEdgePointCore(bool left) const {
  return left ? m_left_blocks : m_right_blocks;
}

// One line: the sheet's first and last column and the columns' runs. For
// colour, `plane` is the distance between a pixel's samples and `step` the
// distance between pixels.
void CDetectSlantAndSize_SideEdge::RunRule(const unsigned char* line, int64_t plane, int64_t step, Rule rule) {
  // Index 0 of `line` is image column m, since the caller has already skipped the left margin; n
  // is the number of pixels between the margins.
  const int64_t m = m_margin_px;
  const int64_t n = m_width - 2 * m;
  const int64_t T = m_option.threshold;
  const int64_t r = m_option.worm_size * m_xres / 25400;
  const bool colour = rule != Rule::kGray;
  auto bright = [&](int64_t i) {
    const unsigned char* p = line + i * step;
    switch (rule) {
      case Rule::kGray: return p[0] > T;
      case Rule::kSecondSample: return p[plane] >= T;
      case Rule::kAnySample: break;
    }
    return p[0] >= T || p[plane] >= T || p[2 * plane] >= T;
  };
  int64_t e = -1, f = -1, j = 0, count = 0;
  // The first bright run longer than r gives the left edge. With r = 2 and a run starting at index
  // 10, gray stops at j = 13 with count 3 and e = m + 10, the run's first column. Colour counts
  // the current pixel first, stops at j = 12 and gets e = m + 9, one column outside the run, held
  // at 0 or more.
  for (j = 0; j < n; ++j) {
    if (!bright(j)) {
      count = 0;
      continue;
    }
    if (colour) {
      if (++count > r) {
        e = std::max<int64_t>(0, m + j - count);
        break;
      }
    } else if (count > r) {
      e = m + j - count;
      break;
    } else {
      ++count;
    }
  }
  // Without a long enough run the line keeps its -1 entries and ends the vertical run of each
  // column, even where single pixels are bright.
  if (e == -1) {
    std::fill(m_counter.begin(), m_counter.begin() + std::max<int64_t>(0, std::min(n, m_width)), 0);
    return;
  }
  count = 0;
  // The scan from the right stops before j, where the left run was confirmed, so the two edges
  // need separate bright pixels. A narrow bright strip can therefore give a left edge but leave f
  // at -1.
  for (int64_t k = n - 1; k > j; --k) {
    if (!bright(k)) {
      count = 0;
      continue;
    }
    if (colour) {
      if (++count > r) {
        f = std::min(m + k + count, n - 1);
        break;
      }
    } else if (count > r) {
      f = m + k + count;
      break;
    } else {
      ++count;
    }
  }
  // Both edges are stored or neither is, so Calc can test the left one alone before the profiles
  // are cleaned.
  if (e < f) {
    const size_t block = static_cast<size_t>(m_lines / kBlockLines);
    const size_t entry = static_cast<size_t>(m_lines % kBlockLines);
    m_left_blocks[block][entry] = e;
    m_right_blocks[block][entry] = f;
  }
  if (2 * m >= n) return;
  const int64_t runs = m_option.worm_size * m_yres / 25400;
  for (int64_t c = m; c < m + (n - 2 * m); ++c) {
    int64_t& counter = m_counter[static_cast<size_t>(c)];
    if (bright(c - m)) {
      if (++counter > runs) {
        int64_t& top = m_top_raw[static_cast<size_t>(c)];
        if (top == -1) top = std::max<int64_t>(m_lines - counter, 0);
        m_bottom_raw[static_cast<size_t>(c)] = m_lines;
      }
    } else {
      counter = 0;
    }
  }
}

int CDetectSlantAndSize_SideEdge::Calc(const tagOPTION*) {
  // Each result starts again from the fed profiles.
  try {
    CombineEdge();
    m_top = m_top_raw;
    m_bottom = m_bottom_raw;
  } catch (const std::bad_alloc&) {
    return static_cast<int>(ZELIP_E_OUT_OF_MEMORY);
  }
  const int64_t worm = m_option.worm_size * m_xres / 25400;
  // Lines whose two edges are closer than the shortest accepted run are treated as having no
  // sheet.
  for (size_t i = 0; i < m_wl.size(); ++i) {
    if (m_wl[i] != -1 && m_wr[i] - m_wl[i] < worm) m_wl[i] = m_wr[i] = -1;
  }
  const bool found = CalcSlant();
  // Runs after CalcSlant because it reads the profiles that step has smoothed and filtered, and it
  // is needed even when no direction was found.
  CalcRect();
  // No direction is not an error: the sheet counts as level and its corners are those of the
  // rectangle.
  if (!found) {
    m_slant = {1, 0};
    SetFourPointFromRect();
    return 0;
  }
  return CalcFourPoint();
}

// Contiguous left and right profiles of the fed lines.
void CDetectSlantAndSize_SideEdge::CombineEdge() {
  m_wl.assign(static_cast<size_t>(m_lines), -1);
  m_wr.assign(static_cast<size_t>(m_lines), -1);
  for (int64_t l = 0; l < m_lines; ++l) {
    const size_t block = static_cast<size_t>(l / kBlockLines), entry = static_cast<size_t>(l % kBlockLines);
    m_wl[static_cast<size_t>(l)] = m_left_blocks[block][entry];
    m_wr[static_cast<size_t>(l)] = m_right_blocks[block][entry];
  }
}

bool CDetectSlantAndSize_SideEdge::CalcSlant() {
  // Placeholder that stays only on failure, where Calc replaces it with (1, 0).
  m_slant = {-1, 0};
  std::vector<int64_t>* profiles[4] = {&m_top, &m_wl, &m_bottom, &m_wr};  // top, left, bottom, right
  for (int i = 0; i < 4; ++i) {
    std::vector<int64_t>& v = *profiles[i];
    const int64_t first = FirstValid(v), last = LastValid(v);
    if (first < 0 || first >= last) return false;
    const bool sides = i == 1 || i == 3;
    // The median runs over about 1 mm. An even window leaves the profile as it is. Gaps take part
    // as -1, so a short gap is closed and a lone edge within a gap disappears.
    revise_median_ex2(v.data() + first, last - first, (sides ? m_xres : m_yres) * 1000 / 25400);
    // Runs of about 10 mm or less are erased: at 300 dpi, 118 entries or fewer.
    filtering_edge_data(v.data(), static_cast<int64_t>(v.size()),
                        static_cast<uint64_t>((sides ? m_xres : m_yres) * 10000 / 25400));
  }
  Zel::tagPOINT dirs[4];
  for (int i = 0; i < 4; ++i) {
    const bool sides = i == 1 || i == 3;
    const bool smaller = i < 2;
    Zel::tagPOINT d;
    // About 5 mm is cut from each end. For top and left the outer side of the sheet has the
    // smaller values, for bottom and right the larger.
    if (!OutlineDirection(*profiles[i], smaller, (sides ? m_yres : m_xres) * 10000 / 50800, d)) return false;
    // Side profiles are indexed by line and hold columns, so their chords are swapped to put x
    // across and y down.
    dirs[i] = sides ? Zel::tagPOINT{d.y, d.x} : d;
  }
  // Scales the coarser axis up to the finer one, so that angles are true. At 600 by 300 dpi each y
  // is doubled.
  for (auto& d : dirs) {
    if (m_yres < m_xres) d.y = m_xres * d.y / m_yres;
    else if (m_xres < m_yres) d.x = m_yres * d.x / m_xres;
  }
  Zel::tagPOINT v{0, 0};
  const bool picked = SelectSlantFromSquare(dirs, v);
  if (!picked || (v.x == 0 && v.y == 0)) {
    // The direction of the longest edge.
    const Zel::tagPOINT& first = dirs[1].y > dirs[0].x ? dirs[1] : dirs[0];
    const int64_t first_extent = std::max(dirs[0].x, dirs[1].y);
    const Zel::tagPOINT& second = dirs[3].y > dirs[2].x ? dirs[3] : dirs[2];
    const int64_t second_extent = std::max(dirs[2].x, dirs[3].y);
    // Each pair offers its longer edge, sides measured by y and the others by x. On equal extents
    // the top and left pair wins.
    v = second_extent > first_extent ? second : first;
  }
  // Both components non-negative: along the top edge, or down the left one.
  if (v.x < 0) {
    v = {v.y, -v.x};
    if (v.x == 0) v = {v.y, 0};
  } else if (v.y < 0) {
    v = {-v.y, v.x};
  } else if (v.x == 0) {
    v = {std::llabs(v.y), 0};
  }
  m_slant = v;
  return true;
}

void CDetectSlantAndSize_SideEdge::CalcRect() {
  const int64_t mm_lines = m_yres * 1000 / 25400, mm_cols = m_xres * 1000 / 25400;
  // The limits start reversed, so a profile with no usable entry fails the size test below and the
  // whole image becomes the rectangle.
  int64_t left = m_width, bottom = 0, right = 0, top = m_lines;
  const int64_t l0 = FirstValid(m_wl), l1 = LastValid(m_wl);
  if (l0 >= 0) {
    for (int64_t y = l0 + mm_lines; y < l1 - mm_lines; ++y) {
      const int64_t a = m_wl[static_cast<size_t>(y)], b = m_wr[static_cast<size_t>(y)];
      if (a != -1) left = std::min(left, a);
      // No test for -1 is needed: right starts at 0, and a missing edge cannot raise it.
      right = std::max(right, b);
    }
  }
  const int64_t c0 = FirstValid(m_top), c1 = LastValid(m_top);
  if (c0 >= 0) {
    for (int64_t x = c0 + mm_cols; x < c1 - mm_cols; ++x) {
      const int64_t a = m_top[static_cast<size_t>(x)], b = m_bottom[static_cast<size_t>(x)];
      if (a != -1) top = std::min(top, a);
      bottom = std::max(bottom, b);
    }
  }
  // A sheet must measure more than about 10 mm both ways to be accepted.
  if (!(right - left > m_yres * 10000 / 25400 && bottom - top > m_xres * 10000 / 25400)) {
    left = 0;
    bottom = m_lines;
    right = m_width;
    top = 0;
  }
  m_rect[0] = left;
  m_rect[1] = bottom;
  m_rect[2] = right;
  m_rect[3] = top;
}

void CDetectSlantAndSize_SideEdge::SetFourPointFromRect() {
  const int64_t left = m_rect[0], bottom = m_rect[1], right = m_rect[2], top = m_rect[3];
  m_points[0] = {left, bottom};
  m_points[1] = {right, bottom};
  m_points[2] = {right, top};
  m_points[3] = {left, top};
}

int CDetectSlantAndSize_SideEdge::CalcFourPoint() {
  int64_t x = m_slant.x, y = m_slant.y;
  // A level sheet is its rectangle, and the divisions below need both parts to be nonzero.
  if (x == 0 || y == 0) {
    SetFourPointFromRect();
    return 0;
  }
  if (x < 0) {
    const int64_t t = x;
    x = y;
    y = -t;
  }
  const int64_t mm_lines = m_yres * 1000 / 25400, mm_cols = m_xres * 1000 / 25400;
  int64_t left = m_rect[0] + mm_cols, right = m_rect[2] - mm_cols;
  int64_t top = m_rect[3] + mm_lines, bottom = m_rect[1] - mm_lines;
  if (!(left <= right && bottom >= top)) {
    left = m_rect[0], right = m_rect[2], top = m_rect[3], bottom = m_rect[1];
  }
  Zel::tagPOINT A{x, y}, B{x, y};
  // m_slant is in units of the finer resolution, while columns and lines are pixels. A / B carries
  // the correction: slant (200, 20) at 600 by 300 dpi gives A = (100, 10), so one line shifts u by
  // 20 / 100 of a column, twice the plain slope, as a line is two columns tall.
  if (m_yres < m_xres) A = {x * m_yres / m_xres, y * m_yres / m_xres};
  else if (m_yres > m_xres) B = {x * m_xres / m_yres, y * m_xres / m_yres};
  if (A.x == 0 || A.y == 0 || B.x == 0 || B.y == 0) {
    SetFourPointFromRect();
    return 0;
  }
  int64_t u_min = INT32_MAX, u_max = INT32_MIN, v_min = INT32_MAX, v_max = INT32_MIN;
  auto project = [&](int64_t c, int64_t l, bool low) {
    const int64_t u = c + B.y * l / A.x;
    const int64_t v = c - B.x * l / A.y;
    // With both slant parts positive, the left profile follows the left edge and then the bottom
    // one, which gives the lowest u and v. The right profile follows the top edge and then the
    // right one, which gives the highest.
    if (low) {
      u_min = std::min(u_min, u);
      v_min = std::min(v_min, v);
    } else {
      u_max = std::max(u_max, u);
      v_max = std::max(v_max, v);
    }
  };
  for (int64_t l = std::max<int64_t>(top, 0); l < bottom && l < static_cast<int64_t>(m_wl.size()); ++l) {
    const size_t i = static_cast<size_t>(l);
    if (m_wl[i] != -1) project(m_wl[i], l, true);
    if (m_wr[i] != -1) project(m_wr[i], l, false);
  }
  for (int64_t c = std::max<int64_t>(left, 0); c < right && c < m_width; ++c) {
    const size_t i = static_cast<size_t>(c);
    if (m_top[i] != -1) project(c, m_top[i], true);
    if (m_bottom[i] != -1) project(c, m_bottom[i], false);
  }
  const int64_t D = A.x * B.x + A.y * B.y;
  auto corner = [&](int64_t u, int64_t v) -> Zel::tagPOINT {
    if (D == 0) return {0, 0};
    return {(A.x * B.x * u + A.y * B.y * v) / D, (u - v) * A.x * A.y / D};
  };
  m_points[0] = corner(u_min, v_min);
  m_points[1] = corner(u_max, v_min);
  m_points[2] = corner(u_max, v_max);
  m_points[3] = corner(u_min, v_max);
  return 0;
}

int CDetectSlantAndSize_SideEdge::GetInformation(tagOPTION* option) const {
  if (option == nullptr) return kInvalid;
  // The copy overwrites the caller's size field with 128, so it is saved here and put back.
  const uint32_t size = option->size;
  std::memcpy(option, &m_option, std::min<uint32_t>(size, kKeptOption));
  option->size = size;
  return 0;
}

int CDetectSlantAndSize_SideEdge::GetResult(Zel::tagRECT* rect, Zel::tagPOINT* slant, Zel::tagPOINT* points) const {
  // Each output is optional. `rect` receives the four 64-bit values as raw bytes, and `points`
  // must have room for four entries.
  if (rect != nullptr) std::memcpy(rect, m_rect, sizeof m_rect);
  if (slant != nullptr) *slant = m_slant;
  if (points != nullptr) {
    for (int i = 0; i < 4; ++i) points[i] = m_points[i];
  }
  return 0;
}
