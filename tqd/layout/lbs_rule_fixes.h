// Rules meeting text: what lbs_rule_fixes.cpp offers the other steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

// Rules on text groups, dotted rules beside text, table-cell orientation.
int32_t lbs_fix_ntline_on_text_line(LBS_Context* ctx, LBS_Ground* ground);
int32_t lbs_fix_dotted_lines(LBS_Context* ctx, LBS_Ground* ground, LBS_Component* owner);
int32_t lbs_adjust_table_cell_orient(LBS_Context* ctx, LBS_Ground* ground, LBS_Component* owner);
// Takes `rule` off `rules` and makes it (or its members) part of `group`.
void lbs_fix_move_line_to_text(LBS_Context* ctx, LBS_RegionList* rules, LBS_Group* group,
                               LBS_Region* rule);
// `direction` 2 (a horizontal dotted rule) or 4 (a vertical one).
bool lbs_fdl_can_join_text(LBS_Context* ctx, LBS_Region* region, LBS_Region* neighbour,
                           uint8_t direction);
// 2 or 4 by the majority of the ground's text, 0 on a tie.
uint8_t lbs_cal_ground_textorient(LBS_Context* ctx, LBS_Ground* ground);
