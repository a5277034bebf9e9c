// Edge straightness and rectangularity of a component: each side is measured
// once by following the outline through the component's stored runs, the
// result is cached in its extra record, and the shape questions are answered
// from the cache.
#include <algorithm>
#include <cstdlib>

#include "tqd/layout/lbs_edges.h"
#include "tqd/layout/lbs_records.h"

namespace {

// The box is inclusive at both ends: y0 = 10 and y1 = 14 give 5 rows.
int32_t rows_of(const LBS_Component* cc) { return cc->y1 - cc->y0 + 1; }

// A row stores the index of its last run, so the count is one more. Rows outside the box count as
// empty, which lets the walker look above the first row and below the last without a check of its
// own.
int32_t runs_in(const LBS_Component* cc, int32_t row) {
  if (row < 0 || row >= rows_of(cc)) return 0;
  return cc->row_runs[row].last + 1;
}

// Does no range check; callers establish through runs_in that the row and index exist.
const LBS_StoredRun& run_at(const LBS_Component* cc, int32_t row, int32_t index) {
  return cc->row_runs[row].runs[index];
}

// Outline walker over a component's stored runs. Runs of neighbouring rows
// touch when their ranges overlap after widening each by `e` to the right.
class Walker {
 public:
  // With colour 1 the widening is 1, so runs that meet only diagonally are connected; for other
  // colours they must share a column. The direction tells which side of the run is being followed:
  // counter-clockwise, down means its left side and up its right side.
  Walker(const LBS_Component* cc, int32_t row, int32_t index, bool down)
      : cc_(cc), e_(cc->colour == 1 ? 1 : 0), row_(row), index_(index), down_(down) {}

  int32_t row() const { return row_; }
  int32_t index() const { return index_; }
  bool down() const { return down_; }
  const LBS_StoredRun& run() const { return run_at(cc_, row_, index_); }
  bool is_first() const { return index_ == 0; }
  bool is_last() const { return index_ == runs_in(cc_, row_) - 1; }

  // Counter-clockwise: down the left side, up the right side.
  void step_ccw() {
    if (down_) {
      // If nothing lies below, the walk turns round the bottom of the run and stays on it. If the
      // left neighbour rests on the same lower run, the outline passes through the gap between
      // them. With [0,2] and [6,8] above [0,8], going down from [6,8] leads to [0,2], then
      // upwards.
      const int32_t below = touching(row_ + 1, run(), false);
      if (below < 0) {
        down_ = false;
      } else if (index_ > 0 && touch(run_at(cc_, row_ + 1, below), run_at(cc_, row_, index_ - 1))) {
        --index_;
        down_ = false;
      } else {
        ++row_;
        index_ = below;
      }
    } else {
      // The same rule upside down: a right neighbour hanging from the same upper run is entered on
      // its left side, going down. With [0,8] above [0,2] and [6,8], going up from [0,2] leads to
      // [6,8].
      const int32_t above = touching(row_ - 1, run(), true);
      if (above < 0) {
        down_ = true;
      } else if (index_ + 1 < runs_in(cc_, row_) &&
                 touch(run_at(cc_, row_ - 1, above), run_at(cc_, row_, index_ + 1))) {
        ++index_;
        down_ = true;
      } else {
        --row_;
        index_ = above;
      }
    }
  }

  // Clockwise: down the right side, up the left side.
  void step_cw() {
    if (down_) {
      // Mirrors step_ccw by swapping left and right: the rightmost touching run is taken on the
      // way down, the leftmost on the way up, and the neighbour tested lies on the opposite side.
      const int32_t below = touching(row_ + 1, run(), true);
      if (below < 0) {
        down_ = false;
      } else if (index_ + 1 < runs_in(cc_, row_) &&
                 touch(run_at(cc_, row_ + 1, below), run_at(cc_, row_, index_ + 1))) {
        ++index_;
        down_ = false;
      } else {
        ++row_;
        index_ = below;
      }
    } else {
      const int32_t above = touching(row_ - 1, run(), false);
      if (above < 0) {
        down_ = true;
      } else if (index_ > 0 && touch(run_at(cc_, row_ - 1, above), run_at(cc_, row_, index_ - 1))) {
        --index_;
        down_ = true;
      } else {
        --row_;
        index_ = above;
      }
    }
  }

