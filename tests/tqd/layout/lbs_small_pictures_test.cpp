// Small-picture absorption: pairs joined into groups, small pieces made
// empty pictures, pairwise merging of overlapping pictures.
#include <gtest/gtest.h>

#include "tests/tqd/layout/lbs_region_records.h"
#include "tqd/layout/lbs_nt_consolidate.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_small_pictures.h"

using lbs_test::Level;

// Joining moves regions between the two lists of the ground: components leave nontext_ccs as they
// enter a group, and groups live in nontext_rgns. The steps below build on each other, so the
// group made by the first join is the input of the next two and their order matters.
TEST(LbsSmallPictures, join_pair_of_every_kind) {
  Level lv;
  LBS_Context* ctx = lv.ctx();
  LBS_Ground& g = lv.ground;

  // Two components: a new group with the second one's class.
  LBS_Component* a = lv.cc(10, 10, 19, 19, CLASS_PICTURE);
  LBS_Component* b = lv.cc(15, 15, 39, 29, CLASS_STRUCTURED);
  LBS_Component* c = lv.cc(100, 100, 109, 109, CLASS_PICTURE);
  Level::append(g.nontext_ccs, a);
  Level::append(g.nontext_ccs, b);
  Level::append(g.nontext_ccs, c);
  LBS_Region* ab = lbs_ol_join_pair(ctx, &g, a, b);
  ASSERT_NE(ab, nullptr);
  EXPECT_EQ(ab->kind, KIND_GROUP);
  EXPECT_EQ(ab->region_class, CLASS_STRUCTURED);
  EXPECT_EQ(Level::members(ab), (std::vector<LBS_Region*>{a, b}));
  // The new box is the union of both: x from 10 to 39 and y from 10 to 29.
  EXPECT_EQ((std::vector<uint16_t>{ab->x0, ab->y0, ab->x1, ab->y1}),
            (std::vector<uint16_t>{10, 10, 39, 29}));
  EXPECT_EQ(Level::items(g.nontext_ccs), (std::vector<LBS_Region*>{c}));
  EXPECT_EQ(Level::items(g.nontext_rgns), (std::vector<LBS_Region*>{ab}));

  // A component and a group, either way round.
  EXPECT_EQ(lbs_ol_join_pair(ctx, &g, ab, c), ab);
  EXPECT_EQ(Level::members(ab).back(), c);
  EXPECT_TRUE(Level::items(g.nontext_ccs).empty());

  // Two groups: the first one's members follow the second one's.
  LBS_Component* d = lv.cc(200, 200, 209, 209, CLASS_STRUCTURED);
  LBS_Group* other = lv.group(KIND_GROUP, CLASS_STRUCTURED, {d});
  Level::append(g.nontext_rgns, other);
  // Cleared first, so that finding other here afterwards can only come from this join.
  ctx->fl_group = nullptr;
  // The second argument survives and the first is emptied into it, so the result is ab although
  // other was passed first.
  EXPECT_EQ(lbs_ol_join_pair(ctx, &g, other, ab), ab);
  EXPECT_EQ(Level::members(ab), (std::vector<LBS_Region*>{a, b, c, d}));
  EXPECT_EQ(d->parent, ab);
  EXPECT_EQ(lbs_as_group(ab)->child_count, 4u);
  // The box has grown to take in d, and sizes count both end pixels: 209 - 10 + 1 = 200.
  EXPECT_EQ((std::vector<uint16_t>{ab->x1, ab->y1, ab->width, ab->height}),
            (std::vector<uint16_t>{209, 209, 200, 200}));
  EXPECT_EQ(ctx->fl_group, other) << "the emptied group is released";
  EXPECT_EQ(Level::items(g.nontext_rgns), (std::vector<LBS_Region*>{ab}));
}

