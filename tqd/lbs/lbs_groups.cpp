// Character groups: making a group around one region and appending regions
// to it, keeping the box, member count and size sums in step.
#include "tqd/lbs/lbs_records.h"

#include <algorithm>
#include <cstring>

namespace {

// Both corners are inclusive, hence the 1: x0 = 10 and x1 = 14 make a width of 5.
void set_size(LBS_Region* r) {
  r->width = static_cast<uint16_t>(r->x1 - r->x0 + 1);
  r->height = static_cast<uint16_t>(r->y1 - r->y0 + 1);
}

}  // namespace

LBS_Group* lbs_group_new(LBS_Context* ctx, LBS_Region* region, uint8_t region_class) {
  // Fetched before the region is touched, so a failure leaves the region unchanged.
  void* node = lbs_mem_node_get(ctx, reinterpret_cast<void**>(&ctx->fl_group), sizeof(LBS_Group));
  if (!node) return nullptr;
  lbs_rgn_reclassify(ctx, region, region_class);
  std::memset(node, 0, sizeof(LBS_Group));
  LBS_Group* g = static_cast<LBS_Group*>(node);
  g->x0 = region->x0;
  g->y0 = region->y0;
  g->x1 = region->x1;
  g->y1 = region->y1;
  g->kind = KIND_GROUP;
  g->region_class = region->region_class;
  g->flags = ctx->default_region_flags;
  g->orient = static_cast<uint8_t>(region->orient & (ORIENT_HORIZONTAL | ORIENT_VERTICAL));
  region->parent = g;
  // The old list links are dropped here, so the region must already be off its ground list.
  region->next = region->prev = nullptr;
  g->first_child = g->last_child = region;
  g->child_count = 1;
  g->sum_width = region->width;
  g->sum_height = region->height;
  set_size(g);
  return g;
}

void lbs_group_add(LBS_Context* ctx, LBS_Group* group, LBS_Region* region) {
  // The new member takes on the group's class and orientation, whatever it had before.
  lbs_rgn_reclassify(ctx, region, group->region_class);
  lbs_rgn_set_orientation(ctx, nullptr, region, group->orient);
  region->next = nullptr;
  region->prev = group->last_child;
  if (group->last_child)
    group->last_child->next = region;
  else
    group->first_child = region;
  group->last_child = region;
  region->parent = group;
  // The box only ever grows: a group spanning x 10 to 20 that gains a region spanning 18 to 30
  // then spans 10 to 30.
  group->x0 = std::min(group->x0, region->x0);
  group->y0 = std::min(group->y0, region->y0);
  group->x1 = std::max(group->x1, region->x1);
  group->y1 = std::max(group->y1, region->y1);
  ++group->child_count;
  group->sum_width += region->width;
  group->sum_height += region->height;
  // Has to follow the box update, as width and height are computed from the corners.
  set_size(group);
}
