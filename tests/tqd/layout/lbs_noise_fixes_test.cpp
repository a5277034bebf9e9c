// Noise fixes: text groups that are rules, solid blocks or noise, bad
// paragraphs, and the profile and solid-bar measurements.
#include "tests/tqd/layout/lbs_fix_fixture.h"
#include "tqd/layout/lbs_noise_fixes.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"

namespace {

using lbs_fix_test::Fixture;
using lbs_fix_test::items;
using lbs_fix_test::set_box;

// Checks the passes that take rules, pictures and specks out of the text of a ground. A test
// builds components, files a group or paragraph in ground_, runs one pass and then looks at the
// class of the region and the list that now holds it. Some passes take the ground directly; others
// take a component that reaches it through its extra record, which owner() prepares. Loops reset
// ground_, or the lists they inspect, so that a region from the previous pass is not counted.
class NoiseFixes : public Fixture {
 protected:
  LBS_Group* filed(std::initializer_list<LBS_Region*> children, uint8_t orient = ORIENT_HORIZONTAL) {
    LBS_Group* g = group(children, orient);
    lbs_ground_add_rgn(&ground_, g);
    return g;
  }
  // A level owner whose extra record holds the fixture's ground.
  LBS_Component* owner(uint16_t w, uint16_t h) {
    owner_extra_ = {};
    owner_extra_.ground = &ground_;
    LBS_Component* o = cc(0, 0, static_cast<uint16_t>(w - 1), static_cast<uint16_t>(h - 1),
                          CLASS_CONTAINER);
    o->extra = &owner_extra_;
    return o;
  }
  // One record serves every owner, and each call of owner() resets it, so a test should finish
  // with one owner before it makes another.
  LBS_CcExtra owner_extra_{};
};

TEST_F(NoiseFixes, SolidThinGroupsBecomeRules) {
  struct Case {
    uint16_t w, h;
    uint8_t cls;
  } cases[] = {
      {3, 40, CLASS_VRULE},  {3, 19, CLASS_TEXT},  // 19 is not above T / 2
      {30, 3, CLASS_HRULE},  {29, 3, CLASS_TEXT},  // q = 1000 and 966
  };
  with_rule_lists();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w * 100 + c.h);
    // The group of the previous case may be in any of these lists, and the check below expects the
    // new one alone.
    ground_.text_groups = {};
    clfy_.hrules = clfy_.vrules = {};
    LBS_Group* g = filed({cc(100, 100, static_cast<uint16_t>(99 + c.w), static_cast<uint16_t>(99 + c.h))});
    EXPECT_EQ(lbs_fix_noisy_text_groups(ctx(), &ground_), LBS_OK);
    EXPECT_EQ(g->region_class, c.cls);
    // A reclassified group must also move: it belongs in the rule list of its direction, or stays
    // with the text groups.
    const LBS_RegionList& home = c.cls == CLASS_VRULE   ? clfy_.vrules
                                 : c.cls == CLASS_HRULE ? clfy_.hrules
                                                        : ground_.text_groups;
    EXPECT_EQ(items(home), (std::vector<LBS_Region*>{g}));
  }
}

TEST_F(NoiseFixes, SplitPiecesAloneDoNotMakeARule) {
  LBS_Component* piece = cc(100, 100, 102, 139);
  // The box is the same 3 x 40 that becomes a vertical rule above; the flag alone keeps it as
  // text.
  piece->cc_flags = CC_SPLIT_PIECE;
  LBS_Group* g = filed({piece});
  EXPECT_EQ(lbs_fix_noisy_text_groups(ctx(), &ground_), LBS_OK);
  EXPECT_EQ(g->region_class, CLASS_TEXT);
}

TEST_F(NoiseFixes, SolidMembersMakeAPictureAndMarkTheirComponents) {
  LBS_Component* a = cc(100, 100, 109, 109);
  LBS_Group* g = filed({a, cc(112, 100, 121, 109), cc(124, 100, 133, 109)});
  EXPECT_EQ(lbs_fix_noisy_text_groups(ctx(), &ground_), LBS_OK);
  EXPECT_EQ(g->region_class, CLASS_PICTURE);
  EXPECT_EQ(a->region_class, CLASS_PICTURE);
  // The change reaches the members as well: they take the class of the group and are marked.
  EXPECT_TRUE(a->cc_flags & CC_NO_INNER_GROUND);
  EXPECT_EQ(items(ground_.nontext_rgns), (std::vector<LBS_Region*>{g}));
}

