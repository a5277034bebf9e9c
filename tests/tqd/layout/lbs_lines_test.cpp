// Ruled-line tests, line geometry, the small-component line search and the
// grouping of a level's text components into text lines.
#include "tests/tqd/layout/lbs_test_support.h"
#include "tqd/layout/lbs_groups.h"
#include "tqd/layout/lbs_level_class.h"
#include "tqd/layout/lbs_lines.h"
#include "tqd/layout/lbs_nearest.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"
#include "tqd/layout/lbs_sort.h"
#include "tqd/layout/lbs_text_lines.h"
#include "tqd/layout/lbs_text_stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <ostream>
#include <tuple>
#include <string>
#include <vector>

namespace {

using lbs_test::Arena;
using lbs_test::kMiB;
using lbs_test::Page;
using lbs_test::Shape;
using lbs_test::set_extent;

using lbs_test::items;
using lbs_test::members;

// ------------------------------------------------------------ rule test

std::vector<std::string> solid(int w, int h) {
  // Each pixel is ink, so the black count is w times h: solid(60, 4) holds 240.
  return std::vector<std::string>(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '#'));
}

// `answer` is what lbs_ln_is_line() returns and `region_class` is the class it leaves on the
// component; the two are checked apart because a call could return 1 and still set the wrong
// direction.
struct RuleCase {
  const char* name;
  std::vector<std::string> rows;
  int32_t answer;
  uint8_t region_class;
};

class RuleTest : public testing::Test {
 protected:
  // A fatal failure here makes the test framework skip the test body, so the tests can use the
  // arena without checking it again. The limits are written by hand since no page is analysed
  // first.
  void SetUp() override {
    ASSERT_NE(arena_.ctx(), nullptr);
    arena_->min_char_size = 4;
    arena_->max_char_size = 52;
    arena_->line_thickness_extra = 5;
  }
  // Fills in the counts that the line test needs and then runs it. The ink is recounted from the
  // runs, so a shape needs no prepared pixel_count.
  int32_t classify(Shape& shape) {
    LBS_Component* cc = shape.cc();
    uint32_t pixels = 0;
    // `last` is the index of the last run, not a count, hence the <= below; a negative value skips
    // the row. Runs include both ends, so a run from 0 to 59 adds 59 - 0 + 1 = 60 pixels.
    for (uint16_t y = 0; y < cc->height; ++y)
      for (int16_t i = 0; i <= cc->row_runs[y].last; ++i)
        pixels += cc->row_runs[y].runs[i].x1 - cc->row_runs[y].runs[i].x0 + 1u;
    cc->pixel_count = pixels;
    // An area set by the test beforehand is kept, which is how a test gives a shape holes that its
    // runs do not have. Zero means not set and becomes the ink count, a shape without holes.
    if (!cc->area_total) cc->area_total = pixels;
    return lbs_ln_is_line(arena_.ctx(), cc);
  }
  Arena arena_;
};

TEST_F(RuleTest, shapes_and_their_answers) {
  std::vector<std::string> slanted;
  for (int y = 0; y < 20; ++y) {
    std::string row(100, ' ');
    for (int x = 5 * y; x < 5 * y + 8 && x < 100; ++x) row[static_cast<size_t>(x)] = '#';
    slanted.push_back(row);
  }
  // The rows bracket the limits. 60 x 4 is a rule while 60 x 6 of the same length is too thick,
  // and 14 x 4 of the same thickness is too short. The tall shapes repeat the wide ones turned by
  // a right angle.
  const RuleCase cases[] = {
      {"long and thin: horizontal at once", solid(200, 3), 1, CLASS_HRULE},
      {"tall and thin: vertical at once", solid(3, 200), 1, CLASS_VRULE},
      {"thin with straight edges", solid(60, 4), 1, CLASS_HRULE},
      {"thin vertical with straight edges", solid(4, 60), 1, CLASS_VRULE},
      {"short thin piece", solid(14, 4), 0, CLASS_NONE},
      {"60 x 6 solid: not a line", solid(60, 6), 0, CLASS_NONE},
  };
  for (const RuleCase& c : cases) {
    // A new shape for each case keeps edges cached by one call from reaching the next one.
    Shape shape(c.rows);
    EXPECT_EQ(classify(shape), c.answer) << c.name;
    EXPECT_EQ(shape.cc()->region_class, c.region_class) << c.name;
  }
}

