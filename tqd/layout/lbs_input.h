// Input binding: what lbs_input.cpp offers the other steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

// One row of the reduction table.
struct LBS_Reduction {
  // A row ties resolutions to a factor and to the two row readers for that factor, one for each
  // polarity.
  uint32_t min_dpi;
  uint32_t nominal_dpi;
  uint32_t factor;
  lbs_row_source normal;
  // The inverted pass needs its own reader: when the context's reduction factor is above 1,
  // lbs_inv_pr_from_inv_cc reads dark spans again through the context's inverted reader.
  lbs_row_source inverted;
};

// The bound is part of the declaration, so valid indexes run from 0 to 4.
extern const LBS_Reduction lbs_reduction_table[5];

int32_t lbs_api_set_input(LBS_Context* ctx, const LBS_InputImage* image);
int32_t lbs_api_check_input(uint32_t width, uint32_t height, uint32_t xdpi, uint32_t ydpi);
int32_t lbs_api_set_binarised_input(LBS_Context* ctx);
int32_t lbs_api_set_binarised_input_with_dpi(LBS_Context* ctx, int32_t dpi);
int32_t lbs_api_set_external_input(LBS_Context* ctx, lbs_row_source normal,
                                   lbs_row_source inverted);
int32_t lbs_api_bind_resolution(LBS_Context* ctx, const LBS_Reduction* row);
int32_t lbs_api_check_input_region(const LBS_Context* ctx, const LBS_InputRegion* region);
int32_t lbs_api_set_input_region(LBS_Context* ctx, const LBS_InputRegion* region);
int32_t lbs_api_check_parameters(const LBS_Context* ctx);
