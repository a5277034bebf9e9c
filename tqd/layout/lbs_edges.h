// Edge straightness and rectangularity of a component: what lbs_edges.cpp offers the other steps of
// the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

// Side records: top and bottom as (left x, left y, right x, right y), left
// and right as (upper x, upper y, lower x, lower y). 1 when a side was found.
int32_t lbs_ec_top_edge_straightness_core(LBS_Context* ctx, LBS_Component* cc, uint16_t* record);
int32_t lbs_ec_bottom_edge_straightness_core(LBS_Context* ctx, LBS_Component* cc, uint16_t* record);
int32_t lbs_ec_left_edge_straightness_core(LBS_Context* ctx, LBS_Component* cc, uint16_t* record);
int32_t lbs_ec_right_edge_straightness_core(LBS_Context* ctx, LBS_Component* cc, uint16_t* record);

// Side cache bits of rect_flags: the side was measured, the side was found.
enum : uint16_t {
  EDGE_LEFT_MEASURED = 0x0100,
  EDGE_LEFT_FOUND = 0x0200,
  EDGE_RIGHT_MEASURED = 0x0400,
  EDGE_RIGHT_FOUND = 0x0800,
  EDGE_TOP_MEASURED = 0x1000,
  EDGE_TOP_FOUND = 0x2000,
  EDGE_BOTTOM_MEASURED = 0x4000,
  EDGE_BOTTOM_FOUND = 0x8000,
};

using LBS_EdgeCore = int32_t (*)(LBS_Context*, LBS_Component*, uint16_t*);

// A side through the cache of the extra record, which must exist: measures
// it once into `record` and answers whether it was found.
inline bool lbs_ec_side_found(LBS_Context* ctx, LBS_Component* cc, uint16_t measured_bit,
                              uint16_t found_bit, uint16_t* record, LBS_EdgeCore core) {
  LBS_CcExtra* extra = cc->extra;
  if (!(extra->rect_flags & measured_bit)) {
    extra->rect_flags |= measured_bit;
    if (core(ctx, cc, record) == 1) extra->rect_flags |= found_bit;
  }
  return extra->rect_flags & found_bit;
}

// The shape questions below need the component's extra record (the two-side
// test answers 0 without one); sides are measured once and cached there.
uint32_t lbs_ec_straight_edge_count(LBS_Context* ctx, LBS_Component* cc);
int32_t lbs_ec_is_rectangular_core(LBS_Context* ctx, LBS_Component* cc);
// On 1 the open side is ORed into rect_flags: 0x10 top, 0x20 right, 0x30
// bottom, nothing for the left.
int32_t lbs_ec_is_three_side_rectangular_core(LBS_Context* ctx, LBS_Component* cc);
int32_t lbs_ec_is_two_side_straight_meet(LBS_Context* ctx, LBS_Component* cc);
int32_t lbs_ec_corner_connected(const LBS_Component* cc, const uint16_t a[2], const uint16_t b[2],
                                uint16_t tol_x, uint16_t tol_y);
