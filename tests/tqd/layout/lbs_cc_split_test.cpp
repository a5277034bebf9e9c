// Cutting components apart at ruled lines and at frame walls.
#include "tests/tqd/layout/lbs_nontext_fixture.h"
#include "tqd/layout/lbs_cc_split.h"
#include "tqd/layout/lbs_components.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_runs.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using lbs_nontext_test::Analysed;
using lbs_test::Page;

// Draws small pages, runs the analysis on them and checks how text is cut off frame walls and
// ruled lines. Each fixture draws its base shape in the constructor; a test adds its own ink and
// then calls read(), which analyses the page as it stands, so drawing has to come first. The
// component found goes to the split under test, and the new pieces are read back from the inner
// list or from a pair of first and last pointers. Other tests use hand-made records and no page.
std::vector<LBS_Region*> inner_of(const LBS_Component* cc) {
  std::vector<LBS_Region*> out;
  for (LBS_Region* r = cc->inner_first; r; r = r->link) out.push_back(r);
  return out;
}

LBS_Component* hole_of(LBS_Component* cc) {
  for (LBS_Region* r = cc->inner_first; r; r = r->link)
    if (lbs_as_cc(r)->colour == 0) return lbs_as_cc(r);
  return nullptr;
}

// A 40 x 30 frame with 2-pixel walls at (10, 10).
class Walls : public testing::Test {
 protected:
  Walls() : page_(70, 60) {
    page_.fill(10, 10, 49, 39);
    // Clearing the inside leaves walls in columns 10, 11, 48 and 49 and in rows 10, 11, 38 and 39,
    // so the cell's box is 12..47 by 12..37.
    page_.fill(12, 12, 47, 37, false);
  }
  void read() {
    analysed_ = std::make_unique<Analysed>(page_);
    ASSERT_TRUE(analysed_->ok());
    wall_ = analysed_->at(10, 10);
    ASSERT_NE(wall_, nullptr);
    cell_ = hole_of(wall_);
    ASSERT_NE(cell_, nullptr);
    cell_->enclosing = wall_;  // as the frame test's caller leaves it
  }
  Page page_;
  std::unique_ptr<Analysed> analysed_;
  LBS_Component* wall_ = nullptr;
  LBS_Component* cell_ = nullptr;
};

TEST_F(Walls, AnEmptyCellOnlyGetsTheSplitMark) {
  read();
  ASSERT_EQ(lbs_ccs_split_text_from_walls(analysed_->ctx(), cell_), LBS_OK);
  EXPECT_TRUE(cell_->cc_flags & CC_SPLIT_PIECE);
  EXPECT_TRUE(inner_of(cell_).empty());
  // New components take their flags and origin from this stamp, so a value left behind would mark
  // components made later.
  EXPECT_EQ(analysed_->ctx()->cc_stamp, 0);
  EXPECT_EQ(analysed_->ctx()->cc_stamp_ptr, nullptr);
}

TEST_F(Walls, TextTouchingAWallBecomesAPieceInsideTheCell) {
  page_.fill(12, 20, 19, 27);  // an 8 x 8 blob grown from the left wall
  read();
  // Kept so that the end of the test can show that the split leaves the options as it found them.
  const uint16_t options = analysed_->ctx()->option_flags;
  ASSERT_EQ(lbs_ccs_split_text_from_walls(analysed_->ctx(), cell_), LBS_OK);
  const std::vector<LBS_Region*> pieces = inner_of(cell_);
  ASSERT_EQ(pieces.size(), 1u);
  LBS_Component* piece = lbs_as_cc(pieces[0]);
  // The cell's box (12..47) less one pixel: the blob from x 13.
  EXPECT_EQ(piece->x0, 13);
  EXPECT_EQ(piece->x1, 19);
  // The trimmed cell covers rows 13..36, so the blob's rows 20..27 are all kept and only its
  // column next to the wall is lost.
  EXPECT_EQ(piece->y0, 20);
  EXPECT_EQ(piece->y1, 27);
  EXPECT_EQ(piece->colour, 1);
  EXPECT_EQ(piece->enclosing, cell_);
  EXPECT_EQ(piece->cc_flags & CC_CREATED_BY_SPLIT, CC_CREATED_BY_SPLIT);
  EXPECT_EQ(cell_->inner_count, 1u);
  EXPECT_NE(piece->region_class, CLASS_IGNORED);
  EXPECT_TRUE(cell_->cc_flags & CC_SPLIT_PIECE);
  EXPECT_EQ(analysed_->ctx()->option_flags, options);
}

