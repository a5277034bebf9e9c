// Paragraph merges: what lbs_para_merges.cpp offers the other steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

// Paragraph merges: moving groups and lines into a paragraph.
int32_t lbs_pa_add_group_to_para(LBS_Context* ctx, LBS_Region* p, LBS_Region* g);
int32_t lbs_pa_add_contra_oriented_group_to_para(LBS_Context* ctx, LBS_Region* p, LBS_Region* g);
int32_t lbs_pa_merge_para_group(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* p,
                                LBS_Region* g, uint32_t release);
int32_t lbs_pa_merge_paragraphs(LBS_Context* ctx, LBS_Region* a, LBS_Region* b);
