// Neighbour questions: usable neighbours, alignment, the join test of two
// regions into one text line, the reading direction of a region, and the
// trivial levels of text-line grouping.
#include <gtest/gtest.h>

#include <deque>

#include "tests/tqd/layout/lbs_test_support.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_groups.h"
#include "tqd/layout/lbs_neighbours.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"
#include "tqd/layout/lbs_text_lines.h"

namespace {

using lbs_test::Arena;
using lbs_test::set_box;

// Checks the neighbour questions on hand-made components and groups, without running a neighbour
// search. A test makes boxes with cc(), wraps them with group() where membership matters, and sets
// the nbr_ links and flags itself before it calls the function in question. Each link is therefore
// one-way unless the test sets both ends. The arena supplies the context, while the deques own the
// boxes and keep their addresses fixed as more are added.
class Neighbours : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(arena_.ctx(), nullptr); }
  LBS_Component* cc(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint8_t cls = CLASS_TEXT,
                    uint8_t orient = ORIENT_NONE) {
    ccs_.emplace_back();
    LBS_Component* c = &ccs_.back();
    *c = {};
    c->kind = KIND_CC;
    c->region_class = cls;
    c->orient = orient;
    set_box(c, x0, y0, x1, y1);
    // Components are solid by default: both counts equal the full box. A test that needs holes
    // lowers them afterwards.
    c->area_total = c->pixel_count = uint32_t{c->width} * c->height;
    return c;
  }
  // The group box is given apart from its member, so a thin component can sit in a tall group.
  // With a null member the group is empty, and the test sets the parent pointers itself.
  LBS_Group* group(LBS_Region* only, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
    groups_.emplace_back();
    LBS_Group* g = &groups_.back();
    *g = {};
    g->kind = KIND_GROUP;
    g->region_class = CLASS_TEXT;
    set_box(g, x0, y0, x1, y1);
    if (only) {
      g->first_child = g->last_child = only;
      g->child_count = 1;
      only->parent = g;
    }
    return g;
  }
  LBS_Context* ctx() { return arena_.ctx(); }
  Arena arena_;
  std::deque<LBS_Component> ccs_;
  std::deque<LBS_Group> groups_;
};

TEST_F(Neighbours, UsableNeighbourSkipsCrossingAndSameParent) {
  LBS_Component* c = cc(0, 0, 9, 9);
  LBS_Component* vertical = cc(12, 0, 15, 30, CLASS_TEXT, ORIENT_VERTICAL);
  LBS_Component* further = cc(20, 0, 29, 9, CLASS_TEXT, ORIENT_HORIZONTAL);
  c->nbr_right = vertical;
  vertical->nbr_right = further;
  // A vertical neighbour to the right ends the walk. It is not skipped, or the horizontal one
  // behind it would be returned.
  EXPECT_EQ(lbs_rgn_get_nbr(c, LBS_DIR_RIGHT), nullptr);
  // Above and below refuse horizontal neighbours instead.
  c->nbr_below = further;
  EXPECT_EQ(lbs_rgn_get_nbr(c, LBS_DIR_BELOW), nullptr);
  c->nbr_above = vertical;
  EXPECT_EQ(lbs_rgn_get_nbr(c, LBS_DIR_ABOVE), vertical);
  // Pictures are not text neighbours.
  c->nbr_left = cc(0, 0, 0, 0, CLASS_PICTURE);
  EXPECT_EQ(lbs_rgn_get_nbr(c, LBS_DIR_LEFT), nullptr);
  // Members of the same group are passed over.
  LBS_Group* g = group(nullptr, 0, 0, 20, 9);
  LBS_Component* sibling = cc(11, 0, 18, 9);
  LBS_Component* outside = cc(30, 0, 38, 9, CLASS_TOO_SMALL);
  c->parent = sibling->parent = g;
  c->nbr_right = sibling;
  sibling->nbr_right = outside;
  // The sibling is passed over by following its own right link, and a too small component still
  // counts as text. Once that one joins the group too, the chain runs out and the answer is null.
  EXPECT_EQ(lbs_rgn_get_nbr(c, LBS_DIR_RIGHT), outside);
  outside->parent = g;
  EXPECT_EQ(lbs_rgn_get_nbr(c, LBS_DIR_RIGHT), nullptr);
}

