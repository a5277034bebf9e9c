// Projections, run-and-gap statistics, line gaps and pixel counts, on boxes
// made by hand and on components found on small pages.
#include "tests/tqd/layout/lbs_test_support.h"
#include "tqd/layout/lbs_reducers.h"
#include "tqd/layout/lbs_components.h"
#include "tqd/layout/lbs_projections.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using lbs_test::Arena;
using lbs_test::Page;
using lbs_test::link_member;

// Corners are inclusive, so x0 = 5 and x1 = 60 give a width of 56. The component gets no runs,
// which suffices for projections that work from boxes alone.
LBS_Component make_cc(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
  LBS_Component cc{};
  cc.kind = KIND_CC;
  cc.x0 = x0;
  cc.y0 = y0;
  cc.x1 = x1;
  cc.y1 = y1;
  cc.width = static_cast<uint16_t>(x1 - x0 + 1);
  cc.height = static_cast<uint16_t>(y1 - y0 + 1);
  return cc;
}

// A box adds one to rows y0..y1 - 1. So 1..4 counts rows 1, 2 and 3, and a box one row high counts
// nothing. The turned box has the same range in x and must give the same counts by column.
TEST(LbsProjection, LeavesCountEveryRowOrColumnButTheirLast) {
  struct Case {
    uint16_t y0, y1;
    std::vector<uint16_t> rows;  // rows 0..5
  } cases[] = {
      {2, 2, {0, 0, 0, 0, 0, 0}},
      {2, 3, {0, 0, 1, 0, 0, 0}},
      {1, 4, {0, 1, 1, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    LBS_Component cc = make_cc(0, c.y0, 0, c.y1);
    // The projection adds to what the buffer holds, so the caller has to zero it.
    std::vector<uint16_t> buffer(6, 0);
    lbs_rgn_project_horiz(&cc, buffer.data());
    EXPECT_EQ(buffer, c.rows) << c.y0 << ".." << c.y1;
    LBS_Component turned = make_cc(c.y0, 0, c.y1, 0);
    std::vector<uint16_t> columns(6, 0);
    lbs_rgn_project_vert(&turned, columns.data());
    EXPECT_EQ(columns, c.rows);
  }
}

// Counts of overlapping leaves add up, also through a nested group. By rows a gives 1..3, b gives
// 3..5 and c gives 0..1, so row 1 has a and c, and row 3 has a and b.
TEST(LbsProjection, GroupsProjectEachLeafUnderThem) {
  LBS_Component a = make_cc(0, 1, 3, 4), b = make_cc(5, 3, 8, 6), c = make_cc(10, 0, 12, 2);
  LBS_Group group{};
  group.kind = KIND_GROUP;
  link_member(&group, &a);
  link_member(&group, &b);
  LBS_TextLine line{};
  line.kind = KIND_LINE;
  link_member(&line, &group);
  link_member(&line, &c);
  std::vector<uint16_t> rows(8, 0);
  lbs_rgn_project_horiz(&line, rows.data());
  EXPECT_EQ(rows, (std::vector<uint16_t>{1, 2, 1, 2, 1, 1, 0, 0}));
  std::vector<uint16_t> columns(14, 0);
  lbs_rgn_project_vert(&line, columns.data());
  EXPECT_EQ(columns, (std::vector<uint16_t>{1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1, 1, 0, 0}));
}

// The result is the mean gap between runs, and ink_mean is the mean run length plus one, hence 1
// when there is no run. Zeros before the first run and after the last are not gaps. A gap of three
// shows the spread: 3 + 1 = 4, squared 16, against 3 * 3 = 9, so |9 - 16| * 10 / 16 = 4.
TEST(LbsProjectBuffer, RunAndGapStatistics) {
  struct Case {
    const char* name;
    std::vector<uint16_t> buffer;
    // Both ends are inclusive. In the last case, 2..5 stops before the run at 6, so the three
    // zeros trail and give no gap.
    uint16_t first, last;
    uint16_t result, runs, ink_mean, gap_spread, ink_spread;
  } cases[] = {
      {"all zero", {0, 0, 0, 0}, 0, 3, 0, 0, 1, 0, 0},
      {"first after last", {1, 1, 1}, 2, 1, 0, 0, 1, 0, 0},
      {"one run of five", {0, 3, 1, 1, 2, 9, 0}, 0, 6, 0, 1, 6, 0, 0},
      {"two runs of two, gap of three", {1, 1, 0, 0, 0, 4, 4}, 0, 6, 3, 2, 3, 4, 0},
      // Runs 1 and 3: mean 2, |10 / 2 - 4| * 10 / 4 = 2; one gap of 1: |1 - 4| * 10 / 4 = 7.
      {"uneven runs", {0, 7, 0, 7, 7, 7, 0}, 0, 6, 1, 2, 3, 7, 2},
      // Gaps 1 and 3: G = 2 + 4, mean 3, squares 10 / 2 = 5, |5 - 9| * 10 / 9 = 4.
      {"uneven gaps", {1, 0, 1, 0, 0, 0, 1}, 0, 6, 2, 3, 2, 4, 0},
      {"range inside", {1, 0, 1, 0, 0, 0, 1}, 2, 5, 0, 1, 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting at 99 shows that the outputs are written even when nothing is found.
    uint16_t runs = 99, ink_mean = 99, gap_spread = 99, ink_spread = 99;
    EXPECT_EQ(lbs_project_buffer(c.buffer.data(), c.first, c.last, &runs, &ink_mean, &gap_spread,
                                 &ink_spread),
              c.result);
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(ink_mean, c.ink_mean);
    EXPECT_EQ(gap_spread, c.gap_spread);
    EXPECT_EQ(ink_spread, c.ink_spread);
    // The outputs are optional, and leaving them out does not change the result.
    EXPECT_EQ(lbs_project_buffer(c.buffer.data(), c.first, c.last, nullptr, nullptr, nullptr,
                                 nullptr),
              c.result);
  }
}

// Both buffers start with junk, so a right answer shows that the call clears the entries it uses.
class LineGap : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(arena_.ctx(), nullptr);
    arena_->proj_len = 128;
    proj_a_.assign(128, 0xEEEE);  // stale counts from an earlier use
    proj_b_.assign(128, 0xEEEE);
    arena_->proj_a = proj_a_.data();
    arena_->proj_b = proj_b_.data();
  }
  Arena arena_;
  std::vector<uint16_t> proj_a_, proj_b_;
};

TEST_F(LineGap, TwoLinesTenRowsHighSixRowsApart) {
  LBS_Component first = make_cc(5, 20, 60, 29), second = make_cc(5, 36, 60, 45);
  uint16_t lines = 0, thickness = 0;
  EXPECT_EQ(lbs_rgn_avg_line_gap(arena_.ctx(), &first, &second, ORIENT_HORIZONTAL, &lines,
                                 &thickness),
            7);
  EXPECT_EQ(lines, 2);
  EXPECT_EQ(thickness, 10);  // nine rows counted per line, plus one
  EXPECT_EQ(proj_b_[19], 0xEEEE);  // only the box's rows are touched
  EXPECT_EQ(proj_b_[46], 0xEEEE);

  // The same pair turned on its side, one region holding both lines.
  LBS_Component left = make_cc(20, 5, 29, 60), right = make_cc(36, 5, 45, 60);
  // A single region is passed with a null second one, and its two members supply the lines.
  // Columns 20..28 and 36..44 give the same figures as the rows did.
  LBS_Group both{};
  both.kind = KIND_PARAGRAPH;
  both.x0 = 20;
  both.y0 = 5;
  both.x1 = 45;
  both.y1 = 60;
  link_member(&both, &left);
  link_member(&both, &right);
  EXPECT_EQ(lbs_rgn_avg_line_gap(arena_.ctx(), &both, nullptr, ORIENT_VERTICAL, &lines, &thickness),
            7);
  EXPECT_EQ(lines, 2);
  EXPECT_EQ(lbs_rgn_avg_line_gap(arena_.ctx(), &both, nullptr, ORIENT_VERTICAL, nullptr, nullptr),
            7);
}

// The outputs start at 9, so the zeros show that they are reset even when no direction is given.
TEST_F(LineGap, UndecidedOrientationGivesNothing) {
  LBS_Component cc = make_cc(5, 20, 60, 29);
  uint16_t lines = 9, thickness = 9;
  EXPECT_EQ(lbs_rgn_avg_line_gap(arena_.ctx(), &cc, nullptr, ORIENT_NONE, &lines, &thickness), 0);
  EXPECT_EQ(lines, 0);
  EXPECT_EQ(thickness, 0);
}

// A page with a ring (8 x 6, one pixel thick) and a filled 4 x 3 block,
// detected at factor 1 so every ink component keeps its runs.
class DetectedPage : public testing::Test {
 protected:
  void SetUp() override {
    page_.fill(2, 2, 9, 7);
    page_.fill(3, 3, 8, 6, false);
    page_.fill(14, 3, 17, 5);
    LBS_Context* ctx = arena_.ctx();
    ctx->input = &page_.image();
    // The window is the whole page: last column 23, last row 11, 24 wide and 12 high.
    LBS_ScanRequest request{nullptr, 0, 0, 0, 0, 23, 11, 24, 12, nullptr, nullptr};
    LBS_Component* root = nullptr;
    ASSERT_EQ(lbs_cc_detect(ctx, &request, lbs_reduce_row<1, false>, &root), LBS_OK);
    // Components nest by enclosure: the root holds the background, and the background holds the
    // ink components, chained through link.
    LBS_Component* background = lbs_as_cc(root->inner_first);
    for (LBS_Region* at = background->inner_first; at; at = at->link) {
      // The left edge is enough to tell the two apart: the ring starts at column 2 and the block
      // at 14.
      if (at->x0 == 2) ring_ = lbs_as_cc(at);
      if (at->x0 == 14) block_ = lbs_as_cc(at);
    }
    ASSERT_NE(ring_, nullptr);
    ASSERT_NE(block_, nullptr);
    // The clipped projections count runs, so the tests need components that kept theirs.
    ASSERT_NE(ring_->row_runs, nullptr);
    ASSERT_NE(block_->row_runs, nullptr);
  }
  Page page_{24, 12};
  Arena arena_;
  LBS_Component* ring_ = nullptr;
  LBS_Component* block_ = nullptr;
};

// The ring has 8 * 6 - 6 * 4 = 24 pixels of its own and 48 with the hole it encloses. Its box is
// 48 pixels, hence densities of 50 and 100.
TEST_F(DetectedPage, PixelCountsAndDensities) {
  EXPECT_EQ(lbs_rgn_self_pixel_count(ring_), 24u);
  EXPECT_EQ(lbs_rgn_total_pixel_count(ring_), 48u);
  EXPECT_EQ(lbs_rgn_self_pixel_density_100(ring_), 50u);
  EXPECT_EQ(lbs_rgn_total_pixel_density_100(ring_), 100u);
  LBS_Group group{};
  group.kind = KIND_GROUP;
  group.x0 = 2;
  group.y0 = 2;
  group.x1 = 17;
  group.y1 = 7;
  group.width = 16;
  group.height = 6;
  link_member(&group, ring_);
  link_member(&group, block_);
  // The block adds 4 * 3 = 12 to both counts, as it has no hole: 24 + 12 = 36 and 48 + 12 = 60.
  EXPECT_EQ(lbs_rgn_self_pixel_count(&group), 36u);
  EXPECT_EQ(lbs_rgn_total_pixel_count(&group), 60u);
  // The box is 16 * 6 = 96 pixels and the division drops the fraction: 3600 / 96 gives 37 and 6000
  // / 96 gives 62.
  EXPECT_EQ(lbs_rgn_self_pixel_density_100(&group), 36u * 100 / 96);
  EXPECT_EQ(lbs_rgn_total_pixel_density_100(&group), 60u * 100 / 96);
  EXPECT_EQ(lbs_rgn_cc_count(&group), 2u);
}

// Clip edges are inclusive, and a component's last row and column count here, unlike in the
// projections made from boxes. On the whole page row 7 has the ring's 8 bottom pixels, and rows
// 3..5 have 2 from the ring and 4 from the block.
TEST_F(DetectedPage, ClippedProjectionsCountTheRunsInsideTheBox) {
  LBS_Group group{};
  group.kind = KIND_GROUP;
  group.x0 = 2;
  group.y0 = 2;
  group.x1 = 17;
  group.y1 = 7;
  link_member(&group, ring_);
  link_member(&group, block_);
  struct Case {
    uint16_t clip[4];
    std::vector<uint16_t> rows;     // rows 0..8
    std::vector<uint16_t> columns;  // columns 0..18
  } cases[] = {
      {{0, 0, 23, 11},
       {0, 0, 8, 6, 6, 6, 2, 8, 0},
       {0, 0, 6, 2, 2, 2, 2, 2, 2, 6, 0, 0, 0, 0, 3, 3, 3, 3, 0}},
      // Columns 9..15: the ring's right side and two block columns.
      {{9, 0, 15, 11},
       {0, 0, 1, 3, 3, 3, 1, 1, 0},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 3, 3, 0, 0, 0}},
      // Rows 6..6 only.
      {{0, 6, 23, 6},
       {0, 0, 0, 0, 0, 0, 2, 0, 0},
       {0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // Misses the group altogether.
      {{20, 0, 23, 11}, std::vector<uint16_t>(9, 0), std::vector<uint16_t>(19, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.clip[0] << "," << c.clip[1] << " " << c.clip[2] << ","
                                    << c.clip[3]);
    // Fresh zeroed buffers for each case, since counts are added to them.
    std::vector<uint16_t> rows(24, 0), columns(24, 0);
    lbs_rgn_project_horiz_box(rows.data(), &group, c.clip);
    lbs_rgn_project_vert_box(columns.data(), &group, c.clip);
    EXPECT_EQ(std::vector<uint16_t>(rows.begin(), rows.begin() + 9), c.rows);
    EXPECT_EQ(std::vector<uint16_t>(columns.begin(), columns.begin() + 19), c.columns);
    // The 24 - 9 = 15 entries past the compared part must still be zero.
    EXPECT_EQ(std::count(rows.begin() + 9, rows.end(), 0), 15);
  }
  // A component on its own is its own only member.
  std::vector<uint16_t> rows(24, 0);
  const uint16_t whole[4] = {0, 0, 23, 11};
  lbs_rgn_project_horiz_box(rows.data(), block_, whole);
  // The block is 4 pixels wide and starts at row 3, so row 2 stays empty.
  EXPECT_EQ(rows[3], 4);
  EXPECT_EQ(rows[2], 0);
}

}  // namespace
