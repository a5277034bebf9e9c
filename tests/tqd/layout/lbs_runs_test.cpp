// Row sources over a component's stored runs and the skewed-rectangle bounds.
#include "tests/tqd/layout/lbs_test_support.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_runs.h"

#include <gtest/gtest.h>

namespace {

// Runs are compared as plain values with both end columns included. Each test stores rows of ink
// runs, wraps them in a request, lets a row source decode one row through read() and compares the
// resulting spans, which cover the requested columns with ink and background and leave no gap.
struct Span {
  uint16_t x0, x1;
  uint8_t colour;
  bool operator==(const Span& o) const { return x0 == o.x0 && x1 == o.x1 && colour == o.colour; }
};

// The test library uses this operator to print spans when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Span& s) {
  return out << "(" << s.x0 << "-" << s.x1 << (s.colour ? " ink)" : " bg)");
}

// Stored rows of a component, one vector of runs per row from row `y0`.
struct StoredRows {
  StoredRows(uint16_t first_row, std::vector<std::vector<LBS_StoredRun>> rows_in)
      : y0(first_row), rows(std::move(rows_in)) {
    // Each descriptor points into the member `rows`, not the moved-from argument, so a StoredRows
    // must not be copied or have its rows changed while a request uses it. `last` is the index of
    // the final run, which makes it -1 for an empty row.
    for (auto& row : rows) descriptors.push_back({row.data(), static_cast<int16_t>(row.size() - 1)});
  }
  uint16_t y0;
  std::vector<std::vector<LBS_StoredRun>> rows;
  std::vector<LBS_RowRuns> descriptors;
};

std::vector<Span> read(lbs_row_source source, LBS_ScanRequest& request, uint32_t row) {
  // A row of `width` pixels cannot hold more runs than pixels, so this buffer has one entry to
  // spare.
  std::vector<LBS_Run> runs(request.width + 1);
  // The odd start value shows up a source that fails to set `last`: the loop then yields no spans
  // and the comparison fails.
  int16_t last = -7;
  EXPECT_EQ(source(nullptr, &request, row, runs.data(), &last), 1);
  std::vector<Span> spans;
  for (int i = 0; i <= last; ++i) spans.push_back({runs[i].x0, runs[i].x1, runs[i].colour});
  return spans;
}

// Both ranges include their ends, hence the added ones: three rows from row 5 give y1 = 7 and
// height 3. The request only borrows the descriptors, so `stored` has to outlive it.
LBS_ScanRequest request_over(StoredRows& stored, uint32_t x0, uint32_t x1) {
  LBS_ScanRequest request{};
  request.source = stored.descriptors.data();
  request.source_y0 = stored.y0;
  request.x0 = x0;
  request.x1 = x1;
  request.width = x1 - x0 + 1;
  request.y0 = stored.y0;
  request.y1 = static_cast<uint32_t>(stored.y0 + stored.rows.size() - 1);
  request.height = request.y1 - request.y0 + 1;
  return request;
}

// Rows are asked for by page number, so row 5 is the first one stored. Row 7 is ink from edge to
// edge and must come back as one run, without empty background runs at its ends.
TEST(LbsRowsFromComponent, fills_the_gaps_with_background) {
  StoredRows stored(5, {{{2, 8}}, {{3, 4}, {7, 7}}, {{0, 10}}});
  LBS_ScanRequest request = request_over(stored, 0, 10);
  const struct {
    uint32_t row;
    std::vector<Span> spans;
  } cases[] = {
      {5, {{0, 1, 0}, {2, 8, 1}, {9, 10, 0}}},
      {6, {{0, 2, 0}, {3, 4, 1}, {5, 6, 0}, {7, 7, 1}, {8, 10, 0}}},
      {7, {{0, 10, 1}}},
  };
  for (const auto& c : cases) EXPECT_EQ(read(lbs_pr_runs_from_CC, request, c.row), c.spans) << c.row;
}

// In columns 3..21 the run 0-1 drops out, 20-30 is cut to 20-21, and the results keep page columns
// instead of starting from 0. Row 1 has ink only up to column 2, just outside the range, so it
// reads like the row without runs.
TEST(LbsRowsFromStoredRuns, clips_to_the_column_range) {
  StoredRows stored(0, {{{0, 1}, {4, 9}, {12, 13}, {20, 30}}, {{0, 2}}, {}});
  stored.descriptors[2].last = -1;  // a row without runs
  LBS_ScanRequest request = request_over(stored, 3, 21);
  EXPECT_EQ(read(lbs_pr_runs_from_stored_runs, request, 0),
            (std::vector<Span>{{3, 3, 0}, {4, 9, 1}, {10, 11, 0}, {12, 13, 1}, {14, 19, 0}, {20, 21, 1}}));
  EXPECT_EQ(read(lbs_pr_runs_from_stored_runs, request, 1), (std::vector<Span>{{3, 21, 0}}));
  EXPECT_EQ(read(lbs_pr_runs_from_stored_runs, request, 2), (std::vector<Span>{{3, 21, 0}}));
}

// Positions are in 1/256 of a pixel, so the box's columns 2 and 9 become 1.5 and 9.5. Both lines
// of each side are the same for an upright box, and the step of 0 keeps them in place from row to
// row.
TEST(LbsSkewedRect, vertical_bounds_are_widened_by_half_a_pixel) {
  LBS_SkewBounds bounds{};
  const int32_t box[4] = {2, 3, 9, 12};
  lbs_pr_init_boundaries(&bounds, box);
  EXPECT_EQ(bounds.left1.x, 2 * 256 - 128);
  EXPECT_EQ(bounds.right1.x, 9 * 256 + 128);
  EXPECT_EQ(bounds.left1.step, 0);
  EXPECT_EQ(bounds.left2.x, bounds.left1.x);
  EXPECT_EQ(bounds.right2.x, bounds.right1.x);
}

