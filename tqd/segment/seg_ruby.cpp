// Ruby removal. Ruby stands above a horizontal line (the body side is the
// bottom) and right of a vertical one (the body side is the left edge).
// Phase 1 finds a white gap inside each tall piece, phase 2 moves whole
// ruby pieces and the upper (right) parts of merged pieces into a new line,
// phase 3 swaps the lines so the ruby comes first and recomputes both.
#include "tqd/segment/seg_ruby.h"

#include <algorithm>
#include <cstring>

#include "tqd/segment/seg_bbox.h"
#include "tqd/segment/seg_char_data.h"
#include "tqd/segment/seg_divide.h"
#include "tqd/segment/seg_list.h"
#include "tqd/segment/seg_char_extract.h"
#include "tqd/segment/seg_project.h"
#include "tqd/segment/seg_separate.h"

using namespace tqd_seg;

namespace {

// Both marks are written to cls in phase 2 and read back by rebox_body_line, which deletes a
// kMovedWhole piece and separates a kCut piece again.
constexpr uint8_t kMovedWhole = 102;
constexpr uint8_t kCut = 101;
constexpr int32_t kRunsPerBatch = 16;

// Rounds up to a multiple of 4, so 5 becomes 8; it sizes the clearing of the projection buffer.
int32_t round4(int32_t v) { return (v + 3) & ~3; }

class RubyPicker {
 public:
  RubyPicker(ocrseg_line* line, seg_blockdata* b, int32_t a, int32_t bb, bool vertical, bool tqd)
      : line_(line), blk_(b), img_(&b->image), a_(a), b_(bb), vertical_(vertical), tqd_(tqd) {}

  // find_gaps writes nothing but ruby_boundary, so a nonzero result from it leaves the boxes and
  // the list of pieces as they were.
  int32_t run() {
    const int32_t found = find_gaps();
    if (found != 0) return found;
    return make_ruby_line();
  }

 private:
  // The body-side edge around c: bottom (horizontal) or left (vertical).
  int32_t body_edge(const ocrseg_char* c) const {
    // The neighbours are included so that a small raised piece is not measured against its own
    // bottom: with bottoms at 100, 60 and 98 the middle piece gets edge 100.
    const ocrseg_char* p = OCRSetPrevChar(const_cast<ocrseg_char*>(c));
    const ocrseg_char* n = c->next;
    if (vertical_) {
      int32_t l = std::min<int32_t>(p ? p->x : 32767, c->x);
      if (n) l = std::min<int32_t>(l, n->x);
      return l;
    }
    int32_t e = std::max<int32_t>(p ? p->y + p->h : 0, c->y + c->h);
    if (n) e = std::max<int32_t>(e, n->y + n->h);
    return e;
  }
  // Extent from c's ruby-side edge to the body edge.
  int32_t reach(const ocrseg_char* c, int32_t edge) const {
    return vertical_ ? c->x + c->w - edge : edge - c->y;
  }
  // Only the piece's own span along the line is tested, so a row or column can be white here and
  // still hold ink elsewhere in the line.
  bool white_across(const ocrseg_char* c, int32_t pos) {
    if (vertical_)
      return ocrYExist(img_->im_buf, img_->im_w, c->y, c->y + c->h - 1, pos, blk_->proj_work) == 0;
    return ocrXExist(img_->im_buf, img_->im_w, c->x, c->x + c->w - 1, pos) == 0;
  }

  static void clear_from(ocrseg_char* c) {
    for (; c; c = c->next) c->ruby_boundary = 0;
  }
  // Serves phase 1 when it gives up at c: pieces after c have not been given a gap in this pass.
  void clear_up_to(ocrseg_char* c) {
    for (ocrseg_char* q = OCRSetTopChar(line_); q; q = q->next) {
      q->ruby_boundary = 0;
      if (q == c) break;
    }
  }

