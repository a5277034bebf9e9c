// Nearest neighbours of a sorted set of regions and of the rules around them.
#include "tests/tqd/layout/lbs_test_support.h"
#include "tqd/layout/lbs_nearest.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"
#include "tqd/layout/lbs_sort.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace {

using lbs_test::Arena;
using lbs_test::set_box;

// Lays out small pages of boxes and checks which neighbours the searches link. A test makes boxes
// with region(), appends rule boxes to hrules_ or vrules_ when it needs them, and calls search(),
// which leaves its results in the nbr_ fields of the boxes. The rule lists hold pointers into
// regions_, so a test that clears regions_ between passes must also reset any rule list it has
// filled.
class Nearest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(arena_.ctx(), nullptr);
    arena_->min_char_size = 4;
  }
  LBS_Region* region(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1,
                     uint8_t cls = CLASS_TEXT) {
    regions_.emplace_back();
    LBS_Region* r = &regions_.back();
    *r = {};
    r->kind = KIND_CC;
    r->region_class = cls;
    set_box(r, x0, y0, x1, y1);
    return r;
  }
  // Sorts the regions by (y0, x0) and runs one of the searches.
  void search(std::vector<LBS_Region*> set, uint16_t d, bool line_group = false) {
    // The set is bracketed by null pointers and the callees get the address of the element after
    // the leading one, so a walk in either direction meets a null.
    array_.assign(1, nullptr);
    for (LBS_Region* r : set) array_.push_back(r);
    array_.push_back(nullptr);
    lbs_region_insert_sort_array_yx(arena_.ctx(), array_.data() + 1);
    if (line_group)
      lbs_find_line_group_neighbours(arena_.ctx(), array_.data() + 1, d, d, &hrules_, &vrules_);
    else
      lbs_find_nearest_neighbours(arena_.ctx(), array_.data() + 1, d, d, &hrules_, &vrules_);
  }
  Arena arena_;
  // A deque keeps earlier elements in place when one is added at the end; the tests hold pointers
  // to them.
  std::deque<LBS_Region> regions_;
  std::vector<LBS_Region*> array_;
  LBS_RegionList hrules_{};
  LBS_RegionList vrules_{};
};

TEST_F(Nearest, lone_region_keeps_no_links) {
  LBS_Region* alone = region(10, 10, 19, 19);
  LBS_Region* far = region(100, 100, 109, 109);
  // The gap is 100 - 19 = 81 on both axes, beyond the limit of 20. The boxes start zeroed, so the
  // 1000 that stands for no neighbour is written by the search.
  search({alone, far}, 20);
  for (const LBS_Region* r : {alone, far}) {
    EXPECT_EQ(r->nbr_dist_left, 1000);
    EXPECT_EQ(r->nbr_dist_right, 1000);
    EXPECT_EQ(r->nbr_dist_above, 1000);
    EXPECT_EQ(r->nbr_dist_below, 1000);
    EXPECT_EQ(r->nbr_left, nullptr);
    EXPECT_EQ(r->nbr_right, nullptr);
    EXPECT_EQ(r->nbr_above, nullptr);
    EXPECT_EQ(r->nbr_below, nullptr);
    EXPECT_EQ(r->nbr_flags, 0);
  }
  // An empty array is a no-op.
  LBS_Region* empty[2] = {nullptr, nullptr};
  lbs_find_nearest_neighbours(arena_.ctx(), empty + 1, 20, 20, nullptr, nullptr);
}

TEST_F(Nearest, side_by_side_regions_link_both_ways) {
  for (bool line_group : {false, true}) {
    regions_.clear();
    LBS_Region* a = region(0, 0, 9, 9);
    LBS_Region* b = region(15, 0, 24, 9);
    search({b, a}, 20, line_group);
    EXPECT_EQ(b->nbr_left, a) << line_group;
    // Distances are differences of facing edges, 15 - 9 = 6, although just 5 columns lie between.
    // The second distance is the shared extent across, rows 0 to 9.
    EXPECT_EQ(b->nbr_dist_left, 6) << line_group;
    EXPECT_EQ(b->nbr_dist2_left, 10) << line_group;
    EXPECT_EQ(a->nbr_right, b) << line_group;
    EXPECT_EQ(a->nbr_dist_right, 6) << line_group;
    EXPECT_EQ(a->nbr_dist2_right, 10) << line_group;
    // Left uses the two low bits and right the next two: the first of a pair means found, the
    // second same class.
    EXPECT_EQ(b->nbr_flags, 0x03) << line_group;
    EXPECT_EQ(a->nbr_flags, 0x0C) << line_group;
  }
}

