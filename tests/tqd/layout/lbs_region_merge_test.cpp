// Character groups: appending members, merging regions into groups,
// flattening nested groups and recomputing a group from its members.
#include "tests/tqd/layout/lbs_test_support.h"
#include "tqd/layout/lbs_groups.h"
#include "tqd/layout/lbs_large_text.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace {

using lbs_test::Arena;
using lbs_test::set_extent;

using lbs_test::items;
using lbs_test::members;

// Components are made by cc() and bundled by group(), both listed in ground_ as the merge expects.
// Tests then check three things together: the member chain, the ground's lists, and the sums and
// box of the surviving group.
class RegionMerge : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(arena_.ctx(), nullptr);
    arena_->min_char_size = 4;
    arena_->large_text_size = 38;
    arena_->max_char_size = 52;
  }
  // Makes a text component of the given size. With listed false it stays out of the ground's
  // lists, for tests that work on a group alone.
  LBS_Component* cc(uint16_t x0, uint16_t y0, uint16_t w, uint16_t h, bool listed = true) {
    ccs_.emplace_back();
    LBS_Component* c = &ccs_.back();
    *c = {};
    c->kind = KIND_CC;
    c->region_class = CLASS_TEXT;
    set_extent(c, x0, y0, w, h);
    if (listed) lbs_ground_add_rgn(&ground_, c);
    return c;
  }
  // A listed character group of the given components (taken off text_ccs).
  LBS_Group* group(std::vector<LBS_Component*> parts) {
    // Members leave the ground's list before they are chained in the group; only the group is
    // listed afterwards.
    for (LBS_Component* c : parts) lbs_ground_remove_rgn(&ground_, c);
    LBS_Group* g = lbs_group_new(arena_.ctx(), parts[0], CLASS_TEXT);
    for (size_t i = 1; i < parts.size(); ++i) lbs_group_add(arena_.ctx(), g, parts[i]);
    // Fixed values make it visible whether a merge adds them: two groups give 20 and 6.
    g->sq_sum_along = 10;
    g->sq_sum_across = 3;
    lbs_ground_add_rgn(&ground_, g);
    return g;
  }
  Arena arena_;
  LBS_Ground ground_{};
  // A deque keeps its elements in place as it grows; groups and lists hold pointers to them, which
  // a growing vector would break.
  std::deque<LBS_Component> ccs_;
};

// Both regions already have the same parent, so there is nothing to join: the group keeps its
// members, its place in the list and its flags.
TEST_F(RegionMerge, merging_two_members_of_one_group_changes_nothing) {
  LBS_Component* a = cc(0, 0, 5, 7);
  LBS_Component* b = cc(8, 0, 5, 7);
  LBS_Group* g = group({a, b});
  EXPECT_EQ(lbs_group_merge_region(arena_.ctx(), &ground_, a, b, CLASS_TEXT), LBS_OK);
  EXPECT_EQ(members(g), (std::vector<LBS_Region*>{a, b}));
  EXPECT_EQ(items(ground_.text_groups), (std::vector<LBS_Region*>{g}));
  EXPECT_EQ(g->flags & HOLDER, 0u);
}

// With no group on either side a new node is needed. It carries the HOLDER flag, and both
// components leave text_ccs, so its count falls from 2 to 0.
TEST_F(RegionMerge, two_loose_components_make_a_holder_of_the_class) {
  LBS_Component* a = cc(0, 0, 5, 7);
  LBS_Component* b = cc(8, 0, 5, 7);
  ASSERT_EQ(ground_.text_cc_count, 2u);
  ASSERT_EQ(lbs_group_merge_region(arena_.ctx(), &ground_, a, b, CLASS_TEXT), LBS_OK);
  const auto groups = items(ground_.text_groups);
  ASSERT_EQ(groups.size(), 1u);
  LBS_Region* h = groups[0];
  EXPECT_EQ(h->kind, KIND_GROUP);
  EXPECT_EQ(h->region_class, CLASS_TEXT);
  EXPECT_NE(h->flags & HOLDER, 0u);
  EXPECT_EQ(members(h), (std::vector<LBS_Region*>{a, b}));
  EXPECT_EQ(ground_.text_ccs.head, nullptr);
  EXPECT_EQ(ground_.text_cc_count, 0u);
}

