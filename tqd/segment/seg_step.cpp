// Step-by-step cutting. A line set from a rectangle does not become the
// block's held-projection line (no projection is taken for it), so its
// pieces are always cut from the image.
#include "tqd/segment/seg_step.h"

#include <algorithm>

#include "tqd/segment/seg_block.h"
#include "tqd/segment/seg_char_data.h"
#include "tqd/segment/seg_line.h"
#include "tqd/segment/seg_list.h"
#include "tqd/segment/seg_piece_box.h"
#include "tqd/segment/seg_char_extract.h"
#include "tqd/segment/seg_project.h"

using namespace tqd_seg;

namespace {

// Marks a division that has no part in the line. Only the first value of a pair may be tested for
// it: a vertical run whose leftmost column is 1 stores -1, the same bits, as its second value.
constexpr uint16_t kNotInLine = 0xFFFF;
constexpr int32_t kMaxDivisions = 8;

int32_t limit(const seg_blockdata* b, int i) { return static_cast<int32_t>(b->thresh.limit[i]); }

void store_error(seg_blockdata* b, int32_t code) {
  // The first code stays, so a later failure cannot hide the cause.
  if (b->error == 0) b->error = static_cast<uint64_t>(code);
}

bool inside_block(const seg_blockdata* b, const OCR_RectInfo& r) {
  const OCR_RectInfo& k = b->rect;
  // The sums are made in 64 bits so that a large x + w cannot wrap. An empty rectangle can pass
  // this test; it ends as one without ink.
  return r.x >= k.x && r.y >= k.y && static_cast<int64_t>(r.x) + r.w <= static_cast<int64_t>(k.x) + k.w &&
         static_cast<int64_t>(r.y) + r.h <= static_cast<int64_t>(k.y) + k.h;
}

// Extent of one division's ink across the line inside the rectangle.
struct Cross {
  bool found;
  // The division clipped to the rectangle, not the extent of the ink.
  int32_t a0, a1;  // along-line first and last
  int32_t lo, hi;  // across-line first and last
};

Cross horizontal_cross(const seg_blockdata* b, const OCRSeg_CONDITION& d, const OCR_RectInfo& r) {
  // Division ends are exclusive: a rectangle over columns 100 to 299 and a division from 0 to 150
  // leave 100 to 149.
  const int32_t c0 = std::max(r.x, d.start), c1 = std::min(r.x + r.w - 1, d.end - 1);
  if (c0 > c1) return {false, 0, 0, 0, 0};
  const unsigned char* px = b->image.im_buf;
  const int32_t stride = b->image.im_w;
  int32_t top = r.y;
  while (top <= r.y + r.h - 1 && !ocrXExist(px, stride, c0, c1, top)) ++top;
  if (top > r.y + r.h - 1) return {false, 0, 0, 0, 0};
  // Row top is known to hold ink, so the search upwards can stop there.
  int32_t bottom = r.y + r.h - 1;
  while (bottom > top && !ocrXExist(px, stride, c0, c1, bottom)) --bottom;
  return {true, c0, c1, top, bottom};
}

Cross vertical_cross(seg_blockdata* b, const OCRSeg_CONDITION& d, const OCR_RectInfo& r) {
  const int32_t r0 = std::max(r.y, d.start), r1 = std::min(r.y + r.h - 1, d.end - 1);
  if (r0 > r1) return {false, 0, 0, 0, 0};
  const unsigned char* px = b->image.im_buf;
  const int32_t stride = b->image.im_w;
  // The right edge is found first and then bounds the search for the left one.
  int32_t right = r.x + r.w - 1;
  while (right >= r.x && !ocrYExist(px, stride, r0, r1, right, b->proj_work)) --right;
  if (right < r.x) return {false, 0, 0, 0, 0};
  int32_t left = r.x;
  while (left < right && !ocrYExist(px, stride, r0, r1, left, b->proj_work)) ++left;
  return {true, r0, r1, left, right};
}

}  // namespace

