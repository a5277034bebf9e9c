// Line strategy of horizontal fixed pitch: the pieces are classified, a
// grid of character cells is fitted to the grid positions the fixed-pitch
// walk marks, and the pieces are joined cell by cell. The first two slots
// of a piece's first array hold its grid position and cell number.
#include <algorithm>

#include "tqd/segment/seg_adjust.h"
#include "tqd/segment/seg_adjust_line.h"
#include "tqd/segment/seg_list.h"
#include "tqd/segment/seg_next_char.h"

using namespace tqd_seg;

namespace {

constexpr uint8_t kGridSlots = 2;

int16_t& grid_of(ocrseg_char* c) { return c->slots_a[0]; }
int16_t& cell_of(ocrseg_char* c) { return c->slots_a[1]; }

// W_ and P_ keep the values the line came with, while run writes refined pitches to
// line_->char_pitch, which mark_grid reads anew.
class FixedPitch {
 public:
  explicit FixedPitch(ocrseg_line* line)
      : line_(line), W_(line->char_width), P_(line->char_pitch) {}

  int32_t run() {
    if (!line_->first_char || W_ <= 0 || P_ <= 0) return 0;
    const int32_t G = P_ - W_;
    // Spacing 1 means a gap wider than about 7 percent of W. With W = 40 and P = 46, G = 6 is
    // above 3, and ng_, below which pieces count as touching, is min(3, 10) = 3.
    spacing_ = (7 * W_ + 50) / 100 < G ? 1 : 2;
    line_->spacing = static_cast<int16_t>(spacing_);
    ng_ = spacing_ == 1 ? std::min((G + 1) / 2, W_ / 4) : 0;
    classify();

    double p = 0, o = 0;
    mark_grid();
    // Two rounds: the pitch of the first fit places the marks for the second. Asking for p of at
    // least 1 also keeps the shift loop below from running forever.
    bool fitted = ocrFitPitch(line_->char_pitch, line_->first_char, &p, &o) == 0 && p >= 1.0;
    if (fitted) {
      line_->char_pitch = static_cast<int16_t>(p + 0.5);
      mark_grid();
      fitted = ocrFitPitch(line_->char_pitch, line_->first_char, &p, &o) == 0 && p >= 1.0;
    }
    const int32_t x0 = line_->first_char->x;
    int32_t shift = 0;
    if (fitted) {
      // Moves the origin left by whole pitches: with p = 50, o = 120 and x0 = 30, three shifts
      // give o = -30. Cell numbers grow by the same shift, so cell 1 at 170 becomes cell 4 at 4 *
      // 50 - 30 = 170.
      if (static_cast<int32_t>(0.25 * p + o) > x0)
        while (static_cast<int32_t>(0.25 * p + o - shift * p) > x0) ++shift;
      o -= shift * p;
    } else {
      p = line_->char_pitch;
      o = W_ / 2 + x0 - line_->char_pitch;
      shift = 0;
    }
    int32_t best = 0;
    for (ocrseg_char* c = line_->first_char; c; c = c->next) {
      if (cell_of(c) == 0) continue;
      cell_of(c) = static_cast<int16_t>(cell_of(c) + shift);
      // best is the largest distance, under half a pitch, by which a cell position lies right of
      // its piece; the cuts are moved left by it to meet the piece starts.
      const int32_t d = static_cast<int32_t>(cell_of(c) * p + o) - c->x;
      if (d > 0 && d < static_cast<int32_t>(0.5 * p) && d > best) best = d;
    }
    cut_into_cells(p, o, best);
    line_->char_pitch = static_cast<int16_t>(p);
    return 0;
  }

 private:
  void classify() {
    const int32_t half = W_ / 2;
    ocrseg_char* x = line_->first_char;
    while (x) {
      ocrseg_char* v = previous_piece(x);
      if (x->space < ng_ && v && x->x + x->w - v->x <= W_) {
        // The grown piece is examined again, now against its own predecessor.
        if (ocrhJoinblock(line_, v, x) == v)
          x = v;
        else
          x = x->next;
        continue;
      }
      if (x->space < ng_) {
        x->gap = 1;
        if (v && v->cls == kMark) v->cls = kSmall;
      } else if (x->space > P_) {
        x->gap = 2;
      }
      const int32_t len = x->w;
      if (len >= 9 * W_ / 10) {
        // With W = 40, widths 36 to 44 are kRegular, 45 to 48 kLittleLong and larger ones
        // kFarLong.
        x->cls = len > 12 * W_ / 10 ? kFarLong : len > 11 * W_ / 10 ? kLittleLong : kRegular;
        if (x->cls == kRegular) x->group_size = x->other_group_size = 1;
      } else if (len > half || x->h > half) {
        x->cls = kShort;
      } else {
        const bool mark = v && v->cls != kSmall && v->cls != kMark && x->y >= v->y + v->h / 2 &&
                          v->y + v->h - x->y < 2 * x->h;
        x->cls = mark ? kMark : kSmall;
      }
      x = x->next;
    }
  }

