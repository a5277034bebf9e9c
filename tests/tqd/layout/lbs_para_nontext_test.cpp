// Paragraphs and groups against rules and non-text: rules taken into text
// lines, the largest intruder, single-component groups under pictures and
// the lists put back as they were.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/tqd/layout/lbs_region_records.h"
#include "tqd/layout/lbs_para_nontext.h"
#include "tqd/layout/lbs_records.h"

using lbs_test::Level;

namespace {

// A horizontal paragraph of two lines of two components each.
struct TwoLines {
  // Declared first because members are initialized in declaration order and the initializers below
  // all draw their records from it.
  Level lv;
  LBS_Component* a = lv.cc(10, 10, 19, 19, CLASS_TEXT);
  LBS_Component* b = lv.cc(30, 10, 39, 19, CLASS_TEXT);
  LBS_Component* c = lv.cc(10, 30, 19, 39, CLASS_TEXT);
  LBS_Component* d = lv.cc(30, 30, 39, 39, CLASS_TEXT);
  LBS_Group* line1 = lv.group(KIND_LINE, CLASS_TEXT,
                              {lv.group(KIND_GROUP, CLASS_TEXT, {a, b}, ORIENT_HORIZONTAL)},
                              ORIENT_HORIZONTAL);
  LBS_Group* line2 = lv.group(KIND_LINE, CLASS_TEXT,
                              {lv.group(KIND_GROUP, CLASS_TEXT, {c, d}, ORIENT_HORIZONTAL)},
                              ORIENT_HORIZONTAL);
  LBS_Group* para = lv.group(KIND_PARAGRAPH, CLASS_TEXT, {line1, line2}, ORIENT_HORIZONTAL);
  TwoLines() {
    // The pointer leads to this object's own clfy, so rules a test appends to f.lv.clfy are the
    // ones reached through the ground. A copied TwoLines would still point at the original's
    // lists.
    lv.ground.clfy = &lv.clfy;
    Level::append(lv.ground.text_rgns, para);
  }
};

}  // namespace

TEST(LbsParaNontext, underline_inside_a_line_becomes_its_member) {
  TwoLines f;
  LBS_Context* ctx = f.lv.ctx();
  // The underline, already a character group, lies inside the first line.
  LBS_Component* bar = f.lv.cc(12, 18, 37, 19, CLASS_HRULE);
  // Built without an orientation, so the horizontal one checked on both group and component below
  // must come from the call. The bar covers 12..37 by 18..19, within the first line's 10..39 by
  // 10..19.
  LBS_Group* underline = f.lv.group(KIND_GROUP, CLASS_HRULE, {bar});
  // Starts at x 100, well past the paragraph's right edge at 39, so it has to stay in its list
  // while the underline leaves the other.
  LBS_Component* vrule = f.lv.cc(100, 0, 101, 99, CLASS_VRULE);
  Level::append(f.lv.clfy.hrules, underline);
  Level::append(f.lv.clfy.vrules, vrule);
  ASSERT_EQ(lbs_pant_fix_ntline_on_para(ctx, &f.lv.ground), LBS_OK);
  EXPECT_EQ(underline->parent, f.line1);
  EXPECT_EQ(Level::members(f.line1).back(), underline);
  EXPECT_EQ(f.line1->child_count, 2u);
  EXPECT_EQ(underline->region_class, CLASS_TEXT);
  EXPECT_EQ(underline->orient, ORIENT_HORIZONTAL);
  EXPECT_EQ(bar->orient, ORIENT_HORIZONTAL);
  EXPECT_TRUE(Level::items(f.lv.clfy.hrules).empty());
  EXPECT_EQ(Level::items(f.lv.clfy.vrules), (std::vector<LBS_Region*>{vrule}));
  EXPECT_EQ(Level::items(f.lv.ground.text_rgns), (std::vector<LBS_Region*>{f.para})) << "no cut";
}

