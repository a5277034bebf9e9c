// Frame reduction for horizontal lines. The walk keeps a running text band
// (centre m, height h_ across the line); a wide piece sticking out of it
// and touching a neighbour is cut at a white row outside the band, the
// taller part kept. Cut pieces are then separated into their runs, pieces
// overlapping along the line merged, and the line's box recomputed.
#include "tqd/seg/seg_frame.h"

#include <algorithm>

#include "tqd/seg/seg_bbox.h"
#include "tqd/seg/seg_char_data.h"
#include "tqd/seg/seg_divide.h"
#include "tqd/seg/seg_list.h"
#include "tqd/seg/seg_next_char.h"
#include "tqd/seg/seg_project.h"
#include "tqd/seg/seg_separate.h"

using namespace tqd_seg;

namespace {

// A first piece of this class gets the slant-based cut even when it does not reach its neighbour.
constexpr uint8_t kLongPieceClass = 5;

// The cut mark lives in a byte no other step reads.
bool marked(const ocrseg_char* c) { return c->reserved[0] != 0; }
void set_mark(ocrseg_char* c, bool on) { c->reserved[0] = on ? 1 : 0; }

// Serves one line once: cuts_ starts at zero on construction and is not reset by run, and the
// thresholds are taken from the line's char_width when run begins.
class FrameReducer {
 public:
  FrameReducer(ocrseg_line* line, seg_blockdata* b) : line_(line), img_(&b->image) {}

  int32_t run() {
    ocrseg_char* f1 = OCRSetTopChar(line_);
    if (!f1 || !f1->next) return 0;
    for (ocrseg_char* c = f1; c; c = c->next) set_mark(c, false);
    const int32_t s = line_->char_width;
    // Rounded up, so a width of 21 gives 24 rows, while wide_ rounds down to 14 columns.
    tall_ = (11 * s + 9) / 10;
    wide_ = (2 * s) / 3;
    bool prev_cut = cut_first(f1, s);
    int32_t m = f1->y + f1->h / 2, h = f1->h;
    for (ocrseg_char* c = f1->next; c; c = c->next) {
      const ocrseg_char* p = OCRSetPrevChar(c);
      const ocrseg_char* n = c->next;
      const int32_t d = h / 10;
      // These lambdas read c afresh at each call, so after a cut they judge the reduced box. With
      // m = 50 and h = 40 the margin is 4: above means a top before row 26, below means an end at
      // 74 or later.
      auto above = [&] { return c->y < m - h / 2 - d; };
      auto below = [&] { return c->y + c->h >= m + h / 2 + d; };
      bool cut = false;
      const bool candidate = c->w > wide_ && (c->h > tall_ || above() || below());
      // A cut tightens the previous piece's columns and may open a gap that was not there before,
      // so prev_cut counts as touching.
      const bool touching =
          c->x <= p->x + p->w || prev_cut || (n && n->x <= c->x + c->w);
      if (candidate && touching) {
        // After a cut the search starts at the previous piece's new bottom, held between a quarter
        // and a half band height below the centre. With m = 50 and h = 40, a bottom of 58 gives
        // 60, 65 stays 65, and 80 gives 70.
        auto lower_start = [&] {
          if (!prev_cut) return m + h / 2;
          const int32_t pb = p->y + p->h;
          return pb < m + h / 4 ? m + h / 4 : std::min(m + h / 2, pb);
        };
        // The mirror image: the row above the previous piece's top, held between m - h / 2 and m -
        // h / 4.
        auto upper_start = [&] {
          if (!prev_cut) return m - h / 2;
          const int32_t pt = p->y - 1;
          return m - h / 4 < pt ? m - h / 4 : std::max(m - h / 2, pt);
        };
        // The side towards which the piece's centre leans is tried first, and the other side then
        // sees the shortened box.
        const bool lower_first = c->y + c->h / 2 >= m;
        cut = lower_first ? lower_cut(c, lower_start()) : upper_cut(c, upper_start());
        const bool second =
            c->h > tall_ || cut || prev_cut || (lower_first ? above() : below());
        // The second cut stands left of the ||, so it runs even when the first one succeeded.
        if (second) cut = (lower_first ? upper_cut(c, upper_start()) : lower_cut(c, lower_start())) || cut;
      }
      // Band update with the box as it now is.
      if (c->h > 3 * h) {
        m = c->y + c->h / 2;
        h = c->h;
      } else if (c->h > (2 * h) / 5) {
        // A piece left whole right after a cut one may still carry the excess, so it does not move
        // the band.
        if (!(prev_cut && !cut)) {
          if (c->h < h) {
            // Smaller pieces weigh a quarter and larger ones a third: from h = 40 a height of 20
            // gives 35, a height of 55 gives 45.
            m = (c->y + c->h / 2 + 3 * m) / 4;
            h = (c->h + 3 * h) / 4;
          } else {
            m = (c->y + c->h / 2 + 2 * m) / 3;
            h = (c->h + 2 * h) / 3;
          }
        }
      } else if (c->y < m - h / 4) {
        // Small marks shift only the centre, never the height. One high in the band is taken as
        // its top edge: with m = 50 and h = 40, a top at 30 gives (30 + 100 + 20) / 3 = 50, no
        // shift.
        m = (c->y + 2 * m + h / 2) / 3;
      } else if (c->y + c->h < m + h / 4) {
        m = (c->y + 2 * m + c->h / 2) / 3;
      } else {
        // A low mark is taken as the band's bottom edge, so half the band height is subtracted
        // from its end.
        m = (c->y + c->h + 2 * m - h / 2) / 3;
      }
      prev_cut = cut;
    }
    if (cuts_ == 0) return 0;
    return rebuild();
  }

