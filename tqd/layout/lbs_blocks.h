// Layout blocks: what lbs_blocks.cpp offers the other steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

// A node of the block tree handed to the caller.
struct LBS_Block {
  LBS_Region* region;
  LBS_Block* parent;
  LBS_Block* next;  // also the free-list link
  LBS_Block* first_child;
  uint16_t x0, y0, x1, y1;
  uint16_t child_count;
  uint16_t attr;
  uint8_t type;  // the region's class; 14 for the root
  uint8_t orient;
  uint16_t line_pitch;
  uint8_t inverted;
};

// Relations answered by the block walks.
enum : int32_t { BLOCK_SIBLING = 1, BLOCK_CHILD = 2, BLOCK_ELSEWHERE = 3 };
LBS_Block* lbs_daof_new_block(LBS_Context* ctx, LBS_Region* region, LBS_Block* parent);
// Makes `block` the new first child of `parent`; -18 at 65535 children.
int32_t lbs_daof_add_child(LBS_Block* parent, LBS_Block* block);
