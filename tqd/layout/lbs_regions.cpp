// Regions and grounds: the ground lists of a level, the rule lists, class and
// orientation changes, release of regions marked for it, scratch chains,
// counts, record ids, table lists and the speck noise of an area.
#include "tqd/layout/lbs_regions.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_paragraphs.h"
#include "tqd/layout/lbs_records.h"

#include <initializer_list>

namespace {

LBS_Region* first_child_of(const LBS_Region* region) {
  // The cast holds for group kinds only; in a component the same place holds other fields, so
  // every other kind answers null.
  return lbs_is_group_kind(region->kind) ? static_cast<const LBS_Group*>(region)->first_child
                                         : nullptr;
}

// The list a parentless region belongs on, or null. Class-200 components
// live with the text components, so adding and removing agree on them.
LBS_RegionList* list_for_rgn(LBS_Ground* ground, const LBS_Region* region) {
  // A member uses next and prev for its siblings, so it cannot stand on a ground list as well.
  // Clear parent before adding or removing a region through this lookup.
  if (region->parent) return nullptr;
  const bool is_cc = region->kind == KIND_CC;
  switch (region->region_class) {
    case CLASS_TEXT:
      if (is_cc) return &ground->text_ccs;
      return region->kind == KIND_GROUP ? &ground->text_groups : &ground->text_rgns;
    case CLASS_HRULE:
      // The answer depends on whether clfy is attached. A rule added without it sits on a non-text
      // list, and a removal after attaching it would look on the wrong one unless
      // lbs_rgn_make_line_lists has moved the rule.
      if (ground->clfy) return &ground->clfy->hrules;
      return is_cc ? &ground->nontext_ccs : &ground->nontext_rgns;
    case CLASS_VRULE:
      if (ground->clfy) return &ground->clfy->vrules;
      return is_cc ? &ground->nontext_ccs : &ground->nontext_rgns;
    case CLASS_TOO_SMALL:
      return is_cc ? &ground->text_ccs : &ground->nontext_rgns;
    case CLASS_NONE:
    case CLASS_PICTURE:
    case CLASS_STRUCTURED:
    case CLASS_SLANTED_RULE:
    case CLASS_TABLE_OR_FRAME:
    case CLASS_CONTAINER:
    case CLASS_IGNORED:
      return is_cc ? &ground->nontext_ccs : &ground->nontext_rgns;
    // Classes not named above, CLASS_CELL_INTERIOR among them, belong on no list.
    default:
      return nullptr;
  }
}

// Text components are counted on the ground.
bool counted(const LBS_Region* region) {
  return region->kind == KIND_CC &&
         (region->region_class == CLASS_TEXT || region->region_class == CLASS_TOO_SMALL);
}

void put_on_free_list(LBS_Region** free_list, LBS_Region* region) {
  lbs_mem_node_put(reinterpret_cast<void**>(free_list), region);
}

// Moves every region of `rules` to the ground's non-text lists.
void return_rules(LBS_Ground* ground, LBS_RegionList* rules) {
  for (LBS_Region* at = rules->head; at;) {
    // Read before the append, which overwrites next.
    LBS_Region* following = at->next;
    if (at->kind == KIND_GROUP) {
      at->width = static_cast<uint16_t>(at->x1 - at->x0 + 1);
      at->height = static_cast<uint16_t>(at->y1 - at->y0 + 1);
      // Appended directly because lbs_ground_add_rgn would choose the rule list again while clfy
      // is attached.
      lbs_rgn_list_append(&ground->nontext_rgns, at);
    } else {
      lbs_rgn_list_append(&ground->nontext_ccs, at);
    }
    at = following;
  }
  *rules = {};
}

// Along follows the reading direction and across the line stacking. A vertical paragraph with x 10
// to 110 and y 20 to 60 gets along 20 to 60 and across 10 to 110. Any orientation other than
// horizontal is handled as vertical.
void set_reading_box(LBS_Paragraph* paragraph) {
  if (paragraph->orient == ORIENT_HORIZONTAL) {
    paragraph->along0 = paragraph->x0;
    paragraph->across0 = paragraph->y0;
    paragraph->along1 = paragraph->x1;
    paragraph->across1 = paragraph->y1;
  } else {
    paragraph->along0 = paragraph->y0;
    paragraph->across0 = paragraph->x0;
    paragraph->along1 = paragraph->y1;
    paragraph->across1 = paragraph->x1;
  }
}

// Re-forms a paragraph's lines one component per line for a new
// orientation; the emptied groups are left on the ground for release.
int32_t reform_lines(LBS_Context* ctx, LBS_Ground* ground, LBS_Paragraph* paragraph,
                     uint8_t orient) {
  // The caller has already set the paragraph's own orientation, so these calls find a matching
  // parent and go down into the line instead of restarting at the top.
  for (LBS_Region* line = paragraph->first_child; line; line = line->next) {
    const int32_t code = lbs_rgn_set_orientation(ctx, nullptr, line, orient);
    if (code != LBS_OK) return code;
  }
  // New lines are first collected on a loose chain, because the old lines are still linked from
  // the paragraph while they are read.
  LBS_Region* chain_head = nullptr;
  LBS_Region* chain_tail = nullptr;
  for (LBS_Region* old = paragraph->last_child; old;) {
    auto* old_line = static_cast<LBS_Group*>(old);
    LBS_Region* earlier = old->prev;
    for (LBS_Region* g = old_line->first_child; g;) {
      auto* group = static_cast<LBS_Group*>(g);
      LBS_Region* following_group = g->next;
      for (LBS_Region* cc = group->first_child; cc;) {
        LBS_Region* following = cc->next;
        LBS_TextLine* line = lbs_pa_create_singlecc_paraline(ctx, cc, orient);
        if (!line) return LBS_ERR_NO_MEMORY;
        line->parent = paragraph;
        // The caller zeroed these sums and the count, so they end up describing the new lines
        // alone.
        paragraph->sum_width += line->width;
        paragraph->sum_height += line->height;
        paragraph->sum_line_thickness += line->line_thickness;
        ++paragraph->child_count;
        line->prev = chain_tail;
        line->next = nullptr;
        if (chain_tail)
          chain_tail->next = line;
        else
          chain_head = line;
        chain_tail = line;
        cc = following;
      }
      group->first_child = group->last_child = nullptr;
      group->child_count = 0;
      group->next = group->prev = nullptr;
      // The parent must be null for the ground to accept the group. It is set back afterwards, and
      // lbs_ground_free_needed_freed_regions clears it when it releases the group.
      group->parent = nullptr;
      if (ground) lbs_ground_add_rgn(ground, group);
      group->flags |= FREE_PENDING;
      group->parent = paragraph;
      g = following_group;
    }
    // The old line record can be given back now that its groups are emptied and its predecessor
    // has been read.
    lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_line), old);
    old = earlier;
  }
  paragraph->first_child = paragraph->last_child = nullptr;
  for (LBS_Region* at = chain_head; at;) {
    LBS_Region* following = at->next;
    // Insertion sort by across1, searching from the tail. For 30, 10, 20 the last one steps over
    // 30, stops at 10 and goes between them. Equal values keep their chain order.
    const uint16_t across1 = static_cast<LBS_TextLine*>(at)->across1;
    LBS_Region* after = paragraph->last_child;
    while (after && static_cast<LBS_TextLine*>(after)->across1 > across1) after = after->prev;
    at->prev = after;
    at->next = after ? after->next : paragraph->first_child;
    if (at->next)
      at->next->prev = at;
    else
      paragraph->last_child = at;
    if (after)
      after->next = at;
    else
      paragraph->first_child = at;
    at = following;
  }
  return LBS_OK;
}

