// Level classification: what lbs_level_class.cpp offers the other steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

// Answer of an operation whose remaining stage is not built into the
// analyser yet; nothing has been changed when it is given.
constexpr int32_t LBS_ERR_NOT_AVAILABLE = -99;

int32_t lbs_cl_classify(LBS_Context* ctx, LBS_Component* level);
void lbs_cl_classify_level(LBS_Context* ctx, LBS_Component* level);
uint32_t lbs_tx_assess_text(LBS_Context* ctx, LBS_Component* level);
// Bands of a paragraph's lines: from the last line backwards, a line joins
// the band above it when they touch across the lines.
uint32_t lbs_tx_count_line_bands(const LBS_Group* paragraph);
