// First-generation single-side engine: initialisation, bands, the edge
// combination and the slant of the result step; the helpers both
// first-generation engines share.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "zelip/src/core/result.h"
#include "zelip/src/detect/legacy_detect_size.h"
#include "zelip/src/detect/band_sample.h"
#include "zelip/src/detect/slant_functions.h"

namespace {

constexpr int kInvalid = static_cast<int>(ZELIP_E_INVALID_ARG);

// Bytes a line of the view needs: one plane of `width` in line order.
int64_t LineBytesNeeded(const CImg::tagIMGSET& v) { return v.bpp == 24 ? 3 * v.width : v.width; }

}  // namespace

// Gives columns and lines the same scale, so that slopes hold. Finer columns are resampled; finer
// lines scale the entries instead, 1200 at 300 by 600 dpi becoming 600, and -1 stays the mark for
// no edge.
void NormalizeEdgeToLowerResolution(std::vector<int64_t>& edge, int64_t xres, int64_t yres) {
  if (xres <= 0 || yres <= 0 || xres == yres) return;
  if (yres < xres) {
    ResampleEdge(edge, xres, yres);
  } else {
    for (auto& v : edge) {
      if (v != -1) v = v * xres / yres;
    }
  }
}

// Sums the outline steps of the wider flank into one direction; first and last are both inside the
// range. The result is (1, 0) without a usable flank and (0, 0) when no step survives, so callers
// must test it before dividing.
Zel::tagPOINT LegacyEdgeSlant(const int64_t* edge, int64_t first, int64_t last, int64_t shortest) {
  IndexList outline, left, right;
  int64_t apex = 0;
  get_outline(edge, first, last, outline, &apex);
  get_sep_xvec(edge, outline, left, right);
  const int64_t wl = left.back() - left.front();
  const int64_t wr = right.front() - right.back();
  const int64_t wider = std::max(wl, wr);
  // When both flanks end at the same height, the level stretch between them must be shorter than
  // the wider flank: 300 level columns against a flank of 200 count as no slant.
  const bool usable = edge[left.back()] == edge[right.back()] ? right.back() - left.back() < wider : wider > 0;
  if (!usable) return {1, 0};
  const bool use_left = wr < wl;
  StepList steps;
  get_pvec(edge, use_left ? left : right, steps);
  steps.erase(std::remove_if(steps.begin(), steps.end(), CRemovePVec(shortest)), steps.end());
  if (steps.size() >= 2) {
    // The longest step sets the expected slope and the filter gets a band of 0.1 either side: dx
    // 400 and dy 20 give 0.05, so the band runs from -0.05 to 0.15.
    size_t ref = 0;
    for (size_t i = 1; i < steps.size(); ++i) {
      const int64_t len = steps[i].x * steps[i].x + steps[i].y * steps[i].y;
      if (len > steps[ref].x * steps[ref].x + steps[ref].y * steps[ref].y) ref = i;
    }
    const double s = static_cast<double>(steps[ref].y) / static_cast<double>(steps[ref].x);
    steps.erase(std::remove_if(steps.begin(), steps.end(), CRemovePVec2(s + 0.1, s - 0.1)), steps.end());
  }
  int64_t sum_dx = 0, sum_dy = 0;
  for (const auto& step : steps) {
    sum_dx += step.x;
    sum_dy += step.y;
  }
  // A wider left flank returns its sums exchanged: dx 600 and dy 12 give (12, 600), where a right
  // flank gives (600, 12). SlantedCorners works with a direction and its perpendicular, so both
  // forms fit; only the order of the corners turns.
  return use_left ? Zel::tagPOINT{sum_dy, sum_dx} : Zel::tagPOINT{sum_dx, sum_dy};
}