 private:
  bool touch(const LBS_StoredRun& a, const LBS_StoredRun& b) const {
    // For [0,4] and [5,9], a widening of 1 makes the second test 5 <= 5 and they touch; with 0 it
    // is 5 <= 4 and they do not.
    return a.x0 <= b.x1 + e_ && b.x0 <= a.x1 + e_;
  }
  // Leftmost (or rightmost) run of `row` touching `run`, -1 when none.
  int32_t touching(int32_t row, const LBS_StoredRun& run, bool rightmost) const {
    // Runs are taken as stored from left to right, so the first hit is the leftmost and the last
    // hit the rightmost. A row outside the box has no runs and gives -1, which makes the walker
    // turn.
    const int32_t count = runs_in(cc_, row);
    int32_t found = -1;
    for (int32_t i = 0; i < count; ++i) {
      if (!touch(run_at(cc_, row, i), run)) continue;
      found = i;
      if (!rightmost) break;
    }
    return found;
  }

  const LBS_Component* cc_;
  int32_t e_;
  int32_t row_, index_;
  bool down_;
};

// Upper bound on the steps of any walk: each run is passed a few times per
// turn of the outline.
int64_t step_limit(const LBS_Component* cc) {
  // Keeps a walk that never meets its end run from looping forever. With 10 runs in 5 rows the
  // limit is 4 * 15 + 16 = 76 steps.
  return 4 * (int64_t{cc->run_count} + rows_of(cc)) + 16;
}

// A record is two points, x and y of one end and then of the other: left before right for top and
// bottom, upper before lower for the vertical sides. The straightness and corner tests rely on
// this order.
void set_record(uint16_t* record, int32_t a, int32_t b, int32_t c, int32_t d) {
  record[0] = static_cast<uint16_t>(a);
  record[1] = static_cast<uint16_t>(b);
  record[2] = static_cast<uint16_t>(c);
  record[3] = static_cast<uint16_t>(d);
}

// Signed, because the tolerances subtract from it and are compared with signed distances.
int32_t min_char(const LBS_Context* ctx) { return static_cast<int32_t>(ctx->min_char_size); }

// Top or bottom side; `bottom` mirrors rows so that depth counts from the
// side being measured.
int32_t horizontal_side(LBS_Context* ctx, LBS_Component* cc, uint16_t* record, bool bottom) {
  const int32_t w = cc->width, h = cc->height;
  // A box one pixel thick has no outline worth following, so its own corners serve as the record
  // and the side counts as found.
  if (h < 2 || w < 2) {
    set_record(record, cc->x0, cc->y0, cc->x1, cc->y1);
    return 1;
  }
  if (!cc->row_runs) return 0;
  const int32_t rows = rows_of(cc);
  auto row_at = [&](int32_t depth) { return bottom ? rows - 1 - depth : depth; };
  const int32_t mc = min_char(ctx);
  // How far an end of the side may lie from the box edge. With a minimum character size of 12 and
  // a width of 200 it is min(9, 25) = 9; at width 40 it is 5.
  const int32_t m = std::min(3 * mc / 4, w / 8);

  int32_t dl = -1, dr = -1;
  // Looks inward for the first row that reaches close to the left edge and the first that reaches
  // close to the right edge. They may be different rows, as on a slanted side. An empty row on the
  // way ends the measurement.
  for (int32_t depth = 0; depth < rows && (dl < 0 || dr < 0); ++depth) {
    const int32_t row = row_at(depth);
    const int32_t count = runs_in(cc, row);
    if (count == 0) return 0;
    if (dl < 0 && run_at(cc, row, 0).x0 <= cc->x0 + m) dl = depth;
    if (dr < 0 && run_at(cc, row, count - 1).x1 + m >= cc->x1) dr = depth;
  }
  if (dl < 0 || dr < 0) return 0;
  const int32_t left_row = row_at(dl), right_row = row_at(dr);
  const int32_t right_index = runs_in(cc, right_row) - 1;
  const int32_t left_x = run_at(cc, left_row, 0).x0;
  const int32_t right_x = run_at(cc, right_row, right_index).x1;
  // At least one end must lie near the measured side, and the side may not climb by more than it
  // runs across, which limits it to 45 degrees.
  if (std::min(dl, dr) > m || std::abs(dr - dl) > right_x - left_x) return 0;

  // Slack in rows for bumps along the side. Size 12 and height 40 give min(4, 10) = 4, so ends at
  // depths 0 and 2 allow the outline depths -4 to 6.
  const int32_t t = std::max(1, std::min((mc + 1) / 3, (h + 3) / 4));
  const int32_t lowest = std::min(dl, dr) - t, highest = std::max(dl, dr) + t;

  // Top: from the right anchor right to left; bottom: from the left anchor
  // left to right. Both counter-clockwise.
  const int32_t start_depth = bottom ? dl : dr, end_depth = bottom ? dr : dl;
  Walker walk = bottom ? Walker(cc, left_row, 0, true) : Walker(cc, right_row, right_index, false);
  const int32_t start_row = walk.row(), start_index = walk.index();
  const int32_t end_row = bottom ? right_row : left_row;
  const int32_t end_index = bottom ? right_index : 0;
  int32_t extreme = start_depth;
  int32_t start_passes = 0;
  for (int64_t steps = step_limit(cc);; --steps) {
    if (steps == 0) return 0;
    const int32_t prev_row = walk.row();
    const LBS_StoredRun prev = walk.run();
    walk.step_ccw();
    const LBS_StoredRun& run = walk.run();
    const int32_t depth = bottom ? rows - 1 - walk.row() : walk.row();
    // Leaving the band means a notch or bump too deep for a straight side.
    if (depth < lowest || depth > highest) return 0;
    if (!bottom) {
      // The top is followed leftwards, so neither climbing nor descending a row may carry the
      // outline back to the right. Such a step is an overhang, and the side is given up.
      if (walk.row() == prev_row - 1 && run.x1 > prev.x1) return 0;
      if (walk.row() == prev_row + 1 && run.x0 > prev.x0) return 0;
    } else {
      // The bottom is followed rightwards, so here a step back to the left is refused.
      if (walk.row() == prev_row + 1 && run.x0 < prev.x0) return 0;
      if (walk.row() == prev_row - 1 && run.x1 < prev.x1) return 0;
    }
    // Besides the band, the outline must follow the slope between its ends: it may not fall back
    // more than t rows from the furthest depth reached. With t = 4 and a deepest point of 6, depth
    // 1 fails.
    if (end_depth > start_depth) {
      if (depth < extreme - t) return 0;
      extreme = std::max(extreme, depth);
    } else {
      if (depth > extreme + t) return 0;
      extreme = std::min(extreme, depth);
    }
    if (walk.row() == start_row && walk.index() == start_index && ++start_passes > w) return 0;
    // Tested after a step, so a side made of a single run works too: the first step merely turns
    // on that run, and the walk ends there.
    if (walk.row() == end_row && walk.index() == end_index) break;
  }
  // Turns depths back into image rows: for a bottom side with y1 = 50, depth 2 is row 48.
  const int32_t base = bottom ? cc->y1 : cc->y0;
  const int32_t sign = bottom ? -1 : 1;
  set_record(record, left_x, base + sign * dl, right_x, base + sign * dr);
  return 1;
}

// Left or right side; `right` mirrors columns so that the band follows run
// ends and inward is to the left.
int32_t vertical_side(LBS_Context* ctx, LBS_Component* cc, uint16_t* record, bool right) {
  const int32_t w = cc->width, h = cc->height;
  if (w < 2 || h < 2) {
    const int32_t x = right ? cc->x1 : cc->x0;
    set_record(record, x, cc->y0, x, cc->y1);
    return 1;
  }
  if (!cc->row_runs) return 0;
  const int32_t rows = rows_of(cc);
  // Columns measured inward from the side.
  auto inward = [&](int32_t row, int32_t index) {
    const LBS_StoredRun& run = run_at(cc, row, index);
    return right ? cc->x1 - run.x1 : run.x0 - cc->x0;
  };
  auto side_index = [&](int32_t row) { return right ? runs_in(cc, row) - 1 : 0; };
  auto qualifies = [&](int32_t row) {
    return runs_in(cc, row) > 0 && inward(row, side_index(row)) <= 1;
  };
  // Rows that may be missing from the side at its two ends together. Height 40 and width 200 give
  // min(10, 25) = 10; width 16 gives 5. Below a height of 4 it is 0, and the first row itself must
  // then reach the side.
  const int32_t d = std::min(h / 4, std::max(w / 8, h / 8));
  if (d == 0 && !qualifies(0)) return 0;

  int32_t top = -1, bottom = -1;
  for (int32_t r = 0; r <= d && r < rows; ++r)
    if (qualifies(r)) {
      top = r;
      break;
    }
  // When the top already reaches the side, the row at the same depth from the bottom needs only to
  // contain runs. The choice of direction below then compares how near the two rows come to the
  // side.
  if (top == 0 || top == 1) {
    if (runs_in(cc, rows - 1 - top) > 0) bottom = top;
  } else {
    for (int32_t r = 0; r <= d && r < rows; ++r)
      if (qualifies(rows - 1 - r)) {
        bottom = r;
        break;
      }
  }
  if (top < 0 && bottom < 0) return 0;

  bool down;
  // Starts from the end whose anchor row is shallower by at least two rows: top 2 against bottom 5
  // goes down. Depths that differ by less are decided by which anchor lies nearer the side, and
  // the top wins a tie.
  if (bottom < 0 || (top >= 0 && top < bottom - 1))
    down = true;
  else if (top < 0 || top > bottom + 1)
    down = false;
  else
    down = inward(top, side_index(top)) <= inward(rows - 1 - bottom, side_index(rows - 1 - bottom));

  const int32_t mc = min_char(ctx);
  // The size of a single sideways jump that is tolerated. Size 12 and width 40 give min(10, 2) =
  // 2.
  const int32_t jitter = std::max(0, std::min((w + 3) / 4, (mc - 1) / 4));
  const int32_t anchor_row = down ? top : rows - 1 - bottom;
  const int32_t anchor_depth = down ? top : bottom;
  const int32_t end_row = down ? rows - 1 : 0;

  // The left side goes down counter-clockwise, the right side clockwise.
  Walker walk(cc, anchor_row, side_index(anchor_row), down);
  int32_t last_row = anchor_row;
  int32_t last_col = inward(anchor_row, walk.index());
  // The side is tracked in a band at most two columns wide. An anchor at column 0 gives the band 0
  // to 0, one at column 1 gives 0 to 1.
  int32_t lo = last_col == 0 ? 0 : last_col - 1, hi = last_col;
  int32_t allowance = 0;
  for (int64_t steps = step_limit(cc); steps > 0 && last_row != end_row; --steps) {
    const int32_t prev_row = walk.row();
    if (right == down)
      walk.step_cw();
    else
      walk.step_ccw();
    // A step that stays in the row has turned or moved to a neighbouring run, so the side ends
    // here. This also keeps the walk going in one vertical direction.
    if (walk.row() == prev_row) break;
    if (walk.index() != side_index(walk.row())) break;
    const int32_t col = inward(walk.row(), walk.index());
    // The band can slide inward one column at a time, which follows a gentle slant. A larger jump
    // uses up the allowance, and a row back in the band, or one column further in, restores it.
    // With band 0 to 1 and jitter 2, columns 1, 3, 1 pass, while 1, 3, 3 stop at the second 3.
    if (col >= lo && col <= hi) {
      allowance = jitter;
    } else if (col == hi + 1) {
      lo = hi;
      hi = col;
      allowance = jitter;
    } else if (allowance > 0 && col >= lo - allowance && col <= hi + allowance) {
      allowance = 0;
    } else {
      break;
    }
    last_row = walk.row();
    last_col = col;
  }
  // Rows left uncovered at the far end, added to those skipped before the anchor, may not exceed
  // d. With d = 10 and an anchor at depth 2, a reach of 8 passes and 9 clears the record.
  const int32_t reach = down ? rows - 1 - last_row : last_row;
  if (reach > d - anchor_depth) {
    set_record(record, 0, 0, 0, 0);
    return 0;
  }
  const int32_t anchor_x = right ? cc->x1 - inward(anchor_row, side_index(anchor_row))
                                 : cc->x0 + inward(anchor_row, side_index(anchor_row));
  const int32_t last_x = right ? cc->x1 - last_col : cc->x0 + last_col;
  // The upper point is stored first whichever way the walk went, since the corner tests take it
  // from the first two values.
  if (down)
    set_record(record, anchor_x, cc->y0 + anchor_row, last_x, cc->y0 + last_row);
  else
    set_record(record, last_x, cc->y0 + last_row, anchor_x, cc->y0 + anchor_row);
  return 1;
}

// Straightness of a measured side given its extent and deviation.
bool straight(int32_t len, int32_t dev) {
  // Also keeps the division below from dividing by zero.
  if (len == 0) return false;
  // One pixel over a short side would fail the ratio: 10000 / 14 is 714. From length 15 on it
  // passes by itself, as 10000 / 15 is 666.
  if (len < 15 && std::abs(dev) <= 1) return true;
  // Slope in ten-thousandths: over a length of 100, a deviation of 6 gives 600 and passes, 7 gives
  // 700 and fails. With 16-bit coordinates the product stays within 32 bits.
  return std::abs(dev * 10000 / len) < 699;
}

bool horizontal_straight(const uint16_t* r) { return straight(r[2] - r[0], r[3] - r[1]); }
bool vertical_straight(const uint16_t* r) { return straight(r[3] - r[1], r[0] - r[2]); }


struct Sides {
  bool top, bottom, left, right;  // found and straight
};

// The record is read only after the side has been reported as found, so the order of the two tests
// matters. The component must already have an extra record, as in the three functions that follow.
bool top_straight(LBS_Context* ctx, LBS_Component* cc) {
  uint16_t* r = cc->extra->edge_top;
  return lbs_ec_side_found(ctx, cc, EDGE_TOP_MEASURED, EDGE_TOP_FOUND, r,
                           lbs_ec_top_edge_straightness_core) &&
         horizontal_straight(r);
}
bool bottom_straight(LBS_Context* ctx, LBS_Component* cc) {
  uint16_t* r = cc->extra->edge_bottom;
  return lbs_ec_side_found(ctx, cc, EDGE_BOTTOM_MEASURED, EDGE_BOTTOM_FOUND, r,
                           lbs_ec_bottom_edge_straightness_core) &&
         horizontal_straight(r);
}
bool left_straight(LBS_Context* ctx, LBS_Component* cc) {
  uint16_t* r = cc->extra->edge_left;
  return lbs_ec_side_found(ctx, cc, EDGE_LEFT_MEASURED, EDGE_LEFT_FOUND, r,
                           lbs_ec_left_edge_straightness_core) &&
         vertical_straight(r);
}
bool right_straight(LBS_Context* ctx, LBS_Component* cc) {
  uint16_t* r = cc->extra->edge_right;
  return lbs_ec_side_found(ctx, cc, EDGE_RIGHT_MEASURED, EDGE_RIGHT_FOUND, r,
                           lbs_ec_right_edge_straightness_core) &&
         vertical_straight(r);
}

// The corners, from the cached sides, with the tolerances of the shape tests.
class Corners {
 public:
  // Tolerances are a sixteenth of the box, at least one pixel: width 31 gives 1, width 200 gives
  // 12. The corner tests read the cached records, so the sides they join must have been measured
  // first.
  explicit Corners(LBS_Component* cc)
      : cc_(cc),
        e_(cc->extra),
        tx_(cc->width < 32 ? 1 : cc->width / 16),
        ty_(cc->height < 32 ? 1 : cc->height / 16) {}
  bool top_left() const {
    return connect(e_->edge_top[0], e_->edge_top[1], e_->edge_left[0], e_->edge_left[1]);
  }
  // The two points are passed in counter-clockwise order, so at this corner the right side's upper
  // end comes before the top's right end. lbs_ec_corner_connected walks in that direction from the
  // first point.
  bool top_right() const {
    return connect(e_->edge_right[0], e_->edge_right[1], e_->edge_top[2], e_->edge_top[3]);
  }
  bool bottom_left() const {
    return connect(e_->edge_left[2], e_->edge_left[3], e_->edge_bottom[0], e_->edge_bottom[1]);
  }
  bool bottom_right() const {
    return connect(e_->edge_bottom[2], e_->edge_bottom[3], e_->edge_right[2], e_->edge_right[3]);
  }