// Merging two groups first only nests them: the holder has g1 and g2 as its members. The second
// call then lifts their components into the holder, which stays the same node but loses the HOLDER
// flag.
TEST_F(RegionMerge, loose_groups_nest_in_a_holder_then_flatten) {
  LBS_Group* g1 = group({cc(0, 0, 5, 7), cc(7, 0, 5, 7), cc(14, 0, 5, 7)});
  LBS_Group* g2 = group({cc(30, 0, 5, 7), cc(37, 0, 5, 7), cc(44, 0, 5, 7)});
  ASSERT_EQ(lbs_group_merge_region(arena_.ctx(), &ground_, g1, g2, CLASS_TEXT), LBS_OK);
  const auto groups = items(ground_.text_groups);
  ASSERT_EQ(groups.size(), 1u);
  LBS_Region* h = groups[0];
  EXPECT_NE(h->flags & HOLDER, 0u);
  EXPECT_EQ(members(h), (std::vector<LBS_Region*>{g1, g2}));

  lbs_group_merge_childrengrp(arena_.ctx(), &ground_.text_groups);
  ASSERT_EQ(items(ground_.text_groups), (std::vector<LBS_Region*>{h}));
  const LBS_Group* flat = lbs_as_group(h);
  EXPECT_EQ(flat->flags & HOLDER, 0u);
  EXPECT_EQ(flat->child_count, 6u);
  // Six members of 5 x 7 give 6 * 5 = 30 and 6 * 7 = 42. The squared sums are carried over from
  // the two groups, 10 + 10 and 3 + 3.
  EXPECT_EQ(flat->sum_width, 30u);
  EXPECT_EQ(flat->sum_height, 42u);
  EXPECT_EQ(flat->sq_sum_along, 20u);
  EXPECT_EQ(flat->sq_sum_across, 6u);
  for (LBS_Region* m : members(h)) {
    EXPECT_EQ(m->kind, KIND_CC);
    // Parents must name the surviving node, not the group each component came from.
    EXPECT_EQ(m->parent, h);
  }
}

// The loose component is passed first, yet the existing group survives and takes it at the end of
// its chain. The right edge becomes 14 + 5 - 1 = 18.
TEST_F(RegionMerge, member_of_a_group_and_a_loose_component) {
  LBS_Component* a = cc(0, 0, 5, 7);
  LBS_Component* b = cc(7, 0, 5, 7);
  LBS_Component* loose = cc(14, 0, 5, 7);
  LBS_Group* g = group({a, b});
  ASSERT_EQ(lbs_group_merge_region(arena_.ctx(), &ground_, loose, a, CLASS_TEXT), LBS_OK);
  EXPECT_EQ(members(g), (std::vector<LBS_Region*>{a, b, loose}));
  EXPECT_EQ(g->x1, 18);
  EXPECT_EQ(ground_.text_ccs.head, nullptr);
}

// Naming one member of each group moves the whole second group, not just that member: the count is
// 2 + 2 and the right edge 37 + 5 - 1 = 41.
TEST_F(RegionMerge, members_of_two_groups_merge_into_the_first) {
  LBS_Group* g1 = group({cc(0, 0, 5, 7), cc(7, 0, 5, 7)});
  LBS_Group* g2 = group({cc(30, 0, 5, 7), cc(37, 0, 5, 7)});
  ASSERT_EQ(lbs_group_merge_region(arena_.ctx(), &ground_, g1->first_child, g2->last_child,
                                   CLASS_TEXT),
            LBS_OK);
  EXPECT_EQ(g1->child_count, 4u);
  EXPECT_EQ(g1->x1, 41);
  EXPECT_EQ(g1->sq_sum_along, 20u);
  // The emptied group leaves the list and is marked for freeing. Its parent names the survivor, so
  // a pointer still held to it leads on to g1.
  EXPECT_NE(g2->flags & FREE_PENDING, 0u);
  EXPECT_EQ(g2->parent, g1);
  EXPECT_EQ(items(ground_.text_groups), (std::vector<LBS_Region*>{g1}));
}

// A region can carry further regions to merge through scratch. Here c is named only by a->scratch,
// yet it ends up in the group after a and b, and the links are cleared so that a later merge does
// not follow them again.
TEST_F(RegionMerge, scratch_chain_is_merged_into_the_survivor) {
  LBS_Component* a = cc(0, 0, 5, 7);
  LBS_Component* b = cc(8, 0, 5, 7);
  LBS_Component* c = cc(16, 0, 5, 7);
  a->scratch = c;
  ASSERT_EQ(lbs_group_merge_region(arena_.ctx(), &ground_, a, b, CLASS_TEXT), LBS_OK);
  const auto groups = items(ground_.text_groups);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(members(groups[0]), (std::vector<LBS_Region*>{a, b, c}));
  EXPECT_EQ(a->scratch, nullptr);
  EXPECT_EQ(c->scratch, nullptr);
}

