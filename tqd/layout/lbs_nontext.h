// Non-text classification of one component: what lbs_nontext.cpp offers the other steps of the
// layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

// Non-text classification of one component: rule, drawing, picture, frame,
// table or container; holes with content are analysed as levels.
int32_t lbs_nt_classify(LBS_Context* ctx, LBS_Component* cc);
bool lbs_nt_initial_noncontainer_check(LBS_Context* ctx, LBS_Component* cc);
// Fills `list` (null-terminated, room for inner_count + 2) with the inner
// components large enough to matter and runs table and frame detection.
int32_t lbs_nt_initial_frametable_check(LBS_Context* ctx, LBS_Component* cc, LBS_Region*** list,
                                        uint32_t* count, uint32_t* tables, uint32_t* is_frame);
int32_t lbs_nt_create_bg_pixelruns(LBS_Context* ctx, LBS_Component* cc);
void lbs_nt_classify_frame_table(LBS_Context* ctx, LBS_Component* cc, LBS_Region** list,
                                 uint32_t is_frame, uint32_t tables);
bool lbs_nt_box_in_nested_text(const LBS_Region* x, const LBS_Region* d);
