// Non-text consolidation: the pair tests, the chains of overlapping
// regions and the size fixes of the non-text lists.
#include <gtest/gtest.h>

#include "tests/tqd/layout/lbs_region_records.h"
#include "tqd/layout/lbs_nt_consolidate.h"
#include "tqd/layout/lbs_records.h"

using lbs_test::Level;

// Tests the consolidation of non-text regions from its small yes-or-no checks up to the full pass
// over a ground. The checks compare a seed with a candidate, or one box with the page. The overlap
// collector then threads matching regions behind a seed through their scratch links, and the full
// pass reclassifies list entries in place. The last test covers handing extra records back to the
// free list. Boxes have inclusive corners, and the optional last number given to cc() is the count
// of inked pixels.
TEST(LbsNtConsolidate, pair_tests_follow_cover_size_and_density) {
  Level lv;  // L = 52, M = 30
  LBS_Context* ctx = lv.ctx();
  // Spans 20 to 99. The rule from 14 to 53 has 34 of 40 columns inside and the one from 11 to 70
  // has 51 of 60, both 85%, so length alone separates their answers.
  LBS_Component* pic = lv.cc(20, 20, 99, 99, CLASS_PICTURE);
  struct Case {
    const char* what;
    bool (*test)(LBS_Context*, LBS_Region*, LBS_Region*);
    LBS_Component* seed;
    LBS_Component* candidate;
    bool answer;
  } cases[] = {
      {"rule 85% inside, 40 long", lbs_ol_join_test_4_line, pic,
       lv.cc(14, 50, 53, 52, CLASS_HRULE), true},
      {"rule 85% inside, 60 long", lbs_ol_join_test_4_line, pic,
       lv.cc(11, 50, 70, 52, CLASS_HRULE), false},
      {"dense piece 60% inside a structured seed", lbs_ol_join_test_5_4,
       lv.cc(0, 0, 99, 99, CLASS_STRUCTURED), lv.cc(94, 50, 103, 59, CLASS_PICTURE, 65), false},
      {"sparse piece 60% inside a structured seed", lbs_ol_join_test_5_4,
       lv.cc(0, 0, 99, 99, CLASS_STRUCTURED), lv.cc(94, 50, 103, 59, CLASS_PICTURE, 25), true},
      {"large piece of density 35", lbs_ol_join_test_5_4, lv.cc(0, 0, 199, 199, CLASS_STRUCTURED),
       lv.cc(10, 10, 49, 49, CLASS_PICTURE, 560), false},
      {"structured candidate 80% inside", lbs_ol_join_test_4_5, pic,
       lv.cc(30, 30, 39, 37, CLASS_STRUCTURED), true},
      {"rule 76% inside a structured seed", lbs_ol_join_test_5_line,
       lv.cc(0, 0, 99, 99, CLASS_STRUCTURED), lv.cc(76, 5, 100, 6, CLASS_HRULE), true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.test(ctx, c.seed, c.candidate), c.answer) << c.what;

  // A structured candidate holding a component graded 7 is never taken.
  LBS_Component* graded = lv.cc(30, 30, 39, 39, CLASS_STRUCTURED);
  lv.extra(graded, 7);
  // The box lies wholly inside pic, so cover cannot be the reason for the refusal. The grade is
  // found on a member, which means the group has to be searched and not just its own record.
  LBS_Group* holder = lv.group(KIND_GROUP, CLASS_STRUCTURED, {graded});
  EXPECT_TRUE(lbs_ol_has_content_picture(holder));
  EXPECT_FALSE(lbs_ol_join_test_4_5(ctx, pic, holder));
}

TEST(LbsNtConsolidate, large_and_wide_sparse_pictures) {
  Level lv(500, 400);  // X1 = 499, Y1 = 399: 70% is 349 and 279
  LBS_Context* ctx = lv.ctx();
  // The right edge at 359 is beyond 349, and 7200 of 36000 pixels are inked. Width and low density
  // are both required, as the next two checks show by taking away one at a time.
  LBS_Component* wide = lv.cc(0, 0, 359, 99, CLASS_PICTURE, 360 * 100 / 5);  // density 20
  EXPECT_TRUE(lbs_ol_is_wide_sparse(&ctx->rroi_x1, &ctx->rroi_y1, wide));
  wide->pixel_count = 360 * 100 / 2;  // density 50
  EXPECT_FALSE(lbs_ol_is_wide_sparse(&ctx->rroi_x1, &ctx->rroi_y1, wide));
  // No ink at all, yet refused: the box ends at 299, short of the limit.
  LBS_Component* narrow = lv.cc(0, 0, 299, 99, CLASS_PICTURE, 0);
  EXPECT_FALSE(lbs_ol_is_wide_sparse(&ctx->rroi_x1, &ctx->rroi_y1, narrow));

  LBS_Component* big = lv.cc(0, 0, 299, 299, CLASS_PICTURE);
  EXPECT_FALSE(lbs_ol_is_large_picture(ctx, big)) << "neither standalone nor marked";
  // Size was never the obstacle: 5 x 90000 is more than 200000, and the same box passes once it
  // has the flag.
  big->flags |= STANDALONE;
  EXPECT_TRUE(lbs_ol_is_large_picture(ctx, big));
  big->x1 = 239;
  big->y1 = 189;
  // Width and height are stored apart from the corners, so a resized box needs all four values.
  // Here 5 x 45600 = 228000 still exceeds 200000, but 240 is below 250 and 190 below 200.
  big->width = 240;
  big->height = 190;  // 5wh > WH, but neither side above half

  EXPECT_FALSE(lbs_ol_is_large_picture(ctx, big));
}

// A bar has to be long and close to an edge that runs along it. The standing bars are 220 and 150
// long on a page 400 high; the lying ones are both 300 long on a width of 500, so position alone
// separates them.
TEST(LbsNtConsolidate, border_bars) {
  const uint32_t p = 4;
  struct Case {
    const char* what;
    uint16_t x0, y0, x1, y1;
    bool answer;
  } cases[] = {
      {"standing bar at the left edge", 3, 50, 8, 269, true},
      {"standing bar in the middle", 200, 50, 205, 269, false},
      {"standing bar too short", 3, 50, 8, 199, false},
      {"lying bar at the bottom", 10, 390, 309, 394, true},
      {"lying bar at mid height", 10, 200, 309, 204, false},
  };
  for (const Case& c : cases) {
    const auto w = static_cast<uint16_t>(c.x1 - c.x0 + 1), h = static_cast<uint16_t>(c.y1 - c.y0 + 1);
    EXPECT_EQ(lbs_ol_is_border_bar(500, 400, &p, c.x0, c.y0, c.x1, c.y1, w, h), c.answer) << c.what;
  }
}

// Three regions stay out of the chain: one lies apart, one is text, and one crosses the seed but
// is wide and sparse. The others follow the seed in list order.
TEST(LbsNtConsolidate, overlapping_regions_are_chained_behind_the_seed) {
  Level lv;
  LBS_Context* ctx = lv.ctx();
  LBS_Component* seed = lv.cc(100, 100, 199, 199, CLASS_PICTURE);
  LBS_Component* touching = lv.cc(199, 199, 220, 220, CLASS_PICTURE);  // one pixel shared
  LBS_Component* apart = lv.cc(300, 300, 310, 310, CLASS_PICTURE);
  LBS_Component* text = lv.cc(150, 150, 160, 160, CLASS_TEXT);
  LBS_Component* sparse = lv.cc(0, 120, 399, 130, CLASS_PICTURE, 0);  // wider than 70% of X1
  LBS_Component* rule = lv.cc(120, 150, 160, 152, CLASS_HRULE);
  LBS_RegionList list{};
  for (LBS_Region* r : {static_cast<LBS_Region*>(seed), static_cast<LBS_Region*>(touching),
                        static_cast<LBS_Region*>(apart), static_cast<LBS_Region*>(text),
                        static_cast<LBS_Region*>(sparse), static_cast<LBS_Region*>(rule)})
    Level::append(list, r);
  // The tail starts at the seed and is moved on by the call, so the caller knows where the chain
  // ends.
  LBS_Region* tail = seed;
  uint8_t class_out = 0;
  // The walk starts at the list head and so meets the seed itself, which must not be chained to
  // itself.
  lbs_ol_collect_overlaps(ctx, list.head, seed, &tail, &class_out);
  EXPECT_EQ(class_out, CLASS_PICTURE);
  EXPECT_EQ(seed->scratch, touching);
  EXPECT_EQ(touching->scratch, rule);
  EXPECT_EQ(tail, rule);
  EXPECT_EQ(rule->scratch, nullptr);

  // A seed without overlaps keeps its tail, and the class variable keeps the value it had before
  // the call.
  LBS_Region* lone_tail = apart;
  uint8_t none = 0;
  lbs_ol_collect_overlaps(ctx, list.head, apart, &lone_tail, &none);
  EXPECT_EQ(none, 0);
  EXPECT_EQ(lone_tail, apart);
}

// Thickness and length decide together. Bars of 5 x 200 and 4 x 150, 40 and 37.5 times as long as
// thick, become rules; 5 x 170, at 34, stays a picture. A bar 3 thick is below p and counts as too
// small.
TEST(LbsNtConsolidate, size_fixes_of_the_component_list) {
  Level lv(500, 400);  // p = 4, W > 400
  LBS_Context* ctx = lv.ctx();
  struct Case {
    const char* what;
    LBS_Component* cc;
    uint8_t cls;
  } cases[] = {
      {"bar 5 x 200", lv.cc(100, 50, 299, 54, CLASS_PICTURE), CLASS_HRULE},
      {"bar 5 x 170", lv.cc(100, 70, 269, 74, CLASS_PICTURE), CLASS_PICTURE},
      {"bar 3 thick", lv.cc(100, 90, 299, 92, CLASS_PICTURE), CLASS_TOO_SMALL},
      {"standing bar 4 x 150", lv.cc(400, 100, 403, 249, CLASS_PICTURE), CLASS_VRULE},
      {"structured 1 wide", lv.cc(100, 120, 100, 170, CLASS_STRUCTURED), CLASS_TOO_SMALL},
      {"solid bar at the left edge", lv.cc(3, 50, 8, 269, CLASS_PICTURE, 6 * 220), CLASS_TOO_SMALL},
      {"solid bar under text", lv.cc(3, 100, 8, 319, CLASS_PICTURE, 6 * 220), CLASS_VRULE},
  };
  for (const Case& c : cases) Level::append(lv.ground.nontext_ccs, c.cc);
  // The text spans rows 280 to 288. The last bar reaches down to 319 and meets it; the other edge
  // bar ends at 269 and does not. They are equal in size, so the text makes the difference between
  // a rule and a dropped bar.
  Level::append(lv.ground.text_ccs, lv.cc(5, 280, 12, 288, CLASS_TEXT));
  ASSERT_EQ(lbs_ol_consolidate_nontext(ctx, &lv.ground), LBS_OK);
  for (const Case& c : cases) EXPECT_EQ(c.cc->region_class, c.cls) << c.what;
  EXPECT_NE(cases[0].cc->extra, nullptr) << "a new rule gets a cleared extra record";
  EXPECT_EQ(cases[0].cc->extra->level_class, 0);
  // The record comes with the change to a rule; a bar that stays a picture gets none.
  EXPECT_EQ(cases[1].cc->extra, nullptr);
  EXPECT_EQ(Level::items(lv.ground.nontext_ccs).size(), 7u) << "reclassified regions stay";
  EXPECT_TRUE(Level::items(lv.ground.nontext_rgns).empty());
}

TEST(LbsNtConsolidate, extra_records_released_recursively) {
  Level lv;
  LBS_Context* ctx = lv.ctx();
  LBS_Component* a = lv.cc(0, 0, 9, 9, CLASS_PICTURE);
  LBS_Component* b = lv.cc(20, 0, 29, 9, CLASS_PICTURE);
  LBS_CcExtra* ea = lv.extra(a);
  LBS_CcExtra* eb = lv.extra(b);
  LBS_Group* g = lv.group(KIND_GROUP, CLASS_PICTURE, {a, lv.group(KIND_GROUP, CLASS_PICTURE, {b})});
  // Starting from an empty free list, whatever is found there afterwards was put there by the
  // call.
  ctx->fl_cc_extra = nullptr;
  lbs_ol_free_cc_extra(ctx, g);
  EXPECT_EQ(a->extra, nullptr);
  EXPECT_EQ(b->extra, nullptr);
  // Records are pushed at the front. The direct member a is released first and b from the nested
  // group second, so b's record is at the head and links to a's.
  EXPECT_EQ(ctx->fl_cc_extra, eb);
  EXPECT_EQ(ctx->fl_cc_extra->link, ea);
}
