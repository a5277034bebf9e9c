// Character-group overlap resolution: the pair tests, the group merge and
// the absorption phase of the overlap pass on hand-built grounds.
#include <gtest/gtest.h>

#include "tests/tqd/layout/lbs_merge_fixture.h"
#include "tqd/layout/lbs_group_overlap.h"
#include "tqd/layout/lbs_records.h"

namespace {

using lbs_test::MergeGround;
using lbs_test::items;
using lbs_test::members;

class GroupOverlap : public MergeGround {};

TEST_F(GroupOverlap, CompatibilityFollowsContainmentSingletonsAndTheAreaRatio) {
  struct Case {
    const char* what;
    uint16_t b[4];
    bool single_members;
    bool expected;
  };
  // a is 0..19 x 0..9 (area 200).
  const Case cases[] = {
      {"b inside a", {2, 2, 8, 8}, false, true},
      {"two one-member groups far apart in shape", {15, 0, 60, 40}, true, true},
      // b 10x10 at x 15: U = 25*10 = 250, I = 5*10 = 50: 2*300 = 600 <= 3*300 = 900.
      {"side by side, small union", {15, 0, 24, 9}, false, true},
      // b 10x40 at x 18: U = 28*40 = 1120, I = 2*10 = 20: 2280 > 3*600 = 1800.
      {"tall b poking in", {18, 0, 27, 39}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LBS_Group* a = c.single_members ? group({cc(0, 0, 19, 9)})
                                    : group({cc(0, 0, 9, 9), cc(10, 0, 19, 9)});
    LBS_Group* b = c.single_members
                       ? group({cc(c.b[0], c.b[1], c.b[2], c.b[3])})
                       : group({cc(c.b[0], c.b[1], c.b[0], c.b[1]), cc(c.b[2], c.b[3], c.b[2], c.b[3])});
    EXPECT_EQ(lbs_pa_groups_compatible(a, b), c.expected);
    EXPECT_EQ(lbs_pa_groups_compatible(b, a), c.expected);
  }
}

TEST_F(GroupOverlap, MergeTakesTheLargerGroupsOrientationAndAddsTheSums) {
  LBS_Component* a1 = cc(0, 0, 9, 9);
  LBS_Group* a = group({a1}, ORIENT_NONE);
  LBS_Component* b1 = cc(5, 0, 30, 9);
  LBS_Component* b2 = cc(31, 0, 60, 9);
  LBS_Group* b = group({b1, b2}, ORIENT_HORIZONTAL);
  a->sq_sum_along = 3, b->sq_sum_along = 4;
  lbs_pa_merge_groups(ctx(), a, b);
  EXPECT_EQ(members(a), (std::vector<LBS_Region*>{a1, b1, b2}));
  EXPECT_EQ(a->orient, ORIENT_HORIZONTAL);
  EXPECT_EQ(a1->orient, ORIENT_HORIZONTAL);
  EXPECT_EQ(b2->parent, a);
  EXPECT_EQ(a->x1, 60);
  EXPECT_EQ(a->width, 61);
  EXPECT_EQ(a->child_count, 3u);
  EXPECT_EQ(a->sum_width, 10u + 26 + 30);
  EXPECT_EQ(a->sq_sum_along, 7u);
  EXPECT_EQ(ctx()->fl_group, b);  // b went back on the free list
}

TEST_F(GroupOverlap, MergeOfTwoUnorientedGroupsOrientsByTheLargersShape) {
  LBS_Group* a = group({cc(0, 0, 9, 39)}, ORIENT_NONE);
  LBS_Group* b = group({cc(0, 0, 5, 5)}, ORIENT_NONE);
  lbs_pa_merge_groups(ctx(), a, b);
  EXPECT_EQ(a->orient, ORIENT_VERTICAL);
  EXPECT_EQ(a->first_child->orient, ORIENT_VERTICAL);
  EXPECT_EQ(a->last_child->orient, ORIENT_VERTICAL);
}

// A paragraph of lines 9 thick (mean 9), box 0..99 x 0..59, with gaps
// between its lines where a group can lie without touching them.
class GroupFitsPara : public MergeGround {
 protected:
  LBS_Paragraph* nine_thick() {
    return para({line_box(0, 0, 99, 8), line_box(0, 25, 99, 33), line_box(0, 51, 99, 59)});
  }
};

TEST_F(GroupFitsPara, SharedAreaBelowFortyPercentConflicts) {
  LBS_Paragraph* p = nine_thick();
  struct Case {
    uint16_t x0;
    bool expected;
  };
  // A group 10 wide in the gap y 12..20 (9 high <= t): only the share decides.
  for (const Case& c : {Case{96, true}, Case{95, true}, Case{97, false}}) {
    SCOPED_TRACE(c.x0);
    // x0 95: 5/10 inside; 96: 4/10 = 40 %; 97: 3/10 = 30 %.
    LBS_Group* g = group({cc(c.x0, 12, static_cast<uint16_t>(c.x0 + 9), 20)});
    EXPECT_EQ(lbs_pa_group_fits_para(ctx(), p, g), c.expected);
  }
}

TEST_F(GroupFitsPara, ThicknessLimitIsFiveThirdsOfTheMeanInside) {
  LBS_Paragraph* p = nine_thick();
  // t = 5 * 9 / 3 = 15 for a group inside the paragraph.
  EXPECT_TRUE(lbs_pa_group_fits_para(ctx(), p, group({cc(40, 10, 50, 21)})));  // 12 high
  EXPECT_TRUE(lbs_pa_group_fits_para(ctx(), p, group({cc(40, 9, 50, 23)})));   // 15 high
  // 16 high (k = 1, so two lines are asked for): two bands of ink fit; one
  // glyph whose ink peaks where the line gap would be does not.
  std::vector<std::string> cross(16, "    ###    ");
  cross[7] = std::string(11, '#');
  lbs_test::Shape block(cross, 40, 9);
  lbs_test::Shape top(std::vector<std::string>(6, std::string(11, '#')), 40, 9);
  lbs_test::Shape bottom(std::vector<std::string>(6, std::string(11, '#')), 40, 19);
  for (lbs_test::Shape* s : {&block, &top, &bottom}) {
    s->cc()->region_class = CLASS_TEXT;
    s->cc()->pixel_count = 0;
    for (uint16_t r = 0; r < s->cc()->height; ++r)
      for (int i = 0; i <= s->cc()->row_runs[r].last; ++i)
        s->cc()->pixel_count += s->cc()->row_runs[r].runs[i].x1 - s->cc()->row_runs[r].runs[i].x0 + 1u;
  }
  EXPECT_FALSE(lbs_pa_group_fits_para(ctx(), p, group({block.cc()})));
  EXPECT_TRUE(lbs_pa_group_fits_para(ctx(), p, group({top.cc(), bottom.cc()})));
}

TEST_F(GroupFitsPara, LinesTouchedOrSwallowedDecideFirst) {
  LBS_Paragraph* p = nine_thick();
  EXPECT_TRUE(lbs_pa_group_fits_para(ctx(), p, group({cc(10, 5, 20, 50)})));  // touches lines
  // The paragraph inside a larger group: fits; a group three times larger
  // that does not hold it conflicts.
  EXPECT_TRUE(lbs_pa_group_fits_para(ctx(), p, group({cc(0, 0, 120, 70)})));
  EXPECT_FALSE(lbs_pa_group_fits_para(ctx(), p, group({cc(50, 34, 400, 300)})));
  // No shared rows: conflicts.
  EXPECT_FALSE(lbs_pa_group_fits_para(ctx(), p, group({cc(0, 61, 20, 70)})));
}

TEST_F(GroupFitsPara, TheUnforcedTestRejectsGroupsLongerThanALongParagraph) {
  ctx()->max_char_size = 52;
  // 100 along (> 52): a group 151 along conflicts, one 150 along goes on to
  // the forced test (it touches the first line, so it fits).
  LBS_Paragraph* p = nine_thick();
  EXPECT_FALSE(lbs_pa_group_fits_para_strict(ctx(), p, group({cc(0, 2, 150, 6)})));
  EXPECT_TRUE(lbs_pa_group_fits_para_strict(ctx(), p, group({cc(0, 2, 149, 6)})));
  EXPECT_TRUE(lbs_pa_group_fits_para(ctx(), p, group({cc(0, 2, 150, 6)})));
  // A short paragraph is judged by the forced test alone.
  ctx()->max_char_size = 120;
  EXPECT_TRUE(lbs_pa_group_fits_para_strict(ctx(), p, group({cc(0, 2, 150, 6)})));
}

class OverlapPass : public MergeGround {};

TEST_F(OverlapPass, AGroundWithoutGroupsIsDoneAtOnce) {
  put(cc(0, 0, 5, 5));
  EXPECT_EQ(lbs_pa_tlgrp_overlap(ctx(), &ground_, 1), LBS_OK);
  EXPECT_EQ(ground_.text_cc_count, 1u);
}

TEST_F(OverlapPass, OverlappingOneMemberGroupsAreMergedNotCut) {
  LBS_Group* a = group({cc(0, 0, 9, 9)});
  LBS_Group* b = group({cc(5, 5, 40, 30)});
  put(a);
  put(b);
  EXPECT_EQ(lbs_pa_tlgrp_overlap(ctx(), &ground_, 1), LBS_OK);
  ASSERT_EQ(items(ground_.text_groups), (std::vector<LBS_Region*>{a}));
  EXPECT_EQ(a->child_count, 2u);
  EXPECT_EQ(a->x1, 40);
  EXPECT_EQ(a->y1, 30);
}

TEST_F(OverlapPass, AGroupInsideAnotherIsMergedIntoIt) {
  LBS_Group* inner = group({cc(12, 2, 14, 6), cc(16, 2, 18, 6)});
  LBS_Group* outer = group({cc(0, 0, 9, 9), cc(10, 0, 29, 9)});
  put(inner);
  put(outer);
  EXPECT_EQ(lbs_pa_tlgrp_overlap(ctx(), &ground_, 1), LBS_OK);
  ASSERT_EQ(ground_.text_groups.head, ground_.text_groups.tail);
  EXPECT_EQ(static_cast<LBS_Group*>(ground_.text_groups.head)->child_count, 4u);
}

TEST_F(OverlapPass, LooseComponentsOnAGroupBecomeItsMembers) {
  LBS_Group* g = group({cc(0, 10, 9, 19), cc(12, 10, 21, 19)});
  put(g);
  LBS_Component* above = cc(0, 0, 4, 4);  // ends above the group: the walk stops there
  LBS_Component* on = cc(8, 15, 13, 22);
  put(above);
  put(on);
  EXPECT_EQ(lbs_pa_tlgrp_overlap(ctx(), &ground_, 1), LBS_OK);
  EXPECT_EQ(on->parent, g);
  EXPECT_EQ(g->last_child, on);
  EXPECT_EQ(g->y1, 22);
  EXPECT_EQ(g->child_count, 3u);
  EXPECT_EQ(items(ground_.text_ccs), (std::vector<LBS_Region*>{above}));
  EXPECT_EQ(ground_.text_cc_count, 1u);
}

TEST_F(OverlapPass, AGroupGrownTallIsTurnedVerticalOnlyWhenWideEnough) {
  struct Case {
    uint32_t min_char_size;
    uint8_t expected;
  };
  for (const Case& c : {Case{2, ORIENT_VERTICAL}, Case{4, ORIENT_HORIZONTAL}}) {
    SCOPED_TRACE(c.min_char_size);
    ground_ = {};
    ctx()->min_char_size = c.min_char_size;
    LBS_Group* g = group({cc(0, 0, 9, 9)});
    put(g);
    put(cc(0, 9, 9, 49));
    EXPECT_EQ(lbs_pa_tlgrp_overlap(ctx(), &ground_, 1), LBS_OK);
    EXPECT_EQ(g->height, 50);
    EXPECT_EQ(g->orient, c.expected);
  }
}

TEST_F(OverlapPass, AGroupLyingOnAParagraphsLineIsMergedIntoTheParagraph) {
  LBS_TextLine* l = line_box(0, 0, 99, 9);
  LBS_Paragraph* p = para({l, line_box(0, 20, 99, 29)});
  put(p);
  LBS_Group* g = group({cc(40, 1, 45, 8), cc(47, 1, 52, 8)});
  put(g);
  EXPECT_EQ(lbs_pa_tlgrp_overlap(ctx(), &ground_, 1), LBS_OK);
  EXPECT_EQ(ground_.text_groups.head, nullptr);
  EXPECT_EQ(g->parent, l);
}

TEST_F(OverlapPass, AParagraphAGroupConflictsWithIsCutAroundTheGroup) {
  // The group lies in the gap between the first two lines with only 30 % of
  // its area inside the paragraph: it does not fit, so the paragraph is cut
  // at the gaps around it and the group stays a group.
  LBS_TextLine* l1 = line_box(0, 0, 99, 8);
  LBS_TextLine* l2 = line_box(0, 25, 99, 33);
  LBS_TextLine* l3 = line_box(0, 51, 99, 59);
  LBS_Paragraph* p = para({l1, l2, l3});
  put(p);
  LBS_Group* g = group({cc(97, 12, 101, 20), cc(102, 12, 106, 20)});
  put(g);
  ASSERT_FALSE(lbs_pa_group_fits_para(ctx(), p, g));
  EXPECT_EQ(lbs_pa_tlgrp_overlap(ctx(), &ground_, 1), LBS_OK);
  EXPECT_EQ(items(ground_.text_groups), (std::vector<LBS_Region*>{g}));
  uint32_t lines = 0;
  for (LBS_Region* at : items(ground_.text_rgns)) {
    EXPECT_NE(at, p);
    lines += static_cast<LBS_Paragraph*>(at)->child_count;
    EXPECT_FALSE(at->x0 <= g->x1 && g->x0 <= at->x1 && at->y0 <= g->y1 && g->y0 <= at->y1);
  }
  EXPECT_EQ(lines, 3u);
  EXPECT_NE(l1->parent, l2->parent);
}

}  // namespace
