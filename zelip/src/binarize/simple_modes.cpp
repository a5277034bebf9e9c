/*
 * Turns gray or colour lines into packed bits where 1 is black, each mode choosing black by its
 * own rule. Start checks the format or, when dwLines is 0, resets the state kept between lines,
 * then hands over to CBFunc::Start. Line then handles one source line per call. The diffusion and
 * median modes carry data from line to line, so lines must arrive in order and later bands must
 * use the same object; the colour modes decide each pixel on its own. The factories return null
 * instead of throwing.
 */
#include "zelip/src/binarize/simple_modes.h"

#include <algorithm>
#include <cstring>

#include "zelip/src/binarize/bfunc_registry.h"

namespace {

// The colour modes read three bytes per pixel and write single bits, so another pairing is turned
// down before CBFunc::Start runs.
bool IsColourToMonoPair(const tagZELIMAGEINFO* dst, const tagZELIMAGEINFO* src) {
  return src->lBps == 8 && src->lSpp == 3 && dst->lBps == 1 && dst->lSpp == 1;
}

// Samples 0, 1, 2 of pixel i in pixel or line order.
struct ColourLine {
  // In line order the three samples lie in consecutive lines, sync bytes apart; in pixel order
  // they are adjacent. With sync 100, pixel 5 is read at 5, 105 and 205, or at 15, 16 and 17.
  const uint8_t* line;
  int64_t sync;
  bool line_order;
  void Get(int64_t i, int* r, int* g, int* b) const {
    if (line_order) {
      *r = line[i];
      *g = line[sync + i];
      *b = line[2 * sync + i];
    } else {
      *r = line[3 * i];
      *g = line[3 * i + 1];
      *b = line[3 * i + 2];
    }
  }
};

}  // namespace

// Mode 1 ---------------------------------------------------------------------

CBFuncED::CBFuncED() { Reserve(200, false); }

// The spare entries let Line write from carried[-2] to carried[pixels] without edge tests. With
// keep false the error of earlier lines is dropped; with keep true it survives and only added
// entries start at 0.
void CBFuncED::Reserve(int64_t pixels, bool keep) {
  if (!keep) {
    m_carried.assign(static_cast<size_t>(pixels + 4), 0);
    m_current.assign(static_cast<size_t>(pixels + 2), 0);
  } else {
    m_carried.resize(static_cast<size_t>(pixels + 4), 0);
    m_current.resize(static_cast<size_t>(pixels + 2), 0);
  }
  m_capacity = pixels;
}

bool CBFuncED::Start(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBINFUNCINFO* info) {
  // Only a first band clears the error; a later one goes on from the line before it. The maximum
  // with m_capacity keeps the buffers from shrinking.
  if (info->dwLines == 0) {
    Reserve(std::max({m_capacity, src->lWidth, dst->lWidth}), false);
  }
  return CBFunc::Start(dst, src, info);
}

void CBFuncED::Line() {
  if (m_lWidth > m_capacity) Reserve(m_lWidth, true);
  const int64_t width = m_lWidth;
  int32_t* carried = m_carried.data() + 2;
  int32_t* base = m_current.data();
  // These sums are taken up front because the main loop overwrites carried with the errors for the
  // next line.
  for (int64_t i = 0; i < width; ++i) base[i] = m_pSrc[i] + carried[i];
  const int32_t level = static_cast<int32_t>(m_dwCurSlice);
  // The errors pushed onto the next two pixels stay in registers: a1 for
  // pixel i + 1 (a quarter of this error and an eighth of the previous),
  // a2 for pixel i + 2 (an eighth of this error).
  int32_t a1 = 0, a2 = 0;
  uint8_t bits = 0;
  for (int64_t i = 0; i < width; ++i) {
    const int32_t v = base[i] + a1;
    // Black stands for 0 and white for 255; the error is what that choice leaves over. At level
    // 128, v = 100 turns black with e = 100, q = 25, r = 12, and v = 200 turns white with e = -55,
    // q = -13, r = -6.
    const bool black = v <= level;
    const int32_t e = black ? v : v - 255;
    const int32_t q = e / 4;
    const int32_t r = e / 8;  // non-zero only when q is
    // a1 must pick up the previous pixel's eighth from a2 before a2 is replaced.
    a1 = a2 + q;
    a2 = r;
    if (q != 0) carried[i] = q;
    carried[i - 2] += r;
    carried[i - 1] += r;
    carried[i + 1] += r;
    bits = static_cast<uint8_t>(bits << 1 | black);
    if ((i & 7) == 7) {
      m_pDst[i >> 3] = bits;
      bits = 0;
    }
  }
  const int64_t whole = width / 8;
  // A partial last byte is moved up so that its first pixel sits in the top bit: width 10 leaves
  // two bits, shifted by 6.
  if (width % 8 != 0) m_pDst[whole] = static_cast<uint8_t>(bits << (8 - width % 8));
  // The rest of the line is cleared.
  const int64_t used = (width + 7) / 8;
  if (m_lDstSync > used) std::memset(m_pDst + used, 0, static_cast<size_t>(m_lDstSync - used));
  NextLine();
}

