// Character-group overlap resolution: what lbs_group_overlap.cpp offers the other steps of the
// layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

// Character-group overlap resolution. The yes/no tests answer for two
// regions whose boxes overlap.
int32_t lbs_pa_tlgrp_overlap(LBS_Context* ctx, LBS_Ground* ground, uint32_t forcing);
bool lbs_pa_groups_compatible(const LBS_Group* a, const LBS_Group* b);
// Merges b into a and releases b; b must be off the ground lists.
void lbs_pa_merge_groups(LBS_Context* ctx, LBS_Group* a, LBS_Group* b);
bool lbs_pa_group_fits_para(LBS_Context* ctx, const LBS_Region* p, const LBS_Group* g);
bool lbs_pa_group_fits_para_strict(LBS_Context* ctx, const LBS_Region* p, const LBS_Group* g);
// 0 nothing done, 2 p split and g merged into a fragment, 4 p split and g kept,
// 8 g merged into p inside p's box, 24 the same reaching outside, -1 failure.
// The next-group slot also receives g's successor whenever g leaves the list.
int32_t lbs_pa_resolve_para_group_overlap(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* p,
                                          LBS_Group* g, LBS_Region** next_para,
                                          LBS_Region** next_group, uint32_t forcing);