void SlantedCorners(int64_t a, int64_t g, const std::vector<const std::vector<int64_t>*>& edges,
                    int64_t from, int64_t to, Zel::tagPOINT (&points)[4]) {
  int64_t c_max = INT64_MIN, c_min = INT64_MAX, p_max = INT64_MIN, p_min = INT64_MAX;
  for (const auto* e : edges) {
    const int64_t end = std::min<int64_t>(to, static_cast<int64_t>(e->size()) - 1);
    for (int64_t k = std::max<int64_t>(from, 0); k <= end; ++k) {
      const int64_t v = (*e)[static_cast<size_t>(k)];
      if (v == -1) continue;
      // c and p are the heights at which lines through the entry, along and across the slant, pass
      // column 0. With a = 100, g = 10, column 200 and entry 50 they are (5000 - 2000) / 100 = 30
      // and (20000 + 500) / 10 = 2050. Their extremes frame the sheet, and a and g must not be 0.
      const int64_t c = (a * v - g * k) / a;
      const int64_t p = (a * k + g * v) / g;
      c_max = std::max(c_max, c);
      c_min = std::min(c_min, c);
      p_max = std::max(p_max, p);
      p_min = std::min(p_min, p);
    }
  }
  if (c_max == INT64_MIN) c_max = c_min = p_max = p_min = 0;
  points[0] = cross(a, g, c_max, p_min);
  points[1] = cross(a, g, c_max, p_max);
  points[2] = cross(a, g, c_min, p_max);
  points[3] = cross(a, g, c_min, p_min);
}

void RollBackToMargins(CDetectSize::tagDETECTSIZEINFO& info, int64_t left_margin, int64_t top_margin,
                       int64_t right_margin, int64_t width, int64_t bottom) {
  info.slant = {1, 0};
  info.left = std::max<int64_t>(left_margin, 0);
  info.top = std::max<int64_t>(top_margin, 0);
  info.right = width - right_margin;
  // A right margin wider than the image gives way to the left one: width 1000 with margins 50 and
  // 1200 gives -200, then 950.
  if (info.right < 0) info.right = width - info.left;
  info.bottom = bottom;
  info.points[0] = {info.left, info.bottom};
  info.points[1] = {info.right, info.bottom};
  info.points[2] = {info.right, info.top};
  info.points[3] = {info.left, info.top};
}

int CDetectSize::Initialize(const CImg::tagIMGSET& view, const tagOPTION& option) {
  m_initialized = false;
  if (option.size != sizeof(tagOPTION) || view.xdpi <= 0 || view.ydpi <= 0) return kInvalid;
  // Lines are compared one byte per pixel: 8 bits, or 24 bits read at the second sample.
  if (view.bpp != 8 && view.bpp != 24) return kInvalid;
  if (view.width <= 0) return static_cast<int>(ZELIP_E_OUT_OF_MEMORY);
  for (int i = 0; i < 4; ++i) {
    m_edges[i].assign(static_cast<size_t>(view.width), -1);
    // m_calc writes through these pointers while bands arrive, so the vectors must keep their
    // storage until the next Initialize.
    m_edge_data[i] = m_edges[i].data();
  }
  m_page = view;
  m_page.img = nullptr;
  m_common = m_page;
  m_option = option;
  m_ten_mm = view.xdpi * 100 / 254;
  m_corner_margin = option.corner_margin >= 0 ? option.corner_margin : view.xdpi * 10 / 254;
  const uint8_t t0 = option.threshold0 >= 0 ? static_cast<uint8_t>(option.threshold0) : 10;
  const uint8_t t1 = option.threshold1 >= 0 ? static_cast<uint8_t>(option.threshold1) : 50;
  const int64_t gap = option.line_gap > 0 ? option.line_gap : view.ydpi * 10 / 254;
  m_search_uniform = (option.flags[2] & 1) != 0;
  const int code = m_calc.initialize(view, t0, t1, gap);
  if (code != 0) return code;
  m_initialized = true;
  return 0;
}

int CDetectSize::piece(const CImg::tagIMGSET& band) {
  if (!m_initialized) return kInvalid;
  if (band.width != m_page.width || band.bpp != m_page.bpp || band.pixelorder != m_page.pixelorder) {
    return kInvalid;
  }
  if (band.height > 0 && (band.img == nullptr || band.sync < LineBytesNeeded(band))) return kInvalid;
  if (band.height <= 0) return m_calc.end();
  if (!m_search_uniform && is_artful_image(band)) return 0;
  // The compared sample: the second one of colour pixels, the second plane in line order.
  for (int64_t y = 0; y < band.height; ++y) m_calc.search(FirstSample(band) + y * band.sync, m_edge_data);
  return m_calc.end();
}