// The step is the change in x per row, and the line is moved outwards by half of its size: 20
// columns in 10 rows give a step of 512 and a shift of 256. A later start row moves x along the
// line first, so row 4 at 45 degrees begins from 4 * 256. A horizontal line has no such slope and
// gives its outer end with step 0.
TEST(LbsSkewedRect, boundary_lines_through_two_points) {
  const struct {
    uint16_t start, xa, ya, xb, yb;
    int32_t left_x, right_x, step;
  } cases[] = {
      {0, 0, 0, 10, 10, -128, 128, 256},     // 45 degrees
      {4, 0, 0, 10, 10, 4 * 256 - 128, 4 * 256 + 128, 256},
      {0, 0, 0, 20, 10, -256, 256, 512},     // steeper than a pixel a row
      {0, 10, 0, 0, 10, 10 * 256 - 128, 10 * 256 + 128, -256},
      {0, 3, 5, 9, 5, 3 * 256, 9 * 256, 0},  // horizontal: the outer end
  };
  for (const auto& c : cases) {
    LBS_BoundLine left{}, right{};
    lbs_pr_init_incr_line_left(&left, c.start, c.xa, c.ya, c.xb, c.yb);
    lbs_pr_init_incr_line_right(&right, c.start, c.xa, c.ya, c.xb, c.yb);
    EXPECT_EQ(left.x, c.left_x) << c.xa << "," << c.ya << " " << c.xb << "," << c.yb;
    EXPECT_EQ(right.x, c.right_x) << c.xa << "," << c.ya << " " << c.xb << "," << c.yb;
    EXPECT_EQ(left.step, c.step);
    EXPECT_EQ(right.step, c.step);
  }
}

// Each read moves the bounds on by one step, so the rows must be read in order and once each. The
// left edge is at 4, 6 and 8 for the three rows.
TEST(LbsSkewedRect, clips_each_row_and_advances_the_bounds) {
  StoredRows stored(0, {{{0, 20}}, {{0, 3}, {6, 20}}, {{0, 20}}});
  LBS_SkewBounds bounds{};
  // Left edge from x 4 moving right 2 a row; right edge fixed at 12.
  bounds.left1 = bounds.left2 = {4 * 256, 2 * 256};
  bounds.right1 = bounds.right2 = {12 * 256, 0};
  LBS_ScanRequest request = request_over(stored, 0, 20);
  request.bounds = &bounds;
  EXPECT_EQ(read(lbs_pr_runs_from_skewed_rect, request, 0),
            (std::vector<Span>{{0, 3, 0}, {4, 12, 1}, {13, 20, 0}}));
  EXPECT_EQ(read(lbs_pr_runs_from_skewed_rect, request, 1),
            (std::vector<Span>{{0, 5, 0}, {6, 12, 1}, {13, 20, 0}}));
  EXPECT_EQ(read(lbs_pr_runs_from_skewed_rect, request, 2),
            (std::vector<Span>{{0, 7, 0}, {8, 12, 1}, {13, 20, 0}}));
  // The step is also applied after the last row: 4 + 3 * 2 = 10.
  EXPECT_EQ(bounds.left1.x, 10 * 256);
}

// The three cases are a left bound beyond the right one, bounds 4..12 that fall in the gap between
// the runs 0-2 and 15-20, and bounds that start at 21, past the last column.
TEST(LbsSkewedRect, crossed_bounds_or_nothing_inside_give_one_background_run) {
  StoredRows stored(0, {{{0, 2}, {15, 20}}});
  const struct {
    int32_t left, right;
  } cases[] = {{10 * 256, 5 * 256}, {4 * 256, 12 * 256}, {21 * 256, 30 * 256}};
  for (const auto& c : cases) {
    LBS_SkewBounds bounds{};
    bounds.left1 = bounds.left2 = {c.left, 0};
    bounds.right1 = bounds.right2 = {c.right, 0};
    LBS_ScanRequest request = request_over(stored, 0, 20);
    request.bounds = &bounds;
    EXPECT_EQ(read(lbs_pr_runs_from_skewed_rect, request, 0), (std::vector<Span>{{0, 20, 0}}))
        << c.left / 256 << ".." << c.right / 256;
  }
}

// Of the two lines on each side the tighter one counts: the left edge is the larger of 2 and 5,
// the right edge the smaller of 18 and 14.
TEST(LbsSkewedRect, the_larger_left_and_smaller_right_line_hold) {
  StoredRows stored(0, {{{0, 20}}});
  LBS_SkewBounds bounds{};
  bounds.left1 = {2 * 256, 0};
  bounds.left2 = {5 * 256 + 200, 0};  // 5.78: truncated to 5
  bounds.right1 = {18 * 256, 0};
  // Just short of 15, this is also truncated, so column 14 is the last with ink and 15 is already
  // background.
  bounds.right2 = {14 * 256 + 255, 0};
  LBS_ScanRequest request = request_over(stored, 0, 20);
  request.bounds = &bounds;
  EXPECT_EQ(read(lbs_pr_runs_from_skewed_rect, request, 0),
            (std::vector<Span>{{0, 4, 0}, {5, 14, 1}, {15, 20, 0}}));
}

}  // namespace
