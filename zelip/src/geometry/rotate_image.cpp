/*
 * Rotates an 8 or 24 bit image that arrives whole or in successive strips, walking the source in
 * 1/4096 pixel steps. Initialize turns the corners into a step per pixel and sizes a window of
 * source lines; Rotate then runs once per strip. Each source line enters the window, every
 * destination row it completes is drawn, and lines the rows have passed leave again. Between
 * strips the window lines are copied into owned buffers, and m_row carries the page position.
 * Slants that round to zero bypass the window and are copied as a plain rectangle.
 */
#include "zelip/src/geometry/rotate_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zelip/src/core/result.h"
#include "zelip/src/core/validate.h"
#include "zelip/src/geometry/rotate_background.h"

namespace {

// The unit of all fixed-point positions. It must stay a power of two with 12 bits, because
// DrawRows also splits positions with >> 12 and a mask of kOne - 1.
constexpr int64_t kOne = 4096;
constexpr int64_t kInvalid = static_cast<int64_t>(ZELIP_E_INVALID_ARG);

int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }  // a >= 0, b > 0

// trunc(sqrt(dx^2 + dy^2)) with the sum brought under 2^31 by dropping bit
// pairs, the root shifted back.
int64_t get_vector_length(int64_t dx, int64_t dy) {
  // For dx = 60000 and dy = 0 the sum 3600000000 is too large, so it becomes 900000000 with k = 1;
  // the root 30000 shifted back gives 60000.
  uint64_t s = static_cast<uint64_t>(dx * dx + dy * dy);
  int k = 0;
  while (s > 0x7FFFFFFFu) {
    s >>= 2;
    ++k;
  }
  return static_cast<int64_t>(std::sqrt(static_cast<double>(s))) << k;
}

// |dx + dy| when one of them is 0 (32-bit sum), else the truncated length.
int64_t EdgeLength(int64_t dx, int64_t dy) {
  if (dx == 0 || dy == 0) {
    const int32_t sum = static_cast<int32_t>(dx + dy);
    return sum < 0 ? -static_cast<int64_t>(sum) : sum;
  }
  const long double x = static_cast<long double>(dx), y = static_cast<long double>(dy);
  return static_cast<int64_t>(std::sqrt(x * x + y * y));
}

}  // namespace

bool RotationImagesUsable(const tagZELIMAGEINFO& src, const tagZELIMAGEINFO& dst, const tagROTATEINFO& rec) {
  if (!IsUsableImage(&src, RowsNeeded::kMayBeNone) || !IsUsableImage(&dst, RowsNeeded::kMayBeNone)) return false;
  const int64_t bits = BitsPerPixel(src);
  if ((bits != 8 && bits != 24) || BitsPerPixel(dst) != bits) return false;
  if (bits == 24 && (src.dwRGBOrder != 0 || dst.dwRGBOrder != 0)) return false;
  // Fill and drawing write up to lWidth pixels in a row, so the row pitch must hold them all.
  if (dst.lSync < dst.lWidth * (bits / 8)) return false;
  // Clipping and line copies use lSourceWidth, not the width of the strip, so the strip must be at
  // least that wide.
  return rec.lSourceWidth <= src.lWidth;
}

void CRotateImage::GetPaperSize(const tagROTATEINFO& rec, int64_t* width, int64_t* height) {
  *width = EdgeLength(rec.rightTop[0] - rec.leftTop[0], rec.rightTop[1] - rec.leftTop[1]);
  *height = EdgeLength(rec.leftBottom[0] - rec.leftTop[0], rec.leftBottom[1] - rec.leftTop[1]);
}

// Drops the window and its buffers but keeps the page position. RotateMain cannot run afterwards,
// which is why its callers' paths set m_done along with this call.
void CRotateImage::Release() {
  if (m_owned) {
    for (int64_t i = m_lAllocateLine; i-- > 0;) m_owned[i].reset();
  }
  m_owned.reset();
  m_window.reset();
  m_lKeepLine = 0;
}

void CRotateImage::SetRect() {
  m_rect.left = std::min(m_lt.x, m_lb.x);
  m_rect.top = std::min(m_lt.y, m_rt.y);
  m_rect.right = std::max(m_rt.x, m_rb.x);
  m_rect.bottom = std::max(m_lb.y, m_rb.y);
}

