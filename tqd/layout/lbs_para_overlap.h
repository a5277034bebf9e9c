// Paragraph overlap resolution: what lbs_para_overlap.cpp offers the other steps of the layout
// analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

int32_t lbs_pa_para_overlap(LBS_Context* ctx, LBS_Ground* ground, uint32_t forcing);
bool lbs_pa_paras_compatible(const LBS_Region* a, const LBS_Region* b);
// 1 merge, 0 do not merge, -1 keep apart; a is not smaller than b.
int32_t lbs_pa_paras_mergeable(LBS_Context* ctx, const LBS_Region* a, const LBS_Region* b);
// Puts back the lines of a chain linked through prev, from its last line.
void lbs_pa_insert_paraline_chain(LBS_Region* p, LBS_Region* last);