// The record's position in an array starting at base: with 200-byte records, one 600 bytes in has
// index 3. The record must not lie before base.
uint32_t index_of(const void* base, const void* record, size_t size) {
  const auto offset = static_cast<const uint8_t*>(record) - static_cast<const uint8_t*>(base);
  return static_cast<uint32_t>(static_cast<size_t>(offset) / size);
}

}  // namespace

void lbs_rgn_list_unlink(LBS_RegionList* list, LBS_Region* region) {
  // With neighbours on both sides the list ends cannot change. The region's own next and prev are
  // left as they were, so a caller that still walks the list should save next first.
  if (region->next && region->prev) {
    region->prev->next = region->next;
    region->next->prev = region->prev;
    return;
  }
  if (list->head == region) list->head = region->next;
  if (list->tail == region) list->tail = region->prev;
  if (region->next) region->next->prev = nullptr;
  if (region->prev) region->prev->next = nullptr;
}

void lbs_rgn_list_append(LBS_RegionList* list, LBS_Region* region) {
  region->next = nullptr;
  region->prev = list->tail;
  if (list->tail)
    list->tail->next = region;
  else
    list->head = region;
  list->tail = region;
}

// Returns the list used, or null when the region has a parent or a class without a list; ground
// and count are then unchanged. Children keep their old ground, which lbs_rgn_set_ground can
// change.
LBS_RegionList* lbs_ground_add_rgn(LBS_Ground* ground, LBS_Region* region) {
  LBS_RegionList* list = list_for_rgn(ground, region);
  if (!list) return nullptr;
  lbs_rgn_list_append(list, region);
  region->ground = ground;
  if (counted(region) && list == &ground->text_ccs) ++ground->text_cc_count;
  return list;
}