TEST_F(RuleTest, thin_line_with_a_three_percent_hole_is_not_a_line) {
  Shape shape(solid(100, 4));
  // This has to come before classify(), which would otherwise set the area to 400 and leave no
  // hole at all.
  shape.cc()->area_total = 412;  // 400 black of 412: holes of about 3%
  EXPECT_EQ(classify(shape), 0);
  EXPECT_EQ(shape.cc()->region_class, CLASS_NONE);
}

TEST_F(RuleTest, edge_results_are_cached) {
  // This is the same shape that passes as a horizontal rule above, so the first answer is known to
  // rest on its straight edges.
  Shape shape(solid(60, 4));
  ASSERT_EQ(classify(shape), 1);
  const uint16_t flags = shape.extra().rect_flags;
  EXPECT_EQ(flags & 0xF000, 0xF000);  // top and bottom tested and straight
  // Edges are stored as x, y, x, y, so index 3 is the y of the bottom edge's second end. Moving it
  // by 5 tilts the stored edge while the runs stay straight; a fresh measurement would still find
  // a rule.
  shape.extra().edge_bottom[3] = static_cast<uint16_t>(shape.extra().edge_bottom[3] + 5);
  // The first call left CLASS_HRULE here. Clearing it makes the second call start from an
  // unclassified component, as the first did.
  shape.cc()->region_class = CLASS_NONE;
  // The cached straight edges are used again; the changed rise now fails.
  EXPECT_EQ(classify(shape), 0);
}

TEST(LineGeometry, ends_and_thickness) {
  // The geometry calls take just the component and its extra record, so both can live on the stack
  // and no context is needed.
  LBS_Component line{};
  line.kind = KIND_CC;
  // Both corners belong to the box: 109 - 10 + 1 = 100 wide and 23 - 20 + 1 = 4 high.
  line.x0 = 10, line.y0 = 20, line.x1 = 109, line.y1 = 23;
  line.width = 100, line.height = 4;
  LBS_CcExtra extra{};
  line.extra = &extra;
  uint16_t x = 0, y = 0, t = 0;

  line.region_class = CLASS_HRULE;
  // A horizontal rule ends at its left and right sides, halfway down the box. The middle of rows
  // 20 to 23 is 21.5 and comes out as 22, which is 20 + 4 / 2.
  lbs_ln_get_end1(&line, &x, &y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 22);
  lbs_ln_get_end2(&line, &x, &y);
  EXPECT_EQ(x, 109);
  EXPECT_EQ(y, 22);
  // Edges one pixel apart everywhere.
  const uint16_t top[4] = {10, 20, 109, 20}, bottom[4] = {10, 21, 109, 21};
  std::copy(top, top + 4, extra.edge_top);
  std::copy(bottom, bottom + 4, extra.edge_bottom);
  // The plain form measures between the stored edges, counting both rows: 21 - 20 + 1 = 2. The
  // group form uses the box instead and gives its height of 4. The thickness is both returned and
  // written to `t`.
  EXPECT_EQ(lbs_ln_get_thickness(&line, &t), 2);
  EXPECT_EQ(t, 2);
  EXPECT_EQ(lbs_ln_get_thickness_grp(&line, &t), 4);

  // The same box read as a vertical rule: the ends move to the top and bottom, x becomes the
  // middle 10 + 100 / 2 = 60, and the thickness is now the width.
  line.region_class = CLASS_VRULE;
  lbs_ln_get_end1_grp(&line, &x, &y);
  EXPECT_EQ(x, 60);
  EXPECT_EQ(y, 20);
  lbs_ln_get_end2_grp(&line, &x, &y);
  EXPECT_EQ(y, 23);
  EXPECT_EQ(lbs_ln_get_thickness_grp(&line, &t), 100);

  line.region_class = CLASS_SLANTED_RULE;
  // The sign of the slope picks the diagonal. A positive one runs from the top left (10, 20) to
  // the bottom right (109, 23); with a negative one the first end is the bottom left (10, 23).
  extra.line_slope = 12;
  lbs_ln_get_end1(&line, &x, &y);
  EXPECT_EQ((std::pair<int, int>(x, y)), (std::pair<int, int>(10, 20)));
  lbs_ln_get_end2(&line, &x, &y);
  EXPECT_EQ((std::pair<int, int>(x, y)), (std::pair<int, int>(109, 23)));
  extra.line_slope = -12;
  lbs_ln_get_end1(&line, &x, &y);
  EXPECT_EQ((std::pair<int, int>(x, y)), (std::pair<int, int>(10, 23)));
  // `x` and `y` still hold (10, 23) from the call before, so reading (0, 0) afterwards shows that
  // the outputs are written even for a class the call does not handle.
  lbs_ln_get_end1_grp(&line, &x, &y);  // the group form knows rules 6 and 7 only
  EXPECT_EQ((std::pair<int, int>(x, y)), (std::pair<int, int>(0, 0)));
  EXPECT_EQ(lbs_ln_get_thickness_grp(&line, &t), 0);

  // For a class that is no rule the plain form answers with thickness 1 and a zero end point, so
  // callers must look at the class before they trust the geometry.
  line.region_class = CLASS_PICTURE;
  EXPECT_EQ(lbs_ln_get_thickness(&line, &t), 1);
  lbs_ln_get_end2(&line, &x, &y);
  EXPECT_EQ((std::pair<int, int>(x, y)), (std::pair<int, int>(0, 0)));
}