  void mark_grid() {
    ocrseg_char* first_regular = nullptr;
    for (ocrseg_char* c = line_->first_char; c; c = c->next) {
      grid_of(c) = 0;
      if (c->cls == kRegular) {
        first_regular = c;
        break;
      }
    }
    // With no regular piece all marks are zero, so ocrFitPitch answers -1 and run falls back to
    // the line's own pitch.
    if (!first_regular) return;
    const int32_t W = line_->char_width, P = line_->char_pitch;
    const int32_t T = spacing_ == 1 ? (W + 2 * P) / 3 : (110 * W + 50) / 100;
    if (PitchWalk walk = pitch_from_front()) walk(line_, first_regular, nullptr, P - W, T);
  }

  // Joins start..end; answers the piece after the joined run.
  ocrseg_char* join_group(ocrseg_char* start, ocrseg_char* end) {
    return ocrhJoinblock(line_, start, end)->next;
  }

  // b is the right limit of the open cell and start its first piece. Both p and b stay doubles, so
  // rounding does not pile up along the line.
  void cut_into_cells(double p, double o, int32_t best) {
    double b = 2 * p + o - best;
    ocrseg_char* start = line_->first_char;
    ocrseg_char* x = start;
    while (x) {
      grid_of(x) = 0;
      cell_of(x) = 0;
      if (x->x <= b && x->x + x->w - 1 <= b) {
        x = x->next;
        continue;
      }
      // A piece across the limit is joined if at least half of it lies inside: with b = 100, one
      // from 90 to 105 is joined and closes the cell, one from 90 to 120 is not.
      if (x->x <= b && b - x->x >= x->x + x->w - b) {
        start = x = join_group(start, x);
        b += p;
        continue;
      }
      // A cell's first piece is kept whole; the limit moves on by a pitch and start stays, so
      // following pieces can still join it.
      if (x == start) {
        b += p;
        x = x->next;
        continue;
      }
      // x is not stepped over, since it must still be tested against the new limit.
      join_group(start, previous_piece(x));
      start = x;
      b += p;
    }
    if (start) {
      ocrseg_char* last = start;
      while (last->next) last = last->next;
      ocrhJoinblock(line_, start, last);
    }
  }

  ocrseg_line* line_;
  int32_t W_, P_;
  int32_t spacing_ = 2, ng_ = 0;
};

}  // namespace

// Fits position = p * cell + o over the marked pieces. The first is cell 1, each later one
// advances by its rounded distance in pitches. Marks 20, 71 and 169 at pitch 50 get cells 1, 2 and
// 4, giving p of about 49.6 and o = -29.
int32_t ocrFitPitch(int32_t pitch, ocrseg_char* first, double* p, double* o) {
  if (!first || !p || !o || pitch <= 0) return -1;
  double n = 0, sk = 0, skk = 0, sg = 0, skg = 0;
  int32_t last_grid = 0, cell = 0;
  bool started = false;
  for (ocrseg_char* c = first; c; c = c->next) {
    const int32_t g = grid_of(c);
    if (g == 0) {
      cell_of(c) = 0;
      continue;
    }
    if (!started) {
      started = true;
      cell = 1;
    } else {
      const int32_t d = ((g - last_grid) * 10 / pitch + 5) / 10;
      // A mark that rounds to the same cell as the last one is left out, so that no cell counts
      // twice in a row.
      if (d == 0) {
        cell_of(c) = 0;
        continue;
      }
      cell += d;
    }
    cell_of(c) = static_cast<int16_t>(cell);
    last_grid = g;
    n += 1;
    sk += cell;
    skk += static_cast<double>(cell) * cell;
    sg += g;
    skg += static_cast<double>(cell) * g;
  }
  if (!started) return -1;
  const double D = sk * sk - n * skk;
  // A single mark gives no slope, and the divisions below would be by zero.
  if (D == 0) return -1;
  *p = (sk * sg - n * skg) / D;
  *o = (sk * skg - skk * sg) / D;
  return 0;
}

int32_t ocrhAdjustLineFixedPitch(ocrseg_line* line) {
  if (kind_of(line) != kKindLine) return 0;
  const seg_blockdata* b = ocrSetBlockInfo(line);
  // The grid needs two slots per piece; without them the line stays as cut.
  if (!b || b->param.piece_slots < kGridSlots) return 0;
  return FixedPitch(line).run();
}
