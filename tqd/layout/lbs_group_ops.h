// Small list and group moves shared by the grouping steps of a level: taking
// a component off the free text list, appending a free region to a group and
// merging one character group into another.
#pragma once

#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_groups.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"

#include <algorithm>

namespace lbs_ops {

inline uint32_t sq(int32_t v) { return static_cast<uint32_t>(int64_t{v} * v); }

inline void set_size(LBS_Region* r) {
  r->width = static_cast<uint16_t>(r->x1 - r->x0 + 1);
  r->height = static_cast<uint16_t>(r->y1 - r->y0 + 1);
}

inline void grow_box(LBS_Region* g, const LBS_Region* r) {
  g->x0 = std::min(g->x0, r->x0);
  g->y0 = std::min(g->y0, r->y0);
  g->x1 = std::max(g->x1, r->x1);
  g->y1 = std::max(g->y1, r->y1);
  set_size(g);
}

inline LBS_Group* group_of(const LBS_Region* r) {
  return r->parent && r->parent->kind == KIND_GROUP ? lbs_as_group(r->parent) : nullptr;
}

inline void take_off_ccs(LBS_Ground* ground, LBS_Region* r) {
  lbs_rgn_list_unlink(&ground->text_ccs, r);
  r->next = r->prev = nullptr;
  if (ground->text_cc_count > 0) --ground->text_cc_count;
}

// Appends a region that is on no list as the group's last member.
inline void join(LBS_Context* ctx, LBS_Group* g, LBS_Region* r) {
  r->parent = nullptr;
  lbs_group_add(ctx, g, r);
}

// Moves every member of `from` to the end of `into`, adding box and sums.
inline void absorb(LBS_Group* into, LBS_Group* from) {
  for (LBS_Region* m = from->first_child; m;) {
    LBS_Region* following = m->next;
    lbs_group_append_member(into, m);
    m = following;
  }
  if (from->first_child) grow_box(into, from);
  into->sq_sum_along += from->sq_sum_along;
  into->sq_sum_across += from->sq_sum_across;
  into->sum_width += from->sum_width;
  into->sum_height += from->sum_height;
  into->child_count += from->child_count;
  from->first_child = from->last_child = nullptr;
  from->child_count = 0;
}

inline void release_group(LBS_Context* ctx, LBS_Group* g) {
  g->parent = nullptr;
  g->first_child = g->last_child = nullptr;
  lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_group), g);
}

// Merges character group `from` of text_groups into `into` and frees it.
inline void merge_groups(LBS_Context* ctx, LBS_Ground* ground, LBS_Group* into, LBS_Group* from) {
  if (from == into) return;
  for (LBS_Region* m = from->first_child; m; m = m->next) m->orient = into->orient;
  absorb(into, from);
  lbs_rgn_list_unlink(&ground->text_groups, from);
  release_group(ctx, from);
}

// A new class-1 group on text_groups around `r`, which is on no list.
inline LBS_Group* new_text_group(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* r,
                                 uint8_t orient) {
  r->parent = nullptr;
  r->orient = orient;
  LBS_Group* g = lbs_group_new(ctx, r, CLASS_TEXT);
  if (!g) return nullptr;
  g->orient = orient;
  g->ground = ground;
  lbs_rgn_list_append(&ground->text_groups, g);
  return g;
}

// Whether a sorts strictly before m in (y1, x1, x0, y0) order.
inline bool precedes(const LBS_Region* a, const LBS_Region* m) {
  if (a->y1 != m->y1) return a->y1 < m->y1;
  if (a->x1 != m->x1) return a->x1 < m->x1;
  if (a->x0 != m->x0) return a->x0 < m->x0;
  return a->y0 < m->y0;
}

// Inserts `m` into `list` after `at` (at the head when `at` is null).
inline void insert_after(LBS_RegionList* list, LBS_Region* at, LBS_Region* m) {
  m->prev = at;
  m->next = at ? at->next : list->head;
  if (m->next)
    m->next->prev = m;
  else
    list->tail = m;
  if (at)
    at->next = m;
  else
    list->head = m;
}

}  // namespace lbs_ops
