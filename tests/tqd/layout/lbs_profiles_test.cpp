// Projection profiles: ink bands of the page inside a box, evenly spaced
// lines in a region's projected runs, and the text check of a component.
#include <gtest/gtest.h>

#include "tests/tqd/layout/lbs_test_support.h"
#include "tqd/layout/lbs_profiles.h"
#include "tqd/layout/lbs_records.h"

namespace {

using lbs_test::Arena;
using lbs_test::Page;
using lbs_test::Shape;

// Tests here paint ink on page_, give a box as left, top, right, bottom, and compare the 0 or 1
// that a profile answers. The context holds a pointer to the page's image, so paint added after
// SetUp is what the next profile call reads.
class Profiles : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(arena_.ctx(), nullptr);
    arena_->reduction_factor = 1;
    arena_->input = &page_.image();
  }
  Arena arena_;
  Page page_{96, 96};
};

// A box's outer rows and columns are not read, so bands start at row 1 and end at row 60. The
// first case has bands of 10 rows with 3 empty rows between them (11..13, 24..26 and so on);
// joining the first bands into one of 30 rows is enough to turn the answer to 0.
TEST_F(Profiles, HorizontalProfileFindsBandsSeparatedByEmptyRows) {
  struct Band {
    uint32_t y0, y1;
  };
  struct Case {
    const char* name;
    std::vector<Band> ink;
    // Reduction factor: the box is in working pixels, each covering factor x factor page pixels.
    uint8_t factor;
    int32_t lines;
  };
  // Box rows 0..61 read rows 1..60 at factor 1.
  const Case cases[] = {
      {"lines 10 high", {{1, 10}, {14, 23}, {27, 36}, {40, 49}, {53, 60}}, 1, 1},
      {"solid block 30 high", {{1, 30}, {34, 60}}, 1, 0},
      {"short, no empty row", {{1, 60}}, 1, 0},
      // At factor 2 the same box reads rows 2..120 of the page.
      {"lines at factor 2", {{2, 21}, {28, 47}, {54, 73}, {80, 95}}, 2, 1},
  };
  for (const Case& c : cases) {
    // The cases share one page, so ink of the previous case must go first.
    page_.fill(0, 0, 95, 95, false);
    // Column 90 is far enough right for factor 2, where the box edge 45 lies at page column 45 * 2
    // = 90. At that factor rows 2..21 become working rows 1..10, the same first band as in the
    // factor 1 case.
    for (const Band& b : c.ink) page_.fill(2, b.y0, 90, b.y1);
    arena_->reduction_factor = c.factor;
    const uint16_t box[4] = {0, 0, 45, 61};
    EXPECT_EQ(lbs_profile_binary_horiz_non_invert(arena_.ctx(), box), c.lines) << c.name;
  }
}

// One page is read in both polarities. The white bands are 7 rows high (3..9, 17..23, 31..37) with
// 7 black rows between them, so in inverted reading the black rows are the empty ones.
TEST_F(Profiles, InvertedProfilesReadBackgroundAsOne) {
  // White lines on black: white bands across the box, all-black rows between.
  page_.fill(0, 0, 95, 95);
  page_.fill(0, 3, 95, 9, false);
  page_.fill(0, 17, 95, 23, false);
  page_.fill(0, 31, 95, 37, false);
  // A black speck in each white band, never in one column.
  page_.fill(50, 3, 50, 9);
  // The specks stand in different columns, so a column blackened in one white band is still white
  // in the other two. Column 20, for example, is white in rows 3..9 and 31..37.
  page_.fill(20, 17, 20, 23);
  page_.fill(40, 31, 40, 37);
  const uint16_t box[4] = {0, 0, 60, 40};
  // Read plainly, each row has black in it, from a black band or from a speck, so no empty row
  // separates anything.
  EXPECT_EQ(lbs_profile_binary_horiz_non_invert(arena_.ctx(), box), 0);
  EXPECT_EQ(lbs_profile_binary_horiz_invert(arena_.ctx(), box), 1);
  // Inverted, each column still has white from at least two bands, so there is no empty column to
  // split at.
  EXPECT_EQ(lbs_profile_binary_vert_invert(arena_.ctx(), box), 0);
}

// The range read is columns 1..x1 - 1. The last two cases share the gutter at column 20 and differ
// by one column: x1 = 34 ends the range at 33 and gives 1, x1 = 33 ends it at 32 and gives 0.
TEST_F(Profiles, VerticalProfileFindsEmptyColumnsInStrips) {
  struct Case {
    const char* name;
    std::vector<uint32_t> gaps;  // empty columns
    uint16_t x1;                 // box right edge
    int32_t lines;
  };
  const Case cases[] = {
      {"columns split by gutters", {20, 45}, 79, 1},
      {"solid", {}, 79, 0},
      {"gutter in the first strip", {20}, 34, 1},
      // The last range pixel (32) at position 0 of its strip: all ink.
      {"range ends at a strip start", {20}, 33, 0},
  };
  for (const Case& c : cases) {
    // Repainting the whole page black closes the gutters left by the case before.
    page_.fill(0, 0, 95, 95);
    for (uint32_t x : c.gaps) page_.fill(x, 0, x, 95, false);
    const uint16_t box[4] = {0, 0, c.x1, 30};
    EXPECT_EQ(lbs_profile_binary_vert_non_invert(arena_.ctx(), box), c.lines) << c.name;
  }
}

