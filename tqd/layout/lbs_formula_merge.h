// Formula grouping and split-line merges of the segment pass: what lbs_formula_merge.cpp offers the
// other steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

// Formula grouping and split-line merges of the segment pass.
int32_t lbs_pmu_group_math_formla(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* r,
                                  LBS_Component* level, LBS_Region** work, uint32_t limit);
int32_t lbs_pmu_merge_math_formla(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* r,
                                  LBS_Component* level);
int32_t lbs_pmu_merge_neighbours(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* r,
                                 LBS_Component* level);
void lbs_pmu_sum_child_offsets(const LBS_Context* ctx, const LBS_Region* r, uint32_t* top_sum,
                               uint32_t* bottom_sum);