  // Gap row (column) of c, or -1.
  int32_t gap_of(ocrseg_char* c, int32_t edge) {
    // The search walks away from the body and takes the first white position. With edge 100, a_ 30
    // and b_ 10 it tries columns 110 to 129 here, and rows 90 down to 71 for a horizontal line.
    if (vertical_) {
      for (int32_t col = edge + b_; col <= edge + a_ - 1; ++col)
        if (white_across(c, col)) return col;
      return -1;
    }
    const int32_t r = edge - b_;
    if (white_across(c, r)) return r;
    // Row r has been tested by now whatever a_ is; this stops only when a_ leaves no further row.
    if (edge - a_ >= r - 1) return -1;
    for (int32_t row = r - 1; row > edge - a_; --row)
      if (white_across(c, row)) return row;
    return -1;
  }

  int32_t find_gaps() {
    // Eight tenths of the line's character width, so a width of 40 gives 32.
    const int32_t narrow = 8 * line_->char_width / 10;
    for (ocrseg_char* c = OCRSetTopChar(line_); c; c = c->next) {
      const int32_t edge = body_edge(c);
      if (reach(c, edge) < a_) continue;
      int32_t g;
      if (vertical_) {
        // The piece starts on the ruby side of the search, so there is no body part to cut it
        // from. It gets no gap and make_ruby_line judges it as a whole.
        if (edge + b_ - 1 <= c->x) continue;
        g = gap_of(c, edge);
      } else {
        // The same test from below: with edge 100 and b_ 10 it passes over a piece whose last row
        // is 90 or higher up.
        if (edge - b_ + 1 >= c->y + c->h) continue;
        g = gap_of(c, edge);
      }
      if (g >= 0) {
        c->ruby_boundary = static_cast<int16_t>(g);
        continue;
      }
      const int32_t across = vertical_ ? c->h : c->w;
      const bool pass_wide = !vertical_ || tqd_;
      // A wide piece without a gap is left in the body and the search goes on. A narrow one, or
      // any such piece under ocrvPickRuby, ends the attempt for the whole line.
      if (pass_wide && across > narrow) continue;
      clear_up_to(c);
      return kRubyNone;
    }
    return 0;
  }

  bool append(ocrseg_line* to, int32_t x, int32_t y, int32_t w, int32_t h) {
    ocrseg_char* piece = ocrAddLastChar(to);
    if (!piece) return false;
    const auto sx = static_cast<short>(x), sy = static_cast<short>(y);
    const auto sw = static_cast<short>(w), sh = static_cast<short>(h);
    if (vertical_)
      ocrvSetCharData(piece, sx, sy, sw, sh);
    else
      ocrhSetCharData(piece, sx, sy, sw, sh);
    return true;
  }
  // Deletes the pieces appended to the ruby line after `keep`.
  void remove_after(ocrseg_line* ruby, ocrseg_char* keep) {
    // With keep null the ruby line was empty before the cut, so everything in it goes.
    ocrseg_char* q = keep ? keep->next : OCRSetTopChar(ruby);
    while (q) {
      ocrseg_char* next = q->next;
      OCRSeg_DeleteData(q);
      q = next;
    }
  }

  // Outcome of cutting one piece: 0 cut or passed over, else a failure.
  enum class Cut { kDone, kPassed, kNoWork, kNoPart };