TEST_F(Profiles, BoxesWithoutInsideOrPageAnswerNo) {
  // Columns 10 and 11 are both edges, so no column lies between them, although the box is 31 rows
  // high.
  const uint16_t thin[4] = {10, 10, 11, 40};
  EXPECT_EQ(lbs_profile_binary_horiz_non_invert(arena_.ctx(), thin), 0);
  EXPECT_EQ(lbs_profile_binary_vert_non_invert(arena_.ctx(), thin), 0);
  // The box below is wide enough to have an inside, so here the answer 0 comes from the absent
  // page alone.
  arena_->input = nullptr;
  const uint16_t box[4] = {0, 0, 40, 40};
  EXPECT_EQ(lbs_profile_binary_horiz_non_invert(arena_.ctx(), box), 0);
  EXPECT_EQ(lbs_profile_binary_vert_non_invert(arena_.ctx(), box), 0);
}

// A group of hand-made components for the line fit.
class LineFit : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(arena_.ctx(), nullptr);
    // The value 9 marks stale entries: it shows which ones a call clears and which it leaves
    // alone.
    proj_a_.assign(256, 9);
    proj_b_.assign(256, 9);
    arena_->proj_a = proj_a_.data();
    arena_->proj_b = proj_b_.data();
    arena_->proj_len = 256;
    group_ = {};
    group_.kind = KIND_GROUP;
  }
  // Appends a shape and keeps the group's chain, count and box in step. The Shape must outlive the
  // group's use, since the group links to its component without copying it.
  void add(Shape& s) {
    LBS_Component* cc = s.cc();
    cc->pixel_count = 0;
    // last is the index of the final run in a row, not a count, hence the inclusive inner loop.
    // The lengths of the runs add up to the component's pixels.
    for (int r = 0; r < cc->height; ++r)
      for (int i = 0; i <= cc->row_runs[r].last; ++i)
        cc->pixel_count += cc->row_runs[r].runs[i].x1 - cc->row_runs[r].runs[i].x0 + 1u;
    cc->next = nullptr;
    if (group_.last_child)
      group_.last_child->next = cc;
    else
      group_.first_child = cc;
    group_.last_child = cc;
    ++group_.child_count;
    // The zeroed group has x0 = 0, which would win each minimum, so the first member is compared
    // with 65535 instead. The maxima below can start from zero.
    group_.x0 = std::min<uint16_t>(group_.child_count == 1 ? 65535 : group_.x0, cc->x0);
    group_.y0 = std::min<uint16_t>(group_.child_count == 1 ? 65535 : group_.y0, cc->y0);
    group_.x1 = std::max(group_.x1, cc->x1);
    group_.y1 = std::max(group_.y1, cc->y1);
    group_.width = static_cast<uint16_t>(group_.x1 - group_.x0 + 1);
    group_.height = static_cast<uint16_t>(group_.y1 - group_.y0 + 1);
  }
  static std::vector<std::string> bar(int w, int h) {
    return std::vector<std::string>(h, std::string(w, '#'));
  }
  Arena arena_;
  std::vector<uint16_t> proj_a_, proj_b_;
  LBS_Group group_;
};

// Bar a fills rows 20..28, b 31..38 and c 41..50. With 31 / 3 = 10 the divisions are 20 + 10 and
// 20 + 20, both on empty rows.
TEST_F(LineFit, ThreeLinesFitWhenTheThirdsFallInValleys) {
  // Height 31 from row 20: pitch 10, the thirds at rows 30 and 40.
  Shape a(bar(40, 9), 5, 20), b(bar(40, 8), 5, 31), c(bar(40, 10), 5, 41);
  add(a);
  add(b);
  add(c);
  EXPECT_EQ(lbs_profile_find_lines(arena_.ctx(), &group_, ORIENT_HORIZONTAL, 3), 3u);
  EXPECT_EQ(proj_a_[19], 9);  // only the region's own entries are used
  // Entries are indexed by page row, not by offset in the group: row 30 was cleared from 9 to 0,
  // and row 31 holds the full width of bar b.
  EXPECT_EQ(proj_a_[30], 0);
  EXPECT_EQ(proj_a_[31], 40);
  // Counts of 1 and 11 are refused for the same group that fits 3.
  EXPECT_EQ(lbs_profile_find_lines(arena_.ctx(), &group_, ORIENT_HORIZONTAL, 1), 0u);
  EXPECT_EQ(lbs_profile_find_lines(arena_.ctx(), &group_, ORIENT_HORIZONTAL, 11), 0u);
}

