// Text attributes handed on to the layout output: what lbs_text_attrs.cpp offers the other steps of
// the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

enum : uint16_t {
  ATTR_CHARACTER = 0x01,
  ATTR_REGULAR_RUN = 0x02,
  ATTR_STACKED_LINES = 0x03,
  ATTR_SMALL_MARK = 0x10,
  ATTR_TOUCHES_STRUCTURED = 0x20,
  ATTR_TOUCHES_PICTURE = 0x40,
};

// Labels the text regions of a ground and puts their members in reading
// order; always LBS_OK.
int32_t lbs_tx_add_daof_text_props(LBS_Context* ctx, LBS_Component* level, LBS_Ground* ground);
void lbs_tx_text_sort_chars(LBS_Context* ctx, LBS_Region* region);
