// Connected-component detection: what lbs_components.cpp offers the other steps of the layout
// analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

// Run flags (LBS_Run::flags) that detection sets.
enum : uint8_t {
  RUN_FIRST = 0x01,
  RUN_SECOND = 0x02,
  RUN_SECOND_LAST = 0x04,
  RUN_LAST = 0x80,
};

// A component too small to keep. Its head matches LBS_Region up to kind.
struct LBS_Speck {
  LBS_Speck* link;
  LBS_Speck* inner_prev;
  void* unused;
  uint16_t x0, y0, x1, y1;
  uint8_t region_class;  // 200
  uint8_t kind;          // 3
  uint16_t area;
  LBS_Region* inner_at;  // enclosing's inner_last when the speck completed
};

// Components taken from the arena at a time.
constexpr uint32_t LBS_CC_CHUNK = 100;

LBS_Component* lbs_cc_new(LBS_Context* ctx, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
// Adds a speck of `colour` to one cell count of a grid, saturating at 255.
void lbs_cc_count_speck(uint8_t* cell, uint8_t colour);
int32_t lbs_cc_detect(LBS_Context* ctx, const LBS_ScanRequest* request, lbs_row_source source,
                      LBS_Component** out_root);
int32_t lbs_cc_detect_bg_only(LBS_Context* ctx, const LBS_ScanRequest* request,
                              LBS_Component** out_root);
void lbs_cc_merge_lists(LBS_Region** a_first, LBS_Region** a_last, LBS_Region* b_first,
                        LBS_Region* b_last);
void lbs_cc_merge_speck_lists(LBS_Speck** a_first, LBS_Speck** a_last, LBS_Speck* b_first,
                              LBS_Speck* b_last);
LBS_Component* lbs_cc_set_enclosing_CC(LBS_Component* first, LBS_Component* enclosing);
