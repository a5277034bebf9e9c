// The layout-result writer: what lbs_daof.cpp offers the other steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_blocks.h"

constexpr uint32_t LBS_DAOF_SAVE_GROUP = 5;

// A table whose boundary chunk is written after the records.
struct LBS_DaofSaved {
  uint32_t record;  // offset of the table record in the buffer
  uint16_t x0, y0, x1, y1;  // the table block's box, working pixels
  uint16_t cols, rows;
  uint16_t* col_pos;  // cols + 1, then rows + 1 positions
};

struct LBS_DaofSaveGroup {
  LBS_DaofSaved entries[LBS_DAOF_SAVE_GROUP];
  uint32_t count;
  LBS_DaofSaveGroup* next;
};

struct LBS_DaofWriter {
  uint8_t* buffer;
  uint32_t size;
  uint32_t used;      // header and records so far
  uint32_t at;        // offset of the record being written
  uint16_t* parents;  // parent id per depth
  uint32_t depth;
  uint32_t scale;
  int32_t roi_x0, roi_y0, roi_x1, roi_y1;
  bool paragraph_form;
  LBS_DaofSaveGroup* saved_first;
  LBS_DaofSaveGroup* saved_last;
};

// One slot of a table's cell grid: the cell block covering it (null for an
// empty slot) and, on the cell's anchor slot, the span it covers.
struct LBS_DaofCell {
  LBS_Block* block;
  uint16_t row0, row1, col0, col1;
  uint8_t anchor;
};

// A table's grid as it is written: rows x cols slots row by row, and the
// rows + 1 and cols + 1 boundary positions in working pixels.
struct LBS_DaofGrid {
  uint16_t rows, cols;
  LBS_DaofCell* cells;
  uint16_t* col_pos;
  uint16_t* row_pos;
  uint8_t flags;  // the table record's flag byte
};

// The boundary chunks of the tables written, after the last record.
int32_t lbs_daof_write_table_chunks(LBS_DaofWriter* writer);
int32_t lbs_daof_initialise_ftable(LBS_Context* ctx, LBS_DaofWriter* writer, LBS_Block* table,
                                   const LBS_DaofGrid* grid);
int32_t lbs_daof_generate(LBS_Context* ctx, LBS_Region* root, void* buffer, uint32_t size,
                          uint32_t* used, uint32_t dpi, uint32_t scale);
int32_t lbs_daof_output_blocks(LBS_Context* ctx, LBS_DaofWriter* writer, LBS_Block* block);
void lbs_daof_initialise_body(LBS_DaofWriter* writer, LBS_Block* block, uint16_t parent_id);
int32_t lbs_daof_finalise_body(LBS_Context* ctx, LBS_DaofWriter* writer, LBS_Block* block);
int32_t lbs_daof_fill_container(LBS_Context* ctx, uint8_t* record, LBS_Block* block);
int32_t lbs_daof_initialise_table_binary(LBS_Context* ctx, LBS_DaofWriter* writer,
                                         LBS_Block* table);
int32_t lbs_daof_initialise_table_apaf(LBS_Context* ctx, LBS_DaofWriter* writer,
                                       LBS_Block* table);
uint32_t lbs_daof_insert_bound(uint16_t* array, uint32_t* count, uint16_t value);