TEST_F(Neighbours, AlignmentComparesStartsEndsAndCentres) {
  struct Case {
    const char* name;
    uint16_t ay0, ay1, by0, by1;
    int32_t aligned;
  };
  // Each row but the last matches in a single way within the tolerance of 2. For the same centre,
  // the tops 10 and 15 and the bottoms 30 and 25 differ by 5, but both middles are 20.
  const Case cases[] = {
      {"same top", 10, 20, 10, 30, 1},
      {"same bottom", 0, 20, 12, 20, 1},
      {"same centre", 10, 30, 15, 25, 1},
      {"apart", 0, 10, 20, 40, 0},
  };
  for (const Case& c : cases) {
    LBS_Component* a = cc(0, c.ay0, 9, c.ay1);
    LBS_Component* b = cc(20, c.by0, 29, c.by1);
    EXPECT_EQ(lbs_rgn_is_align_ok(a, b, ORIENT_HORIZONTAL, 2), c.aligned) << c.name;
  }
  // Misaligned members of aligned groups are aligned through the groups.
  LBS_Component* a = cc(0, 0, 9, 10);
  // On their own these fail: starts differ by 20, ends by 30 and centres by 25. Both groups below
  // span rows 0 to 40, which is what makes the pair aligned.
  LBS_Component* b = cc(20, 20, 29, 40);
  group(a, 0, 0, 9, 40);
  group(b, 20, 0, 29, 40);
  EXPECT_EQ(lbs_rgn_is_align_ok(a, b, ORIENT_HORIZONTAL, 2), 1);
}

TEST_F(Neighbours, JoinTestNeedsAGapAlongTheLine) {
  // A marker value: it must survive the first call, where the boxes share column 20 and the gap is
  // 20 - 20 = 0. With the gap at 1 the join succeeds and the output is written.
  uint16_t aligned = 7;
  LBS_Component* a = cc(10, 0, 20, 10);
  EXPECT_EQ(lbs_gll_is_statistic_ok_post(ctx(), a, cc(20, 0, 30, 10), ORIENT_HORIZONTAL, &aligned),
            0);
  EXPECT_EQ(aligned, 7);
  EXPECT_EQ(lbs_gll_is_statistic_ok_post(ctx(), a, cc(21, 0, 31, 10), ORIENT_HORIZONTAL, &aligned),
            1);
  EXPECT_EQ(aligned, 1);
  // Further than the largest character: never.
  EXPECT_EQ(lbs_gll_is_statistic_ok_post(ctx(), a, cc(80, 0, 90, 10), ORIENT_HORIZONTAL, &aligned),
            0);
  // Vertical text reads along y.
  LBS_Component* top = cc(0, 0, 10, 10);
  // The gap is now 13 - 10 = 3 along y, and the boxes share their columns, so the roles of the
  // axes are swapped.
  EXPECT_EQ(lbs_gll_is_statistic_ok_post(ctx(), top, cc(0, 13, 10, 23), ORIENT_VERTICAL, &aligned),
            1);
}

TEST_F(Neighbours, ThinRegionsAreJudgedOnTheirGroups) {
  uint16_t aligned = 0;
  // Both are 3 high, in the same rows and 12 - 9 = 3 apart, yet they are refused on their own.
  // Inside groups 11 high the same pair passes.
  LBS_Component* a = cc(0, 5, 9, 7);
  LBS_Component* b = cc(12, 5, 21, 7);
  EXPECT_EQ(lbs_gll_is_statistic_ok_post(ctx(), a, b, ORIENT_HORIZONTAL, &aligned), 0);
  group(a, 0, 0, 9, 10);
  group(b, 12, 0, 21, 10);
  EXPECT_EQ(lbs_gll_is_statistic_ok_post(ctx(), a, b, ORIENT_HORIZONTAL, &aligned), 1);
  EXPECT_EQ(aligned, 1);
}

