// Separator test: is a box found by cutting content, or a ruled line?
#include "tqd/segment/seg_project.h"

namespace {

// Both ends are inclusive and the masks trim the outer bytes: x0 3 and x1 12 keep five pixels in
// each of two bytes.
int32_t black_in_row(const unsigned char* r, int32_t x0, int32_t x1) {
  const int32_t b0 = x0 / 8, b1 = x1 / 8;
  const unsigned char m0 = static_cast<unsigned char>(0xFFu >> (x0 % 8));
  const unsigned char m1 = static_cast<unsigned char>(0xFFu << (7 - x1 % 8));
  if (b0 == b1) return ocrBits[r[b0] & m0 & m1];
  int32_t n = ocrBits[r[b0] & m0] + ocrBits[r[b1] & m1];
  for (int32_t b = b0 + 1; b < b1; ++b) n += ocrBits[r[b]];
  return n;
}

}  // namespace

// Returns 0 for a box that is too thin or looks like a rule, 1 for content. A tall box is judged
// by its centre column, which must be more than 90 percent black to be a rule.
int32_t ocrNotSeparator(const unsigned char* image, int32_t stride, int32_t x, int32_t y, int32_t w,
                        int32_t h, int32_t thickness) {
  auto row = [&](int32_t yy) { return image + static_cast<int64_t>(yy) * stride; };
  if (w <= h) {
    if (w < thickness) return 0;
    if (y / 8 == (y + h - 1) / 8) return 1;
    const int32_t cx = x + w / 2;
    int64_t black = 0;
    for (int32_t i = 0; i < h; ++i)
      if (row(y + i)[cx / 8] & ocrBitmask[cx % 8]) ++black;
    return black * 10 <= 9 * static_cast<int64_t>(h) ? 1 : 0;
  }

  if (h < thickness) return 0;
  if (x / 8 == (x + w - 1) / 8) return 1;
  const int64_t middle = black_in_row(row(y + h / 2), x, x + w - 1);
  if (middle * 10 <= 9 * static_cast<int64_t>(w)) return 1;

  const int32_t first_col = (x + 7) / 8;
  const int32_t last_col = (x + w) / 8 - 1;
  if (last_col < first_col) return 1;
  // The middle row alone could be a character's bar, so the first run of ink in every whole byte
  // column is measured too.
  int64_t run_rows = 0, run_pixels = 0;
  for (int32_t c = first_col; c <= last_col; ++c) {
    int32_t i = 0;
    while (i < h && row(y + i)[c] == 0) ++i;
    for (; i < h && row(y + i)[c] != 0; ++i) {
      ++run_rows;
      run_pixels += ocrBits[row(y + i)[c]];
    }
  }
  const int64_t columns = last_col - first_col + 1;
  // Runs averaging under about a quarter of the height mean content; otherwise more than 7.2 black
  // pixels of 8 per byte make it a rule.
  if (run_rows / columns < 9 * static_cast<int64_t>(h) / 38) return 1;
  return run_pixels * 10 <= run_rows * 72 ? 1 : 0;
}
