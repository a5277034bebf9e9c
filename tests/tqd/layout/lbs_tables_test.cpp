// Table detection and the table grid on small ruled pages read through the
// input binding, and the frame and property tests.
#include "tests/tqd/layout/lbs_test_support.h"
#include "tqd/layout/lbs_components.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_table_grid.h"
#include "tqd/layout/lbs_tables.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using lbs_test::Arena;
using lbs_test::Page;

// A ruled page read into components; the largest black component and its
// holes (in its inner order) are kept for the table tests.
class RuledPage : public testing::Test {
 protected:
  LBS_Context* ctx() const { return arena_->ctx(); }

  // Reads the page into a fresh context.
  void read(Page& page) {
    arena_ = std::make_unique<Arena>(4 * lbs_test::kMiB);
    ASSERT_NE(ctx(), nullptr);
    ASSERT_EQ(LBS_input_binarised(ctx(), &page.image(), nullptr), LBS_OK);
    // Tables are looked for in components scanned again with their holes'
    // runs kept, as the non-text classification does.
    ctx()->option_flags &= static_cast<uint16_t>(~OPT_NO_BG_RUNS);
    LBS_ScanRequest request{};
    request.x1 = ctx()->work_image.width - 1;
    request.y1 = ctx()->work_image.height - 1;
    request.width = ctx()->work_image.width;
    request.height = ctx()->work_image.height;
    LBS_Component* root = nullptr;
    ASSERT_EQ(lbs_cc_detect(ctx(), &request, ctx()->reduce_row, &root), LBS_OK);
    table_ = nullptr;
    find(root);
    ASSERT_NE(table_, nullptr);
    holes_.clear();
    for (LBS_Region* at = table_->inner_first; at; at = at->link) holes_.push_back(at);
    holes_.push_back(nullptr);
    extra_ = {};
    table_->extra = &extra_;
  }
  void find(LBS_Component* cc) {
    for (LBS_Region* at = cc->inner_first; at; at = at->link) {
      LBS_Component* c = lbs_as_cc(at);
      if (c->colour == 1 && (!table_ || c->width * c->height > table_->width * table_->height))
        table_ = c;
      find(c);
    }
  }
  // Draws a grid with 1-pixel lines at the given columns and rows.
  static void grid(Page& page, std::vector<uint32_t> xs, std::vector<uint32_t> ys) {
    for (uint32_t x : xs) page.fill(x, ys.front(), x, ys.back());
    for (uint32_t y : ys) page.fill(xs.front(), y, xs.back(), y);
  }
  std::vector<LBS_Table*> tables() const {
    std::vector<LBS_Table*> out;
    for (auto* t = static_cast<LBS_Table*>(extra_.tables); t; t = static_cast<LBS_Table*>(t->next))
      out.push_back(t);
    return out;
  }

  std::unique_ptr<Arena> arena_;
  LBS_Component* table_ = nullptr;
  std::vector<LBS_Region*> holes_;
  LBS_CcExtra extra_{};
};

TEST_F(RuledPage, TwoByTwoGrid) {
  Page page(80, 80);
  grid(page, {10, 35, 60}, {10, 35, 60});
  read(page);
  EXPECT_EQ(ctx()->min_char_size, 4u);
  ASSERT_EQ(holes_.size(), 5u);
  uint32_t count = 0;
  ASSERT_EQ(lbs_tc_check_for_tables(ctx(), table_, holes_.data(), &count), LBS_OK);
  EXPECT_EQ(count, 1u);
  std::vector<LBS_Table*> found = tables();
  ASSERT_EQ(found.size(), 1u);
  LBS_Table* t = found[0];
  EXPECT_EQ(t->kind, KIND_TABLE);
  EXPECT_EQ(t->hgap_hist.mode, 2);
  EXPECT_EQ(t->vgap_hist.mode, 2);
  EXPECT_EQ(t->col_count, 2);
  EXPECT_EQ(t->row_count, 2);
  // Boundaries: the table's edges and the rule between the holes.
  EXPECT_EQ(t->col_bounds[0].pos, 11);
  EXPECT_EQ(t->col_bounds[1].pos, 35);
  EXPECT_EQ(t->col_bounds[1].half, 1);
  EXPECT_EQ(t->col_bounds[2].pos, 59);
  EXPECT_EQ(t->row_bounds[1].pos, 35);
  // Every hole is one cell of one slot, and stands for it.
  uint32_t cells = 0;
  for (LBS_TableCell* r = t->cells_head; r; r = r->next) {
    ++cells;
    EXPECT_EQ(r->col0, r->col1);
    EXPECT_EQ(r->row0, r->row1);
    EXPECT_EQ(r->hole_count, 1u);
    ASSERT_NE(r->representative, nullptr);
    EXPECT_EQ(r->representative->region_class, CLASS_CELL_INTERIOR);
    EXPECT_EQ(lbs_as_cc(r->first_hole)->extra->cell, r);
    EXPECT_EQ(r->flags & CELL_CLEAN_WALLS, 0u);
  }
  EXPECT_EQ(cells, 4u);
  EXPECT_EQ(t->grid[0].anchored->first_hole->x0, 11);
  EXPECT_EQ(t->grid[3].anchored->first_hole->y0, 36);
  lbs_tc_add_props(ctx(), table_, t);
  EXPECT_EQ(t->props, TABLE_PROP_TABLE | TABLE_PROP_ENCLOSED | TABLE_PROP_NO_PICTURE |
                          TABLE_PROP_REGULAR);
}