TEST_F(Neighbours, SolidSquaresAreNotPlausibleCharacters) {
  struct Case {
    const char* name;
    uint16_t w, h;
    uint32_t area;
    uint8_t cls;
    int32_t plausible;
  };
  // Apart from the square with holes, the area equals width times height. A full 12 x 12 box is
  // refused but a 9 x 9 one is not. Elongation helps up to a point: 12 x 40 passes at about 3.3 to
  // 1, while 5 x 60 fails at 12 to 1. The class tested is that of the group.
  const Case cases[] = {
      {"solid square", 12, 12, 144, CLASS_TEXT, 0},
      {"solid bar", 12, 40, 480, CLASS_TEXT, 1},
      {"solid long bar", 5, 60, 300, CLASS_TEXT, 0},
      {"square with holes", 12, 12, 120, CLASS_TEXT, 1},
      {"small square", 9, 9, 81, CLASS_TEXT, 1},
      {"too small class", 12, 12, 144, CLASS_TOO_SMALL, 1},
  };
  for (const Case& c : cases) {
    LBS_Component* m = cc(0, 0, static_cast<uint16_t>(c.w - 1), static_cast<uint16_t>(c.h - 1));
    // Replaces the full area set by cc(), which makes a difference just for the row with 120 of
    // 144.
    m->area_total = c.area;
    LBS_Group* g = group(m, 0, 0, static_cast<uint16_t>(c.w - 1), static_cast<uint16_t>(c.h - 1));
    g->region_class = c.cls;
    EXPECT_EQ(lbs_gll_region_plausible(4, g), c.plausible) << c.name;
  }
  // A region that is not a one-member group passes.
  EXPECT_EQ(lbs_gll_region_plausible(4, cc(0, 0, 11, 11)), 1);
}

TEST_F(Neighbours, ReadingDirectionFromTheNeighbours) {
  struct Case {
    const char* name;
    bool left, above, right, below;
    uint8_t orient;
  };
  const Case cases[] = {
      {"left and right only", true, false, true, false, ORIENT_HORIZONTAL},
      {"above and below only", false, true, false, true, ORIENT_VERTICAL},
      {"no neighbours", false, false, false, false, ORIENT_NONE},
  };
  for (const Case& c : cases) {
    LBS_Component* r = cc(20, 20, 29, 29);
    // Fresh sums for each case, because the function adds to the entry of a direction that has a
    // neighbour.
    LBS_DirSums sums[4] = {};
    if (c.left) r->nbr_left = cc(5, 20, 17, 29);
    if (c.right) r->nbr_right = cc(33, 20, 40, 29);
    if (c.above) r->nbr_above = cc(20, 5, 29, 15);
    if (c.below) r->nbr_below = cc(20, 35, 29, 45);
    // These are the found bits alone, set by hand to agree with the links above.
    r->nbr_flags = static_cast<uint8_t>((c.left ? 0x01 : 0) | (c.right ? 0x04 : 0) |
                                        (c.above ? 0x10 : 0) | (c.below ? 0x40 : 0));
    lbs_rgn_assign_text_dir(ctx(), r, false, sums);
    EXPECT_EQ(r->orient, c.orient) << c.name;
    EXPECT_EQ(sums[LBS_DIR_LEFT].count, c.left ? 1u : 0u) << c.name;
    if (c.left) {
      // The facing edges are at 17 and 20, so the distance added is 3.
      EXPECT_EQ(sums[LBS_DIR_LEFT].sum, 3u) << c.name;
    }
  }
  // A nearer neighbour above outweighs distant ones beside.
  LBS_Component* r = cc(20, 20, 29, 29);
  // The gap to the left is 20 - 5 = 15 and the gap above is 20 - 18 = 2. There is one neighbour on
  // each axis, so the distance decides. The sums may be null.
  r->nbr_left = cc(0, 20, 5, 29);
  r->nbr_above = cc(20, 17, 29, 18);
  r->nbr_flags = 0x11;
  lbs_rgn_assign_text_dir(ctx(), r, false, nullptr);
  EXPECT_EQ(r->orient, ORIENT_VERTICAL);
  // Rules and, when asked, other classes are not neighbours.
  LBS_Component* s = cc(20, 20, 29, 29);
  s->nbr_left = cc(0, 20, 17, 29, CLASS_HRULE);
  s->nbr_above = cc(20, 0, 29, 17, CLASS_PICTURE);
  s->nbr_flags = 0x11;
  // With the third argument true, the picture above drops out as another class. The rule on the
  // left is not counted either, so no direction is chosen although both found bits are set.
  lbs_rgn_assign_text_dir(ctx(), s, true, nullptr);
  EXPECT_EQ(s->orient, ORIENT_NONE);
}