  // Narrows the gap at g to the ink on both sides, checks that the ruby part is small enough,
  // projects that part alone and appends each run of ink to the ruby line. The piece itself
  // shrinks only after every run has been handled, so a refusal or failure leaves its box alone.
  Cut cut_piece(ocrseg_line* ruby, ocrseg_char* c, int32_t g, int32_t edge) {
    const ocrseg_char* p = OCRSetPrevChar(c);
    int32_t near_side, far_side;  // black positions on the ruby and body sides of g
    if (vertical_) {
      near_side = c->x - 1;
      for (int32_t col = g - 1; col >= c->x; --col)
        if (!white_across(c, col)) { near_side = col; break; }
      far_side = c->x + c->w;
      for (int32_t col = g + 1; col <= c->x + c->w - 1; ++col)
        if (!white_across(c, col)) { far_side = col; break; }
      // near_side: body part's last column (a); far_side: ruby part's first (b)
      const int32_t r = c->x + c->w - far_side;
      // The ruby part may take at most two thirds of the distance from the edge to its start, and
      // eight tenths of the body part's width. With edge 100, near_side 139, far_side 144 and a
      // right end of 160, r is 16 against limits of 29 and 32, so the piece is cut.
      if (r > (2 * (far_side - edge)) / 3 || r > (8 * (near_side - edge) + 8) / 10 ||
          (p && p->x + p->w > far_side))
        return Cut::kPassed;
    } else {
      near_side = c->y - 1;
      for (int32_t row = g - 1; row >= c->y; --row)
        if (!white_across(c, row)) { near_side = row; break; }
      far_side = c->y + c->h;
      for (int32_t row = g + 1; row <= c->y + c->h - 1; ++row)
        if (!white_across(c, row)) { far_side = row; break; }
      // Here near_side is the ruby part's last row and far_side the body's first. With top 50,
      // near_side 61, far_side 65 and edge 100, up is 11 against limits of 25 and 28. The previous
      // piece must also start below the ruby part.
      const int32_t up = near_side - c->y;
      if (!(up < (2 * (edge - near_side) - 2) / 3 && up < (8 * (edge - far_side)) / 10 &&
            (!p || near_side < p->y)))
        return Cut::kPassed;
    }

    // Once the projection work is laid out, each way out has to restore the snapshot: undo does it
    // for the early returns, the line after the loop for the normal end.
    OCRSeg_WORKINFO snapshot;
    const int32_t laid = vertical_ ? ocrvInitReuseProjWork(blk_, &snapshot, c->h)
                                   : ocrhInitReuseProjWork(blk_, &snapshot, c->x, c->w);
    if (laid != 0) return Cut::kNoWork;
    unsigned char* buffer = blk_->line_proj;
    int32_t first, last, base;
    if (vertical_) {
      first = c->y;
      last = c->y + c->h - 1;
      base = first;
      std::memset(buffer, 0, static_cast<size_t>(round4((c->h + 7) / 8)));
      ocrYAreaProject(img_->im_buf, img_->im_w, c->y, last, far_side, c->x + c->w - far_side,
                      buffer, blk_->proj_work);
    } else {
      first = c->x;
      last = c->x + c->w - 1;
      // The horizontal projection keeps the image's byte alignment, so its first bit stands for
      // the multiple of 8 at or below c->x: 8 for an x of 13. The vertical one starts exactly at
      // c->y.
      base = first & ~7;
      std::memset(buffer, 0, static_cast<size_t>(round4(last / 8 - c->x / 8 + 1)));
      ocrXAreaProject(img_->im_buf, img_->im_w, c->x, last, c->y, near_side - c->y + 1, buffer);
    }
    // Remembered so that undo removes this piece's parts and keeps those of earlier pieces.
    ocrseg_char* before = OCRSetLastChar(ruby);
    chopped_blk_run runs[kRunsPerBatch];
    chopped_blk list{0, runs};
    int32_t pos = first;
    const int32_t limit4 = static_cast<int32_t>(blk_->thresh.limit[kLimitSeparator]);
    auto undo = [&](Cut result) {
      remove_after(ruby, before);
      restore_proj_work(blk_, snapshot);
      return result;
    };
    // Runs come in batches of up to 16; pos carries the place to resume from one call to the next.
    while (ocrGetPosList(buffer, &pos, &last, base, &list, kRunsPerBatch) > 0) {
      for (int32_t i = 0; i < list.count; ++i) {
        const int32_t s = runs[i].first, t = runs[i].last;
        int32_t px, py, pw, ph;
        if (vertical_) {
          // The run fixes the extent along the line; the ink search then tightens the box across
          // it, the second search being bounded by the first result.
          const int32_t right = ocr_findright(img_, s, t, c->x + c->w - 1, far_side);
          const int32_t left = right < 0 ? -1 : ocr_findleft(img_, s, t, far_side, right);
          if (left < 0) return undo(Cut::kPassed);
          px = left, py = s, pw = right - left + 1, ph = t - s + 1;
        } else {
          const int32_t top = ocr_findtop(img_, s, t, c->y, near_side);
          const int32_t bottom = top < 0 ? -1 : ocr_findbottom(img_, s, t, near_side, top);
          if (bottom < 0) return undo(Cut::kPassed);
          px = s, py = top, pw = t - s + 1, ph = bottom - top + 1;
        }
        const auto w = static_cast<short>(pw), h = static_cast<short>(ph);
        // A run is dropped only if it fails both tests, so a small box that does not look like a
        // rule is still kept.
        if (ocrValidBlock(&blk_->thresh, w, h, vertical_ ? h : w) == 0 &&
            ocrNotSeparator(img_->im_buf, img_->im_w, px, py, pw, ph, limit4) == 0)
          continue;
        if (!append(ruby, px, py, pw, ph)) return undo(Cut::kNoPart);
      }
    }
    restore_proj_work(blk_, snapshot);
    c->cls = kCut;
    if (vertical_) {
      c->w = static_cast<int16_t>(near_side - c->x + 1);
    } else {
      // The bottom is taken before y changes. A cut leaves the bottom (or the left edge of a
      // vertical piece) in place, so body_edge gives the same value for the neighbours afterwards.
      const int32_t bottom = c->y + c->h;
      c->y = static_cast<int16_t>(far_side);
      c->h = static_cast<int16_t>(bottom - far_side);
    }
    return Cut::kDone;
  }

