// Line strategy of vertical writing mode 1: pieces of about one character
// height settle the line; the runs between them are divided by the pitch,
// unplaced pieces paired, and runs of small pieces grouped into one
// character.
#include <algorithm>

#include "tqd/segment/seg_adjust_line.h"
#include "tqd/segment/seg_pitch_div.h"
#include "tqd/segment/seg_vpitch_mode1.h"

using namespace tqd_seg;

namespace {

int32_t bottom(const ocrseg_char* c) { return c->y + c->h; }

// Piece count first, character count second: 2 and 1 for a pair, 1 and 3 for one piece covering
// three characters.
void set_groups(ocrseg_char* c, int16_t group, int16_t other) {
  c->group_size = group;
  c->other_group_size = other;
}

void pair(ocrseg_char* a, ocrseg_char* b) {
  set_groups(a, 2, 1);
  set_groups(b, 2, 1);
}

// Estimates of how many tenths of a pitch a long piece spans, from the
// line's own pitch and width and, when it is alike, the previous line's.
int32_t tenths_of_long_piece(const ocrseg_line* line, int32_t h, int32_t W, int32_t P) {
  // q is one more than the tenths, so a last digit of 0 to 2 means 9, 0 or 1 tenths, close to a
  // whole number. With P = 50 and h = 148, q1 = 3010 / 100 + 1 = 31.
  const auto whole = [](int32_t q) { return q % 10 <= 2; };
  const int32_t q1 = (P + 20 * h) / (2 * P) + 1;
  if (whole(q1)) return q1;
  const int32_t q2 = (W + 20 * h) / (2 * W) + 1;
  if (whole(q2)) return q2;
  if (kind_of(line->prev) == kKindLine) {
    const auto* before = static_cast<const ocrseg_line*>(line->prev);
    const int32_t p = before->char_pitch, w = before->char_width;
    const bool alike = (p >= 9 * P / 10 && p <= 11 * P / 10) || (w >= 9 * W / 10 && w <= 11 * W / 10);
    if (alike && p > 0) {
      const int32_t q3 = (20 * h + p) / (2 * p) + 1;
      if (whole(q3)) return q3;
      if (w > 0) {
        const int32_t q4 = (20 * h + w) / (2 * w) + 1;
        if (whole(q4)) return q4;
      }
    }
  }
  // No estimate was near a whole number, so the mean of the first two is rounded to a full ten: h
  // = 120 with P = 50 and W = 45 gives 24 and 27, mean 25, answer 30.
  return (((q1 - 1 + q2 - 1) / 2 + 5) / 10) * 10;
}

int32_t divide_equal(ocrseg_char* f, int32_t from, int32_t length, int32_t tenths, int32_t W) {
  int32_t m = tenths / 10;
  set_groups(f, 1, static_cast<int16_t>(m));
  if (m <= 1) return 0;
  return ocrvDivEqual(from, length, f, &m, static_cast<short>(W));
}

// The passes depend on their order: pairing and grouping work on the classes and groups the first
// one leaves, and grouping passes over pieces already paired.
class VerticalMode1 {
 public:
  explicit VerticalMode1(ocrseg_line* line)
      : line_(line), W_(line->char_width), P_(line->char_pitch), G_(P_ - W_) {}

  int32_t run() {
    if (!line_->first_char || W_ <= 0 || P_ <= 0) return 0;
    if (int32_t code = classify_and_divide()) return code;
    pair_unplaced();
    group_small_runs();
    return 0;
  }

