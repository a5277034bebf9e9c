// Segment merging: root gaps, the side and across merge tests, the merge
// admission with its chain, and the trivial grounds of the segment pass.
#include <gtest/gtest.h>

#include "tests/tqd/layout/lbs_merge_fixture.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_formula_merge.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"
#include "tqd/layout/lbs_segment_merge.h"
#include "tqd/layout/lbs_segment_tests.h"

namespace {

using lbs_test::MergeGround;
using lbs_test::items;

class SegmentTests : public MergeGround {};

TEST_F(SegmentTests, RootGapIsTheDistanceOrMinusTheOverlapOfTheTops) {
  struct Case {
    uint16_t a0, a1, b0, b1;
    int16_t expected;
  };
  const Case cases[] = {{10, 19, 25, 30, 6}, {10, 19, 15, 30, -5}, {10, 19, 20, 30, 1},
                        {25, 30, 10, 19, 6}, {10, 30, 12, 14, -3}};
  for (const Case& c : cases) {
    LBS_Component* a = cc(c.a0, 0, c.a1, 5);
    LBS_Component* b = cc(c.b0, 40, c.b1, 45);
    EXPECT_EQ(lbs_pms_root_gap(a, b, 2), c.expected) << c.a0 << ".." << c.a1;
    EXPECT_EQ(lbs_pmu_root_gap(b, a, 2), c.expected);
    // Along y the same pair lies apart: 40 - 5.
    EXPECT_EQ(lbs_pms_root_gap(a, b, 4), 35);
  }
  // Measured between the tops.
  LBS_Component* inner = cc(10, 0, 12, 5);
  LBS_Group* top = group({inner, cc(13, 0, 19, 5)});
  EXPECT_EQ(lbs_pms_root_gap(inner, cc(25, 0, 30, 5), 2), 6);
  EXPECT_EQ(top->x1, 19);
}

TEST_F(SegmentTests, SingleLineParagraphsSideBySideWithCloseEndsMerge) {
  // Tops 3 apart across, thicknesses 10 and 11, root gap 3 (m = 4).
  LBS_Paragraph* a = para({line_box(0, 0, 49, 9)});
  LBS_Paragraph* b = para({line_box(52, 3, 99, 13)});
  EXPECT_TRUE(lbs_pms_side_merge_ok(ctx(), a, b, false));
  // 20 apart along the same pair is too far for the close-ends rule and the rest.
  LBS_Paragraph* far = para({line_box(70, 3, 99, 13)});
  EXPECT_FALSE(lbs_pms_side_merge_ok(ctx(), a, far, false));
  // Two components are never side neighbours to merge.
  EXPECT_FALSE(lbs_pms_side_merge_ok(ctx(), cc(0, 0, 5, 5), cc(7, 0, 12, 5), false));
}

TEST_F(SegmentTests, StackedParagraphsAdjacentAcrossAndAlignedAreAccepted) {
  LBS_Paragraph* a = para({line_box(0, 0, 99, 7), line_box(0, 12, 99, 19)});
  LBS_Paragraph* b = para({line_box(1, 20, 100, 23), line_box(1, 36, 100, 39)});
  EXPECT_TRUE(lbs_pms_across_merge_ok(ctx(), a, b, false));
  EXPECT_TRUE(lbs_pms_across_merge_ok(ctx(), b, a, false));
  EXPECT_FALSE(lbs_pms_across_merge_ok(ctx(), a, a->first_child, false));  // same top
}

TEST_F(SegmentTests, AComponentOverlappingAParagraphAcrossItsLinesIsNotMergeable) {
  LBS_Paragraph* p = para({line_box(0, 0, 99, 9), line_box(0, 14, 99, 23)});
  EXPECT_FALSE(lbs_pms_para_rgn_mergeable(ctx(), p, cc(20, 20, 30, 30), true));
}

// Line continuation with m = 4, MC = 52, LT = 38, one rule per case: the
// paragraph p, the region r beside or under it, the line height h and the
// gap d handed in.
TEST_F(SegmentTests, LineJoinableFollowsEachOfItsRules) {
  struct Case {
    const char* name;
    uint16_t px1, py1;  // p is one line from (10, 10)
    uint16_t rx0, ry0, rx1, ry1;
    uint16_t h, d;
    bool expected;
  } cases[] = {
      {"line height above LT", 109, 19, 111, 10, 130, 19, 39, 1, false},
      {"equal thickness close beside a long line", 109, 19, 111, 10, 130, 19, 10, 1, true},
      {"the same three pixels away", 109, 19, 111, 10, 130, 19, 10, 3, false},
      {"thickness within m", 109, 19, 111, 10, 130, 21, 10, 2, true},
      {"under a large block, both ends aligned", 209, 109, 11, 112, 208, 121, 30, 2, true},
      {"the start 4 pixels in", 209, 109, 14, 112, 208, 121, 30, 2, false},
      {"a long thin line under a wide paragraph", 209, 29, 12, 40, 206, 49, 10, 10, true},
      {"its end 4 pixels short", 209, 29, 12, 40, 205, 49, 10, 10, false},
  };
  for (const Case& c : cases) {
    LBS_Paragraph* p = para({line_box(10, 10, c.px1, c.py1)});
    LBS_Component* r = cc(c.rx0, c.ry0, c.rx1, c.ry1);
    EXPECT_EQ(lbs_pms_is_line_joinable(ctx(), p, r, c.h, c.d), c.expected) << c.name;
  }
}

// The last rule: a tall paragraph of many lines and a one-member group that
// does not lie well inside its along range join when every row of the
// member holds ink.
TEST_F(SegmentTests, LineJoinableLastRuleNeedsInkOnEveryRowOfALoneMember) {
  std::vector<LBS_TextLine*> lines;
  LBS_Paragraph* p = nullptr;
  {
    auto l = [&](uint16_t i) { return line_box(10, static_cast<uint16_t>(10 + 6 * i), 209,
                                               static_cast<uint16_t>(13 + 6 * i)); };
    p = para({l(0), l(1), l(2), l(3), l(4), l(5), l(6), l(7), l(8), l(9), l(10), l(11), l(12),
              l(13), l(14), l(15), l(16)});
  }
  ASSERT_EQ(p->child_count, 17u);
  const std::vector<std::string> solid(6, std::string(19, '#'));
  std::vector<std::string> broken = solid;
  broken[3] = std::string(19, ' ');
  lbs_test::Shape inked(solid, 12, 120), gapped(broken, 12, 120), well_inside(solid, 20, 120);
  EXPECT_TRUE(lbs_pms_is_line_joinable(ctx(), p, group({inked.cc()}), 10, 10));
  EXPECT_FALSE(lbs_pms_is_line_joinable(ctx(), p, group({gapped.cc()}), 10, 10));
  EXPECT_FALSE(lbs_pms_is_line_joinable(ctx(), p, group({well_inside.cc()}), 10, 10));
  EXPECT_FALSE(lbs_pms_is_line_joinable(ctx(), p, inked.cc(), 10, 10)) << "not a group";
}

// A paragraph of two lines 10 thick (6 rows apart) and a region beside it: two
// components on the same rows continue its lines; on other rows, reaching
// past its last line or too far away they do not (unless the distance test
// is skipped). The paragraph's projected thickness and line count come back.
TEST_F(SegmentTests, ParagraphAndRegionBesideIt) {
  struct Case {
    const char* name;
    uint16_t x0, x1, top0, top1, bottom1;  // r's two components: rows top0..top1 and 16..bottom1
    bool skip;
    bool expected;
  } cases[] = {
      {"lines continued", 105, 140, 0, 9, 25, false, true},
      {"lines on other rows", 105, 140, 5, 14, 14, false, false},
      {"reaching past the last line", 105, 140, 0, 9, 40, false, false},
      {"too far away", 130, 165, 0, 9, 25, false, false},
      {"too far away, distance not tested", 130, 165, 0, 9, 25, true, true},
  };
  for (const Case& c : cases) {
    LBS_Paragraph* p = para({line_box(0, 0, 99, 9), line_box(0, 16, 99, 25)});
    LBS_Region* first = cc(c.x0, c.top0, c.x1, c.top1);
    LBS_Group* r = c.bottom1 > c.top1 && c.bottom1 >= 16 ? group({first, cc(c.x0, 16, c.x1, c.bottom1)})
                                                         : group({first});
    uint16_t t = 0, n = 0;
    EXPECT_EQ(lbs_pms_para_rgn_ok(ctx(), p, r, c.skip, &t, &n), c.expected) << c.name;
    EXPECT_EQ(n, 2) << c.name;
    EXPECT_EQ(t, 10) << c.name;
  }
}

// The merge chain against the line structure of a two-line paragraph (10
// thick, 6 rows apart) and a region continuing its first line (m = 4).
TEST_F(SegmentTests, ChainedRegionsMustKeepTheParagraphsLines) {
  struct Case {
    const char* name;
    uint16_t x0, y0, x1, y1;  // the one chained region
    bool expected;
  } cases[] = {
      {"more than three times as wide as the paragraph", 0, 40, 400, 45, false},
      {"a small piece at the end of the line", 142, 2, 150, 8, true},
      {"inside a line", 50, 16, 60, 25, true},
      {"inside the gap between the lines: a third line", 50, 11, 60, 14, false},
      {"reaching out of the lines: the thickness grows", 50, 20, 60, 40, false},
      {"apart, at the paragraph's pitch", 50, 40, 60, 49, true},
      {"apart, far below: the gap grows", 50, 60, 60, 69, false},
  };
  for (const Case& c : cases) {
    LBS_Paragraph* p = para({line_box(0, 0, 99, 9), line_box(0, 16, 99, 25)});
    LBS_Component* r = cc(105, 0, 140, 9);
    EXPECT_TRUE(lbs_pms_chain_lines_ok(ctx(), p, r)) << "no chain";
    p->scratch = cc(c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(lbs_pms_chain_lines_ok(ctx(), p, r), c.expected) << c.name;
    p->scratch = nullptr;
  }
}

class MergeAdmission : public MergeGround {};

TEST_F(MergeAdmission, AParagraphCutByTheMergedBoxBlocksOneInsideIsTakenIn) {
  LBS_Paragraph* a = para({line_box(0, 0, 40, 9)});
  LBS_Paragraph* b = para({line_box(0, 60, 40, 69)});
  LBS_Paragraph* inside = para({line_box(5, 25, 30, 34)});
  for (LBS_Paragraph* p : {a, b, inside}) put(p);
  uint32_t took = 7;
  EXPECT_EQ(lbs_pa_check_merge_overlap_others(ctx(), &ground_, a, b, nullptr, &took), 0);
  EXPECT_EQ(took, 1u);
  EXPECT_EQ(a->scratch, inside);
  EXPECT_EQ(inside->scratch, nullptr);
  EXPECT_TRUE(inside->flags & RGN_FLAG_SEGMENT_MARK);
  lbs_rgn_clear_scratchptr_root(a);

  LBS_Paragraph* cut = para({line_box(30, 30, 80, 39)});
  put(cut);
  EXPECT_EQ(lbs_pa_check_merge_overlap_others(ctx(), &ground_, a, b, nullptr, &took), 1);
  EXPECT_EQ(a->scratch, nullptr);  // the chain is dissolved
  EXPECT_EQ(inside->scratch, nullptr);
}

TEST_F(MergeAdmission, TheSameTopOrAMissingRegionIsNeverAdmitted) {
  LBS_Component* c = cc(0, 0, 5, 5);
  LBS_Group* g = group({c, cc(6, 0, 9, 5)});
  put(g);
  EXPECT_EQ(lbs_pa_check_merge_overlap_others(ctx(), &ground_, c, g, nullptr, nullptr), 1);
  EXPECT_EQ(lbs_pa_check_merge_overlap_others(ctx(), &ground_, nullptr, nullptr, nullptr, nullptr), 1);
}

TEST_F(MergeAdmission, ARuleInsideTheMergedBoxBlocksIt) {
  LBS_ClfyInfo clfy{};
  ground_.clfy = &clfy;
  LBS_Paragraph* a = para({line_box(0, 0, 40, 9)});
  LBS_Paragraph* b = para({line_box(0, 30, 40, 39)});
  put(a);
  put(b);
  LBS_Component* rule = cc(2, 15, 38, 16);
  rule->region_class = CLASS_HRULE;
  put(rule);
  ASSERT_EQ(clfy.hrules.head, rule);
  EXPECT_EQ(lbs_pa_check_merge_overlap_others(ctx(), &ground_, a, b, nullptr, nullptr), 1);
  // Specks smaller than min_char_size both ways do not stand in the way.
  lbs_ground_remove_rgn(&ground_, rule);
  LBS_Component* speck = cc(10, 15, 11, 16);
  speck->region_class = CLASS_TOO_SMALL;
  const uint16_t box[4] = {0, 0, 40, 39};
  EXPECT_FALSE(lbs_pms_list_hits_box(ctx(), a, b, box, speck));
  EXPECT_TRUE(lbs_pms_list_hits_box(ctx(), a, b, box, rule));
}

TEST_F(MergeAdmission, GroupsWhoseUnionWithAnOutstandingGroupIsNotALineAreBlocked) {
  struct Case {
    const char* what;
    uint16_t g[4];
    int32_t expected;
  };
  // a is long (0..59), b short (63..69), both 0..7 high; g stands out of
  // their box to the right.
  const Case cases[] = {
      {"continues the line", {62, 2, 75, 7}, 0},
      {"makes the union a block", {62, 2, 75, 40}, 1},   // 76 x 41: 185 < 200
      {"too thick across the line", {62, 0, 75, 9}, 1},  // 10 > 2 * 4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ground_ = {};
    LBS_Group* a = group({cc(0, 0, 29, 7), cc(30, 0, 59, 7)});
    LBS_Group* b = group({cc(63, 0, 69, 7)});
    LBS_Group* g = group({cc(c.g[0], c.g[1], c.g[2], c.g[3])});
    for (LBS_Group* x : {a, b, g}) put(x);
    EXPECT_EQ(lbs_pa_check_merge_overlap_others(ctx(), &ground_, a, b, nullptr, nullptr),
              c.expected);
    if (c.expected == 0) {
      EXPECT_EQ(a->scratch, g);
    }
    lbs_rgn_clear_scratchptr_root(a);
  }
}

TEST_F(MergeAdmission, AMergeWithoutAParagraphLeavesBothRegionsAndDropsTheChain) {
  LBS_Group* a = group({cc(0, 0, 9, 9)});
  LBS_Group* b = group({cc(12, 0, 20, 9)});
  LBS_Component* c = cc(30, 0, 35, 5);
  a->scratch = c;
  EXPECT_EQ(lbs_pa_merge_core(ctx(), &ground_, a, b), LBS_OK);
  EXPECT_EQ(a->child_count, 1u);
  EXPECT_EQ(b->parent, nullptr);
  EXPECT_EQ(a->scratch, nullptr);
  EXPECT_EQ(c->scratch, nullptr);
}

class SegmentPass : public MergeGround {};

TEST_F(SegmentPass, GroundsWithoutParagraphsOrWithOneRegionAreLeftAlone) {
  LBS_Group* g1 = group({cc(0, 0, 9, 9)});
  LBS_Group* g2 = group({cc(11, 0, 20, 9)});
  put(g1);
  put(g2);
  g1->nbr_dist_left = 5;
  EXPECT_EQ(lbs_para_merge_segments(ctx(), &ground_, nullptr, 1), LBS_OK);
  EXPECT_EQ(g1->nbr_dist_left, 5);  // not even the neighbour fields were reset

  ground_ = {};
  LBS_Paragraph* p = para({line_box(0, 0, 9, 9)});
  put(p);
  p->nbr_dist_left = 5;
  const uint64_t left = ctx()->arena_left;
  EXPECT_EQ(lbs_para_merge_segments(ctx(), &ground_, nullptr, 1), LBS_OK);
  EXPECT_EQ(p->nbr_dist_left, 5);
  EXPECT_EQ(ctx()->arena_left, left);
}

TEST_F(SegmentPass, TheRegionArrayGoesBackToTheArenaAndFreedFlagsAreCleared) {
  LBS_Paragraph* p = para({line_box(0, 0, 40, 9)});
  LBS_Group* g = group({cc(0, 40, 9, 49)});
  put(p);
  put(g);
  g->flags |= FREE_PENDING;
  const uint64_t left = ctx()->arena_left;
  EXPECT_EQ(lbs_para_merge_segments(ctx(), &ground_, nullptr, 1), LBS_OK);
  EXPECT_LE(left - ctx()->arena_left, 8u);  // at most the back mark stays
  lbs_mem_free_from_end(ctx());
  EXPECT_EQ(ctx()->arena_left, left);  // nothing was taken from the front
  EXPECT_EQ(items(ground_.text_groups), (std::vector<LBS_Region*>{g}));
  EXPECT_EQ(g->flags & FREE_PENDING, 0u);
  EXPECT_EQ(g->nbr_dist_left, 1000);  // reset, then searched: nothing to its left
}

class FormulaOffsets : public MergeGround {};

TEST_F(FormulaOffsets, SolidMembersAddNothingHollowOnesTheirDistances) {
  LBS_Group* solid = group({cc(0, 0, 5, 9, ORIENT_HORIZONTAL, true), cc(8, 2, 13, 9, ORIENT_HORIZONTAL, true),
                            cc(16, 0, 21, 7, ORIENT_HORIZONTAL, true)});
  uint32_t top = 0, bottom = 0;
  lbs_pmu_sum_child_offsets(ctx(), solid, &top, &bottom);
  EXPECT_EQ(top, 0u);
  EXPECT_EQ(bottom, 0u);
  LBS_Group* hollow = group({cc(0, 0, 5, 9), cc(8, 2, 13, 9), cc(16, 0, 21, 7)});
  lbs_pmu_sum_child_offsets(ctx(), hollow, &top, &bottom);
  EXPECT_EQ(top, 2u);
  EXPECT_EQ(bottom, 2u);
}

TEST_F(FormulaOffsets, OnlyShortThinRulesAreFractionBars) {
  // A rule longer than 5 * max_char_size is left alone before any neighbour is read.
  LBS_Component* rule = cc(0, 20, 300, 22);
  rule->region_class = CLASS_HRULE;
  rule->nbr_above = group({cc(100, 10, 120, 18)});
  rule->nbr_below = group({cc(100, 24, 120, 32)});
  LBS_Region* work[5] = {};
  EXPECT_EQ(lbs_pmu_group_math_formla(ctx(), &ground_, rule, nullptr, work, 4), LBS_OK);
  EXPECT_EQ(rule->parent, nullptr);
  EXPECT_EQ(work[0], nullptr);
  // Text regions are not rules.
  LBS_Group* text = group({cc(0, 0, 9, 9)});
  EXPECT_EQ(lbs_pmu_group_math_formla(ctx(), &ground_, text, nullptr, work, 4), LBS_OK);
}

// A fraction bar 2 thick and 26 long with a letter above and below and a
// plus sign on its left (m = 4, MC = 52): bar and letters become one group
// of orientation 2, which takes the sign in when it lies less than 2m from
// the bar; with a wide two-line paragraph just above the numerator (across
// gap below m / 2 + its line height) the group joins that paragraph, and so
// does whatever the joint box covers.
TEST_F(FormulaOffsets, AFractionTakesItsSideTextAndJoinsTheParagraphAbove) {
  struct Case {
    uint16_t plus_x1;
    bool host;
  } cases[] = {{110, false}, {106, false}, {110, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sign ending at " << c.plus_x1 << (c.host ? ", host" : ""));
    ground_ = {};
    LBS_Component* bar = cc(115, 116, 140, 117, 0, true);
    bar->region_class = CLASS_HRULE;
    LBS_Group* numerator = group({cc(122, 98, 131, 111)});
    LBS_Group* denominator = group({cc(122, 121, 131, 134)});
    LBS_Group* plus = group({cc(static_cast<uint16_t>(c.plus_x1 - 9), 112, c.plus_x1, 121)});
    for (LBS_Region* r : std::initializer_list<LBS_Region*>{bar, numerator, denominator, plus}) put(r);
    bar->nbr_above = numerator;
    bar->nbr_below = denominator;
    bar->nbr_left = plus;
    numerator->nbr_below = denominator->nbr_above = plus->nbr_right = bar;
    LBS_Paragraph* host = nullptr;
    if (c.host) {
      host = para({line_box(40, 60, 223, 73), line_box(40, 82, 223, 95)});
      put(host);
      numerator->nbr_above = host;
    }
    LBS_Region* work[5] = {};
    ASSERT_EQ(lbs_pmu_group_math_formla(ctx(), &ground_, bar, nullptr, work, 4), LBS_OK);
    LBS_Region* top = lbs_rgn_top(bar);
    EXPECT_EQ(lbs_rgn_top(numerator->first_child), top);
    EXPECT_EQ(lbs_rgn_top(denominator->first_child), top);
    EXPECT_EQ(top->y1, 134);
    if (c.host) {
      EXPECT_EQ(top, host);
      EXPECT_EQ(host->y0, 60);
      EXPECT_EQ(lbs_rgn_top(plus->first_child), host);
    } else {
      EXPECT_EQ(top->kind, KIND_GROUP);
      EXPECT_EQ(top->orient & 6, ORIENT_HORIZONTAL);
      EXPECT_EQ(top->y0, 98);
      EXPECT_EQ(lbs_rgn_top(plus->first_child) == top, c.plus_x1 == 110);
    }
    EXPECT_EQ(bar->scratch, nullptr);
  }
}

class SegmentPassWithRecords : public MergeGround {
 protected:
  // Two one-line paragraphs on one line, 4 apart, neighbours of each other.
  void side_by_side() {
    left_ = para({line_box(0, 0, 49, 9)});
    right_ = para({line_box(54, 0, 99, 9)});
    put(left_);
    put(right_);
    left_->nbr_right = right_;
    right_->nbr_left = left_;
    left_->nbr_flags = 0x08;   // a right neighbour of its own class
    right_->nbr_flags = 0x02;  // a left one
    array_[0] = left_;
    array_[1] = right_;
    array_[2] = nullptr;
  }
  LBS_Paragraph* left_ = nullptr;
  LBS_Paragraph* right_ = nullptr;
  LBS_Region* array_[3] = {};
};

TEST_F(SegmentPassWithRecords, ParagraphsSideBySideMergeInModeOneOnly) {
  side_by_side();
  EXPECT_EQ(lbs_pms_merge_pass(ctx(), &ground_, array_, nullptr, 0), LBS_OK);
  EXPECT_EQ(left_->child_count, 1u);
  EXPECT_EQ(right_->parent, nullptr);

  EXPECT_EQ(lbs_pms_merge_pass(ctx(), &ground_, array_, nullptr, 1), LBS_OK);
  EXPECT_EQ(right_->parent, left_);
  EXPECT_TRUE(right_->flags & FREE_PENDING);
  EXPECT_EQ(left_->x1, 99);
  EXPECT_EQ(left_->child_count, 1u);  // the two lines were consolidated into one
  EXPECT_EQ(left_->scratch, nullptr);
  lbs_ground_free_needed_freed_regions(ctx(), &ground_, 0);
  EXPECT_EQ(items(ground_.text_rgns), (std::vector<LBS_Region*>{left_}));
}

TEST_F(SegmentPassWithRecords, AMergedBoxTouchingARulesInkIsBlocked) {
  LBS_ClfyInfo clfy{};
  ground_.clfy = &clfy;
  LBS_Paragraph* a = para({line_box(0, 0, 40, 9)});
  LBS_Paragraph* b = para({line_box(0, 30, 40, 39)});
  put(a);
  put(b);
  // A slanted rule from outside the box (x 0..40, y 0..39) into it: its ink
  // reaches x 40 at row 25. The same stroke placed lower has ink in the box's
  // corner rows only beyond x 40, although the boxes overlap.
  std::vector<std::string> rows(30, std::string(30, ' '));
  for (int y = 0; y < 30; ++y) rows[y][29 - y] = '#';
  lbs_test::Shape stroke(rows, 31, 5);
  lbs_test::Shape lower(rows, 31, 30);
  for (lbs_test::Shape* s : {&stroke, &lower}) {
    s->cc()->region_class = CLASS_HRULE;
    s->cc()->pixel_count = 30;
  }
  put(stroke.cc());
  EXPECT_EQ(lbs_pa_check_merge_overlap_others(ctx(), &ground_, a, b, nullptr, nullptr), 1);
  lbs_ground_remove_rgn(&ground_, stroke.cc());
  put(lower.cc());
  EXPECT_EQ(lbs_pa_check_merge_overlap_others(ctx(), &ground_, a, b, nullptr, nullptr), 0);
}

TEST_F(FormulaOffsets, AFormulaLineJoinsTheParagraphAboveUnlessItsMembersAreSolid) {
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid);
    ground_ = {};
    LBS_Paragraph* p = para({line_box(0, 0, 99, 11), line_box(0, 18, 99, 29),
                             line_box(0, 36, 99, 47)});
    put(p);
    // Members alternating up and down: each sits 8 off one edge of the line.
    LBS_Group* r = group({cc(10, 50, 15, 55, ORIENT_HORIZONTAL, solid),
                          cc(20, 58, 25, 63, ORIENT_HORIZONTAL, solid),
                          cc(30, 50, 35, 55, ORIENT_HORIZONTAL, solid),
                          cc(40, 58, 45, 63, ORIENT_HORIZONTAL, solid)});
    put(r);
    r->nbr_above = p;
    EXPECT_EQ(lbs_pmu_merge_math_formla(ctx(), &ground_, r, nullptr), LBS_OK);
    if (solid) {
      EXPECT_EQ(r->parent, nullptr);
      EXPECT_EQ(p->child_count, 3u);
    } else {
      ASSERT_NE(r->parent, nullptr);
      EXPECT_EQ(r->parent->parent, p);
      EXPECT_EQ(p->child_count, 4u);
      EXPECT_EQ(p->y1, 63);
    }
    EXPECT_EQ(p->scratch, nullptr);
    EXPECT_EQ(r->scratch, nullptr);
  }
}

TEST_F(FormulaOffsets, ABrokenLineUnderAParagraphItSpansIsMergedWithBothParts) {
  LBS_Paragraph* wide = para({line_box(0, 0, 99, 9), line_box(0, 14, 99, 23),
                              line_box(0, 28, 99, 37)});
  LBS_Paragraph* left = para({line_box(0, 40, 49, 49)});
  LBS_Paragraph* right = para({line_box(52, 40, 99, 49)});
  for (LBS_Paragraph* p : {wide, left, right}) put(p);
  right->nbr_left = left;
  right->nbr_above = wide;
  EXPECT_EQ(lbs_pmu_merge_neighbours(ctx(), &ground_, right, nullptr), LBS_OK);
  EXPECT_EQ(wide->parent, right);
  EXPECT_EQ(left->parent, right);
  EXPECT_EQ(right->x0, 0);
  EXPECT_EQ(right->y0, 0);
  EXPECT_EQ(right->child_count, 4u);  // the broken line's two parts joined
  EXPECT_EQ(right->scratch, nullptr);
  // Without the paragraph above nothing happens.
  LBS_Paragraph* alone_left = para({line_box(0, 100, 49, 109)});
  LBS_Paragraph* alone_right = para({line_box(52, 100, 99, 109)});
  put(alone_left);
  put(alone_right);
  alone_right->nbr_left = alone_left;
  EXPECT_EQ(lbs_pmu_merge_neighbours(ctx(), &ground_, alone_right, nullptr), LBS_OK);
  EXPECT_EQ(alone_left->parent, nullptr);
  EXPECT_EQ(alone_right->scratch, nullptr);
}

}  // namespace
