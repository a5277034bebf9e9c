/*
 * Turns gray lines into 1-bit output at double size by comparing pixel values, or weighted sums of
 * them, with the current slice. Each source line gives an even output line from the line itself
 * and an odd one from the line or from it and its neighbours; WriteRow packs both. The
 * interpolating classes do the whole band in Rect, because they need lines above and below, and
 * keep rows of half-pixel values so that each is computed once. Weighted sums are not divided; the
 * slice is multiplied by the denominator instead.
 */
#include "zelip/src/binarize/double_resolution.h"

#include <algorithm>
#include <new>
#include <vector>

#include "zelip/src/binarize/bfunc_registry.h"
#include "zelip/src/core/bit_order.h"
#include "zelip/src/core/result.h"

namespace {

int16_t Clamp8(int v) { return static_cast<int16_t>(std::min(255, std::max(0, v))); }

// One output row of 2W pixels: pixel 2x from whole(x), pixel 2x + 1 from
// half(x), each a numerator over a common denominator; black when the
// numerator is below limit (denominator x slice). Full bytes are assigned
// whole; in a partial last byte only the pixels' bits change.
template <typename Whole, typename Half>
void WriteRow(uint8_t* out, int64_t width, int64_t limit, Whole whole, Half half) {
  // Four source pixels fill one output byte, the leftmost in the highest bits, and a set bit is
  // black.
  const int64_t full = width / 4;
  auto group = [&](int64_t first, int64_t count) {
    uint8_t bits = 0;
    for (int64_t k = 0; k < count; ++k) {
      const int64_t x = first + k;
      if (whole(x) < limit) bits |= static_cast<uint8_t>(0x80u >> (2 * k));
      if (half(x) < limit) bits |= static_cast<uint8_t>(0x40u >> (2 * k));
    }
    return bits;
  };
  for (int64_t b = 0; b < full; ++b) out[b] = group(4 * b, 4);
  const int rest = static_cast<int>(width % 4);
  if (rest != 0) {
    // With width 6, one byte is full and 2 pixels remain. They own the 4 high bits of the next
    // byte; its 4 low bits are kept from the destination.
    const uint8_t mask = HighBitsMask(2 * rest);
    out[full] = static_cast<uint8_t>((out[full] & ~mask) | group(4 * full, rest));
  }
}

// Half-pixel row of mode 12.
void LinearHalfRow(const uint8_t* p, int16_t* h, int64_t width) {
  for (int64_t x = 0; x + 1 < width; ++x) h[x] = static_cast<int16_t>((p[x] + p[x + 1]) >> 1);
  // Nothing lies to the right of the last pixel, so its half value continues the slope. After 100
  // and 200 it is (600 - 100) >> 1 = 250; after 100 and 250 it would be 325 and is clamped to 255.
  // Reading p[width - 2] needs a width of at least 2.
  h[width - 1] = Clamp8((3 * p[width - 1] - p[width - 2]) >> 1);
}

}  // namespace

bool CBFuncDouble::Start(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBINFUNCINFO* info) {
  if (src->lBps != 8 || src->lSpp != 1 || dst->lBps != 1 || dst->lSpp != 1) return false;
  // WriteRow does no bounds check, so a destination that is too small has to be refused before any
  // line is processed.
  if (dst->lWidth < 2 * src->lWidth || dst->lHeight < 2 * src->lHeight) return false;
  return CBFunc::Start(dst, src, info);
}

void CBFuncDouble::Line() {
  // The slice is read as signed: a negative one lies below every pixel value and gives an
  // all-white line.
  const int64_t limit = static_cast<int32_t>(m_dwCurSlice);
  const uint8_t* p = m_pSrc;
  auto value = [p](int64_t x) { return static_cast<int64_t>(p[x]); };
  WriteRow(m_pDst, m_lWidth, limit, value, value);
  WriteRow(m_pDst + m_lDstSync, m_lWidth, limit, value, value);
  m_pDst += m_lDstSync;  // NextLine advances one more
  NextLine();
}

void CBFuncDouble_Linear::Rect() {
  const int64_t width = m_lWidth, height = m_lLinesLeft;
  // Both the half row and the last line extrapolate from two samples. On this return and on failed
  // allocation nothing has been written.
  if (width < 2 || height < 2) {
    StoreLastError(static_cast<int32_t>(ZELIP_E_INVALID_ARG));
    return;
  }
  std::vector<int16_t> rows;
  try {
    rows.resize(static_cast<size_t>(2 * width));
  } catch (...) {
    StoreLastError(static_cast<int32_t>(ZELIP_E_OUT_OF_MEMORY));
    return;
  }
  const int64_t s = static_cast<int32_t>(m_dwCurSlice);
  int16_t* h_cur = rows.data();
  int16_t* h_next = h_cur + width;
  const uint8_t* p_prev = nullptr;
  LinearHalfRow(m_pSrc, h_cur, width);
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* p = m_pSrc;
    const int16_t* h = h_cur;
    WriteRow(m_pDst, width, s, [p](int64_t x) { return int64_t{p[x]}; },
             [h](int64_t x) { return int64_t{h[x]}; });
    if (y + 1 < height) {
      const uint8_t* q = m_pSrc + m_lSrcSync;
      LinearHalfRow(q, h_next, width);
      const int16_t* g = h_next;
      // The mean of two lines is compared without dividing: 100 and 101 at slice 101 give 201 <
      // 202, so black.
      WriteRow(m_pDst + m_lDstSync, width, 2 * s, [p, q](int64_t x) { return int64_t{p[x]} + q[x]; },
               [h, g](int64_t x) { return int64_t{h[x]} + g[x]; });
    } else {
      // Last line: extrapolated from the line above, unclamped.
      const uint8_t* o = p_prev;
      // After the swap at the end of the previous turn, h_next holds that turn's own half row, and
      // it has not been refilled here. p_prev is set because the height is at least 2.
      const int16_t* g = h_next;  // the previous line's half row
      // Leaving out the clamp matters at the ends of the range: pixel 10 under pixel 100 gives 30
      // - 100 = -70, which is black even at slice 0, where a clamped 0 would be white.
      WriteRow(m_pDst + m_lDstSync, width, 2 * s,
               [p, o](int64_t x) { return 3 * int64_t{p[x]} - o[x]; },
               [h, g](int64_t x) { return 3 * int64_t{h[x]} - g[x]; });
    }
    p_prev = p;
    std::swap(h_cur, h_next);
    m_pDst += m_lDstSync;
    NextLine();
  }
  m_lLinesLeft = 0;
}

