// The analysis driver: what lbs_driver.cpp offers the other steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

int32_t lbs_api_prepare_for_analysis(LBS_Context* ctx);
int32_t lbs_ps_process_tree(LBS_Context* ctx, LBS_Component* root);
int32_t lbs_ps_process_level(LBS_Context* ctx, LBS_Component* level);
int32_t lbs_ps_analyse_level(LBS_Context* ctx, LBS_Component* level);
int32_t lbs_ps_finish_level(LBS_Context* ctx, LBS_Component* level);
// The numbers (1..30) of the layout steps that lbs_ps_analyse_level runs on
// this context as its options and working resolution stand; answers how many.
uint32_t lbs_ps_level_plan(const LBS_Context* ctx, uint8_t* steps);
// A cleared extra record (ground) from its pool, the front or the fallback.
LBS_CcExtra* lbs_ps_new_cc_extra(LBS_Context* ctx);
LBS_Ground* lbs_ps_new_ground(LBS_Context* ctx);
