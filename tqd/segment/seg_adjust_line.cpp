// Proportional line strategy, one algorithm for horizontal lines and the
// direction detector's vertical lines: classification and fragment joins,
// pitch division of the unsettled runs, pairs of small pieces.
#include "tqd/segment/seg_adjust_line.h"

#include <algorithm>

#include "tqd/segment/seg_adjust.h"
#include "tqd/segment/seg_next_char.h"
#include "tqd/segment/seg_pitch_div.h"

using namespace tqd_seg;

namespace {

// The axes of one writing direction.
struct Axis {
  // True swaps the roles: y and h then run along the line, x and w across it.
  bool vertical;
  int32_t start(const ocrseg_char* c) const { return vertical ? c->y : c->x; }
  int32_t length(const ocrseg_char* c) const { return vertical ? c->h : c->w; }
  int32_t size(const ocrseg_char* c) const { return vertical ? c->w : c->h; }
  int32_t end(const ocrseg_char* c) const { return start(c) + length(c); }
  int32_t across_start(const ocrseg_char* c) const { return vertical ? c->x : c->y; }
  int32_t across_end(const ocrseg_char* c) const { return across_start(c) + size(c); }
  // The small piece x a punctuation mark beside v: low in a horizontal
  // line, in the left half of v in a vertical one.
  bool mark(const ocrseg_char* x, const ocrseg_char* v) const {
    if (vertical) return x->x + x->w <= v->x + v->w / 2 && x->x - v->x < x->w;
    // With v from 10 to 50, a piece at 38 of height 8 is a mark: 38 is past the middle at 30, and
    // 50 - 38 = 12 is under 16.
    return x->y >= v->y + v->h / 2 && v->y + v->h - x->y < 2 * x->h;
  }
  void join_next(ocrseg_char* c) const {
    if (vertical)
      ocrvJoinNextChar(c);
    else
      ocrhJoinNextChar(c);
  }
};

void pair(ocrseg_char* a, ocrseg_char* b) {
  a->group_size = b->group_size = 2;
  a->other_group_size = b->other_group_size = 1;
}

class Proportional {
 public:
  Proportional(ocrseg_line* line, bool vertical)
      : line_(line), ax_{vertical}, W_(line->char_width), P_(line->char_pitch), G_(P_ - W_) {
    half_ = W_ / 2;
    t3_ = W_ >= 30 ? W_ / 10 : 3;
    // ng_ is the limit below which pieces touch. When it is 0, on tightly set lines, only
    // overlapping pieces with a negative space count as touching.
    spacing_ = (7 * W_ + 50) / 100 < G_ ? 1 : 2;
    line_->spacing = static_cast<int16_t>(spacing_);
    ng_ = spacing_ == 1 ? std::min((G_ + 1) / 2, W_ / 4) : 0;
  }

  // classify must come first, since divide splits the line at kRegular pieces; an error from the
  // division leaves the pairs unproposed.
  int32_t run() {
    if (!line_->first_char) return 0;
    classify();
    if (int32_t code = divide()) return code;
    propose_pairs();
    return 0;
  }

 private:
  bool thin_stroke(const ocrseg_char* y) const {
    // With W = 40 a stroke is at most 8 long and less than half as long as its size across the
    // line.
    return ax_.length(y) <= (W_ + 4) / 5 && 2 * ax_.length(y) < ax_.size(y);
  }

  // Pass 1. Answers the piece to examine next, or null to end the pass.
  ocrseg_char* examine(ocrseg_char* x) {
    if (x->space < ng_) {
      x->gap = 1;
      if (ocrseg_char* v = previous_piece(x); v && v->cls == kMark) v->cls = kSmall;
    } else if (x->space > P_) {
      x->gap = 2;
    }
    const int32_t len = ax_.length(x);
    if (len >= 9 * W_ / 10) {
      // Only kRegular pieces count as settled and become characters at once; the other classes are
      // left to the later passes.
      x->cls = len > 12 * W_ / 10 ? kFarLong : len > 11 * W_ / 10 ? kLittleLong : kRegular;
      if (x->cls == kRegular) x->group_size = x->other_group_size = 1;
      return x->next;
    }
    if (len > half_ || ax_.size(x) > half_) {
      x->cls = kShort;
      return thin_stroke(x) ? stroke_rule(x) : x->next;
    }
    ocrseg_char* y = x;
    if (ocrseg_char* v = previous_piece(x)) {
      if (v->cls == kSmall) {
        const int32_t across = std::max(ax_.across_end(x), ax_.across_end(v)) -
                               std::min(ax_.across_start(x), ax_.across_start(v));
        const int32_t extent = std::max(ax_.end(x) - ax_.start(v), across);
        // The joint box must stay within half a character both ways. With W = 40, pieces at 10 to
        // 18 and 22 to 29 span 19 and are joined if they also take no more than 20 across.
        if (extent <= half_) {
          ax_.join_next(v);
          y = v;
        }
      } else if (v->cls != kMark && ax_.mark(x, v)) {
        x->cls = kMark;
        return x->next;
      }
    }
    y->cls = kSmall;
    if (thin_stroke(y)) return stroke_rule(y);
    ocrseg_char* n = y->next;
    if (!n) return nullptr;
    // A small piece takes in the next one when that is nearer than the previous, at most W / 10
    // away, and both stay within W / 3; for W = 40 that is 4 and 13. Returning y has the grown
    // piece measured again.
    if ((!previous_piece(y) || n->space < y->space) && n->space <= W_ / 10 &&
        ax_.end(n) - ax_.start(y) <= W_ / 3) {
      ax_.join_next(y);
      return y;
    }
    return n;
  }

