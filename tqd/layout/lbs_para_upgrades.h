// Text-line consolidation inside paragraphs, and the moves between the group and paragraph layers:
// what lbs_para_upgrades.cpp offers the other steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

// Text-line consolidation and the group/paragraph upgrades.
int32_t lbs_pa_consolidate_paragraphs(LBS_Context* ctx, LBS_Ground* ground);
void lbs_para_consolidate_paralines(LBS_Context* ctx, LBS_Region* p);
int32_t lbs_group_upgrade_to_para(LBS_Context* ctx, LBS_Ground* ground);
// g must be off text_groups; the new paragraph goes to the tail of text_rgns.
int32_t lbs_pa_group_to_para(LBS_Context* ctx, LBS_Ground* ground, LBS_Group* g, uint8_t orient);
int32_t lbs_para_upgrade_to_group(LBS_Context* ctx, LBS_Ground* ground);
