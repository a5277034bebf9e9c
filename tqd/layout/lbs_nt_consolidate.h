// Non-text consolidation, the second closing step of a level: what lbs_nt_consolidate.cpp offers
// the other steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

// Closing steps of a level: pictures merged with what overlaps them, the
// non-text lists cleaned up, small pieces absorbed into pictures.
int32_t lbs_ol_consolidate_nontext(LBS_Context* ctx, LBS_Ground* ground);
void lbs_ol_collect_overlaps(LBS_Context* ctx, LBS_Region* head, LBS_Region* seed,
                             LBS_Region** tail, uint8_t* class_out);
bool lbs_ol_join_test_4_5(LBS_Context* ctx, LBS_Region* seed, LBS_Region* candidate);
bool lbs_ol_join_test_4_line(LBS_Context* ctx, LBS_Region* seed, LBS_Region* candidate);
bool lbs_ol_join_test_5_4(LBS_Context* ctx, LBS_Region* seed, LBS_Region* candidate);
bool lbs_ol_join_test_5_line(LBS_Context* ctx, LBS_Region* seed, LBS_Region* candidate);
bool lbs_ol_has_content_picture(const LBS_Region* region);
bool lbs_ol_is_large_picture(const LBS_Context* ctx, const LBS_Region* region);
bool lbs_ol_is_wide_sparse(const int32_t* x1, const int32_t* y1, const LBS_Region* region);
bool lbs_ol_is_border_bar(uint32_t image_width, uint32_t image_height, const uint32_t* min_size,
                          uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t w,
                          uint16_t h);
void lbs_ol_free_cc_extra(LBS_Context* ctx, LBS_Region* region);
// The second list walked after the first: the tail of `a` linked to the
// head of `b`, and undone again.
void lbs_ol_join_lists(LBS_RegionList* a, LBS_RegionList* b);
void lbs_ol_separate_lists(LBS_RegionList* a, LBS_RegionList* b);
