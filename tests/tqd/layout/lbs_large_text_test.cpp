// Large-text links, thin pieces joined into dashed rules and the late
// linking pass.
#include "tests/tqd/layout/lbs_test_support.h"
#include "tqd/layout/lbs_groups.h"
#include "tqd/layout/lbs_large_text.h"
#include "tqd/layout/lbs_neighbours.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace {

using lbs_test::Arena;
using lbs_test::set_extent;

using lbs_test::items;

class LargeText : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(arena_.ctx(), nullptr);
    arena_->min_char_size = 4;
    arena_->max_char_size = 52;
    arena_->large_text_size = 38;
    arena_->work_image.xdpi = 75;
    ground_.clfy = &info_;
  }
  LBS_Component* cc(uint16_t x0, uint16_t y0, uint16_t w, uint16_t h) {
    ccs_.emplace_back();
    LBS_Component* c = &ccs_.back();
    *c = {};
    c->kind = KIND_CC;
    c->region_class = CLASS_TEXT;
    set_extent(c, x0, y0, w, h);
    return c;
  }
  // A one-member character group on text_groups.
  LBS_Group* lone(uint16_t x0, uint16_t y0, uint16_t w, uint16_t h) {
    LBS_Group* g = lbs_group_new(arena_.ctx(), cc(x0, y0, w, h), CLASS_TEXT);
    g->orient = g->first_child->orient = ORIENT_HORIZONTAL;
    lbs_ground_add_rgn(&ground_, g);
    return g;
  }
  Arena arena_;
  LBS_ClfyInfo info_{};
  LBS_Ground ground_{};
  std::deque<LBS_Component> ccs_;
};

TEST_F(LargeText, large_link_test) {
  struct Case {
    const char* name;
    uint16_t bx, by, bw, bh;
    uint32_t limit;
    int32_t expected;
  };
  // a is 40 x 40 at (10, 10); b to its right.
  const Case cases[] = {
      {"aligned, near", 56, 10, 40, 40, 8, 1},
      {"gap over 5/4 of the limit", 70, 10, 40, 40, 8, 0},
      {"across starts differ by more than half", 56, 31, 40, 40, 8, 0},
      {"far apart across, any gap", 51, 40, 40, 40, 1000, 0},
      {"too large across", 56, 10, 40, 60, 8, 0},
      {"overlapping along: the gap wraps", 45, 10, 40, 40, 8, 0},
  };
  for (const Case& c : cases) {
    ccs_.clear();
    LBS_Component* a = cc(10, 10, 40, 40);
    LBS_Component* b = cc(c.bx, c.by, c.bw, c.bh);
    EXPECT_EQ(lbs_group_large_link_ok(arena_.ctx(), a, b, LBS_DIR_RIGHT, c.limit), c.expected)
        << c.name;
    EXPECT_EQ(lbs_group_large_link_ok(arena_.ctx(), b, a, LBS_DIR_LEFT, c.limit), c.expected)
        << c.name;
  }
}