  // A thin stroke is offered to its nearer neighbour, if the gap is at most t3_ and the result no
  // longer than four fifths of W. A joined piece is returned for another look; null ends the pass.
  ocrseg_char* stroke_rule(ocrseg_char* y) {
    ocrseg_char* n = y->next;
    ocrseg_char* v = previous_piece(y);
    const int32_t s = y->space;
    const auto into_previous = [&]() { return s <= t3_ && ax_.end(y) - ax_.start(v) <= 4 * W_ / 5; };
    if (v && !n) {
      if (into_previous()) {
        ax_.join_next(v);
        return v;
      }
      return nullptr;
    }
    if (v && n && s <= n->space) {
      if (into_previous()) {
        ax_.join_next(v);
        return v;
      }
      // On equal gaps a failed join to the previous piece still leaves the next one to try; a
      // strictly nearer previous piece ends the attempt.
      if (s < n->space) return n;
    }
    if (!v && !n) return nullptr;
    // n is not null here: both cases without a next piece have returned above.
    if (n->space <= t3_ && ax_.end(n) - ax_.start(y) <= 4 * W_ / 5) {
      ax_.join_next(y);
      return y;
    }
    return n;
  }

  void classify() {
    // The loop has no step of its own, because examine may answer the same or an earlier piece. It
    // does so only after a join, which uses up a piece, so the pass ends.
    for (ocrseg_char* x = line_->first_char; x;) x = examine(x);
  }

  int32_t divide_run(ocrseg_char* first, ocrseg_char* last, bool from_rear) {
    const int32_t T = spacing_ == 1 ? (W_ + 2 * P_) / 3 : (110 * W_ + 50) / 100;
    if (ax_.vertical)
      return from_rear ? ocrvPitchFromRear_TQD(line_, first, last, G_, T)
                       : ocrvPitchFromFront_TQD(line_, first, last, G_, T);
    const PitchWalk walk = from_rear ? pitch_from_rear() : pitch_from_front();
    // Without an installed walk the run stays undivided, which is not an error.
    return walk ? walk(line_, first, last, G_, T) : 0;
  }

  // Pass 2: every run of pieces that are not one character each goes to
  // the pitch division, from the rear when it opens the line.
  int32_t divide() {
    ocrseg_char* settled = nullptr;
    int32_t run = 0;
    for (ocrseg_char* x = line_->first_char; x; x = x->next) {
      if (x->cls != kRegular) {
        ++run;
        continue;
      }
      if (run >= 1) {
        // A run that opens the line has a settled piece only behind it, so it is walked back from
        // there.
        const int32_t code = settled ? divide_run(settled->next, previous_piece(x), false)
                                     : divide_run(line_->first_char, previous_piece(x), true);
        if (code) return code;
      }
      run = 0;
      settled = x;
    }
    // The closing run has a settled piece only in front. A line without any regular piece is not
    // divided at all.
    if (settled && settled->next) {
      ocrseg_char* last = settled->next;
      while (last->next) last = last->next;
      return divide_run(settled->next, last, false);
    }
    return 0;
  }

  // Pairs x with its next piece when they fit one character: answers the
  // piece to go on with, or null when x has no next piece.
  ocrseg_char* pair_with_next(ocrseg_char* x, bool* ended) {
    ocrseg_char* n = x->next;
    if (!n) {
      *ended = true;
      return nullptr;
    }
    // The next piece must be no farther away than the previous one, and the two together at most
    // 48 long for W = 40.
    if (n->space <= x->space && n->group_size < 2 &&
        ax_.end(n) - ax_.start(x) <= 120 * W_ / 100)
      pair(x, n);
    return n;
  }

  void propose_pairs() {
    bool ended = false;
    ocrseg_char* x = line_->first_char;
    while (x && !ended) {
      if (spacing_ == 2) {
        x = x->cls == kSmall && x->group_size < 2 ? pair_with_next(x, &ended) : x->next;
        continue;
      }
      ocrseg_char* v = previous_piece(x);
      // Two touching pieces are paired when together shorter than 11 * P / 10, which is 50 for P =
      // 46. If a third one touches too, they are not, and a small x is tried with its next piece
      // instead.
      if (x->gap == 1 && v && v->gap != 1) {
        if (x->group_size >= 2 || x->cls == kMark) {
          x = x->next;
        } else if (v->group_size >= 2 || v->cls == kMark || (x->next && x->next->gap == 1) ||
                   ax_.end(x) - ax_.start(v) >= 11 * P_ / 10) {
          x = x->cls == kSmall ? pair_with_next(x, &ended) : x->next;
        } else {
          pair(v, x);
          x = x->next;
        }
      } else if (x->cls == kSmall && x->group_size < 2) {
        x = pair_with_next(x, &ended);
      } else {
        x = x->next;
      }
    }
  }

  ocrseg_line* line_;
  Axis ax_;
  // The order of declaration matters: G_ is initialised from P_ and W_.
  int32_t W_, P_, G_;
  int32_t half_ = 0, t3_ = 0, spacing_ = 2, ng_ = 0;
};

}  // namespace

int32_t ocrhAdjustLine(ocrseg_line* line) {
  if (kind_of(line) != kKindLine) return 0;
  return Proportional(line, false).run();
}

int32_t ocrvAdjustLine_TQD(ocrseg_line* line) {
  if (kind_of(line) != kKindLine) return 0;
  return Proportional(line, true).run();
}