 private:
  bool black(const ocrseg_char* c, int32_t row) const {
    return ocrXExist(img_->im_buf, img_->im_w, c->x, c->x + c->w - 1, row) != 0;
  }

  // Keeps rows y0..y1 of c with its columns tightened to them.
  bool keep_rows(ocrseg_char* c, int32_t y0, int32_t y1) {
    // Both searches come before any change, so a refused cut leaves the box, the mark and the
    // counter as they were.
    const int32_t right = ocr_findright(img_, y0, y1, c->x + c->w - 1, c->x);
    if (right < 0) return false;
    const int32_t left = ocr_findleft(img_, y0, y1, c->x, right);
    if (left < 0) return false;
    ocrhSetCharData(c, static_cast<short>(left), static_cast<short>(y0),
                    static_cast<short>(right - left + 1), static_cast<short>(y1 - y0 + 1));
    set_mark(c, true);
    ++cuts_;
    return true;
  }

  // Removes what lies below the first white row at or under r.
  bool lower_cut(ocrseg_char* c, int32_t r) {
    const int32_t x0 = c->x, x1 = c->x + c->w - 1, y = c->y, last = c->y + c->h - 1;
    // The start must lie inside the piece with at least one row below it, otherwise there is
    // nothing to remove.
    if (!(y <= r && r < last)) return false;
    int32_t g = r;
    while (g < last && black(c, g)) ++g;
    if (g >= last) return false;
    const int32_t b = g - 1 >= y ? ocr_findbottom(img_, x0, x1, g - 1, y) : -1;
    if (b < 0) return false;
    const int32_t t = ocr_findtop(img_, x0, x1, g + 1, last);
    // The upper part must be strictly taller than the lower one. For rows 10 to 60 with white at
    // 40, black ending at 39 and resuming at 45, 29 beats 15 and rows 10 to 39 stay; a tie refuses
    // the cut.
    if (t >= 0 && b - y <= last - t) return false;
    return keep_rows(c, y, b);
  }

  // Removes what lies above the first white row at or over t.
  bool upper_cut(ocrseg_char* c, int32_t t) {
    const int32_t x0 = c->x, x1 = c->x + c->w - 1, y = c->y, last = c->y + c->h - 1;
    if (!(y < t && t <= last)) return false;
    int32_t g = t;
    while (g > y && black(c, g)) --g;
    if (g <= y) return false;
    const int32_t top = ocr_findtop(img_, x0, x1, g + 1, last);
    if (top < 0) return false;
    const int32_t b = ocr_findbottom(img_, x0, x1, g - 1, y);
    // Again a tie refuses, so neither direction discards a part as tall as the one it keeps.
    if (b >= 0 && last - top <= b - y) return false;
    return keep_rows(c, top, last);
  }

