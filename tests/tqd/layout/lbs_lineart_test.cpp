// Sub-class bits of pictures and drawings and the pairing of small pictures
// with the drawings they belong to.
#include "tests/tqd/layout/lbs_nontext_fixture.h"
#include "tqd/layout/lbs_edges.h"
#include "tqd/layout/lbs_lineart.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace {

using lbs_nontext_test::add_inner;
using lbs_nontext_test::Analysed;
using lbs_nontext_test::make;
using lbs_test::Page;

// A blank 400 x 400 page gives the working image and the noise grid; the
// regions are made by hand on the level's ground.
class LineArt : public testing::Test {
 protected:
  // Members are built in the order of their declarations, so page_ has to stay declared above
  // analysed_, which is constructed from it.
  LineArt() : page_(400, 400), analysed_(page_) {}
  void SetUp() override {
    ASSERT_TRUE(analysed_.ok());
    level_ = make(store_, 0, 0, 400, 400);
    // Regions a test puts on ground_ are reached through level_->extra->ground, since the calls
    // receive only the level.
    level_extra_.ground = &ground_;
    level_->extra = &level_extra_;
  }
  LBS_Context* ctx() const { return analysed_.ctx(); }

  Page page_;
  Analysed analysed_;
  // A deque that grows at its end leaves earlier elements where they are, so pointers to regions
  // already made stay valid.
  std::deque<LBS_Component> store_;
  LBS_Component* level_ = nullptr;
  LBS_CcExtra level_extra_{};
  LBS_Ground ground_{};
};

