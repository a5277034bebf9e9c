// Character groups: making a group around one region and appending regions
// to it, keeping the box, member count and size sums in step.
#include "tqd/layout/lbs_groups.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_paragraphs.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"

#include <algorithm>
#include <cstring>

namespace {

// Builds groups around regions and merges any two regions, whatever they belong to, into one
// survivor. A merge climbs to both top ancestors, picks a case by whether these are paragraphs,
// existing groups or free regions, and then pulls the regions chained through scratch into the
// survivor. Regions leave their ground list before they become members. Emptied groups are mostly
// not released here but flagged FREE_PENDING. Box coordinates are inclusive, so a box from 3 to 7
// is 5 wide.
void set_size(LBS_Region* r) {
  r->width = static_cast<uint16_t>(r->x1 - r->x0 + 1);
  r->height = static_cast<uint16_t>(r->y1 - r->y0 + 1);
}

}  // namespace

LBS_Group* lbs_group_new(LBS_Context* ctx, LBS_Region* region, uint8_t region_class) {
  void* node = lbs_mem_node_get(ctx, reinterpret_cast<void**>(&ctx->fl_group), sizeof(LBS_Group));
  // Checked before the region is touched, so on failure it is unchanged.
  if (!node) return nullptr;
  lbs_rgn_reclassify(ctx, region, region_class);
  // Everything not set below starts at zero, the squared sums included.
  std::memset(node, 0, sizeof(LBS_Group));
  LBS_Group* g = static_cast<LBS_Group*>(node);
  g->x0 = region->x0;
  g->y0 = region->y0;
  g->x1 = region->x1;
  g->y1 = region->y1;
  g->kind = KIND_GROUP;
  g->region_class = region->region_class;
  g->flags = ctx->default_region_flags;
  // Only the two direction bits are taken over from the region.
  g->orient = static_cast<uint8_t>(region->orient & (ORIENT_HORIZONTAL | ORIENT_VERTICAL));
  region->parent = g;
  region->next = region->prev = nullptr;
  g->first_child = g->last_child = region;
  g->child_count = 1;
  g->sum_width = region->width;
  g->sum_height = region->height;
  set_size(g);
  return g;
}

void lbs_group_add(LBS_Context* ctx, LBS_Group* group, LBS_Region* region) {
  lbs_rgn_reclassify(ctx, region, group->region_class);
  // No ground is passed because the region is on no ground list at this point.
  lbs_rgn_set_orientation(ctx, nullptr, region, group->orient);
  lbs_group_append_member(group, region);
  group->x0 = std::min(group->x0, region->x0);
  group->y0 = std::min(group->y0, region->y0);
  group->x1 = std::max(group->x1, region->x1);
  group->y1 = std::max(group->y1, region->y1);
  ++group->child_count;
  group->sum_width += region->width;
  group->sum_height += region->height;
  // Must follow the widening of the box, from which the size is computed.
  set_size(group);
}

namespace {

bool is_paragraph(const LBS_Region* r) { return r->kind == KIND_PARAGRAPH; }
bool is_holder(const LBS_Region* r) { return (r->flags & HOLDER) != 0; }

// Reclassifies a region on a ground list, taking it off and back on.
void reclassify_listed(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* r, uint8_t cls) {
  // With the class already right, the region keeps its place on the list.
  if (r->region_class == cls) return;
  lbs_ground_remove_rgn(ground, r);
  lbs_rgn_reclassify(ctx, r, cls);
  lbs_ground_add_rgn(ground, r);
}

// Appends a region that is on no list to the group.
void add_free(LBS_Context* ctx, LBS_Group* g, LBS_Region* r) {
  r->parent = nullptr;
  lbs_group_add(ctx, g, r);
}

// Moves the members of `from` one by one into `into`; `from` is left empty.
void move_members(LBS_Context* ctx, LBS_Group* into, LBS_Group* from) {
  for (LBS_Region* m = from->first_child; m;) {
    // Saved before the links are cleared, which adding to the other group requires.
    LBS_Region* following = m->next;
    m->next = m->prev = nullptr;
    add_free(ctx, into, m);
    m = following;
  }
  // The count and sums are zeroed with the list so that they agree with an empty group; its box is
  // left as it was.
  from->first_child = from->last_child = nullptr;
  from->child_count = 0;
  from->sum_width = from->sum_height = 0;
}

}  // namespace

