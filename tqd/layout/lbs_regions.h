// Regions and grounds: what lbs_regions.cpp offers the other steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

LBS_RegionList* lbs_ground_add_rgn(LBS_Ground* ground, LBS_Region* region);
LBS_RegionList* lbs_ground_add_rgn_head(LBS_Ground* ground, LBS_Region* region);
void lbs_ground_remove_rgn(LBS_Ground* ground, LBS_Region* region);
void lbs_rgn_set_ground(LBS_Region* region, LBS_Ground* ground);
void lbs_rgn_make_line_lists(LBS_Context* ctx, LBS_Ground* ground);
void lbs_rgn_unmake_line_lists(LBS_Ground* ground);
void lbs_rgn_reclassify(LBS_Context* ctx, LBS_Region* region, uint8_t region_class);
int32_t lbs_rgn_set_orientation(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* region,
                                uint8_t orient);
void lbs_ground_free_needed_freed_regions(LBS_Context* ctx, LBS_Ground* ground, uint16_t rules);
LBS_Region* lbs_rgn_clear_scratchptr(LBS_Region* region);
LBS_Region* lbs_rgn_clear_scratchptr_root(LBS_Region* region);
uint32_t lbs_rgn_cc_count(const LBS_Region* region);
void** lbs_rgn_get_table_list(LBS_Region* region);
uint32_t lbs_rgn_noise_in_area(const LBS_Context* ctx, const uint16_t box[4]);
uint8_t cast2(uint32_t index, const LBS_Context* ctx);
void lbs_rgn_clear_nontext_grounds(LBS_Region* region);
uint32_t lbs_cc_id(const void* base, const LBS_Region* component);
uint32_t lbs_group_id(const void* base, const LBS_Region* group);
uint32_t lbs_paraline_id(const void* base, const LBS_Region* line);
uint32_t lbs_paragraph_id(const void* base, const LBS_Region* paragraph);
// Unlinks `region` from `list` through next/prev; its own links are kept.
void lbs_rgn_list_unlink(LBS_RegionList* list, LBS_Region* region);
// Appends `region` at the tail of `list` through next/prev.
void lbs_rgn_list_append(LBS_RegionList* list, LBS_Region* region);

// Moves all of `from` to the tail of `to`, leaving `from` empty.
inline void lbs_rgn_list_splice(LBS_RegionList* to, LBS_RegionList* from) {
  if (!from->head) return;
  if (to->tail) {
    to->tail->next = from->head;
    from->head->prev = to->tail;
  } else {
    to->head = from->head;
  }
  to->tail = from->tail;
  *from = {};
}