TEST_F(Walls, ASmallNubInACornerOfTheCellIsIgnored) {
  // The one-pixel trim leaves 2 x 2 of it at 13..14. That piece still enters the cell's list but
  // is classed as ignored.
  page_.fill(12, 12, 14, 14);  // 3 x 3 in the top-left inner corner
  read();
  ASSERT_EQ(lbs_ccs_split_text_from_walls(analysed_->ctx(), cell_), LBS_OK);
  const std::vector<LBS_Region*> pieces = inner_of(cell_);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0]->region_class, CLASS_IGNORED);
}

TEST(ComponentSplitting, EdgeTouchingHolesAreDroppedFromTheirComponent) {
  lbs_test::Arena arena;
  ASSERT_NE(arena.ctx(), nullptr);
  LBS_Component* d = lbs_cc_new(arena.ctx(), 0, 0, 50, 50);
  d->area_total = 1000;
  std::vector<LBS_Component*> inner;
  // The second and fourth hole carry an edge bit: one removal is from the middle of the list, the
  // other at its tail, where inner_last has to move back.
  for (uint32_t flags : {0u, 0x1u, 0u, 0x8u}) {
    LBS_Component* h = lbs_cc_new(arena.ctx(), 0, 0, 5, 5);
    h->cc_flags = flags;
    h->area_total = 100;
    h->inner_prev = d->inner_last;
    if (d->inner_last)
      d->inner_last->link = h;
    else
      d->inner_first = h;
    d->inner_last = h;
    ++d->inner_count;
    inner.push_back(h);
  }
  lbs_ccs_remove_edge_touching_cont_ccs(arena.ctx(), d);
  EXPECT_EQ(inner_of(d), (std::vector<LBS_Region*>{inner[0], inner[2]}));
  EXPECT_EQ(d->inner_last, inner[2]);
  EXPECT_EQ(inner[2]->inner_prev, inner[0]);
  EXPECT_EQ(d->inner_count, 2u);
  // Each dropped hole takes its own area along: 1000 - 2 x 100.
  EXPECT_EQ(d->area_total, 800u);
  EXPECT_EQ(arena->fl_cc, inner[3]);  // the records went back to the free list
}

TEST(ComponentSplitting, RemovingFromTouchingClearsOnlyTheBackReferences) {
  LBS_Component s{}, a{}, b{}, other{};
  // The null slot shows that a touching list may have gaps. Entries are cleared in place and not
  // closed up, so a reader of such a list has to skip nulls.
  LBS_Component* s_list[] = {&a, nullptr, &b};
  LBS_Component* a_list[] = {&other, &s};
  // The same neighbour listed twice: both entries have to go, not just the first one found.
  LBS_Component* b_list[] = {&s, &s};
  s.touching = s_list;
  s.touching_count = 3;
  a.touching = a_list;
  a.touching_count = 2;
  b.touching = b_list;
  b.touching_count = 2;
  lbs_ccs_remove_from_touching(&s);
  EXPECT_EQ(s.touching_count, 0u);
  EXPECT_EQ(a_list[0], &other);
  EXPECT_EQ(a_list[1], nullptr);
  EXPECT_EQ(b_list[0], nullptr);
  EXPECT_EQ(b_list[1], nullptr);
}

// A component of a horizontal line with things standing on it, and a band
// request over rows of it.
class LineBand : public testing::Test {
 protected:
  LineBand() : page_(140, 70) { page_.fill(10, 40, 110, 41); }
  void read() {
    analysed_ = std::make_unique<Analysed>(page_);
    ASSERT_TRUE(analysed_->ok());
    // A classifier with a fixed answer keeps the models' votes out of these tests, so only the
    // geometry decides.
    ctx()->classify_cc = [](LBS_Context*, const LBS_Component*) -> uint32_t { return 0; };
  }
  LBS_Context* ctx() const { return analysed_->ctx(); }
  // The request points at bounds_, so a second call changes the bounds of a request made earlier,
  // and no request may outlive the fixture.
  LBS_ScanRequest band(LBS_Component* s, uint16_t y0, uint16_t y1, uint16_t x0, uint16_t x1) {
    bounds_ = {};
    // Bounds are in 1/256 pixel: x 10 becomes 2560. Both points of a side get the same x, which
    // makes the sides upright.
    bounds_.left1.x = bounds_.left2.x = int32_t{x0} * 256;
    bounds_.right1.x = bounds_.right2.x = int32_t{x1} * 256;
    LBS_ScanRequest request{};
    request.source = s->row_runs;
    request.source_y0 = s->y0;
    request.x0 = x0;
    request.y0 = y0;
    request.x1 = x1;
    request.y1 = y1;
    request.width = x1 - x0 + 1u;
    request.height = y1 - y0 + 1u;
    request.source_component = s;
    request.bounds = &bounds_;
    return request;
  }
  Page page_;
  std::unique_ptr<Analysed> analysed_;
  LBS_SkewBounds bounds_{};
};

