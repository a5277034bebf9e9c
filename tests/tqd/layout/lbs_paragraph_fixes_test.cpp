// Paragraphs taken back to groups: noisy, small and thin paragraphs, the
// two conversions and the broken-rule test.
#include "tests/tqd/layout/lbs_fix_fixture.h"
#include "tqd/layout/lbs_paragraph_fixes.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"

namespace {

using lbs_fix_test::Fixture;
using lbs_fix_test::items;
using lbs_fix_test::members;

// Checks the passes that take a doubtful paragraph apart and file what is left as text, picture,
// rule or speck, along with the conversion and the thin-group test by themselves. A test builds a
// paragraph, puts it on ground_, runs one pass and then looks at which list holds the result. The
// conversion dissolves the lines into one group, gives that group and its members the new class
// and hands the emptied paragraph record to the arena's free list. Rule classes go to the lists in
// clfy_ when with_rule_lists has been called, and otherwise to the ground's non-text regions.
class ParagraphFixes : public Fixture {
 protected:
  // A paragraph of `lines` lines 8 high, 16 apart; the first `regular`
  // run the whole width (x 0..199), the others only x 0..19.
  LBS_Paragraph* lines_paragraph(uint32_t lines, uint32_t regular) {
    paragraphs_.emplace_back();
    LBS_Paragraph* p = &paragraphs_.back();
    *p = {};
    p->kind = KIND_PARAGRAPH;
    p->region_class = CLASS_TEXT;
    p->orient = ORIENT_HORIZONTAL;
    for (uint32_t i = 0; i < lines; ++i) {
      const auto y = static_cast<uint16_t>(16 * i);
      const uint16_t x1 = i < regular ? 199 : 19;
      adopt(p, line({group({cc(0, y, x1, static_cast<uint16_t>(y + 7), CLASS_TEXT, 100)})}));
    }
    // The reading box comes from the finished paragraph, so it is taken after the last line has
    // been adopted.
    reading_box(p, ORIENT_HORIZONTAL, &p->along0, &p->across0, &p->along1, &p->across1);
    // The paragraph is already on the ground when it is returned. The group from dashes() is not,
    // so callers of that one wrap it in a paragraph and add it themselves.
    lbs_ground_add_rgn(&ground_, p);
    return p;
  }
  // Dashes 2 high and `length` long along x from 10, alternating rows 0..1
  // and 2..3 so the group is 4 high.
  LBS_Group* dashes(uint32_t count, uint16_t length, uint32_t pixels = 0) {
    groups_.emplace_back();
    LBS_Group* g = &groups_.back();
    *g = {};
    g->kind = KIND_GROUP;
    g->region_class = CLASS_TEXT;
    g->orient = ORIENT_HORIZONTAL;
    for (uint32_t i = 0; i < count; ++i) {
      // Two white columns part the dashes: three of length 10 cover 10..19, 22..31 and 34..43.
      const auto x = static_cast<uint16_t>(10 + i * (length + 2));
      const auto y = static_cast<uint16_t>(i % 2 ? 2 : 0);
      LBS_Component* d = cc(x, y, static_cast<uint16_t>(x + length - 1), static_cast<uint16_t>(y + 1),
                            CLASS_TEXT, pixels);
      // One run for each of the two rows. A stroke with a third run counts as broken in the test
      // of thin lines.
      d->run_count = 2;
      d->orient = ORIENT_HORIZONTAL;
      adopt(g, d);
    }
    return g;
  }
};

TEST_F(ParagraphFixes, NoisyParagraphsNeedHalfTheirLinesRegularUpToFour) {
  struct Case {
    uint32_t lines, regular;
    // The number of regular lines needed is half the lines rounded up, but never above 4: 3 lines
    // need 2, 7 and 8 need 4, and 12 still need 4 and not 6.
    bool picture;
  } cases[] = {{7, 3, true}, {7, 4, false}, {8, 3, true}, {8, 4, false},
               {3, 1, true}, {3, 2, false}, {12, 4, false}};
  // The regularity of the lines counts only on a noisy page; with set_noise(1), further down, even
  // a paragraph without one regular line stays text.
  set_noise(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines * 100 + c.regular);
    ground_ = {};
    LBS_Paragraph* p = lines_paragraph(c.lines, c.regular);
    EXPECT_EQ(lbs_pa_fix_remove_shonky_paragraphs(ctx(), &ground_), LBS_OK);
    if (c.picture) {
      EXPECT_TRUE(items(ground_.text_rgns).empty());
      ASSERT_EQ(items(ground_.nontext_rgns).size(), 1u);
      LBS_Region* g = ground_.nontext_rgns.head;
      EXPECT_EQ(g->kind, KIND_GROUP);
      EXPECT_EQ(g->region_class, CLASS_PICTURE);
      // Each line was built with one component, so the single group must hold as many members as
      // there were lines.
      EXPECT_EQ(members(g).size(), c.lines);
      EXPECT_EQ(members(g).front()->region_class, CLASS_PICTURE);
      // The emptied paragraph is at the head of the arena's free list, ready for reuse, so p must
      // not be read as a live paragraph after the pass.
      EXPECT_EQ(arena_->fl_para, static_cast<LBS_Region*>(p));
    } else {
      EXPECT_EQ(items(ground_.text_rgns), (std::vector<LBS_Region*>{p}));
    }
  }
}