// Bit 0x0001 is expected in every row. 0x4000 joins it for a 20 x 20 box whatever its ink, and for
// a mid-sized light one; 0x2000 needs light ink as well. The elongated and large boxes get
// neither, even at 5 or 10 percent.
TEST_F(LineArt, PicturesAreLabelledBySizeShapeAndInk) {
  struct Case {
    const char* name;
    uint16_t w, h;
    uint32_t ink_percent;
    uint16_t attr;
  } cases[] = {
      {"thin and long", 8, 120, 100, 0x0001},
      {"too thin", 4, 50, 10, 0x0001},
      {"too elongated", 200, 9, 10, 0x0001},
      {"just small, solid", 20, 20, 100, 0x4001},
      {"just small, light", 20, 20, 10, 0x6001},
      {"one pixel larger, solid", 21, 21, 100, 0x0001},
      {"mid-sized and light", 100, 100, 10, 0x6001},
      {"mid-sized and dark", 100, 100, 70, 0x0001},
      {"large and light", 320, 320, 5, 0x0001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LBS_Component* r = make(store_, 30, 30, c.w, c.h, CLASS_PICTURE);
    // The page stays blank and the ink is only a number: 10 percent of 100 x 100 is 1000 pixels.
    // Multiplying first keeps the integer division from turning the share into 0.
    r->pixel_count = r->area_total * c.ink_percent / 100;
    r->attr = 0x8000;  // kept: only bits are added
    lbs_ls_lineart_subclassify(ctx(), r, level_);
    EXPECT_EQ(r->attr, 0x8000 | c.attr);
  }
}

TEST_F(LineArt, OnlyPicturesAndDrawingsAreTouched) {
  for (uint8_t cls : {CLASS_TEXT, CLASS_HRULE, CLASS_TABLE_OR_FRAME}) {
    // As a picture, a 20 x 20 box would get at least 0x4001, so an attr of 0 here is due to the
    // class alone.
    LBS_Component* r = make(store_, 30, 30, 20, 20, cls);
    lbs_ls_lineart_subclassify(ctx(), r, level_);
    // Without the conversion a uint8_t would be printed as a character, not as the class number.
    EXPECT_EQ(r->attr, 0) << int{cls};
  }
}

TEST_F(LineArt, TextOverAPictureKeepsItFromBeingCalledSparse) {
  LBS_Component* r = make(store_, 30, 30, 100, 100, CLASS_PICTURE);
  r->pixel_count = r->area_total / 10;
  LBS_Component* text = make(store_, 20, 20, 60, 60, CLASS_TEXT);  // 50 x 50 = 2500 inside
  lbs_rgn_list_append(&ground_.text_ccs, text);
  lbs_ls_lineart_subclassify(ctx(), r, level_);
  EXPECT_EQ(r->attr, 0x6001);  // 4L^2 = 10816 > 2500: still sparse
  // The earlier text stays on the list, so the overlaps add up to 2500 + 10000 = 12500, above
  // 10816. This text alone would stay below the limit.
  LBS_Component* more = make(store_, 30, 30, 100, 100, CLASS_TEXT);  // covering it
  lbs_rgn_list_append(&ground_.text_ccs, more);
  // The call only adds bits, so 0x2000 from the first call would otherwise survive into the second
  // result.
  r->attr = 0;
  lbs_ls_lineart_subclassify(ctx(), r, level_);
  EXPECT_EQ(r->attr, 0x4001);
}

TEST_F(LineArt, PixelCountsClipToTheRegionAndSkipShortRunsAlongRows) {
  // A frame of 8 x 4 with a two-pixel run hanging from its bottom row.
  Page page(60, 40);
  // Corners are inclusive: the frame covers x 1..8 and y 1..4.
  page.fill(1, 1, 8, 1);
  page.fill(1, 1, 1, 4);
  page.fill(8, 1, 8, 4);
  page.fill(3, 3, 4, 3);
  page.fill(1, 4, 8, 4);
  Analysed a(page);
  ASSERT_TRUE(a.ok());
  LBS_Component* r = a.at(1, 1);
  ASSERT_NE(r, nullptr);
  // Rows 1 to 4 hold 8, 2, 4 and 8 pixels, 22 in all. With the extent requested, the runs of one
  // and two pixels in rows 2 and 3 drop out, leaving 16 over x 1..8. By columns short runs still
  // count: column 1 gives 4 and column 2 gives 2, over y 1..4.
  struct Case {
    const char* name;
    uint16_t box[4];
    uint32_t mode;
    bool extent;
    uint32_t count;
    uint16_t lo, hi;
  } cases[] = {
      {"whole box by rows", {0, 0, 9, 5}, 1, false, 22, 0, 0},
      {"rows with extent skip runs shorter than p", {0, 0, 9, 5}, 1, true, 16, 1, 8},
      {"columns with extent", {1, 0, 2, 5}, 0, true, 6, 1, 4},
      {"a single row counts nothing", {0, 2, 9, 2}, 1, false, 0, 0, 0},
      {"a single column counts nothing", {3, 0, 3, 5}, 0, false, 0, 0, 0},
      {"outside the region", {0, 0, 0, 5}, 0, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint16_t lo = 0, hi = 0;
    // Null pointers select the plain count; passing lo and hi also turns on the skipping of short
    // runs along rows.
    EXPECT_EQ(lbs_ls_pixel_count(a.ctx(), r, c.box, c.mode, c.extent ? &lo : nullptr,
                                 c.extent ? &hi : nullptr),
              c.count);
    if (c.extent) {
      EXPECT_EQ(lo, c.lo);
      EXPECT_EQ(hi, c.hi);
    }
  }
}

// A drawing of 2-pixel strokes, 80 x 80, on a page of its own.
class Drawing : public testing::Test {
 protected:
  Drawing() : page_(120, 120) {}
  // Both variants fill a box of 80 x 80 from (10, 10) and share the top stripe; only the place of
  // the upright stroke differs. Null means the analysis failed or no component was found there.
  LBS_Component* draw(bool left_stroke) {
    page_.fill(10, 10, 89, 15);  // the top stripe, s = 6 rows
    if (left_stroke)
      page_.fill(10, 10, 15, 89);  // the left stripe
    else
      page_.fill(48, 10, 53, 89);  // a stem down the middle instead
    // The analysis has to follow the strokes, which is why it is created here and not in the
    // constructor.
    analysed_ = std::make_unique<Analysed>(page_);
    if (!analysed_->ok()) return nullptr;
    LBS_Component* r = analysed_->at(10, 10);
    if (!r) return nullptr;
    r->region_class = CLASS_STRUCTURED;
    // Starting from cleared flags means that a rectangle result found in rect_flags later was
    // stored during the test.
    extra_ = {};
    r->extra = &extra_;
    return r;
  }
  Page page_;
  std::unique_ptr<Analysed> analysed_;
  LBS_CcExtra extra_{};
};

TEST_F(Drawing, SolidBordersOnATopAndALeftSideMakeItFramed) {
  LBS_Component* r = draw(true);
  ASSERT_NE(r, nullptr);
  // Neither a rectangle nor straight enough on three sides: the side
  // border test decides.
  const uint32_t edges = lbs_ec_straight_edge_count(analysed_->ctx(), r);
  EXPECT_GE(edges, 1u);
  EXPECT_LE(edges, 2u);
  EXPECT_EQ(lbs_ec_is_three_side_rectangular_core(analysed_->ctx(), r), 0);
  lbs_ls_classify_cc(analysed_->ctx(), r);
  EXPECT_TRUE(r->attr & 0x100);
  EXPECT_TRUE(extra_.rect_flags & 0x4);  // the rectangle test is cached
}

TEST_F(Drawing, ATopBorderAloneDoesNotFrame) {
  LBS_Component* r = draw(false);
  ASSERT_NE(r, nullptr);
  lbs_ls_classify_cc(analysed_->ctx(), r);
  EXPECT_FALSE(r->attr & 0x100);
}

TEST_F(LineArt, ASmallPictureIsPairedWithTheDrawingItTouches) {
  LBS_Component* drawing = make(store_, 50, 50, 100, 100, CLASS_STRUCTURED);
  // It covers x 140..155 while the drawing ends at 149, so ten columns overlap and six stick out.
  // That is enough for pairing through scratch, but not for inside.
  LBS_Component* small = make(store_, 140, 60, 16, 8, CLASS_PICTURE);  // sticks out right
  LBS_Component* large = make(store_, 60, 60, 30, 30, CLASS_PICTURE);   // inside
  for (LBS_Component* c : {drawing, small, large}) {
    c->enclosing = level_;
    add_inner(level_, c);
  }
  bool inside = false, contains = false, rq = false, qr = false;
  EXPECT_FALSE(lbs_ls_picture_relation(4, 38, drawing, small, &inside, &contains, &rq, &qr));
  EXPECT_EQ(small->scratch, drawing);
  EXPECT_FALSE(inside);
  EXPECT_FALSE(lbs_ls_picture_relation(4, 38, drawing, large, &inside, &contains, &rq, &qr));
  EXPECT_TRUE(inside);
  EXPECT_FALSE(contains);
  EXPECT_EQ(large->scratch, nullptr);
  // This one spans x 120..179 and y 40..99, crossing the drawing's top and right sides. Unlike the
  // small picture, which also sticks out, it makes the call return true.
  LBS_Component* across = make(store_, 120, 40, 60, 60, CLASS_PICTURE);
  EXPECT_TRUE(lbs_ls_picture_relation(4, 38, drawing, across, &inside, &contains, &rq, &qr));
}

TEST_F(LineArt, ASmallPictureStickingOutOfItsDrawingIsNotMerged) {
  LBS_Component* drawing = make(store_, 50, 50, 100, 100, CLASS_STRUCTURED);
  drawing->pixel_count = drawing->area_total / 10;
  LBS_Component* small = make(store_, 140, 60, 16, 8, CLASS_PICTURE);
  LBS_Component* large = make(store_, 60, 60, 30, 30, CLASS_PICTURE);
  for (LBS_Component* c : {drawing, small, large}) {
    c->enclosing = level_;
    add_inner(level_, c);
    lbs_rgn_list_append(&ground_.nontext_ccs, c);
  }
  // Unlike lbs_ls_lineart_subclassify, which keeps bits already set, the pass over the whole level
  // clears this one.
  small->attr = 0x8000;  // pictures start from no bits
  ASSERT_EQ(lbs_lineart_sub_classify(ctx(), level_), LBS_OK);
  // The boxes are those of the pairing test, where scratch pointed to the drawing; after the full
  // pass neither that link nor a parent remains.
  EXPECT_EQ(small->scratch, nullptr);
  EXPECT_EQ(small->parent, nullptr);
  EXPECT_FALSE(small->attr & 0x8000);
  EXPECT_TRUE(drawing->attr & 0x400);  // a large picture inside
  EXPECT_FALSE(large->attr & 0x1000);  // only drawings lie inside pictures
}

}  // namespace