TEST_F(LineBand, AWordSittingOnTheLineIsTakenOff) {
  page_.fill(50, 32, 55, 39);  // 6 x 8 standing on the line
  read();
  // This is the corner of the component's box, not an ink pixel: the line gives x 10 and the word
  // gives y 32. The box runs down to row 41, hence the height of 10.
  LBS_Component* s = analysed_->at(10, 32);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->height, 10);
  LBS_ScanRequest request = band(s, 32, 39, s->x0, s->x1);
  LBS_Region* pieces[2] = {};
  // A start value that is neither 0 nor 1 shows that the call really writes its answer.
  uint32_t split = 7;
  ASSERT_EQ(lbs_ccs_split_line_and_text(ctx(), pieces, s, &request, 0, &split), LBS_OK);
  EXPECT_EQ(split, 1u);
  ASSERT_NE(pieces[0], nullptr);
  // The pair holds the first and last piece of a list, so equal pointers mean exactly one piece.
  EXPECT_EQ(pieces[0], pieces[1]);
  LBS_Component* piece = lbs_as_cc(pieces[0]);
  EXPECT_EQ(piece->x0, 50);
  EXPECT_EQ(piece->y1, 39);
  EXPECT_TRUE(piece->cc_flags & CC_SPLIT_PIECE);
  EXPECT_FALSE(piece->cc_flags & 0x80);
  EXPECT_EQ(ctx()->cc_stamp, 0);
}

TEST_F(LineBand, HairlinesAreDroppedAndNothingIsSplit) {
  for (uint16_t x = 20; x <= 100; x += 10) page_.fill(x, 30, x, 39);  // 1 x 10 teeth
  read();
  LBS_Component* s = analysed_->at(10, 30);
  ASSERT_NE(s, nullptr);
  // The band stops at row 38, so each of the nine teeth enters it as a strip 1 wide and 9 high.
  LBS_ScanRequest request = band(s, 30, 38, s->x0, s->x1);
  LBS_Region* pieces[2] = {};
  uint32_t split = 7;
  ASSERT_EQ(lbs_ccs_split_line_and_text(ctx(), pieces, s, &request, 0, &split), LBS_OK);
  EXPECT_EQ(split, 0u);
  EXPECT_EQ(pieces[0], nullptr);
  EXPECT_NE(ctx()->reclaim_first, nullptr);  // released later with the re-detection
}

TEST_F(LineBand, ABrokenLineShorterThanFourFifthsMakesNoLine) {
  // The line of 10..110 has a gap at 60..61; an arch above it joins the
  // halves into one component.
  page_.fill(60, 40, 61, 41, false);
  page_.fill(56, 30, 65, 31);
  page_.fill(56, 30, 57, 39);
  page_.fill(64, 30, 65, 39);
  read();
  LBS_Component* s = analysed_->at(10, 30);
  ASSERT_NE(s, nullptr);
  LBS_Component* e = lbs_as_cc(ctx()->root->inner_first);  // the page's background
  ASSERT_EQ(inner_of(e).size(), 1u);
  s->enclosing = e;
  LBS_Ground ground{};
  LBS_CcExtra extra{};
  extra.ground = &ground;
  e->extra = &extra;
  const std::vector<LBS_Region*> before = inner_of(e);
  // Rows 40..41 hold two parts, 10..59 and 62..110, which are 50 and 49 wide. Four fifths of the
  // full 101 is 80.8, so neither is long enough.
  LBS_ScanRequest request = band(s, 40, 41, s->x0, s->x1);
  uint32_t found = 7;
  ASSERT_EQ(lbs_ccs_create_line_cc(ctx(), s, &request, &found), LBS_OK);
  EXPECT_EQ(found, 0u);
  EXPECT_EQ(inner_of(e), before);
  EXPECT_EQ(ground.nontext_ccs.head, nullptr);
  EXPECT_EQ(ground.nontext_rgns.head, nullptr);
  EXPECT_EQ(ctx()->cc_stamp, 0);
  // The extra record is on this function's stack while the component lives on in the fixture, so
  // it is unhooked before it goes out of scope.
  e->extra = nullptr;
}

TEST(ComponentSplitting, OnlyPiecesLongEnoughForTheirLineAreTested) {
  lbs_test::Arena arena;
  ASSERT_NE(arena.ctx(), nullptr);
  LBS_Component* piece = lbs_cc_new(arena.ctx(), 0, 0, 79, 1);
  uint32_t found = 7;
  // 5 x 80 = 400 is not above 4 x 100: the line test is not even asked.
  ASSERT_EQ(lbs_ccs_piece_is_line(arena.ctx(), piece, 100, 2, CLASS_HRULE, &found), LBS_OK);
  EXPECT_EQ(found, 0u);
  EXPECT_EQ(piece->extra, nullptr);
  EXPECT_NE(arena->fl_cc_extra, nullptr);  // the temporary record went back
}

}  // namespace