// Stretches or shortens the top and bottom edges to exactly m_dstWidth steps, rounding away from
// zero. With a width of 1000, ux = 4000 and uy = -881 the far corners lie 977 right and 216 up.
// The left corners stay fixed, or the right ones when m_rightAligned is set.
void CRotateImage::FitFourPointtoDstImage() {
  const int64_t w = m_dstWidth;
  const int64_t ex = (m_ux * w + kOne - 1) / kOne;
  const int64_t ay = m_uy < 0 ? -m_uy : m_uy;
  const int64_t ey = (m_uy < 0 ? -1 : m_uy > 0 ? 1 : 0) * ((ay * w + kOne - 1) / kOne);
  if (!m_rightAligned) {
    m_rt = {m_lt.x + ex, m_lt.y + ey};
    m_rb = {m_lb.x + ex, m_lb.y + ey};
  } else {
    m_lt = {m_rt.x - ex, m_rt.y - ey};
    m_lb = {m_rb.x - ex, m_rb.y - ey};
  }
}

int64_t CRotateImage::Initialize(tagROTATEINFO* rec) {
  if (rec->cbSize != ZELIP_ROTATEINFO_SIZE || rec->lBitsPerPixel < 8) return kInvalid;
  m_lt = {rec->leftTop[0], rec->leftTop[1]};
  m_lb = {rec->leftBottom[0], rec->leftBottom[1]};
  m_rt = {rec->rightTop[0], rec->rightTop[1]};
  m_rb = {rec->rightBottom[0], rec->rightBottom[1]};
  SetRect();
  // Left corners may not lie right of their right partners, nor top ones below their bottom
  // partners. SetRect relies on this order, and it keeps dx from being negative below.
  if (m_lt.x > m_rt.x || m_lb.x > m_rb.x || m_lt.y > m_lb.y || m_rt.y > m_rb.y ||
      m_rect.right <= m_rect.left || m_rect.top >= m_rect.bottom) {
    return kInvalid;
  }
  m_srcWidth = rec->lSourceWidth;
  m_dstWidth = rec->lDestWidth;
  m_dstHeight = rec->lDestHeight;
  // Negative extents are refused with zero ones: they would size buffers.
  if (m_srcWidth <= 0 || m_dstWidth <= 0 || m_dstHeight <= 0) return kInvalid;
  m_lineSize = rec->lBitsPerPixel == 24 ? m_srcWidth * 3 : m_srcWidth;
  m_rightAligned = rec->bRightAligned != 0;
  m_nearest = rec->bInterpolate == 0;
  m_fill = rec->lFillMode != 0;
  m_detectBackground = rec->lFillMode == 1;
  m_fillColor = static_cast<uint32_t>(rec->dwFillColor);
  m_ux = kOne;
  m_uy = 0;
  m_row = m_lKeepLine = m_seen = m_consumed = 0;
  m_translate = m_done = false;

  // A page wholly left, right or above the source is no error: the handle is created, and Rotate
  // then only fills.
  if (m_rect.left >= m_srcWidth || m_rect.right < 0 || m_rect.bottom < 0) {
    m_done = true;
    return 0;
  }
  const int64_t dx = m_rt.x - m_lt.x, dy = m_rt.y - m_lt.y;
  const int64_t length = get_vector_length(dx, dy);
  if (length == 0) {
    m_done = true;
    return 0;
  }
  // The direction of a row as cosine and sine in 1/4096. For dx = 4000 and dy = 300 the length is
  // 4011, giving ux = 4084 and uy = 306.
  m_ux = dx * kOne / length;
  m_uy = dy * kOne / length;
  // A slant can also round to zero: dy = 1 over a length of 5000 gives 4096 / 5000 = 0. Past these
  // two tests a drawn rotation has ux > 0 and uy != 0, so DrawRows can divide by both.
  if (m_uy == 0) {
    m_translate = true;
  } else if (m_ux == 0) {
    return static_cast<int64_t>(ZELIP_E_UNSUPPORTED);
  }
  m_rowX = -m_uy;
  m_rowY = m_ux;
  FitFourPointtoDstImage();
  SetRect();

  if (m_rt.x == m_lt.x) {
    m_lAllocateLine = 5;
  } else {
    const double dxf = static_cast<double>(m_rt.x - m_lt.x), dyf = static_cast<double>(m_rt.y - m_lt.y);
    const double widest = std::max(static_cast<double>(m_srcWidth), dxf);
    // The number of source lines one row crosses over the widest extent, plus four spare. A source
    // width of 2500 with dx = 2000 and dy = -150 gives 187.5, rounded up to 188, so 192 lines.
    m_lAllocateLine = static_cast<int64_t>(std::ceil(std::fabs(dyf * widest / dxf))) + 4;
  }
  rec->lWindowLines = m_lAllocateLine;
  m_window.reset(new const uint8_t*[static_cast<size_t>(m_lAllocateLine) + 1]());
  m_owned.reset(new std::unique_ptr<uint8_t[]>[static_cast<size_t>(m_lAllocateLine)]());
  return 0;
}

