// Grouping of a level's pictures: dropping the too small, keeping some
// alone and gathering overlapping ones of one class.
#include "tests/tqd/layout/lbs_test_support.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_nontext_groups.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

using lbs_test::Arena;
using lbs_test::items;
using lbs_test::members;
using lbs_test::set_box;

// Runs the grouping of a ground's non-text components on hand-built boxes and checks where every
// one of them ends up. The add() helper appends components in call order, which fixes the list
// order the expectations name; run() then does the grouping. Afterwards nontext_ccs holds what
// stayed single and nontext_rgns holds the groups. The last two tests skip run() and ask
// lbs_ol_is_standalone_picture directly. Box corners are inclusive, so 20 to 39 is 20 pixels wide.
class NonTextGroups : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(arena_.ctx(), nullptr);
    // The share of the page a picture covers depends on this size: the 300 x 300 box of the last
    // test is 90000 of 160000 pixels, more than a third.
    arena_->work_image.width = 400;
    arena_->work_image.height = 400;
  }
  // A picture component on the ground's component list, half inked.
  LBS_Component* add(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint8_t cls) {
    // A deque keeps the addresses of its elements when it grows at the end, so the lists and
    // parent links stay valid while a test adds more components.
    store_.emplace_back();
    LBS_Component* cc = &store_.back();
    *cc = {};
    cc->kind = KIND_CC;
    set_box(cc, x0, y0, x1, y1);
    cc->region_class = cls;
    cc->area_total = uint32_t{cc->width} * cc->height;
    cc->pixel_count = cc->area_total / 2;
    // Starts non-null, so a null scratch after run() shows that the grouping cleared it.
    cc->scratch = cc;
    lbs_rgn_list_append(&ground_.nontext_ccs, cc);
    return cc;
  }
    int32_t run() { return lbs_group_nontext(arena_.ctx(), &ground_); }

  Arena arena_;
  LBS_Ground ground_{};
  std::deque<LBS_Component> store_;
};

TEST_F(NonTextGroups, EmptyListsAreDoneAtOnce) {
  EXPECT_EQ(run(), LBS_OK);
  EXPECT_EQ(ground_.nontext_rgns.head, nullptr);
}

TEST_F(NonTextGroups, ThinPicturesAreDroppedButThinDrawingsAreNot) {
  LBS_Component* picture = add(10, 10, 12, 60, CLASS_PICTURE);  // 3 wide, p = 4
  LBS_Component* drawing = add(100, 10, 102, 60, CLASS_STRUCTURED);
  ASSERT_EQ(run(), LBS_OK);
  EXPECT_EQ(picture->region_class, CLASS_TOO_SMALL);
  EXPECT_EQ(drawing->region_class, CLASS_STRUCTURED);
  // Dropping changes the class alone: the picture keeps its place in the list, so code that walks
  // the list later has to look at region_class.
  EXPECT_EQ(items(ground_.nontext_ccs), (std::vector<LBS_Region*>{picture, drawing}));
  EXPECT_EQ(picture->scratch, nullptr);
  EXPECT_EQ(drawing->scratch, nullptr);
}

// Sharing a single pixel is enough: both boxes of the corner case contain the point 39, 39.
TEST_F(NonTextGroups, OverlappingOrTouchingPicturesOfOneClassFormAGroup) {
  struct Case {
    const char* name;
    uint16_t bx0, by0;  // the second box is 20 x 20 from here
  } cases[] = {
      {"overlapping", 25, 25},
      {"touching at a corner", 39, 39},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The store keeps the components of the earlier case, but with fresh lists they take no part
    // in this one.
    ground_ = {};
    LBS_Component* a = add(20, 20, 39, 39, CLASS_STRUCTURED);
    LBS_Component* b = add(c.bx0, c.by0, c.bx0 + 19, c.by0 + 19, CLASS_STRUCTURED);
    ASSERT_EQ(run(), LBS_OK);
    EXPECT_TRUE(items(ground_.nontext_ccs).empty());
    ASSERT_EQ(items(ground_.nontext_rgns).size(), 1u);
    LBS_Region* q = ground_.nontext_rgns.head;
    EXPECT_EQ(q->kind, KIND_GROUP);
    EXPECT_EQ(q->region_class, CLASS_STRUCTURED);
    EXPECT_EQ(members(q), (std::vector<LBS_Region*>{a, b}));
    EXPECT_EQ(a->parent, q);
    EXPECT_EQ(b->parent, q);
    EXPECT_EQ(q->x0, 20);
    EXPECT_EQ(q->x1, c.bx0 + 19);
    // The width is that of the common box: 44 - 20 + 1 = 25 in the first case, 58 - 20 + 1 = 39 in
    // the second.
    EXPECT_EQ(q->width, c.bx0 + 19 - 20 + 1);
    EXPECT_EQ(q->height, c.by0 + 19 - 20 + 1);
    EXPECT_EQ(lbs_as_group(q)->child_count, 2u);
    // The member widths are added up with the overlap counted twice, 20 + 20, so the sum may
    // exceed the width of the group's box.
    EXPECT_EQ(lbs_as_group(q)->sum_width, 40u);
  }
}

