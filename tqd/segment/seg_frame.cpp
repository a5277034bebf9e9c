// Frame reduction. The walk keeps a running text band across the line
// (centre m, height h; rows for horizontal lines, columns for vertical
// ones, where "lower" is the right side); a wide piece sticking out of it
// and touching a neighbour is cut at a white row outside the band, the
// taller part kept. Cut pieces are then separated into their runs, pieces
// overlapping along the line merged, and the line's box recomputed.
#include "tqd/segment/seg_frame.h"

#include <algorithm>

#include "tqd/segment/seg_bbox.h"
#include "tqd/segment/seg_char_data.h"
#include "tqd/segment/seg_divide.h"
#include "tqd/segment/seg_list.h"
#include "tqd/segment/seg_next_char.h"
#include "tqd/segment/seg_project.h"
#include "tqd/segment/seg_separate.h"

using namespace tqd_seg;

namespace {

constexpr uint8_t kLongPieceClass = 5;

// The cut mark lives in a byte no other step reads.
bool marked(const ocrseg_char* c) { return c->reserved[0] != 0; }
void set_mark(ocrseg_char* c, bool on) { c->reserved[0] = on ? 1 : 0; }

// Works on one line through a single run(). The helpers pos, ext, at and len swap the axes by v_,
// so the walk is written once for both directions; keep() marks and counts the cut pieces, and
// rebuild() acts on those marks.
class FrameReducer {
 public:
  FrameReducer(ocrseg_line* line, seg_blockdata* b, bool vertical)
      : line_(line), blk_(b), img_(&b->image), v_(vertical) {}

  int32_t run() {
    ocrseg_char* f1 = OCRSetTopChar(line_);
    if (!f1 || !f1->next) return 0;
    // Old marks must go, because rebuild() separates a piece whose mark is set whether or not it
    // was cut here.
    for (ocrseg_char* c = f1; c; c = c->next) set_mark(c, false);
    const int32_t s = line_->char_width;
    // For a character width of 40 a piece counts as tall above 44 and as wide above 26.
    tall_ = (11 * s + 9) / 10;
    wide_ = (2 * s) / 3;
    // The first piece has no neighbour before it and no band yet, so it gets its own rules; the
    // band is then seeded from what is left of it.
    bool prev_cut = cut_first(f1, s);
    int32_t m = pos(f1) + ext(f1) / 2, h = ext(f1);
    for (ocrseg_char* c = f1->next; c; c = c->next) {
      const ocrseg_char* p = OCRSetPrevChar(c);
      const ocrseg_char* n = c->next;
      // A tenth of the band is allowed as overhang: with m = 100 and h = 40 a piece starting
      // before 76 is above, and one whose pos + ext reaches 124 is below.
      const int32_t d = h / 10;
      auto above = [&] { return pos(c) < m - h / 2 - d; };
      auto below = [&] { return pos(c) + ext(c) >= m + h / 2 + d; };
      bool cut = false;
      const bool candidate = len(c) > wide_ && (ext(c) > tall_ || above() || below());
      // A cut neighbour counts as touching because keep() may have shortened its box along the
      // line, which would hide the former contact.
      const bool touching =
          at(c) <= at(p) + len(p) || prev_cut || (n && at(n) <= at(c) + len(c));
      if (candidate && touching) {
        // Behind a cut neighbour the search starts at that neighbour's new edge, held between a
        // quarter and half of h from the centre. With m = 100 and h = 40, edges at 105, 115 and
        // 130 give starts 110, 115 and 120.
        auto lower_start = [&] {
          if (!prev_cut) return m + h / 2;
          const int32_t pb = pos(p) + ext(p);
          return pb < m + h / 4 ? m + h / 4 : std::min(m + h / 2, pb);
        };
        auto upper_start = [&] {
          if (!prev_cut) return m - h / 2;
          const int32_t pt = pos(p) - 1;
          return m - h / 4 < pt ? m - h / 4 : std::max(m - h / 2, pt);
        };
        const int32_t centre = pos(c) + ext(c) / 2;
        // The side towards which the piece leans is cut first; on a tie horizontal lines start
        // below and vertical ones start left.
        const bool lower_first = v_ ? centre > m : centre >= m;
        cut = lower_first ? lower_cut(c, lower_start()) : upper_cut(c, upper_start());
        // Evaluated after the first cut, so ext, above and below see the box that keep() has
        // rewritten.
        const bool second =
            ext(c) > tall_ || cut || prev_cut || (lower_first ? above() : below());
        if (second)
          cut = (lower_first ? upper_cut(c, upper_start()) : lower_cut(c, lower_start())) || cut;
      }
      update_band(c, prev_cut, cut, m, h);
      prev_cut = cut;
    }
    if (cuts_ == 0) return 0;
    return rebuild();
  }

