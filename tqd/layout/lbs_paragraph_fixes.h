// Paragraphs that are not real text taken back: what lbs_paragraph_fixes.cpp offers the other steps
// of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

// Dissolves the paragraph's lines and groups into one group of `region_class`;
// the emptied paragraph record is left to the caller.
LBS_Group* lbs_fix_reclassify_para_to_group(LBS_Context* ctx, LBS_Region* paragraph,
                                            uint8_t region_class);
// The same, with the paragraph off text_rgns, the group filed on the list of
// its class and the paragraph record released.
LBS_Group* lbs_fix_move_pa_to_grp(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* paragraph,
                                  uint8_t region_class);
int32_t lbs_pa_fix_remove_shonky_paragraphs(LBS_Context* ctx, LBS_Ground* ground);
int32_t lbs_pa_decompose_small_paragraphs(LBS_Context* ctx, LBS_Ground* ground);
int32_t lbs_pa_fix_remove_thin_line_paragraphs(LBS_Context* ctx, LBS_Ground* ground);
// A broken rule; on true the group may have been turned to the other orientation.
bool lbs_fix_is_thin_line_group(LBS_Context* ctx, LBS_Region* region);