TEST_F(RegionMerge, merge_without_a_node_answers_minus_six) {
  LBS_Component* a = cc(0, 0, 5, 7);
  LBS_Component* b = cc(8, 0, 5, 7);
  // Two loose components need a new holder, and with no arena space left it cannot be made.
  arena_->arena_left = 0;
  EXPECT_EQ(lbs_group_merge_region(arena_.ctx(), &ground_, a, b, CLASS_TEXT), LBS_ERR_NO_MEMORY);
}

// The outer group holds a and a nested group marked for unwrapping. Rationalising puts b in that
// group's place and rebuilds box, count and sums from the members: b spans 20..24 by 3..9, so the
// box ends at 24 and 9, and the widths add up to 5 + 5.
TEST_F(RegionMerge, rationalise_recomputes_and_unwraps) {
  LBS_Component* a = cc(0, 0, 5, 7, false);
  LBS_Component* b = cc(20, 3, 5, 7, false);
  LBS_Group* inner = lbs_group_new(arena_.ctx(), b, CLASS_TEXT);
  inner->flags |= RGN_FLAG_RATIONALISE;
  LBS_Group* outer = lbs_group_new(arena_.ctx(), a, CLASS_TEXT);
  lbs_group_add(arena_.ctx(), outer, inner);
  outer->x1 = 500;  // stale box
  EXPECT_EQ(lbs_group_rationalise(arena_.ctx(), outer), LBS_OK);
  EXPECT_EQ(members(outer), (std::vector<LBS_Region*>{a, b}));
  EXPECT_EQ((std::vector<int>{outer->x0, outer->y0, outer->x1, outer->y1}),
            (std::vector<int>{0, 0, 24, 9}));
  EXPECT_EQ(outer->child_count, 2u);
  EXPECT_EQ(outer->sum_width, 10u);
  EXPECT_EQ(arena_->fl_group, inner);  // the emptied node was released

  // Without members the box is left empty.
  LBS_Group empty{};
  empty.kind = KIND_GROUP;
  empty.x0 = 3;
  EXPECT_EQ(lbs_group_rationalise(arena_.ctx(), &empty), LBS_OK);
  // The minima start at 0xFFFF and the maxima at 0, and with no member to change them they remain
  // so; the call still succeeds.
  EXPECT_EQ((std::vector<int>{empty.x0, empty.y0, empty.x1, empty.y1}),
            (std::vector<int>{0xFFFF, 0xFFFF, 0, 0}));
}

// In a vertical line, along is y and across is x. Rows 0..4 and 8..12 give 0..12 along; columns
// 10..15 and 11..14 give 10..15 across. The thickness is 15 - 10 + 1 = 6 and the centre (10 + 15)
// / 2 = 12, rounded down.
TEST_F(RegionMerge, rationalised_text_line_gets_its_reading_box) {
  LBS_TextLine line{};
  line.kind = KIND_LINE;
  line.orient = ORIENT_VERTICAL;
  LBS_Component* a = cc(10, 0, 6, 5, false);
  LBS_Component* b = cc(11, 8, 4, 5, false);
  line.first_child = a;
  a->next = b;
  b->prev = a;
  line.last_child = b;
  ASSERT_EQ(lbs_group_rationalise(arena_.ctx(), &line), LBS_OK);
  EXPECT_EQ((std::vector<int>{line.along0, line.across0, line.along1, line.across1}),
            (std::vector<int>{0, 10, 12, 15}));
  EXPECT_EQ(line.line_thickness, 6);
  EXPECT_EQ(line.line_centre, 12);
}

// mid lies inside the box, so taking it out leaves the edges alone. b holds the right edge, so the
// box must shrink to a's end, 0 + 5 - 1 = 4. The answer is 1 while members remain and 0 once a,
// the last one, is taken out.
TEST_F(RegionMerge, remove_rationalise) {
  LBS_Component* a = cc(0, 0, 5, 7, false);
  LBS_Component* mid = cc(7, 1, 3, 3, false);
  LBS_Component* b = cc(12, 0, 5, 7, false);
  LBS_Group* g = lbs_group_new(arena_.ctx(), a, CLASS_TEXT);
  lbs_group_add(arena_.ctx(), g, mid);
  lbs_group_add(arena_.ctx(), g, b);
  EXPECT_EQ(lbs_group_remove_rationalise(arena_.ctx(), g, mid), 1);
  EXPECT_EQ(g->child_count, 2u);
  EXPECT_EQ(mid->parent, nullptr);
  EXPECT_EQ(lbs_group_remove_rationalise(arena_.ctx(), g, b), 1);  // on the right edge
  EXPECT_EQ(g->x1, 4);
  EXPECT_EQ(lbs_group_remove_rationalise(arena_.ctx(), g, a), 0);
}

}  // namespace