int CDetectSize::last(const CImg::tagIMGSET& band) {
  if (band.img == nullptr || band.height < 1) return 0;
  return piece(band);
}

int CDetectSize::result(CImg::tagIMGSET& view, tagDETECTSIZEINFO& info, tagOPTION& option) {
  if (info.size != sizeof(tagDETECTSIZEINFO)) return kInvalid;
  int code = Initialize(view, option);
  if (code != 0) return code;
  code = first(view);
  if (code != 0) return code;
  const CImg::tagIMGSET empty{};
  code = last(empty);
  if (code != 0) return code;
  return result(info, option);
}

int CDetectSize::result(tagDETECTSIZEINFO& info, tagOPTION& option) {
  if (!m_initialized) return kInvalid;
  std::memcpy(reinterpret_cast<unsigned char*>(&m_option) + 40, reinterpret_cast<const unsigned char*>(&option) + 40,
              48);
  // Every result starts again from what the bands left.
  for (int i = 0; i < 4; ++i) m_work[i] = m_edges[i];
  // revise_resolution rescales these in place. Without a fresh start, a second result at 600 by
  // 300 dpi would halve m_ten_mm again.
  m_common = m_page;
  m_ten_mm = m_page.xdpi * 100 / 254;
  m_corner_margin = m_option.corner_margin >= 0 ? m_option.corner_margin : m_page.xdpi * 10 / 254;
  m_slant = {1, 0};

  // The order matters: calc_slant needs edges already rescaled and combined, and it blanks both
  // ends of the leading edge, which calc_rect then reads in its shortened form.
  revise_edge_data();
  calc_slant();
  calc_rect();
  calc_points();
  revise_datas();
  make_result(info);
  revise_result(info);
  return 0;
}

namespace {

// (column, entry) of the first valid entry, the last valid one, the first
// smallest and the first largest; (0, 0) for a vector without valid entries.
struct EdgeExtremes {
  Zel::tagPOINT first{0, 0}, last{0, 0}, smallest{0, 0}, largest{0, 0};
};

EdgeExtremes ExtremesOf(const std::vector<int64_t>& edge) {
  EdgeExtremes e;
  bool any = false;
  for (size_t k = 0; k < edge.size(); ++k) {
    const int64_t v = edge[k];
    if (v < 0) continue;
    const Zel::tagPOINT here{static_cast<int64_t>(k), v};
    if (!any) e.first = e.smallest = e.largest = here;
    if (v < e.smallest.y) e.smallest = here;
    if (v > e.largest.y) e.largest = here;
    e.last = here;
    any = true;
  }
  return e;
}

}  // namespace

// Works on the edges as the bands left them, without rescaling or filtering, and reports no slant.
// The left, right and top points come from the darkening runs, the bottom one from the trailing
// edge.
int CDetectSize2::result(tagDETECTSIZEINFO& info, tagOPTION& option) {
  if (!m_initialized) return kInvalid;
  std::memcpy(reinterpret_cast<unsigned char*>(&m_option) + 40, reinterpret_cast<const unsigned char*>(&option) + 40,
              48);
  const EdgeExtremes darkening = ExtremesOf(m_edges[kDarkening]);
  const EdgeExtremes trailing = ExtremesOf(m_edges[kTrailing]);
  m_slant = {1, 0};
  m_points[0] = darkening.first;
  m_points[1] = trailing.largest;
  m_points[2] = darkening.last;
  m_points[3] = darkening.smallest;
  make_result(info);
  return 0;
}

void CDetectSize::revise_resolution() {
  const int64_t xres = m_page.xdpi, yres = m_page.ydpi;
  for (auto& e : m_work) NormalizeEdgeToLowerResolution(e, xres, yres);
  if (yres < xres) {
    m_common.width = yres * m_page.width / xres;
    m_common.xdpi = yres;
    // Both lengths are counted in columns, so they shrink only when the columns do: at 600 by 300
    // dpi m_ten_mm goes from 236 to 118.
    m_ten_mm = m_ten_mm * yres / xres;
    m_corner_margin = m_corner_margin * yres / xres;
  } else if (xres < yres) {
    m_common.ydpi = xres;
    m_common.height = m_page.height * xres / yres;
  }
}

