// Single-side engine: initialisation, bands and the slant of the result step.
#include <algorithm>
#include <cmath>

#include "zelip/src/core/result.h"
#include "zelip/src/detect/detect_size3.h"
#include "zelip/src/detect/band_sample.h"
#include "zelip/src/detect/slant_functions.h"

namespace {

constexpr int kInvalid = static_cast<int>(ZELIP_E_INVALID_ARG);

}  // namespace

// The argument checks come before any assignment, so a call they reject leaves the former state
// intact. After them m_initialized stays false until m_calc accepts the view too, which makes
// piece and result refuse a half-prepared engine.
int CDetectSize3::Initialize(const CImg::tagIMGSET& view, const tagOPTION& option) {
  if (option.size != sizeof(tagOPTION) || view.xdpi < 1 || view.ydpi < 1) return kInvalid;
  // Lines are read one byte per pixel (8 bits) or three (24 bits).
  if (view.bpp != 8 && view.bpp != 24) return kInvalid;
  if (view.width <= 0) return kInvalid;
  m_initialized = false;
  m_result_taken = false;
  m_slant = {0, 0};
  m_left = m_bottom = m_right = m_top = 0;
  for (auto& p : m_points) p = {0, 0};
  for (auto& p : m_kept) p = {0, 0};
  m_agree = m_top_slant = false;
  // Each vector holds one line number per column, -1 meaning no edge. m_edge_data exposes the raw
  // buffers to search, so it must be set again whenever a vector is reassigned or swapped.
  for (int i = 0; i < 6; ++i) {
    m_edges[i].assign(static_cast<size_t>(view.width), -1);
    m_edge_data[i] = m_edges[i].data();
  }
  m_option = option;
  // 10 mm in columns: 300 dpi gives 30000 / 254 = 118. The 1 mm and 1.5 mm defaults below are
  // formed alike and give 11 and 17.
  m_ten_mm = view.xdpi * 100 / 254;
  m_corner_margin = option.corner_margin >= 0 ? option.corner_margin : view.xdpi * 10 / 254;
  if (m_option.longest_shadow <= 0) m_option.longest_shadow = view.ydpi * 15 / 254;
  if (m_option.darkness <= 0) m_option.darkness = 100;
  if (m_option.line_gap <= 0) m_option.line_gap = view.ydpi * 15 / 254;
  const uint8_t t0 = option.threshold0 >= 0 ? static_cast<uint8_t>(option.threshold0) : 10;
  const uint8_t t1 = option.threshold1 >= 0 ? static_cast<uint8_t>(option.threshold1) : 50;
  const int code = m_calc.initialize(view, t0, t1, m_option.line_gap, m_option.darkness,
                                     m_option.shadow_top, m_option.longest_shadow);
  if (code != 0) return code;
  m_page = view;
  m_page.img = nullptr;
  m_page.sync = 0;
  m_common = m_page;
  m_initialized = true;
  return 0;
}

int CDetectSize3::piece(const CImg::tagIMGSET& band) {
  if (!m_initialized) return kInvalid;
  if (band.width != m_page.width || band.bpp != m_page.bpp || band.pixelorder != m_page.pixelorder) {
    return kInvalid;
  }
  if (band.height > 0 && band.img == nullptr) return kInvalid;
  // The compared sample: the second one of colour pixels.
  for (int64_t y = 0; y < band.height; ++y) m_calc.search(FirstSample(band) + y * band.sync, m_edge_data);
  return m_calc.end();
}

int CDetectSize3::last(const CImg::tagIMGSET& band) {
  // An empty band counts as a normal end of page; the whole-page result relies on this, because
  // first has already taken every line.
  if (band.img == nullptr || band.height < 1) return 0;
  return piece(band);
}

int CDetectSize3::result(CImg::tagIMGSET& view, tagDETECTSIZEINFO& info, tagOPTION& option) {
  if (info.size != sizeof(tagDETECTSIZEINFO)) return kInvalid;
  int code = Initialize(view, option);
  if (code < 0) return code;
  code = first(view);
  if (code < 0) return code;
  const CImg::tagIMGSET empty{};
  code = last(empty);
  if (code < 0) return code;
  return result(info, option);
}