// Same rules as lbs_ground_add_rgn, but the region becomes the first of its list.
LBS_RegionList* lbs_ground_add_rgn_head(LBS_Ground* ground, LBS_Region* region) {
  LBS_RegionList* list = list_for_rgn(ground, region);
  if (!list) return nullptr;
  region->prev = nullptr;
  region->next = list->head;
  if (list->head)
    list->head->prev = region;
  else
    list->tail = region;
  list->head = region;
  region->ground = ground;
  if (counted(region) && list == &ground->text_ccs) ++ground->text_cc_count;
  return list;
}

// The list is looked up again from class, parent and clfy, so these must still be as they were
// when the region was added. Change the class after removal, or the wrong list and count are
// updated.
void lbs_ground_remove_rgn(LBS_Ground* ground, LBS_Region* region) {
  LBS_RegionList* list = list_for_rgn(ground, region);
  if (!list) return;
  lbs_rgn_list_unlink(list, region);
  if (counted(region) && list == &ground->text_ccs) --ground->text_cc_count;
}

// Sets the pointer for the whole subtree; list membership does not change.
void lbs_rgn_set_ground(LBS_Region* region, LBS_Ground* ground) {
  region->ground = ground;
  for (LBS_Region* child = first_child_of(region); child; child = child->next)
    lbs_rgn_set_ground(child, ground);
}

// Moves horizontal and vertical rules from the non-text lists to the rule lists, keeping their
// order. Whatever the rule lists held is overwritten, so return it with lbs_rgn_unmake_line_lists
// beforehand.
void lbs_rgn_make_line_lists(LBS_Context* ctx, LBS_Ground* ground) {
  LBS_ClfyInfo* clfy = ground->clfy;
  if (!clfy) return;
  LBS_Region* sentinel_h = &ctx->sentinel_a;
  LBS_Region* sentinel_v = &ctx->sentinel_b;
  sentinel_h->next = sentinel_h->prev = nullptr;
  sentinel_v->next = sentinel_v->prev = nullptr;
  // Each list starts with a sentinel from the context, so an append always finds a tail. The
  // sentinels are taken off again at the end.
  clfy->hrules = {sentinel_h, sentinel_h};
  clfy->vrules = {sentinel_v, sentinel_v};
  for (LBS_RegionList* source : {&ground->nontext_ccs, &ground->nontext_rgns}) {
    for (LBS_Region* at = source->head; at;) {
      LBS_Region* following = at->next;
      LBS_RegionList* rules = at->region_class == CLASS_HRULE   ? &clfy->hrules
                              : at->region_class == CLASS_VRULE ? &clfy->vrules
                                                                : nullptr;
      if (rules) {
        // Unlinking comes first because it needs the old neighbours, which the append overwrites.
        lbs_rgn_list_unlink(source, at);
        lbs_rgn_list_append(rules, at);
      }
      at = following;
    }
  }
  for (LBS_RegionList* rules : {&clfy->hrules, &clfy->vrules}) {
    LBS_Region* sentinel = rules->head;
    rules->head = sentinel->next;
    if (rules->head)
      rules->head->prev = nullptr;
    else
      rules->tail = nullptr;
    sentinel->next = nullptr;
  }
}

// Needs clfy still attached, since the lists live in it; call this before detaching the record.
void lbs_rgn_unmake_line_lists(LBS_Ground* ground) {
  if (!ground->clfy) return;
  return_rules(ground, &ground->clfy->hrules);
  return_rules(ground, &ground->clfy->vrules);
}

