// Joining large characters and small pictures with the text of their line:
// the join and structure tests and the candidate rules of the two steps.
#include "tests/tqd/layout/lbs_nontext_fixture.h"
#include "tqd/layout/lbs_groups.h"
#include "tqd/layout/lbs_merge_nontext.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

using lbs_nontext_test::add_inner;
using lbs_nontext_test::make;
using lbs_test::Arena;

class MergeNonText : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(arena_.ctx(), nullptr);
    // Resolution and page size are given by hand because no image is loaded; size limits such as
    // 34 and 57 in the tests below hold for this setting.
    arena_->work_image.width = arena_->work_image.height = 400;
    arena_->work_image.xdpi = arena_->work_image.ydpi = 75;
  }
  LBS_Component* cc(uint16_t x0, uint16_t y0, uint16_t w, uint16_t h, uint8_t cls) {
    LBS_Component* c = make(store_, x0, y0, w, h, cls);
    c->orient = ORIENT_HORIZONTAL;
    return c;
  }
  Arena arena_;
  std::deque<LBS_Component> store_;
  LBS_Ground ground_{};
};

TEST_F(MergeNonText, JoinTestAlongAHorizontalLine) {
  // In `cls`, 1 is text and 4 a picture. Neighbouring rows differ in little: the mark is joined at
  // 4 x 4 but not at 6 x 6, and the close picture is joined while its rows 6 to 13 lie within the
  // text's 0 to 19, but not at 17 to 24.
  struct Box {
    uint16_t x0, y0, w, h;
    uint8_t cls;
  };
  struct Case {
    const char* name;
    Box a, b;
    bool join;
  } cases[] = {
      {"an aligned picture of text size beside text", {0, 0, 16, 16, 1}, {20, 0, 16, 16, 4}, true},
      {"a picture twice the height of the text", {0, 0, 9, 9, 1}, {12, 0, 18, 18, 4}, false},
      {"two pictures", {0, 0, 16, 16, 4}, {20, 0, 16, 16, 4}, false},
      {"two text regions overlapping along", {0, 0, 16, 16, 1}, {14, 0, 16, 16, 1}, false},
      {"a small mark over the text", {0, 0, 16, 10, 1}, {5, 12, 4, 4, 4}, true},
      {"a mark reaching too far along", {0, 0, 16, 10, 1}, {5, 12, 6, 6, 4}, false},
      {"text too tall across", {0, 0, 16, 90, 1}, {20, 0, 10, 10, 4}, false},
      {"a close picture inside the text's band", {0, 0, 20, 20, 1}, {22, 6, 10, 8, 4}, true},
      {"a close picture sticking out of the band", {0, 0, 20, 20, 1}, {22, 17, 10, 8, 4}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LBS_Component* a = cc(c.a.x0, c.a.y0, c.a.w, c.a.h, c.a.cls);
    LBS_Component* b = cc(c.b.x0, c.b.y0, c.b.w, c.b.h, c.b.cls);
    // Halving the area of a 16 x 16 box gives 128 of 256, half filled, so the join answer depends
    // on position, size and class alone.
    a->pixel_count = b->pixel_count = 0;
    a->area_total /= 2;  // keeps the pictures from counting as structured
    b->area_total /= 2;
    EXPECT_EQ(lbs_merge_nt_can_join(arena_.ctx(), a, b, ORIENT_HORIZONTAL), c.join);
  }
}

TEST_F(MergeNonText, MembersOfOneGroupAreNotJoinedAgain) {
  LBS_Component* a = cc(0, 0, 16, 16, CLASS_TEXT);
  LBS_Component* b = cc(20, 0, 16, 16, CLASS_PICTURE);
  // The boxes are those of the first joined case above, so it is the shared parent that turns the
  // answer to false.
  LBS_Group group{};
  a->parent = b->parent = &group;
  EXPECT_FALSE(lbs_merge_nt_can_join(arena_.ctx(), a, b, ORIENT_HORIZONTAL));
}

TEST_F(MergeNonText, StructureTestOfPicturesAndDrawings) {
  // The percentages are shares of the box, turned into pixel counts below. Several rows change one
  // thing from another row: the long drawing is structured at 50 percent filled but not at 60, and
  // the content drawing with a hole stops being structured once it has 20 specks.
  struct Case {
    const char* name;
    uint8_t cls;
    uint16_t w, h;
    uint32_t filled_percent, ink_percent;
    uint16_t level_class;
    uint32_t inner, specks, cc_flags;
    bool structured;
  } cases[] = {
      {"text is never structured", CLASS_TEXT, 40, 40, 100, 100, 0, 0, 0, 0, false},
      {"a cell", CLASS_PICTURE, 10, 10, 50, 50, 0, 0, 0, CC_CELL_MARK, true},
      {"a small picture", CLASS_PICTURE, 18, 18, 100, 100, 0, 0, 0, 0, false},
      {"a filled picture", CLASS_PICTURE, 30, 30, 93, 50, 0, 0, 0, 0, true},
      {"a long filled bar", CLASS_PICTURE, 160, 10, 75, 50, 0, 0, 0, 0, true},
      {"a drawing with three holes", CLASS_STRUCTURED, 60, 20, 50, 20, 2, 3, 0, 0, false},
      {"a nearly solid drawing", CLASS_STRUCTURED, 60, 20, 85, 85, 2, 1, 0, 0, false},
      {"a square drawing", CLASS_STRUCTURED, 30, 30, 50, 20, 2, 1, 0, 0, false},
      {"a long open drawing", CLASS_STRUCTURED, 60, 20, 50, 20, 2, 1, 0, 0, true},
      {"a long drawing, one empty hole", CLASS_STRUCTURED, 60, 20, 60, 20, 2, 1, 0, 0, false},
      {"a long content drawing, well filled", CLASS_STRUCTURED, 90, 30, 95, 20, 7, 0, 0, 0, true},
      {"a long content drawing", CLASS_STRUCTURED, 90, 30, 60, 20, 7, 0, 0, 0, false},
      {"a content drawing, nothing inside", CLASS_STRUCTURED, 40, 30, 60, 20, 7, 0, 0, 0, false},
      {"a content drawing, big empty holes", CLASS_STRUCTURED, 40, 30, 90, 20, 7, 1, 0, 0, true},
      {"a content drawing, many specks", CLASS_STRUCTURED, 40, 30, 90, 20, 7, 1, 20, 0, false},
      {"a drawing with text", CLASS_STRUCTURED, 60, 20, 50, 20, 3, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LBS_Component* r = cc(10, 10, c.w, c.h, c.cls);
    const uint32_t area = uint32_t{c.w} * c.h;
    // Integer arithmetic: 30 x 30 at 93 percent is 900 * 93 / 100 = 837.
    r->area_total = area * c.filled_percent / 100;
    r->pixel_count = area * c.ink_percent / 100;
    r->cc_flags = c.cc_flags;
    r->inner_count = c.inner;
    r->speck_count = c.specks;
    // The record lasts for one pass of the loop, so the component must not be looked at after it.
    LBS_CcExtra extra{};
    extra.level_class = c.level_class;
    r->extra = &extra;
    EXPECT_EQ(lbs_merge_nt_is_structured(arena_.ctx(), r), c.structured);
  }
}

TEST_F(MergeNonText, AnEmptyHoleOfALineDrawingDecidesByWhatItHolds) {
  LBS_Component* r = cc(10, 10, 60, 20, CLASS_STRUCTURED);
  // This is the long drawing with one empty hole from the table, 720 of 1200 pixels filled and 240
  // of ink, but with a real hole attached in place of a bare count.
  r->area_total = 60 * 20 * 60 / 100;
  r->pixel_count = 60 * 20 / 5;
  LBS_CcExtra extra{};
  extra.level_class = 2;
  r->extra = &extra;
  LBS_Component* hole = cc(12, 12, 50, 10, CLASS_NONE);
  add_inner(r, hole);
  EXPECT_FALSE(lbs_merge_nt_is_structured(arena_.ctx(), r));
  // The text goes into the hole, not into the drawing itself. The answer flips although the
  // drawing's own numbers for fill and ink stay the same, so the test must look one level deeper.
  add_inner(hole, cc(20, 14, 5, 5, CLASS_TEXT));
  EXPECT_TRUE(lbs_merge_nt_is_structured(arena_.ctx(), r));
}

TEST_F(MergeNonText, AContentDrawingHoldingATextContainerIsStructured) {
  LBS_Component* r = cc(10, 10, 90, 30, CLASS_STRUCTURED);
  // 1620 of 2700 is 60 percent, the fill at which the table's long content drawing is not
  // structured; the container has to make the difference.
  r->area_total = 90 * 30 * 60 / 100;
  LBS_CcExtra extra{};
  extra.level_class = 7;
  r->extra = &extra;
  LBS_Component* container = cc(12, 12, 40, 20, CLASS_CONTAINER);
  LBS_CcExtra container_extra{};
  container_extra.level_class = 6;
  container->extra = &container_extra;
  // Containers are found through the extra record's own list, not among the regions attached with
  // add_inner().
  lbs_rgn_list_append(&extra.inner_grounds, container);
  EXPECT_TRUE(lbs_merge_nt_is_structured(arena_.ctx(), r));
  // Changing the level class between two calls also shows that the answer is worked out anew and
  // not remembered on the drawing.
  container_extra.level_class = 3;
  EXPECT_FALSE(lbs_merge_nt_is_structured(arena_.ctx(), r));
}

TEST_F(MergeNonText, AGroupIsStructuredWhenAMemberIs) {
  LBS_Component* plain = cc(10, 10, 18, 18, CLASS_PICTURE);
  // At 30 x 30 this picture is large enough for its fill to count, while the 18 x 18 one is too
  // small however full it is.
  LBS_Component* filled = cc(30, 10, 30, 30, CLASS_PICTURE);
  LBS_Group* group = lbs_group_new(arena_.ctx(), plain, CLASS_PICTURE);
  ASSERT_NE(group, nullptr);
  EXPECT_FALSE(lbs_merge_nt_is_structured(arena_.ctx(), group));
  lbs_group_add(arena_.ctx(), group, filled);
  EXPECT_TRUE(lbs_merge_nt_is_structured(arena_.ctx(), group));
}

TEST_F(MergeNonText, ADrawingWithoutExtraRecordGetsOne) {
  // With no record to read, the call makes one with level class 0, so this query can change the
  // component and take arena memory.
  LBS_Component* r = cc(10, 10, 60, 20, CLASS_STRUCTURED);
  r->area_total /= 2;
  EXPECT_FALSE(lbs_merge_nt_is_structured(arena_.ctx(), r));
  ASSERT_NE(r->extra, nullptr);
  EXPECT_EQ(r->extra->level_class, 0);
}

TEST_F(MergeNonText, TwoLargeLettersAloneAreLeftAsTheyAre) {
  LBS_Component* first = cc(10, 10, 40, 40, CLASS_TEXT);  // 34 <= 40 < 57
  LBS_Component* second = cc(60, 10, 40, 40, CLASS_TEXT);
  LBS_Component* large = cc(10, 100, 60, 60, CLASS_PICTURE);  // not a candidate
  lbs_rgn_list_append(&ground_.text_ccs, first);
  lbs_rgn_list_append(&ground_.text_ccs, second);
  lbs_rgn_list_append(&ground_.nontext_ccs, large);
  // The level of the arena's back end is noted before the call and compared after it, which shows
  // that working storage taken there is given back.
  const uint64_t back = arena_->arena_back_used;
  EXPECT_EQ(lbs_merge_non_text(arena_.ctx(), &ground_), LBS_OK);
  for (LBS_Region* r : {static_cast<LBS_Region*>(first), static_cast<LBS_Region*>(second)}) {
    EXPECT_EQ(r->parent, nullptr);
    EXPECT_EQ(r->scratch, nullptr);
  }
  EXPECT_EQ(arena_->arena_back_used, back);
}

TEST_F(MergeNonText, WithAPictureTheLettersAreLookedAtAndTheArrayIsReturned) {
  LBS_Component* first = cc(10, 10, 40, 40, CLASS_TEXT);
  LBS_Component* second = cc(60, 10, 40, 40, CLASS_TEXT);
  // At 40 x 40 this picture lies within the candidate range from 34 up to 57, unlike the 60 x 60
  // one above, and that is what makes the pass go on to the search.
  LBS_Component* picture = cc(110, 10, 40, 40, CLASS_PICTURE);
  lbs_rgn_list_append(&ground_.text_ccs, first);
  lbs_rgn_list_append(&ground_.text_ccs, second);
  lbs_rgn_list_append(&ground_.nontext_ccs, picture);
  // A planted value that the search would not leave by chance: reading 0x7FFF afterwards proves
  // that the letters got as far as the reset.
  first->nbr_dist_left = 5;
  const uint64_t back = arena_->arena_back_used;
  EXPECT_EQ(lbs_merge_non_text(arena_.ctx(), &ground_), LBS_OK);
  EXPECT_EQ(first->nbr_dist_left, 0x7FFF);  // reset before the search
  for (LBS_Region* r : {static_cast<LBS_Region*>(first), static_cast<LBS_Region*>(picture)})
    EXPECT_EQ(r->scratch, nullptr);
  EXPECT_EQ(arena_->arena_back_used, back);
}

TEST_F(MergeNonText, PicturesOfTheRegionListAreCandidatesUnlessParagraphFormingIsOn) {
  for (bool forming : {true, false}) {
    SCOPED_TRACE(forming ? "paragraph forming" : "default");
    // Both runs use one fixture, so the ground is emptied to keep the first run's regions out of
    // the second.
    ground_ = {};
    arena_->option_flags = forming ? OPT_PARAGRAPH_FORM : 0;
    LBS_Component* letter = cc(10, 10, 10, 10, CLASS_TEXT);
    lbs_rgn_list_append(&ground_.text_ccs, letter);
    LBS_Component* member = cc(40, 10, 20, 20, CLASS_PICTURE);
    LBS_Group* picture = lbs_group_new(arena_.ctx(), member, CLASS_PICTURE);
    ASSERT_NE(picture, nullptr);
    // Set on purpose, so that a reset of the orientation would be visible.
    picture->orient = ORIENT_HORIZONTAL;
    lbs_rgn_list_append(&ground_.nontext_rgns, picture);
    EXPECT_EQ(lbs_merge_non_text_post(arena_.ctx(), &ground_, nullptr), LBS_OK);
    // Only a candidate picture has its orientation reset.
    if (forming) {
      EXPECT_EQ(picture->orient, ORIENT_HORIZONTAL);
    }
    EXPECT_EQ(letter->scratch, nullptr);
  }
}

TEST_F(MergeNonText, LargeNeighboursOfOtherClassesAreNotJoined) {
  LBS_Component* text = cc(10, 10, 20, 10, CLASS_TEXT);
  LBS_Component* holder = cc(40, 10, 20, 10, CLASS_TEXT);
  // A plain component serves as the parent here, since all the call needs is something above
  // `text` that carries the scratch chain.
  text->parent = holder;  // its top
  holder->scratch = text;  // a chain left from a merge test
  LBS_Component* table = cc(40, 0, 120, 120, CLASS_TABLE_OR_FRAME);
  EXPECT_EQ(lbs_merge_join_text_neighbour(arena_.ctx(), &ground_, text, table, nullptr), LBS_OK);
  // The chain must be cleared even when nothing is joined; left in place, it would be taken for
  // the result of the next merge test.
  EXPECT_EQ(holder->scratch, nullptr);
  // Planted again because the call above has just cleared it. A null neighbour takes the same way
  // out and must clean up too.
  holder->scratch = text;
  EXPECT_EQ(lbs_merge_join_text_neighbour(arena_.ctx(), &ground_, text, nullptr, nullptr),
            LBS_OK);
  EXPECT_EQ(holder->scratch, nullptr);
}

TEST_F(MergeNonText, ExtraRecordsComeFromTheFrontOfTheArena) {
  uint8_t* front = arena_->arena_front;
  void* record = lbs_merge_alloc_extra(arena_.ctx());
  EXPECT_EQ(record, front);
  // At least the record's size, not exactly it, so that rounding up for alignment is allowed.
  EXPECT_GE(static_cast<size_t>(arena_->arena_front - front), sizeof(LBS_CcExtra));
}

}  // namespace
