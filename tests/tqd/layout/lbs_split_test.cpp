// Splitting character groups at an obstacle's box.
#include "tests/tqd/layout/lbs_test_support.h"
#include "tqd/layout/lbs_groups.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_split.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <initializer_list>
#include <vector>

namespace {

using lbs_test::Arena;

using lbs_test::items;
using lbs_test::members;

TEST(SplitOverlap, boxes_without_a_region) {
  struct Case {
    const char* name;
    uint16_t b[4];
    int32_t expected;
  };
  const uint16_t a[4] = {10, 10, 20, 20};
  const Case cases[] = {
      {"inside", {12, 12, 15, 15}, 1},
      {"touching corner", {20, 20, 30, 30}, 1},
      {"beside", {21, 10, 30, 20}, 0},
      {"below", {10, 21, 20, 30}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(lbs_split_does_overlap(a, c.b, nullptr), c.expected) << c.name;
}

class Split : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(arena_.ctx(), nullptr); }
  // A horizontal line of five letters 5 wide, 2 apart, at x 0, 7, 14, 21, 28.
  LBS_Group* line() {
    return group_of({{0, 10, 4, 16}, {7, 10, 11, 16}, {14, 10, 18, 16}, {21, 10, 25, 16},
                     {28, 10, 32, 16}});
  }
  // A group of text components with the given boxes, in that order.
  LBS_Group* group_of(std::initializer_list<std::array<uint16_t, 4>> boxes) {
    LBS_Group* g = nullptr;
    for (const auto& b : boxes) {
      ccs_.emplace_back();
      LBS_Component* c = &ccs_.back();
      *c = {};
      c->kind = KIND_CC;
      c->region_class = CLASS_TEXT;
      c->orient = ORIENT_HORIZONTAL;
      lbs_test::set_box(c, b[0], b[1], b[2], b[3]);
      letters_.push_back(c);
      if (!g)
        g = lbs_group_new(arena_.ctx(), c, CLASS_TEXT);
      else
        lbs_group_add(arena_.ctx(), g, c);
    }
    g->orient = ORIENT_HORIZONTAL;
    return g;
  }
  Arena arena_;
  std::deque<LBS_Component> ccs_;
  std::vector<LBS_Region*> letters_;
};

TEST_F(Split, one_member_group_is_left_alone) {
  LBS_Group* g = line();
  for (int i = 1; i < 5; ++i) g->last_child = g->last_child->prev;
  g->last_child->next = nullptr;
  g->child_count = 1;
  LBS_RegionList pieces{};
  uint32_t cuts = 0;
  const uint16_t box[4] = {0, 0, 40, 40};
  EXPECT_EQ(lbs_split_group_invisible_line(arena_.ctx(), &pieces, g, box, nullptr, &cuts), LBS_OK);
  EXPECT_EQ(pieces.head, nullptr);
  EXPECT_EQ(cuts, 0u);
  EXPECT_EQ(g->first_child, letters_[0]);
}

TEST_F(Split, tall_rule_cuts_left_under_and_right) {
  LBS_Group* g = line();
  const uint16_t rule[4] = {13, 0, 19, 40};  // over the third letter
  LBS_RegionList pieces{};
  uint32_t cuts = 0;
  ASSERT_EQ(lbs_split_find_cut(arena_.ctx(), &pieces, g, rule, &cuts), LBS_OK);
  EXPECT_EQ(cuts, 1u);
  const auto parts = items(pieces);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(members(parts[0]), (std::vector<LBS_Region*>{letters_[0], letters_[1]}));
  EXPECT_EQ(members(parts[1]), (std::vector<LBS_Region*>{letters_[2]}));
  EXPECT_EQ(members(parts[2]), (std::vector<LBS_Region*>{letters_[3], letters_[4]}));
  for (LBS_Region* p : parts) {
    EXPECT_EQ(p->kind, KIND_GROUP);
    EXPECT_EQ(p->orient, ORIENT_HORIZONTAL);
    EXPECT_EQ(p->region_class, CLASS_TEXT);
    for (LBS_Region* m : members(p)) EXPECT_EQ(m->parent, p);
  }
  EXPECT_EQ((std::vector<uint32_t>{parts[0]->x0, parts[0]->x1, lbs_as_group(parts[0])->child_count,
                                   lbs_as_group(parts[0])->sum_width}),
            (std::vector<uint32_t>{0, 11, 2, 10}));
}

TEST_F(Split, invisible_line_keeps_the_piece_on_the_obstacle_last) {
  LBS_Group* g = line();
  const uint16_t rule[4] = {13, 0, 19, 40};
  LBS_RegionList pieces{};
  uint32_t cuts = 0;
  ASSERT_EQ(lbs_split_group_invisible_line(arena_.ctx(), &pieces, g, rule, nullptr, &cuts), LBS_OK);
  EXPECT_EQ(cuts, 1u);
  const auto parts = items(pieces);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(members(parts[0]), (std::vector<LBS_Region*>{letters_[0], letters_[1]}));
  EXPECT_EQ(members(parts[1]), (std::vector<LBS_Region*>{letters_[3], letters_[4]}));
  EXPECT_EQ(members(parts[2]), (std::vector<LBS_Region*>{letters_[2]}));
}

TEST_F(Split, rule_through_the_line_rows_cuts_nothing) {
  LBS_Group* g = line();
  const uint16_t rule[4] = {0, 12, 40, 13};  // along the line, inside every letter
  LBS_RegionList pieces{};
  uint32_t cuts = 0;
  ASSERT_EQ(lbs_split_group_invisible_line(arena_.ctx(), &pieces, g, rule, nullptr, &cuts), LBS_OK);
  EXPECT_EQ(cuts, 0u);
  EXPECT_EQ(pieces.head, nullptr);
  EXPECT_EQ(members(g).size(), 5u);
}

TEST_F(Split, components_on_the_obstacle_leave_the_text) {
  LBS_Group* g = line();
  LBS_Ground ground{};
  LBS_RegionList out{};
  const uint16_t box[4] = {0, 0, 40, 40};  // covers every letter
  ASSERT_EQ(lbs_split_remove_overlapping(arena_.ctx(), &ground, &out, g, box, nullptr), LBS_OK);
  EXPECT_EQ(out.head, nullptr);
  EXPECT_EQ(items(ground.nontext_ccs), letters_);
  for (LBS_Region* m : letters_) {
    EXPECT_EQ(m->region_class, CLASS_PICTURE);
    EXPECT_EQ(m->parent, nullptr);
    EXPECT_NE(lbs_as_cc(m)->cc_flags & 0x2000u, 0u);
  }
  EXPECT_EQ(g->child_count, 0u);
}

// The front end: after a cut the pieces beside the obstacle come out whole
// (taken apart, each letter would be a group of its own) and only the piece
// under it loses its letter; an obstacle over the whole line cuts nothing
// and takes every letter out.
TEST_F(Split, front_end_keeps_the_pieces_of_a_cut_whole) {
  struct Case {
    const char* name;
    uint16_t box[4];
    std::vector<std::vector<int>> groups;  // letters of each group out
    std::vector<int> removed;
  };
  const Case cases[] = {
      {"tall rule over the third letter", {13, 0, 19, 40}, {{0, 1}, {3, 4}}, {2}},
      {"box over the whole line", {0, 0, 40, 40}, {}, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ccs_.clear();
    letters_.clear();
    LBS_Group* g = line();
    LBS_Ground ground{};
    LBS_RegionList out{};
    ASSERT_EQ(lbs_split_group_frontend(arena_.ctx(), &ground, &out, g, c.box, nullptr), LBS_OK);
    std::vector<std::vector<int>> got;
    for (LBS_Region* piece : items(out)) {
      EXPECT_EQ(piece->kind, KIND_GROUP);
      EXPECT_EQ(piece->region_class, CLASS_TEXT);
      std::vector<int> letters;
      for (LBS_Region* m : members(piece)) {
        EXPECT_EQ(m->parent, piece);
        letters.push_back(static_cast<int>(
            std::find(letters_.begin(), letters_.end(), m) - letters_.begin()));
      }
      got.push_back(letters);
    }
    EXPECT_EQ(got, c.groups);
    std::vector<LBS_Region*> removed;
    for (int i : c.removed) removed.push_back(letters_[static_cast<size_t>(i)]);
    EXPECT_EQ(items(ground.nontext_ccs), removed);
    for (LBS_Region* r : removed) EXPECT_EQ(r->region_class, CLASS_PICTURE);
  }
}

// Members left beside the obstacle are clustered: members touching each
// other become one group, every other member a group of its own, after the
// clusters; the removed component goes to nontext_ccs while nontext_rgns is
// empty.
TEST_F(Split, members_beside_the_obstacle_form_clusters) {
  LBS_Group* g = line();
  // Letter 2 moved left to touch letter 1 (columns 7..11 and 11..15).
  LBS_Region* moved = letters_[2];
  moved->x0 = 11;
  moved->x1 = 15;
  LBS_Ground ground{};
  LBS_RegionList out{};
  const uint16_t box[4] = {27, 0, 40, 40};  // on the last letter only
  ASSERT_EQ(lbs_split_remove_overlapping(arena_.ctx(), &ground, &out, g, box, nullptr), LBS_OK);
  const auto groups = items(out);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(members(groups[0]), (std::vector<LBS_Region*>{letters_[2], letters_[1]}));
  EXPECT_EQ(members(groups[1]), (std::vector<LBS_Region*>{letters_[0]}));
  EXPECT_EQ(members(groups[2]), (std::vector<LBS_Region*>{letters_[3]}));
  for (LBS_Region* piece : groups) {
    EXPECT_EQ(piece->kind, KIND_GROUP);
    EXPECT_EQ(piece->region_class, CLASS_TEXT);
    for (LBS_Region* m : members(piece)) EXPECT_EQ(m->parent, piece);
  }
  EXPECT_EQ((std::vector<uint32_t>{groups[0]->x0, groups[0]->x1, lbs_as_group(groups[0])->child_count}),
            (std::vector<uint32_t>{7, 15, 2}));
  EXPECT_EQ(items(ground.nontext_ccs), (std::vector<LBS_Region*>{letters_[4]}));
  EXPECT_EQ(ground.nontext_rgns.head, nullptr);
}

// A member whose box holds black pixels of a removed component leaves with
// it, though the obstacle does not reach it; a member whose box only meets
// the removed component's box stays.
TEST_F(Split, a_member_over_the_ink_of_a_removed_component_leaves_with_it) {
  for (bool ink_inside : {true, false}) {
    ccs_.clear();
    letters_.clear();
    LBS_Group* g = line();
    // The last letter becomes an L: a stem at x 28 with a foot under the
    // fourth letter (y 16), or a bar above it (y 5) that misses its ink.
    std::vector<std::string> rows(12, std::string(11, ' '));
    for (int y = 5; y <= 11; ++y) rows[static_cast<size_t>(y)][6] = '#';
    for (int x = 0; x <= 6; ++x) rows[ink_inside ? 11 : 0][static_cast<size_t>(x)] = '#';
    lbs_test::Shape ell(rows, 22, 5);
    LBS_Region* last = letters_[4];
    ASSERT_EQ(g->last_child, last);
    LBS_Component* l = ell.cc();
    l->region_class = CLASS_TEXT;
    l->orient = ORIENT_HORIZONTAL;
    l->parent = g;
    l->prev = last->prev;
    l->prev->next = l;
    g->last_child = l;
    letters_[4] = l;
    LBS_Ground ground{};
    LBS_RegionList out{};
    const uint16_t box[4] = {27, 0, 40, 40};
    ASSERT_EQ(lbs_split_remove_overlapping(arena_.ctx(), &ground, &out, g, box, nullptr), LBS_OK);
    const std::vector<LBS_Region*> removed = items(ground.nontext_ccs);
    if (ink_inside) {
      EXPECT_EQ(removed, (std::vector<LBS_Region*>{letters_[4], letters_[3]}));
      EXPECT_EQ(items(out).size(), 3u);
    } else {
      EXPECT_EQ(removed, (std::vector<LBS_Region*>{letters_[4]}));
      EXPECT_EQ(items(out).size(), 4u);
    }
    for (LBS_Region* r : removed) EXPECT_EQ(r->region_class, CLASS_PICTURE);
  }
}

// Clusters grow: a cluster whose box meets another's takes it in, and a
// lone member inside a cluster's grown box joins it.
TEST_F(Split, clusters_take_in_overlapping_clusters_and_members) {
  LBS_Group* g = group_of({{0, 0, 10, 10},     // A
                           {8, 5, 20, 12},     // B, on A
                           {19, 0, 28, 4},     // C
                           {25, 3, 35, 6},     // D, on C; the CD box meets the AB box
                           {34, 7, 40, 9},     // E, inside the grown box only
                           {100, 0, 105, 10}}); // F, on the obstacle
  LBS_Ground ground{};
  LBS_RegionList out{};
  const uint16_t box[4] = {100, 0, 110, 40};
  ASSERT_EQ(lbs_split_remove_overlapping(arena_.ctx(), &ground, &out, g, box, nullptr), LBS_OK);
  const auto groups = items(out);
  ASSERT_EQ(groups.size(), 1u);
  std::vector<LBS_Region*> got = members(groups[0]);
  std::sort(got.begin(), got.end());
  std::vector<LBS_Region*> want(letters_.begin(), letters_.begin() + 5);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  EXPECT_EQ(lbs_as_group(groups[0])->child_count, 5u);
  EXPECT_EQ((std::vector<uint32_t>{groups[0]->x0, groups[0]->y0, groups[0]->x1, groups[0]->y1}),
            (std::vector<uint32_t>{0, 0, 40, 12}));
  EXPECT_EQ(items(ground.nontext_ccs), (std::vector<LBS_Region*>{letters_[5]}));
}

// A cluster whose box reaches over the obstacle, though none of its members
// does, leaves the text as a picture group at the head of nontext_rgns.
TEST_F(Split, a_cluster_over_the_obstacle_becomes_a_picture_group) {
  LBS_Group* g = group_of({{0, 0, 10, 10}, {9, 8, 30, 20}, {60, 0, 70, 10}});
  LBS_Ground ground{};
  LBS_RegionList out{};
  const uint16_t box[4] = {20, 0, 28, 5};  // in the empty corner of the L
  ASSERT_EQ(lbs_split_remove_overlapping(arena_.ctx(), &ground, &out, g, box, nullptr), LBS_OK);
  const auto kept = items(out);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(members(kept[0]), (std::vector<LBS_Region*>{letters_[2]}));
  const auto pictures = items(ground.nontext_rgns);
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0]->region_class, CLASS_PICTURE);
  EXPECT_EQ(pictures[0]->kind, KIND_GROUP);
  for (LBS_Region* m : members(pictures[0])) {
    EXPECT_NE(lbs_as_cc(m)->cc_flags & 0x2000u, 0u);
    EXPECT_EQ(m->parent, pictures[0]);
  }
  EXPECT_EQ(members(pictures[0]).size(), 2u);
  EXPECT_EQ(ground.nontext_ccs.head, nullptr);
}

}  // namespace