void CDetectSize::revise_edge_data() {
  revise_resolution();
  auto& v0 = m_work[kBrightening];
  auto& v1 = m_work[kDarkening];
  auto& v2 = m_work[kLeading];
  auto& v3 = m_work[kTrailing];
  const int64_t n = m_calc.gap();
  // One edge is rebuilt from the two runs, and a column needs both to stay valid. With threshold1
  // below threshold0 the trailing edge takes the later run. Otherwise the leading edge takes the
  // earlier one after the shifts: with gap 11, brightening 100 and darkening 105 become 111 and
  // 113, giving 111.
  if (m_option.threshold1 < m_option.threshold0) {
    for (size_t k = 0; k < v3.size(); ++k) v3[k] = (v0[k] != -1 && v1[k] != -1) ? std::max(v0[k], v1[k]) : -1;
  } else {
    for (size_t k = 0; k < v2.size(); ++k) {
      if (v0[k] != -1) v0[k] += n;
      if (v1[k] != -1) v1[k] += n * 8 / 10;
      v2[k] = (v0[k] != -1 && v1[k] != -1) ? std::min(v0[k], v1[k]) : -1;
    }
  }
  remove_noize();
}

void CDetectSize::remove_noize() {
  auto& v2 = m_work[kLeading];
  auto& v3 = m_work[kTrailing];
  filtering_edge_data(v2.data(), static_cast<int64_t>(v2.size()), static_cast<uint64_t>(m_ten_mm));
  filtering_edge_data(v3.data(), static_cast<int64_t>(v3.size()), static_cast<uint64_t>(m_ten_mm));
  // Only the trailing edge is smoothed here; calc_slant smooths the leading one after cutting its
  // ends.
  const int64_t first = FirstValid(v3), last = LastValid(v3);
  if (first >= 0 && first < last) revise_median(v3.data() + first, last - first, get_median_range(m_common.xdpi));
}

void CDetectSize::calc_slant() {
  m_slant = {1, 0};
  auto& v = m_work[kLeading];
  const int64_t r = m_common.xdpi;
  const int64_t i = FirstValid(v), j = LastValid(v);
  if (i < 0) return;
  // The 3 mm at both ends are the corners' rounding.
  const int64_t a = r * 30 / 254;
  const int64_t n = static_cast<int64_t>(v.size());
  for (int64_t k = i; k < std::min(i + a, n); ++k) v[static_cast<size_t>(k)] = -1;
  for (int64_t k = std::max<int64_t>(j - a + 1, 0); k <= j; ++k) v[static_cast<size_t>(k)] = -1;
  // The ends are blanked before this test, so calc_rect sees them cut even when the edge is too
  // short for a slant.
  if (i + a >= j - a) return;
  const int64_t from = i + a, to = j - a;
  // The window is 1 mm of columns, 11 at 300 dpi, and never below 3.
  revise_median(v.data() + from, to - from, r * 100 > 10159 ? r * 100 / 2540 : 3);
  const int64_t shadow_lines = m_calc.gap() * 180 / 100;
  for (int64_t k = from; k < to; ++k) {
    if (v[static_cast<size_t>(k)] <= shadow_lines) v[static_cast<size_t>(k)] = -1;
  }
  m_slant = LegacyEdgeSlant(v.data(), from, to - 1, m_ten_mm);
  // From 900 mm on, 10629 lines at 300 dpi, the slant is discarded.
  if (m_option.page_length > 0 && m_option.page_length >= m_page.ydpi * 9000 / 254) m_slant = {1, 0};
}

void CDetectSize::calc_rect() {
  const auto& v2 = m_work[kLeading];
  const auto& v3 = m_work[kTrailing];
  m_first = -1;
  m_last = -1;
  for (const auto* v : {&v2, &v3}) {
    const int64_t f = FirstValid(*v), l = LastValid(*v);
    if (f >= 0 && (m_first < 0 || f < m_first)) m_first = f;
    if (l > m_last) m_last = l;
  }
  m_topmost = -1;
  for (int64_t e : v2) {
    if (e != -1 && (m_topmost == -1 || e < m_topmost)) m_topmost = e;
  }
  // -1 is smaller than a valid entry, so it needs no skipping here and remains only when no column
  // has an edge.
  m_lowest = v3.empty() ? -1 : *std::max_element(v3.begin(), v3.end());
}
