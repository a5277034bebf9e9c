// Row and column checks of paragraphs: what lbs_rows_columns.cpp offers the other steps of the
// layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

// A gap between columns (positions along the lines) or rows (across them).
struct LBS_Gap {
  uint16_t start, end;  // inclusive
};

int32_t lbs_co_check_for_rows_and_columns(LBS_Context* ctx, LBS_Ground* ground);
int32_t lbs_co_check_for_columns(LBS_Context* ctx, LBS_Ground* ground);
// Fills up to 32 gaps; answers how many were kept.
uint32_t lbs_co_find_column_gaps(LBS_Context* ctx, LBS_Region* paragraph, LBS_Gap* gaps);
uint32_t lbs_co_filter_column_gaps(LBS_Context* ctx, LBS_Region* paragraph, LBS_Gap* gaps,
                                   uint32_t count, uint32_t coverage, uint32_t peak);
int32_t lbs_co_split_columns(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* paragraph,
                             LBS_Gap* gaps, uint32_t count, bool make_rules);
int32_t lbs_co_split_rows(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* paragraph,
                          LBS_Gap* gaps, uint32_t count);
