// Table detection: what lbs_tables.cpp offers the other steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

// Tables: a ruled table found among the holes of a large component.
constexpr int32_t LBS_GAP_BINS = 201;  // gaps -100..100

struct LBS_GapHistogram {
  uint32_t bins[LBS_GAP_BINS];
  uint32_t peak;   // largest bin count
  uint32_t total;  // sum of the bins
  int16_t mode;    // gap of the largest bin, the lowest on ties
  int16_t mean;
  uint32_t var;
};

// One boundary of the grid: its position and half width.
struct LBS_TableBound {
  uint16_t pos;
  uint16_t half;
};

enum : uint32_t {
  CELL_REPRESENTED = 0x1,
  CELL_SKIP = 0x2,
  CELL_CLEAN_WALLS = 0x4,
  CELL_CROSSED = 0x8,
};

// A cell of a table's grid: its holes chained through scratch.
struct LBS_TableCell {
  LBS_TableCell* next;
  LBS_TableCell* prev;
  LBS_Region* first_hole;
  LBS_Region* last_hole;
  LBS_Region* representative;
  uint32_t hole_count;
  uint16_t col0, row0, col1, row1;
  uint32_t flags;
};

// One slot of the grid: the cell anchored there, the anchor slot covering it.
struct LBS_TableSlot {
  LBS_TableCell* anchored;
  LBS_TableSlot* cover;
};

// A hole waiting to be set into the grid.
struct LBS_TablePlacement {
  LBS_TablePlacement* next;
  LBS_TablePlacement* prev;
  LBS_Component* hole;
  bool rectangular, fits, single_slot, rect_fits;
  uint16_t col0, row0, col1, row1;
};

struct LBS_PlacementList {
  LBS_TablePlacement* head;
  LBS_TablePlacement* tail;
};

// Table property bits (props).
enum : uint32_t {
  TABLE_PROP_TABLE = 0x1,
  TABLE_PROP_ENCLOSED = 0x2,
  TABLE_PROP_NO_PICTURE = 0x4,
  TABLE_PROP_REGULAR = 0x8,
};

// A table (kind 149): the group head holds its cell groups, sq_sum_across
// the sum of its holes' box areas; next/prev link the component's list
// (the extra record's `tables` and `tables_last`).
struct LBS_Table : LBS_Group {
  LBS_GapHistogram hgap_hist;
  LBS_GapHistogram vgap_hist;
  uint16_t* col_proj;
  uint16_t* row_proj;
  int32_t col_tol;
  uint16_t col_count;
  LBS_TableBound* col_bounds;  // col_count + 1 entries
  int32_t row_tol;
  uint16_t row_count;
  LBS_TableBound* row_bounds;  // row_count + 1 entries
  LBS_TableSlot* grid;         // row_count x col_count, row by row
  LBS_TableCell* cells_head;
  LBS_TableCell* cells_tail;
  LBS_PlacementList pending_linked;  // holes of the neighbour search
  LBS_PlacementList pending_other;
  uint32_t props;
};

int32_t lbs_tc_check_for_tables(LBS_Context* ctx, LBS_Component* cc, LBS_Region** inner,
                                uint32_t* count);
int32_t lbs_tc_nearest_neighbour_search(LBS_Context* ctx, LBS_CcExtra* tables,
                                        LBS_Region** holes);
// result[0] is 1 when the table is kept.
int32_t lbs_tc_is_ok_table(LBS_Context* ctx, LBS_Component* cc, LBS_Table* table,
                           uint32_t* result);
void lbs_tc_remove_free_table_from_list(LBS_Context* ctx, LBS_CcExtra* tables, LBS_Table* table);
int32_t lbs_tc_join_cells(LBS_Context* ctx, LBS_CcExtra* tables, LBS_Component* a,
                          LBS_Component* b);
void lbs_tc_gap_stats(LBS_GapHistogram* hist);
int32_t lbs_tc_left_edge_straight(LBS_Context* ctx, LBS_Component* cc);
int32_t lbs_tc_right_edge_straight(LBS_Context* ctx, LBS_Component* cc);
int32_t lbs_tc_top_edge_straight(LBS_Context* ctx, LBS_Component* cc);
int32_t lbs_tc_bottom_edge_straight(LBS_Context* ctx, LBS_Component* cc);
int32_t lbs_tc_box_not_enclosed(uint32_t min_size, const uint16_t box[4], uint16_t cc_y0,
                                uint16_t cc_y1, const LBS_RowRuns* runs, uint32_t margin);
void lbs_tc_cluster_separators(LBS_Context* ctx, uint16_t* proj, uint32_t length,
                               uint32_t* count);
void lbs_tc_make_bounds(LBS_TableBound* bounds, uint32_t count, const uint16_t* proj,
                        uint16_t start, uint16_t end, uint16_t first_margin,
                        uint16_t last_margin);
