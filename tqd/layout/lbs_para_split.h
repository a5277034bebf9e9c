// Paragraph cutting around an intruding region: what lbs_para_split.cpp offers the other steps of
// the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

// Cutting paragraphs around an intruding region; boxes in the paragraph's
// reading frame (along0, across0, along1, across1).
int32_t lbs_pa_split_frontend(LBS_Context* ctx, LBS_Ground* ground, LBS_RegionList* out,
                              LBS_Region* paragraph, const uint16_t box[4], LBS_Region* region);
int32_t lbs_pa_split_invisible_line(LBS_Context* ctx, LBS_RegionList* pieces,
                                    LBS_Region* paragraph, const uint16_t box[4],
                                    LBS_Region* region, uint32_t* splits);
int32_t lbs_pa_split_around_box(LBS_Context* ctx, LBS_RegionList* out, LBS_Region* paragraph,
                                const uint16_t box[4], uint32_t* splits);
int32_t lbs_pa_split_decomposing(LBS_Context* ctx, LBS_RegionList* result, LBS_RegionList* groups,
                                 LBS_Region* paragraph, const uint16_t box[4],
                                 LBS_Region* region);