// ------------------------------------------------------------ hand-made levels

// Components on a ground made by hand, with the neighbour search run over
// them as text-line grouping runs it.
class HandLevel : public testing::Test {
 protected:
  // The limits that grouping reads are set by hand because no page is classified here. Tests that
  // need statistics fill `info_` themselves and hang it on the ground.
  void SetUp() override {
    ASSERT_NE(arena_.ctx(), nullptr);
    arena_->min_char_size = 4;
    arena_->large_text_size = 38;
    arena_->line_join_dist = 4;
    arena_->line_join_dist_sq = 17;
    arena_->line_edge_var_limit = 9;
    arena_->member_width_dev_sq_limit = 5;
    info_ = {};
    ground_ = {};
  }
  LBS_Component* cc(uint16_t x0, uint16_t y0, uint16_t w, uint16_t h, uint8_t cls = CLASS_TEXT) {
    // A deque keeps its elements in place when it grows at the end, so component pointers handed
    // out earlier and those held in the ground's lists stay valid.
    ccs_.emplace_back();
    LBS_Component* c = &ccs_.back();
    *c = {};
    c->kind = KIND_CC;
    c->region_class = cls;
    set_extent(c, x0, y0, w, h);
    // The component is solid, with no holes and no white pixels in its box. The dash test depends
    // on this to get a rule.
    c->pixel_count = c->area_total = uint32_t{w} * h;
    // The class decides which list the region goes to, so it must be set before this call. Text
    // and CLASS_TOO_SMALL components end up in text_ccs, while a horizontal rule goes to hrules.
    lbs_ground_add_rgn(&ground_, c);  // counts text components
    return c;
  }
  // Builds the neighbour links for the components that are in text_ccs at this moment, with `d` as
  // the search distance in both directions. Components added later get no links.
  void neighbours(uint16_t d) {
    array_.assign(1, nullptr);
    for (LBS_Region* r : items(ground_.text_ccs)) array_.push_back(r);
    // No count is passed to the two calls below, so a null has to close the array; another stands
    // before the first entry, hence the + 1. The pointer is taken after the last push, which may
    // move the storage.
    array_.push_back(nullptr);
    lbs_region_insert_sort_array_yx(arena_.ctx(), array_.data() + 1);
    lbs_find_nearest_neighbours(arena_.ctx(), array_.data() + 1, d, d, &info_.hrules,
                                &info_.vrules);
  }
  // Moves one component out of the list and into a group of its own, as an earlier grouping step
  // would leave it. Call it after neighbours(), whose array is filled from text_ccs.
  LBS_Group* hand_group(LBS_Component* only, uint8_t orient) {
    lbs_rgn_list_unlink(&ground_.text_ccs, only);
    // The unlink call sees just the list, so the ground's count has to be lowered by hand to stay
    // equal to the list's length.
    --ground_.text_cc_count;
    only->orient = orient;
    LBS_Group* g = lbs_group_new(arena_.ctx(), only, CLASS_TEXT);
    g->orient = orient;
    lbs_rgn_list_append(&ground_.text_groups, g);
    return g;
  }
  Arena arena_;
  LBS_ClfyInfo info_;
  LBS_Ground ground_;
  std::deque<LBS_Component> ccs_;
  std::vector<LBS_Region*> array_;
};

