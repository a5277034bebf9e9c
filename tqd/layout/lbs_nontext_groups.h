// Non-text grouping of a level: what lbs_nontext_groups.cpp offers the other steps of the layout
// analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

// Non-text grouping of a level's pictures.
int32_t lbs_group_nontext(LBS_Context* ctx, LBS_Ground* ground);
bool lbs_ol_is_standalone_picture(LBS_Context* ctx, LBS_Region* region);
