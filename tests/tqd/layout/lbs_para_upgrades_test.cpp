// Text-line consolidation inside a paragraph and the shape rules that keep a
// group from becoming a paragraph.
#include <gtest/gtest.h>

#include "tests/tqd/layout/lbs_merge_fixture.h"
#include "tqd/layout/lbs_para_upgrades.h"
#include "tqd/layout/lbs_records.h"

namespace {

using lbs_test::MergeGround;
using lbs_test::items;
using lbs_test::members;

// Checks how neighbouring lines of a paragraph are joined into one, and which groups the shape
// rules turn into vertical paragraphs or leave alone. The tests build components, groups or lines
// with the helpers of MergeGround, run the pass in question and read back parent links, sums and
// ground lists. The consolidation gets its paragraph as an argument, while the upgrade passes look
// for their regions on ground_, so a region has to be put there before the call.
class Consolidate : public MergeGround {};

TEST_F(Consolidate, LinesSideBySideJoinWhenCloseAndLevelEnough) {
  struct Case {
    const char* what;
    uint16_t second[4];
    bool joined;
  };
  // The first line is x 0..49, y 0..9 (10 thick).
  const Case cases[] = {
      {"25 apart along", {75, 0, 99, 9}, true},    // 25 <= 30
      {"31 apart along", {81, 0, 99, 9}, false},   // 31 > 30
      {"shares 7 of 10 rows", {60, 3, 99, 12}, true},
      {"shares 6 of 10 rows", {60, 4, 99, 13}, false},  // 700 > 600
      {"inside the first", {10, 2, 20, 7}, true},
      {"no shared rows", {0, 10, 49, 19}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LBS_TextLine* a = line_box(0, 0, 49, 9);
    LBS_TextLine* b = line_box(c.second[0], c.second[1], c.second[2], c.second[3]);
    LBS_Paragraph* p = para({a, b});
    // Joining rewrites the sums, so the old value is taken before the call; a rejected pair must
    // leave it unchanged.
    const uint32_t width_sum = p->sum_width;
    lbs_para_consolidate_paralines(ctx(), p);
    if (!c.joined) {
      EXPECT_EQ(p->child_count, 2u);
      EXPECT_EQ(p->sum_width, width_sum);
      continue;
    }
    ASSERT_EQ(p->child_count, 1u);
    LBS_TextLine* kept = static_cast<LBS_TextLine*>(p->first_child);
    EXPECT_EQ(kept->child_count, 2u);
    EXPECT_EQ(kept->x1, std::max<uint16_t>(49, c.second[2]));
    EXPECT_EQ(kept->line_thickness, kept->y1 - kept->y0 + 1);
    EXPECT_EQ(kept->line_centre, (kept->y0 + kept->y1) / 2);
    EXPECT_EQ(p->sum_width, kept->width);
    EXPECT_EQ(p->sum_height, kept->height);
    EXPECT_EQ(p->sum_line_thickness, kept->line_thickness);
  }
}

TEST_F(Consolidate, AJoinedLineKeepsTheLinesInOrderOfTheirEnds) {
  LBS_TextLine* a = line_box(0, 0, 49, 9);
  LBS_TextLine* b = line_box(60, 4, 99, 15);   // ends at 15, shares 6 of 12 with a: apart
  LBS_TextLine* c = line_box(0, 30, 49, 39);
  LBS_TextLine* d = line_box(55, 2, 58, 17);   // joins a (inside along reach) and ends at 17
  LBS_Paragraph* p = para({a, b, c, d});
  lbs_pa_consolidate_paragraphs(ctx(), &ground_);  // empty ground: nothing happens
  // The line made from a and d ends at 17, past b's 15. If it kept a's place it would stand before
  // b with the larger end, so the join has to restore the order.
  lbs_para_consolidate_paralines(ctx(), p);
  std::vector<uint16_t> ends;
  for (LBS_Region* at : members(p)) ends.push_back(static_cast<LBS_TextLine*>(at)->across1);
  EXPECT_TRUE(std::is_sorted(ends.begin(), ends.end()));
  // At least one join is demanded. Whether b follows is left open: its rows 4..15 lie wholly
  // inside the joined line's 0..17.
  EXPECT_LT(p->child_count, 4u);
}

class GroupUpgrade : public MergeGround {};

TEST_F(GroupUpgrade, GroupsWhoseMembersDoNotReadAcrossStayGroups) {
  struct Case {
    const char* what;
    uint16_t w, h;
    bool solid;
  };
  // The figure in brackets is width over height in percent: 6 * 100 / 16 = 37 is refused here,
  // while the 35 of a 5 x 14 member is accepted further down. The solid members have the accepted
  // 5 x 16 shape, so their solidity alone holds the group back.
  const Case cases[] = {
      {"members 6 x 16 (37)", 6, 16, false},
      {"solid members", 5, 16, true},
      {"members too narrow", 4, 16, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ground_ = {};
    LBS_Group* g = group({cc(0, 0, c.w - 1, c.h - 1, 0, c.solid),
                          cc(10, 0, 10 + c.w - 1, c.h - 1, 0, c.solid),
                          cc(20, 0, 20 + c.w - 1, c.h - 1, 0, c.solid)});
    put(g);
    EXPECT_EQ(lbs_group_upgrade_to_para(ctx(), &ground_), LBS_OK);
    EXPECT_EQ(items(ground_.text_groups), (std::vector<LBS_Region*>{g}));
    EXPECT_EQ(ground_.text_rgns.head, nullptr);
  }
}

TEST_F(GroupUpgrade, LongHorizontalGroupsStayGroups) {
  // r = 300: a horizontal group that long stays, whatever its members.
  LBS_Group* g = group({cc(0, 0, 4, 15), cc(43, 0, 47, 15)});
  put(g);
  EXPECT_EQ(lbs_group_upgrade_to_para(ctx(), &ground_), LBS_OK);
  EXPECT_EQ(items(ground_.text_groups), (std::vector<LBS_Region*>{g}));
}

TEST_F(GroupUpgrade, TwoLineParagraphShortAlongStaysAParagraph) {
  LBS_Paragraph* p = para({line_box(0, 0, 9, 5), line_box(0, 8, 9, 13)});
  put(p);
  EXPECT_EQ(lbs_para_upgrade_to_group(ctx(), &ground_), LBS_OK);
  EXPECT_EQ(items(ground_.text_rgns), (std::vector<LBS_Region*>{p}));
  EXPECT_EQ(p->child_count, 2u);
}

TEST_F(GroupUpgrade, GroupsOfTallCharactersBecomeVerticalParagraphs) {
  struct Case {
    const char* what;
    uint16_t h0;  // the first member's height; the others are 16 high
  };
  for (const Case& c : {Case{"three 5 x 16 members (31)", 16}, Case{"one 5 x 14 member (35)", 14}}) {
    SCOPED_TRACE(c.what);
    ground_ = {};
    LBS_Component* m0 = cc(0, 0, 4, static_cast<uint16_t>(c.h0 - 1));
    LBS_Component* m1 = cc(10, 0, 14, 15);
    LBS_Component* m2 = cc(20, 0, 24, 15);
    LBS_Group* g = group({m0, m1, m2});
    put(g);
    ASSERT_EQ(lbs_group_upgrade_to_para(ctx(), &ground_), LBS_OK);
    EXPECT_EQ(ground_.text_groups.head, nullptr);
    ASSERT_NE(ground_.text_rgns.head, nullptr);
    auto* p = static_cast<LBS_Paragraph*>(ground_.text_rgns.head);
    EXPECT_EQ(p->orient, ORIENT_VERTICAL);
    // Read vertically, members standing side by side are separate lines, so three members give
    // three lines.
    EXPECT_EQ(p->child_count, 3u);
    for (LBS_Component* m : {m0, m1, m2}) {
      EXPECT_EQ(m->orient, ORIENT_VERTICAL);
      EXPECT_EQ(m->parent->parent->parent, p);
    }
    EXPECT_EQ(m0->parent, g);  // the group keeps its first member
  }
}

}  // namespace
