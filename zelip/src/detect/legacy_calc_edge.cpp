// Line comparison of the first-generation single-side engine: per column,
// completed brightening and darkening runs, the first strong change (the
// leading edge) and the last one onto a not saturated pixel (the trailing
// edge), between lines N - 1 apart.
#include <algorithm>
#include <cstdlib>

#include "zelip/src/core/result.h"
#include "zelip/src/detect/legacy_detect_size.h"

int CCalcEdge::initialize(const CImg::tagIMGSET& view, uint8_t threshold0, uint8_t threshold1, int64_t gap) {
  m_threshold0 = threshold0;
  m_threshold1 = threshold1;
  m_gap = std::max<int64_t>(gap, 1);
  m_count = 0;
  m_width = view.width;
  m_run_length = std::max<int64_t>(view.ydpi * 250 / 25400, 1);
  // Only the compared samples are kept: the second one of colour pixels.
  m_pixel_step = (view.bpp == 24 && view.pixelorder == 0) ? 3 : 1;
  m_line_length = m_pixel_step == 3 ? 3 * m_width - 2 : m_width;
  if (m_width <= 0 || m_line_length <= 0) return static_cast<int>(ZELIP_E_INVALID_ARG);
  m_delay.reset(m_gap, m_line_length);
  m_run.assign(static_cast<size_t>(m_width), 0);
  return 0;
}

void CCalcEdge::search(const unsigned char* line, int64_t* const* vectors) {
  if (!m_delay.push(line)) return;
  compare(m_delay.oldest(), line, vectors);
  m_delay.pop();
  ++m_count;
}

int CCalcEdge::end() {
  m_delay.keep();
  return 0;
}

void CCalcEdge::compare(const unsigned char* old_line, const unsigned char* new_line, int64_t* const* vectors) {
  int64_t* brightening = vectors[CDetectSize::kBrightening];
  int64_t* darkening = vectors[CDetectSize::kDarkening];
  int64_t* leading = vectors[CDetectSize::kLeading];
  int64_t* trailing = vectors[CDetectSize::kTrailing];
  const int t0 = m_threshold0, t1 = m_threshold1;
  const int run_threshold = std::min(t0, t1);
  // With the thresholds the usual way round only the first run of each
  // kind counts; the other way round the last one does.
  const bool first_run_only = t0 <= t1;
  const int64_t run_value = std::max<int64_t>(0, m_count - m_run_length);
  for (int64_t x = 0; x < m_width; ++x) {
    const int old_value = old_line[x * m_pixel_step];
    const int new_value = new_line[x * m_pixel_step];
    const int d = std::abs(old_value - new_value);
    uint16_t& run = m_run[static_cast<size_t>(x)];
    if (d > run_threshold) {
      ++run;
      if (run > m_run_length) {
        run = 0;
        int64_t& entry = new_value > old_value ? brightening[x] : darkening[x];
        if (!first_run_only || entry == -1) entry = run_value;
      }
    } else {
      run = 0;
    }
    if (d > t0 && leading[x] == -1) leading[x] = m_count;
    if (d > t1 && new_value != 255) trailing[x] = m_count;
  }
}