TEST_F(NoiseFixes, NoiseMakesAPictureUnlessParagraphFormIsAsked) {
  set_noise(2);
  for (bool option : {false, true}) {
    SCOPED_TRACE(option);
    ground_ = {};
    arena_->option_flags = option ? OPT_PARAGRAPH_FORM : 0;
    // Hollow letters of ordinary shape.
    LBS_Group* g = filed({cc(100, 100, 109, 111, CLASS_TEXT, 60), cc(112, 100, 121, 111, CLASS_TEXT, 60)});
    EXPECT_EQ(lbs_fix_noisy_text_groups(ctx(), &ground_), LBS_OK);
    EXPECT_EQ(g->region_class, option ? CLASS_TEXT : CLASS_PICTURE);
  }
}

TEST_F(NoiseFixes, ChildLineStatsProfilesTheMembers) {
  LBS_Group* g = group({cc(0, 10, 9, 14), cc(20, 18, 29, 20), cc(40, 10, 49, 12)});
  uint16_t gap = 0, run = 0;
  // Rows 10..14 and 18..20 covered, 15..17 empty.
  EXPECT_EQ(lbs_fix_child_line_stats(ctx(), g, ORIENT_HORIZONTAL, &gap, &run), 2u);
  EXPECT_EQ(run, 4);
  // The covered runs are 5 and 3 rows, with a mean of 4. The gap is reported as the difference of
  // the edges, 18 - 14 = 4, one more than the 3 empty rows. For the same reason column gaps of 10
  // give 11.
  EXPECT_EQ(gap, 4);
  // Columns: three runs of 10 with two gaps of 10.
  EXPECT_EQ(lbs_fix_child_line_stats(ctx(), g, ORIENT_VERTICAL, &gap, &run), 3u);
  EXPECT_EQ(run, 10);
  EXPECT_EQ(gap, 11);
  LBS_Group* one = group({cc(0, 0, 9, 9)});
  EXPECT_EQ(lbs_fix_child_line_stats(ctx(), one, ORIENT_HORIZONTAL, &gap, &run), 1u);
  // With a single run there is no gap to average, and the result is 0.
  EXPECT_EQ(gap, 0);
  EXPECT_EQ(run, 10);
}

TEST_F(NoiseFixes, SolidBarsAreDenseAndVeryElongated) {
  struct Case {
    uint16_t w, h;
    uint32_t pixels;
    // The limit is not one plain ratio: 99 x 10 fails at 9.9 to 1, while 2 x 19 passes at 9.5 to
    // 1. The last row is long enough but has 800 of 900 pixels set, which is not dense enough.
    bool bar;
  } cases[] = {{100, 10, 0, true}, {99, 10, 0, false}, {1, 10, 0, true},
               {2, 19, 0, true}, {2, 18, 0, false}, {100, 9, 800, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w * 100 + c.h);
    LBS_Component* x = cc(0, 0, static_cast<uint16_t>(c.w - 1), static_cast<uint16_t>(c.h - 1),
                          CLASS_TEXT, c.pixels);
    EXPECT_EQ(lbs_fix_is_solid_bar(x), c.bar);
  }
}

TEST_F(NoiseFixes, SmallGroundsAreLeftAloneAtLowResolution) {
  // This group is 2 x 2, so its side is not below the limit of 1 that applies until the character
  // size is raised.
  LBS_Group* g = filed({cc(2, 2, 3, 3)});
  LBS_Component* level = owner(100, 19);
  EXPECT_EQ(lbs_fix_noise_remove_bad_text(ctx(), level), LBS_OK);
  EXPECT_EQ(g->region_class, CLASS_TEXT);
  // The higher resolution alone changes nothing here; the outcome turns on the size limit, which
  // follows min_char_size.
  arena_->work_image.xdpi = 300;
  LBS_Group* tiny = filed({cc(10, 2, 10, 12)});  // 1 wide: not below m / 4 = 1
  EXPECT_EQ(lbs_fix_noise_remove_bad_text(ctx(), level), LBS_OK);
  EXPECT_EQ(g->region_class, CLASS_TEXT);
  EXPECT_EQ(tiny->region_class, CLASS_TEXT);
  arena_->min_char_size = 8;  // m / 4 = 2: a one-pixel side is too small
  EXPECT_EQ(lbs_fix_noise_remove_bad_text(ctx(), level), LBS_OK);
  EXPECT_EQ(tiny->region_class, CLASS_TOO_SMALL);
}

TEST_F(NoiseFixes, ParagraphsOfSolidBlocksBecomePictures) {
  for (bool hollow : {false, true}) {
    SCOPED_TRACE(hollow);
    ground_ = {};
    // One member with 70 of 100 pixels is enough to keep the whole paragraph as text.
    LBS_Paragraph* p = one_line({cc(100, 100, 109, 109), cc(120, 100, 129, 109, CLASS_TEXT, hollow ? 70 : 0)});
    lbs_ground_add_rgn(&ground_, p);
    EXPECT_EQ(lbs_fix_noise_remove_bad_text(ctx(), owner(500, 500)), LBS_OK);
    if (hollow) {
      EXPECT_EQ(items(ground_.text_rgns), (std::vector<LBS_Region*>{p}));
    } else {
      ASSERT_EQ(items(ground_.nontext_rgns).size(), 1u);
      // Read from the list and not through p, so the check does not depend on which node was filed
      // as the picture.
      EXPECT_EQ(ground_.nontext_rgns.head->region_class, CLASS_PICTURE);
      EXPECT_TRUE(items(ground_.text_rgns).empty());
    }
  }
}