TEST_F(RuledPage, AJoinedRowSpansThreeColumns) {
  Page page(100, 100);
  grid(page, {10, 35, 60, 85}, {10, 35, 60, 85});
  page.fill(35, 36, 35, 59, false);  // the middle row has no inner rules
  page.fill(60, 36, 60, 59, false);
  read(page);
  uint32_t count = 0;
  ASSERT_EQ(lbs_tc_check_for_tables(ctx(), table_, holes_.data(), &count), LBS_OK);
  ASSERT_EQ(count, 1u);
  LBS_Table* t = tables()[0];
  EXPECT_EQ(t->col_count, 3);
  EXPECT_EQ(t->row_count, 3);
  const LBS_TableCell* joined = nullptr;
  uint32_t cells = 0;
  for (LBS_TableCell* r = t->cells_head; r; r = r->next) {
    ++cells;
    if (r->col0 != r->col1) joined = r;
  }
  EXPECT_EQ(cells, 7u);
  ASSERT_NE(joined, nullptr);
  EXPECT_EQ(joined->col0, 0);
  EXPECT_EQ(joined->col1, 2);
  EXPECT_EQ(joined->row0, 1);
  EXPECT_EQ(joined->row1, 1);
  EXPECT_EQ(t->grid[1 * 3 + 0].cover, &t->grid[1 * 3 + 2]);
  lbs_tc_add_props(ctx(), table_, t);
  EXPECT_EQ(t->props & TABLE_PROP_REGULAR, 0u);
  EXPECT_NE(t->props & TABLE_PROP_TABLE, 0u);
}