void lbs_rgn_reclassify(LBS_Context* ctx, LBS_Region* region, uint8_t region_class) {
  // Also stops the descent: children of a region that already has the class are not looked at.
  if (region->region_class == region_class) return;
  // Only the class changes here. A region on a ground list has to be removed before the call and
  // added again after it, as the list follows from the class.
  region->region_class = region_class;
  for (LBS_Region* child = first_child_of(region); child; child = child->next)
    lbs_rgn_reclassify(ctx, child, region_class);
  if (region->kind != KIND_CC) return;
  LBS_Component* cc = lbs_as_cc(region);
  if (region_class == CLASS_PICTURE) cc->cc_flags |= CC_NO_INNER_GROUND;
  if (region_class == CLASS_TEXT && cc->extra) {
    lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_cc_extra), cc->extra);
    // The record is back on the free list and may be handed out again, so the component must drop
    // its pointer.
    cc->extra = nullptr;
  }
}

int32_t lbs_rgn_set_orientation(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* region,
                                uint8_t orient) {
  if (region->orient == orient) return LBS_OK;
  // A member cannot differ from its container, so the change restarts at the outermost one and
  // comes back down through the children.
  if (region->parent && region->parent->orient != orient)
    return lbs_rgn_set_orientation(ctx, ground, lbs_rgn_top(region), orient);
  if (region->kind == KIND_PARAGRAPH) {
    auto* paragraph = static_cast<LBS_Paragraph*>(region);
    paragraph->orient = orient;
    // Cleared because reform_lines adds every new line to these totals.
    paragraph->sum_line_thickness = 0;
    paragraph->sum_width = 0;
    paragraph->sum_height = 0;
    paragraph->child_count = 0;
    if (paragraph->first_child) {
      const int32_t code = reform_lines(ctx, ground, paragraph, orient);
      if (code != LBS_OK) return code;
    } else {
      paragraph->last_child = nullptr;
    }
    set_reading_box(paragraph);
    return LBS_OK;
  }
  // Set before the children are visited; otherwise each child would see a differing parent and
  // start again from the top.
  region->orient = orient;
  if (region->kind == KIND_GROUP || region->kind == KIND_LINE) {
    for (LBS_Region* child = first_child_of(region); child; child = child->next) {
      const int32_t code = lbs_rgn_set_orientation(ctx, ground, child, orient);
      if (code != LBS_OK) return code;
    }
  }
  return LBS_OK;
}

// Gives regions marked FREE_PENDING back to their free lists. The rule lists are included only
// when rules is nonzero and clfy is attached.
void lbs_ground_free_needed_freed_regions(LBS_Context* ctx, LBS_Ground* ground, uint16_t rules) {
  struct Release {
    LBS_RegionList* list;
    LBS_Region** free_list;
  };
  for (const Release& release : {Release{&ground->text_rgns, &ctx->fl_para},
                                 Release{&ground->text_groups, &ctx->fl_group}}) {
    for (LBS_Region* at = release.list->head; at;) {
      LBS_Region* following = at->next;
      if (at->flags & FREE_PENDING) {
        at->parent = nullptr;
        // Unlinked directly, since the list is already known and needs no lookup by class.
        lbs_rgn_list_unlink(release.list, at);
        put_on_free_list(release.free_list, at);
      }
      at = following;
    }
  }
  if (rules == 0 || !ground->clfy) return;
  for (LBS_RegionList* list : {&ground->clfy->hrules, &ground->clfy->vrules}) {
    for (LBS_Region* at = list->head; at;) {
      LBS_Region* following = at->next;
      if (at->flags & FREE_PENDING) {
        // Must precede the removal, which does nothing for a region with a parent.
        at->parent = nullptr;
        lbs_ground_remove_rgn(ground, at);
        // Kinds other than paragraph and group are taken off the list but put on no free list
        // here.
        if (at->kind == KIND_PARAGRAPH)
          put_on_free_list(&ctx->fl_para, at);
        else if (at->kind == KIND_GROUP)
          put_on_free_list(&ctx->fl_group, at);
      }
      at = following;
    }
  }
}

