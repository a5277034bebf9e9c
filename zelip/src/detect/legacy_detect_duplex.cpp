/*
 * Finds the corners and slant of either side of a sheet from lines fed in pairs. Initialize
 * settles the defaults and one delay for both filters; each pair then passes through two queues,
 * and each filter gathers one edge from its own side. The first result call cleans, mirrors and
 * rescales these edges, and m_fixed keeps later calls from repeating it, so both sides can be
 * asked for in turn. side_result turns two edges into four corners, or falls back to the option's
 * margins.
 */
#include "zelip/src/detect/legacy_detect_duplex.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "zelip/src/core/result.h"
#include "zelip/src/detect/band_sample.h"
#include "zelip/src/detect/slant_functions.h"

namespace {

constexpr int kInvalid = static_cast<int>(ZELIP_E_INVALID_ARG);

bool SameLines(const CImg::tagIMGSET& band, const CImg::tagIMGSET& view) {
  return band.width == view.width && band.bpp == view.bpp && band.pixelorder == view.pixelorder;
}

bool HasLines(const CImg::tagIMGSET& v) { return v.img != nullptr && v.height > 0; }

}  // namespace

int CDetectSizeWithDuplex::Initialize(const CImg::tagIMGSET& front, const CImg::tagIMGSET& back,
                                      const tagOPTION& option, bool swap) {
  m_initialized = m_fixed = false;
  if (option.size != sizeof(tagOPTION)) return kInvalid;
  if (front.xdpi < 1 || front.ydpi < 1 || back.xdpi < 1 || back.ydpi < 1) return kInvalid;
  // The filters read one byte per pixel, and the sides are mirrored column by column.
  if ((front.bpp != 8 && front.bpp != 24) || front.width <= 0 || !SameLines(back, front)) return kInvalid;
  m_swap = swap;
  // Defaults are resolved in the stored copy, in fields that result() leaves alone. At 300 dpi a
  // negative corner margin becomes 300 * 10 / 254 = 11 pixels.
  m_option = option;
  if (m_option.corner_margin < 0) m_option.corner_margin = front.xdpi * 10 / 254;
  if (m_option.trim_length < 0) m_option.trim_length = 5;
  if (m_option.top_edge_th < 0) m_option.top_edge_th = 40;
  if (m_option.bottom_edge_th < 0) m_option.bottom_edge_th = 40;
  if (m_option.top_bright_th < 0) m_option.top_bright_th = 100;
  if (m_option.bottom_bright_th < 0) m_option.bottom_bright_th = 100;

  m_view_a = swap ? back : front;
  m_view_b = swap ? front : back;
  m_view_a.img = m_view_b.img = nullptr;
  m_queue_a.init(m_view_a);
  m_queue_b.init(m_view_b);
  using Kind = CEdgeFlt_ShadowEdge::Kind;
  m_top_filter.reset(new CEdgeFlt_ShadowEdge(Kind::kTop));
  m_bottom_filter.reset(new CEdgeFlt_ShadowEdge(Kind::kBottom));
  m_top_filter->init(m_view_b, m_option.trim_length);
  m_bottom_b.init(m_view_b);
  m_top_a.init(m_view_a);
  m_bottom_filter->init(m_view_a, m_option.trim_length);
  // Both filters must find their neighbours in the same queue length, so the larger reach in each
  // direction counts, plus the line itself. With 3 and 2 lines above and 5 and 4 below, the delay
  // is 3 + 5 + 1 = 9.
  m_delay = std::max(m_top_filter->above(), m_bottom_filter->above()) +
            std::max(m_top_filter->below(), m_bottom_filter->below()) + 1;
  m_end_margin = front.ydpi * 50 / 254;
  m_corner_margin = m_option.corner_margin;
  m_initialized = true;
  return 0;
}

int CDetectSizeWithDuplex::last(const CImg::tagIMGSET& front, const CImg::tagIMGSET& back) {
  if (HasLines(front) && HasLines(back)) return piece(front, back);
  if (!HasLines(front) && !HasLines(back)) return 0;
  return kInvalid;
}