int CDetectSize3::result(tagDETECTSIZEINFO& info, tagOPTION& option) {
  if (!m_initialized) return kInvalid;
  // The steps change the edge vectors and the scaled lengths in place; each
  // result starts again from what the bands left.
  if (!m_result_taken) {
    // Vectors 4 and 5 are derived by the steps below, so only 0 to 3 need saving.
    for (int i = 0; i < 4; ++i) m_band_edges[i] = m_edges[i];
    m_band_ten_mm = m_ten_mm;
    m_band_corner_margin = m_corner_margin;
    m_result_taken = true;
  } else {
    for (int i = 0; i < 6; ++i) {
      // Vectors 4 and 5 return to -1 at the full column count, since revise_resolution may have
      // shortened them.
      if (i < 4) m_edges[i] = m_band_edges[i];
      else m_edges[i].assign(m_band_edges[0].size(), -1);
      m_edge_data[i] = m_edges[i].data();
    }
    m_ten_mm = m_band_ten_mm;
    m_corner_margin = m_band_corner_margin;
    m_common = m_page;
  }
  // The thresholds, the gap and shadow_top stay as Initialize got them, because the bands were
  // searched with those values.
  m_option.unused40 = option.unused40;
  m_option.page_length = option.page_length;
  m_option.length_tolerance = option.length_tolerance;
  m_option.top_margin = option.top_margin;
  m_option.left_margin = option.left_margin;
  m_option.right_margin = option.right_margin;
  m_slant = {0, 0};
  m_agree = m_top_slant = false;

  // The order matters: the profiles 5 and 4 are built at the common resolution, filtered, then
  // measured for slant and corners, and make_result scales the outcome back to page resolution.
  revise_resolution();
  revise_shadow_edge_data();
  revise_border_edge_data();
  remove_noize();
  calc_slant_and_rect();
  calc_points();
  make_result(info);
  return 0;
}

// Brings both axes to the lower of the two resolutions, so that a slope in pixels is a true angle
// for the steps that follow.
void CDetectSize3::revise_resolution() {
  const int64_t xres = m_page.xdpi, yres = m_page.ydpi;
  if (xres == 0 || yres == 0) return;
  if (yres < xres) {
    // With 300 x 200 dpi and 2400 columns, 1600 remain, and column 3 takes its entry from column 3
    // * 300 / 200 = 4.
    const int64_t width = yres * m_page.width / xres;
    for (int i = 0; i < 6; ++i) {
      std::vector<int64_t> resampled(static_cast<size_t>(width));
      for (int64_t k = 0; k < width; ++k) resampled[static_cast<size_t>(k)] = m_edges[i][static_cast<size_t>(k * xres / yres)];
      m_edges[i].swap(resampled);
      m_edge_data[i] = m_edges[i].data();
    }
    m_common.width = width;
    m_common.xdpi = yres;
    m_ten_mm = m_ten_mm * yres / xres;
    m_corner_margin = m_corner_margin * yres / xres;
  } else if (xres < yres) {
    for (int i = 0; i < 6; ++i) {
      for (auto& v : m_edges[i]) {
        if (v != -1) v = v * xres / yres;
      }
    }
    m_common.ydpi = xres;
    m_common.height = m_page.height * xres / yres;
  }
}

void CDetectSize3::revise_shadow_edge_data() {
  const int64_t n = m_calc.gap();
  auto& s2 = m_edges[2];
  auto& s3 = m_edges[3];
  auto& s5 = m_edges[5];
  for (size_t k = 0; k < s5.size(); ++k) {
    if (m_option.shadow_top) {
      if (s2[k] != -1) s2[k] += n;
      if (s3[k] != -1) s3[k] += n;
      // The smaller line wins, but -1 must not take part in the minimum. In the other mode max
      // needs no such test, as -1 loses to any found line.
      if (s2[k] != -1 && s3[k] != -1) s5[k] = std::min(s2[k], s3[k]);
      else s5[k] = s2[k] != -1 ? s2[k] : s3[k];
    } else {
      s5[k] = std::max(s2[k], s3[k]);
    }
  }
}

