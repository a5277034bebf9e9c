// Text size statistics of a level: what lbs_text_stats.cpp offers the other steps of the layout
// analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

enum : uint32_t { LBS_WIDTH_HALF = 0, LBS_HEIGHT_HALF = 1 };

// Bins of each size histogram: 11 / 10 of the largest character size.
inline uint32_t lbs_tx_size_limit(const LBS_Context* ctx) { return 11 * ctx->max_char_size / 10; }
int32_t lbs_tx_determine_text_thresholds(LBS_Context* ctx, LBS_Component* level);
int32_t lbs_tx_init_clfy_info(LBS_Context* ctx, LBS_Component* level);
// Returns a level's record to the free list and clears the ground's pointer.
void lbs_tx_release_clfy_info(LBS_Context* ctx, LBS_Ground* ground);
void lbs_tx_collect_text_sizes(LBS_Context* ctx, LBS_Component* level, LBS_ClfyInfo* info);
void lbs_tx_collect_text_sizes_from_text(LBS_Context* ctx, LBS_Ground* ground, LBS_ClfyInfo* info);
void lbs_tx_calc_stats(LBS_Context* ctx, LBS_ClfyInfo* info);
void lbs_tx_calc_size_stats(LBS_Context* ctx, LBS_ClfyInfo* info, uint32_t half, uint32_t sum,
                            uint32_t square_sum, uint16_t* mean, uint16_t* mode, uint32_t* variance);