 private:
  // Across the line: position and extent; along it: start and length.
  int32_t pos(const ocrseg_char* c) const { return v_ ? c->x : c->y; }
  int32_t ext(const ocrseg_char* c) const { return v_ ? c->w : c->h; }
  int32_t at(const ocrseg_char* c) const { return v_ ? c->y : c->x; }
  int32_t len(const ocrseg_char* c) const { return v_ ? c->h : c->w; }

  // Moves the band towards the piece just handled. A piece over three times h replaces the band;
  // otherwise larger ones weigh a third and smaller ones a quarter: with m = 100 and h = 40, a
  // piece at 90 with extent 30 gives m = 101 and h = 37. Pieces up to two fifths of h move m
  // alone.
  void update_band(const ocrseg_char* c, bool prev_cut, bool cut, int32_t& m, int32_t& h) const {
    const int32_t cp = pos(c), ce = ext(c);
    if (ce > 3 * h) {
      m = cp + ce / 2;
      h = ce;
    } else if (ce > (2 * h) / 5) {
      // An uncut piece behind a cut one leaves the band as it was.
      if (prev_cut && !cut) return;
      if (ce < h) {
        m = (cp + ce / 2 + 3 * m) / 4;
        h = (ce + 3 * h) / 4;
      } else {
        m = (cp + ce / 2 + 2 * m) / 3;
        h = (ce + 2 * h) / 3;
      }
    } else if (v_) {
      if (cp + ce < m + h / 4 && cp < m - h / 4)
        m = (cp + 2 * m + h / 2) / 3;
      else if (cp + ce < m + h / 4)
        m = (cp + 2 * m + ce / 2) / 3;
      else
        m = (cp + ce + 2 * m - h / 2) / 3;
    } else if (cp < m - h / 4) {
      // A small piece high in the band is treated as touching its upper edge, so cp + h / 2 stands
      // in for the centre: at 84 with m = 100 and h = 40 it proposes 104, and m becomes 101.
      m = (cp + 2 * m + h / 2) / 3;
    } else if (cp + ce < m + h / 4) {
      m = (cp + 2 * m + ce / 2) / 3;
    } else {
      m = (cp + ce + 2 * m - h / 2) / 3;
    }
  }

  bool black(const ocrseg_char* c, int32_t across) const {
    if (v_)
      return ocrYExist(img_->im_buf, img_->im_w, c->y, c->y + c->h - 1, across,
                       blk_->proj_work) != 0;
    return ocrXExist(img_->im_buf, img_->im_w, c->x, c->x + c->w - 1, across) != 0;
  }
  // Last ink position across the line from `from` back to `to`, first from
  // `from` on to `to`, over c's extent along the line; -1 when none.
  int32_t find_last(const ocrseg_char* c, int32_t from, int32_t to) const {
    return v_ ? ocr_findright(img_, c->y, c->y + c->h - 1, from, to)
              : ocr_findbottom(img_, c->x, c->x + c->w - 1, from, to);
  }
  int32_t find_first(const ocrseg_char* c, int32_t from, int32_t to) const {
    return v_ ? ocr_findleft(img_, c->y, c->y + c->h - 1, from, to)
              : ocr_findtop(img_, c->x, c->x + c->w - 1, from, to);
  }

