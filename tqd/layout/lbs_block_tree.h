// Building the block tree from the finished region tree, in the ground form (the default) or the
// paragraph form (option flag 0x400): what lbs_block_tree.cpp offers the other steps of the layout
// analyser.
#pragma once

#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_blocks.h"

int32_t lbs_daof_generate_intermediate_blocks(LBS_Context* ctx);
int32_t lbs_daof_gen_ground_blocks_binary(LBS_Context* ctx, LBS_Component* level,
                                          LBS_Block* parent);
int32_t lbs_daof_gen_ground_blocks_apaf(LBS_Context* ctx, LBS_Component* level,
                                        LBS_Block* parent, uint32_t pictures);
int32_t lbs_daof_gen_text_blocks_apaf(LBS_Context* ctx, LBS_Ground* ground, LBS_Block* parent);
int32_t lbs_daof_gen_nontext_blocks_apaf(LBS_Context* ctx, LBS_Ground* ground,
                                         LBS_Component* level, LBS_Block* parent,
                                         uint32_t pictures);
int32_t lbs_daof_regroup_table_block(LBS_Context* ctx, LBS_Block* block, LBS_Component* level);
// Moves the block's sides out to the box, marks its region written and does
// the same on the parents until one already holds its child.
void lbs_daof_widen_block(LBS_Block* block, const uint16_t box[4]);