ocrseg_line* OCRSetOneLine(seg_blockdata* b, OCR_RectInfo* rect) {
  // Tested before anything is written: a handle that is not an open block gets null and no error
  // code.
  if (kind_of(b) != kKindBlock || b->state != kStateOpen) return nullptr;
  b->error = 0;
  if (!rect || !inside_block(b, *rect)) {
    store_error(b, kStepRectOutside);
    return nullptr;
  }
  const OCR_RectInfo r = *rect;
  begin_extraction(b);
  const bool vertical = vertical_writing(b);
  OCRSeg_CONDITION* c = conditions(b);
  const int32_t n = b->divisions;
  const int32_t along_size = vertical ? r.h : r.w, across_size = vertical ? r.w : r.h;
  ocrseg_line* line = nullptr;
  int32_t position = 0, field = 0, start = 0, end = 0;
  // The line record is made only when a division first qualifies, so a rectangle without usable
  // ink leaves no empty line behind.
  for (int32_t k = n - 1; k >= 0; --k) {
    const OCRSeg_CONDITION& d = c[k];
    const Cross x = vertical ? vertical_cross(b, d, r) : horizontal_cross(b, d, r);
    bool member = x.found;
    const int32_t t = x.hi - x.lo + 1;
    if (member && (t > limit(b, kLimitMaxSize) || t < limit(b, kLimitMinSize))) member = false;
    // Ink one or two pixels thick in a short or thin rectangle may be a ruled line. With a single
    // division it is dropped outright; with several, ocrNotSeparator decides.
    if (member && (along_size < limit(b, kLimitBlockLength) ||
                   across_size < limit(b, kLimitBlockThickness)) && t < 3) {
      const int32_t sep =
          vertical ? ocrNotSeparator(b->image.im_buf, b->image.im_w, x.lo, d.start, t,
                                     d.end - d.start, limit(b, kLimitSeparator))
                   : ocrNotSeparator(b->image.im_buf, b->image.im_w, d.start, x.lo,
                                     d.end - d.start, t, limit(b, kLimitSeparator));
      if (n == 1 || sep == 0) member = false;
    }
    if (!member) {
      if (line) line_pairs(line)[2 * k] = line_pairs(line)[2 * k + 1] = kNotInLine;
      continue;
    }
    if (!line) {
      line = ocrAddLastLine(b);
      if (!line) {
        b->held_line = nullptr;
        store_error(b, kLineNoRoom);
        return nullptr;
      }
      // The divisions already passed over had no line to be marked in, so they are marked now.
      for (int32_t j = k + 1; j < n; ++j)
        line_pairs(line)[2 * j] = line_pairs(line)[2 * j + 1] = kNotInLine;
      // position is the edge the line is entered from, and field is the first pixel beyond the
      // opposite edge. Rows 40 to 59 give 40, 60 and a thickness of 20; columns 300 to 329 give
      // 329, 299 and 30.
      position = vertical ? x.hi : x.lo;
      field = vertical ? x.lo - 1 : x.lo + t;
      start = x.a0;
      end = x.a1;
    }
    if (vertical) {
      position = std::max(position, x.hi);
      field = std::min(field, x.lo - 1);
      // Stored as (run start, run end - 1) like the lines of the block scan.
      line_pairs(line)[2 * k] = static_cast<uint16_t>(x.hi);
      line_pairs(line)[2 * k + 1] = static_cast<uint16_t>(x.lo - 2);
    } else {
      position = std::min(position, x.lo);
      field = std::max(field, x.lo + t);
      line_pairs(line)[2 * k] = static_cast<uint16_t>(x.lo);
      line_pairs(line)[2 * k + 1] = static_cast<uint16_t>(x.lo + t - 1);
    }
    start = std::min(start, x.a0);
    end = std::max(end, x.a1);
  }
  if (!line) {
    store_error(b, kLineNone);
    return nullptr;
  }
  line->position = static_cast<int16_t>(position);
  line->thickness = static_cast<int16_t>(vertical ? position - field : field - position);
  // Provisional limits taken from the clipped divisions; the first piece cut narrows them to its
  // own extent.
  line->start = static_cast<int16_t>(start);
  line->end = static_cast<int16_t>(end);
  return line;
}

namespace {

// One piece of a line per call, after the line's last piece.
class StepCutter {
 public:
  // Built anew for each call, since the line itself holds what is needed to resume. The conditions
  // are copied so that loading this line's runs leaves the block's table alone.
  StepCutter(ocrseg_line* line, seg_blockdata* b, bool vertical, bool raw)
      : line_(line), b_(b), n_(std::min<int32_t>(b->divisions, kMaxDivisions)),
        vertical_(vertical), raw_(raw) {
    // The line's own runs, so that any line of the block can be cut, not
    // only the one the block scan found last.
    const OCRSeg_CONDITION* table = conditions(b);
    const uint16_t* pairs = line_pairs(line);
    for (int32_t k = 0; k < n_; ++k) {
      c_[k] = table[k];
      const bool member = pairs[2 * k] != kNotInLine;
      c_[k].membership = member ? 1 : 0;
      if (member) {
        // The stored end is one below run_end. Rows 40 to 59 are stored as 40 and 59 and load as
        // 40 and 60; columns 300 to 329 are stored as 329 and 298 and load as 329 and 299.
        c_[k].run_start = pairs[2 * k];
        // A vertical run at column 0 ends at -1, stored as -2.
        c_[k].run_end = static_cast<int16_t>(pairs[2 * k + 1]) + 1;
      }
    }
    if (ocrseg_char* last = OCRSetLastChar(line)) {
      // Cutting resumes at the first pixel after the last piece.
      scan_ = vertical ? last->y + last->h : last->x + last->w;
      lo_ = line->start;
      hi_ = line->end;
    } else {
      scan_ = c_[0].start;
      // Without pieces the limits are swapped, so that the first piece sets both ends: on a line
      // from 100 to 299, a piece from 120 to 139 passes both comparisons in take and the line
      // becomes 120 to 139.
      lo_ = line->end;
      hi_ = line->start;
    }
  }

