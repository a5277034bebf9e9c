// Large text and late linking: what lbs_large_text.cpp offers the other steps of the layout
// analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

// Large characters and groups strung into lines after text-line grouping;
// answers the result of the non-text merge it calls last.
int32_t lbs_group_large_text(LBS_Context* ctx, LBS_Ground* ground);
// Thin pieces into dashed rules and lone groups and one-line paragraphs
// into lines, inside the level analysis.
int32_t lbs_group_large_text_post(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* ground_region);
int32_t lbs_group_large_link_ok(LBS_Context* ctx, LBS_Region* a, LBS_Region* b, uint32_t direction,
                                uint32_t gap_limit);
int32_t lbs_group_thin_link_ok(LBS_Context* ctx, LBS_Region* a, LBS_Region* b, uint8_t orientation);
int32_t lbs_group_link_post(LBS_Context* ctx, LBS_Ground* ground, LBS_Region** candidates,
                            LBS_Region* ground_region);
int32_t lbs_group_chain_shape_ok(LBS_Region* a, LBS_Region* b, uint8_t orientation);
int32_t lbs_group_is_beside(LBS_Context* ctx, LBS_Region* group, LBS_Region* other_region,
                            uint8_t orientation);
void lbs_group_small_reorient(LBS_Context* ctx, LBS_Region* a, LBS_Region* b);
// Flattens the holders of a ground or rule list and frees those left empty.
void lbs_group_merge_childrengrp(LBS_Context* ctx, LBS_RegionList* list);
// Replaces members that have members of their own by those members.
LBS_Region* lbs_grp_resolve_nested_groups(LBS_Context* ctx, LBS_Group* group);
// Recomputes a group, text line or paragraph from its members.
int32_t lbs_group_rationalise(LBS_Context* ctx, LBS_Region* region);
// 0 when the group is left without members, else 1.
int32_t lbs_group_remove_rationalise(LBS_Context* ctx, LBS_Group* group, LBS_Region* member);