TEST(LbsParaNontext, rules_without_ink_in_the_paragraph_are_passed_over) {
  TwoLines f;
  // An L-shaped rule whose box reaches over the paragraph (10..39) while
  // its ink runs along row 45 and column 60.
  std::vector<std::string> rows(46, std::string(56, '.'));
  // Column 55 of the pattern lands on x 60 because the shape is placed at x 5. The resulting box
  // is 5..60 by 0..45 and encloses the whole paragraph, so a test on boxes alone would report a
  // conflict.
  for (std::string& row : rows) row[55] = '#';
  rows[45] = std::string(56, '#');
  lbs_test::Shape shape(rows, 5, 0);
  LBS_Component* h = shape.cc();
  // The shape is asked for its component without a class, so the class is set by hand before the
  // component goes into the rule list.
  h->region_class = CLASS_HRULE;
  LBS_Component* v = f.lv.cc(200, 0, 201, 99, CLASS_VRULE);
  Level::append(f.lv.clfy.hrules, h);
  Level::append(f.lv.clfy.vrules, v);
  ASSERT_EQ(lbs_pant_fix_ntline_on_para(f.lv.ctx(), &f.lv.ground), LBS_OK);
  EXPECT_EQ(Level::items(f.lv.clfy.hrules), (std::vector<LBS_Region*>{h}));
  EXPECT_EQ(Level::items(f.lv.clfy.vrules), (std::vector<LBS_Region*>{v}));
  EXPECT_EQ(Level::items(f.lv.ground.text_rgns), (std::vector<LBS_Region*>{f.para}));
}

TEST(LbsParaNontext, largest_overlap_prefers_the_first_of_equals) {
  Level lv;
  LBS_Component* target = lv.cc(0, 0, 99, 99, CLASS_TEXT);
  // Overlaps with the target are 25 pixels here, then 100 and 100 for the next two. The larger one
  // must replace this one, and the equal one after it must not replace the first. The last is the
  // biggest by its own area but shares nothing with the target.
  LBS_Component* small = lv.cc(10, 10, 14, 14, CLASS_PICTURE);
  LBS_Component* first = lv.cc(20, 20, 29, 29, CLASS_PICTURE);
  LBS_Component* equal = lv.cc(50, 50, 59, 59, CLASS_PICTURE);
  LBS_Component* apart = lv.cc(200, 200, 299, 299, CLASS_PICTURE);
  LBS_RegionList list{};
  for (LBS_Region* r : {static_cast<LBS_Region*>(small), static_cast<LBS_Region*>(first),
                        static_cast<LBS_Region*>(equal), static_cast<LBS_Region*>(apart)})
    Level::append(list, r);
  // Receives the winner's overlap as x0, y0, x1, y1. The winner lies wholly inside the target, so
  // this equals its own box.
  uint16_t box[4] = {};
  EXPECT_EQ(lbs_pant_find_largest_overlap(target, list.head, box), first);
  EXPECT_EQ((std::vector<uint16_t>(box, box + 4)), (std::vector<uint16_t>{20, 20, 29, 29}));
  // Regions are chained in list order and this one is last, so starting from it searches a list of
  // one that does not meet the target.
  EXPECT_EQ(lbs_pant_find_largest_overlap(target, apart, box), nullptr);
}

TEST(LbsParaNontext, single_component_group_under_a_picture_becomes_a_picture) {
  Level lv;
  LBS_Component* word = lv.cc(10, 10, 49, 29, CLASS_TEXT);
  LBS_Group* grp = lv.group(KIND_GROUP, CLASS_TEXT, {word}, ORIENT_HORIZONTAL);
  LBS_Component* keep = lv.cc(300, 10, 339, 29, CLASS_TEXT);
  LBS_Group* other = lv.group(KIND_GROUP, CLASS_TEXT, {keep}, ORIENT_HORIZONTAL);
  Level::append(lv.ground.text_groups, grp);
  Level::append(lv.ground.text_groups, other);
  // Lies wholly within the word's box (10..49 by 10..29) and far from the second group at x 300,
  // so just the first group may change class.
  LBS_Component* pic = lv.cc(20, 15, 30, 25, CLASS_PICTURE);
  // Already in the region list and touching nothing, it shows that the converted group is put in
  // front of existing entries.
  LBS_Component* old_rgn = lv.cc(400, 300, 420, 320, CLASS_STRUCTURED);
  Level::append(lv.ground.nontext_ccs, pic);
  Level::append(lv.ground.nontext_rgns, old_rgn);
  ASSERT_EQ(lbs_pant_fix_nt_on_para(lv.ctx(), &lv.ground), LBS_OK);
  EXPECT_EQ(Level::items(lv.ground.text_groups), (std::vector<LBS_Region*>{other}));
  EXPECT_EQ(grp->region_class, CLASS_PICTURE);
  EXPECT_EQ(word->region_class, CLASS_PICTURE);
  EXPECT_TRUE(word->cc_flags & CC_NO_INNER_GROUND);
  EXPECT_EQ(Level::items(lv.ground.nontext_rgns), (std::vector<LBS_Region*>{grp, old_rgn}));
  EXPECT_EQ(Level::items(lv.ground.nontext_ccs), (std::vector<LBS_Region*>{pic}));
}