// Averages the tallied pixels outside the page rectangle and makes the result the fill colour. The
// rectangle is first widened by a margin: a resolution of 300 gives 300000 / 25400 = 11 pixels.
int64_t CRotateImage::DetectBackGround(const tagZELIMAGEINFO& src) {
  if (src.lXResolution == 0 || src.lYResolution == 0) return kInvalid;
  // Cleared once the resolution is known to be usable, so later calls keep the colour found here.
  m_detectBackground = false;
  const int64_t mx = src.lXResolution * 1000 / 25400, my = src.lYResolution * 1000 / 25400;
  const int64_t L = m_rect.left - mx, R = m_rect.right + mx, T = m_rect.top - my, B = m_rect.bottom + my;
  const int64_t bytes = BitsPerPixel(src) == 24 ? 3 : 1;
  const uint8_t c[3] = {static_cast<uint8_t>(m_fillColor), static_cast<uint8_t>(m_fillColor >> 8),
                        static_cast<uint8_t>(m_fillColor >> 16)};
  const bool brighter = c[0] > 128;
  BackgroundTally tally;
  auto clamp = [](int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); };
  auto scan = [&](int64_t y0, int64_t y1, int64_t x0, int64_t x1) {
    y0 = clamp(y0, 0, src.lHeight);
    y1 = clamp(y1, 0, src.lHeight);
    x0 = clamp(x0, 0, src.lWidth);
    x1 = clamp(x1, 0, src.lWidth);
    if (x1 <= x0) return;
    for (int64_t y = y0; y < y1; ++y)
      RotateBackground::Tally(src.lpImage + y * src.lSync + x0 * bytes, x1 - x0, bytes, c, brighter, tally);
  };
  // Full-width bands above and below, and side bands only between T and B, so no pixel is tallied
  // twice. The scan clamps bands that reach outside the image.
  scan(0, T, 0, src.lWidth);
  scan(std::max<int64_t>(T, 0), std::min(B, src.lHeight), 0, L);
  scan(std::max<int64_t>(T, 0), std::min(B, src.lHeight), R, src.lWidth);
  scan(std::max<int64_t>(B, 0), src.lHeight, 0, src.lWidth);
  const uint64_t count = tally.count;
  // With nothing tallied there is no average to divide, and filling is switched off altogether.
  if (count == 0) {
    m_fill = false;
    return 0;
  }
  m_fillColor = static_cast<uint32_t>(tally.sum[0] / count) | static_cast<uint32_t>(tally.sum[1] / count) << 8 |
                static_cast<uint32_t>(tally.sum[2] / count) << 16;
  return 0;
}