TEST_F(HandLevel, four_dots_in_a_row_make_one_group) {
  std::vector<LBS_Region*> dots;
  // The dots start at x = 10, 15, 20 and 25 and are 2 wide, so each begins 4 pixels past the right
  // edge of the one before, well within the search distance of 10.
  for (uint16_t i = 0; i < 4; ++i) dots.push_back(cc(static_cast<uint16_t>(10 + 5 * i), 10, 2, 2, CLASS_TOO_SMALL));
  neighbours(10);
  ASSERT_EQ(lbs_ln_neighbour_line_search(arena_.ctx(), &ground_), LBS_OK);
  const auto groups = items(ground_.text_groups);
  ASSERT_EQ(groups.size(), 1u);
  const LBS_Group* g = lbs_as_group(groups[0]);
  EXPECT_EQ(g->kind, KIND_GROUP);
  EXPECT_EQ(g->region_class, CLASS_TEXT);
  EXPECT_EQ(g->orient, ORIENT_HORIZONTAL);
  EXPECT_EQ(g->child_count, 4u);
  // The last dot covers 25 to 26, which gives the right side of the box; sum_width adds the four
  // widths, 4 * 2 = 8, and leaves the gaps out.
  EXPECT_EQ((std::vector<int>{g->x0, g->y0, g->x1, g->y1}), (std::vector<int>{10, 10, 26, 11}));
  EXPECT_EQ(g->sum_width, 8u);
  // Joining a group turns a dot from CLASS_TOO_SMALL into text, and it also leaves the component
  // list, so list and count must both come out empty.
  for (LBS_Region* d : dots) {
    EXPECT_EQ(d->parent, g);
    EXPECT_EQ(d->region_class, CLASS_TEXT);
  }
  EXPECT_EQ(ground_.text_ccs.head, nullptr);
  EXPECT_EQ(ground_.text_cc_count, 0u);
}

TEST_F(HandLevel, three_dots_are_grouped_then_returned_in_order) {
  // Its left side at 60 is 39 from the last dot's right side at 21, beyond the search distance of
  // 10, so it cannot become the row's fourth member.
  LBS_Component* big = cc(60, 0, 8, 12);  // a full-size character after them
  std::vector<LBS_Region*> dots;
  for (uint16_t i = 0; i < 3; ++i) dots.push_back(cc(static_cast<uint16_t>(10 + 5 * i), 10, 2, 2, CLASS_TOO_SMALL));
  // List order (y1, x1, x0, y0): the dots, then the character.
  lbs_rgn_list_unlink(&ground_.text_ccs, big);
  // Moved to the end because the bottoms are equal at 11 and the right sides then decide: 11, 16
  // and 21 for the dots, 67 for the character. The dots must go back in front of it.
  lbs_rgn_list_append(&ground_.text_ccs, big);
  neighbours(10);
  ASSERT_EQ(lbs_ln_neighbour_line_search(arena_.ctx(), &ground_), LBS_OK);
  EXPECT_EQ(ground_.text_groups.head, nullptr);
  EXPECT_EQ(items(ground_.text_ccs), (std::vector<LBS_Region*>{dots[0], dots[1], dots[2], big}));
  EXPECT_EQ(ground_.text_cc_count, 4u);
  // Taking a group apart has to undo all that joining did: class, parent, orientation and scratch
  // link. A leftover parent would point to a node that has been freed.
  for (LBS_Region* d : dots) {
    EXPECT_EQ(d->region_class, CLASS_TOO_SMALL);
    EXPECT_EQ(d->parent, nullptr);
    EXPECT_EQ(d->orient, ORIENT_NONE);
    EXPECT_EQ(d->scratch, nullptr);
  }
  EXPECT_NE(arena_->fl_group, nullptr);  // the dissolved group's node is reused
}

TEST_F(HandLevel, dot_between_full_size_characters_stays_alone) {
  cc(0, 10, 6, 6);
  // The dot lies 4 from the character on either side, so both are found as neighbours. It is their
  // size, not the distance, that keeps the dot from starting a line.
  LBS_Component* dot = cc(9, 12, 2, 2, CLASS_TOO_SMALL);
  cc(14, 10, 6, 6);
  neighbours(10);
  ASSERT_EQ(lbs_ln_neighbour_line_search(arena_.ctx(), &ground_), LBS_OK);
  EXPECT_EQ(ground_.text_groups.head, nullptr);
  EXPECT_EQ(dot->parent, nullptr);
  EXPECT_EQ(dot->orient, ORIENT_NONE);
  EXPECT_EQ(ground_.text_cc_count, 3u);
}