TEST(LbsSmallPictures, grades_and_noise_counts) {
  Level lv;
  LBS_Context* ctx = lv.ctx();
  LBS_Component* a = lv.cc(0, 0, 9, 9, CLASS_PICTURE);
  LBS_Component* b = lv.cc(20, 0, 29, 9, CLASS_PICTURE);
  lv.extra(a, 7);
  lv.extra(b, 7);
  a->speck_count = 3;
  b->speck_count = 4;
  LBS_Group* g = lv.group(KIND_GROUP, CLASS_PICTURE, {a, b});
  EXPECT_EQ(lbs_ol_noice_cc_count(ctx, g), 7u);
  // Marking a group reaches its members: CLASS_STRUCTURED writes grade 2 over the 7 that a started
  // with. CLASS_PICTURE writes 1 below.
  lbs_ol_mark_level_class(g, CLASS_STRUCTURED);
  EXPECT_EQ(a->extra->level_class, 2);
  lbs_ol_mark_level_class(b, CLASS_PICTURE);
  EXPECT_EQ(b->extra->level_class, 1);
  lbs_ol_mark_level_class(a, CLASS_HRULE);
  EXPECT_EQ(a->extra->level_class, 2) << "other classes leave the grade";

  // Graded 7 with sides above M (M / 2 above 150 dpi).
  LBS_Component* big = lv.cc(0, 0, 39, 39, CLASS_STRUCTURED);
  lv.extra(big, 7);
  // Sides of 40 pass and sides of 20 fail until xdpi is raised to 200, where the halved limit lets
  // the 20 through. M therefore lies between 20 and 39 at the starting resolution.
  EXPECT_TRUE(lbs_ol_is_large_content_picture(ctx, big));
  LBS_Component* mid = lv.cc(0, 0, 19, 19, CLASS_STRUCTURED);
  lv.extra(mid, 7);
  EXPECT_FALSE(lbs_ol_is_large_content_picture(ctx, mid));
  ctx->work_image.xdpi = 200;
  EXPECT_TRUE(lbs_ol_is_large_content_picture(ctx, mid));
  EXPECT_TRUE(lbs_ol_is_large_content_picture(ctx, lv.group(KIND_GROUP, CLASS_STRUCTURED, {mid})));
  // Size and grade still qualify here, so the class alone turns the answer to false.
  big->region_class = CLASS_PICTURE;
  EXPECT_FALSE(lbs_ol_is_large_content_picture(ctx, big));
}

TEST(LbsSmallPictures, empty_enclosing_picture_turns_pieces_into_empty_pictures) {
  struct Case {
    const char* what;
    uint32_t specks;
    uint8_t cls;
    uint16_t grade;
  } cases[] = {
      {"clean piece", 0, CLASS_STRUCTURED, 2},
      {"speckled piece", 10, CLASS_PICTURE, 0},  // 10 x 1000 / 50 > 25
  };
  // Both cases share the geometry, a piece of density 50 inside a picture of density 10, and
  // differ only in specks. Ten specks on 50 black pixels give 200, over the limit of 25, so that
  // piece keeps its class and grade. With no specks the piece becomes CLASS_STRUCTURED with grade
  // 2.
  for (const Case& c : cases) {
    Level lv;
    LBS_Component* enclosing = lv.cc(0, 0, 199, 199, CLASS_STRUCTURED, 4000);  // density 10
    // Serves only to carry the enclosing pointer into the call; it is on no list itself.
    LBS_Component owner{};
    owner.enclosing = enclosing;
    LBS_Component* piece = lv.cc(50, 50, 59, 59, CLASS_PICTURE, 50);  // density 50
    lv.extra(piece);
    piece->speck_count = c.specks;
    Level::append(lv.ground.nontext_ccs, piece);
    ASSERT_EQ(lbs_ol_absorb_small_picture(lv.ctx(), &lv.ground, &owner), LBS_OK) << c.what;
    EXPECT_EQ(piece->region_class, c.cls) << c.what;
    EXPECT_EQ(piece->extra->level_class, c.grade) << c.what;
    // Either way the piece stays a lone component: it is reclassified in place, and no group is
    // made for it.
    EXPECT_EQ(Level::items(lv.ground.nontext_ccs), (std::vector<LBS_Region*>{piece})) << c.what;
    EXPECT_TRUE(Level::items(lv.ground.nontext_rgns).empty()) << c.what;
  }
}