TEST(LbsParaNontext, nothing_to_cut_at) {
  // Unlike in TwoLines, nothing here points ground.clfy at rule lists, and both calls must still
  // succeed.
  Level lv;
  EXPECT_EQ(lbs_pant_fix_nt_on_para(lv.ctx(), &lv.ground), LBS_OK) << "no non-text";
  EXPECT_EQ(lbs_pant_fix_ntline_on_para(lv.ctx(), &lv.ground), LBS_OK) << "no rule lists";

  // A level made by re-detection, or without enclosing component, is left.
  TwoLines f;
  LBS_Component outer{};
  LBS_Component frame{};
  // An enclosing component is given so that the split-piece flag alone accounts for the early
  // return; the second component below has neither. Success is returned in any case, so the
  // evidence is the paragraph left in place, checked after both calls.
  frame.enclosing = &outer;
  frame.cc_flags = CC_SPLIT_PIECE;
  EXPECT_EQ(lbs_pant_grandparent_fix(f.lv.ctx(), &f.lv.ground, &frame), LBS_OK);
  LBS_Component alone{};
  EXPECT_EQ(lbs_pant_grandparent_fix(f.lv.ctx(), &f.lv.ground, &alone), LBS_OK);
  EXPECT_EQ(Level::items(f.lv.ground.text_rgns), (std::vector<LBS_Region*>{f.para}));
}

TEST(LbsParaNontext, grandparent_fix_restores_the_inner_links) {
  TwoLines f;
  LBS_Context* ctx = f.lv.ctx();
  // A top-level component E holding the frame c and a far-away component.
  LBS_Component* e = f.lv.cc(0, 0, 499, 399, CLASS_CONTAINER);
  LBS_Component* c = f.lv.cc(0, 0, 99, 99, CLASS_TABLE_OR_FRAME);
  LBS_Component* far = f.lv.cc(300, 300, 310, 310, CLASS_PICTURE);
  // Both components hang on the inner chain of e, through inner_first and link, and also stand in
  // outer_list below. The call may rearrange the links while it works, but the outer list must
  // read the same afterwards.
  c->enclosing = e;
  e->inner_first = c;
  c->link = far;
  e->inner_count = 2;
  LBS_RegionList outer_list{};
  Level::append(outer_list, c);
  Level::append(outer_list, far);
  const uint64_t back_used = ctx->arena_back_used;
  ASSERT_EQ(lbs_pant_grandparent_fix(ctx, &f.lv.ground, c), LBS_OK);
  EXPECT_EQ(Level::items(outer_list), (std::vector<LBS_Region*>{c, far}));
  EXPECT_EQ(ctx->arena_back_used, back_used) << "the link buffer is released";
  // The frame reaches over the paragraph, which was cut at it and released.
  const std::vector<LBS_Region*> paragraphs = Level::items(f.lv.ground.text_rgns);
  // Just the address is searched for, since the released paragraph must not be read. Pieces left
  // by the cut may be in the list, so its size is not checked.
  EXPECT_EQ(std::find(paragraphs.begin(), paragraphs.end(), f.para), paragraphs.end());
}