// Prepares one row of fill colour for the current destination. A non-null m_fillImage marks the
// fill as active, and m_fillNext is the first row not yet filled.
void CRotateImage::BeginFill(const tagZELIMAGEINFO& dst) {
  const int64_t bytes = BitsPerPixel(dst) == 24 ? 3 : 1;
  const int64_t line_bytes = std::max<int64_t>(dst.lWidth, 0) * bytes;
  // The buffer only grows, so strips of equal or smaller width reuse it.
  if (line_bytes > m_fillLineBytes) {
    m_fillLine.reset(new uint8_t[static_cast<size_t>(line_bytes)]);
    m_fillLineBytes = line_bytes;
  }
  const uint8_t c[3] = {static_cast<uint8_t>(m_fillColor), static_cast<uint8_t>(m_fillColor >> 8),
                        static_cast<uint8_t>(m_fillColor >> 16)};
  for (int64_t i = 0; i < line_bytes; ++i) m_fillLine[i] = bytes == 3 ? c[i % 3] : c[0];
  m_fillImage = dst.lpImage;
  m_fillSync = dst.lSync;
  m_fillHeight = dst.lHeight;
  m_fillWidth = line_bytes;
  m_fillNext = 0;
}

void CRotateImage::FillRowsBefore(int64_t row) {
  if (m_fillImage == nullptr) return;
  for (; m_fillNext < std::min(row, m_fillHeight); ++m_fillNext)
    std::memcpy(m_fillImage + m_fillNext * m_fillSync, m_fillLine.get(), static_cast<size_t>(m_fillWidth));
}

// Fills the parts of a row left and right of its drawn pixels, after filling any rows passed over
// without drawing. In a 24 bit row 100 pixels wide, first = 10 and count = 50 fill bytes 0 to 29
// and 180 to 299.
void CRotateImage::FillAround(uint8_t* row, int64_t first, int64_t count) {
  if (m_fillImage == nullptr) return;
  const int64_t index = (row - m_fillImage) / m_fillSync;
  FillRowsBefore(index);
  // A row already behind m_fillNext has had its fill; filling it again would also push the counter
  // one row too far.
  if (index != m_fillNext || index >= m_fillHeight) return;
  const int64_t from = first * m_pixelBytes, to = (first + count) * m_pixelBytes;
  std::memcpy(row, m_fillLine.get(), static_cast<size_t>(from));
  std::memcpy(row + to, m_fillLine.get() + to, static_cast<size_t>(m_fillWidth - to));
  ++m_fillNext;
}

void CRotateImage::EndFill() {
  FillRowsBefore(m_fillHeight);
  m_fillImage = nullptr;
}

// Handles one strip. The caller continues with the source line after lLinesConsumed, and the
// handle remembers how far the page has come.
int64_t CRotateImage::Rotate(tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst, tagROTATEINFO* rec) {
  if (src == nullptr || dst == nullptr || rec == nullptr) return kInvalid;
  const int64_t bits = BitsPerPixel(*src);
  if (bits != 8 && bits != 24) return kInvalid;
  // Detection must precede BeginFill, because it can change the colour or turn filling off. It
  // needs the whole page, as it looks on all sides of the rectangle.
  if (m_detectBackground) {
    if (rec->bWholePage == 0) return kInvalid;
    const int64_t code = DetectBackGround(*src);
    if (code != 0) return code;
  }
  if (m_fill) BeginFill(*dst);
  // Without row drawing the destination is filled completely at once; CutOutProc then copies over
  // the fill.
  if (m_done || m_translate) EndFill();
  if (m_done) {
    rec->lLinesWritten = 0;
    rec->lLinesConsumed = src->lHeight;
    m_row += dst->lHeight;
    return 0;
  }
  if (m_translate) return CutOutProc(src, dst, rec);
  int64_t code = 0;
  try {
    code = RotateMain(src, dst, rec);
  } catch (...) {
    // The window may point into the caller's strip: nothing is drawn after a failure.
    EndFill();
    Release();
    m_done = true;
    throw;
  }
  EndFill();
  return code;
}

