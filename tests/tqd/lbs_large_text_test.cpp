// Large-text links, thin pieces joined into dashed rules and the late
// linking pass.
#include "tests/tqd/lbs_test_support.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace {

using lbs_test::Arena;
using lbs_test::set_extent;

using lbs_test::items;

// Fixture with small size limits and a ground whose classification record is info_, which is where
// joined rules turn up. Components live in a deque so that pointers held by groups stay valid as
// more are added.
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
  // Takes a width and height, not a far corner: x0 = 10 with w = 12 covers columns 10..21.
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
    // Group and member get the same orientation before the group is listed.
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
    // The limit is stretched by 5/4, so 8 allows a gap of 10. Component a ends at 49: b at 56 is
    // within that, b at 70 is not. With b at 45 the unsigned gap wraps to a huge value and fails
    // too.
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
    // The same pair seen from the other side must give the same answer, so the test does not
    // depend on which piece starts the link.
    EXPECT_EQ(lbs_group_large_link_ok(arena_.ctx(), b, a, LBS_DIR_LEFT, c.limit), c.expected)
        << c.name;
  }
}

TEST_F(LargeText, large_link_retries_on_the_groups) {
  // The members are misaligned, their groups are not.
  LBS_Component* a = cc(10, 10, 30, 10);
  // The members start 30 rows apart, far more than half their height. Their groups both span rows
  // 10..49 and lie 46 - 39 = 7 apart, which the limit of 8 allows.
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
  // The dashes leave the text list as they join, so no piece is held both as text and as part of a
  // rule.
  EXPECT_EQ(ground_.text_groups.head, nullptr);
  const auto rules = items(info_.hrules);
  ASSERT_EQ(rules.size(), 1u);
  const LBS_Group* rule = lbs_as_group(rules[0]);
  EXPECT_EQ(rule->region_class, CLASS_HRULE);
  EXPECT_EQ(rule->child_count, 3u);
  // The last dash starts at 50 and is 12 wide, so the rule ends at 50 + 12 - 1 = 61.
  EXPECT_EQ((std::vector<int>{rule->x0, rule->x1}), (std::vector<int>{10, 61}));
  for (LBS_Region* m = rule->first_child; m; m = m->next) {
    // The rule adopts the components themselves, not their one-member groups, and each takes over
    // the rule's class.
    EXPECT_EQ(m->kind, KIND_CC);
    EXPECT_EQ(m->parent, rule);
    EXPECT_EQ(m->region_class, CLASS_HRULE);
  }
  (void)left;
  (void)mid;
  (void)right;
}

// Three dashes of height 1 would join, so each case changes one thing: the height, or the number
// of pieces.
TEST_F(LargeText, dashes_not_thin_enough_or_alone_stay_apart) {
  struct Case {
    const char* name;
    uint16_t height;
    int count;
  };
  for (const Case c : {Case{"two high", 2, 3}, Case{"two lone dashes", 1, 2}}) {
    // Both lists are emptied by hand because the fixture's ground lives through all rounds of the
    // loop.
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
    // Component a ends at column 21 and the limit is 4 x 4 = 16. Starting at 30 leaves a distance
    // of 9 and starting at 40 one of 19, while 22 is the very next column and leaves no gap.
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
  // A marker value: a neighbour search would overwrite the distance, so finding 123 afterwards
  // shows that none ran.
  g->nbr_dist_left = 123;
  ASSERT_EQ(lbs_group_large_text_post(arena_.ctx(), &ground_, nullptr), LBS_OK);
  EXPECT_EQ(g->nbr_dist_left, 123);
}

}  // namespace