TEST_F(RuledPage, TwoCellsOfUnequalHeightAreNoTable) {
  // Heights 30 and 26: they differ by more than a tenth.
  Page page(80, 60);
  page.fill(10, 10, 60, 10);
  page.fill(10, 10, 10, 41);
  page.fill(35, 10, 35, 41);
  page.fill(60, 10, 60, 37);
  page.fill(10, 41, 35, 41);
  page.fill(35, 37, 60, 37);
  read(page);
  ASSERT_EQ(holes_.size(), 3u);
  uint32_t count = 0;
  ASSERT_EQ(lbs_tc_check_for_tables(ctx(), table_, holes_.data(), &count), LBS_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(tables().empty());
  for (LBS_Region* h : holes_)
    if (h) {
      EXPECT_EQ(lbs_as_cc(h)->cc_flags & 0x10u, 0u);
      EXPECT_EQ(h->scratch, nullptr);
    }
}

TEST_F(RuledPage, ASliverNeverJoinsATable) {
  Page page(80, 60);
  grid(page, {10, 35, 60}, {10, 35});
  page.fill(10, 35, 10, 39);
  page.fill(60, 35, 60, 39);
  page.fill(10, 39, 60, 39);  // a hole 3 high and 49 wide below the cells
  read(page);
  uint32_t count = 0;
  ASSERT_EQ(lbs_tc_check_for_tables(ctx(), table_, holes_.data(), &count), LBS_OK);
  bool sliver_seen = false;
  for (LBS_Region* h : holes_) {
    if (!h || h->height != 3) continue;
    sliver_seen = true;
    EXPECT_EQ(lbs_as_cc(h)->cc_flags & 0x10u, 0u);
  }
  EXPECT_TRUE(sliver_seen);
}

TEST_F(RuledPage, OneLargeHoleMakesAOneCellTableInTheParagraphForm) {
  Page page(80, 80);
  grid(page, {10, 71}, {10, 71});
  read(page);
  uint32_t count = 0;
  ASSERT_EQ(lbs_tc_check_for_tables(ctx(), table_, holes_.data(), &count), LBS_OK);
  EXPECT_EQ(count, 0u);
  ctx()->option_flags |= OPT_PARAGRAPH_FORM;
  ASSERT_EQ(lbs_tc_check_for_tables(ctx(), table_, holes_.data(), &count), LBS_OK);
  EXPECT_EQ(count, 1u);
  ASSERT_EQ(tables().size(), 1u);
  LBS_Table* t = tables()[0];
  EXPECT_EQ(t->col_count, 1);
  EXPECT_EQ(t->row_count, 1);
  ASSERT_NE(t->cells_head, nullptr);
  EXPECT_EQ(t->cells_head->next, nullptr);
  EXPECT_EQ(t->cells_head->first_hole, holes_[0]);
}

TEST_F(RuledPage, FramesAreThinOnAtLeastThreeSides) {
  struct Case {
    const char* name;
    uint32_t left, top, right, bottom;  // wall thickness
    uint32_t frame;
  };
  // T = 4: walls of 2T + 1 on two sides are too thick; one thick side is fine.
  for (const Case& c : {Case{"two thick walls", 9, 9, 4, 4, 0},
                        Case{"one thick wall", 4, 4, 4, 20, 1}}) {
    SCOPED_TRACE(c.name);
    Page page(100, 100);
    page.fill(10, 10, 70, 70);
    page.fill(10 + c.left, 10 + c.top, 70 - c.right, 70 - c.bottom, false);
    read(page);
    uint32_t frame = 7;
    ASSERT_EQ(lbs_tc_is_frame(ctx(), table_, holes_.data(), &frame), LBS_OK);
    EXPECT_EQ(frame, c.frame);
    if (c.frame) {
      EXPECT_EQ(holes_[0]->region_class, CLASS_CELL_INTERIOR);
      EXPECT_NE(lbs_as_cc(holes_[0])->cc_flags & 0x20u, 0u);
    }
  }
}

TEST_F(RuledPage, GridsOfNarrowColumnsAndRowsAreRejected) {
  struct Case {
    const char* name;
    uint32_t wide_columns;
    uint32_t tables;
  };
  // Cells 6 pixels across on a pitch of 7 (T = 4, so every column and row
  // is narrow) unless made 20 wide.
  for (const Case& c : {Case{"all narrow", 0, 0}, Case{"one wide column", 1, 0},
                        Case{"two wide columns", 2, 1}}) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> xs{10}, ys{10};
    for (uint32_t k = 0; k < 10; ++k) {
      xs.push_back(xs.back() + (k < c.wide_columns ? 21 : 7));
      ys.push_back(ys.back() + 7);
    }
    Page page(200, 100);
    grid(page, xs, ys);
    read(page);
    uint32_t count = 0;
    ASSERT_EQ(lbs_tc_check_for_tables(ctx(), table_, holes_.data(), &count), LBS_OK);
    EXPECT_EQ(count, c.tables);
  }
}

TEST_F(RuledPage, WideGapsBetweenHolesAreNoTable) {
  // Rules 9 pixels thick: every gap is 10, more than 2T.
  Page page(120, 120);
  page.fill(10, 10, 100, 100);
  for (uint32_t x : {19u, 60u})
    for (uint32_t y : {19u, 60u}) page.fill(x, y, x + 31, y + 31, false);
  read(page);
  ASSERT_EQ(holes_.size(), 5u);
  uint32_t count = 0;
  ASSERT_EQ(lbs_tc_check_for_tables(ctx(), table_, holes_.data(), &count), LBS_OK);
  EXPECT_EQ(count, 0u);
}