int64_t CRotateImage::RotateMain(tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst, tagROTATEINFO* rec) {
  if (BitsPerPixel(*src) == 24) {
    // A uy above 1023 uses the kernel that looks up its row pair per pixel. Smaller values, and
    // all negative ones, use the run kernels, which give the same output.
    m_draw = m_nearest ? &CRotateImage::DrawLineHighSpeed_Color
                       : m_uy > 1023 ? &CRotateImage::DrawLine_Color : &CRotateImage::DrawLine_Color2;
    m_pixelBytes = 3;
  } else {
    m_draw = m_nearest ? &CRotateImage::DrawLineHighSpeed_Gray
                       : m_uy > 1023 ? &CRotateImage::DrawLine_Gray : &CRotateImage::DrawLine_Gray2;
    m_pixelBytes = 1;
  }
  rec->lLinesWritten = 0;
  rec->lLinesConsumed = 0;
  // The rows still open are limited by both the rest of the page and the height of this
  // destination.
  Rows rows{dst->lpImage, dst->lSync, dst->lWidth, std::min(m_dstHeight - m_row, dst->lHeight)};
  // Stops when the destination is full; the lines not taken are left out of lLinesConsumed.
  for (int64_t line = 0; line < src->lHeight && rows.left > 0; ++line) {
    rec->lLinesWritten += PieceLine(src->lpImage + line * src->lSync, rows);
    rec->lLinesConsumed += 1;
  }
  // The page is complete, so the remaining source lines are reported as consumed and the window is
  // freed.
  if (m_row >= m_dstHeight) {
    m_row += dst->lHeight;
    rec->lLinesConsumed = src->lHeight;
    Release();
    m_done = true;
    return 0;
  }
  if (rec->bWholePage != 0) {
    // No further lines will come, so the rows held back for lines below them are drawn with what
    // the window has.
    rec->lLinesWritten += LastPiece(rows);
    return 0;
  }
  ReserveLine();
  return 0;
}

// Copies window lines that still point into the caller's strip, which may be reused after the
// call. Going upwards matters: after three lines are dropped, entry 0 points to buffer 3, and it
// must be copied before entry 3 overwrites that buffer.
void CRotateImage::ReserveLine() {
  for (int64_t i = 0; i < m_lKeepLine; ++i) {
    if (!m_owned[i]) m_owned[i].reset(new uint8_t[static_cast<size_t>(m_lineSize)]);
    if (m_window[i] != m_owned[i].get()) {
      std::memcpy(m_owned[i].get(), m_window[i], static_cast<size_t>(m_lineSize));
      m_window[i] = m_owned[i].get();
    }
  }
}

// Moves only the pointers, not the pixels, so afterwards an entry may refer to a buffer with a
// higher index until ReserveLine puts it right.
void CRotateImage::DropLines(int64_t count) {
  count = std::min(count, m_lKeepLine);
  for (int64_t i = count; i < m_lKeepLine; ++i) m_window[i - count] = m_window[i];
  for (int64_t i = m_lKeepLine - count; i < m_lKeepLine; ++i) m_window[i] = nullptr;
  m_lKeepLine -= count;
}

int64_t CRotateImage::SkipRows(Rows& rows, int64_t count) {
  rows.next += count * rows.sync;
  rows.left -= count;
  m_row += count;
  return count;
}

int64_t CRotateImage::PieceLine(const uint8_t* line, Rows& rows) {
  ++m_seen;
  // Lines before the higher of the two top corners are counted but not kept.
  if (m_seen < m_lt.y && m_seen < m_rt.y) return 0;
  if (m_lKeepLine >= m_lAllocateLine) ThrowZelipFault(kInvalid);
  // Only the pointer is stored, so the strip must stay valid until ReserveLine runs at the end of
  // the call.
  m_window[m_lKeepLine++] = line;
  return DrawRows(rows, false);
}

int64_t CRotateImage::LastPiece(Rows& rows) { return DrawRows(rows, true); }

