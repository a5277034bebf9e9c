// Thickness and slant of the rule lines along a piece (underline and
// overline, or the side rules of vertical writing).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tqd/segment/seg_divide.h"
#include "tqd/segment/seg_list.h"
#include "tqd/segment/seg_project.h"

using namespace tqd_seg;

namespace {

// Scores are 100 times the black pixels per byte, so 800 is solid black. A rule begins above about
// 76 percent black and ends below 50 percent; the distance between the two keeps a ragged row from
// ending it early.
constexpr int32_t kLineStartScore = 607;
constexpr int32_t kLineEndScore = 400;

int32_t separator_limit(const seg_blockdata* b) { return static_cast<int32_t>(b->thresh.limit[4]); }

// rho from a measured slope, kept out of -8..8.
double run_per_drift(double slope, int32_t level) {
  // rho is the number of pixels along the line for one pixel of drift, its sign the direction. A
  // level line gets twice the piece's length, so no step falls inside the piece.
  if (slope == 0.0) return level;
  double rho = 1.0 / slope;
  // At 8 or more the drift is at most one row per byte, which lets SlantedRows read whole bytes.
  if (rho > 0 && rho < 8) rho = 8;
  if (rho < 0 && rho > -8) rho = -8;
  return rho;
}

// Drift steps at byte position `pos` along a row: multiples of |rho| exceeded.
int32_t steps_exceeded(int32_t pos, double rho) {
  // With rho 8, position 8 still gives 0 steps and position 9 gives 1.
  const double ar = std::fabs(rho);
  if (pos <= 0 || ar <= 0) return 0;
  return static_cast<int32_t>(std::ceil(pos / ar)) - 1;
}
// Drift steps at the count-th row of a column: multiples of |rho| reached.
int32_t steps_reached(int32_t count, double rho) {
  // With rho 8, count 7 gives 0 steps and count 8 gives 1, one position earlier than in
  // steps_exceeded.
  const double ar = std::fabs(rho);
  if (count <= 0 || ar <= 0) return 0;
  return static_cast<int32_t>(std::floor(count / ar));
}

// Horizontal slanted rows over the whole bytes fb .. fb + nb - 1.
struct SlantedRows {
  const OCR_ImageInfo* img;
  int32_t x, fb, nb;
  double rho;
  int32_t row_at(int32_t start, int32_t j) const {
    // The position is that of the byte's first pixel counted from x, starting at 1: for x 13 and
    // byte 2 it is 4.
    const int32_t s = steps_exceeded(8 * (fb + j) - x + 1, rho);
    return rho > 0 ? start + s : start - s;
  }
  unsigned char byte(int32_t row, int32_t j) const {
    // Rows outside the image read as white, which continuity_runs needs when it looks one row
    // above and below.
    if (row < 0 || row >= img->im_h) return 0;
    return img->im_buf[static_cast<int64_t>(row) * img->im_w + fb + j];
  }
  int32_t black(int32_t start) const {
    int32_t n = 0;
    for (int32_t j = 0; j < nb; ++j) n += ocrBits[byte(row_at(start, j), j)];
    return n;
  }
  // Runs of the row ORed with its neighbours above and below.
  int32_t continuity_runs(int32_t start) const {
    int32_t runs = 0;
    bool inside = false;
    for (int32_t j = 0; j < nb; ++j) {
      const int32_t row = row_at(start, j);
      // ORing three rows lets a rule that wavers by one row still count as one run.
      const unsigned v = byte(row - 1, j) | byte(row, j) | byte(row + 1, j);
      for (int bit = 7; bit >= 0; --bit) {
        const bool set = v & (1u << bit);
        if (set && !inside) ++runs;
        inside = set;
      }
    }
    return runs;
  }
};

// Scans up to `limit` slanted rows from `start`, one row further each time
// (step -1 upward, +1 downward). The thickness to skip, or 0.
template <typename Rows>
int32_t scan_rule(const Rows& rows, int32_t start, int32_t step, int32_t limit,
                  int32_t start_limit, int32_t allowed_runs) {
  // The rule must begin within start_limit rows and end within limit rows, otherwise the result is
  // 0. Entering at i = 1 and ending at i = 4 gives 5, so the row that ended it is skipped too.
  bool inside = false;
  int32_t best = -1, best_start = start;
  for (int32_t i = 0; i < limit; ++i) {
    const int32_t s = start + step * i;
    const int32_t black = rows.black(s);
    const int32_t score = 100 * black / rows.nb;
    // Keeps the blackest row, the later one on a tie, for the continuity test.
    if (inside && black >= best) {
      best = black;
      best_start = s;
    }
    if (!inside) {
      if (score > kLineStartScore) {
        if (i >= start_limit) return 0;
        inside = true;
        best = black;
        best_start = s;
      }
    } else if (score < kLineEndScore) {
      // A blackest row broken into too many runs is taken for characters, not a rule.
      return rows.continuity_runs(best_start) > allowed_runs ? 0 : i + 1;
    }
  }
  return 0;
}

// Vertical slanted columns over the whole row bytes fb .. fb + nb - 1.
struct SlantedColumns {
  const OCR_ImageInfo* img;
  int32_t fb, nb;
  double rho;
  int32_t column_at(int32_t start, int32_t count) const {
    // A positive rho leans to the left going down, a negative one to the right.
    const int32_t s = steps_reached(count, rho);
    return rho > 0 ? start - s : start + s;
  }
  bool pixel(int32_t x, int32_t y) const {
    if (x < 0 || x >= img->rim_w || y < 0 || y >= img->im_h) return false;
    return img->im_buf[static_cast<int64_t>(y) * img->im_w + x / 8] & (0x80u >> (x % 8));
  }
  int32_t black(int32_t start) const {
    int32_t n = 0;
    // Counts 8 * nb pixels, so dividing by nb in scan_rule gives the same 0 to 800 scale as for
    // rows.
    for (int32_t i = 0; i < 8 * nb; ++i) n += pixel(column_at(start, i + 1), 8 * fb + i);
    return n;
  }
  // Runs of the single column.
  int32_t continuity_runs(int32_t start) const {
    int32_t runs = 0;
    bool inside = false;
    for (int32_t i = 0; i < 8 * nb; ++i) {
      const bool set = pixel(column_at(start, i + 1), 8 * fb + i);
      if (set && !inside) ++runs;
      inside = set;
    }
    return runs;
  }
};

bool window_has_ink(const OCR_ImageInfo* img, int32_t row, int32_t first_byte, int32_t k) {
  const unsigned char* p = img->im_buf + static_cast<int64_t>(row) * img->im_w + first_byte;
  for (int32_t i = 0; i < k; ++i)
    if (p[i]) return true;
  return false;
}

bool group_has_ink_at(const OCR_ImageInfo* img, int32_t first_row, int32_t rows, int32_t x) {
  for (int32_t y = first_row; y < first_row + rows; ++y)
    if (y >= 0 && y < img->im_h &&
        (img->im_buf[static_cast<int64_t>(y) * img->im_w + x / 8] & (0x80u >> (x % 8))))
      return true;
  return false;
}

}  // namespace