// Follows the scratch chain, clearing each link, and returns its last region: for a, b, c it
// returns c. The chain has to end in null.
LBS_Region* lbs_rgn_clear_scratchptr(LBS_Region* region) {
  if (!region) return nullptr;
  while (LBS_Region* following = region->scratch) {
    region->scratch = nullptr;
    region = following;
  }
  return region;
}

LBS_Region* lbs_rgn_clear_scratchptr_root(LBS_Region* region) {
  return region ? lbs_rgn_clear_scratchptr(lbs_rgn_top(region)) : nullptr;
}

// Counts components at any depth below; a leaf that is no component gives 0.
uint32_t lbs_rgn_cc_count(const LBS_Region* region) {
  if (region->kind == KIND_CC) return 1;
  uint32_t count = 0;
  for (const LBS_Region* child = first_child_of(region); child; child = child->next)
    count += lbs_rgn_cc_count(child);
  return count;
}

// Returns the address of a tables field, so the caller can read or change the list head. For a
// group this is the first direct child with a non-empty list, else the last child that has an
// extra record, else null.
void** lbs_rgn_get_table_list(LBS_Region* region) {
  if (region->kind == KIND_CC) {
    LBS_CcExtra* extra = lbs_as_cc(region)->extra;
    return extra ? &extra->tables : nullptr;
  }
  void** answer = nullptr;
  for (LBS_Region* child = first_child_of(region); child; child = child->next) {
    if (child->kind != KIND_CC || !lbs_as_cc(child)->extra) continue;
    answer = &lbs_as_cc(child)->extra->tables;
    if (*answer) return answer;
  }
  return answer;
}

// Reads one cell of the grid without a range check; the index is cell row times cells_across plus
// cell column.
uint8_t cast2(uint32_t index, const LBS_Context* ctx) { return ctx->cell_grid_a[index]; }

LBS_EXPORT uint8_t cast(uint32_t index, const LBS_Context* ctx) { return cast2(index, ctx); }

uint32_t lbs_rgn_noise_in_area(const LBS_Context* ctx, const uint16_t box[4]) {
  // Cells are 16 by 16 pixels and the box is inclusive, so partly covered cells count in full. Box
  // 0, 0, 31, 15 covers 2 cells; if they hold 3 in total the result is 150, the mean per cell
  // times 100. The box corners must be in order, or the cell count may be zero.
  const uint32_t cx0 = box[0] / 16u, cy0 = box[1] / 16u, cx1 = box[2] / 16u, cy1 = box[3] / 16u;
  uint32_t sum = 0;
  for (uint32_t cy = cy0; cy <= cy1; ++cy)
    for (uint32_t cx = cx0; cx <= cx1; ++cx) sum += cast2(cy * ctx->cells_across + cx, ctx);
  const uint32_t cells = (cx1 - cx0 + 1) * (cy1 - cy0 + 1);
  return sum * 100u / cells;
}

// Marks the region itself if it is a component, otherwise the components one and two levels below
// it.
void lbs_rgn_clear_nontext_grounds(LBS_Region* region) {
  if (region->kind == KIND_CC) {
    lbs_as_cc(region)->cc_flags |= CC_NO_INNER_GROUND;
    return;
  }
  for (LBS_Region* child = first_child_of(region); child; child = child->next) {
    if (child->kind == KIND_CC) {
      lbs_as_cc(child)->cc_flags |= CC_NO_INNER_GROUND;
      continue;
    }
    for (LBS_Region* grandchild = first_child_of(child); grandchild; grandchild = grandchild->next)
      if (grandchild->kind == KIND_CC) lbs_as_cc(grandchild)->cc_flags |= CC_NO_INNER_GROUND;
  }
}

// The four id functions differ in record size only. Each needs the base of an array of its own
// record type, and ids of different types may coincide.
uint32_t lbs_cc_id(const void* base, const LBS_Region* component) {
  return index_of(base, component, sizeof(LBS_Component));
}

uint32_t lbs_group_id(const void* base, const LBS_Region* group) {
  return index_of(base, group, sizeof(LBS_Group));
}

uint32_t lbs_paraline_id(const void* base, const LBS_Region* line) {
  return index_of(base, line, sizeof(LBS_TextLine));
}

uint32_t lbs_paragraph_id(const void* base, const LBS_Region* paragraph) {
  return index_of(base, paragraph, sizeof(LBS_Paragraph));
}
