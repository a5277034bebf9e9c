// Questions about a region and its neighbours once the neighbour links are set: what
// lbs_neighbours.cpp offers the other steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

enum : uint32_t { LBS_DIR_LEFT = 0, LBS_DIR_ABOVE = 1, LBS_DIR_RIGHT = 2, LBS_DIR_BELOW = 3 };

// Sum of the gaps to the neighbours of one direction and how many there were.
struct LBS_DirSums {
  uint32_t sum;
  uint32_t count;
};

// The usable text neighbour in a direction, past members of the same parent.
LBS_Region* lbs_rgn_get_nbr(const LBS_Region* region, uint32_t direction);
int32_t lbs_rgn_is_align_ok(const LBS_Region* a, const LBS_Region* b, uint8_t orient,
                            uint16_t tolerance);
int32_t lbs_gll_region_plausible(uint32_t min_size, const LBS_Region* region);
// 1 when a and b (in reading order) may form one text line; `aligned` is
// set to 1 for comparable aligned sizes, 0 for the other acceptances.
int32_t lbs_gll_is_statistic_ok_post(LBS_Context* ctx, const LBS_Region* a, const LBS_Region* b,
                                     uint8_t orient, uint16_t* aligned);
int32_t lbs_rgn_nbr_gap(const LBS_Region* region, uint32_t direction, bool same_class_only,
                        uint32_t* gap, uint32_t* offset);
// Sets the region's orientation from its neighbours; `sums` (left, above,
// right, below) may be null.
void lbs_rgn_assign_text_dir(LBS_Context* ctx, LBS_Region* region, bool same_class_only,
                             LBS_DirSums* sums);