TEST_F(HandLevel, dot_between_groups_of_different_orientation_stays_out) {
  LBS_Component* left = cc(10, 10, 2, 2, CLASS_TOO_SMALL);
  LBS_Component* dot = cc(15, 10, 2, 2, CLASS_TOO_SMALL);
  LBS_Component* right = cc(20, 10, 2, 2, CLASS_TOO_SMALL);
  neighbours(10);
  // The groups are made after the search, so the dot's links still lead to `left` and `right`,
  // which now sit in groups of opposite orientation.
  hand_group(left, ORIENT_HORIZONTAL);
  hand_group(right, ORIENT_VERTICAL);
  ASSERT_EQ(lbs_ln_neighbour_line_search(arena_.ctx(), &ground_), LBS_OK);
  EXPECT_EQ(dot->parent, nullptr);
  // The dot gets an orientation although no group takes it, so an orientation alone does not prove
  // membership; `parent` does.
  EXPECT_EQ(dot->orient, ORIENT_HORIZONTAL);
}

TEST_F(HandLevel, row_of_solid_dashes_becomes_a_horizontal_rule) {
  // Must be set before the rule is added below, because the ground reaches the hrules list through
  // it.
  ground_.clfy = &info_;
  info_.width_mean = 10;
  info_.height_mean = 3;
  cc(0, 100, 200, 2, CLASS_HRULE);  // goes onto hrules
  // Dashes 10 wide start every 14 pixels from 20 on. The sixth starts at 90 and ends at 99, so the
  // finished rule is 99 - 20 + 1 = 80 wide.
  for (uint16_t i = 0; i < 6; ++i) cc(static_cast<uint16_t>(20 + 14 * i), 20, 10, 3);
  ASSERT_EQ(lbs_group_text_lines(arena_.ctx(), &ground_, nullptr), LBS_OK);
  EXPECT_EQ(ground_.text_groups.head, nullptr);
  ASSERT_EQ(items(info_.hrules).size(), 2u);
  // The long rule added by hand came first, so the new one is at the tail. It remains a group of
  // six, and its members change class along with it.
  LBS_Region* rule = info_.hrules.tail;
  EXPECT_EQ(rule->kind, KIND_GROUP);
  EXPECT_EQ(rule->region_class, CLASS_HRULE);
  EXPECT_EQ(rule->width, 80);
  EXPECT_EQ(lbs_as_group(rule)->child_count, 6u);
  for (LBS_Region* m : members(rule)) EXPECT_EQ(m->region_class, CLASS_HRULE);
  EXPECT_EQ(ground_.text_cc_count, 0u);
}

// Links made by the linking step alone: neighbours and orientations set by
// hand, the link statistics given.
TEST_F(HandLevel, crossing_neighbour_is_linked_only_without_the_strict_rule) {
  struct Case {
    const char* name;
    uint32_t horizontal, vertical;
    bool linked;
  };
  for (const Case c : {Case{"more vertical: strict", 1, 2, false},
                       Case{"equal counts: allowed", 2, 2, true}}) {
    // The ground is emptied together with the component store, since its lists would otherwise
    // keep pointers to components that clear() destroys.
    ground_ = {};
    ccs_.clear();
    ground_.clfy = &info_;
    // The strict rule applies when vertical components outnumber horizontal ones: 2 against 1
    // refuses the link, and 2 against 2 lets it through.
    info_.horizontal_cc_count = c.horizontal;
    info_.vertical_cc_count = c.vertical;
    LBS_Component* a = cc(0, 0, 10, 10);
    LBS_Component* b = cc(12, 0, 10, 10);
    a->orient = ORIENT_HORIZONTAL;
    b->orient = ORIENT_VERTICAL;
    // Links are set in both directions, as the neighbour search would leave them, because the
    // linking step is called here without that search.
    a->nbr_right = b;
    b->nbr_left = a;
    a->nbr_flags = 0x0C;
    b->nbr_flags = 0x03;
    LBS_LinkStats stats{16, 16};
    ASSERT_EQ(lbs_group_link_neighbours(arena_.ctx(), &ground_, &stats), LBS_OK) << c.name;
    EXPECT_EQ(a->parent != nullptr, c.linked) << c.name;
    if (!c.linked) continue;
    EXPECT_EQ(a->parent, b->parent) << c.name;
    // The vertical component takes on the orientation of the one it is linked to; the group does
    // not become vertical.
    EXPECT_EQ(b->orient, ORIENT_HORIZONTAL) << c.name;
    EXPECT_EQ(a->parent->orient, ORIENT_HORIZONTAL) << c.name;
    // The gap runs from the right side 9 to the left side 12, and 3 * 3 = 9 is what the group adds
    // up.
    EXPECT_EQ(lbs_as_group(a->parent)->sq_sum_along, 9u) << c.name;
    EXPECT_EQ(ground_.text_cc_count, 0u) << c.name;
  }
}

