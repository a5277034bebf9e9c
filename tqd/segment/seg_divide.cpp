// Division of over-long pieces at common band gaps and between rule lines.
#include "tqd/segment/seg_divide.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tqd/segment/seg_bbox.h"
#include "tqd/segment/seg_char_data.h"
#include "tqd/segment/seg_list.h"
#include "tqd/segment/seg_next_char.h"
#include "tqd/segment/seg_noline_proj.h"
#include "tqd/segment/seg_char_extract.h"
#include "tqd/segment/seg_project.h"

using namespace tqd_seg;

namespace {

constexpr int32_t kMaxRuns = 16;
constexpr int16_t kNoPreviousSpace = 32767;

// Position lists of the three bands across a piece. The lists point into runs of the same object,
// so a Bands is handed on by pointer; a plain copy would still refer to the source's runs.
struct Bands {
  chopped_blk_run runs[3][kMaxRuns];
  chopped_blk lists[3];
  Bands() {
    for (int i = 0; i < 3; ++i) lists[i] = {0, runs[i]};
  }
  bool empty() const { return !lists[0].count && !lists[1].count && !lists[2].count; }
};

bool switch2_on(const seg_blockdata* b) { return b->param.switches[0] == 1; }
int32_t separator_limit(const seg_blockdata* b) { return static_cast<int32_t>(b->thresh.limit[4]); }

// Without a line the piece's own is looked up; 0 is the answer when there is none.
int32_t char_width_of(ocrseg_line* line, ocrseg_char* c) {
  ocrseg_line* l = line ? line : ocrSetLineInfo(c);
  return l ? l->char_width : 0;
}

// The rule lines a band's run counts suggest; false when there are none
// to look for. outer_far: the lower (right) band, outer_near: the upper
// (left) band.
bool suggest_rules(int32_t length, int32_t thickness, int32_t far_runs, int32_t near_runs,
                   int32_t* a, int32_t* b) {
  // A band that is one unbroken run suggests a rule joining the characters. At thickness 10, a
  // length of 20 is too short to consider; at 50 one of the outer bands must be a single run; from
  // 81 on the search goes ahead with both rules undecided (0).
  if (length <= 2 * thickness) return false;
  if (far_runs == 1) {
    *a = 1;
    *b = near_runs == 1 ? 1 : -1;
    return true;
  }
  if (near_runs == 1) {
    *a = -1;
    *b = 1;
    return true;
  }
  *a = *b = 0;
  return length > 8 * thickness;
}

// A run read from the rule-free projection and fitted to its ink, in
// piece coordinates.
struct Part {
  int32_t x, y, w, h;
};

// Frame sides: the first and last parts are the box's sides.
void drop_frame_sides(ocrseg_char* first, ocrseg_char* last, int32_t* parts) {
  // Both neighbours are read before the records go. The callers ensure at least three parts, so
  // first->next is not last, and they use just the count afterwards because their piece pointer is
  // deleted here.
  ocrseg_char* after = last->next;
  ocrseg_char* new_first = first->next;
  OCRSeg_DeleteData(last);
  OCRSeg_DeleteData(first);
  for (ocrseg_char* c : {after, new_first})
    if (c) {
      // The new first part has lost its predecessor, so its derived fields take the values of a
      // piece without one.
      c->space = kNoPreviousSpace;
      c->centre_distance = 0;
    }
  *parts -= 2;
}

// Stage 2 over the runs of the rule-free projection: each run becomes a
// part unless it is a remnant of a rule. fit answers false when the run's
// ink cannot be found.
template <typename Fit, typename Set>
int32_t parts_from_projection(seg_blockdata* blk, ocrseg_char* c, const unsigned char* buffer,
                              int32_t first, int32_t last, Fit fit, Set set, PieceBackup& backup,
                              ocrseg_char** last_part, int32_t* parts) {
  // Answers -1 when all runs were handled; 0 or more is a final result for the caller, with the
  // piece restored. If no run is kept, c has not been written to, and parts stays 0.
  chopped_blk_run runs[kMaxRuns];
  chopped_blk list{0, runs};
  int32_t pos = first;
  // The position of bit 0 in the buffer: horizontally the byte boundary at or before first, so 21
  // gives 16; vertically first itself.
  const int32_t base = blk->vertical_proj ? first : first & ~7;
  ocrseg_char* prev = nullptr;
  while (ocrGetPosList(buffer, &pos, &last, base, &list, kMaxRuns) > 0) {
    for (int32_t i = 0; i < list.count; ++i) {
      Part p;
      if (!fit(list.runs[i].first, list.runs[i].last, &p)) {
        // One run without ink undoes the whole division, including the parts already set.
        backup.restore();
        return 0;
      }
      if (!set.keep(p)) continue;
      // The first part kept reuses c itself, which is why the caller must take the backup before
      // this runs; later parts get records of their own.
      ocrseg_char* part = prev ? ocrAddChar(prev) : c;
      if (!part) {
        backup.restore();
        return kDivideNoRecord;
      }
      set.apply(part, p);
      prev = part;
      ++*parts;
    }
  }
  *last_part = prev;
  return -1;
}

struct HorizontalSet {
  seg_blockdata* blk;
  // A run of acceptable size is kept without looking at the image; the separator test decides just
  // for those that fail the size check.
  bool keep(const Part& p) const {
    const OCR_ImageInfo& im = blk->image;
    return ocrValidBlock(&blk->thresh, static_cast<short>(p.w), static_cast<short>(p.h),
                         static_cast<short>(p.w)) != 0 ||
           ocrNotSeparator(im.im_buf, im.im_w, p.x, p.y, p.w, p.h, separator_limit(blk)) != 0;
  }
  void apply(ocrseg_char* c, const Part& p) const {
    ocrhSetCharData(c, static_cast<short>(p.x), static_cast<short>(p.y),
                    static_cast<short>(p.w), static_cast<short>(p.h));
  }
};

struct VerticalSet {
  seg_blockdata* blk;
  bool keep(const Part& p) const {
    const OCR_ImageInfo& im = blk->image;
    // The length checked against the largest character size is the height here, as the line runs
    // downwards.
    return ocrValidBlock(&blk->thresh, static_cast<short>(p.w), static_cast<short>(p.h),
                         static_cast<short>(p.h)) != 0 ||
           ocrNotSeparator(im.im_buf, im.im_w, p.x, p.y, p.w, p.h, separator_limit(blk)) != 0;
  }
  void apply(ocrseg_char* c, const Part& p) const {
    ocrvSetCharData(c, static_cast<short>(p.x), static_cast<short>(p.y),
                    static_cast<short>(p.w), static_cast<short>(p.h));
  }
};

// Tries gaps common to the three bands first, then, if that does not divide the piece, the gaps
// left after removing rules. The block's line_proj must already be lent out for this piece, and is
// overwritten several times.
int32_t divide_h(ocrseg_line* line, ocrseg_char* c, seg_blockdata* blk) {
  const OCR_ImageInfo* img = &blk->image;
  const int32_t x = c->x, y = c->y, w = c->w, h = c->h;
  const int32_t last = x + w - 1;
  // Whole bytes touched by the columns: x 21 to 50 lies in bytes 2 to 6, so 5 are needed.
  const int32_t bytes = last / 8 - x / 8 + 1;
  unsigned char* buffer = blk->line_proj;

  Bands bands;
  // Rounding goes to the lower bands: a height of 10 gives 3, 3 and 4 rows. From a height of 3 up
  // no band is empty.
  const int32_t t1 = h / 3, t2 = 2 * h / 3;
  const int32_t band_rows[3][2] = {{y, t1}, {y + t1, t2 - t1}, {y + t2, h - t2}};
  for (int i = 0; i < 3; ++i) {
    std::memset(buffer, 0, bytes);
    ocrXAreaProject(img->im_buf, img->im_w, x, last, band_rows[i][0], band_rows[i][1], buffer);
    int32_t pos = x;
    // The runs must be read out now, as the next band clears the same buffer.
    ocrGetPosList(buffer, &pos, &last, x & ~7, &bands.lists[i], kMaxRuns);
  }
  if (bands.empty()) return 0;

  if (switch2_on(blk)) {
    OCRSeg_CUTLIST cuts{};
    if (ocrMergeCutPos(&bands.lists[0], &bands.lists[1], &bands.lists[2], &cuts) > 0) {
      ocrThinCutPos(char_width_of(line, c), &cuts, x, last);
      // A failed cut restores the piece, so the search for rules below starts from the original
      // box. Three cuts make four parts, which agrees with the limit for many parts at the end.
      if (cuts.count > 0 && cut_piece(cuts, c, img, false))
        return cuts.count > 2 ? kDividedMany : kDivided;
    }
  }

  int32_t a = 0, b = 0, r = 0;
  // The lower band is the far one and the upper the near one, so a describes the lower rule and b
  // the upper.
  if (!suggest_rules(w, h, bands.lists[2].count, bands.lists[0].count, &a, &b)) return 0;
  if (ocrhGetLineWidth(c, &a, &b, &r) != 0 || (a < 1 && b < 1)) return 0;
  // The buffer still holds the last band's projection.
  std::memset(buffer, 0, bytes);
  // A rule flagged absent (-1) has no thickness to leave out.
  ocrhGetNoLineProject(img->im_buf, img->im_w, x, last, y, h, std::max(a, 0), std::max(b, 0), r,
                       buffer);

  // Taken before c is reused as the first part.
  PieceBackup backup(c);
  auto fit = [&](int32_t p, int32_t q, Part* part) {
    int32_t y0, y1;
    // A rule drifts one row per r columns, so its allowance grows with the distance from one end.
    // With x and y 0, w 100, h 40, r 50, a 3 and b 2, a run from 40 to 59 gives y0 = 60 / 50 + 2 =
    // 3 and y1 = 39 - (60 / 50 + 3) = 35.
    if (r > 0) {
      y0 = y + (b > 0 ? (q - x + 1) / r + b : 0);
      y1 = y + h - 1 - (a > 0 ? (x + w - p) / r + a : 0);
    } else {
      // A negative r makes the quotient negative, so subtracting it still widens the allowance,
      // now measured from the opposite ends.
      y0 = y + (b > 0 ? b - (x + w - p) / r : 0);
      y1 = y + h - 1 - (a > 0 ? a - (q - x + 1) / r : 0);
    }
    const int32_t top = ocr_findtop(img, p, q, y0, y1);
    if (top < 0) return false;
    const int32_t bottom = ocr_findbottom(img, p, q, y1, top);
    if (bottom < 0 || top > bottom) return false;
    *part = {p, top, q - p + 1, bottom - top + 1};
    return true;
  };
  ocrseg_char* last_part = nullptr;
  int32_t parts = 0;
  const int32_t code = parts_from_projection(blk, c, buffer, x, last, fit, HorizontalSet{blk},
                                             backup, &last_part, &parts);
  if (code >= 0) return code;
  if (parts == 0) return 0;
  ocrhSetNextCharData(last_part);

  if (a > 0 && b > 0 && parts >= 3) {
    const int32_t rp = std::abs(r);
    const int32_t m = std::max(a, b);
    // Sides of a frame are narrow and nearly as tall as the space between the rules. For w 200, h
    // 60, both rules 3 thick and r 100, a side is at most 4 + 0 + 1 = 5 wide and at least (50 * 9
    // - 9) / 10 = 44 high.
    const int32_t side_width = (11 * m + 12) / 10 + h / rp + 1;
    const int32_t side_height = ((h - a - b - (2 * w) / rp) * 9 - 9) / 10;
    // c is the first part by now, not the undivided piece. Both outer parts must look like sides,
    // otherwise neither is dropped.
    if (c->w <= side_width && c->h >= side_height && last_part->w <= side_width &&
        last_part->h >= side_height)
      drop_frame_sides(c, last_part, &parts);
  }
  return parts >= 4 ? kDividedMany : kDivided;
}

// The three column bands of a vertical piece, read into position lists.
// from_right: the bands run from the right (writing mode 2).
void vertical_bands(seg_blockdata* blk, ocrseg_char* c, bool from_right, Bands* bands) {
  const OCR_ImageInfo* img = &blk->image;
  const int32_t x = c->x, y = c->y, w = c->w, h = c->h;
  const int32_t last = y + h - 1;
  // Vertical projections start at y itself, without byte alignment, so 20 rows need 3 bytes.
  const int32_t bytes = (h + 7) / 8;
  const int32_t t1 = w / 3, t2 = 2 * w / 3;
  int32_t cols[3][2];
  // The order of the bands decides which one gets the rounding remainder: for a width of 10, from
  // the right they are 3, 3 and 4 columns with the widest at the left; otherwise the widest is at
  // the right.
  if (from_right) {
    const int32_t col_sets[3][2] = {{x + w - t1, t1}, {x + w - t2, t2 - t1}, {x, w - t2}};
    std::memcpy(cols, col_sets, sizeof cols);
  } else {
    const int32_t col_sets[3][2] = {{x, t1}, {x + t1, t2 - t1}, {x + t2, w - t2}};
    std::memcpy(cols, col_sets, sizeof cols);
  }
  for (int i = 0; i < 3; ++i) {
    std::memset(blk->line_proj, 0, bytes);
    ocrYAreaProject(img->im_buf, img->im_w, y, last, cols[i][0], cols[i][1], blk->line_proj,
                    blk->proj_work);
    int32_t pos = y;
    ocrGetPosList(blk->line_proj, &pos, &last, y, &bands->lists[i], kMaxRuns);
  }
}

// The vertical counterpart of divide_h, with bands taken from the right. Cuts at common gaps do
// not depend on the block's switch here.
int32_t divide_v_tqd(ocrseg_line* line, ocrseg_char* c, seg_blockdata* blk) {
  const OCR_ImageInfo* img = &blk->image;
  const int32_t x = c->x, y = c->y, w = c->w, h = c->h;
  const int32_t last = y + h - 1;
  Bands bands;  // right, middle, left
  vertical_bands(blk, c, true, &bands);
  if (bands.empty()) return 0;

  OCRSeg_CUTLIST cuts{};
  if (ocrMergeCutPos(&bands.lists[0], &bands.lists[1], &bands.lists[2], &cuts) > 0) {
    ocrThinCutPos(char_width_of(line, c), &cuts, y, last);
    if (cuts.count > 0 && cut_piece(cuts, c, img, true))
      return cuts.count >= 3 ? kDividedMany : kDivided;
  }

  int32_t a = 0, b = 0, r = 0;
  // The right band comes first in this order, so it is the far one, and a describes the right
  // rule.
  if (!suggest_rules(h, w, bands.lists[0].count, bands.lists[2].count, &a, &b)) return 0;
  if (ocrvGetLineWidth(c, &a, &b, &r) != 0 || (a < 1 && b < 1)) return 0;
  std::memset(blk->line_proj, 0, (h + 7) / 8);
  ocrvGetNoLineProject(img->im_buf, img->im_w, y, last, x, w, std::max(a, 0), std::max(b, 0), r,
                       blk->line_proj);

  PieceBackup backup(c);
  auto fit = [&](int32_t p, int32_t q, Part* part) {
    int32_t x0, x1;
    // The drift is mirrored against the horizontal case. With x and y 0, w 40, h 100, r 50, a 3
    // and b 2, a run from 0 to 19 gives x0 = 100 / 50 + 2 = 4 and x1 = 39 - (20 / 50 + 3) = 36.
    if (r > 0) {
      x0 = x + (b > 0 ? (y + h - p) / r + b : 0);
      x1 = x + w - 1 - (a > 0 ? (q - y + 1) / r + a : 0);
    } else {
      x0 = x + (b > 0 ? b - (q - y + 1) / r : 0);
      x1 = x + w - 1 - (a > 0 ? a - (y + h - p) / r : 0);
    }
    const int32_t left = ocr_findleft(img, p, q, x0, x1);
    if (left < 0) return false;
    const int32_t right = ocr_findright(img, p, q, x1, left);
    if (right < 0 || left > right) return false;
    *part = {left, p, right - left + 1, q - p + 1};
    return true;
  };
  ocrseg_char* last_part = nullptr;
  int32_t parts = 0;
  const int32_t code = parts_from_projection(blk, c, blk->line_proj, y, last, fit,
                                             VerticalSet{blk}, backup, &last_part, &parts);
  if (code >= 0) return code;
  if (parts == 0) return 0;
  ocrvSetNextCharData(last_part);

  if (a > 0 && b > 0 && parts >= 3) {
    const int32_t rp = std::abs(r);
    const int32_t m = std::max(a, b);
    // Same test as for horizontal pieces with the axes swapped: the sides are now low, wide parts
    // at the top and bottom.
    const int32_t side_height = (11 * m + 12) / 10 + w / rp + 1;
    const int32_t side_width = ((w - a - b - (2 * h) / rp) * 9 - 9) / 10;
    if (c->w >= side_width && c->h <= side_height && last_part->w >= side_width &&
        last_part->h <= side_height)
      drop_frame_sides(c, last_part, &parts);
  }
  return parts > 3 ? kDividedMany : kDivided;
}

seg_blockdata* block_of_piece(ocrseg_char* c) {
  return kind_of(c) == kKindChar ? ocrSetBlockInfo(c) : nullptr;
}

}  // namespace