// The rows of PieceLine and, with the source exhausted, of LastPiece: the
// row geometry from the corners, made relative to the window, then row by
// row with lines leaving the window as the rows pass them.
int64_t CRotateImage::DrawRows(Rows& rows, bool source_exhausted) {
  const int64_t j = m_row;
  // Positions of the left and right ends of row j, with the row direction turned a quarter turn as
  // the step down. Computing them from the corners on each call keeps errors from adding up over
  // strips.
  int64_t Y0 = m_lt.y * kOne + m_ux * j, YR = m_rt.y * kOne + m_ux * j;
  int64_t X0 = m_lt.x * kOne - m_uy * j, XR = m_rt.x * kOne - m_uy * j;
  int64_t done = 0;
  if (Y0 < 0 && YR < 0) {
    // Both ends lie above the source, so whole rows are skipped without drawing. With the nearer
    // end at -40960 and ux = 4000 that is 10 rows, leaving it at -960.
    const int64_t k = std::min(-std::max(Y0, YR) / m_ux, rows.left);
    if (k > 0) {
      SkipRows(rows, k);
      if (!source_exhausted) return k;
      done = k;
      Y0 += m_ux * k;
      YR += m_ux * k;
      X0 -= m_uy * k;
      XR -= m_uy * k;
    }
  }
  // Whole lines are taken off so that y counts from window row 0. An end further above the source
  // keeps its negative value, and the clipping below removes that part.
  if (std::min(Y0, YR) >= -(kOne - 1)) {
    const int64_t shift = std::min(Y0, YR) / kOne * kOne;
    Y0 -= shift;
    YR -= shift;
  }
  const int64_t max_x = (m_srcWidth - 1) * kOne;
  const int64_t ux = m_ux, uy = m_uy;
  int64_t completed = 0;
  while (completed < rows.left) {
    // Too few lines remain to form a row pair, so the remaining rows count as done and keep only
    // their fill.
    if (source_exhausted && m_lKeepLine <= 1) {
      completed = rows.left;
      break;
    }
    int64_t nL = 0, nR = 0;
    // nL and nR are the pixels clipped at the left and right end. X0 = -10000 with ux = 4000 gives
    // nL = 3, and the first sample lies at x = 2000.
    if (X0 < 0) nL = CeilDiv(-X0, ux);
    if (Y0 < 0) nL = std::max(nL, (uy - Y0 - 1) / uy);
    if (XR > max_x) nR = CeilDiv(XR - max_x, ux);
    if (YR < 0) nR = std::max(nR, (-uy - 1 - YR) / -uy);
    if (source_exhausted) {
      // B is the last line held; the end of the row that runs below it is cut off too.
      const int64_t B = (m_lKeepLine - 1) * kOne;
      if (Y0 >= 0 && Y0 > B) nL = std::max(nL, (B - Y0 + uy) / uy);
      if (YR > B) nR = std::max(nR, (YR - B + uy) / uy);
    }
    const int64_t nL1 = std::min(nL, rows.width);
    const int64_t n = std::min(m_dstWidth - nL - nR, rows.width - nL1);
    const int64_t x = X0 + ux * nL1, y = Y0 + uy * nL1;
    if (!source_exhausted) {
      const int64_t lowest = uy > 0 ? y + n * uy : y;
      // The row waits for more lines while its lower end comes within two lines of the window's
      // end. With 10 lines held, a row reaching y = 32768 waits, and the next source line tries it
      // again.
      if (lowest >= (m_lKeepLine - 2) * kOne) break;
    }
    if (n > 0) {
      // The clipping keeps every sample inside the window; a sample outside
      // it would be a fault of this code, not of the caller.
      const int64_t y_last = y + (n - 1) * uy;
      const int64_t y_min = std::min(y, y_last), y_max = std::max(y, y_last);
      // A fractional position also needs the following row: y_max = 12288 reads 4 rows, 12289
      // reads 5. The columns are counted alike.
      const int64_t rows_read = (y_max >> 12) + ((y_max & (kOne - 1)) != 0 ? 2 : 1);
      const int64_t x_last = x + (n - 1) * ux;
      const int64_t columns_read = (x_last >> 12) + ((x_last & (kOne - 1)) != 0 ? 2 : 1);
      if (y_min < 0 || rows_read > m_lKeepLine || x < 0 || columns_read > m_srcWidth) ThrowZelipFault(kInvalid);
      FillAround(rows.next, nL1, n);
      (this->*m_draw)(rows.next + nL1 * m_pixelBytes, x, y, n);
    }
    Y0 += ux;
    YR += ux;
    const int64_t lowest_row_y = std::min(Y0, YR);
    // Lines above both ends are no longer needed by this or later rows. A smaller end at 9000
    // drops 2 lines and becomes 808.
    if (lowest_row_y > kOne - 1) {
      const int64_t m = lowest_row_y / kOne;
      DropLines(m);
      Y0 -= m * kOne;
      YR -= m * kOne;
    }
    X0 -= uy;
    XR -= uy;
    ++completed;
    rows.next += rows.sync;
  }
  rows.left -= completed;
  m_row += completed;
  return done + completed;
}