// On entry -1 in *a or *b leaves that side unscanned; otherwise *a receives the thickness at the
// bottom and *b the one at the top, 0 for none. *r receives the whole part of rho.
int32_t ocrhGetLineWidth(ocrseg_char* c, int32_t* a, int32_t* b, int32_t* r) {
  seg_blockdata* blk = ocrSetBlockInfo(c);
  if (!blk || !a || !b || !r) return -1;
  const OCR_ImageInfo* img = &blk->image;
  const int32_t x = c->x, y = c->y, w = c->w, h = c->h;
  if (w <= separator_limit(blk) || h <= separator_limit(blk)) return -1;
  // Only bytes lying wholly inside the piece are used: x 13 and w 50 give bytes 2 to 6, pixels 16
  // to 55.
  const int32_t fb = (x + 7) / 8;
  const int32_t lb = (x + w) / 8 - 1;
  if (fb > lb) return -1;

  const int32_t n = lb - fb;
  double slope = 0;
  if (n > 3) {
    // The slope comes from two windows of one to four bytes, set in about an eighth from either
    // end. It needs at least five whole bytes; shorter pieces are taken as level.
    const int32_t k = std::min((n + 1) / 4, 4);
    const int32_t left = fb + (n + 4) / 8;
    const int32_t right = lb - ((n + 4) / 8 + k - 1);
    const bool down = *a == -1;
    int32_t found[2] = {-1, -1};
    const int32_t windows[2] = {left, right};
    for (int wi = 0; wi < 2; ++wi)
      for (int32_t i = 0; i < h; ++i)
        if (window_has_ink(img, down ? y + i : y + h - 1 - i, windows[wi], k)) {
          found[wi] = i;
          break;
        }
    if (found[0] < 0 || found[1] < 0) return -1;
    // Both forms are positive when the edge descends to the right. A difference of one row counts
    // as level.
    const int32_t d = down ? found[1] - found[0] : found[0] - found[1];
    if (std::abs(d) > 1) slope = static_cast<double>(d) / (8.0 * (right - left));
  }
  const double rho = run_per_drift(slope, 2 * w);
  *r = static_cast<int32_t>(rho);

  const int32_t nb = lb - fb + 1;
  const int32_t span = 8 * nb - (x + 7) % 8;
  int32_t v = static_cast<int32_t>(span / rho);
  // An exact multiple of rho is not yet a step in steps_exceeded, so it is taken off here as well:
  // span 40 with rho 8 drifts 4 rows, not 5.
  if (span == static_cast<int32_t>(v * rho)) v += rho > 0 ? -1 : 1;
  const int32_t rows_left = v >= 1 ? h - v : h + v;
  // Slanted rows that stay inside the box must number at least a third of its height.
  if (rows_left < (h + 2) / 3) return -1;

  const SlantedRows rows{img, x, fb, nb, rho};
  const int32_t limit = (h + 2) / 3;
  const int32_t start_limit = (h + 12) / 10;
  const int32_t allowed = w / (10 * h) + 1;
  // The start is shifted by the drift so that the slanted row stays in the box: with a drift of 4
  // it starts 4 rows above the bottom at the left and reaches the bottom at the right.
  if (*a != -1) *a = scan_rule(rows, rho > 0 ? y + h - 1 - v : y + h - 1, -1, limit, start_limit,
                               allowed);
  if (*b != -1) *b = scan_rule(rows, rho > 0 ? y : y - v, 1, limit, start_limit, allowed);
  return *a != 0 || *b != 0 ? 0 : -1;
}

