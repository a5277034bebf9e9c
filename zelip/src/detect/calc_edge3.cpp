// Line comparison of the single-side engine: per column, lasting brightness
// changes and dark shadow bands between lines N - 1 apart.
#include <algorithm>
#include <limits>
#include <new>

#include "zelip/src/core/result.h"
#include "zelip/src/detect/detect_size3.h"

namespace {

// Clamping keeps a very long streak at the limit with its sign; a plain cast could turn a
// darkening count into a brightening one.
int16_t Saturate16(int64_t value) {
  return static_cast<int16_t>(std::clamp<int64_t>(value, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

constexpr int64_t kBlock = 32;

// True when no pixel of the block differs beyond `quiet` and its counters
// are clear.
template <int64_t kStep>
bool QuietBlock(const unsigned char* old_line, const unsigned char* new_line, const int16_t* runs,
                const int16_t* shadow_runs, int quiet) {
  // Results are ORed together without an early exit, so the loop has a fixed count. Both counters
  // must be zero as well, because a quiet pixel has to end a streak that is still open.
  int loud = 0, busy = 0;
  for (int64_t i = 0; i < kBlock; ++i) {
    const int d = old_line[i * kStep] - new_line[i * kStep];
    loud |= (d > quiet) | (d < -quiet);
    busy |= runs[i] | shadow_runs[i];
  }
  return loud == 0 && busy == 0;
}

}  // namespace

int CCalcEdge3::initialize(const CImg::tagIMGSET& view, uint8_t threshold0, uint8_t threshold1,
                           int64_t gap, int64_t darkness, uint8_t mode, int64_t longest_shadow) {
  m_threshold0 = threshold0;
  m_threshold1 = threshold1;
  m_gap = std::max<int64_t>(gap, 1);
  m_darkness = std::clamp<int64_t>(darkness, 0, 255);
  m_longest_shadow = longest_shadow;
  m_mode = mode;
  m_count = 0;
  m_width = view.width;
  // Lines in 250 micrometres, at least one: 300 dpi gives 75000 / 25400 = 2.
  m_run_length = std::max<int64_t>(view.ydpi * 250 / 25400, 1);
  // The lines are read one sample per pixel: the second sample of colour.
  m_pixel_step = (view.bpp == 24 && view.pixelorder == 0) ? 3 : 1;
  // Runs from the first sample read to the last one: for 100 colour pixels the last index is 297,
  // so 298 bytes. A full 300 would pass the end of the row, since the line pointer starts at the
  // second sample.
  m_line_length = m_pixel_step == 3 ? 3 * m_width - 2 : m_width;
  if (m_width <= 0 || m_line_length <= 0) return static_cast<int>(ZELIP_E_INVALID_ARG);
  m_delay.reset(m_gap, m_line_length);
  m_run.assign(static_cast<size_t>(m_width), 0);
  m_shadow_run.assign(static_cast<size_t>(m_width), 0);
  return 0;
}

void CCalcEdge3::search(const unsigned char* line, int64_t* const* vectors) {
  // A line for which push answers false is neither compared nor counted, so m_count numbers
  // comparisons, not lines fed in. The oldest line has to be compared before pop drops it.
  if (!m_delay.push(line)) return;
  compare(m_delay.oldest(), line, vectors);
  m_delay.pop();
  ++m_count;
}

int CCalcEdge3::end() {
  m_delay.keep();
  return 0;
}

// Updates four positions per column, where -1 means none found yet. Each counter holds two kinds
// of streak by sign: above zero for darkening, below zero for brightening. Mode 0 keeps the first
// lasting change and the latest shadow band; the other mode keeps the latest lasting change and
// the first shadow band, and swaps the roles of the two thresholds.
void CCalcEdge3::compare(const unsigned char* old_line, const unsigned char* new_line,
                         int64_t* const* vectors) {
  int64_t* darkening = vectors[0];
  int64_t* brightening = vectors[1];
  int64_t* shadow_start = vectors[2];
  int64_t* shadow_end = vectors[3];
  const int64_t c = m_count;
  const int64_t R = m_run_length;
  const int64_t D = m_darkness;
  const int64_t S = m_longest_shadow;
  const int t0 = m_threshold0, t1 = m_threshold1;
  // A difference within both thresholds only clears the two counters.
  const int quiet = std::min(t0, t1);
  int16_t* runs = m_run.data();
  int16_t* shadow_runs = m_shadow_run.data();
  const int64_t step = m_pixel_step;
  const int64_t width = m_width;
  for (int64_t block = 0; block < width; block += kBlock) {
    const int64_t block_end = std::min(block + kBlock, width);
    // Most of a page is quiet: a block without a difference beyond both
    // thresholds and with clear counters changes nothing.
    if (block_end - block == kBlock &&
        (step == 1 ? QuietBlock<1>(old_line + block, new_line + block, runs + block, shadow_runs + block, quiet)
                   : QuietBlock<3>(old_line + 3 * block, new_line + 3 * block, runs + block,
                                   shadow_runs + block, quiet))) {
      continue;
    }
  for (int64_t x = block; x < block_end; ++x) {
    const int old_value = old_line[x * step];
    const int new_value = new_line[x * step];
    const int diff = old_value - new_value;  // positive: the new line is darker
    if (diff <= quiet && -diff <= quiet) {
      runs[x] = 0;
      shadow_runs[x] = 0;
      continue;
    }
    int64_t run = runs[x];
    int64_t sh = shadow_runs[x];
    if (m_mode == 0) {
      if (diff > t0) {
        if (darkening[x] == -1) {
          run = std::max<int64_t>(run, 0) + 1;
          if (run > R) {
            darkening[x] = std::max<int64_t>(c - R, 0);
            run = 0;
          }
        }
      } else if (-diff > t0) {
        if (brightening[x] == -1) {
          run = std::min<int64_t>(run, 0) - 1;
          if (run < -R) {
            brightening[x] = std::max<int64_t>(c - R, 0);
            run = 0;
          }
        }
      } else {
        run = 0;
      }
      if (diff > t1 && new_value < D) {
        sh = std::min<int64_t>(std::max<int64_t>(sh, 0) + 1, S);
        shadow_start[x] = c - sh - 1;
      } else if (-diff > t1 && old_value < D) {
        sh = std::max<int64_t>(std::min<int64_t>(sh, 0) - 1, -S);
        shadow_end[x] = c + sh + 1;
      } else {
        sh = 0;
      }
    } else {
      if (diff > t1) {
        run = std::max<int64_t>(run, 0) + 1;
        // The run is not reset here, so the position moves on to the last line of the streak.
        if (run > R) darkening[x] = c;
      } else if (-diff > t1) {
        run = std::min<int64_t>(run, 0) - 1;
        if (run < -R) brightening[x] = c;
      } else {
        run = 0;
      }
      if (diff > t0 && new_value < D) {
        if (shadow_start[x] == -1 || sh > 0) {
          const int64_t k = std::max<int64_t>(sh, 0) + 1;
          shadow_start[x] = c + std::min(k, S) - k;
          sh = k;
        } else {
          // A later band must not open a streak, or its next line would overwrite the first band's
          // position.
          sh = 0;
        }
      } else if (-diff > t0 && old_value < D) {
        if (shadow_end[x] == -1 || sh < 0) {
          sh = std::min<int64_t>(sh, 0) - 1;
          shadow_end[x] = c;
        } else {
          sh = 0;
        }
      } else {
        sh = 0;
      }
    }
    runs[x] = Saturate16(run);
    shadow_runs[x] = Saturate16(sh);
  }
  }
}
