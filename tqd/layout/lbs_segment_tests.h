// Segment merge tests: what lbs_segment_tests.cpp offers the other steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

// Segment merge tests; the quick flag skips the merge-chain checks.
int16_t lbs_pms_root_gap(const LBS_Region* a, const LBS_Region* b, uint8_t direction);
int16_t lbs_pmu_root_gap(const LBS_Region* a, const LBS_Region* b, uint8_t direction);
bool lbs_pms_is_align_ok_para_rgn(LBS_Context* ctx, const LBS_Region* p, const LBS_Region* r,
                                  uint16_t tolerance);
bool lbs_pms_para_rgn_ok(LBS_Context* ctx, const LBS_Region* p, const LBS_Region* r,
                         bool skip_alignment, uint16_t* thickness, uint16_t* lines);
bool lbs_pms_is_line_joinable(LBS_Context* ctx, const LBS_Region* p, const LBS_Region* r,
                              uint16_t line_height, uint16_t gap);
bool lbs_pms_chain_lines_ok(LBS_Context* ctx, const LBS_Region* p, const LBS_Region* r);
bool lbs_pms_para_rgn_mergeable(LBS_Context* ctx, const LBS_Region* p, const LBS_Region* r,
                                bool quick);
bool lbs_pms_side_merge_ok(LBS_Context* ctx, LBS_Region* a, LBS_Region* b, bool quick);
bool lbs_pms_across_merge_ok(LBS_Context* ctx, LBS_Region* a, LBS_Region* b, bool quick);
