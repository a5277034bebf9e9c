// Text groups and paragraphs that are really rules, solid blocks, picture fragments or noise: what
// lbs_noise_fixes.cpp offers the other steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

int32_t lbs_fix_noise_remove_overlapping_ccs(LBS_Context* ctx, LBS_Ground* ground);
int32_t lbs_fix_noisy_text_groups(LBS_Context* ctx, LBS_Ground* ground);
int32_t lbs_fix_noise_remove_bad_text(LBS_Context* ctx, LBS_Component* owner);
// Covered runs of the members' columns (direction 4) or rows (otherwise).
uint32_t lbs_fix_child_line_stats(LBS_Context* ctx, const LBS_Region* region, uint8_t direction,
                                  uint16_t* gap, uint16_t* run);
bool lbs_fix_is_solid_bar(const LBS_Region* region);
// Off its list, flattened, reclassified and filed again; `mark` sets
// CC_NO_INNER_GROUND on the members first.
void lbs_fix_turn_group(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* group,
                        uint8_t region_class, bool mark);
// Sets CC_NO_INNER_GROUND on the components among the region's members.
void lbs_fix_mark_members(LBS_Region* region);
