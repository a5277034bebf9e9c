// Paragraph forming: what lbs_para_forming.cpp offers the other steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

// Paragraph forming over a level's groups and components.
int32_t lbs_pa_form_paragraphs(LBS_Context* ctx, LBS_Ground* ground, void* level_work);
int32_t lbs_pa_union_overlaps_pixels(const LBS_Region* a, const LBS_Region* b,
                                     const LBS_Region* c);
int32_t lbs_pa_check_vertical_join(LBS_Region* a, LBS_Region* b);
int32_t lbs_pa_check_horizontal_join(LBS_Region* a, LBS_Region* b);
int32_t lbs_pa_join_groups(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* a, LBS_Region* b);
// Whether two extents across the lines are close enough to join.
bool lbs_pa_sizes_match(uint32_t min_char_size, uint32_t a, uint32_t b);