// Copies the rectangle without interpolation. Rows and columns outside the source are left
// untouched, so they show the fill Rotate made before.
int64_t CRotateImage::CutOutProc(tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst, tagROTATEINFO* rec) {
  const int64_t bytes = BitsPerPixel(*src) == 24 ? 3 : 1;
  const int64_t produce = std::min(m_dstHeight - m_row, dst->lHeight);
  int64_t skipped = 0;
  // The page starts above the source. With top = -30 and a destination of 100 rows, 30 rows are
  // passed over and up to 70 copied; if all are passed over, no source line is consumed.
  if (m_rect.top + m_row < 0) {
    skipped = std::min(-(m_rect.top + m_row), dst->lHeight);
    if (skipped >= dst->lHeight || skipped >= produce) {
      m_row += skipped;
      rec->lLinesWritten = skipped;
      rec->lLinesConsumed = 0;
      if (m_row >= m_dstHeight) m_done = true;
      return 0;
    }
    m_row += skipped;
  }
  // Converts the page row to a row of this strip: top = 100, m_row = 50 and 128 lines consumed
  // earlier give r0 = 22.
  const int64_t r0 = std::min(std::max<int64_t>(m_rect.top + m_row - m_consumed, 0), src->lHeight);
  const int64_t r1 = std::max(r0, std::min({m_rect.bottom - m_consumed, src->lHeight, r0 + produce - skipped}));
  const int64_t x0 = std::min(std::max<int64_t>(m_rect.left, 0), m_srcWidth);
  const int64_t x1 = std::min(m_rect.right, m_srcWidth);
  // When the rectangle starts left of the source, the copy is indented: left = -20 gives x0 = 0
  // and out_x = 20.
  const int64_t out_x = x0 - m_rect.left;
  if (out_x < 0 || r0 < 0 || r1 > src->lHeight || x1 > src->lWidth) return kInvalid;
  const int64_t copied = r1 - r0;
  const int64_t columns = std::min(x1, x0 + std::max<int64_t>(dst->lWidth - out_x, 0)) - x0;
  for (int64_t r = r0; r < r1; ++r) {
    const int64_t out_row = skipped + (r - r0);
    if (out_row >= dst->lHeight) return kInvalid;
    if (columns > 0) {
      std::memcpy(dst->lpImage + out_row * dst->lSync + out_x * bytes, src->lpImage + r * src->lSync + x0 * bytes,
                  static_cast<size_t>(columns * bytes));
    }
  }
  m_row += copied;
  rec->lLinesWritten = copied + skipped;
  // Lines above r0 count as consumed as well. Lines from r1 on are offered again, and m_consumed
  // keeps the strip offset for the next call.
  rec->lLinesConsumed = r1;
  m_consumed += r1;
  if (m_row >= m_dstHeight) m_done = true;
  return 0;
}

// The drawing methods share one signature so that RotateMain can choose one through m_draw; x and
// y count from window row 0.
void CRotateImage::DrawLine_Gray(uint8_t* dst, int64_t x, int64_t y, int64_t count) {
  RotateDraw::BilinearGray(View(), dst, x, y, count);
}
void CRotateImage::DrawLine_Gray2(uint8_t* dst, int64_t x, int64_t y, int64_t count) {
  RotateDraw::BilinearRunsGray(View(), dst, x, y, count);
}
void CRotateImage::DrawLineHighSpeed_Gray(uint8_t* dst, int64_t x, int64_t y, int64_t count) {
  RotateDraw::NearestGray(View(), dst, x, y, count);
}
void CRotateImage::DrawLine_Color(uint8_t* dst, int64_t x, int64_t y, int64_t count) {
  RotateDraw::BilinearColor(View(), dst, x, y, count);
}
// The kernel called here picks between the eight-pixel groups and the runs by processor and uy,
// with the same output.
void CRotateImage::DrawLine_Color2(uint8_t* dst, int64_t x, int64_t y, int64_t count) {
  RotateDraw::BilinearShallowColor(View(), dst, x, y, count);
}
void CRotateImage::DrawLineHighSpeed_Color(uint8_t* dst, int64_t x, int64_t y, int64_t count) {
  RotateDraw::NearestColor(View(), dst, x, y, count);
}
