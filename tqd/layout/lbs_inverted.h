// Inverted regions: what lbs_inverted.cpp offers the other steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

// Any previous content of `out` is discarded. Results are chained through link and inner_prev, and
// regions already added remain there if a later band fails.
int32_t lbs_inv_do_inverted_regions(LBS_Context* ctx, LBS_Component* cc, LBS_RegionList* out);
int32_t lbs_inv_process_region(LBS_Context* ctx, LBS_Component* cc,
                               const LBS_ScanRequest* request, LBS_RegionList* out);
bool lbs_inv_is_obstruction(const LBS_Component* cc, const LBS_Component* shape);
// `row` uses the same coordinates as source_y0, which is subtracted to find the stored row; no
// range check is made.
int32_t lbs_inv_pr_from_cc_flip_polarity(LBS_Context* ctx, const LBS_ScanRequest* request,
                                         uint32_t row, LBS_Run* runs, int16_t* last);
int32_t lbs_inv_pr_from_inv_cc(LBS_Context* ctx, const LBS_ScanRequest* request, uint32_t row,
                               LBS_Run* runs, int16_t* last);