// Mode 4 ---------------------------------------------------------------------

bool CBFuncToMonoChrome::Start(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBINFUNCINFO* info) {
  if (!IsColourToMonoPair(dst, src)) return false;
  return CBFunc::Start(dst, src, info);
}

void CBFuncToMonoChrome::Line() {
  const int64_t width = m_lWidth;
  std::memset(m_pDst, 0, static_cast<size_t>((width + 7) / 8));
  // The weights add up to 256, so scaling the slice saves a division per pixel. At slice 128 the
  // limit is 32768: gray 127 gives 32512 and is black, gray 128 reaches the limit and stays white.
  const int64_t level = static_cast<int64_t>(static_cast<int32_t>(m_dwCurSlice)) * 256;
  const ColourLine line{m_pSrc, m_lSrcSync, m_dwRGBOrder == 1};
  for (int64_t i = 0; i < width; ++i) {
    int r, g, b;
    line.Get(i, &r, &g, &b);
    if (77 * r + 151 * g + 28 * b < level) m_pDst[i >> 3] |= static_cast<uint8_t>(0x80u >> (i & 7));
  }
  NextLine();
}

// Mode 5 ---------------------------------------------------------------------

CBFuncMedian::CBFuncMedian() : m_history(400, 0) {}

bool CBFuncMedian::Start(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBINFUNCINFO* info) {
  if (info->dwLines == 0) {
    m_slotBytes = std::max(src->lWidth, dst->lWidth);
    m_history.assign(static_cast<size_t>(m_slotBytes * kHistoryLines), 0);
  }
  return CBFunc::Start(dst, src, info);
}

void CBFuncMedian::Line() {
  const int64_t width = m_lWidth;
  if (width > m_slotBytes) {
    // A later band wider than the first: start the history over at the new width.
    m_slotBytes = width;
    m_history.assign(static_cast<size_t>(m_slotBytes * kHistoryLines), 0);
  }
  const uint32_t n = m_dwLines;
  uint8_t* slot = m_history.data() + static_cast<size_t>((n < 8 ? n : n % 8) * m_slotBytes);
  if (n < 7) {
    std::memcpy(slot, m_pSrc, static_cast<size_t>(width));
    CBFunc::Line();
    return;
  }
  // This line completes the history. It writes no bits: the source pointer and the count move on,
  // m_pDst stays.
  if (n == 7) {
    std::memcpy(slot, m_pSrc, static_cast<size_t>(width));
    m_pSrc += m_lSrcSync * m_lSrcPlanes;
    ++m_dwLines;
    return;
  }
  // Nine rows: the eight history lines and the current source line.
  const uint8_t* rows[9];
  for (int k = 0; k < 8; ++k) rows[k] = m_history.data() + k * m_slotBytes;
  rows[8] = m_pSrc;
  // Columns outside the line repeat its end pixel, so the histogram holds 81 entries even on a
  // narrow line; settle needs that total to stop inside the table.
  auto column = [width](int64_t c) { return std::min(std::max<int64_t>(c, 0), width - 1); };
  int hist[256] = {};
  // Window of pixel 0: columns 0 to 8 (clamped into the line).
  for (int64_t c = 0; c <= 8; ++c) {
    for (const uint8_t* row : rows) ++hist[row[column(c)]];
  }
  // The 41st smallest of 81: m with below <= 40 < below + hist[m].
  int median = 0, below = 0;
  // Here below counts the window values smaller than median. With 38 values under 90 and five
  // equal to 90, 38 <= 40 < 43 holds and 90 stays; otherwise median walks from its last position,
  // usually a short way.
  auto settle = [&]() {
    while (below > 40) {
      --median;
      below -= hist[median];
    }
    while (below + hist[median] <= 40) {
      below += hist[median];
      ++median;
    }
  };
  settle();
  std::memset(m_pDst, 0, static_cast<size_t>((width + 7) / 8));
  int threshold = median;
  for (int64_t i = 0; i < width; ++i) {
    // Pixels 0 to 4 share the first window and the last three keep the threshold before them. In a
    // line of eight pixels or fewer nothing slides.
    if (i > 4 && i < width - 3) {
      // Slide the window from columns i - 5 .. i + 3 to i - 4 .. i + 4.
      for (const uint8_t* row : rows) {
        const int gone = row[column(i - 5)];
        const int come = row[column(i + 4)];
        --hist[gone];
        // median stands still while the nine rows are exchanged, so below needs correcting only
        // for values under it; settle then restores the rule once.
        if (gone < median) --below;
        ++hist[come];
        if (come < median) ++below;
      }
      settle();
      threshold = median;
    } else if (i == 4 && i < width - 3) {
      threshold = median;  // columns 0 .. 8, as for pixel 0
    }
    // The strict comparison keeps flat areas white, since there the median equals the pixel.
    if (m_pSrc[i] < threshold) m_pDst[i >> 3] |= static_cast<uint8_t>(0x80u >> (i & 7));
  }
  // Stored only now, because until here this slot supplied the oldest row of the window.
  std::memcpy(slot, m_pSrc, static_cast<size_t>(width));
  NextLine();
}