TEST_F(RuledPage, TwoHolesInOneSlotBecomeOneCellInterior) {
  // A cell cut by a stray line into two thin holes, too thin to fit the row;
  // the smaller, lower one holds a dot.
  Page page(64, 40);
  page.fill(0, 0, 50, 22);
  page.fill(2, 2, 40, 4, false);
  page.fill(2, 15, 20, 18, false);
  page.fill(8, 17, 10, 17);
  read(page);
  ASSERT_EQ(holes_.size(), 3u);
  LBS_Component* top = lbs_as_cc(holes_[0]->y0 == 2 ? holes_[0] : holes_[1]);
  LBS_Component* low = lbs_as_cc(top == holes_[0] ? holes_[1] : holes_[0]);
  ASSERT_NE(low->inner_first, nullptr);
  LBS_Region* dot = low->inner_first;
  LBS_Group cells[2] = {};
  LBS_Table t{};
  t.kind = KIND_TABLE;
  t.x0 = 2;
  t.y0 = 2;
  t.x1 = 40;
  t.y1 = 18;
  t.col_count = t.row_count = 1;
  LBS_TableBound col_bounds[2] = {{2, 0}, {40, 0}};
  LBS_TableBound row_bounds[2] = {{2, 0}, {18, 0}};
  t.col_bounds = col_bounds;
  t.row_bounds = row_bounds;
  LBS_Component* pair[2] = {top, low};
  for (int i = 0; i < 2; ++i) {
    pair[i]->cc_flags |= 0x10;
    cells[i].kind = KIND_GROUP;
    cells[i].parent = &t;
    cells[i].scratch = pair[i];
    pair[i]->scratch = &cells[i];
  }
  cells[0].next = &cells[1];
  cells[1].prev = &cells[0];
  t.first_child = &cells[0];
  t.last_child = &cells[1];
  t.child_count = 2;
  extra_.tables = extra_.tables_last = &t;
  uint32_t count = 0;
  ASSERT_EQ(lbs_tc_complete_tables(ctx(), table_, holes_.data(), &count), LBS_OK);
  ASSERT_NE(t.cells_head, nullptr);
  EXPECT_EQ(t.cells_head->next, nullptr);
  EXPECT_EQ(t.cells_head->hole_count, 2u);
  // Together they cover less than half of the union: not a cell to clean.
  EXPECT_EQ(t.cells_head->flags & CELL_CLEAN_WALLS, 0u);
  EXPECT_EQ(top->region_class, CLASS_CELL_INTERIOR);
  EXPECT_EQ(top->y1, 18);
  EXPECT_EQ(top->height, 17);
  EXPECT_EQ(top->inner_first, dot);
  EXPECT_EQ(lbs_as_cc(dot)->enclosing, top);
  EXPECT_EQ(low->inner_first, nullptr);
}

TEST(TableRecords, ATableLowerThanThreeCharactersIsRejectedAtOnce) {
  Arena arena;
  LBS_Table t{};
  t.kind = KIND_TABLE;
  t.x0 = 0;
  t.x1 = 100;
  t.y0 = 0;
  t.y1 = 10;  // 11 rows, 3T - 1
  LBS_Component cc{};
  cc.kind = KIND_CC;
  uint32_t keep = 9;
  EXPECT_EQ(lbs_tc_is_ok_table(arena.ctx(), &cc, &t, &keep), LBS_OK);
  EXPECT_EQ(keep, 0u);
}

TEST(TableRecords, GapStatistics) {
  LBS_GapHistogram h{};
  lbs_tc_gap_stats(&h);
  EXPECT_EQ(h.total, 0u);
  EXPECT_EQ(h.mode, 0);
  EXPECT_EQ(h.mean, 0);
  EXPECT_EQ(h.var, 0u);
  h.bins[100 + 2] = 3;
  h.bins[100 - 4] = 3;  // ties go to the lower gap
  h.bins[100 + 8] = 1;
  lbs_tc_gap_stats(&h);
  EXPECT_EQ(h.total, 7u);
  EXPECT_EQ(h.peak, 3u);
  EXPECT_EQ(h.mode, -4);
  EXPECT_EQ(h.mean, 0);  // (6 - 12 + 8) / 7
  EXPECT_EQ(h.var, 17u);  // (12 + 48 + 64 - 4 / 7) / 7
}

