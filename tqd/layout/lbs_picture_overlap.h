// Overlaps between text and pictures on one ground: what lbs_picture_overlap.cpp offers the other
// steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

int32_t lbs_fix_tnt_overlap(LBS_Context* ctx, LBS_Ground* ground, LBS_Component* owner);
uint8_t lbs_fto_text_orient_and_size(const LBS_RegionList* text_groups,
                                     const LBS_RegionList* text_rgns, uint32_t* size);
bool lbs_fto_pictures_belong_together(uint32_t size, const LBS_Region* a, const LBS_Region* b);
bool lbs_fto_is_isolated_stroke(uint32_t size, const LBS_Region* region);
// Per-mille shares of short runs and of runs near the box; either out may be null.
void lbs_fto_pixel_run_check(const LBS_Component* cc, uint32_t distance, uint32_t* short_out,
                             uint32_t* edge_out);
void lbs_fto_list_unlink(LBS_RegionList* list, LBS_Region* region);