int32_t ocrhSegDivide(ocrseg_line* line, ocrseg_char* c) {
  seg_blockdata* blk = block_of_piece(c);
  // Three bands need at least three rows across the line.
  if (!blk || c->h < 3 || c->w < 1) return 0;
  OCRSeg_WORKINFO snapshot;
  if (ocrhInitReuseProjWork(blk, &snapshot, c->x, c->w) != 0) return 0;
  // All returns of the division, including the one for missing records, come back here, so the
  // borrowed projection work is put back in each case.
  const int32_t result = divide_h(line, c, blk);
  restore_proj_work(blk, snapshot);
  return result;
}

int32_t ocrvSegDivide(ocrseg_line* line, ocrseg_char* c) {
  seg_blockdata* blk = block_of_piece(c);
  if (!blk || c->w < 3 || c->h < 1) return 0;
  OCRSeg_WORKINFO snapshot;
  if (ocrvInitReuseProjWork(blk, &snapshot, c->h) != 0) return 0;
  Bands bands;
  vertical_bands(blk, c, false, &bands);
  // The runs have been copied into bands, so the block's projection can go back before any cutting
  // is done.
  restore_proj_work(blk, snapshot);
  // Common gaps are the sole means of division here, without a search for rules, so nothing is
  // left to try when the switch is off.
  if (bands.empty() || !switch2_on(blk)) return 0;
  OCRSeg_CUTLIST cuts{};
  if (ocrMergeCutPos(&bands.lists[0], &bands.lists[1], &bands.lists[2], &cuts) == 0) return 0;
  ocrThinCutPos(char_width_of(line, c), &cuts, c->y, c->y + c->h - 1);
  if (cuts.count == 0) return 0;
  ocrvCutChar(&cuts, c, &blk->image);
  // The list is passed by address and its count read again, so a count of zero after cutting is
  // reported as not divided.
  if (cuts.count == 0) return 0;
  return cuts.count >= 3 ? kDividedMany : kDivided;
}

int32_t ocrvSegDivide_TQD(ocrseg_line* line, ocrseg_char* c) {
  seg_blockdata* blk = block_of_piece(c);
  if (!blk || c->w < 3 || c->h < 1) return 0;
  OCRSeg_WORKINFO snapshot;
  if (ocrvInitReuseProjWork(blk, &snapshot, c->h) != 0) return 0;
  const int32_t result = divide_v_tqd(line, c, blk);
  restore_proj_work(blk, snapshot);
  return result;
}