  int32_t make_ruby_line() {
    ocrseg_line* ruby = ocrAddLine(line_);
    if (!ruby) {
      clear_from(OCRSetTopChar(line_));
      return kRubyNoLine;
    }
    // Pieces before `from` had their gap reset as they were visited, so clearing from there on is
    // enough.
    auto fail = [&](ocrseg_char* from, int32_t code) {
      OCRSeg_DeleteData(ruby);
      clear_from(from);
      return code;
    };
    for (ocrseg_char* c = OCRSetTopChar(line_); c; c = c->next) {
      const int32_t edge = body_edge(c);
      const ocrseg_char* p = OCRSetPrevChar(c);
      if (c->ruby_boundary == 0) {
        // A piece moves whole only if it clears the previous piece entirely, which means the first
        // piece of a line never does. The previous box is read after any cut, so it is the body
        // part that counts.
        const bool apart = p && (vertical_ ? p->x + p->w <= c->x : p->y > c->y + c->h);
        if (reach(c, edge) >= a_ && apart) {
          if (!append(ruby, c->x, c->y, c->w, c->h)) return fail(c, kRubyNoLine);
          c->cls = kMovedWhole;
        }
        continue;
      }
      const int32_t g = c->ruby_boundary;
      c->ruby_boundary = 0;
      switch (cut_piece(ruby, c, g, edge)) {
        case Cut::kNoWork: return fail(c, kRubyNoWork);
        case Cut::kNoPart: return fail(c, kRubyNoPart);
        default: break;
      }
    }
    if (!OCRSetTopChar(ruby)) {
      OCRSeg_DeleteData(ruby);
      return kRubyNone;
    }
    // After the swap the caller's record line_ holds the ruby and the record added above holds the
    // body.
    ocrSwapLineInfo(line_, ruby);
    ocrseg_line* body = ruby;
    box_ruby_line(line_);
    return rebox_body_line(body);
  }

