// Table grids: what lbs_table_grid.cpp offers the other steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_tables.h"

int32_t lbs_tc_set_cell(LBS_Context* ctx, LBS_Table* table, LBS_Component* hole,
                        const LBS_TablePlacement* placement);
int32_t lbs_tc_create_cells_second_pass(LBS_Context* ctx, LBS_Table* table,
                                        LBS_PlacementList* pending);
int32_t lbs_tc_is_frame(LBS_Context* ctx, LBS_Component* cc, LBS_Region** inner, uint32_t* flag);
void lbs_tc_add_props(LBS_Context* ctx, LBS_Component* cc, LBS_Table* table);
// Lays the kept tables of cc onto their grids; `count` grows by one per table.
int32_t lbs_tc_complete_tables(LBS_Context* ctx, LBS_Component* cc, LBS_Region** inner,
                               uint32_t* count);