 private:
  bool connect(uint16_t xa, uint16_t ya, uint16_t xb, uint16_t yb) const {
    const uint16_t a[2] = {xa, ya}, b[2] = {xb, yb};
    return lbs_ec_corner_connected(cc_, a, b, tx_, ty_) == 1;
  }
  LBS_Component* cc_;
  const LBS_CcExtra* e_;
  uint16_t tx_, ty_;
};

}  // namespace

int32_t lbs_ec_top_edge_straightness_core(LBS_Context* ctx, LBS_Component* cc, uint16_t* record) {
  return horizontal_side(ctx, cc, record, false);
}

int32_t lbs_ec_bottom_edge_straightness_core(LBS_Context* ctx, LBS_Component* cc,
                                             uint16_t* record) {
  return horizontal_side(ctx, cc, record, true);
}

int32_t lbs_ec_left_edge_straightness_core(LBS_Context* ctx, LBS_Component* cc, uint16_t* record) {
  return vertical_side(ctx, cc, record, false);
}

int32_t lbs_ec_right_edge_straightness_core(LBS_Context* ctx, LBS_Component* cc, uint16_t* record) {
  return vertical_side(ctx, cc, record, true);
}

int32_t lbs_ec_corner_connected(const LBS_Component* cc, const uint16_t a[2], const uint16_t b[2],
                                uint16_t tol_x, uint16_t tol_y) {
  const int32_t xa = a[0], ya = a[1], xb = b[0], yb = b[1];
  if (std::abs(xa - xb) > tol_x && std::abs(ya - yb) > tol_y) return 0;
  if (xa == xb && ya == yb) return 1;
  if (!cc->row_runs) return 0;
  auto row_of = [&](int32_t y) { return y - cc->y0; };
  // True when the point is the start of the first run in its row, which places it on the left
  // outline.
  auto first_start = [&](int32_t x, int32_t y) {
    const int32_t row = row_of(y);
    return runs_in(cc, row) > 0 && run_at(cc, row, 0).x0 == x;
  };
  const int32_t ra = row_of(ya), rb = row_of(yb);
  if (first_start(xa, ya)) {
    // A walk is needed only when both points lie on the left outline with the first one above;
    // other arrangements count as connected.
    if (!first_start(xb, yb) || ya > yb) return 1;
    Walker walk(cc, ra, 0, ya < yb);
    for (int64_t steps = step_limit(cc); steps > 0; --steps) {
      walk.step_ccw();
      if (walk.row() == rb && walk.index() == 0) return 1;
      // Leaving the rows between the two points means the outline goes elsewhere before it joins
      // them.
      if (walk.row() < ra || walk.row() > rb) return 0;
    }
    return 0;
  }
  if (first_start(xb, yb) || ya < yb) return 1;
  // Without a run there would be no valid index to start from. The walk then climbs the right
  // outline from the last run of the lower row to the last run of the upper one.
  if (runs_in(cc, ra) == 0) return 0;
  Walker walk(cc, ra, runs_in(cc, ra) - 1, false);
  for (int64_t steps = step_limit(cc); steps > 0; --steps) {
    walk.step_ccw();
    if (walk.row() == rb && walk.is_last()) return 1;
    if (walk.row() < rb || walk.row() > ra) return 0;
  }
  return 0;
}