// Large-text linking on a level of small text (height mode 12, mean 10,
// 60 bins; large text 38): candidates have a side of at least 26 and none
// over 57. Two large letters in a line become one group of that
// orientation; a level whose usual size is itself large, or two letters
// misaligned across, stay apart. The letters are too narrow (30) for the
// non-text merge, so only the linking can join them.
TEST_F(LargeText, large_letters_in_a_line_are_linked_into_one_group) {
  struct Case {
    const char* name;
    uint16_t ax, ay, bx, by, w, h;
    uint16_t mode;
    uint8_t orient;  // of the group; 0: no group
  };
  const Case cases[] = {
      {"side by side", 10, 10, 50, 10, 30, 40, 12, ORIENT_HORIZONTAL},
      {"one above the other", 10, 10, 10, 50, 40, 30, 12, ORIENT_VERTICAL},
      {"the level's usual size is large", 10, 10, 50, 10, 30, 40, 35, 0},
      {"across starts more than half apart", 10, 10, 50, 31, 30, 40, 12, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ground_ = {};
    ground_.clfy = &info_;
    info_ = {};
    info_.width_var = 9, info_.height_var = 4;  // heights vary less
    info_.height_mean = 10, info_.height_mode = c.mode, info_.height_bins = 60;
    LBS_Component* a = cc(c.ax, c.ay, c.w, c.h);
    LBS_Component* b = cc(c.bx, c.by, c.w, c.h);
    lbs_ground_add_rgn(&ground_, a);
    lbs_ground_add_rgn(&ground_, b);
    ASSERT_EQ(lbs_group_large_text(arena_.ctx(), &ground_), LBS_OK);
    const auto groups = items(ground_.text_groups);
    if (!c.orient) {
      EXPECT_TRUE(groups.empty());
      EXPECT_EQ(a->parent, nullptr);
      EXPECT_EQ(b->parent, nullptr);
      continue;
    }
    ASSERT_EQ(groups.size(), 1u);
    const LBS_Group* g = lbs_as_group(groups[0]);
    EXPECT_EQ(g->kind, KIND_GROUP);
    EXPECT_EQ(g->region_class, CLASS_TEXT);
    EXPECT_EQ(g->orient, c.orient);
    EXPECT_EQ(lbs_test::members(g), (std::vector<LBS_Region*>{a, b}));
    EXPECT_EQ(g->child_count, 2u);
    EXPECT_EQ((std::vector<int>{g->x0, g->y0, g->x1, g->y1}),
              (std::vector<int>{c.ax, c.ay, c.bx + c.w - 1, c.by + c.h - 1}));
    EXPECT_EQ(ground_.text_ccs.head, nullptr);
  }
}

TEST_F(LargeText, large_link_retries_on_the_groups) {
  // The members are misaligned, their groups are not.
  LBS_Component* a = cc(10, 10, 30, 10);
  LBS_Component* b = cc(46, 40, 30, 10);
  LBS_Group* ga = lbs_group_new(arena_.ctx(), a, CLASS_TEXT);
  lbs_group_add(arena_.ctx(), ga, cc(10, 10, 30, 40));
  LBS_Group* gb = lbs_group_new(arena_.ctx(), b, CLASS_TEXT);
  lbs_group_add(arena_.ctx(), gb, cc(46, 10, 30, 40));
  EXPECT_EQ(lbs_group_large_link_ok(arena_.ctx(), a, b, LBS_DIR_RIGHT, 8), 1);
}

TEST_F(LargeText, thin_dashes_join_into_a_horizontal_rule) {
  LBS_Group* left = lone(10, 20, 12, 1);
  LBS_Group* mid = lone(30, 20, 12, 1);
  LBS_Group* right = lone(50, 20, 12, 1);
  ASSERT_EQ(lbs_group_large_text_post(arena_.ctx(), &ground_, nullptr), LBS_OK);
  EXPECT_EQ(ground_.text_groups.head, nullptr);
  const auto rules = items(info_.hrules);
  ASSERT_EQ(rules.size(), 1u);
  const LBS_Group* rule = lbs_as_group(rules[0]);
  EXPECT_EQ(rule->region_class, CLASS_HRULE);
  EXPECT_EQ(rule->child_count, 3u);
  EXPECT_EQ((std::vector<int>{rule->x0, rule->x1}), (std::vector<int>{10, 61}));
  for (LBS_Region* m = rule->first_child; m; m = m->next) {
    EXPECT_EQ(m->kind, KIND_CC);
    EXPECT_EQ(m->parent, rule);
    EXPECT_EQ(m->region_class, CLASS_HRULE);
  }
  (void)left;
  (void)mid;
  (void)right;
}

TEST_F(LargeText, dashes_not_thin_enough_or_alone_stay_apart) {
  struct Case {
    const char* name;
    uint16_t height;
    int count;
  };
  for (const Case c : {Case{"two high", 2, 3}, Case{"two lone dashes", 1, 2}}) {
    ground_.text_groups = {};
    info_.hrules = {};
    for (int i = 0; i < c.count; ++i) lone(static_cast<uint16_t>(10 + 20 * i), 20, 12, c.height);
    ASSERT_EQ(lbs_group_large_text_post(arena_.ctx(), &ground_, nullptr), LBS_OK) << c.name;
    EXPECT_EQ(items(ground_.text_groups).size(), static_cast<size_t>(c.count)) << c.name;
    EXPECT_EQ(info_.hrules.head, nullptr) << c.name;
  }
}

TEST_F(LargeText, thin_link_test) {
  struct Case {
    const char* name;
    uint16_t bx, by, bh;
    int32_t expected;
  };
  // a: 12 x 1 at (10, 20); b to its right, min_char_size 4.
  const Case cases[] = {
      {"close and aligned", 30, 20, 1, 1},
      {"gap over 4 x min", 40, 20, 1, 0},
      {"touching", 22, 20, 1, 0},
      {"shifted across", 30, 22, 1, 0},
      {"partner thick", 30, 20, 3, 0},
  };
  for (const Case& c : cases) {
    ccs_.clear();
    LBS_Component* a = cc(10, 20, 12, 1);
    LBS_Component* b = cc(c.bx, c.by, 12, c.bh);
    EXPECT_EQ(lbs_group_thin_link_ok(arena_.ctx(), a, b, ORIENT_HORIZONTAL), c.expected) << c.name;
  }
}

TEST_F(LargeText, single_candidate_runs_no_search) {
  LBS_Group* g = lone(10, 20, 30, 10);
  g->nbr_dist_left = 123;
  ASSERT_EQ(lbs_group_large_text_post(arena_.ctx(), &ground_, nullptr), LBS_OK);
  EXPECT_EQ(g->nbr_dist_left, 123);
}

// Chain shape: every region on the merge chain of a's group (or b's when a's
// is empty) may be at most twice as long along the orientation as across.
TEST_F(LargeText, chain_shape_refuses_regions_longer_than_twice_their_thickness) {
  struct Case {
    const char* name;
    uint16_t w, h;
    uint8_t orient;
    int32_t expected;
  } cases[] = {
      {"exactly 2:1 along x", 20, 10, ORIENT_HORIZONTAL, 1},
      {"over 2:1 along x", 21, 10, ORIENT_HORIZONTAL, 0},
      {"long along x, vertical", 21, 10, ORIENT_VERTICAL, 1},
      {"over 2:1 along y", 10, 21, ORIENT_VERTICAL, 0},
  };
  for (const Case& c : cases) {
    for (bool on_b : {false, true}) {
      ccs_.clear();
      LBS_Component* a = cc(10, 10, 10, 10);
      LBS_Component* b = cc(30, 10, 10, 10);
      LBS_Group* ga = lbs_group_new(arena_.ctx(), a, CLASS_TEXT);
      ASSERT_NE(ga, nullptr);
      EXPECT_EQ(lbs_group_chain_shape_ok(a, b, c.orient), 1) << "an empty chain";
      LBS_Component* square = cc(50, 10, 10, 10);
      LBS_Component* chained = cc(60, 30, c.w, c.h);
      // a's group (a's top) or b carries the chain.
      LBS_Region* head = on_b ? static_cast<LBS_Region*>(b) : ga;
      head->scratch = square;
      square->scratch = chained;
      EXPECT_EQ(lbs_group_chain_shape_ok(a, b, c.orient), c.expected) << c.name << (on_b ? " (b)" : "");
      head->scratch = square->scratch = nullptr;
    }
  }
}

// The beside test with min_char_size 4: the other region larger than 12 in
// both directions, its across edges within 3 of the group's, and the along
// gap below two thirds of the group's across size.
TEST_F(LargeText, beside_test) {
  struct Case {
    const char* name;
    uint16_t x0, y0, x1, y1;
    int32_t expected;
  } cases[] = {
      {"gap 10 of across 16", 40, 20, 60, 35, 1},
      {"gap 11", 41, 20, 61, 35, 0},
      {"overlapping along", 25, 20, 45, 35, 1},
      {"only 12 wide", 40, 20, 51, 35, 0},
      {"13 wide", 40, 20, 52, 35, 1},
      {"top 3 lower", 40, 23, 60, 35, 1},
      {"top 4 lower", 40, 24, 60, 36, 0},
      {"bottom 4 lower", 40, 20, 60, 39, 0},
  };
  LBS_Component* g = cc(10, 20, 20, 16);  // (10,20)-(29,35)
  for (const Case& c : cases) {
    LBS_Component x = {};
    x.kind = KIND_CC;
    lbs_test::set_box(&x, c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(lbs_group_is_beside(arena_.ctx(), g, &x, ORIENT_HORIZONTAL), c.expected) << c.name;
    // The same layout turned by a quarter: across is x, along is y.
    LBS_Component gt = *g, xt = x;
    lbs_test::set_box(&gt, g->y0, g->x0, g->y1, g->x1);
    lbs_test::set_box(&xt, c.y0, c.x0, c.y1, c.x1);
    EXPECT_EQ(lbs_group_is_beside(arena_.ctx(), &gt, &xt, ORIENT_VERTICAL), c.expected)
        << c.name << " (turned)";
  }
}

// A small group of two horizontal characters sharing a vertical neighbour
// above, beside it, turns vertical; a shared horizontal neighbour beside it
// on the left keeps it horizontal; a neighbour of only one of them decides
// nothing.
TEST_F(LargeText, small_group_takes_the_orientation_of_a_shared_neighbour) {
  enum Setup { kAbove, kAboveAndLeft, kAboveOfOneOnly, kFourMembers };
  for (Setup setup : {kAbove, kAboveAndLeft, kAboveOfOneOnly, kFourMembers}) {
    ccs_.clear();
    LBS_Component* a = cc(20, 20, 10, 10);
    LBS_Component* b = cc(32, 20, 10, 10);
    a->orient = b->orient = ORIENT_HORIZONTAL;
    LBS_Group* g = lbs_group_new(arena_.ctx(), a, CLASS_TEXT);
    ASSERT_NE(g, nullptr);
    lbs_test::link_member(g, b);
    g->child_count = 2;
    lbs_test::set_box(g, 20, 20, 41, 29);
    if (setup == kFourMembers) {
      for (uint16_t x : {22, 34}) {  // two dots inside the box: the size is unchanged
        lbs_test::link_member(g, cc(x, 22, 4, 4));
        ++g->child_count;
      }
    }
    g->orient = ORIENT_HORIZONTAL;
    LBS_Component* above = cc(20, 0, 22, 15);
    above->orient = ORIENT_VERTICAL;
    a->nbr_above = above;
    b->nbr_above = setup == kAboveOfOneOnly ? nullptr : above;
    if (setup == kAboveAndLeft) {
      LBS_Component* left = cc(5, 18, 14, 14);
      left->orient = ORIENT_HORIZONTAL;
      a->nbr_left = b->nbr_left = left;
    }
    lbs_group_small_reorient(arena_.ctx(), a, b);
    EXPECT_EQ(g->orient, setup == kAbove ? ORIENT_VERTICAL : ORIENT_HORIZONTAL) << setup;
  }
}

}  // namespace