 private:
  int32_t classify_and_divide() {
    ocrseg_char* settled = nullptr;
    ocrseg_char* run_first = nullptr;
    int32_t k = 0;
    for (ocrseg_char* x = line_->first_char; x; x = x->next) {
      if (x->h >= 9 * W_ / 10 && x->h <= 11 * W_ / 10) {
        x->cls = kRegular;
        set_groups(x, 1, 1);
        if (k >= 1) {
          // The run is widened by half the usual gap at each end, so that its length compares with
          // whole pitches: with G_ = 6, a settled bottom at 100 and x at 190 give 103 to 187.
          const int32_t s = settled ? bottom(settled) + (G_ + 1) / 2
                                    : line_->first_char->y - (G_ + 1) / 2;
          const int32_t e = settled ? x->y - G_ / 2 : x->y - (G_ + 1) / 2;
          if (int32_t code = ocrvDivideRun(s, e, k, run_first, previous_piece(x), line_))
            return code;
        }
        k = 0;
        settled = x;
        continue;
      }
      if (x->h > W_ / 2 || x->w > W_ / 2) {
        x->cls = x->h > 12 * W_ / 10 ? kFarLong : kShort;
      } else {
        ocrseg_char* v = previous_piece(x);
        // In this mode a mark starts in the right half of the piece before it, close to that
        // piece's right edge.
        const bool mark = v && v->cls != kSmall && v->cls != kMark && x->x >= v->x + v->w / 2 &&
                          v->x + v->w - x->x < 2 * x->w;
        x->cls = mark ? kMark : kSmall;
      }
      if (k++ == 0) run_first = x;
    }
    if (k >= 1) {
      ocrseg_char* last = run_first;
      for (int32_t i = 1; i < k && last->next; ++i) last = last->next;
      const int32_t s = settled ? bottom(settled) + (G_ + 1) / 2 : run_first->y - G_ / 2;
      const int32_t e = bottom(last) + (G_ + 1) / 2;
      return ocrvDivideRun(s, e, k, run_first, last, line_);
    }
    return 0;
  }

  void pair_unplaced() {
    for (ocrseg_char* x = line_->first_char; x; x = x->next) {
      if (x->cls != kUnplaced || x->group_size >= 2 || !(3 * W_ / 10 < x->h && x->h < 8 * W_ / 10))
        continue;
      ocrseg_char* v = previous_piece(x);
      ocrseg_char* n = x->next;
      const auto fits = [this](int32_t extent) { return 9 * W_ / 10 < extent && extent <= 11 * P_ / 10; };
      const bool v_ok = v && v->group_size < 2 && x->space <= W_ / 10 && fits(bottom(x) - v->y);
      const bool n_ok = n && n->group_size < 2 && n->space <= W_ / 10 && fits(bottom(n) - x->y);
      // When both sides fit, the choice is open and x stays unpaired.
      if (v_ok && !n_ok) pair(v, x);
      if (n_ok && !v_ok) pair(x, n);
    }
  }

  bool too_long_for_one(const ocrseg_char* s, const ocrseg_char* v) const {
    const int32_t extent = bottom(s) - v->y;
    // For W = 40 an extent of 48 or more is too long, one of 44 to 47 only when the gap is above
    // 4.
    return extent >= 11 * W_ / 10 && (extent >= 12 * W_ / 10 || s->space > (W_ + 9) / 10);
  }

  void close_run(ocrseg_char* x) {
    if (!start_) return;
    // A lone piece is paired only if the room between the piece before it and x is under one
    // character. If it does not fit with the next piece, the previous one is tried.
    if (count_ == 1) {
      ocrseg_char* v = previous_piece(start_);
      ocrseg_char* n2 = start_->next;
      if (v && x->y - bottom(v) < W_ && n2 && n2->group_size < 2 && v->group_size < 2) {
        const int32_t reach = bottom(n2) - start_->y;
        if (reach < 11 * W_ / 10 || (reach < 12 * W_ / 10 && n2->space <= (W_ + 9) / 10)) {
          if (too_long_for_one(start_, v) || (n2->y + v->y + n2->h) / 2 < bottom(start_) / 2)
            pair(start_, n2);
          else
            pair(v, start_);
        } else if (!too_long_for_one(start_, v)) {
          pair(v, start_);
        }
      }
    } else if (count_ >= 2) {
      const int32_t b = bottom(previous_piece(x));
      ocrseg_char* before = previous_piece(start_);
      // Several pieces make one character when they are compact and stand about a pitch from their
      // neighbours: for W = 40 and P = 46 the run is at most 44 high, ends at least 41 below the
      // bottom of the piece before, and x starts at least 41 below its top.
      if (b - start_->y <= 11 * W_ / 10 && (!before || b - bottom(before) >= 9 * P_ / 10) &&
          x->y - start_->y >= 9 * P_ / 10)
        group_run();
    }
    start_ = nullptr;
    count_ = 0;
  }

  void group_run() {
    ocrseg_char* c = start_;
    for (int32_t i = 0; i < count_ && c; ++i, c = c->next)
      set_groups(c, static_cast<int16_t>(count_), 1);
  }

