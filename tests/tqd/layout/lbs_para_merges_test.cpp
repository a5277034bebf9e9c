// Paragraph merges: which text line of a paragraph takes a group, and how
// a group's components spread into the paragraph's existing groups.
#include <gtest/gtest.h>

#include "tests/tqd/layout/lbs_merge_fixture.h"
#include "tqd/layout/lbs_para_merges.h"
#include "tqd/layout/lbs_records.h"

namespace {

using lbs_test::MergeGround;
using lbs_test::items;
using lbs_test::members;

class AddGroupToPara : public MergeGround {};

TEST_F(AddGroupToPara, AGroupInsideALineJoinsItAsItsLastMember) {
  LBS_TextLine* l = line_box(0, 0, 99, 9);
  LBS_Paragraph* p = para({line_box(0, 20, 99, 29), l});
  LBS_Group* g = group({cc(40, 0, 50, 9)});
  EXPECT_EQ(lbs_pa_add_group_to_para(ctx(), p, g), LBS_OK);
  EXPECT_EQ(g->parent, l);
  EXPECT_EQ(l->last_child, g);
  EXPECT_EQ(l->child_count, 2u);
  EXPECT_EQ(l->sum_width, 100u + 11);
  EXPECT_EQ(p->sum_width, 200u);  // the line's box did not change
}

TEST_F(AddGroupToPara, ThicknessRuleTakesANearbyGroupUpToFourFifthsOfTheLine) {
  struct Case {
    const char* what;
    uint16_t y0, y1;
    bool joins;
  };
  // The line is 8 thick (y 10..17), q = 2.
  const Case cases[] = {
      {"9 thick within a quarter", 9, 17, true},     // 72 < 80
      {"10 thick", 9, 18, false},                    // 80 < 80 is false
      {"9 thick too far up", 7, 15, false},          // 7 < 10 - 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LBS_TextLine* l = line_box(0, 10, 49, 17);
    LBS_Paragraph* p = para({l});
    LBS_Group* g = group({cc(60, c.y0, 70, c.y1)});
    lbs_pa_add_group_to_para(ctx(), p, g);
    EXPECT_EQ(l->child_count, c.joins ? 2u : 1u);
    if (c.joins) {
      EXPECT_EQ(l->x1, 70);
      EXPECT_EQ(l->along1, 70);
      EXPECT_EQ(p->x1, 70);
      EXPECT_EQ(p->width, 71);
      EXPECT_EQ(p->sum_width, 71u);
      EXPECT_EQ(l->line_thickness, 8);  // kept as it was
    }
  }
}

TEST_F(AddGroupToPara, GroupsTwoMeanThicknessesAwayAlongTheLineArePassedOver) {
  struct Case {
    uint16_t gap;  // from the group's end to the line's start
    bool joins;
  };
  // Mean line thickness 10: 19^2 = 361 < 400 may join, 20^2 = 400 may not.
  for (const Case& c : {Case{19, true}, Case{20, false}}) {
    SCOPED_TRACE(c.gap);
    LBS_TextLine* l = line_box(100, 10, 149, 19);
    LBS_Paragraph* p = para({l});
    const uint16_t end = static_cast<uint16_t>(100 - c.gap);
    LBS_Group* g = group({cc(static_cast<uint16_t>(end - 9), 10, end, 19)});
    lbs_pa_add_group_to_para(ctx(), p, g);
    EXPECT_EQ(l->child_count, c.joins ? 2u : 1u);
  }
}

TEST_F(AddGroupToPara, TheLineWhoseEndGrewMovesForwardInOrder) {
  LBS_TextLine* first = line_box(0, 0, 49, 9);
  LBS_TextLine* second = line_box(60, 1, 99, 10);
  LBS_Paragraph* p = para({first, second});
  ASSERT_EQ(members(p), (std::vector<LBS_Region*>{first, second}));
  // Passed over by `second` (too far along), taken by `first`, which then
  // ends at 11, after `second`.
  LBS_Group* g = group({cc(20, 3, 30, 11)});
  EXPECT_EQ(lbs_pa_add_group_to_para(ctx(), p, g), LBS_OK);
  EXPECT_EQ(g->parent, first);
  EXPECT_EQ(first->across1, 11);
  EXPECT_EQ(members(p), (std::vector<LBS_Region*>{second, first}));
  EXPECT_EQ(p->last_child, first);
  EXPECT_EQ(second->prev, nullptr);
}

TEST_F(AddGroupToPara, AGroupWhoseComponentsAllLieInExistingGroupsDisappears) {
  LBS_Group* top = group({cc(0, 0, 49, 9)});
  LBS_Group* bottom = group({cc(0, 20, 49, 29)});
  LBS_Paragraph* p = para({line({top}), line({bottom})});
  LBS_Component* a = cc(5, 2, 8, 7);
  LBS_Component* b = cc(5, 22, 8, 27);
  LBS_Group* g = group({a, b});  // spans both lines: no line takes it whole
  EXPECT_EQ(lbs_pa_add_group_to_para(ctx(), p, g), LBS_OK);
  EXPECT_EQ(g->first_child, nullptr);
  EXPECT_EQ(a->parent, top);
  EXPECT_EQ(b->parent, bottom);
  EXPECT_EQ(top->child_count, 2u);
  EXPECT_EQ(bottom->last_child, b);
}

class MergeParaGroup : public MergeGround {};

TEST_F(MergeParaGroup, ATinyParagraphInsideALargeGroupIsRebuiltAroundTheGroup) {
  struct Case {
    uint16_t p_w, p_h;  // the paragraph's one line
    bool rebuilt;
  };
  // The group is 100 x 100: 99 * 100 < 10,000 rebuilds, 100 * 100 does not.
  for (const Case& c : {Case{9, 11, true}, Case{10, 10, false}}) {
    SCOPED_TRACE(c.p_w);
    ground_ = {};
    LBS_Component* inner = cc(40, 40, static_cast<uint16_t>(40 + c.p_w - 1),
                              static_cast<uint16_t>(40 + c.p_h - 1));
    LBS_Paragraph* p = para({line({group({inner})})});
    LBS_Group* g = group({cc(0, 0, 30, 99), cc(60, 0, 99, 99)});
    ASSERT_EQ(lbs_pa_merge_para_group(ctx(), &ground_, p, g, 1), LBS_OK);
    if (c.rebuilt) {
      ASSERT_EQ(p->child_count, 1u);
      LBS_Group* only_line = static_cast<LBS_Group*>(p->first_child);
      EXPECT_EQ(only_line->first_child, g);
      EXPECT_EQ(g->child_count, 3u);
      EXPECT_EQ(inner->parent, g);
      EXPECT_EQ(p->x0, 0);
      EXPECT_EQ(p->y1, 99);
      EXPECT_EQ(p->sum_line_thickness, 100u);
    } else {
      EXPECT_EQ(p->child_count, 2u);  // the group became a line of its own
      EXPECT_EQ(inner->parent->parent->parent, p);
      EXPECT_EQ(g->parent->parent, p);
    }
  }
}

TEST_F(MergeParaGroup, AGroupEmptiedWithoutReleaseWaitsOnTheGroundForTheCleanUp) {
  LBS_Group* host = group({cc(0, 0, 40, 9)});
  LBS_Paragraph* p = para({line({host})});
  LBS_Component* a = cc(2, 2, 5, 7);
  LBS_Component* b = cc(8, 2, 11, 7);
  LBS_Group* g = group({a, b}, ORIENT_VERTICAL);  // the other direction
  ASSERT_EQ(lbs_pa_merge_para_group(ctx(), &ground_, p, g, 0), LBS_OK);
  EXPECT_EQ(items(ground_.text_groups), (std::vector<LBS_Region*>{g}));
  EXPECT_TRUE(g->flags & FREE_PENDING);
  EXPECT_EQ(g->parent, p);
  EXPECT_EQ(g->orient, ORIENT_HORIZONTAL);
  // Each component became a group of its own in the line holding it.
  EXPECT_EQ(a->parent->parent, host->parent);
  EXPECT_EQ(b->parent->parent, host->parent);
  EXPECT_EQ(static_cast<LBS_Group*>(host->parent)->child_count, 3u);
}

TEST_F(MergeParaGroup, AVerticalParagraphMergedIntoAHorizontalOneIsTakenApartByComponent) {
  LBS_Paragraph* a = para({line_box(0, 0, 99, 9), line_box(0, 30, 99, 39)});
  LBS_Component* c1 = cc(100, 0, 107, 8, ORIENT_VERTICAL);
  LBS_Component* c2 = cc(100, 12, 107, 20, ORIENT_VERTICAL);
  LBS_Component* c3 = cc(100, 31, 107, 38, ORIENT_VERTICAL);
  LBS_Paragraph* b = para({line({group({c1, c2, c3}, ORIENT_VERTICAL)}, ORIENT_VERTICAL)},
                          ORIENT_VERTICAL);
  ASSERT_EQ(lbs_pa_merge_paragraphs(ctx(), a, b), LBS_OK);
  EXPECT_EQ(b->first_child, nullptr);
  for (LBS_Component* c : {c1, c2, c3}) {
    auto* single = static_cast<LBS_Group*>(c->parent);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->child_count, 1u);
    EXPECT_EQ(single->orient, ORIENT_HORIZONTAL);
    EXPECT_EQ(c->orient, ORIENT_HORIZONTAL);
    EXPECT_EQ(single->parent->parent, a);
  }
  // Beside the first and the last line they join them; between the lines
  // the middle one becomes a line of its own.
  EXPECT_EQ(a->child_count, 3u);
  EXPECT_EQ(c1->parent->parent, a->first_child);
  EXPECT_EQ(c2->parent->parent, members(a)[1]);
  EXPECT_EQ(c3->parent->parent, a->last_child);
  EXPECT_EQ(a->x1, 107);
}

}  // namespace
