/*
 * Decides whether an image record can be worked on by comparing the bytes its rows need with the
 * declared buffer size. IsUsableImage tests the plain fields first, which bounds the later
 * arithmetic, then derives the line length and leaves the end of the last row to HoldsRows. In
 * both, a checked product that does not fit 64 bits makes the answer false.
 */
#include "zelip/src/core/validate.h"

bool MulChecked(int64_t a, int64_t b, int64_t* out) { return !__builtin_mul_overflow(a, b, out); }

bool AddChecked(int64_t a, int64_t b, int64_t* out) { return !__builtin_add_overflow(a, b, out); }

int64_t BitsPerPixel(const tagZELIMAGEINFO& image) { return image.lBps * image.lSpp; }

int64_t PlanesPerLine(const tagZELIMAGEINFO& image) {
  return image.dwRGBOrder == 1 ? image.lSpp : 1;
}

int64_t RowStride(const tagZELIMAGEINFO& image) { return image.lSync * PlanesPerLine(image); }

bool HoldsRows(const tagZELIMAGEINFO& image, int64_t first, int64_t count, int64_t row_bytes) {
  if (first < 0 || count < 0 || row_bytes < 0) return false;
  if (count == 0) return true;
  int64_t stride = 0, last_start = 0, end = 0;
  if (!MulChecked(image.lSync, PlanesPerLine(image), &stride)) return false;
  if (!MulChecked(first + count - 1, stride, &last_start)) return false;
  // The last row's planes: all but the final one are full strides.
  int64_t tail = 0;
  // With lSync 100, three planes, first 2 and count 4, the last row starts at 5 * 300 = 1500, its
  // tail is 200, and 100 row bytes put the end at 1800.
  if (!MulChecked(PlanesPerLine(image) - 1, image.lSync, &tail)) return false;
  if (!AddChecked(last_start, tail, &end) || !AddChecked(end, row_bytes, &end)) return false;
  return image.tImageSize <= static_cast<uint64_t>(INT64_MAX) &&
         end <= static_cast<int64_t>(image.tImageSize);
}

bool IsUsableImage(const tagZELIMAGEINFO* image, RowsNeeded rows, FirstRow first) {
  if (image == nullptr || image->lpImage == nullptr) return false;
  if (image->lWidth <= 0 || image->lHeight < 0 || image->lYpos < 0) return false;
  if (rows == RowsNeeded::kAtLeastOne && image->lHeight == 0) return false;
  if (image->lBps != 1 && image->lBps != 8 && image->lBps != 16) return false;
  if (image->lSpp != 1 && image->lSpp != 3) return false;
  if (image->dwRGBOrder > 1) return false;
  // Bits of one stored line: all samples in pixel order, one in line order.
  int64_t line_bits = 0;
  const int64_t bits = image->dwRGBOrder == 1 ? image->lBps : BitsPerPixel(*image);
  if (!MulChecked(image->lWidth, bits, &line_bits)) return false;
  // Rounds up to whole bytes: 10 one-bit pixels take 1 + 1 = 2 bytes.
  const int64_t line_bytes = line_bits / 8 + (line_bits % 8 != 0);
  if (image->lSync < line_bytes) return false;
  return HoldsRows(*image, first == FirstRow::kYpos ? image->lYpos : 0, image->lHeight, image->lSync);
}
