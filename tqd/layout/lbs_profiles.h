// Projection profiles: what lbs_profiles.cpp offers the other steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

// Ink bands of the caller's page inside a box (working pixels, one pixel
// left out on each side): 1 when empty rows (columns) separate bands.
int32_t lbs_profile_scan_horiz(LBS_Context* ctx, const uint16_t box[4], bool inverted);
int32_t lbs_profile_scan_vert(LBS_Context* ctx, const uint16_t box[4], bool inverted);
int32_t lbs_profile_binary_horiz_non_invert(LBS_Context* ctx, const uint16_t box[4]);
int32_t lbs_profile_binary_horiz_invert(LBS_Context* ctx, const uint16_t box[4]);
int32_t lbs_profile_binary_vert_non_invert(LBS_Context* ctx, const uint16_t box[4]);
int32_t lbs_profile_binary_vert_invert(LBS_Context* ctx, const uint16_t box[4]);
// `lines` when that many evenly spaced lines fit the region's profile.
uint32_t lbs_profile_find_lines(LBS_Context* ctx, const LBS_Region* region, uint8_t orient,
                                uint32_t lines);
int32_t lbs_profile_check_is_text(LBS_Context* ctx, const LBS_Component* cc);