// The vertical counterpart of ocrhGetLineWidth: *a is for the right side, *b for the left, and the
// byte units of the horizontal case become groups of 8 rows.
int32_t ocrvGetLineWidth(ocrseg_char* c, int32_t* a, int32_t* b, int32_t* r) {
  seg_blockdata* blk = ocrSetBlockInfo(c);
  if (!blk || !a || !b || !r) return -1;
  const OCR_ImageInfo* img = &blk->image;
  const int32_t x = c->x, y = c->y, w = c->w, h = c->h;
  if (w <= separator_limit(blk) || h <= separator_limit(blk)) return -1;
  const int32_t fb = (y + 7) / 8;
  const int32_t lb = (y + h) / 8 - 1;
  if (fb > lb) return -1;

  const int32_t n = lb - fb;
  double slope = 0;
  if (n > 3) {
    const int32_t k = std::min((n + 1) / 4, 4);
    const int32_t first = fb + (n + 4) / 8;
    const int32_t second = lb - ((n + 4) / 8 + k - 1);
    const bool from_left = *a == -1;
    int32_t found[2] = {-1, -1};
    const int32_t groups[2] = {first, second};
    for (int gi = 0; gi < 2; ++gi)
      for (int32_t i = 0; i < w; ++i)
        if (group_has_ink_at(img, 8 * groups[gi], 8 * k, from_left ? x + i : x + w - 1 - i)) {
          found[gi] = i;
          break;
        }
    if (found[0] < 0 || found[1] < 0) return -1;
    // Positive when the edge moves to the left going down, matching column_at.
    const int32_t d = from_left ? found[0] - found[1] : found[1] - found[0];
    if (std::abs(d) > 1) slope = static_cast<double>(d) / (8.0 * (second - first));
  }
  const double rho = run_per_drift(slope, 2 * h);
  *r = static_cast<int32_t>(rho);

  const int32_t nb = lb - fb + 1;
  const int32_t v = static_cast<int32_t>((8 * nb - 7) / rho);
  const int32_t left_over = v >= 1 ? w - v : w + v;
  if (left_over < (w + 2) / 3) return -1;

  const SlantedColumns columns{img, fb, nb, rho};
  const int32_t limit = (w + 2) / 3;
  const int32_t start_limit = (w + 12) / 10;
  const int32_t allowed = h / (10 * w) + 1;
  if (*a != -1)
    *a = scan_rule(columns, rho > 0 ? x + w - 1 : x + w - 1 + v, -1, limit, start_limit, allowed);
  if (*b != -1) *b = scan_rule(columns, rho > 0 ? x + v : x, 1, limit, start_limit, allowed);
  return *a != 0 || *b != 0 ? 0 : -1;
}
