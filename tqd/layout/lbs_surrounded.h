// Small regions that interrupt a paragraph (a word, a symbol, a small picture) merged with the
// paragraph pieces around them into one paragraph: what lbs_surrounded.cpp offers the other steps
// of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

// Small regions between paragraph pieces merged with them into one paragraph.
int32_t lbs_merge_surrounded_rgns(LBS_Context* ctx, LBS_Ground* ground, LBS_Component* level);
bool lbs_merge_similar_size(LBS_Context* ctx, uint32_t a, uint32_t b);
bool lbs_merge_between_across(LBS_Context* ctx, LBS_Region* s, LBS_Region* p, LBS_Region* q);
bool lbs_merge_between_along(LBS_Context* ctx, LBS_Region* s, LBS_Region* p, LBS_Region* q);
int32_t lbs_merge_chain_into_para(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* paragraph,
                                  LBS_Region* chain_root);
