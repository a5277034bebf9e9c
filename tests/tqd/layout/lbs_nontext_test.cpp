// Non-text classification of components: drawings, pictures, frames,
// tables and containers, on small pages and on hand-built regions.
#include "tests/tqd/layout/lbs_nontext_fixture.h"
#include "tqd/layout/lbs_nontext.h"
#include "tqd/layout/lbs_records.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <vector>

namespace {

using lbs_nontext_test::add_inner;
using lbs_nontext_test::Analysed;
using lbs_nontext_test::make;
using lbs_test::Arena;
using lbs_test::Page;

// Checks how components are sorted into drawings, pictures, frames, tables and containers. The
// page tests draw on a Page, let Analysed find the components, fetch one with at() and classify
// it, so links and inner components come from the real input step. The FrameTable tests and the
// nested text test build their regions by hand and call single steps, which allows exact limits to
// be tried. The counting helper adds 1 per run because run ends are inclusive, and its inner loop
// includes last because that is an index, not a count.
uint32_t stored_pixels(const LBS_Component* cc) {
  uint32_t n = 0;
  for (uint32_t y = 0; y < cc->height; ++y)
    for (int i = 0; i <= cc->row_runs[y].last; ++i)
      n += cc->row_runs[y].runs[i].x1 - cc->row_runs[y].runs[i].x0 + 1u;
  return n;
}

// Two quite different shapes must give the same class, level_class and flag. They differ in the
// inner grounds: the frame lists its hole there, the solid box has nothing to list.
TEST(NonTextClassify, SolidPicturesAndEmptyFramesArePicturesWithoutContent) {
  struct Case {
    const char* name;
    uint16_t x0, y0, x1, y1;
    bool outline;
  } cases[] = {
      {"solid picture", 10, 10, 39, 39, false},
      {"small frame", 10, 10, 34, 29, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Page and Analysed are made anew for each case, so no component or arena state carries over.
    Page page(60, 50);
    page.fill(c.x0, c.y0, c.x1, c.y1);
    // Clearing from one pixel inside leaves a frame of one-pixel strokes around a hole of 23 x 18.
    if (c.outline) page.fill(c.x0 + 1, c.y0 + 1, c.x1 - 1, c.y1 - 1, false);
    Analysed a(page);
    ASSERT_TRUE(a.ok());
    LBS_Component* r = a.at(c.x0, c.y0);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(lbs_nt_classify(a.ctx(), r), LBS_OK);
    EXPECT_EQ(r->region_class, CLASS_PICTURE);
    ASSERT_NE(r->extra, nullptr);
    EXPECT_EQ(r->extra->level_class, 1);
    EXPECT_TRUE(r->cc_flags & CC_NO_INNER_GROUND);
    EXPECT_EQ(r->attr, 0);
    if (c.outline) {
      // The frame's empty interior is a container with a ground of its own.
      LBS_Region* hole = r->inner_first;
      ASSERT_NE(hole, nullptr);
      // Head and tail are the same region, so the list has exactly one entry.
      EXPECT_EQ(r->extra->inner_grounds.head, hole);
      EXPECT_EQ(r->extra->inner_grounds.tail, hole);
      EXPECT_EQ(hole->region_class, CLASS_CONTAINER);
      ASSERT_NE(lbs_as_cc(hole)->extra, nullptr);
      EXPECT_NE(lbs_as_cc(hole)->extra->ground, nullptr);
    } else {
      EXPECT_EQ(r->extra->inner_grounds.head, nullptr);
    }
    EXPECT_EQ(r->extra->cells_last, nullptr);
  }
}

TEST(NonTextClassify, AnEmptyBlackBorderAroundThePageIsAPictureWithoutContent) {
  Page page(80, 60);
  page.fill(0, 0, 79, 59);
  page.fill(3, 3, 76, 56, false);
  Analysed a(page);
  ASSERT_TRUE(a.ok());
  // The option is set after the input step and before classification, which is the step that reads
  // it. It keeps the search for inverted regions out of this test.
  a.ctx()->option_flags |= OPT_NO_INVERTED_SEARCH;
  LBS_Component* r = a.at(0, 0);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->inner_count, 1u);
  // Taken before classification, so the later checks show that this same record is kept and filled
  // in, not replaced by another.
  LBS_Component* hole = lbs_as_cc(r->inner_first);
  ASSERT_EQ(lbs_nt_classify(a.ctx(), r), LBS_OK);
  EXPECT_EQ(hole->enclosing, r);
  ASSERT_NE(hole->row_runs, nullptr);  // the hole was given its runs
  // The hole runs from row 3 to row 56, and an empty interior has one run in each of these 54
  // rows.
  EXPECT_EQ(hole->run_count, 54u);
  EXPECT_EQ(r->region_class, CLASS_PICTURE);
  EXPECT_EQ(r->extra->level_class, 1);
  EXPECT_TRUE(r->cc_flags & CC_NO_INNER_GROUND);
  // Not a table; an empty frame larger than large text gets 0x100.
  EXPECT_EQ(r->attr, 0x100);
  EXPECT_EQ(hole->region_class, CLASS_CONTAINER);
}

TEST(NonTextClassify, OutlineDrawingsAreSettledWithoutLookingInside) {
  // An L of one-pixel strokes: 49 pixels against 30 + 20 + 4p = 66.
  Page page(60, 50);
  // The strokes have 20 and 30 pixels and share the corner at 10, 29, which gives the 49.
  page.fill(10, 10, 10, 29);
  page.fill(10, 29, 39, 29);
  Analysed a(page);
  ASSERT_TRUE(a.ok());
  LBS_Component* r = a.at(10, 10);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(lbs_nt_classify(a.ctx(), r), LBS_OK);
  EXPECT_EQ(r->region_class, CLASS_STRUCTURED);
  EXPECT_EQ(r->extra->level_class, 2);
  EXPECT_TRUE(r->cc_flags & CC_NO_INNER_GROUND);
}

// The limit itself still counts as sparse. With w = 40, h = 30 and p = 4 it is 86, so 86 settles
// the component and 87 does not. A cell mark prevents settling even at the limit, and rule pieces
// become structured although they are not settled.
TEST(NonTextClassify, SparseTestBoundaryAndCellsAndRules) {
  Arena arena;
  ASSERT_NE(arena.ctx(), nullptr);
  // Read from the context, so the limit in the cases follows the value the code under test uses.
  const uint32_t p = arena->min_char_size;
  struct Case {
    const char* name;
    uint8_t cls;
    uint32_t area_extra;  // above w + h + 4p
    uint32_t cc_flags;
    bool settled;
    uint8_t class_after;
  } cases[] = {
      {"at the limit", 0, 0, 0, true, CLASS_STRUCTURED},
      {"one above", 0, 1, 0, false, CLASS_NONE},
      {"a cell at the limit", 0, 0, CC_CELL_MARK, false, CLASS_NONE},
      {"a horizontal rule piece", CLASS_HRULE, 1, 0, false, CLASS_STRUCTURED},
      {"a vertical rule piece", CLASS_VRULE, 1, 0, false, CLASS_STRUCTURED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::deque<LBS_Component> store;
    LBS_Component* r = make(store, 0, 0, 40, 30, c.cls);
    // Replaces the 1200 that make() stores for a solid box, which would be far above the limit.
    r->area_total = 40 + 30 + 4 * p + c.area_extra;
    r->cc_flags = c.cc_flags;
    LBS_CcExtra extra{};
    // A starting value that no case expects: finding 0 afterwards shows that an unsettled
    // component has its grade reset.
    extra.level_class = 7;
    r->extra = &extra;
    EXPECT_EQ(lbs_nt_initial_noncontainer_check(arena.ctx(), r), c.settled);
    EXPECT_EQ(r->region_class, c.class_after);
    EXPECT_EQ(extra.level_class, c.settled ? 2 : 0);
    // The flag goes with the settled answer, also for rule pieces, which change class without
    // getting it.
    EXPECT_EQ((r->cc_flags & CC_NO_INNER_GROUND) != 0, c.settled);
  }
}

// The input step leaves holes without runs, and this call supplies them. It works through the
// context, so options, stamp and free records are compared with their state before the call.
TEST(NonTextClassify, HolesReceiveTheirBackgroundRuns) {
  // A box split by a bar into two holes of 8 x 6 and 20 x 6 pixels.
  Page page(60, 40);
  page.fill(10, 10, 41, 17);
  page.fill(11, 11, 18, 16, false);
  page.fill(21, 11, 40, 16, false);
  Analysed a(page);
  ASSERT_TRUE(a.ok());
  LBS_Component* r = a.at(10, 10);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->inner_count, 2u);
  // Without this check, runs that were there from the start would let the test pass for the wrong
  // reason.
  for (LBS_Region* h = r->inner_first; h; h = h->link) ASSERT_EQ(lbs_as_cc(h)->row_runs, nullptr);
  LBS_Region* const free_before = a.ctx()->fl_cc;
  const uint16_t options = a.ctx()->option_flags;
  ASSERT_EQ(lbs_nt_create_bg_pixelruns(a.ctx(), r), LBS_OK);
  std::vector<uint32_t> pixels;
  for (LBS_Region* h = r->inner_first; h; h = h->link) {
    LBS_Component* hole = lbs_as_cc(h);
    ASSERT_NE(hole->row_runs, nullptr);
    // One run for each of the six rows, 11 to 16.
    EXPECT_EQ(hole->run_count, 6u);
    pixels.push_back(stored_pixels(hole));
  }
  // The order matters too: each hole must get the runs of its own area, 8 x 6 = 48 for the first
  // and 20 x 6 = 120 for the second.
  EXPECT_EQ(pixels, (std::vector<uint32_t>{48, 120}));
  EXPECT_NE(a.ctx()->fl_cc, free_before);  // the detected records went back
  EXPECT_EQ(a.ctx()->option_flags, options);
  // The stamp has to be back at zero when the call returns.
  EXPECT_EQ(a.ctx()->cc_stamp, 0);
}

TEST(NonTextClassify, EmptyCellsBecomeContainersWithGroundsOfTheirOwn) {
  // A two-cell box; the table detector would mark its holes as cells.
  Page page(60, 40);
  page.fill(10, 10, 41, 25);
  page.fill(11, 11, 24, 24, false);
  page.fill(26, 11, 40, 24, false);
  Analysed a(page);
  ASSERT_TRUE(a.ok());
  LBS_Context* ctx = a.ctx();
  ctx->option_flags |= OPT_NO_INVERTED_SEARCH;
  LBS_Component* r = a.at(10, 10);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->inner_count, 2u);
  std::vector<LBS_Region*> cells;
  // The cells keep pointers into this container while it grows, which a deque allows and a vector
  // would not.
  std::deque<LBS_CcExtra> extras;
  for (LBS_Region* h = r->inner_first; h; h = h->link) {
    LBS_Component* cell = lbs_as_cc(h);
    // Mark, class and extra record are set by hand, so the test does not depend on the table
    // detector recognising so small a box.
    cell->cc_flags |= CC_CELL_MARK;
    cell->region_class = CLASS_CELL_INTERIOR;
    extras.emplace_back();
    cell->extra = &extras.back();
    cells.push_back(cell);
  }
  ASSERT_EQ(lbs_nt_classify(ctx, r), LBS_OK);
  std::vector<LBS_Region*> grounds;
  // Inner grounds are chained through next, while the components inside r are chained through
  // link. A hole can therefore be on both lists at once.
  for (LBS_Region* g = r->extra->inner_grounds.head; g; g = g->next) grounds.push_back(g);
  // The cells must appear in the order of the component list.
  EXPECT_EQ(grounds, cells);
  EXPECT_EQ(r->extra->inner_grounds.tail, cells.back());
  for (LBS_Region* cell : cells) {
    EXPECT_EQ(cell->region_class, CLASS_CONTAINER);
    ASSERT_NE(lbs_as_cc(cell)->extra, nullptr);
    const LBS_Ground* g = lbs_as_cc(cell)->extra->ground;
    ASSERT_NE(g, nullptr);
    // An empty cell still gets a ground record, with empty lists, so a null ground is not the sign
    // of an empty cell.
    EXPECT_EQ(g->text_ccs.head, nullptr);
    EXPECT_EQ(g->nontext_ccs.head, nullptr);
  }
  // The cells have moved to the inner grounds, and no separate cell list is left behind.
  EXPECT_EQ(r->extra->cells_last, nullptr);
}