TEST_F(ParagraphFixes, IrregularParagraphsStayTextWithoutNoise) {
  set_noise(1);  // 100, at most 150
  LBS_Paragraph* p = lines_paragraph(4, 0);
  EXPECT_EQ(lbs_pa_fix_remove_shonky_paragraphs(ctx(), &ground_), LBS_OK);
  EXPECT_EQ(items(ground_.text_rgns), (std::vector<LBS_Region*>{p}));
}

TEST_F(ParagraphFixes, MovingAParagraphDissolvesItsLinesIntoOneGroup) {
  LBS_Component* a = cc(0, 0, 9, 9);
  LBS_Component* b = cc(20, 0, 29, 9);
  LBS_Component* c = cc(0, 20, 9, 29);
  LBS_Group* first = group({a, b});
  LBS_Group* second = group({c});
  LBS_TextLine* l1 = line({first});
  LBS_TextLine* l2 = line({second});
  LBS_Paragraph* p = paragraph({l1, l2});
  lbs_ground_add_rgn(&ground_, p);
  with_rule_lists();
  LBS_Group* g = lbs_fix_move_pa_to_grp(ctx(), &ground_, p, CLASS_HRULE);
  // The first line's group is reused as the result and not copied. Pointers to it stay good, while
  // the second group is emptied into it and lands on the free list.
  ASSERT_EQ(g, first);
  EXPECT_EQ(members(g), (std::vector<LBS_Region*>{a, b, c}));
  EXPECT_EQ(c->parent, g);
  EXPECT_EQ(g->parent, nullptr);
  EXPECT_EQ(g->child_count, 3u);
  // The sum adds the member widths, 10 + 10 + 10, and so differs from a box width: the box runs
  // over x 0..29 only by virtue of a and b, with c below a.
  EXPECT_EQ(g->sum_width, 30u);
  EXPECT_EQ(g->y1, 29);
  EXPECT_EQ(g->height, 30);
  EXPECT_EQ(g->region_class, CLASS_HRULE);
  EXPECT_EQ(c->region_class, CLASS_HRULE);
  EXPECT_EQ(items(clfy_.hrules), (std::vector<LBS_Region*>{g}));
  EXPECT_TRUE(items(ground_.text_rgns).empty());
  EXPECT_EQ(p->first_child, nullptr);
  EXPECT_EQ(arena_->fl_para, static_cast<LBS_Region*>(p));
  EXPECT_EQ(arena_->fl_group, static_cast<LBS_Region*>(second));
}