TEST(TableRecords, SeparatorsAndBounds) {
  Arena arena;
  arena->min_char_size = 6;  // runs broken by up to 2 white positions join
  uint16_t proj[40] = {};
  for (int i : {5, 6, 8}) proj[i] = 1;
  proj[9] = 2;
  for (int i : {20, 21}) proj[i] = 1;
  uint32_t count = 0;
  lbs_tc_cluster_separators(arena.ctx(), proj, 40, &count);
  ASSERT_EQ(count, 2u);
  // (5 + 6 + 8 + 18) / 5 = 7.4 -> 7, width 5; (20 + 21) / 2 = 20.5 -> 21, width 2.
  EXPECT_EQ(proj[7], 5);
  EXPECT_EQ(proj[21], 2);
  EXPECT_EQ(proj[5] + proj[6] + proj[8] + proj[9] + proj[20], 0);
  LBS_TableBound bounds[4];
  lbs_tc_make_bounds(bounds, 3, proj, 100, 139, 9, 1);
  EXPECT_EQ(bounds[0].pos, 100);
  EXPECT_EQ(bounds[0].half, 3);  // cut to half the distance to 107
  EXPECT_EQ(bounds[1].pos, 107);
  EXPECT_EQ(bounds[1].half, 3);
  EXPECT_EQ(bounds[2].pos, 121);
  EXPECT_EQ(bounds[2].half, 1);
  EXPECT_EQ(bounds[3].pos, 139);
  EXPECT_EQ(bounds[3].half, 1);
}

}  // namespace

namespace {

// A table record over two hand-made holes that meet at one column boundary.
TEST(TableGrid, AHoleReachingABoundaryByLessThanItsHalfWidthStaysInTheColumnBefore) {
  Arena arena;
  LBS_Context* ctx = arena.ctx();
  ctx->option_flags |= OPT_PARAGRAPH_FORM;  // stop after placing
  auto block = [](uint32_t w, uint32_t h) {
    return std::vector<std::string>(h, std::string(w, '#'));
  };
  lbs_test::Shape left(block(50, 17), 2, 2);    // x 2..51: 1 past the boundary at 50
  lbs_test::Shape right(block(46, 17), 53, 2);  // x 53..98
  LBS_Component* holes[2] = {left.cc(), right.cc()};
  LBS_Group cells[2] = {};
  LBS_Table t{};
  t.kind = KIND_TABLE;
  t.x0 = 2;
  t.y0 = 2;
  t.x1 = 98;
  t.y1 = 18;
  t.col_count = 2;
  t.row_count = 1;
  LBS_TableBound col_bounds[3] = {{2, 0}, {50, 2}, {98, 0}};
  LBS_TableBound row_bounds[2] = {{2, 0}, {18, 0}};
  t.col_bounds = col_bounds;
  t.row_bounds = row_bounds;
  for (int i = 0; i < 2; ++i) {
    holes[i]->colour = 0;
    holes[i]->cc_flags |= 0x10;
    cells[i].kind = KIND_GROUP;
    cells[i].parent = &t;
    cells[i].scratch = holes[i];
    holes[i]->scratch = &cells[i];
  }
  cells[0].next = &cells[1];
  cells[1].prev = &cells[0];
  t.first_child = &cells[0];
  t.last_child = &cells[1];
  t.child_count = 2;
  lbs_test::Shape outer(block(101, 21), 0, 0);
  outer.extra().tables = &t;
  outer.extra().tables_last = &t;
  LBS_Region* inner[3] = {holes[0], holes[1], nullptr};
  uint32_t count = 0;
  ASSERT_EQ(lbs_tc_complete_tables(ctx, outer.cc(), inner, &count), LBS_OK);
  EXPECT_EQ(count, 1u);
  auto* a = static_cast<LBS_TableCell*>(holes[0]->extra->cell);
  auto* b = static_cast<LBS_TableCell*>(holes[1]->extra->cell);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->col0, 0);
  EXPECT_EQ(a->col1, 0);
  EXPECT_EQ(b->col0, 1);
  EXPECT_EQ(b->col1, 1);
  EXPECT_NE(holes[0]->cc_flags & 0x20u, 0u);  // placed
  EXPECT_EQ(t.first_child, nullptr);          // the cell groups left the table
}

}  // namespace