TEST(NonTextClassify, NoInvertedSearchWhereItCannotPay) {
  // Each box would otherwise be searched for inverted regions.
  struct Case {
    const char* name;
    uint16_t options;
    bool small_hole;  // 3 x 3, too small to be a candidate
    bool outline;     // a 20 x 20 box of 2-pixel strokes instead of a solid 40 x 40
  } cases[] = {
      {"searching switched off", OPT_NO_INVERTED_SEARCH, true, false},
      {"inside an inverted pass", OPT_INVERTED, true, false},
      {"nothing inside at full resolution", 0, false, false},
      {"small and sparse", 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page page(70, 70);
    if (c.outline) {
      page.fill(10, 10, 29, 29);
      // Clearing the inner 16 x 16 leaves 400 - 256 = 144 inked pixels.
      page.fill(12, 12, 27, 27, false);
    } else {
      page.fill(10, 10, 49, 49);
      if (c.small_hole) page.fill(20, 20, 22, 22, false);
    }
    Analysed a(page);
    ASSERT_TRUE(a.ok());
    // The third case depends on this: its reason for not searching holds at full resolution.
    ASSERT_EQ(a.ctx()->reduction_factor, 1);
    a.ctx()->option_flags |= c.options;
    LBS_Component* r = a.at(10, 10);
    ASSERT_NE(r, nullptr);
    // The outline covers 36% of its box; below 30% it counts as sparse.
    if (c.outline) r->pixel_count = r->area_total / 4;
    EXPECT_EQ(lbs_nt_classify(a.ctx(), r), LBS_OK);
    // No inverted region joins the inner grounds; the outline is a frame
    // whose empty interior is its only inner ground.
    std::vector<LBS_Region*> grounds;
    for (LBS_Region* g = r->extra->inner_grounds.head; g; g = g->next) grounds.push_back(g);
    // The 3 x 3 hole of the first two cases is not listed either; being a hole does not by itself
    // make a region an inner ground.
    EXPECT_EQ(grounds, c.outline ? std::vector<LBS_Region*>{r->inner_first}
                                 : std::vector<LBS_Region*>{});
    EXPECT_EQ(r->attr & 0x42, 0);
  }
}

// ---------------------------------------------------------------- frames and tables

class FrameTable : public testing::Test {
 protected:
  // Tests with several cases call this again for each one. Clearing extra_ empties the table list
  // and r_ becomes a new component; older records stay in the deques but nothing links to them.
  void SetUp() override {
    ASSERT_NE(arena_.ctx(), nullptr);
    p_ = arena_->min_char_size;
    extra_ = {};
    r_ = make(store_, 0, 0, 200, 120, CLASS_PICTURE);
    r_->extra = &extra_;
  }
  // Appends a table to the component's list. The four corners, the kind and the member count are
  // set, while width and height stay zero, so a step that needs the size has to work it out from
  // the corners.
  LBS_Group* table(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint32_t members) {
    groups_.emplace_back();
    LBS_Group* t = &groups_.back();
    *t = {};
    t->kind = KIND_TABLE;
    t->x0 = x0;
    t->y0 = y0;
    t->x1 = x1;
    t->y1 = y1;
    t->child_count = members;
    if (extra_.tables_last)
      static_cast<LBS_Group*>(extra_.tables_last)->next = t;
    else
      extra_.tables = t;
    extra_.tables_last = t;
    return t;
  }
  void run(const std::vector<LBS_Component*>& components, uint32_t is_frame) {
    std::vector<LBS_Region*> list(components.begin(), components.end());
    // The list handed over ends with a null entry, so a run without components still passes a
    // valid, empty list.
    list.push_back(nullptr);
    uint32_t tables = 0;
    for (auto* t = static_cast<LBS_Region*>(extra_.tables); t; t = t->next) ++tables;
    // The number of tables is counted from the list just before the call, so the two cannot
    // disagree.
    lbs_nt_classify_frame_table(arena_.ctx(), r_, list.data(), is_frame, tables);
  }
  Arena arena_;
  uint32_t p_ = 0;
  std::deque<LBS_Component> store_;
  std::deque<LBS_Group> groups_;
  LBS_CcExtra extra_{};
  LBS_Component* r_ = nullptr;
};

TEST_F(FrameTable, ATableReachingTheEdgesMakesATableEvenWithOthersAfterIt) {
  // With p = 4 the table spans 8 to 191 and 8 to 111 in a box of 200 x 120. A gap of exactly 2p on
  // every side still counts as reaching the edges.
  const uint16_t d = static_cast<uint16_t>(2 * p_);
  table(d, d, static_cast<uint16_t>(199 - d), static_cast<uint16_t>(119 - d), 4);
  table(10, 10, 20, 20, 1);
  run({}, 0);
  EXPECT_EQ(r_->region_class, CLASS_TABLE_OR_FRAME);
  EXPECT_EQ(extra_.level_class, 9);
  EXPECT_EQ(r_->attr, 0x80);  // the table is large and has members
}

// One side is 2p + 1 away and the other three touch the edge, so a single side too far in is
// enough to refuse. The table has no members, which leaves coverage as the reason for the mark:
// 191 x 120 is 22920 of 24000 pixels.
TEST_F(FrameTable, ATableOneStepTooFarInsideDoesNotTakeTheComponent) {
  const uint16_t d = static_cast<uint16_t>(2 * p_ + 1);
  table(d, 0, 199, 119, 0);
  run({}, 0);
  EXPECT_EQ(r_->region_class, CLASS_PICTURE);
  EXPECT_EQ(extra_.level_class, 0);
  EXPECT_EQ(r_->attr, 0x80);  // but it covers more than three quarters
}

TEST_F(FrameTable, SmallTablesMarkTheComponentOnlyByCoverage) {
  struct Case {
    const char* name;
    std::vector<std::array<uint16_t, 4>> boxes;
    uint32_t members;
    uint16_t attr;
  } cases[] = {
      {"one small table", {{10, 10, 40, 40}}, 3, 0},
      {"small tables with many members over half the filled area",
       {{0, 0, 49, 119}, {60, 0, 109, 119}},
       3,
       0x80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // The filled area becomes 12001. The two tables of 50 x 120 add up to 12000, well over half of
    // it, while the single one has 31 x 31 = 961.
    r_->area_total = 200 * 120 / 2 + 1;
    for (const auto& b : c.boxes) table(b[0], b[1], b[2], b[3], c.members);
    run({}, 0);
    EXPECT_EQ(r_->region_class, CLASS_PICTURE);
    EXPECT_EQ(r_->attr, c.attr);
  }
}

TEST_F(FrameTable, AFrameWithContentIsAFrameAndAnEmptyOneAFramedPicture) {
  struct Case {
    const char* name;
    uint16_t hole_level_class;
    uint8_t result_class;
    uint16_t level_class;
    uint16_t attr;
  } cases[] = {
      {"hole holds text", 4, CLASS_TABLE_OR_FRAME, 8, 0},
      {"hole is empty", 0, CLASS_PICTURE, 0, 0x100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // With p = 4 the inset is 3, and the hole measures 194 x 114: the component's size less 3p / 2
    // = 6 each way, the smallest hole that is still examined.
    const uint16_t inset = static_cast<uint16_t>(3 * p_ / 2 / 2);
    LBS_Component* hole = make(store_, inset, inset, static_cast<uint16_t>(200 - 3 * p_ / 2),
                               static_cast<uint16_t>(120 - 3 * p_ / 2));
    LBS_CcExtra hole_extra{};
    hole_extra.level_class = c.hole_level_class;
    hole->extra = &hole_extra;
    // The frame flag is the same in both cases, so the grade of the hole alone decides between a
    // frame and a framed picture.
    run({hole}, 1);
    EXPECT_EQ(r_->region_class, c.result_class);
    EXPECT_EQ(extra_.level_class, c.level_class);
    EXPECT_EQ(r_->attr, c.attr);
  }
}

TEST_F(FrameTable, HolesSmallerThanTheFrameAreNotLookedAt) {
  // The width is 193, one short of the 194 needed, and the height of 100 is below 114 as well. The
  // grade 6 would otherwise count as content.
  LBS_Component* hole = make(store_, 5, 5, static_cast<uint16_t>(200 - 3 * p_ / 2 - 1), 100);
  LBS_CcExtra hole_extra{};
  hole_extra.level_class = 6;
  hole->extra = &hole_extra;
  run({hole}, 1);
  EXPECT_EQ(r_->region_class, CLASS_PICTURE);  // no frame despite the text
  EXPECT_EQ(r_->attr, 0x100);                  // larger than L: a framed picture
}

// ---------------------------------------------------------------- nested text

TEST(NestedText, TextInsideStructuredContentIsFoundThroughTheLevels) {
  std::deque<LBS_Component> store;
  LBS_Component* x = make(store, 0, 0, 100, 100, CLASS_STRUCTURED);
  LBS_Component* hole = make(store, 2, 2, 96, 96, CLASS_CONTAINER);
  LBS_Component* inner_picture = make(store, 10, 10, 60, 60, CLASS_STRUCTURED);
  LBS_Component* inner_hole = make(store, 12, 12, 56, 56, CLASS_CONTAINER);
  LBS_Component* word = make(store, 20, 20, 30, 10, CLASS_TEXT);
  // Builds one chain of levels: x, its hole, a picture in the hole, that picture's hole, and the
  // word. The search has to go down all of them.
  add_inner(x, hole);
  add_inner(hole, inner_picture);
  add_inner(inner_picture, inner_hole);
  add_inner(inner_hole, word);
  LBS_CcExtra x_extra{}, inner_extra{};
  x_extra.level_class = 7;
  inner_extra.level_class = 6;
  x->extra = &x_extra;
  inner_picture->extra = &inner_extra;
  // The word covers 20 to 49 across and 20 to 29 down. This box lies within it, whereas the next
  // one runs to 54 and sticks out, so partial overlap is not enough.
  LBS_Component* inside = make(store, 25, 22, 5, 5);
  LBS_Component* across = make(store, 45, 22, 10, 5);
  EXPECT_TRUE(lbs_nt_box_in_nested_text(x, inside));
  EXPECT_FALSE(lbs_nt_box_in_nested_text(x, across));
  // The descent passes an inner picture graded 6 but stops at each of these grades, although the
  // word is still there.
  for (uint16_t grade : {0, 1, 2, 5}) {
    inner_extra.level_class = grade;
    EXPECT_FALSE(lbs_nt_box_in_nested_text(x, inside)) << grade;
  }
  inner_extra.level_class = 6;
  // The flag closes the picture even when its grade would let the search in.
  inner_picture->cc_flags |= CC_NO_INNER_GROUND;
  EXPECT_FALSE(lbs_nt_box_in_nested_text(x, inside));
  inner_picture->cc_flags = 0;
  hole->region_class = CLASS_NONE;  // a dissolved level is skipped
  // Starting below the dissolved level still works, since the inner hole is a container. From x
  // the way down leads through the dissolved hole and is cut off.
  EXPECT_TRUE(lbs_nt_box_in_nested_text(inner_picture, inside));
  EXPECT_FALSE(lbs_nt_box_in_nested_text(x, inside));
}

}  // namespace