namespace BinFunc_Cubic_Function {

void ChargeOneLine(const uint8_t* p, int16_t* h, int64_t width) {
  h[0] = static_cast<int16_t>((p[0] + p[1]) >> 1);
  for (int64_t x = 1; x <= width - 3; ++x) {
    // The weights -1, 5, 5, -1 add up to 8, hence the shift by 3. Pixels 10, 20, 40, 50 give (300
    // - 60) >> 3 = 30, while 0, 255, 255, 0 overshoot to 318 and are clamped to 255.
    h[x] = Clamp8((5 * p[x] + 5 * p[x + 1] - p[x - 1] - p[x + 2]) >> 3);
  }
  // The first and last gaps lack an outer neighbour for the four-pixel formula, so they take the
  // plain mean.
  h[width - 2] = static_cast<int16_t>((p[width - 2] + p[width - 1]) >> 1);
  h[width - 1] = Clamp8((3 * p[width - 1] - p[width - 2]) >> 1);
}

}  // namespace BinFunc_Cubic_Function

void CBFuncDouble_Cubic::Rect() {
  const int64_t width = m_lWidth, height = m_lLinesLeft;
  if (width < 4 || height < 4) {
    StoreLastError(static_cast<int32_t>(ZELIP_E_INVALID_ARG));
    return;
  }
  std::vector<int16_t> rows;
  try {
    rows.resize(static_cast<size_t>(4 * width));
  } catch (...) {
    StoreLastError(static_cast<int32_t>(ZELIP_E_OUT_OF_MEMORY));
    return;
  }
  const int64_t s = static_cast<int32_t>(m_dwCurSlice);
  auto line = [&](int64_t y) { return m_pSrc + y * m_lSrcSync; };
  // Half rows of lines y - 1 .. y + 2 rotate through four buffers.
  auto half = [&](int64_t y) { return rows.data() + (y & 3) * width; };
  for (int64_t y = 0; y < 3; ++y) BinFunc_Cubic_Function::ChargeOneLine(line(y), half(y), width);
  for (int64_t y = 0; y < height; ++y) {
    if (y >= 1 && y <= height - 3) BinFunc_Cubic_Function::ChargeOneLine(line(y + 2), half(y + 2), width);
    uint8_t* even = m_pDst + 2 * y * m_lDstSync;
    uint8_t* odd = even + m_lDstSync;
    const uint8_t* p = line(y);
    const int16_t* h = half(y);
    WriteRow(even, width, s, [p](int64_t x) { return int64_t{p[x]}; },
             [h](int64_t x) { return int64_t{h[x]}; });
    // The first and the last but one line have only one line on one side, so the four-line formula
    // would read outside the band. They use the two-line mean.
    if (y == 0 || y == height - 2) {
      const uint8_t* q = line(y + 1);
      const int16_t* g = half(y + 1);
      WriteRow(odd, width, 2 * s, [p, q](int64_t x) { return int64_t{p[x]} + q[x]; },
               [h, g](int64_t x) { return int64_t{h[x]} + g[x]; });
    } else if (y == height - 1) {
      const uint8_t* o = line(y - 1);
      const int16_t* g = half(y - 1);
      WriteRow(odd, width, 2 * s, [p, o](int64_t x) { return 3 * int64_t{p[x]} - o[x]; },
               [h, g](int64_t x) { return 3 * int64_t{h[x]} - g[x]; });
    } else {
      const uint8_t *a = line(y - 1), *c = line(y + 1), *d = line(y + 2);
      const int16_t *ha = half(y - 1), *hc = half(y + 1), *hd = half(y + 2);
      // The same weights as in ChargeOneLine, applied down the columns. The sum stays undivided
      // and unclamped, so it is tested against 8 times the slice.
      WriteRow(odd, width, 8 * s,
               [a, p, c, d](int64_t x) { return -int64_t{a[x]} + 5 * p[x] + 5 * c[x] - d[x]; },
               [ha, h, hc, hd](int64_t x) { return -int64_t{ha[x]} + 5 * h[x] + 5 * hc[x] - hd[x]; });
    }
  }
  m_lLinesLeft = 0;  // lines done stays as it was
}

// Each of the three creators returns null when the allocation fails, instead of throwing.
CBFunc* CreateBFuncDouble() { return new (std::nothrow) CBFuncDouble(); }
CBFunc* CreateBFuncDoubleLinear() { return new (std::nothrow) CBFuncDouble_Linear(); }
CBFunc* CreateBFuncDoubleCubic() { return new (std::nothrow) CBFuncDouble_Cubic(); }
