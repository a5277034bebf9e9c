// Region projections into the context's count buffers, the run-and-gap statistics of a projection,
// the mean gap between text lines, and pixel counts and densities: what lbs_projections.cpp offers
// the other steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

void lbs_rgn_project_horiz(const LBS_Region* region, uint16_t* buffer);
void lbs_rgn_project_vert(const LBS_Region* region, uint16_t* buffer);
void lbs_rgn_project_horiz_box(uint16_t* buffer, const LBS_Region* region, const uint16_t clip[4]);
void lbs_rgn_project_vert_box(uint16_t* buffer, const LBS_Region* region, const uint16_t clip[4]);
uint16_t lbs_project_buffer(const uint16_t* buffer, uint16_t first, uint16_t last, uint16_t* runs,
                            uint16_t* ink_mean, uint16_t* gap_spread, uint16_t* ink_spread);
uint16_t lbs_rgn_avg_line_gap(LBS_Context* ctx, const LBS_Region* a, const LBS_Region* b,
                              uint8_t orient, uint16_t* lines, uint16_t* thickness);
uint32_t lbs_rgn_self_pixel_count(const LBS_Region* region);
uint32_t lbs_rgn_total_pixel_count(const LBS_Region* region);
uint32_t lbs_rgn_self_pixel_density_100(const LBS_Region* region);
uint32_t lbs_rgn_total_pixel_density_100(const LBS_Region* region);