TEST_F(HandLevel, gap_up_to_half_the_squared_height_links_despite_a_small_average) {
  struct Case {
    uint16_t gap;
    bool linked;
  };
  // Height 10: half the squared height is 50; the average allows only 4.
  for (const Case c : {Case{7, true}, Case{8, false}}) {
    ground_ = {};
    ccs_.clear();
    LBS_Component* a = cc(0, 0, 10, 10);
    // The first component ends at 9, so the distance between the facing sides is exactly `gap`. 7
    // * 7 = 49 is within the limit of 50 and links; 8 * 8 = 64 is not.
    LBS_Component* b = cc(static_cast<uint16_t>(9 + c.gap), 0, 10, 10);
    a->orient = b->orient = ORIENT_HORIZONTAL;
    a->nbr_right = b;
    b->nbr_left = a;
    a->nbr_flags = 0x0C;
    b->nbr_flags = 0x03;
    LBS_LinkStats stats{1, 1};
    ASSERT_EQ(lbs_group_link_neighbours(arena_.ctx(), &ground_, &stats), LBS_OK) << c.gap;
    EXPECT_EQ(a->parent != nullptr && a->parent == b->parent, c.linked) << c.gap;
  }
}

TEST_F(HandLevel, closer_side_neighbours_make_a_square_component_horizontal) {
  // C is 10 x 10; left and right at squared gap 4 and offsets 2, one above at
  // squared gap 100 and offsets 50: 3 + 3 points for horizontal.
  ground_.clfy = &info_;
  info_.width_mean = info_.height_mean = 10;
  // Gaps: the bottom at 40 is 10 from C's top at 50, squared 100, and the side neighbours are 2
  // away, squared 4. Offsets add the squared differences of both edges: 25 + 25 = 50 for this one,
  // 1 + 1 = 2 for the others.
  LBS_Component* above = cc(45, 31, 20, 10);
  LBS_Component* left = cc(39, 51, 10, 10);
  LBS_Component* c = cc(50, 50, 10, 10);
  LBS_Component* right = cc(61, 51, 10, 10);
  ASSERT_EQ(lbs_group_text_lines(arena_.ctx(), &ground_, nullptr), LBS_OK);
  EXPECT_EQ(c->orient, ORIENT_HORIZONTAL);
  ASSERT_NE(c->parent, nullptr);
  EXPECT_EQ(c->parent->orient, ORIENT_HORIZONTAL);
  EXPECT_EQ(left->parent, c->parent);
  EXPECT_EQ(right->parent, c->parent);
  EXPECT_NE(above->parent, c->parent);
  EXPECT_GE(info_.horizontal_cc_count, 3u);
}

TEST_F(HandLevel, narrow_ground_forces_its_orientation) {
  struct Case {
    const char* name;
    uint16_t w;
    uint8_t expected;
  };
  // A 10 x 7 component has ratio 142 (> 130); a 7 x 7 one does not.
  for (const Case c : {Case{"elongated", 10, ORIENT_HORIZONTAL}, Case{"square", 7, ORIENT_NONE}}) {
    ground_ = {};
    ccs_.clear();
    LBS_Component* a = cc(10, 4, c.w, 7);
    // Square in both cases and 181 or more away from the first component, so it has no reason of
    // its own to be horizontal; its orientation shows what was decided for the whole ground.
    LBS_Component* b = cc(200, 4, 6, 6);
    // Just the extent of the enclosing region is filled in. At 300 x 15 it is far wider than high,
    // so the orientation it can force is the horizontal one.
    LBS_Region band{};
    band.width = 300;
    band.height = 15;
    ASSERT_EQ(lbs_group_text_lines(arena_.ctx(), &ground_, &band), LBS_OK) << c.name;
    EXPECT_EQ(a->orient, c.expected) << c.name;
    EXPECT_EQ(b->orient, c.expected) << c.name;
  }
}