void CDetectSize3::revise_border_edge_data() {
  const int64_t n = m_calc.gap();
  const int64_t half_mm = m_common.ydpi * 5 / 254;
  auto& e0 = m_edges[0];
  auto& e1 = m_edges[1];
  auto& e4 = m_edges[4];
  for (size_t k = 0; k < e4.size(); ++k) {
    // Both changes must exist; shifting a -1 would make it look like a found line.
    if (e0[k] == -1 || e1[k] == -1) {
      e4[k] = -1;
    } else if (m_option.shadow_top) {
      e0[k] -= n;
      e4[k] = std::max(e1[k], e0[k] - n);
    } else {
      e0[k] += n;
      e1[k] += n * 9 / 5;
      e4[k] = e1[k] + half_mm < e0[k] ? e1[k] : e0[k];
    }
  }
}

void CDetectSize3::remove_noize() {
  const uint64_t length = static_cast<uint64_t>(m_page.xdpi * 100 / 254);
  filtering_edge_data(m_edges[5].data(), static_cast<int64_t>(m_edges[5].size()), length);
  filtering_edge_data(m_edges[4].data(), static_cast<int64_t>(m_edges[4].size()), length);
}

// Measures the slant of one profile from the longer flank of its outline. first and last are set
// even when it answers false, and the caller uses them. The profile itself is smoothed and cut
// here, which calc_points and check_document_line later see.
bool CDetectSize3::calc_slant_and_width_core(int index, bool top, Zel::tagPOINT& slant,
                                             int64_t& first, int64_t& last) {
  std::vector<int64_t>& v = m_edges[index];
  first = FirstValid(v);
  last = LastValid(v);
  if (first < 0 || first >= last) return false;
  const int64_t xres = m_common.xdpi;
  // About 1 mm of columns, at least 3: 300 dpi gives 11.
  const int64_t window = xres * 100 > 10159 ? xres * 100 / 2540 : 3;
  revise_median_ex(v.data() + first, last - first, window);
  const int64_t n = m_calc.gap();
  const int64_t count = m_calc.count();
  for (int64_t k = first; k < last; ++k) {
    int64_t& e = v[static_cast<size_t>(k)];
    if (top ? e <= n * 180 / 100 : e > count) e = -1;
  }
  IndexList outline, left, right;
  int64_t apex = 0;
  get_outline_ex(v.data(), first, last, outline, &apex, top);
  get_sep_xvec_ex(v.data(), outline, left, right, top);
  const int64_t wl = left.back() - left.front();
  // The right list runs from the outside inwards, hence the reversed difference.
  const int64_t wr = right.front() - right.back();
  const int64_t flat = v[static_cast<size_t>(left.back())] == v[static_cast<size_t>(right.back())]
                           ? right.back() - left.back()
                           : 0;
  // A level stretch at least as wide as both flanks means an unskewed edge.
  if (flat >= std::max(wl, wr)) {
    slant = {flat, 0};
    return true;
  }
  const bool use_left = wl > wr;
  StepList steps;
  get_pvec(v.data(), use_left ? left : right, steps);
  steps.erase(std::remove_if(steps.begin(), steps.end(), CRemovePVec(m_ten_mm)), steps.end());
  if (steps.empty()) return false;
  if (steps.size() >= 2) {
    size_t ref = 0;
    for (size_t i = 1; i < steps.size(); ++i) {
      if (steps[i].x > steps[ref].x || (steps[i].x == steps[ref].x && steps[i].y > steps[ref].y)) ref = i;
    }
    // The step with the largest x sets the reference slope: (200, 10) gives 0.05 and the limits
    // -0.05 and 0.15.
    const double s = static_cast<double>(steps[ref].y) / static_cast<double>(steps[ref].x);
    steps.erase(std::remove_if(steps.begin(), steps.end(), CRemovePVec2(s + 0.1, s - 0.1)), steps.end());
  }
  // Summing weights each step by its length: (200, 10) and (100, 4) give (300, 14). The left flank
  // stores the parts swapped, so which part is larger tells the direction of the tilt.
  int64_t sum_dx = 0, sum_dy = 0;
  for (const auto& step : steps) {
    sum_dx += step.x;
    sum_dy += step.y;
  }
  slant = use_left ? Zel::tagPOINT{sum_dy, sum_dx} : Zel::tagPOINT{sum_dx, sum_dy};
  return true;
}