TEST_F(Neighbours, TrivialLevelsOfTextLineGrouping) {
  struct Case {
    const char* name;
    uint16_t w, h;
    uint8_t before, after;
  };
  // A lone component takes its direction from its shape: 3 to 1 and 2.5 to 1 are enough, while
  // exactly 2 to 1 leaves the earlier value in place.
  const Case cases[] = {
      {"wide", 30, 10, ORIENT_NONE, ORIENT_HORIZONTAL},
      {"tall", 10, 25, ORIENT_NONE, ORIENT_VERTICAL},
      {"not 2:1 keeps its orientation", 20, 10, ORIENT_VERTICAL, ORIENT_VERTICAL},
  };
  for (const Case& c : cases) {
    LBS_Ground ground{};
    LBS_Component* one = cc(0, 0, static_cast<uint16_t>(c.w - 1), static_cast<uint16_t>(c.h - 1),
                            CLASS_TEXT, c.before);
    lbs_ground_add_rgn(&ground, one);
    ground.text_cc_count = 1;
    EXPECT_EQ(lbs_group_text_lines(ctx(), &ground, nullptr), LBS_OK) << c.name;
    EXPECT_EQ(one->orient, c.after) << c.name;
    EXPECT_EQ(ground.text_groups.head, nullptr) << c.name;
  }
  LBS_Ground empty{};
  EXPECT_EQ(lbs_group_text_lines(ctx(), &empty, nullptr), LBS_OK);
  // Without text statistics the search distance is 0: two components apart
  // stay ungrouped, with orientations from their shapes alone.
  LBS_Ground two{};
  // This box is 3 to 1 and stays without a direction, while the 4 to 1 box beside it becomes
  // horizontal. The shape test is thus stricter here than for a lone component, where 3 to 1 was
  // enough. The gap of 40 - 29 = 11 exceeds the search distance of 0.
  LBS_Component* a = cc(0, 0, 29, 9);
  LBS_Component* b = cc(40, 0, 79, 9);
  lbs_ground_add_rgn(&two, a);
  lbs_ground_add_rgn(&two, b);
  two.text_cc_count = 2;
  EXPECT_EQ(lbs_group_text_lines(ctx(), &two, nullptr), LBS_OK);
  EXPECT_EQ(a->orient, ORIENT_NONE);
  EXPECT_EQ(b->orient, ORIENT_HORIZONTAL);
  EXPECT_EQ(two.text_groups.head, nullptr);
  EXPECT_EQ(two.text_cc_count, 2u);
}

TEST_F(Neighbours, NextFreeComponentBelow) {
  LBS_Component* c = cc(10, 10, 19, 19);
  LBS_Component* grouped = cc(10, 25, 19, 30);
  LBS_Component* picture = cc(10, 35, 19, 40, CLASS_PICTURE);
  LBS_Component* free = cc(10, 45, 19, 50, CLASS_TOO_SMALL);
  grouped->parent = group(nullptr, 0, 0, 40, 40);
  c->nbr_below = grouped;
  grouped->nbr_below = picture;
  picture->nbr_below = free;
  // The walk passes the grouped component because it has a parent and the picture because of its
  // class.
  EXPECT_EQ(lbs_group_next_free_below(c), free);
  // The first free one must sort after the start, else there is none.
  free->y1 = 15;
  EXPECT_EQ(lbs_group_next_free_below(c), nullptr);
  EXPECT_EQ(lbs_group_next_free_below(free), nullptr);
}

}  // namespace

namespace {

// Checks how groups are created and extended. Components come from the fixture, but group nodes
// come from the arena through lbs_group_new(), or from its free list once one has been released.
// The tests then read back the member links, the running sums and the box, which lbs_group_add()
// has to keep in step with one another.
class Groups : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(arena_.ctx(), nullptr); }
  LBS_Component* cc(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint8_t cls,
                    uint8_t orient = ORIENT_NONE) {
    ccs_.emplace_back();
    LBS_Component* c = &ccs_.back();
    *c = {};
    c->kind = KIND_CC;
    c->region_class = cls;
    c->orient = orient;
    set_box(c, x0, y0, x1, y1);
    return c;
  }
  Arena arena_;
  std::deque<LBS_Component> ccs_;
};