TEST_F(ParagraphFixes, GroupsGoToTheListOfTheirClass) {
  struct Case {
    uint8_t cls;
    bool rule_lists;
    // The target list lives either in the ground or in the rule lists, so each case picks it
    // through a function that is given both.
    LBS_RegionList* (*list)(LBS_Ground*, LBS_ClfyInfo*);
  } cases[] = {
      {CLASS_TEXT, true, [](LBS_Ground* g, LBS_ClfyInfo*) { return &g->text_groups; }},
      {CLASS_VRULE, true, [](LBS_Ground*, LBS_ClfyInfo* c) { return &c->vrules; }},
      {CLASS_VRULE, false, [](LBS_Ground* g, LBS_ClfyInfo*) { return &g->nontext_rgns; }},
      {CLASS_TOO_SMALL, true, [](LBS_Ground* g, LBS_ClfyInfo*) { return &g->nontext_rgns; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls);
    ground_ = {};
    // Cleared before with_rule_lists runs, so that a case starts with empty rule lists and the
    // third case starts without any.
    clfy_ = {};
    if (c.rule_lists) with_rule_lists();
    LBS_Paragraph* p = one_line({cc(0, 0, 9, 9)});
    lbs_ground_add_rgn(&ground_, p);
    LBS_Group* g = lbs_fix_move_pa_to_grp(ctx(), &ground_, p, c.cls);
    EXPECT_EQ(items(*c.list(&ground_, &clfy_)), (std::vector<LBS_Region*>{g}));
    // The group belongs to the ground even when the list that holds it is one of the rule lists in
    // clfy_.
    EXPECT_EQ(g->ground, &ground_);
  }
}

TEST_F(ParagraphFixes, ANarrowWordOfOneBandBecomesAGroup) {
  LBS_Paragraph* word = one_line({cc(0, 0, 19, 13)});
  lbs_ground_add_rgn(&ground_, word);
  // The box is 21 wide, x 100..120, against 20 for the word above, at the same height of 14. It
  // holds two components and stays a paragraph.
  LBS_Paragraph* two = one_line({cc(100, 0, 109, 13), cc(111, 0, 120, 13)});
  lbs_ground_add_rgn(&ground_, two);
  LBS_Paragraph* long_line = one_line({cc(200, 0, 299, 13)});
  lbs_ground_add_rgn(&ground_, long_line);
  EXPECT_EQ(lbs_pa_decompose_small_paragraphs(ctx(), &ground_), LBS_OK);
  EXPECT_EQ(items(ground_.text_rgns), (std::vector<LBS_Region*>{two, long_line}));
  ASSERT_EQ(items(ground_.text_groups).size(), 1u);
  EXPECT_EQ(ground_.text_groups.head->x1, 19);
  EXPECT_EQ(ground_.text_groups.head->region_class, CLASS_TEXT);
}

TEST_F(ParagraphFixes, ANarrowParagraphOfTwoBandsStays) {
  // As narrow as the word that is taken apart, but the white rows 8..11 divide it into two bands.
  LBS_Paragraph* p = paragraph({line({group({cc(0, 0, 19, 7)})}), line({group({cc(0, 12, 19, 19)})})});
  lbs_ground_add_rgn(&ground_, p);
  EXPECT_EQ(lbs_pa_decompose_small_paragraphs(ctx(), &ground_), LBS_OK);
  EXPECT_EQ(items(ground_.text_rgns), (std::vector<LBS_Region*>{p}));
}

TEST_F(ParagraphFixes, AParagraphLowerThanACharacterBecomesASpeck) {
  // The box is 50 wide and only 3 high.
  LBS_Paragraph* p = one_line({cc(0, 0, 49, 2)});
  lbs_ground_add_rgn(&ground_, p);
  EXPECT_EQ(lbs_pa_fix_remove_thin_line_paragraphs(ctx(), &ground_), LBS_OK);
  ASSERT_EQ(items(ground_.nontext_rgns).size(), 1u);
  EXPECT_EQ(ground_.nontext_rgns.head->region_class, CLASS_TOO_SMALL);
  EXPECT_TRUE(items(ground_.text_rgns).empty());
}

TEST_F(ParagraphFixes, AParagraphOfManyDashesIsABrokenRule) {
  with_rule_lists();
  LBS_Group* g = dashes(13, 6);  // x 10..113, 4 high
  LBS_Paragraph* p = paragraph({line({g})});
  lbs_ground_add_rgn(&ground_, p);
  EXPECT_EQ(lbs_pa_fix_remove_thin_line_paragraphs(ctx(), &ground_), LBS_OK);
  // The very group that was inside the paragraph ends up on the rule list; no new record is made
  // for the rule.
  EXPECT_EQ(items(clfy_.hrules), (std::vector<LBS_Region*>{g}));
  EXPECT_EQ(g->region_class, CLASS_HRULE);
}

TEST_F(ParagraphFixes, AThinLineOfStrokesIsARuleUnlessAStrokeIsBroken) {
  for (bool broken : {false, true}) {
    SCOPED_TRACE(broken);
    ground_ = {};
    // A stroke is 10 x 2 = 20 pixels of box, and 16 of them set make the 80%.
    LBS_Group* g = dashes(3, 10, 16);  // 80% ink, five times as long as high
    // One broken stroke out of three is enough to keep the whole paragraph as text.
    if (broken) static_cast<LBS_Component*>(g->last_child)->run_count = 3;
    LBS_TextLine* l = line({g});
    // The thickness is set by hand because the staggered dashes make the group 4 high. At 3 the
    // line may become a rule; at 4, with the same strokes, the next test shows the paragraph
    // staying.
    l->line_thickness = 3;
    LBS_Paragraph* p = paragraph({l});
    lbs_ground_add_rgn(&ground_, p);
    EXPECT_EQ(lbs_pa_fix_remove_thin_line_paragraphs(ctx(), &ground_), LBS_OK);
    if (broken) {
      EXPECT_EQ(items(ground_.text_rgns), (std::vector<LBS_Region*>{p}));
    } else {
      ASSERT_EQ(items(ground_.nontext_rgns).size(), 1u);
      // Rule lists were not set up here, so the rule is found among the non-text regions and is
      // known by its class.
      EXPECT_EQ(ground_.nontext_rgns.head->region_class, CLASS_HRULE);
    }
  }
}

TEST_F(ParagraphFixes, AThickLineKeepsTheParagraph) {
  LBS_Group* g = dashes(3, 10, 16);
  LBS_TextLine* l = line({g});
  l->line_thickness = 4;
  LBS_Paragraph* p = paragraph({l});
  lbs_ground_add_rgn(&ground_, p);
  EXPECT_EQ(lbs_pa_fix_remove_thin_line_paragraphs(ctx(), &ground_), LBS_OK);
  EXPECT_EQ(items(ground_.text_rgns), (std::vector<LBS_Region*>{p}));
}

TEST_F(ParagraphFixes, ThinLineGroupNeedsManyMembersLengthAndThinness) {
  struct Case {
    const char* name;
    uint32_t count;
    uint16_t length;
    bool answer;
  } cases[] = {
      {"thirteen dashes over 78 pixels", 13, 6, true},
      {"twelve members are too few", 12, 7, false},
      {"too short", 13, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LBS_Group* g = dashes(c.count, c.length);
    EXPECT_EQ(lbs_fix_is_thin_line_group(ctx(), g), c.answer);
    EXPECT_EQ(g->orient, ORIENT_HORIZONTAL);
  }
  LBS_Group* none = dashes(13, 6);
  // The same dashes pass with an orientation. Without one there is no direction to measure along,
  // and the answer is no.
  none->orient = ORIENT_NONE;
  EXPECT_FALSE(lbs_fix_is_thin_line_group(ctx(), none));
}

TEST_F(ParagraphFixes, AGroupAgainstItsOrientationIsTestedTurned) {
  // 5 wide and 65 high, marked horizontal: tested as vertical, answer 0.
  groups_.emplace_back();
  LBS_Group* short_one = &groups_.back();
  *short_one = {};
  short_one->kind = KIND_GROUP;
  short_one->orient = ORIENT_HORIZONTAL;
  // Thirteen touching squares of 5 x 5; the last covers rows 60..64.
  for (uint16_t i = 0; i < 13; ++i) {
    LBS_Component* d = cc(0, static_cast<uint16_t>(5 * i), 4, static_cast<uint16_t>(5 * i + 4));
    d->orient = ORIENT_HORIZONTAL;
    adopt(short_one, d);
  }
  EXPECT_FALSE(lbs_fix_is_thin_line_group(ctx(), short_one));
  // The test turns the group and its members while it measures. After a negative answer the turn
  // has to be undone on both levels, or a mere question would change the group.
  EXPECT_EQ(short_one->orient, ORIENT_HORIZONTAL);
  EXPECT_EQ(short_one->first_child->orient, ORIENT_HORIZONTAL);

  // 2 wide and 116 high of thirteen vertical dashes: turned and kept turned.
  groups_.emplace_back();
  LBS_Group* tall = &groups_.back();
  *tall = {};
  tall->kind = KIND_GROUP;
  tall->orient = ORIENT_HORIZONTAL;
  // Dashes 8 high with one white row between them; the last covers rows 108..115.
  for (uint16_t i = 0; i < 13; ++i)
    adopt(tall, cc(0, static_cast<uint16_t>(9 * i), 1, static_cast<uint16_t>(9 * i + 7)));
  EXPECT_TRUE(lbs_fix_is_thin_line_group(ctx(), tall));
  // A positive answer leaves the new orientation in place for the group and its members, so
  // callers must read it again after the call.
  EXPECT_EQ(tall->orient, ORIENT_VERTICAL);
  EXPECT_EQ(tall->last_child->orient, ORIENT_VERTICAL);
}

}  // namespace