  // No band exists yet, so the start rows come from the character width s around the piece's own
  // centre; the result seeds the band in run.
  bool cut_first(ocrseg_char* f1, int32_t s) {
    const ocrseg_char* f2 = f1->next;
    const bool reaches = f1->x + f1->w >= f2->x;
    const bool tall_wide = f1->h > s && f1->w > wide_;
    bool cut = false;
    if (tall_wide && reaches) {
      const int32_t mf = f1->y + f1->h / 2;
      int32_t from;
      if (mf - s / 2 < f1->y)
        from = mf + s / 2;
      else
        from = f1->y < mf - 3 * s / 4 ? mf + s / 4 : f1->y + s;
      // With top 10, height 50 and s = 30 the centre is 35; the top lies before 35 - 22 = 13, so
      // the search starts at 35 + 7 = 42.
      cut = lower_cut(f1, from);
      // The box is read again because the lower cut may have shortened it, while mf keeps the
      // centre from before that cut.
      if (f1->y + f1->h < mf + s / 2)
        from = mf - s / 2;
      else
        from = mf + 3 * s / 4 < f1->y + f1->h ? mf - s / 4 : f1->y + f1->h - s;
      cut = upper_cut(f1, from) || cut;
    } else if (reaches || f1->cls == kLongPieceClass) {
      int32_t a = 0, b = 0, r = 0;
      // A slant of 0 columns per row gives no cut position.
      if (ocrhGetLineWidth(f1, &a, &b, &r) == 0 && r > 0) {
        // The rounded-up quotient is the number of rows the slant crosses over the piece's width:
        // 100 columns at r = 30 take 4 rows. With height 40, top 10 and a = 3 the start is 36 + 10
        // - 3 - 4 = 39.
        if (a > 0) cut = lower_cut(f1, (9 * f1->h) / 10 + f1->y - a - (f1->w + r - 1) / r);
        if (b > 0) cut = upper_cut(f1, (f1->w + r - 1) / r + f1->h / 10 + f1->y + b) || cut;
      }
    }
    return cut;
  }

  int32_t rebuild() {
    for (ocrseg_char* c = OCRSetTopChar(line_); c;) {
      // Taken before the separation, because c itself may be deleted below.
      ocrseg_char* next = c->next;
      if (marked(c)) {
        set_mark(c, false);
        int32_t count = 0;
        const int32_t r = OCRSeg_SeparatePiece(c, &count, 0);
        // A failure ends the rebuild at once, with the line's box not yet recomputed.
        if (r != 0) return r;
        // The original goes only when pieces have replaced it; with a count of zero it stays in
        // the list.
        if (count > 0) OCRSeg_DeleteData(c);
      }
      c = next;
    }
    for (ocrseg_char* f = OCRSetTopChar(line_); f; f = f->next) {
      int32_t y0 = f->y, y1 = f->y + f->h, right = f->x + f->w;
      bool merged = false;
      while (ocrseg_char* q = f->next) {
        // Pieces that merely abut are merged too: one with x = 10 and w = 10 absorbs a neighbour
        // starting at 20. Stopping at the first gap relies on the list being ordered by x.
        if (q->x > right) break;
        y0 = std::min<int32_t>(y0, q->y);
        y1 = std::max<int32_t>(y1, q->y + q->h);
        right = q->x + q->w;
        // The loop reads f->next again on each pass, so it advances only because q leaves the list
        // here.
        OCRSeg_DeleteData(q);
        merged = true;
      }
      if (merged) {
        ocrhSetCharData(f, f->x, static_cast<short>(y0), static_cast<short>(right - f->x),
                        static_cast<short>(y1 - y0));
        ocrhSetNextCharData(f);
      }
    }
    int32_t top = 32767, bottom = -32767, size = 0;
    for (ocrseg_char* c = OCRSetTopChar(line_); c; c = c->next) {
      top = std::min<int32_t>(top, c->y);
      bottom = std::max<int32_t>(bottom, c->y + c->h);
      size = std::max<int32_t>(size, c->h);
    }
    line_->position = static_cast<int16_t>(top);
    // Bottom is one past the last row, so the difference is the full row count.
    line_->thickness = static_cast<int16_t>(bottom - top);
    line_->char_size = static_cast<int16_t>(size);
    return kFrameReduced;
  }

  ocrseg_line* line_;
  // Points into the block data, which must outlive the reducer.
  const OCR_ImageInfo* img_;
  int32_t tall_ = 0, wide_ = 0, cuts_ = 0;
};

}  // namespace

// Anything that is not a line, or has no block data, is left alone with 0. Otherwise 0 means no
// cut was made, and kFrameReduced means the pieces and the line's box were rebuilt.
int32_t ocrhReduceFrame(ocrseg_line* line) {
  if (kind_of(line) != kKindLine) return 0;
  seg_blockdata* b = ocrSetBlockInfo(line);
  if (!b) return 0;
  return FrameReducer(line, b).run();
}

// Vertical lines get no frame reduction; 0 reports them unchanged.
int32_t ocrvReduceFrame(ocrseg_line*) { return 0; }
