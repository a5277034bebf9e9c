// Small-picture absorption, the last closing step of a level: what lbs_small_pictures.cpp offers
// the other steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

int32_t lbs_ol_absorb_small_picture(LBS_Context* ctx, LBS_Ground* ground, LBS_Component* owner);
LBS_Region* lbs_ol_join_pair(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* a, LBS_Region* b);
bool lbs_ol_is_large_content_picture(const LBS_Context* ctx, const LBS_Region* region);
void lbs_ol_mark_level_class(LBS_Region* region, uint8_t region_class);
uint32_t lbs_ol_noice_cc_count(const LBS_Context* ctx, const LBS_Region* region);