  int32_t cached() {
    // For horizontal lines positions in the projection count from the byte that holds the first
    // column: a start of 100 gives base 96.
    const int32_t base = vertical_ ? c_[0].start : c_[0].start / 8 * 8;
    const int32_t last = c_[n_ - 1].end - 1;
    // Room for a single run, matching the limit of 1 passed below.
    chopped_blk_run run{};
    chopped_blk list{0, &run};
    int32_t scan = scan_;
    if (ocrGetPosList(b_->line_proj + c_[0].proj_offset, &scan, &last, base, &list, 1) < 1 ||
        list.count < 1)
      return kPieceNone;
    const int32_t a = run.first, e = run.last;
    // f and l become the divisions holding the first and last pixel of the run: with ends 100 and
    // 200, a run from 90 to 120 gives 0 and 1. A run reaching past the last division is rejected.
    int32_t f = 0;
    while (f < n_ && c_[f].end <= a) ++f;
    if (f >= n_) return kPieceAllDropped;
    int32_t l = f;
    if (e >= c_[f].end) {
      l = f + 1;
      while (l < n_ && c_[l].end <= e) ++l;
      if (l >= n_) return kPieceAllDropped;
    }
    const OCRSeg_CONDITION &df = c_[f], &dl = c_[l];
    OCR_RectInfo box;
    if (vertical_) {
      // run_end lies one pixel outside the ink, to its left in vertical lines and below it in
      // horizontal ones, hence the + 1 here and the - 1 in the other branch.
      const int32_t x0 = std::min(df.run_end, dl.run_end) + 1;
      const int32_t x1 = std::max(df.run_start, dl.run_start);
      box = {x0, a, x1 - x0 + 1, e - a + 1};
    } else {
      const int32_t y0 = std::min(df.run_start, dl.run_start);
      const int32_t y1 = std::max(df.run_end, dl.run_end) - 1;
      box = {a, y0, e - a + 1, y1 - y0 + 1};
    }
    return take(box, !raw_);
  }

  int32_t uncached() {
    const unsigned char* px = b_->image.im_buf;
    const int32_t stride = b_->image.im_w;
    OCR_RectInfo box;
    const int32_t found =
        vertical_ ? ocrvGetOneCharBlock(px, stride, c_, n_ - 1, scan_, &box)
                  : ocrhGetOneCharBlock(px, stride, c_, n_ - 1, scan_, &box, b_->proj_work);
    if (found != 0) return found;
    return take(box, true);
  }

 private:
  // sizes: whether the piece widens the line's character size.
  int32_t take(OCR_RectInfo box, bool sizes) {
    // A rejected candidate adds no piece, and the scan position moves on only with a new piece, so
    // another call in the same mode meets it again. Mode 1 skips both tests.
    if (!raw_ && (!tighten_piece(b_, vertical_, box) || !piece_acceptable(b_, vertical_, box)))
      return kPieceAllDropped;
    ocrseg_char* piece = ocrAddLastChar(line_);
    if (!piece) return kPieceNoRoom;
    const auto x = static_cast<short>(box.x), y = static_cast<short>(box.y);
    const auto w = static_cast<short>(box.w), h = static_cast<short>(box.h);
    if (vertical_)
      ocrvSetCharData(piece, x, y, w, h);
    else
      ocrhSetCharData(piece, x, y, w, h);
    if (raw_) piece->cut = 1;
    const int32_t a = vertical_ ? box.y : box.x;
    const int32_t b = a + (vertical_ ? box.h : box.w) - 1;
    if (lo_ > a) line_->start = static_cast<int16_t>(a);
    if (b > hi_) line_->end = static_cast<int16_t>(b);
    // The size only grows. A piece kept as found from the held projection leaves it alone, because
    // its box has the thickness of the divisions and not of its own ink.
    if (sizes)
      line_->char_size =
          static_cast<int16_t>(std::max<int32_t>(line_->char_size, vertical_ ? box.w : box.h));
    return 0;
  }

  ocrseg_line* line_;
  seg_blockdata* b_;
  OCRSeg_CONDITION c_[kMaxDivisions];
  int32_t n_;
  bool vertical_, raw_;
  int32_t scan_ = 0, lo_ = 0, hi_ = 0;
};

}  // namespace

ocrseg_char* OCRGetCharPiece(ocrseg_line* line, uint8_t mode) {
  if (kind_of(line) != kKindLine) return nullptr;
  int32_t code;
  seg_blockdata* b = open_block_of(line, &code);
  if (!b) return nullptr;
  ocrResetError(b);
  const bool vertical = vertical_writing(b);
  // The projection describes only the line the block holds; pieces of any other line must be cut
  // from the image.
  const bool cached = b->line_proj && b->held_line == line;
  StepCutter cutter(line, b, vertical, mode == 1);
  code = cached ? cutter.cached() : cutter.uncached();
  if (code != 0) {
    store_error(b, code);
    return nullptr;
  }
  return OCRSetLastChar(line);
}
