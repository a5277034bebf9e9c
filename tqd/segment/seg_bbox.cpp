/*
 * Searches a 1-bit page for the edges of ink inside a rectangle whose bounds are all inclusive.
 * The find functions walk inward from one side to the first row or column with a black pixel,
 * while the expand functions walk outward through inked ones and stop at the first blank. Rows are
 * tested through ocrXExist; columns are tested eight at a time by combining a whole byte column
 * into one byte. Each function checks its bounds before reading pixels and answers -1 if they do
 * not fit the image.
 */
#include "tqd/segment/seg_bbox.h"

#include "tqd/segment/seg_project.h"

namespace {

const unsigned char* row_at(const OCR_ImageInfo* im, int32_t y) {
  return im->im_buf + static_cast<int64_t>(y) * im->im_w;
}

// Row y holds a black pixel in columns x0..x1.
bool row_inked(const OCR_ImageInfo* im, int32_t y, int32_t x0, int32_t x1) {
  return ocrXExist(im->im_buf, im->im_w, x0, x1, y) != 0;
}

// OR of the bytes of byte column c over rows y0..y1.
unsigned char column_group(const OCR_ImageInfo* im, int32_t c, int32_t y0, int32_t y1) {
  // A set bit means that its pixel column has ink in at least one of the rows, so one pass over
  // the rows settles eight columns.
  unsigned char v = 0;
  for (int32_t y = y0; y <= y1; ++y) v |= row_at(im, y)[c];
  return v;
}

}  // namespace

int32_t ocr_findtop(const OCR_ImageInfo* im, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  if (x0 < 0 || y0 < 0 || x1 >= im->rim_w || x0 > x1 || y1 < y0 || y1 >= im->im_h) return -1;
  for (int32_t y = y0; y <= y1; ++y)
    if (row_inked(im, y, x0, x1)) return y;
  return -1;
}

int32_t ocr_findbottom(const OCR_ImageInfo* im, int32_t x0, int32_t x1, int32_t y_from,
                       int32_t y_to) {
  // The search runs upward, so y_from is the lower edge and must not be less than y_to.
  if (x0 < 0 || y_to < 0 || x1 >= im->rim_w || y_from >= im->im_h || y_to > y_from || x0 > x1)
    return -1;
  for (int32_t y = y_from; y >= y_to; --y)
    if (row_inked(im, y, x0, x1)) return y;
  return -1;
}

int32_t ocr_findleft(const OCR_ImageInfo* im, int32_t y0, int32_t y1, int32_t x0, int32_t x1) {
  if (x0 < 0 || y0 < 0 || x1 >= im->rim_w || y1 >= im->im_h || x0 > x1 || y0 > y1) return -1;
  for (int32_t c = x0 / 8; c <= x1 / 8; ++c) {
    const unsigned char v = column_group(im, c, y0, y1);
    if (!v) continue;
    // The first byte may begin before x0 and the last may end after x1. For x0 = 13 the scan
    // starts at bit 5 of byte 1, and ink in columns 8 to 12 is passed over.
    for (int32_t x = c == x0 / 8 ? x0 : c * 8; x <= x1 && x < c * 8 + 8; ++x)
      if (v & ocrBitmask[x % 8]) return x;
  }
  return -1;
}

int32_t ocr_findright(const OCR_ImageInfo* im, int32_t y0, int32_t y1, int32_t x_from,
                      int32_t x_to) {
  if (x_to < 0 || y0 < 0 || x_from >= im->rim_w || y1 >= im->im_h || x_to > x_from || y0 > y1)
    return -1;
  for (int32_t c = x_from / 8; c >= x_to / 8; --c) {
    const unsigned char v = column_group(im, c, y0, y1);
    if (!v) continue;
    // Mirror of the left search: starts at x_from in the first byte and at the last pixel of each
    // later one, and never goes below x_to.
    for (int32_t x = c == x_from / 8 ? x_from : c * 8 + 7; x >= x_to && x >= c * 8; --x)
      if (v & ocrBitmask[x % 8]) return x;
  }
  return -1;
}

int32_t ocr_findtop_expand(const OCR_ImageInfo* im, int32_t x0, int32_t x1, int32_t y_from,
                           int32_t y_limit) {
  if (x0 < 0 || x1 >= im->rim_w || x0 > x1 || y_limit > y_from || y_limit < 0 ||
      y_from >= im->im_h)
    return -1;
  for (int32_t y = y_from; y >= y_limit; --y)
    if (!row_inked(im, y, x0, x1)) return y + 1;
  return y_limit;
}

int32_t ocr_findbottom_expand(const OCR_ImageInfo* im, int32_t x0, int32_t x1, int32_t y_from,
                              int32_t y_limit) {
  if (x0 < 0 || x1 >= im->rim_w || x0 > x1 || y_limit < y_from || y_limit >= im->im_h ||
      y_from < 0)
    return -1;
  for (int32_t y = y_from; y <= y_limit; ++y)
    if (!row_inked(im, y, x0, x1)) return y - 1;
  return y_limit;
}

int32_t ocr_findleft_expand(const OCR_ImageInfo* im, int32_t y0, int32_t y1, int32_t x_from,
                            int32_t x_limit) {
  if (y0 < 0 || y1 >= im->im_h || x_limit > x_from || x_limit < 0 || y0 > y1 ||
      x_from >= im->rim_w)
    return -1;
  int32_t x = x_from;
  while (x >= x_limit) {
    const int32_t c = x / 8;
    const unsigned char v = column_group(im, c, y0, y1);
    // A fully inked byte is skipped whole, but only from its last pixel and if it lies entirely
    // within the limit. From x = 23 with limit 10, byte 2 is skipped to x = 15, then byte 1 is
    // tested bit by bit because it begins at 8.
    if (v == 0xFF && x % 8 == 7 && c * 8 >= x_limit) {
      x -= 8;
      continue;
    }
    // Leaves x on the last pixel of the byte before, where the outer loop loads the next group.
    for (; x >= x_limit && x >= c * 8; --x)
      if (!(v & ocrBitmask[x % 8])) return x + 1;
  }
  return x_limit;
}

int32_t ocr_findright_expand(const OCR_ImageInfo* im, int32_t y0, int32_t y1, int32_t x_from,
                             int32_t x_limit) {
  if (y0 < 0 || y1 >= im->im_h || y0 > y1 || x_limit < x_from || x_limit >= im->rim_w ||
      x_from < 0)
    return -1;
  int32_t x = x_from;
  while (x <= x_limit) {
    const int32_t c = x / 8;
    const unsigned char v = column_group(im, c, y0, y1);
    // Same shortcut to the right, taken only from a byte's first pixel: from x = 8 with limit 20,
    // a full byte 1 leads to 16, and 16 to 20 are tested singly.
    if (v == 0xFF && x % 8 == 0 && c * 8 + 7 <= x_limit) {
      x += 8;
      continue;
    }
    for (; x <= x_limit && x < c * 8 + 8; ++x)
      if (!(v & ocrBitmask[x % 8])) return x - 1;
  }
  return x_limit;
}
