// Splitting character groups where something that is not text crosses them: what lbs_split.cpp
// offers the other steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

// Box overlap (touching counts) and, with a region, one of its black pixels
// inside box_a.
int32_t lbs_split_does_overlap(const uint16_t box_a[4], const uint16_t box_b[4],
                               const LBS_Region* region);
// Appends the pieces of `group` cut around the obstacle box to `pieces` and
// adds the cuts made to *cuts.
int32_t lbs_split_group_invisible_line(LBS_Context* ctx, LBS_RegionList* pieces, LBS_Group* group,
                                       const uint16_t box[4], LBS_Region* region, uint32_t* cuts);
// The cut, then the obstacle's components out of the text; the groups left
// go to `out`.
int32_t lbs_split_group_frontend(LBS_Context* ctx, LBS_Ground* ground, LBS_RegionList* out,
                                 LBS_Group* group, const uint16_t box[4], LBS_Region* region);
int32_t lbs_split_find_cut(LBS_Context* ctx, LBS_RegionList* pieces, LBS_Group* group,
                           const uint16_t box[4], uint32_t* cuts);
// band: first and last row (orientation 2) or column (4).
int32_t lbs_split_by_band(LBS_Context* ctx, LBS_RegionList* pieces, LBS_Group* group,
                          const uint16_t band[2], uint8_t orientation);
int32_t lbs_split_remove_overlapping(LBS_Context* ctx, LBS_Ground* ground, LBS_RegionList* out,
                                     LBS_Group* group, const uint16_t box[4], LBS_Region* region);