TEST_F(NonTextGroups, WithoutAGroupRecordTheListsStayAsTheyWere) {
  LBS_Component* a = add(20, 20, 39, 39, CLASS_PICTURE);
  LBS_Component* b = add(25, 25, 44, 44, CLASS_PICTURE);
  ASSERT_NE(lbs_mem_alloc(arena_.ctx(), arena_->arena_left), nullptr);  // use up the arena
  // With the arena used up and this free list empty there is no source left for a group record.
  arena_->fl_group = nullptr;
  // The error must come before a list or parent link is touched; otherwise the components would be
  // left half moved.
  EXPECT_EQ(run(), LBS_ERR_NO_MEMORY);
  EXPECT_EQ(items(ground_.nontext_ccs), (std::vector<LBS_Region*>{a, b}));
  EXPECT_TRUE(items(ground_.nontext_rgns).empty());
  EXPECT_EQ(a->parent, nullptr);
  EXPECT_EQ(b->parent, nullptr);
}

// The first two overlap but differ in class. The third has the class of the second and overlaps it
// from 30 to 44, yet its attr value makes it stand alone and keeps it out of a group.
TEST_F(NonTextGroups, PicturesOfDifferentClassesOrStandaloneOnesStayApart) {
  LBS_Component* picture = add(20, 20, 39, 39, CLASS_PICTURE);
  LBS_Component* drawing = add(25, 25, 44, 44, CLASS_STRUCTURED);
  LBS_Component* framed = add(30, 30, 49, 49, CLASS_STRUCTURED);
  framed->attr = 0x100;
  ASSERT_EQ(run(), LBS_OK);
  EXPECT_EQ(items(ground_.nontext_ccs), (std::vector<LBS_Region*>{picture, drawing, framed}));
  EXPECT_TRUE(items(ground_.nontext_rgns).empty());
  EXPECT_TRUE(framed->flags & STANDALONE);
  EXPECT_FALSE(drawing->flags & STANDALONE);
}

// a ends at 29 and c starts at 42, so they never meet. The box of a and b together reaches 44, and
// c overlaps that.
TEST_F(NonTextGroups, AChainThroughTheMiddleJoinsTheGroupByItsBox) {
  LBS_Component* a = add(10, 10, 29, 29, CLASS_PICTURE);
  LBS_Component* b = add(25, 10, 44, 29, CLASS_PICTURE);
  LBS_Component* c = add(42, 10, 61, 29, CLASS_PICTURE);  // overlaps b only
  ASSERT_EQ(run(), LBS_OK);
  ASSERT_EQ(items(ground_.nontext_rgns).size(), 1u);
  LBS_Region* q = ground_.nontext_rgns.head;
  // The late joiner comes first in the member order, ahead of the pair that formed the group.
  EXPECT_EQ(members(q), (std::vector<LBS_Region*>{c, a, b}));
  EXPECT_EQ(q->x1, 61);
  EXPECT_EQ(q->width, 52);
}

