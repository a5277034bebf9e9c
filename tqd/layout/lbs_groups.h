// Character groups: what lbs_groups.cpp offers the other steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

// A group (kind 21) around `region`, reclassified to `region_class`; on no
// list yet. Null when no node can be had.
LBS_Group* lbs_group_new(LBS_Context* ctx, LBS_Region* region, uint8_t region_class);
// Appends `region` as the group's last member; the caller takes it off its
// ground list first. The squared sums are left as they are.
void lbs_group_add(LBS_Context* ctx, LBS_Group* group, LBS_Region* region);
// Merges two regions, whatever they belong to, into one group of the class
// (or into the paragraph one of them is in); regions chained through the
// first top ancestor's scratch are merged in too.
int32_t lbs_group_merge_region(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* region_a,
                               LBS_Region* region_b, uint8_t region_class);