TEST_F(HandLevel, out_of_memory_for_the_neighbour_array) {
  cc(0, 0, 6, 6);
  cc(10, 0, 6, 6);
  // The components live in the fixture's own store, so cutting the arena down affects just what
  // grouping asks for. Eight bytes cannot hold the pointers to two components where a pointer
  // takes 64 bits.
  arena_->arena_left = 8;
  EXPECT_EQ(lbs_group_text_lines(arena_.ctx(), &ground_, nullptr), LBS_ERR_NO_MEMORY);
}

// ------------------------------------------------------------ pages

// A page run through input binding and component detection, its text
// classified onto a ground of the page level and grouped into lines.
class PageLevel {
 public:
  explicit PageLevel(const std::vector<std::string>& rows) : arena_(4 * kMiB), page_(rows) {}
  // Runs the stages in the order they depend on each other and stops at the first error code, so a
  // failed stage is reported by its own code instead of by wrong groups later.
  int32_t run() {
    LBS_Context* ctx = arena_.ctx();
    int32_t code = LBS_input_binarised(ctx, &page_.image(), nullptr);
    if (code != LBS_OK) return code;
    level_ = lbs_as_cc(ctx->root->inner_first);
    // The level must be a component of colour 0 inside the root. The -1000 comes from this helper,
    // so a test that prints it failed while finding the level.
    if (!level_ || level_->colour != 0) return -1000;
    extra_ = {};
    ground_ = {};
    // Classification reaches the ground through the level's extra record, so both links must be in
    // place before lbs_cl_classify() runs. The records are members here, and the level must not be
    // used after this object is gone.
    extra_.ground = &ground_;
    level_->extra = &extra_;
    code = lbs_cl_classify(ctx, level_);
    if (code != LBS_OK) return code;
    code = lbs_tx_determine_text_thresholds(ctx, level_);
    if (code != LBS_OK) return code;
    lbs_rgn_make_line_lists(ctx, &ground_);
    return lbs_group_text_lines(ctx, &ground_, level_);
  }
  LBS_Ground& ground() { return ground_; }
  LBS_Context* ctx() { return arena_.ctx(); }

 private:
  Arena arena_;
  Page page_;
  LBS_Component* level_ = nullptr;
  LBS_CcExtra extra_{};
  LBS_Ground ground_{};
};

// Draws blocks of `w` x `h` ink on a blank page.
struct Sheet {
  std::vector<std::string> rows;
  Sheet(int width, int height)
      : rows(static_cast<size_t>(height), std::string(static_cast<size_t>(width), '.')) {}
  // The block must lie within the sheet, as the indices are not checked. block(10, 8, 5, 7) inks
  // columns 10 to 14 and rows 8 to 14.
  void block(int x, int y, int w, int h) {
    for (int r = y; r < y + h; ++r)
      for (int c = x; c < x + w; ++c) rows[static_cast<size_t>(r)][static_cast<size_t>(c)] = '#';
  }
};

// Both corners are inside the box, as in the regions it is compared with.
struct Box {
  int x0, y0, x1, y1;
  // Sorts from top to bottom and then from left to right. The expected lists are written in this
  // order and are not sorted themselves, so a change here would break their comparison.
  bool operator<(const Box& o) const {
    return std::tie(y0, x0, y1, x1) < std::tie(o.y0, o.x0, o.y1, o.x1);
  }
  bool operator==(const Box& o) const {
    return std::tie(x0, y0, x1, y1) == std::tie(o.x0, o.y0, o.x1, o.y1);
  }
};

// Lets the test framework print boxes as coordinates when a comparison fails; it is found because
// it shares the namespace of Box.
std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << "(" << b.x0 << "," << b.y0 << ")-(" << b.x1 << "," << b.y1 << ")";
}