  // Joins x to the run, or closes the run at x.
  void join_run(ocrseg_char* x) {
    // A piece that covers several characters or is higher than two thirds of W is no fragment, so
    // it ends the run.
    if (x->other_group_size > 1 || x->h > 2 * W_ / 3) {
      close_run(x);
      return;
    }
    if (!start_) start_ = x;
    ++count_;
  }

  void group_small_runs() {
    start_ = nullptr;
    count_ = 0;
    ocrseg_char* last = nullptr;
    for (ocrseg_char* x = line_->first_char; x; x = x->next) {
      last = x;
      if (x->cls == kUnplaced && x->group_size < 2) {
        join_run(x);
        continue;
      }
      if (x->cls == kMark || x->cls == kUnplaced) {
        close_run(x);
        continue;
      }
      ocrseg_char* v = previous_piece(x);
      if (x->group_size >= 2 || x->other_group_size >= 2 || !v) {
        close_run(x);
        continue;
      }
      const int32_t b = bottom(x) - v->y;
      const int32_t t = 12 * W_ / 10;
      // m stays at W_, which closes the run, unless x is close to a neighbour; then it is the room
      // x has. For W = 40, a previous bottom at 100 and a next top at 125 give m = 25, within the
      // limit of 26, so x becomes unplaced.
      int32_t m = W_;
      if (ocrseg_char* n = x->next) {
        if (b < t || bottom(n) - x->y < t) m = n->y - bottom(v);
      } else if (b < t) {
        m = b - v->h;
      }
      if (m <= 2 * W_ / 3) {
        x->cls = kUnplaced;
        join_run(x);
      } else {
        close_run(x);
      }
    }
    // A run that reaches the end of the line has no piece to close it, so it is compared only with
    // the piece before it.
    if (!start_ || !last) return;
    ocrseg_char* v = previous_piece(start_);
    if (count_ == 1) {
      if (v && v->group_size < 2) {
        const int32_t extent = bottom(start_) - v->y;
        if (extent < 11 * W_ / 10 || (extent < 12 * W_ / 10 && start_->space <= (W_ + 9) / 10))
          pair(v, start_);
      }
    } else if (count_ >= 2 && bottom(last) - start_->y <= 11 * W_ / 10 &&
               !(v && bottom(last) - bottom(v) < 9 * P_ / 10)) {
      group_run();
    }
  }

  ocrseg_line* line_;
  int32_t W_, P_, G_;
  // Null exactly when count_ is 0, that is, when no run is open.
  ocrseg_char* start_ = nullptr;
  int32_t count_ = 0;
};

}  // namespace

int32_t ocrvDivideRun(int32_t s, int32_t e, int32_t k, ocrseg_char* first, ocrseg_char* last,
                      ocrseg_line* line) {
  if (!first || !last || kind_of(line) != kKindLine) return 0;
  const int32_t W = line->char_width, P = line->char_pitch;
  if (W <= 0 || P <= 0) return 0;
  const int32_t D = e - s;
  // Length in tenths of a pitch, rounded: D = 84 at P = 46 gives 1726 / 92 = 18.
  int32_t n = (P + 20 * D) / (2 * P);
  if (k == 1) {
    n += 1;
    if (n <= 9) return 0;
    // With 1 added, a last digit under 3 again means close to a whole number: D = 98 at P = 46
    // gives 21 + 1 = 22, so the piece is cut in two.
    if (n % 10 < 3) return divide_equal(first, s, D, n, W);
    const int32_t h = first->h;
    if (h < 18 * W / 10) return 0;
    // The span is no whole number of pitches, so a piece of at least 1.8 W is cut by its own top
    // and height instead.
    return divide_equal(first, first->y, h, tenths_of_long_piece(line, h, W, P), W);
  }
  // Under 1.2 pitches there is room for one character only, so all k pieces share it.
  if (n < 12) {
    ocrseg_char* c = first;
    for (int32_t i = 0; i < k && c; ++i, c = c->next) set_groups(c, static_cast<int16_t>(k), 1);
    return 0;
  }
  // The walk starts at a side that has a neighbour; a run that is the whole line has none and
  // stays undivided.
  if (previous_piece(first)) return ocrvPitchFromFront(line, first, last, P - W);
  if (last->next) return ocrvPitchFromRear(line, first, last, P - W);
  return 0;
}

int32_t ocrvAdjustLine(ocrseg_line* line) {
  if (kind_of(line) != kKindLine) return 0;
  return VerticalMode1(line).run();
}
