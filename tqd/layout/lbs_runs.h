// Pixel runs: what lbs_runs.cpp offers the other steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

void* lbs_pr_alloc(LBS_Context* ctx, uint64_t size);
void lbs_pr_free(LBS_Context* ctx, void* block);
void lbs_pr_trunc(LBS_Context* ctx, void* block, void* new_end);

// Usable bytes of a headed block.
inline uint64_t lbs_pr_capacity(const void* block) {
  return (static_cast<const LBS_FreeBlock*>(block) - 1)->size;
}

void lbs_pr_free_pixelruns(LBS_Context* ctx, LBS_Component* cc);
int32_t lbs_pr_runs_from_CC(LBS_Context* ctx, const LBS_ScanRequest* request, uint32_t row,
                            LBS_Run* runs, int16_t* last);
int32_t lbs_pr_runs_from_skewed_rect(LBS_Context* ctx, const LBS_ScanRequest* request,
                                     uint32_t row, LBS_Run* runs, int16_t* last);
void lbs_pr_init_incr_line_left(LBS_BoundLine* line, uint16_t start_row, uint16_t xa,
                                uint16_t ya, uint16_t xb, uint16_t yb);
void lbs_pr_init_incr_line_right(LBS_BoundLine* line, uint16_t start_row, uint16_t xa,
                                 uint16_t ya, uint16_t xb, uint16_t yb);
void lbs_pr_init_boundaries(LBS_SkewBounds* bounds, const int32_t box[4]);