// Measures all four sides without stopping early, so their cached results are complete afterwards.
// The answer is 0 to 4.
uint32_t lbs_ec_straight_edge_count(LBS_Context* ctx, LBS_Component* cc) {
  const bool top = top_straight(ctx, cc);
  const bool bottom = bottom_straight(ctx, cc);
  const bool left = left_straight(ctx, cc);
  const bool right = right_straight(ctx, cc);
  return uint32_t{top} + bottom + left + right;
}

int32_t lbs_ec_is_rectangular_core(LBS_Context* ctx, LBS_Component* cc) {
  // Stops at the first side that fails, which can leave later sides unmeasured. The corners are
  // therefore examined only once all four have passed.
  if (!top_straight(ctx, cc) || !bottom_straight(ctx, cc) || !left_straight(ctx, cc) ||
      !right_straight(ctx, cc))
    return 0;
  const Corners corners(cc);
  return corners.top_left() && corners.top_right() && corners.bottom_left() &&
                 corners.bottom_right()
             ? 1
             : 0;
}

int32_t lbs_ec_is_three_side_rectangular_core(LBS_Context* ctx, LBS_Component* cc) {
  const bool top = top_straight(ctx, cc);
  const bool bottom = bottom_straight(ctx, cc);
  if (!top && !bottom) return 0;
  const bool left = left_straight(ctx, cc);
  // With one straight side out of three, the fourth could bring the count to two at most, so it is
  // not measured.
  if (int{top} + bottom + left == 1) return 0;
  const bool right = right_straight(ctx, cc);
  // Exactly three: a component with four straight sides is refused here as well.
  if (int{top} + bottom + left + right != 3) return 0;
  const Corners corners(cc);
  uint16_t open_side;
  bool connected;
  // One side is missing, so only the two corners that do not touch it are tested; the record of
  // the open side is not used.
  if (!left) {
    open_side = 0x00;
    connected = corners.top_right() && corners.bottom_right();
  } else if (!right) {
    open_side = 0x20;
    connected = corners.top_left() && corners.bottom_left();
  } else if (!bottom) {
    open_side = 0x30;
    connected = corners.top_left() && corners.top_right();
  } else {
    open_side = 0x10;
    connected = corners.bottom_left() && corners.bottom_right();
  }
  if (!connected) return 0;
  // Or-ed in after both corners have connected, so a refused component keeps its flags and an
  // accepted one keeps the bits it had.
  cc->extra->rect_flags |= open_side;
  return 1;
}

int32_t lbs_ec_is_two_side_straight_meet(LBS_Context* ctx, LBS_Component* cc) {
  // The straightness helpers read the extra record directly, so a component without one is turned
  // away first.
  if (!cc->extra) return 0;
  const bool top = top_straight(ctx, cc);
  const bool bottom = bottom_straight(ctx, cc);
  if (!top && !bottom) return 0;
  const bool left = left_straight(ctx, cc);
  const bool right = right_straight(ctx, cc);
  if (!left && !right) return 0;
  const Corners corners(cc);
  // A corner is tested only when both sides that form it are straight, since the points of any
  // other side may not describe an edge. One connected corner is enough.
  if (top && ((left && corners.top_left()) || (right && corners.top_right()))) return 1;
  if (bottom && ((left && corners.bottom_left()) || (right && corners.bottom_right()))) return 1;
  return 0;
}