TEST_F(Groups, NewGroupHoldsItsRegionAndReusesFreedNodes) {
  LBS_Context* ctx = arena_.ctx();
  // A value other than zero, so the test can tell that a new group takes its flags from the
  // context.
  ctx->default_region_flags = STANDALONE;
  // The extra low bit must not reach the group, which keeps the direction alone. The too small
  // class is overwritten by the one asked for.
  LBS_Component* a = cc(10, 20, 19, 29, CLASS_TOO_SMALL, ORIENT_HORIZONTAL | 0x01);
  a->next = a;  // stale links are cleared
  LBS_Group* g = lbs_group_new(ctx, a, CLASS_TEXT);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->kind, KIND_GROUP);
  EXPECT_EQ(g->region_class, CLASS_TEXT);
  EXPECT_EQ(a->region_class, CLASS_TEXT);
  EXPECT_EQ(g->flags, uint32_t{STANDALONE});
  EXPECT_EQ(g->orient, ORIENT_HORIZONTAL);
  EXPECT_EQ(g->first_child, a);
  EXPECT_EQ(g->last_child, a);
  EXPECT_EQ(a->parent, g);
  EXPECT_EQ(a->next, nullptr);
  EXPECT_EQ(g->child_count, 1u);
  EXPECT_EQ(g->sum_width, 10u);
  EXPECT_EQ(g->width, 10);
  EXPECT_EQ(g->height, 10);
  EXPECT_EQ(g->parent, nullptr);
  EXPECT_EQ(g->ground, nullptr);
  // A released node comes back first.
  lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_group), g);
  EXPECT_EQ(lbs_group_new(ctx, cc(0, 0, 3, 3, CLASS_TEXT), CLASS_TEXT), g);
  EXPECT_EQ(ctx->fl_group, nullptr);
}

TEST_F(Groups, AddedMembersKeepAppendOrderAndTheSquaredSums) {
  LBS_Context* ctx = arena_.ctx();
  LBS_Component* a = cc(10, 20, 19, 29, CLASS_TEXT, ORIENT_HORIZONTAL);
  LBS_Group* g = lbs_group_new(ctx, a, CLASS_TEXT);
  ASSERT_NE(g, nullptr);
  // Marker values: adding a member updates the plain sums but must leave the squared ones as they
  // are.
  g->sq_sum_along = 11;
  g->sq_sum_across = 13;
  // Added before the component at x 25, so append order and position order differ. Its class and
  // direction also differ from the group's and must be replaced.
  LBS_Component* far = cc(40, 18, 45, 31, CLASS_TOO_SMALL, ORIENT_VERTICAL);
  LBS_Component* near = cc(25, 22, 30, 27, CLASS_TEXT);
  lbs_group_add(ctx, g, far);
  lbs_group_add(ctx, g, near);
  EXPECT_EQ(g->first_child, a);
  EXPECT_EQ(a->next, far);
  EXPECT_EQ(far->next, near);
  EXPECT_EQ(near->prev, far);
  EXPECT_EQ(g->last_child, near);
  EXPECT_EQ(near->next, nullptr);
  EXPECT_EQ(far->parent, g);
  EXPECT_EQ(far->region_class, CLASS_TEXT);
  EXPECT_EQ(far->orient, ORIENT_HORIZONTAL);
  EXPECT_EQ(g->child_count, 3u);
  EXPECT_EQ(g->sum_width, 10u + 6 + 6);
  EXPECT_EQ(g->sum_height, 10u + 14 + 6);
  EXPECT_EQ(g->x0, 10);
  EXPECT_EQ(g->y0, 18);
  EXPECT_EQ(g->x1, 45);
  EXPECT_EQ(g->y1, 31);
  // Edges are inclusive, so the width is 45 - 10 + 1 = 36. The sums count the members instead: 10
  // + 6 + 6 = 22, without the gaps.
  EXPECT_EQ(g->width, 36);
  EXPECT_EQ(g->height, 14);
  EXPECT_EQ(g->sq_sum_along, 11u);
  EXPECT_EQ(g->sq_sum_across, 13u);
}

TEST(GroupsArena, NewGroupFailsCleanlyWhenTheArenaIsFull) {
  Arena arena;
  ASSERT_NE(arena.ctx(), nullptr);
  LBS_Context* ctx = arena.ctx();
  // Takes everything that is left, so the next node cannot be allocated.
  lbs_mem_alloc(ctx, ctx->arena_left);
  LBS_Component c{};
  c.kind = KIND_CC;
  c.region_class = CLASS_TOO_SMALL;
  EXPECT_EQ(lbs_group_new(ctx, &c, CLASS_TEXT), nullptr);
  // On failure the component is as it was: the new class and the parent are not written before the
  // node is obtained.
  EXPECT_EQ(c.region_class, CLASS_TOO_SMALL);
  EXPECT_EQ(c.parent, nullptr);
}

}  // namespace
