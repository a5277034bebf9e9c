// Paragraph segment merging: what lbs_segment_merge.cpp offers the other steps of the layout
// analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

// Segment merging. The merge chain runs through `scratch` from the top of
// the first region of a merge.
int32_t lbs_para_merge_segments(LBS_Context* ctx, LBS_Ground* ground, LBS_Component* level,
                                uint32_t mode);
// false (0) when the tops of a and b may be merged (the chain lists what the
// merged box takes in), true (1) when blocked (the chain is dissolved).
bool lbs_pa_check_merge_overlap_others(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* a,
                                       LBS_Region* b, LBS_Component* level, uint32_t* took_para);
int32_t lbs_pa_merge_core(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* a, LBS_Region* b);
int32_t lbs_pms_merge_pass(LBS_Context* ctx, LBS_Ground* ground, LBS_Region** array,
                           LBS_Component* level, uint32_t mode);
bool lbs_pms_list_hits_box(LBS_Context* ctx, const LBS_Region* a, const LBS_Region* b,
                           const uint16_t box[4], const LBS_Region* first);
bool lbs_pms_box_hits_nontext(LBS_Context* ctx, LBS_Ground* ground, const LBS_Region* a,
                              const LBS_Region* b, const uint16_t* box, LBS_Component* level);