int CDetectSizeWithDuplex::piece(const CImg::tagIMGSET& front, const CImg::tagIMGSET& back) {
  if (!m_initialized) return kInvalid;
  if (!SameBand(front, back) || !SameLines(front, m_view_a)) return kInvalid;
  if (front.height <= 0) return 0;
  const int64_t needed = front.bpp == 24 ? 3 * front.width : front.width;
  if (front.img == nullptr || back.img == nullptr || front.sync < needed) return kInvalid;
  const CImg::tagIMGSET& a = m_swap ? back : front;
  const CImg::tagIMGSET& b = m_swap ? front : back;
  const unsigned char* a_line = FirstSample(a);
  const unsigned char* b_line = FirstSample(b);
  for (int64_t y = 0; y < a.height; ++y, a_line += a.sync, b_line += b.sync) runLine(a_line, b_line);
  m_queue_a.stackRemainImg();
  m_queue_b.stackRemainImg();
  return 0;
}

void CDetectSizeWithDuplex::runLine(const unsigned char* a_line, const unsigned char* b_line) {
  m_queue_a.push_back(a_line);
  m_queue_b.push_back(b_line);
  if (m_queue_a.count() < m_delay) return;
  const int64_t at_a = m_queue_a.removed() + m_queue_a.count() - m_bottom_filter->below() - 1;
  m_bottom_filter->filterLine(m_queue_a, m_view_a.width, at_a, m_option.bottom_bright_th, m_option.bottom_edge_th);
  const int64_t at_b = m_queue_b.removed() + m_queue_b.count() - m_top_filter->below() - 1;
  m_top_filter->filterLine(m_queue_b, m_view_b.width, at_b, m_option.top_bright_th, m_option.top_edge_th);
  m_queue_a.pop_front();
  m_queue_b.pop_front();
}

void CDetectSizeWithDuplex::fixEdge() {
  for (auto* f : {m_bottom_filter.get(), m_top_filter.get()}) {
    const CImg::tagIMGSET& view = f == m_bottom_filter.get() ? m_view_a : m_view_b;
    f->noizegate(view.xdpi, view.ydpi);
    f->trim(f->top_kind(), true);
    const int64_t left = f->getLeftEdge(), right = f->getRightEdge();
    if (left >= 0 && left < right && right < static_cast<int64_t>(f->edge.size())) {
      revise_median(f->edge.data() + left, right - left, get_median_range(view.xdpi));
    }
  }
  const int64_t n = m_view_a.width;
  const int64_t offset = m_option.line_offset;
  for (int64_t k = 0; k < n; ++k) {
    const size_t from = static_cast<size_t>(k), to = static_cast<size_t>(n - 1 - k);
    if (m_top_filter->edge[from] != -1) m_top_a.edge[to] = m_top_filter->edge[from] - offset;
    if (m_bottom_filter->edge[from] != -1) m_bottom_b.edge[to] = m_bottom_filter->edge[from] + offset;
  }
  NormalizeEdgeToLowerResolution(m_bottom_filter->edge, m_view_a.xdpi, m_view_a.ydpi);
  NormalizeEdgeToLowerResolution(m_top_a.edge, m_view_a.xdpi, m_view_a.ydpi);
  NormalizeEdgeToLowerResolution(m_top_filter->edge, m_view_b.xdpi, m_view_b.ydpi);
  NormalizeEdgeToLowerResolution(m_bottom_b.edge, m_view_b.xdpi, m_view_b.ydpi);
  m_fixed = true;
}

int CDetectSizeWithDuplex::result(tagDETECTSIZEINFO& info, const tagOPTION& option) {
  if (!m_initialized) return kInvalid;
  // Takes bytes 40 to 87, which hold the page length and the margins, and then front_side.
  // Thresholds, trim length and line offset have already shaped the edges and stay as Initialize
  // stored them.
  std::memcpy(reinterpret_cast<unsigned char*>(&m_option) + 40, reinterpret_cast<const unsigned char*>(&option) + 40,
              48);
  m_option.front_side = option.front_side;
  if (!m_fixed) fixEdge();
  side_result((m_option.front_side != 0) != m_swap, info);
  return 0;
}