// b2 spans 40 to 64 across and 25 to 45 down. It shares 60 to 64 by 40 to 45 with b1, and 40 to 44
// by 25 to 29 with a2, so it links two pairs that would otherwise be separate groups.
TEST_F(NonTextGroups, OverlappingGroupsEndAsOneInTheRecordFoundFromTheHead) {
  LBS_Component* a1 = add(10, 10, 29, 29, CLASS_PICTURE);
  LBS_Component* a2 = add(25, 10, 44, 29, CLASS_PICTURE);
  LBS_Component* b1 = add(60, 40, 79, 59, CLASS_PICTURE);
  LBS_Component* b2 = add(40, 25, 64, 45, CLASS_PICTURE);  // overlaps b1 and a2's group
  ASSERT_EQ(run(), LBS_OK);
  ASSERT_EQ(items(ground_.nontext_rgns).size(), 1u);
  LBS_Region* q = ground_.nontext_rgns.head;
  EXPECT_EQ(q, b2->parent);  // the group of b1 and b2 took in the first one
  // The members of the group taken in follow those of the surviving one, with their own order
  // kept.
  EXPECT_EQ(members(q), (std::vector<LBS_Region*>{b1, b2, a1, a2}));
  // Members that change groups need their parent rewritten, or they would point at a record that
  // is no longer on the list.
  for (LBS_Region* m : {a1, a2}) EXPECT_EQ(m->parent, q);
  EXPECT_EQ(lbs_as_group(q)->child_count, 4u);
  EXPECT_EQ(lbs_as_group(q)->sum_width, 20u + 20u + 20u + 25u);
  EXPECT_EQ(q->x0, 10);
  EXPECT_EQ(q->y1, 59);
  EXPECT_EQ(q->width, 70);
  EXPECT_EQ(q->height, 50);
}

// The boxes are equal in size and lie apart, so ink alone decides: 1800 of 3600 pixels turn a
// drawing into a picture, 720 do not. The class, level_class and the flag change together.
TEST_F(NonTextGroups, EmptyLargeDrawingsTurnIntoPictures) {
  LBS_Component* dense = add(10, 10, 69, 69, CLASS_STRUCTURED);  // 50% ink, over L
  LBS_Component* light = add(100, 10, 159, 69, CLASS_STRUCTURED);
  light->pixel_count = light->area_total / 5;  // 20%
  LBS_CcExtra dense_extra{}, light_extra{};
  dense_extra.level_class = light_extra.level_class = 2;
  dense_extra.rect_flags = light_extra.rect_flags = 0x4;  // not three-side rectangles
  dense->extra = &dense_extra;
  light->extra = &light_extra;
  ASSERT_EQ(run(), LBS_OK);
  EXPECT_EQ(dense->region_class, CLASS_PICTURE);
  EXPECT_EQ(dense_extra.level_class, 1);
  EXPECT_TRUE(dense->cc_flags & CC_NO_INNER_GROUND);
  EXPECT_EQ(light->region_class, CLASS_STRUCTURED);
  EXPECT_EQ(light_extra.level_class, 2);
}

TEST_F(NonTextGroups, StandaloneDependsOnInkAndFilledShareOfAThreeSideRectangle) {
  struct Case {
    const char* name;
    uint16_t rect_flags;
    uint32_t filled_percent;
    bool standalone;
  } cases[] = {
      {"rectangle filled 97%", 0xC, 97, true},
      {"rectangle filled 60%", 0xC, 60, false},
      {"not a rectangle, filled 97%", 0x4, 97, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LBS_Component* r = add(10, 10, 129, 129, CLASS_STRUCTURED);  // 120 > 2L
    const uint32_t a = 120 * 120;
    // Multiplying first matters in integer arithmetic, as 25 / 1000 alone would be 0. The result
    // is 360 of 14400 pixels.
    r->pixel_count = a * 25 / 1000;  // 2.5% ink
    r->area_total = a * c.filled_percent / 100;
    LBS_CcExtra extra{};
    extra.rect_flags = c.rect_flags;
    r->extra = &extra;
    EXPECT_EQ(lbs_ol_is_standalone_picture(arena_.ctx(), r), c.standalone);
    // The check may read the rectangle flags but has to leave them as they were.
    EXPECT_EQ(extra.rect_flags, c.rect_flags);
  }
}

// The large box has 450 inked pixels of 90000 and needs no mark. The small one is refused on its
// size until attr 0x80 is set, which then decides by itself.
TEST_F(NonTextGroups, LargeSparsePicturesAndMarkedOnesStandAlone) {
  LBS_Component* large = add(0, 0, 299, 299, CLASS_STRUCTURED);  // more than a third
  large->pixel_count = 300 * 300 / 200;                           // 0.5% ink
  EXPECT_TRUE(lbs_ol_is_standalone_picture(arena_.ctx(), large));
  LBS_Component* small = add(0, 0, 99, 99, CLASS_STRUCTURED);  // w <= 2L
  EXPECT_FALSE(lbs_ol_is_standalone_picture(arena_.ctx(), small));
  small->attr = 0x80;
  EXPECT_TRUE(lbs_ol_is_standalone_picture(arena_.ctx(), small));
}

}  // namespace
