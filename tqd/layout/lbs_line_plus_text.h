// Line plus text: what lbs_line_plus_text.cpp offers the other steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_runs.h"

// Line-plus-text: a rule and the text touching it cut apart.
int32_t lbs_lpt_is_line_plus_text(LBS_Context* ctx, LBS_Component* cc, uint32_t* split);
LBS_RowRuns* lbs_lpt_init_prgd(LBS_ScanRequest* request, LBS_Component* cc, const int32_t box[4],
                               LBS_SkewBounds* bounds);
// Files the text pieces of one list (head, tail through link/inner_prev).
void lbs_lpt_graft_pieces(LBS_Context* ctx, LBS_Component* cc, LBS_Region* pieces[2]);
void lbs_lpt_inner_unlink(LBS_Region** head, LBS_Region** tail, LBS_Component* cc);
void lbs_lpt_release_cc(LBS_Context* ctx, LBS_Component* cc);