void CDetectSizeWithDuplex::side_result(bool side_a, tagDETECTSIZEINFO& info) const {
  const CImg::tagIMGSET& view = side_a ? m_view_a : m_view_b;
  const std::vector<int64_t>& top_edge = side_a ? m_top_a.edge : m_top_filter->edge;
  const std::vector<int64_t>& bottom_edge = side_a ? m_bottom_filter->edge : m_bottom_b.edge;
  const int64_t off = std::llabs(m_option.line_offset);
  const bool front = m_option.front_side != 0;
  // The offset counts against one side only: the back when positive, the front when negative. That
  // side's line count drops by it here, and its corners move up by it below.
  const bool offset_applies = (m_option.line_offset > 0 && !front) || (m_option.line_offset < 0 && front);
  const int64_t fed = m_queue_a.removed() + m_queue_a.count() - (offset_applies ? off : 0);
  auto roll_back = [&] {
    RollBackToMargins(info, m_option.left_margin, m_option.top_margin, m_option.right_margin, view.width, fed);
  };

  const int64_t tl = FirstValid(top_edge), tr = LastValid(top_edge);
  const int64_t bl = FirstValid(bottom_edge), br = LastValid(bottom_edge);
  if (tl >= tr || bl >= br) {
    roll_back();
    return;
  }
  const int64_t xres = view.xdpi, yres = view.ydpi;
  const int64_t shortest = yres < xres ? m_end_margin * yres / xres : m_end_margin;
  Zel::tagPOINT slant = LegacyEdgeSlant(top_edge.data(), tl, tr, shortest);

  const int64_t left = std::min(tl, bl), right = std::max(tr, br);
  const int64_t top = MinValid(top_edge);
  const int64_t bottom = *std::max_element(bottom_edge.begin(), bottom_edge.end());

  const int64_t m = yres < xres ? m_corner_margin * yres / xres : m_corner_margin;
  Zel::tagPOINT P[4];
  auto unslanted = [&] {
    P[0] = {left + m / 2, bottom - m};
    P[1] = {right - m / 2, bottom - m};
    P[2] = {right - m / 2, top + m};
    P[3] = {left + m / 2, top + m};
  };
  const int64_t s = SlantLength(slant);
  // LegacyEdgeSlant returns (1, 0) for no usable slant and (0, 0) when no step is left.
  // SlantedCorners divides by both components, so neither may reach it.
  if (slant.x == 0 || slant.y == 0 || s == 0) {
    unslanted();
  } else {
    SlantedCorners(slant.x, slant.y, {&top_edge, &bottom_edge}, left, right, P);
    // A and B split the margin along the slant: with m = 10, slant (40, 30) and s = 50 they are 6
    // and 8, and P[0] moves by (14, -2). A gentle slant has P[0] at the bottom left, a steep one
    // at the top left, hence the two sets of signs.
    const int64_t A = m * slant.y / s, B = m * slant.x / s;
    auto move = [](Zel::tagPOINT& q, int64_t dx, int64_t dy) {
      q.x += dx;
      q.y += dy;
    };
    if (slant.y < slant.x) {
      move(P[0], A + B, A - B);
      move(P[1], A - B, -A - B);
      move(P[2], -A - B, B - A);
      move(P[3], B - A, A + B);
    } else {
      move(P[0], A + B, A + B);
      move(P[1], A - B, B - A);
      move(P[2], -A - B, B - A);
      move(P[3], B - A, A + B);
    }
  }
  if (offset_applies) {
    for (auto& q : P) q.y -= off;
  }
  // Back to the view's own pixels.
  if (yres < xres) {
    for (auto& q : P) q.x = q.x * xres / yres;
    slant.x = slant.x * xres / yres;
  } else if (xres < yres) {
    for (auto& q : P) q.y = q.y * yres / xres;
    slant.y = slant.y * yres / xres;
  }
  info.slant = slant;
  for (int i = 0; i < 4; ++i) info.points[i] = P[i];
  info.left = std::max<int64_t>(0, P[0].x);
  info.top = std::max<int64_t>(0, P[3].y);
  info.right = std::min(view.width, P[2].x);
  info.bottom = std::min(fed, P[1].y);
  // With 3500 lines fed and a top margin of 100, a page length of 3508 exceeds the 3400 left, so
  // the margins replace the corners and slant found.
  if (m_option.page_length != 0 && fed - m_option.top_margin < m_option.page_length) roll_back();
  if (CornersCrossOver(info)) roll_back();
}