// Mode 6 ---------------------------------------------------------------------

bool CBFuncPellix::Start(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBINFUNCINFO* info) {
  if (!IsColourToMonoPair(dst, src)) return false;
  return CBFunc::Start(dst, src, info);
}

void CBFuncPellix::Line() {
  const int64_t width = m_lWidth;
  std::memset(m_pDst, 0, static_cast<size_t>((width + 7) / 8));
  const int32_t level = static_cast<int32_t>(m_dwCurSlice);
  const ColourLine line{m_pSrc, m_lSrcSync, m_dwRGBOrder == 1};
  for (int64_t i = 0; i < width; ++i) {
    int r, g, b;
    line.Get(i, &r, &g, &b);
    // One bright sample is enough to keep a pixel white. At slice 128 pure red stays white here,
    // while mode 4 makes it black with 77 x 255 = 19635.
    if (std::max({r, g, b}) < level) m_pDst[i >> 3] |= static_cast<uint8_t>(0x80u >> (i & 7));
  }
  NextLine();
}

// Unused one-dimensional diffusion ----------------------------------------------

void CBFuncEDOld::Line() {
  const int32_t level = static_cast<int32_t>(m_dwCurSlice);
  int32_t error = 0;
  for (int64_t i = 0; i < m_lWidth; ++i) {
    const int32_t v = m_pSrc[i];
    if (error + v <= level) {
      m_pDst[i >> 3] |= static_cast<uint8_t>(0x80u >> (i & 7));
      error += v;
    } else {
      error = error + v - 255;
    }
  }
  NextLine();
}

// Factories --------------------------------------------------------------------

namespace {
// Some constructors allocate line buffers and can throw themselves, which new (std::nothrow) would
// not turn into null; the catch covers both cases.
template <typename Mode>
CBFunc* MakeMode() {
  try {
    return new Mode();
  } catch (...) {
    return nullptr;
  }
}
}  // namespace

CBFunc* CreateBFuncFixedSlice() { return MakeMode<CBFunc>(); }
CBFunc* CreateBFuncED() { return MakeMode<CBFuncED>(); }
CBFunc* CreateBFuncASC() { return MakeMode<CBFuncASC>(); }
CBFunc* CreateBFuncLineAE() { return MakeMode<CBFuncLineAE>(); }
CBFunc* CreateBFuncToMonoChrome() { return MakeMode<CBFuncToMonoChrome>(); }
CBFunc* CreateBFuncMedian() { return MakeMode<CBFuncMedian>(); }
CBFunc* CreateBFuncPellix() { return MakeMode<CBFuncPellix>(); }