TEST_F(NoiseFixes, SmallGroupsBecomeSpecksExceptInsideCells) {
  for (bool cell : {false, true}) {
    SCOPED_TRACE(cell);
    ground_ = {};
    // A 3 x 3 box beside an 8 x 10 letter. The letter stays text in both passes; the small one
    // survives just when the level is marked as a cell.
    LBS_Group* small = filed({cc(100, 100, 102, 102, CLASS_TEXT, 5)});
    LBS_Group* letter = filed({cc(120, 100, 127, 109, CLASS_TEXT, 50)});
    LBS_Component* level = owner(500, 500);
    if (cell) level->cc_flags |= CC_CELL_MARK;
    EXPECT_EQ(lbs_fix_noise_remove_bad_text(ctx(), level), LBS_OK);
    EXPECT_EQ(small->region_class, cell ? CLASS_TEXT : CLASS_TOO_SMALL);
    EXPECT_EQ(letter->region_class, CLASS_TEXT);
  }
}

TEST_F(NoiseFixes, AnEmptyGroupInACellIsAPicture) {
  // Built by hand because it has no members: the pass has to cope with a null first child.
  groups_.emplace_back();
  LBS_Group* empty = &groups_.back();
  *empty = {};
  empty->kind = KIND_GROUP;
  empty->region_class = CLASS_TEXT;
  set_box(empty, 100, 100, 109, 109);
  lbs_ground_add_rgn(&ground_, empty);
  LBS_Component* level = owner(500, 500);
  level->cc_flags |= CC_CELL_MARK;
  EXPECT_EQ(lbs_fix_noise_remove_bad_text(ctx(), level), LBS_OK);
  EXPECT_EQ(empty->region_class, CLASS_PICTURE);
}

TEST_F(NoiseFixes, VeryLongThinGroupsOfFewMembersBecomeMarkedRules) {
  with_rule_lists();
  // The ink is 1200 of 300 x 7 = 2100 pixels, so the group is far from solid. It becomes a rule by
  // its length and its few members: 300 * 100 / 7 gives 4285.
  LBS_Component* a = cc(100, 100, 249, 106, CLASS_TEXT, 600);
  LBS_Component* b = cc(250, 100, 399, 106, CLASS_TEXT, 600);
  LBS_Group* g = filed({a, b});  // 300 x 7: r = 4285
  LBS_Group* letters = filed({cc(100, 200, 109, 211, CLASS_TEXT, 70)});
  EXPECT_EQ(lbs_fix_noise_remove_bad_text(ctx(), owner(500, 500)), LBS_OK);
  EXPECT_EQ(g->region_class, CLASS_HRULE);
  EXPECT_TRUE(a->cc_flags & CC_NO_INNER_GROUND);
  EXPECT_EQ(items(clfy_.hrules), (std::vector<LBS_Region*>{g}));
  EXPECT_EQ(letters->region_class, CLASS_TEXT);
}

TEST_F(NoiseFixes, OverlappingComponentsStayWithoutInkUnderThem) {
  // This box lies wholly inside the frame's box, so a test on boxes alone would remove it.
  LBS_Group* g = filed({cc(120, 120, 127, 129)});
  // A frame whose stored ink is its border only; the component sits in its hole.
  std::vector<std::string> rows(101, std::string(101, '.'));
  // The border is two pixels thick on all sides, and the inside has no ink.
  rows[0] = rows[1] = rows[99] = rows[100] = std::string(101, '#');
  for (std::string& row : rows) row[0] = row[1] = row[99] = row[100] = '#';
  lbs_test::Shape frame(rows, 100, 100);
  frame.cc()->region_class = CLASS_PICTURE;
  lbs_rgn_list_append(&ground_.nontext_ccs, frame.cc());
  // Columns 96 to 103 take in the left border at 100 and 101, so here there is ink under the box.
  LBS_Component* on_border = cc(96, 150, 103, 159);
  filed({on_border});
  EXPECT_EQ(lbs_fix_noise_remove_overlapping_ccs(ctx(), &ground_), LBS_OK);
  EXPECT_EQ(items(ground_.text_groups), (std::vector<LBS_Region*>{g}));
  EXPECT_EQ(on_border->parent, nullptr) << "the one on the border's ink leaves the text";
  EXPECT_NE(on_border->region_class, CLASS_TEXT);
}

}  // namespace
