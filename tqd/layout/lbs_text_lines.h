// Text-line grouping of a level: what lbs_text_lines.cpp offers the other steps of the layout
// analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

// Groups a level's text components into character groups, one per text
// line, and gives every text component its orientation.
int32_t lbs_group_text_lines(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* ground_region);
// The first free text component down the below links, if it sorts after
// `region` by (y1, x1, x0, y0); else null.
LBS_Region* lbs_group_next_free_below(const LBS_Region* region);

// Mean squared gap of the horizontal and of the vertical neighbour links.
struct LBS_LinkStats {
  uint32_t avg_gap_sq_h;
  uint32_t avg_gap_sq_v;
};

int32_t lbs_group_link_neighbours(LBS_Context* ctx, LBS_Ground* ground, LBS_LinkStats* link_stats);