  void box_ruby_line(ocrseg_line* l) {
    // The extremes start inverted and rely on at least one piece, which make_ruby_line has
    // checked.
    int32_t x0 = 32767, y0 = 32767, x1 = -32767, y1 = -32767, size = 0;
    for (ocrseg_char* c = OCRSetTopChar(l); c; c = c->next) {
      x0 = std::min<int32_t>(x0, c->x);
      y0 = std::min<int32_t>(y0, c->y);
      x1 = std::max<int32_t>(x1, c->x + c->w);
      y1 = std::max<int32_t>(y1, c->y + c->h);
      size = std::max<int32_t>(size, vertical_ ? c->w : c->h);
    }
    l->ruby = 1;
    if (vertical_) {
      // Position is the ruby-side edge: the last column of a vertical line, the top row of a
      // horizontal one.
      l->position = static_cast<int16_t>(x1 - 1);
      l->thickness = static_cast<int16_t>(x1 - x0);
      l->start = static_cast<int16_t>(y0);
      l->end = static_cast<int16_t>(y1 - 1);
    } else {
      l->position = static_cast<int16_t>(y0);
      l->thickness = static_cast<int16_t>(y1 - y0);
      l->start = static_cast<int16_t>(x0);
      l->end = static_cast<int16_t>(x1 - 1);
    }
    l->char_size = static_cast<int16_t>(size);
  }

  int32_t rebox_body_line(ocrseg_line* l) {
    for (ocrseg_char* c = OCRSetTopChar(l); c;) {
      // Fetched first because separation inserts the new parts right after c; the loop then steps
      // over them and c can be deleted.
      ocrseg_char* next = c->next;
      if (c->cls == kMovedWhole) {
        OCRSeg_DeleteData(c);
      } else if (c->cls == kCut) {
        c->cls = 0;
        int32_t count = 0;
        const int32_t r = OCRSeg_SeparatePiece(c, &count, vertical_ ? 1 : 0);
        if (r != 0) return r;
        // With no parts found the cut piece stays as its own single box.
        if (count > 0) OCRSeg_DeleteData(c);
      }
      c = next;
    }
    int32_t lo = 32767, hi = -32767, size = 0;
    bool any = false;
    for (ocrseg_char* c = OCRSetTopChar(l); c; c = c->next) {
      any = true;
      lo = std::min<int32_t>(lo, vertical_ ? c->x : c->y);
      hi = std::max<int32_t>(hi, vertical_ ? c->x + c->w : c->y + c->h);
      size = std::max<int32_t>(size, vertical_ ? c->w : c->h);
    }
    if (!any) {
      // A body line left without pieces gets out-of-range values instead of a box.
      l->position = static_cast<int16_t>(vertical_ ? -1 : 32767);
      l->thickness = -32767;
      l->char_size = 0;
    } else {
      l->position = static_cast<int16_t>(vertical_ ? hi - 1 : lo);
      l->thickness = static_cast<int16_t>(hi - lo);
      l->char_size = static_cast<int16_t>(size);
    }
    return kRubyMade;
  }

  ocrseg_line* line_;
  seg_blockdata* blk_;
  const OCR_ImageInfo* img_;
  int32_t a_, b_;
  bool vertical_, tqd_;
};

// A record that is not a line, has no block or holds no pieces counts as having no ruby.
int32_t pick(ocrseg_line* line, int32_t a, int32_t b, bool vertical, bool tqd) {
  if (kind_of(line) != kKindLine) return kRubyNone;
  seg_blockdata* blk = ocrSetBlockInfo(line);
  if (!blk || !OCRSetTopChar(line)) return kRubyNone;
  return RubyPicker(line, blk, a, b, vertical, tqd).run();
}

}  // namespace

int32_t ocrhPickRuby(ocrseg_line* line, int32_t a, int32_t b) {
  return pick(line, a, b, false, false);
}
int32_t ocrvPickRuby(ocrseg_line* line, int32_t a, int32_t b) {
  return pick(line, a, b, true, false);
}
// Differs from ocrvPickRuby in passing over wide pieces that have no gap.
int32_t ocrvPickRuby_TQD(ocrseg_line* line, int32_t a, int32_t b) {
  return pick(line, a, b, true, true);
}
