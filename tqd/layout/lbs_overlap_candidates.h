// The regions overlapping one picture region, each decided: what lbs_overlap_candidates.cpp offers
// the other steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

// B's members join A; B is neither unlinked nor released.
void lbs_fto_merge_group(LBS_Group* a, LBS_Group* b);
// Decides each region chained through `scratch`; answers how many were absorbed.
uint32_t lbs_fto_resolve_candidates(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* chain,
                                    LBS_Region* picture, uint16_t count, uint8_t orient,
                                    uint32_t size);