TEST(LbsSmallPictures, overlapping_pictures_merge_pairwise) {
  struct Case {
    const char* what;
    uint8_t cls_a, cls_b;
    uint16_t a_x1;     // a spans 100..a_x1, b 150..229 (rows 100..179)
    uint16_t grade_a;  // 7 makes a large content picture when structured
    bool merged;
    uint8_t cls;
  } cases[] = {
      {"two class-4 pictures", CLASS_PICTURE, CLASS_PICTURE, 179, 0, true, CLASS_PICTURE},
      {"a class-4 and a larger class-5", CLASS_PICTURE, CLASS_STRUCTURED, 159, 0, true,
       CLASS_STRUCTURED},
      {"a larger class-4 and a class-5", CLASS_PICTURE, CLASS_STRUCTURED, 249, 0, true,
       CLASS_PICTURE},
      {"equal boxes take the partner's class", CLASS_STRUCTURED, CLASS_PICTURE, 179, 0, true,
       CLASS_PICTURE},
      {"a large content picture keeps class 5", CLASS_STRUCTURED, CLASS_PICTURE, 179, 7, true,
       CLASS_STRUCTURED},
      {"a picture wider than half the image", CLASS_PICTURE, CLASS_PICTURE, 360, 0, false, 0},
  };
  // The class of a merged pair follows the larger box. With a_x1 at 159, a covers 60 x 80 = 4800
  // pixels against 6400 for b, so b decides; at 249 it covers 150 x 80 = 12000 and a decides. At
  // 360 a is 261 wide, more than half of the 500 pixel image, and the pair stays apart.
  for (const Case& c : cases) {
    Level lv(500, 400);
    // Densities 10 and 12: below 40 and less than p apart.
    const uint32_t area_a = (c.a_x1 - 100u + 1) * 80u;
    LBS_Component* a = lv.cc(100, 100, c.a_x1, 179, c.cls_a, area_a / 10);
    // 768 black pixels in 6400 give density 12.
    LBS_Component* b = lv.cc(150, 100, 229, 179, c.cls_b, 80 * 80 * 12 / 100);
    lv.extra(a, c.grade_a);
    lv.extra(b);
    Level::append(lv.ground.nontext_ccs, a);
    Level::append(lv.ground.nontext_ccs, b);
    ASSERT_EQ(lbs_ol_absorb_small_picture(lv.ctx(), &lv.ground, nullptr), LBS_OK) << c.what;
    // Without a merge nontext_rgns has no group to look at, so the checks after this block must be
    // skipped.
    if (!c.merged) {
      EXPECT_EQ(Level::items(lv.ground.nontext_ccs).size(), 2u) << c.what;
      continue;
    }
    ASSERT_EQ(Level::items(lv.ground.nontext_rgns).size(), 1u) << c.what;
    LBS_Region* g = lv.ground.nontext_rgns.head;
    EXPECT_EQ(g->region_class, c.cls) << c.what;
    // The group's class is written down to both members, not just to the group.
    EXPECT_EQ(a->region_class, c.cls) << c.what;
    EXPECT_EQ(b->region_class, c.cls) << c.what;
    EXPECT_TRUE(Level::items(lv.ground.nontext_ccs).empty()) << c.what;
    // The one whose class changed carries the new grade.
    const uint16_t grade = c.cls == CLASS_STRUCTURED ? 2 : 1;
    // For the large content picture, a keeps its 7 because its class stands, while b turns from
    // CLASS_PICTURE to CLASS_STRUCTURED and gets 2.
    EXPECT_EQ(a->extra->level_class, c.cls_a != c.cls ? grade : c.grade_a) << c.what;
    EXPECT_EQ(b->extra->level_class, c.cls_b != c.cls ? grade : 0) << c.what;
  }
}

TEST(LbsSmallPictures, density_limit_falls_with_the_area) {
  // L = 52: 8wh / L^2 = 59 for 142 x 141, leaving a limit of 1.
  for (uint32_t ink : {200u, 500u}) {
    Level lv(500, 400);
    LBS_Component* a = lv.cc(0, 0, 141, 140, CLASS_PICTURE, ink);
    LBS_Component* b = lv.cc(100, 100, 241, 240, CLASS_PICTURE, ink);
    Level::append(lv.ground.nontext_ccs, a);
    Level::append(lv.ground.nontext_ccs, b);
    ASSERT_EQ(lbs_ol_absorb_small_picture(lv.ctx(), &lv.ground, nullptr), LBS_OK);
    EXPECT_EQ(Level::items(lv.ground.nontext_ccs).size(), ink == 200u ? 0u : 2u) << ink;
  }
  // Past 60 the limit wraps and every density passes.
  Level lv(500, 400);
  // 8 x 150 x 150 / 2704 is 66, past 60, and the boxes are completely black at density 100, yet
  // they still merge.
  LBS_Component* a = lv.cc(0, 0, 149, 149, CLASS_PICTURE, 150 * 150);
  LBS_Component* b = lv.cc(100, 100, 249, 249, CLASS_PICTURE, 150 * 150);
  Level::append(lv.ground.nontext_ccs, a);
  Level::append(lv.ground.nontext_ccs, b);
  ASSERT_EQ(lbs_ol_absorb_small_picture(lv.ctx(), &lv.ground, nullptr), LBS_OK);
  EXPECT_TRUE(Level::items(lv.ground.nontext_ccs).empty());
}

// With nothing linked and no owner, both passes have to return LBS_OK.
TEST(LbsSmallPictures, empty_lists) {
  Level lv;
  EXPECT_EQ(lbs_ol_absorb_small_picture(lv.ctx(), &lv.ground, nullptr), LBS_OK);
  EXPECT_EQ(lbs_ol_consolidate_nontext(lv.ctx(), &lv.ground), LBS_OK);
}
