/*
 * Projects the ink between two rules onto the line direction by reading along paths that follow
 * the rules' slant. The rule thicknesses and the drift over the whole length are taken off the
 * extent first, so that a shifted path stays between the rules. When nothing remains, the vector
 * is left untouched.
 */
#include "tqd/segment/seg_noline_proj.h"

#include <cstdlib>

namespace {

// Rows (or columns) of drift over `length` pixels; a zero slant is level.
int32_t drift(int32_t length, int32_t slant) { return slant ? length / std::abs(slant) : 0; }

// 1 when a pixel of row y in columns first..last is black.
bool row_has_ink(const unsigned char* pixels, int32_t stride, int32_t y, int32_t first,
                 int32_t last) {
  const unsigned char* row = pixels + static_cast<int64_t>(y) * stride;
  const int32_t b0 = first / 8;
  const int32_t b1 = last / 8;
  // The leftmost pixel is the top bit of a byte. Columns 10 to 21 give head 0x3F for byte 1 and
  // tail 0xFC for byte 2; inside one byte both masks apply together.
  const auto head = static_cast<unsigned char>(0xFFu >> (first % 8));
  const auto tail = static_cast<unsigned char>(0xFFu << (7 - last % 8));
  if (b0 == b1) return (row[b0] & head & tail) != 0;
  if (row[b0] & head) return true;
  for (int32_t i = b0 + 1; i < b1; ++i)
    if (row[i]) return true;
  return (row[b1] & tail) != 0;
}

}  // namespace

void ocrhGetNoLineProject(const unsigned char* pixels, int32_t stride, int32_t x0, int32_t x1,
                          int32_t y, int32_t h, int32_t a, int32_t b, int32_t r,
                          unsigned char* vector) {
  const int32_t n = x1 / 8 - x0 / 8 + 1;
  const int32_t d = drift(8 * (n - 1), r);
  const int32_t rows = h - a - b - d;
  if (rows <= 0) return;
  const int32_t step = r ? std::abs(r) : 0;
  const int32_t sign = r < 0 ? -1 : 1;
  // A path that climbs to the right starts d rows lower, so that its far end still clears the
  // upper rule.
  const int32_t first_row = r < 0 ? y + b + d : y + b;
  const unsigned char* base = pixels + x0 / 8;
  for (int32_t j = 0; j < rows; ++j) {
    for (int32_t i = 0; i < n; ++i) {
      // Shifts whole bytes, eight columns at a time. With r 16, byte 4 is read 32 / 16 = 2 rows
      // lower than byte 0.
      const int32_t shift = step ? 8 * i / step : 0;
      vector[i] |= base[static_cast<int64_t>(first_row + j + sign * shift) * stride + i];
    }
  }
  // The vector starts at the byte holding x0, so bits outside x0..x1 in the end bytes are masked
  // off after the OR.
  vector[0] &= static_cast<unsigned char>(0xFFu >> (x0 % 8));
  vector[n - 1] &= static_cast<unsigned char>(0xFFu << (7 - x1 % 8));
}

void ocrvGetNoLineProject(const unsigned char* pixels, int32_t stride, int32_t y0, int32_t y1,
                          int32_t x, int32_t w, int32_t a, int32_t b, int32_t r,
                          unsigned char* vector) {
  const int32_t rows = y1 - y0 + 1;
  const int32_t d = drift(rows, r);
  const int32_t columns = w - a - b - d;
  if (columns <= 0) return;
  const int32_t step = r ? std::abs(r) : 0;
  int32_t left = r > 0 ? x + b + d : x + b;
  int32_t moves = 0;
  for (int32_t i = 0; i < rows; ++i) {
    // Steps sideways after each full |r| rows: with r 4 the first move comes at i 3, the second at
    // i 7.
    if (step && (moves + 1) * step <= i + 1) {
      ++moves;
      left += r > 0 ? -1 : 1;
    }
    // Bit 0 stands for row y0 itself, without the byte alignment of the horizontal version.
    if (row_has_ink(pixels, stride, y0 + i, left, left + columns - 1))
      vector[i / 8] |= static_cast<unsigned char>(0x80u >> (i % 8));
  }
}