TEST_F(Nearest, neighbour_of_another_class_has_only_the_found_bit) {
  LBS_Region* a = region(0, 0, 9, 9, CLASS_PICTURE);
  LBS_Region* b = region(15, 0, 24, 9);
  search({a, b}, 20);
  EXPECT_EQ(b->nbr_left, a);
  EXPECT_EQ(b->nbr_flags, 0x01);
  EXPECT_EQ(a->nbr_flags, 0x04);
}

TEST_F(Nearest, crossing_rule_is_the_below_neighbour_at_a_negative_distance) {
  LBS_Region* r = region(10, 10, 19, 19);
  LBS_Region* rule = region(0, 15, 100, 16, CLASS_HRULE);
  lbs_rgn_list_append(&hrules_, rule);
  search({r}, 20);
  EXPECT_EQ(r->nbr_below, rule);
  // The rule starts at 15, inside the box that ends at 19, so the distance is 15 - 19 = -4.
  EXPECT_EQ(r->nbr_dist_below, -4);
  EXPECT_EQ(r->nbr_dist2_below, 11);  // marks a rule: width + 1
  EXPECT_EQ(r->nbr_above, nullptr);
  EXPECT_EQ(r->nbr_flags, 0x40);
}

TEST_F(Nearest, rule_above_and_rules_sorted_first) {
  LBS_Region* r = region(10, 30, 19, 39);
  LBS_Region* far_rule = region(0, 5, 100, 6, CLASS_HRULE);
  LBS_Region* near_rule = region(0, 25, 100, 26, CLASS_HRULE);
  // Appended in the wrong order on purpose: the search has to sort the rule list itself. Both
  // rules are within 30, at 30 - 26 = 4 and 30 - 6 = 24.
  lbs_rgn_list_append(&hrules_, near_rule);
  lbs_rgn_list_append(&hrules_, far_rule);
  search({r}, 30);
  EXPECT_EQ(hrules_.head, far_rule);
  EXPECT_EQ(r->nbr_above, near_rule);
  EXPECT_EQ(r->nbr_dist_above, 4);
}

TEST_F(Nearest, nearer_region_displaces_a_rule) {
  struct Case {
    uint16_t text_x1;
    bool text_wins;
  };
  // Rule gap 4 with the rule mark 11; a text region with overlap 10 wins
  // at gap 3 (3 + 11 < 4 + 10), not at gap 6.
  for (const Case c : {Case{47, true}, Case{44, false}}) {
    regions_.clear();
    // The rule of the previous pass went with regions_.clear(), so the list would point to a
    // destroyed element.
    vrules_ = {};
    LBS_Region* r = region(50, 10, 59, 19);
    LBS_Region* rule = region(45, 0, 46, 40, CLASS_VRULE);
    LBS_Region* text = region(static_cast<uint16_t>(c.text_x1 - 9), 10, c.text_x1, 19);
    lbs_rgn_list_append(&vrules_, rule);
    search({r, text}, 20);
    EXPECT_EQ(r->nbr_left, c.text_wins ? text : rule) << c.text_x1;
  }
}

TEST_F(Nearest, overlapping_region_above_beats_a_nearer_diagonal_one) {
  for (bool line_group : {false, true}) {
    regions_.clear();
    LBS_Region* r = region(20, 30, 29, 39);
    LBS_Region* straight = region(20, 15, 29, 24);  // gap 6, overlap 10
    LBS_Region* diagonal = region(9, 19, 18, 28);   // gap 2, 2 to the side
    search({r, straight, diagonal}, 20, line_group);
    EXPECT_EQ(r->nbr_above, straight) << line_group;
    EXPECT_EQ(r->nbr_dist_above, 6) << line_group;
    // Masked to the pair of bits for above, so links in other directions do not matter.
    EXPECT_EQ(r->nbr_flags & 0x30, 0x30) << line_group;
  }
}

}  // namespace
