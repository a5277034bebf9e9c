// Ruled lines: what lbs_lines.cpp offers the other steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

// 1 when the component is a ruled line (class 6, 7 or 8 and its slope set).
int32_t lbs_ln_is_line(LBS_Context* ctx, LBS_Component* cc);
void lbs_ln_get_end1(const LBS_Component* line, uint16_t* x, uint16_t* y);
void lbs_ln_get_end2(const LBS_Component* line, uint16_t* x, uint16_t* y);
uint16_t lbs_ln_get_thickness(const LBS_Component* line, uint16_t* thickness);
void lbs_ln_get_end1_grp(const LBS_Region* line, uint16_t* x, uint16_t* y);
void lbs_ln_get_end2_grp(const LBS_Region* line, uint16_t* x, uint16_t* y);
uint16_t lbs_ln_get_thickness_grp(const LBS_Region* line, uint16_t* thickness);
// Strings dots and dashes smaller than a character into groups of their own.
int32_t lbs_ln_neighbour_line_search(LBS_Context* ctx, LBS_Ground* ground);