void CDetectSize3::calc_slant_and_rect() {
  m_agree = false;
  m_top_slant = true;
  Zel::tagPOINT top_slant{0, 0}, bottom_slant{0, 0};
  int64_t top_first = -1, top_last = -1, bottom_first = -1, bottom_last = -1;
  const bool top_found = calc_slant_and_width_core(top_index(), true, top_slant, top_first, top_last);
  bool bottom_found = calc_slant_and_width_core(bottom_index(), false, bottom_slant, bottom_first, bottom_last);
  // The bottom profile tilts the opposite way for the same flank, so the parts are swapped to
  // match the top's convention. A level slant keeps its y of 0.
  if (bottom_slant.y != 0) std::swap(bottom_slant.x, bottom_slant.y);

  const bool shadow_top = m_option.shadow_top != 0;
  const bool shadow_found = shadow_top ? top_found : bottom_found;
  // Profile 5 is the decisive one; without its edge no skew is reported, whatever profile 4 shows.
  if (!shadow_found) {
    m_slant = {1, 0};
    calc_rect();
    return;
  }
  // A borrowed slant would agree with itself, so single_edge keeps m_agree false.
  bool single_edge = false;
  if (shadow_top && !bottom_found) {
    bottom_slant = top_slant;
    single_edge = true;
  } else if (!shadow_top && !top_found) {
    top_slant = bottom_slant;
    single_edge = true;
  }
  // From 900 mm of page length on (10629 lines at 300 dpi) the sheet is taken as unskewed.
  if (m_option.page_length > 0 && m_option.page_length >= m_page.ydpi * 9000 / 254) {
    m_slant = {1, 0};
    calc_rect();
    return;
  }
  if (m_option.slant_from_bottom) {
    m_slant = bottom_slant;
    m_top_slant = !bottom_found;
  } else {
    m_slant = top_slant;
    m_top_slant = top_found;
  }
  const Zel::tagPOINT t = Turned(top_slant), b = Turned(bottom_slant);

  // The extremes vanish because at least the shadow profile has valid ends at this point.
  m_left = INT64_MAX;
  m_right = INT64_MIN;
  for (int64_t f : {top_first, bottom_first}) {
    if (f >= 0) m_left = std::min(m_left, f);
  }
  for (int64_t l : {top_last, bottom_last}) {
    if (l >= 0) m_right = std::max(m_right, l);
  }
  const auto& top_profile = m_edges[top_index()];
  const auto& bottom_profile = m_edges[bottom_index()];
  m_top = -1;
  for (int64_t v : top_profile) {
    if (v != -1 && (m_top == -1 || v < m_top)) m_top = v;
  }
  m_bottom = *std::max_element(bottom_profile.begin(), bottom_profile.end());

  // The ratio crs / dot is the tangent of the angle between the edges. Up to 18 / 1024, about 1
  // degree, they agree; from 108 / 1024, about 6 degrees, the slant is dropped; in between it
  // stays without agreement. (1000, 10) and (1000, 20) give 10000 / 1000200 and agree.
  const int64_t dot = std::llabs(t.x * b.x + t.y * b.y);
  const int64_t crs = std::llabs(t.x * b.y - t.y * b.x);
  if (crs * 1024 <= dot * 18) {
    m_agree = !single_edge;
  } else if (crs * 1024 >= dot * 108) {
    m_slant = {1, 0};
  }
}

// Rectangle for the unskewed cases: profile 5 sets the sides and profile 4 can only widen them.
// Without any entry in profile 5 the left side stays 0.
void CDetectSize3::calc_rect() {
  const auto& v5 = m_edges[5];
  const auto& v4 = m_edges[4];
  m_left = m_right = 0;
  const int64_t first5 = FirstValid(v5);
  if (first5 >= 0) {
    m_left = first5;
    m_right = LastValid(v5);
  }
  const int64_t first4 = FirstValid(v4);
  if (first5 >= 0 && first4 >= 0 && first4 < m_left) m_left = first4;
  const int64_t last4 = LastValid(v4);
  if (last4 >= 0 && last4 > m_right) m_right = last4;
  const auto& top_profile = m_edges[top_index()];
  const auto& bottom_profile = m_edges[bottom_index()];
  m_top = -1;
  for (int64_t v : top_profile) {
    if (v != -1 && (m_top == -1 || v < m_top)) m_top = v;
  }
  m_bottom = bottom_profile.empty() ? -1 : *std::max_element(bottom_profile.begin(), bottom_profile.end());
}