  // Keeps c's positions p0..p1 across the line, tightened along it.
  bool keep(ocrseg_char* c, int32_t p0, int32_t p1) {
    if (v_) {
      // The far end is searched first and then bounds the near search. The box is written after
      // both succeed, so a false answer leaves c, its mark and cuts_ unchanged.
      const int32_t bottom = ocr_findbottom(img_, p0, p1, c->y + c->h - 1, c->y);
      if (bottom < 0) return false;
      const int32_t top = ocr_findtop(img_, p0, p1, c->y, bottom);
      if (top < 0) return false;
      ocrvSetCharData(c, static_cast<short>(p0), static_cast<short>(top),
                      static_cast<short>(p1 - p0 + 1), static_cast<short>(bottom - top + 1));
    } else {
      const int32_t right = ocr_findright(img_, p0, p1, c->x + c->w - 1, c->x);
      if (right < 0) return false;
      const int32_t left = ocr_findleft(img_, p0, p1, c->x, right);
      if (left < 0) return false;
      ocrhSetCharData(c, static_cast<short>(left), static_cast<short>(p0),
                      static_cast<short>(right - left + 1), static_cast<short>(p1 - p0 + 1));
    }
    set_mark(c, true);
    ++cuts_;
    return true;
  }

  // Removes what lies below (right of) the first white position at or after r.
  bool lower_cut(ocrseg_char* c, int32_t r) {
    const int32_t y = pos(c), last = pos(c) + ext(c) - 1;
    if (!(y <= r && r < last)) return false;
    int32_t g = r;
    while (g < last && black(c, g)) ++g;
    if (g >= last) return false;
    const int32_t b = g - 1 >= y ? find_last(c, g - 1, y) : -1;
    if (b < 0) return false;
    const int32_t t = find_first(c, g + 1, last);
    // The part before the gap must be the taller one, and equal parts are refused. In rows 10..59
    // with white at 40 and ink again at 41, b - y = 29 beats last - t = 18, so 10..39 stays.
    if (t >= 0 && b - y <= last - t) return false;
    return keep(c, y, b);
  }

  // Removes what lies above (left of) the first white position at or before t.
  bool upper_cut(ocrseg_char* c, int32_t t) {
    const int32_t y = pos(c), last = pos(c) + ext(c) - 1;
    if (!(y < t && t <= last)) return false;
    int32_t g = t;
    while (g > y && black(c, g)) --g;
    if (g <= y) return false;
    const int32_t top = find_first(c, g + 1, last);
    if (top < 0) return false;
    const int32_t b = find_last(c, g - 1, y);
    // The mirrored rule: the part behind the gap has to be taller. With no ink before the gap, the
    // cut merely trims white.
    if (b >= 0 && last - top <= b - y) return false;
    return keep(c, top, last);
  }

  bool cut_first(ocrseg_char* f1, int32_t s) {
    const ocrseg_char* f2 = f1->next;
    const bool reaches = at(f1) + len(f1) >= at(f2);
    const bool tall_wide = ext(f1) > s && len(f1) > wide_;
    bool cut = false;
    // Holds the start a quarter to half of s behind the centre. With s = 40, a piece at 0 with
    // extent 60 is searched from 40, and one with extent 100 from 60.
    auto lower_from = [&](int32_t mf) {
      if (mf - s / 2 < pos(f1)) return mf + s / 2;
      return pos(f1) < mf - 3 * s / 4 ? mf + s / 4 : pos(f1) + s;
    };
    auto upper_from = [&](int32_t mf) {
      const int32_t end = pos(f1) + ext(f1);
      if (end < mf + s / 2) return mf - s / 2;
      return mf + 3 * s / 4 < end ? mf - s / 4 : end - s;
    };
    if (tall_wide && reaches) {
      // Stays the centre of the uncut piece for both cuts, while the second start position reads
      // the box as the first cut left it.
      const int32_t mf = pos(f1) + ext(f1) / 2;
      if (v_) {
        cut = upper_cut(f1, upper_from(mf));
        cut = lower_cut(f1, lower_from(mf)) || cut;
      } else {
        cut = lower_cut(f1, lower_from(mf));
        cut = upper_cut(f1, upper_from(mf)) || cut;
      }
    } else if (reaches || f1->cls == kLongPieceClass) {
      int32_t a = 0, b = 0, r = 0;
      const int32_t found =
          v_ ? ocrvGetLineWidth(f1, &a, &b, &r) : ocrhGetLineWidth(f1, &a, &b, &r);
      // A slant of 0 gives no cut position.
      if (found == 0 && r > 0) {
        // Starts a tenth inside the edge, set back by the line width and by the drift over the
        // piece's length, rounded up. With pos = 0, ext = 100, a = 5, len = 60 and r = 20 the
        // search starts at 90 - 5 - 3 = 82.
        auto lower_at = [&] { return (9 * ext(f1)) / 10 + pos(f1) - a - (len(f1) + r - 1) / r; };
        auto upper_at = [&] { return (len(f1) + r - 1) / r + ext(f1) / 10 + pos(f1) + b; };
        if (v_) {
          if (b > 0) cut = upper_cut(f1, upper_at());
          if (a > 0) cut = lower_cut(f1, lower_at()) || cut;
        } else {
          if (a > 0) cut = lower_cut(f1, lower_at());
          if (b > 0) cut = upper_cut(f1, upper_at()) || cut;
        }
      }
    }
    return cut;
  }