TEST_F(LineFit, InkAboveTheMeanAtADivisionFails) {
  // A bar 40 wide across row 30; the mean is far below 40.
  Shape a(bar(40, 9), 5, 20), b(bar(40, 8), 5, 31), c(bar(40, 10), 5, 41), d(bar(40, 1), 5, 30);
  add(a);
  add(b);
  add(c);
  add(d);
  EXPECT_EQ(lbs_profile_find_lines(arena_.ctx(), &group_, ORIENT_HORIZONTAL, 3), 0u);
}

// Columns 10..18 and 21..29 leave 19 and 20 empty, and the division falls at 10 + 20 / 2 = 20.
TEST_F(LineFit, ColumnsOfNestedGroupsAreProjected) {
  // Two columns in one nested group, split at the half of the width.
  Shape a(bar(9, 20), 10, 5), b(bar(9, 20), 21, 5);
  // Linked by hand, since add() takes shapes only. The nested node gets no box of its own, so the
  // fit has to come from the outer box and the leaves below.
  LBS_Group inner{};
  inner.kind = KIND_LINE;
  inner.first_child = a.cc();
  a.cc()->next = b.cc();
  inner.last_child = b.cc();
  // Each bar is 9 * 20 = 180 pixels.
  a.cc()->pixel_count = b.cc()->pixel_count = 180;
  group_.first_child = group_.last_child = &inner;
  group_.x0 = 10;
  group_.x1 = 29;
  group_.y0 = 5;
  group_.y1 = 24;
  group_.width = 20;
  group_.height = 20;
  // Vertical orientation projects onto columns and fills proj_b_, where the horizontal fits above
  // used proj_a_.
  EXPECT_EQ(lbs_profile_find_lines(arena_.ctx(), &group_, ORIENT_VERTICAL, 2), 2u);
  EXPECT_EQ(proj_b_[19], 0);
  EXPECT_EQ(proj_b_[10], 20);
}

// The first case passes and the others alter some of its values to reach 0. Case two keeps all its
// counters and changes only the page, so good counters alone do not make text.
TEST_F(Profiles, TextCheckOfLargeComponents) {
  struct Case {
    const char* name;
    uint16_t w, h;
    uint32_t area, pixels, specks, inner;
    bool lines_on_page;
    int32_t text;
  };
  const Case cases[] = {
      {"lines of text", 40, 40, 1600, 1000, 20, 80, true, 1},
      {"no lines on the page", 40, 40, 1600, 1000, 20, 80, false, 0},
      {"three pixels wide", 3, 40, 120, 100, 2, 2, true, 0},
      {"large holes", 40, 40, 1600, 800, 20, 80, true, 0},
      {"few specks and holes", 40, 40, 1600, 1590, 1, 1, true, 0},
      {"sparse box", 40, 40, 150, 100, 10, 10, true, 0},
      {"no area", 40, 40, 0, 0, 0, 0, true, 0},
  };
  for (const Case& c : cases) {
    page_.fill(0, 0, 95, 95, false);
    // Lines are three bars 8 rows high at a pitch of 12 (rows 2..9, 14..21, 26..33). Otherwise
    // solid ink covers the box, leaving no gap in either direction.
    if (c.lines_on_page)
      for (uint32_t y = 2; y + 8 < 40; y += 12) page_.fill(2, y, 37, y + 7);
    else
      page_.fill(0, 0, 40, 40);
    // The record carries a box and counters but no runs; the ink itself is read from the page.
    LBS_Component cc{};
    cc.kind = KIND_CC;
    cc.x1 = static_cast<uint16_t>(c.w - 1);
    cc.y1 = static_cast<uint16_t>(c.h - 1);
    cc.width = c.w;
    cc.height = c.h;
    cc.area_total = c.area;
    cc.pixel_count = c.pixels;
    cc.speck_count = c.specks;
    cc.inner_count = c.inner;
    EXPECT_EQ(lbs_profile_check_is_text(arena_.ctx(), &cc), c.text) << c.name;
  }
}

// With each row inked, the horizontal profile finds no empty row, and the white column 20 must
// decide. The counters are those of the passing case above.
TEST_F(Profiles, TextCheckFallsBackToColumns) {
  page_.fill(0, 0, 95, 95);
  page_.fill(20, 0, 20, 95, false);
  LBS_Component cc{};
  cc.kind = KIND_CC;
  cc.x1 = cc.y1 = 39;
  cc.width = cc.height = 40;
  cc.area_total = 1600;
  cc.pixel_count = 1000;
  cc.speck_count = 20;
  cc.inner_count = 80;
  EXPECT_EQ(lbs_profile_check_is_text(arena_.ctx(), &cc), 1);
}

}  // namespace
