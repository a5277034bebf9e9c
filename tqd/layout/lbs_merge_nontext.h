// Merging non-text regions into lines: what lbs_merge_nontext.cpp offers the other steps of the
// layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

// Merging non-text regions into lines.
int32_t lbs_merge_non_text(LBS_Context* ctx, LBS_Ground* ground);
int32_t lbs_merge_non_text_post(LBS_Context* ctx, LBS_Ground* ground, LBS_Component* level);
bool lbs_merge_nt_can_join(LBS_Context* ctx, LBS_Region* a, LBS_Region* b, uint8_t orient);
bool lbs_merge_nt_is_structured(LBS_Context* ctx, LBS_Region* region);
int32_t lbs_merge_join_text_neighbour(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* text,
                                      LBS_Region* neighbour, LBS_Component* level);
// Entries from array[1] up to the null terminator.
void lbs_merge_assign_nt_dirs(LBS_Context* ctx, LBS_Region** array);
void* lbs_merge_alloc_extra(LBS_Context* ctx);