int32_t lbs_group_merge_region(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* region_a,
                               LBS_Region* region_b, uint8_t region_class) {
  LBS_Region* ta = lbs_rgn_top(region_a);
  LBS_Region* tb = lbs_rgn_top(region_b);
  // The chain of the first top wins; the second's is used only when the first has none. Both links
  // are cleared even if the tops turn out to be the same.
  LBS_Region* chain = ta->scratch ? ta->scratch : tb->scratch;
  ta->scratch = tb->scratch = nullptr;
  if (ta == tb) return LBS_OK;

  LBS_Region* survivor = nullptr;
  // A paragraph absorbs the other side; if both are paragraphs, the first survives.
  if (is_paragraph(ta)) {
    const int32_t code = lbs_pa_merge_para_rgn(ctx, ground, ta, tb);
    if (code != LBS_OK) return code;
    survivor = ta;
  } else if (is_paragraph(tb)) {
    const int32_t code = lbs_pa_merge_para_rgn(ctx, ground, tb, ta);
    if (code != LBS_OK) return code;
    survivor = tb;
  } else if (region_a != ta && region_b != tb) {
    // Both regions are members of groups. Class and direction are made equal before the members
    // move, so that the joined group is uniform.
    reclassify_listed(ctx, ground, ta, region_class);
    reclassify_listed(ctx, ground, tb, region_class);
    const int32_t code = lbs_rgn_set_orientation(ctx, ground, tb, ta->orient);
    if (code != LBS_OK) return code;
    lbs_ground_remove_rgn(ground, tb);
    LBS_Group* a = lbs_as_group(ta);
    LBS_Group* b = lbs_as_group(tb);
    for (LBS_Region* m = b->first_child; m;) {
      LBS_Region* following = m->next;
      lbs_group_append_member(a, m);
      m = following;
    }
    a->x0 = std::min(a->x0, b->x0);
    a->y0 = std::min(a->y0, b->y0);
    a->x1 = std::max(a->x1, b->x1);
    a->y1 = std::max(a->y1, b->y1);
    set_size(a);
    // The members are relinked directly, so all sums are added from b's totals, including the
    // squared ones that lbs_group_add leaves alone.
    a->sq_sum_along += b->sq_sum_along;
    a->sq_sum_across += b->sq_sum_across;
    a->sum_width += b->sum_width;
    a->sum_height += b->sum_height;
    a->child_count += b->child_count;
    b->first_child = b->last_child = nullptr;
    b->child_count = 0;
    // The emptied group points to its successor through parent while it waits to be freed.
    b->parent = a;
    b->flags |= FREE_PENDING;
    survivor = a;
  } else if (region_a != ta || region_b != tb) {
    LBS_Group* g = lbs_as_group(region_a != ta ? ta : tb);
    // Exactly one region is a member of a group; the other is its own top and goes into that
    // group.
    LBS_Region* loose = region_a != ta ? tb : ta;
    reclassify_listed(ctx, ground, g, region_class);
    if (!is_holder(loose)) {
      lbs_ground_remove_rgn(ground, loose);
      add_free(ctx, g, loose);
    } else {
      // A holder is itself a group, so its members move over instead of nesting it.
      move_members(ctx, g, lbs_as_group(loose));
      loose->flags = HOLDER;
    }
    survivor = g;
  } else {
    // Both are their own tops. Both leave the ground now, and only the resulting holder goes back
    // on it.
    lbs_ground_remove_rgn(ground, ta);
    lbs_ground_remove_rgn(ground, tb);
    lbs_rgn_reclassify(ctx, ta, region_class);
    lbs_rgn_reclassify(ctx, tb, region_class);
    LBS_Region* holder = nullptr;
    LBS_Region* added = nullptr;
    if (is_holder(ta)) {
      holder = ta;
      added = tb;
    } else if (is_holder(tb)) {
      holder = tb;
      added = ta;
    } else {
      ta->next = ta->prev = nullptr;
      holder = lbs_group_new(ctx, ta, region_class);
      if (!holder) return LBS_ERR_NO_MEMORY;
      added = tb;
    }
    // The mark lets a later merge that is given this group directly reuse it or empty it, rather
    // than wrap it in another group.
    holder->flags |= HOLDER;
    LBS_Group* h = lbs_as_group(holder);
    if (is_holder(added)) {
      move_members(ctx, h, lbs_as_group(added));
      added->flags |= FREE_PENDING;
    } else {
      added->next = added->prev = nullptr;
      add_free(ctx, h, added);
    }
    // Put on the ground only once its members are in, so it is listed with its final box.
    lbs_ground_add_rgn(ground, holder);
    survivor = holder;
  }

  for (LBS_Region* r = chain; r;) {
    LBS_Region* following = r->scratch;
    r->scratch = nullptr;
    // The survivor may be in its own chain and must not be merged with itself.
    if (r == survivor) {
      r = following;
      continue;
    }
    if (is_paragraph(survivor)) {
      const int32_t code = lbs_pa_merge_para_rgn(ctx, ground, survivor, r);
      if (code != LBS_OK) return code;
    } else if (!is_paragraph(r) && !is_holder(r)) {
      lbs_ground_remove_rgn(ground, r);
      add_free(ctx, lbs_as_group(survivor), r);
    } else if (!is_paragraph(r)) {
      move_members(ctx, lbs_as_group(survivor), lbs_as_group(r));
      // The emptied holder points to the survivor and takes its direction.
      r->parent = survivor;
      r->flags |= FREE_PENDING;
      r->orient = survivor->orient;
    } else {
      // A paragraph met while the survivor is still a group turns the roles round: the group's
      // members go into the paragraph.
      if (r->orient != survivor->orient) {
        const int32_t code = lbs_rgn_set_orientation(ctx, ground, r, survivor->orient);
        if (code != LBS_OK) return code;
      }
      LBS_Group* s = lbs_as_group(survivor);
      for (LBS_Region* m = s->first_child; m;) {
        LBS_Region* next_member = m->next;
        m->next = m->prev = nullptr;
        m->parent = nullptr;
        // Each member becomes a free region on the ground before the paragraph takes it.
        lbs_ground_add_rgn(ground, m);
        const int32_t code = lbs_pa_merge_para_rgn(ctx, ground, r, m);
        if (code != LBS_OK) return code;
        m = next_member;
      }
      s->first_child = s->last_child = nullptr;
      s->child_count = 0;
      survivor->flags |= FREE_PENDING;
      survivor->parent = r;
      survivor->orient = r->orient;
      // From here on the paragraph is the survivor, so the remaining chain takes the paragraph
      // branch above.
      survivor = r;
    }
    r = following;
  }
  return LBS_OK;
}
