// Paragraphs and character groups against the rules, pictures and other non-text regions that lie
// across them: what lbs_para_nontext.cpp offers the other steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

// Paragraphs and character groups cut at rules and non-text lying on them.
int32_t lbs_pant_fix_ntline_on_para(LBS_Context* ctx, LBS_Ground* ground);
int32_t lbs_pant_fix_nt_on_para(LBS_Context* ctx, LBS_Ground* ground);
int32_t lbs_pant_grandparent_fix(LBS_Context* ctx, LBS_Ground* ground, LBS_Component* level);
int32_t lbs_pant_check_merge_para_ntline(LBS_Context* ctx, LBS_Region* paragraph,
                                         LBS_Region* rule, LBS_RegionList* rules,
                                         uint16_t* merged);
LBS_Region* lbs_pant_find_largest_overlap(LBS_Region* target, LBS_Region* first, uint16_t box[4]);
int32_t lbs_pant_split_by_nontext(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* head,
                                  LBS_Region* tail);