// Checks the orientation, size and parent links of each text group on the way and returns the
// boxes. Sorting at the end frees the tests from the order in which the groups were made.
std::vector<Box> group_boxes(const LBS_Ground& ground, uint8_t orient, size_t member_count) {
  std::vector<Box> out;
  for (const LBS_Region* g = ground.text_groups.head; g; g = g->next) {
    EXPECT_EQ(g->orient, orient);
    EXPECT_EQ(lbs_as_group(const_cast<LBS_Region*>(g))->child_count, member_count);
    for (const LBS_Region* m : members(g)) {
      EXPECT_EQ(m->parent, g);
      EXPECT_EQ(m->orient, orient);
    }
    out.push_back({g->x0, g->y0, g->x1, g->y1});
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(TextLinePages, words_in_horizontal_lines) {
  // Three lines of two four-letter words: letters 5 x 7, 2 apart, words
  // 10 apart (beyond the search distance), lines 14 apart.
  Sheet sheet(120, 60);
  for (int line = 0; line < 3; ++line)
    for (int word = 0; word < 2; ++word)
      for (int ch = 0; ch < 4; ++ch) sheet.block(10 + word * 38 + ch * 7, 8 + line * 14, 5, 7);
  PageLevel level(sheet.rows);
  ASSERT_EQ(level.run(), LBS_OK);
  std::vector<Box> expected;
  // A word's last letter starts 3 * 7 = 21 after its first and is 5 wide, so the right side is 21
  // + 4 = 25 further on. The first word covers 10 to 35 and the second starts at 48.
  for (int line = 0; line < 3; ++line)
    for (int word = 0; word < 2; ++word)
      expected.push_back({10 + word * 38, 8 + line * 14, 10 + word * 38 + 25, 14 + line * 14});
  EXPECT_EQ(group_boxes(level.ground(), ORIENT_HORIZONTAL, 4), expected);
  EXPECT_EQ(level.ground().text_cc_count, 0u);
  EXPECT_EQ(level.ground().text_ccs.head, nullptr);
  EXPECT_GT(level.ground().clfy->horizontal_cc_count, 0u);
  EXPECT_EQ(level.ground().clfy->vertical_cc_count, 0u);
}

TEST(TextLinePages, characters_in_vertical_columns) {
  // Two columns of five letters 7 wide and 5 high, 2 apart; columns 16 apart.
  Sheet sheet(60, 70);
  for (int col = 0; col < 2; ++col)
    for (int ch = 0; ch < 5; ++ch) sheet.block(10 + col * 23, 8 + ch * 7, 7, 5);
  PageLevel level(sheet.rows);
  ASSERT_EQ(level.run(), LBS_OK);
  // The fifth letter starts at 8 + 4 * 7 = 36 and is 5 high, so both columns end at 40. The second
  // column starts at 10 + 23 = 33.
  const std::vector<Box> expected = {{10, 8, 16, 40}, {33, 8, 39, 40}};
  EXPECT_EQ(group_boxes(level.ground(), ORIENT_VERTICAL, 5), expected);
  EXPECT_EQ(level.ground().text_cc_count, 0u);
}

TEST(TextLinePages, dotted_leader_is_a_rule_not_text) {
  // A word, then a leader of solid dashes 3 high running far along the line.
  Sheet sheet(140, 40);
  for (int ch = 0; ch < 4; ++ch) sheet.block(6 + ch * 7, 8, 5, 7);
  // The dashes are as solid as the letters but 3 high instead of 7. The first starts at 40, 9 past
  // the word's right side at 31, and the last ends at 40 + 7 * 12 + 7 = 131.
  for (int dash = 0; dash < 8; ++dash) sheet.block(40 + dash * 12, 12, 8, 3);
  PageLevel level(sheet.rows);
  ASSERT_EQ(level.run(), LBS_OK);
  const LBS_ClfyInfo* info = level.ground().clfy;
  ASSERT_NE(info->hrules.tail, nullptr);
  EXPECT_EQ(info->hrules.tail->kind, KIND_GROUP);
  EXPECT_EQ(info->hrules.tail->region_class, CLASS_HRULE);
  EXPECT_EQ(lbs_as_group(info->hrules.tail)->child_count, 8u);
  // The word stays a group of its four letters and still ends at 31, so no dash was drawn into it.
  EXPECT_EQ(group_boxes(level.ground(), ORIENT_HORIZONTAL, 4), (std::vector<Box>{{6, 8, 31, 14}}));
}

}  // namespace