  int32_t rebuild() {
    for (ocrseg_char* c = OCRSetTopChar(line_); c;) {
      // Read ahead because c is deleted once its runs stand as pieces of their own.
      ocrseg_char* next = c->next;
      if (marked(c)) {
        set_mark(c, false);
        int32_t count = 0;
        const int32_t r = OCRSeg_SeparatePiece(c, &count, v_ ? 1 : 0);
        // A failure is answered at once, before pieces are merged and the line's box is
        // recomputed.
        if (r != 0) return r;
        if (count > 0) OCRSeg_DeleteData(c);
      }
      c = next;
    }
    for (ocrseg_char* f = OCRSetTopChar(line_); f; f = f->next) {
      int32_t p0 = pos(f), p1 = pos(f) + ext(f), end = at(f) + len(f);
      bool merged = false;
      while (ocrseg_char* q = f->next) {
        // end is the first position behind the piece, so a follower starting right there, with no
        // white between, is merged too.
        if (at(q) > end) break;
        p0 = std::min(p0, pos(q));
        p1 = std::max(p1, pos(q) + ext(q));
        end = at(q) + len(q);
        OCRSeg_DeleteData(q);
        merged = true;
      }
      if (!merged) continue;
      const auto a = static_cast<short>(at(f)), l = static_cast<short>(end - at(f));
      const auto c0 = static_cast<short>(p0), ce = static_cast<short>(p1 - p0);
      if (v_) {
        ocrvSetCharData(f, c0, a, ce, l);
        ocrvSetNextCharData(f);
      } else {
        ocrhSetCharData(f, a, c0, l, ce);
        ocrhSetNextCharData(f);
      }
    }
    int32_t lo = 32767, hi = -32767, size = 0;
    for (ocrseg_char* c = OCRSetTopChar(line_); c; c = c->next) {
      lo = std::min(lo, pos(c));
      hi = std::max(hi, pos(c) + ext(c));
      size = std::max(size, ext(c));
    }
    // hi is exclusive. Pieces covering columns 30..69 give a vertical line position 69, its right
    // edge, and thickness 40; rows 30..69 give a horizontal line position 30.
    line_->position = static_cast<int16_t>(v_ ? hi - 1 : lo);
    line_->thickness = static_cast<int16_t>(hi - lo);
    line_->char_size = static_cast<int16_t>(size);
    return kFrameReduced;
  }

  ocrseg_line* line_;
  seg_blockdata* blk_;
  const OCR_ImageInfo* img_;
  bool v_;
  int32_t tall_ = 0, wide_ = 0, cuts_ = 0;
};

int32_t reduce(ocrseg_line* line, bool vertical) {
  if (kind_of(line) != kKindLine) return 0;
  seg_blockdata* b = ocrSetBlockInfo(line);
  if (!b) return 0;
  return FrameReducer(line, b, vertical).run();
}

}  // namespace

int32_t ocrhReduceFrame(ocrseg_line* line) { return reduce(line, false); }
int32_t ocrvReduceFrame_TQD(ocrseg_line* line) { return reduce(line, true); }
int32_t ocrvReduceFrame(ocrseg_line*) { return 0; }
