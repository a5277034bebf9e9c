// Nearest neighbours of a sorted set of regions: what lbs_nearest.cpp offers the other steps of the
// layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

// Nearest neighbours of a sorted array (null before the first entry and
// after the last, ordered by y0 then x0); the caller clears the neighbour
// pointers and nbr_flags first. Rule lists are sorted here.
void lbs_find_nearest_neighbours(LBS_Context* ctx, LBS_Region** array, uint16_t dx, uint16_t dy,
                                 LBS_RegionList* hrules, LBS_RegionList* vrules);
void lbs_find_line_group_neighbours(LBS_Context* ctx, LBS_Region** array, uint16_t dx,
                                    uint16_t dy, LBS_RegionList* hrules, LBS_RegionList* vrules);
