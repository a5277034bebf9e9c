// Rules meeting text: short rules on a text group join it, long rules whose
// ink crosses it split it, dotted rules beside a block of lines join that
// block, and the cells of a table are turned to the table's majority
// orientation.
#include "tqd/layout/lbs_rule_fixes.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_groups.h"
#include "tqd/layout/lbs_merge_nontext.h"
#include "tqd/layout/lbs_nearest.h"
#include "tqd/layout/lbs_overlap_candidates.h"
#include "tqd/layout/lbs_para_upgrades.h"
#include "tqd/layout/lbs_paragraphs.h"
#include "tqd/layout/lbs_projections.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"
#include "tqd/layout/lbs_segment_merge.h"
#include "tqd/layout/lbs_sort.h"
#include "tqd/layout/lbs_split.h"
#include "tqd/layout/lbs_text_attrs.h"

#include <algorithm>
#include <initializer_list>

namespace {

// Settles how rules and text in a ground combine, and turns table cells to a common text
// direction. For a text group with a direction, the two rule lists are taken as rules across and
// along its text; a rule may join, which enlarges the group, or cut it, which ends the work on
// that group. For dotted rules, groups, paragraphs and rules go into one sorted array with
// neighbour links, and thin strips are merged into blocks whose line spacing fits. For tables, the
// cells vote on a direction before the large enough ones are reworked. Successors are read before
// regions move, and released records return to pools in the context.
void set_size(LBS_Region* r) {
  r->width = static_cast<uint16_t>(r->x1 - r->x0 + 1);
  r->height = static_cast<uint16_t>(r->y1 - r->y0 + 1);
}

bool ranges_overlap(uint32_t a0, uint32_t a1, uint32_t b0, uint32_t b1) {
  return a0 <= b1 && b0 <= a1;
}

bool x_overlap(const LBS_Region* a, const LBS_Region* b) {
  return ranges_overlap(a->x0, a->x1, b->x0, b->x1);
}

bool y_overlap(const LBS_Region* a, const LBS_Region* b) {
  return ranges_overlap(a->y0, a->y1, b->y0, b->y1);
}

void box_of(const LBS_Region* r, uint16_t box[4]) {
  box[0] = r->x0;
  box[1] = r->y0;
  box[2] = r->x1;
  box[3] = r->y1;
}

// The ground's rule lists, or `none` while it has no classification record.
LBS_RegionList* hrules_of(LBS_Ground* ground, LBS_RegionList* none) {
  // The caller's empty list must live as long as the answer is used; walking it finds nothing, so
  // no null test is needed.
  return ground->clfy ? &ground->clfy->hrules : none;
}

LBS_RegionList* vrules_of(LBS_Ground* ground, LBS_RegionList* none) {
  return ground->clfy ? &ground->clfy->vrules : none;
}

uint32_t list_length(const LBS_RegionList* list) {
  uint32_t n = 0;
  for (const LBS_Region* at = list->head; at; at = at->next) ++n;
  return n;
}

void reset_neighbours(LBS_Region* r) {
  // With the flag cleared up front, the main loop passes over just those regions that were flagged
  // after this point.
  r->flags &= ~uint32_t{FREE_PENDING};
  r->nbr_left = r->nbr_above = r->nbr_right = r->nbr_below = nullptr;
  r->nbr_flags = 0;
  r->nbr_dist2_left = r->nbr_dist2_right = r->nbr_dist2_below = 0;
  r->nbr_dist_left = r->nbr_dist_right = r->nbr_dist_below = r->nbr_dist_above = 0x7fff;
}

// Splits `group` at `rule` and releases the group's record; answers the
// group's successor after the split through `following`.
int32_t split_at_rule(LBS_Context* ctx, LBS_Ground* ground, LBS_Group* group, LBS_Region* rule,
                      LBS_Region** following) {
  uint16_t box[4];
  box_of(rule, box);
  const int32_t code =
      lbs_split_group_frontend(ctx, ground, &ground->text_groups, group, box, rule);
  if (code != LBS_OK) return code;
  *following = group->next;
  // The successor is read after the split and before the unlinking, so any groups the split put
  // right behind this one are walked too.
  lbs_rgn_list_unlink(&ground->text_groups, group);
  group->parent = nullptr;
  lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_group), group);
  return LBS_OK;
}

// The rules standing across a group's lines (`across`, the perpendicular
// rules) and those lying along them (`along`); axes per the group's text.
struct RuleAxes {
  LBS_RegionList* across;
  LBS_RegionList* along;
  bool horizontal;
};

// One group against the rule lists; `*split` is set when the group is gone.
int32_t rules_on_group(LBS_Context* ctx, LBS_Ground* ground, LBS_Group* g, const RuleAxes& axes,
                       LBS_Region** following, bool* split) {
  *split = false;
  for (LBS_Region* r = axes.across->head; r;) {
    LBS_Region* rn = r->next;
    const bool along_overlap = axes.horizontal ? x_overlap(r, g) : y_overlap(r, g);
    if (along_overlap) {
      const uint32_t r_len = axes.horizontal ? r->height : r->width;
      const uint32_t g_thick = axes.horizontal ? g->height : g->width;
      const bool across_overlap = axes.horizontal ? y_overlap(r, g) : x_overlap(r, g);
      uint16_t box[4];
      // Read anew for each rule, because a rule that joins can make the group larger.
      box_of(g, box);
      // The rule cuts when it is more than twice as long as the group is thick, from 41 on for a
      // thickness of 20, and its pixels reach into the group's box. The group's record is released
      // by a successful cut, so the loop must not go on.
      if (r_len > 2 * g_thick && across_overlap && lbs_pant_does_box_overlap_nt_pixels(box, r)) {
        *split = true;
        return split_at_rule(ctx, ground, g, r, following);
      }
      const bool inside = axes.horizontal ? (r->y0 >= g->y0 && r->y1 <= g->y1)
                                          : (r->x0 >= g->x0 && r->x1 <= g->x1);
      if (inside) lbs_fix_move_line_to_text(ctx, axes.across, g, r);
    }
    r = rn;
  }
  for (LBS_Region* r = axes.along->head; r;) {
    LBS_Region* rn = r->next;
    const uint32_t r_len = axes.horizontal ? r->width : r->height;
    const uint32_t g_thick = axes.horizontal ? g->height : g->width;
    // Along the text only short rules join: 39 long at a thickness of 20, but not 40. Longer ones
    // stay in their list and cut nothing.
    if (x_overlap(r, g) && y_overlap(r, g) && r_len < 2 * g_thick)
      lbs_fix_move_line_to_text(ctx, axes.along, g, r);
    r = rn;
  }
  return LBS_OK;
}

// Extent of a box along the axis a or b of a dotted-line test.
struct Axes {
  // Here a runs across the text lines and b along them: for vertical text a is x and b is y.
  uint32_t a0, a1, b0, b1;
};

Axes axes_of(const LBS_Region* r, uint8_t direction) {
  if (direction == ORIENT_VERTICAL) return {r->x0, r->x1, r->y0, r->y1};
  return {r->y0, r->y1, r->x0, r->x1};
}

uint16_t abs_diff16(uint32_t a, uint32_t b) {
  return static_cast<uint16_t>(a > b ? a - b : b - a);
}

// Runs of one cell's ground towards `orient` (step 3 of the cell rules).
int32_t turn_cell(LBS_Context* ctx, LBS_Component* cell, LBS_Ground* g, uint8_t orient) {
  const uint32_t m = ctx->min_char_size;
  for (LBS_Region* p = g->text_rgns.tail; p;) {
    LBS_Region* previous = p->prev;
    const int32_t code = lbs_rgn_set_orientation(ctx, g, p, orient);
    if (code != LBS_OK) return code;
    p = previous;
  }
  for (LBS_Region* x = g->text_groups.head; x;) {
    LBS_Region* following = x->next;
    if (!(x->flags & FREE_PENDING)) {
      const uint32_t s = orient == ORIENT_HORIZONTAL ? x->height : x->width;
      bool converted = false;
      // A group deeper than this across the new direction, above 24 for an m of 8, becomes a
      // paragraph if fewer than two lines are counted in it. It leaves the ground before the
      // conversion.
      if (s > 3 * m) {
        uint16_t lines = 0;
        lbs_rgn_avg_line_gap(ctx, x, nullptr, orient, &lines, nullptr);
        if (lines < 2) {
          lbs_ground_remove_rgn(g, x);
          const int32_t code = lbs_pa_group_to_para(ctx, g, lbs_as_group(x), orient);
          if (code != LBS_OK) return code;
          converted = true;
        }
      }
      if (!converted) lbs_rgn_set_orientation(ctx, g, x, orient);
    }
    x = following;
  }
  lbs_ground_free_needed_freed_regions(ctx, g, 0);
  int32_t code = lbs_para_merge_segments(ctx, g, cell, 1);
  if (code != LBS_OK) return code;
  code = lbs_merge_non_text_post(ctx, g, cell);
  if (code != LBS_OK) return code;
  // Runs again because the non-text merge may have changed what can be joined; the text properties
  // come last, from the settled regions.
  code = lbs_para_merge_segments(ctx, g, cell, 1);
  if (code != LBS_OK) return code;
  lbs_tx_add_daof_text_props(ctx, cell, g);
  return LBS_OK;
}

// Answers null for anything but a component with a ground of its own. The cell test in
// lbs_adjust_table_cell_orient relies on that, so cells that pass it have a ground to work on.
LBS_Ground* ground_of(LBS_Region* cell) {
  if (cell->kind != KIND_CC) return nullptr;
  LBS_CcExtra* extra = lbs_as_cc(cell)->extra;
  return extra ? extra->ground : nullptr;
}

}  // namespace

void lbs_fix_move_line_to_text(LBS_Context* ctx, LBS_RegionList* rules, LBS_Group* group,
                               LBS_Region* rule) {
  if (group->orient == ORIENT_NONE) {
    group->orient = group->width > group->height ? ORIENT_HORIZONTAL : ORIENT_VERTICAL;
    if (group->first_child) group->first_child->orient = group->orient;
  }
  // Comes before the joining, because the rule must be out of its old chain when it enters the
  // group's.
  lbs_rgn_list_unlink(rules, rule);
  lbs_rgn_reclassify(ctx, rule, group->region_class);
  lbs_rgn_set_orientation(ctx, nullptr, rule, group->orient);
  if (rule->kind == KIND_GROUP) {
    // A rule that is itself a group hands over its members, and its own record goes back to the
    // pool.
    lbs_fto_merge_group(group, lbs_as_group(rule));
    rule->parent = nullptr;
    lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_group), rule);
    return;
  }
  lbs_group_append_member(group, rule);
  // The box grows to cover the rule, while the sums add up member sizes: with a box ending at 50
  // and a rule from 48 to 60, the box gets 10 wider but sum_width grows by 13.
  group->x0 = std::min(group->x0, rule->x0);
  group->y0 = std::min(group->y0, rule->y0);
  group->x1 = std::max(group->x1, rule->x1);
  group->y1 = std::max(group->y1, rule->y1);
  set_size(group);
  ++group->child_count;
  group->sum_width += rule->width;
  group->sum_height += rule->height;
}

int32_t lbs_fix_ntline_on_text_line(LBS_Context* ctx, LBS_Ground* ground) {
  LBS_RegionList none_h{}, none_v{};
  LBS_RegionList* hrules = hrules_of(ground, &none_h);
  LBS_RegionList* vrules = vrules_of(ground, &none_v);
  for (LBS_Region* at = ground->text_groups.head; at;) {
    // Read early because a split releases the group; the split then replaces it with the successor
    // found after the cut.
    LBS_Region* following = at->next;
    LBS_Group* g = lbs_as_group(at);
    bool split = false;
    int32_t code = LBS_OK;
    if (g->orient & ORIENT_HORIZONTAL)
      code = rules_on_group(ctx, ground, g, {vrules, hrules, true}, &following, &split);
    else if (g->orient & ORIENT_VERTICAL)
      code = rules_on_group(ctx, ground, g, {hrules, vrules, false}, &following, &split);
    if (code != LBS_OK) return code;
    at = following;
  }
  return LBS_OK;
}

bool lbs_fdl_can_join_text(LBS_Context* ctx, LBS_Region* region, LBS_Region* neighbour,
                           uint8_t direction) {
  if (!neighbour || neighbour->region_class != CLASS_TEXT) return false;
  const uint32_t m = ctx->min_char_size, t = ctx->large_text_size;
  const bool low_dpi = ctx->work_image.xdpi < 250;
  LBS_Region* a = lbs_rgn_top(region);
  LBS_Region* b = lbs_rgn_top(neighbour);
  const Axes aa = axes_of(a, direction), ba = axes_of(b, direction);
  if (low_dpi && aa.b1 - aa.b0 + 1 > m / 2) return false;
  if (ba.a1 - ba.a0 + 1 < t) return false;
  uint16_t gap;
  // Boxes that overlap along the lines get 0xffff, which fails both gap limits further down.
  if (ranges_overlap(aa.b0, aa.b1, ba.b0, ba.b1))
    gap = 0xffff;
  else
    gap = static_cast<uint16_t>(ba.b0 > aa.b1 ? ba.b0 - aa.b1 : aa.b0 - ba.b1);
  uint16_t ca = 0, ta = 0, cb = 0, tb = 0;
  lbs_rgn_avg_line_gap(ctx, a, nullptr, direction, &ca, &ta);
  lbs_rgn_avg_line_gap(ctx, b, nullptr, direction, &cb, &tb);
  // The block needs at least three lines and a line gap of m or more; the strip needs two lines
  // and may have at most m / 4 more than the block.
  if (ca < 2 || ca > m / 4 + cb || cb < 3 || tb < m) return false;
  const uint16_t e0 = abs_diff16(aa.a0, ba.a0), e1 = abs_diff16(aa.a1, ba.a1);
  // Ends that nearly agree and a small gap settle it at once: with m 16, offsets up to 7 and a gap
  // up to 8.
  if (std::max(e0, e1) < m / 2 && gap <= m / 2) return true;
  if (low_dpi && (e0 > m / 2 || e1 > m / 2)) return false;
  if (gap > 2 * m || gap > 2u * tb / 3) return false;
  uint16_t cab = 0, tab = 0;
  lbs_rgn_avg_line_gap(ctx, a, b, direction, &cab, &tab);
  // Strip and block are counted together: an unchanged count means the strip added no lines of its
  // own. One line of difference is allowed if the mean gaps stay within about two thirds of each
  // other, so for tb 30 tab may run from 20 to 46.
  if (cab == cb) return true;
  if (abs_diff16(cab, cb) > 1) return false;
  if (tb < 2u * tab / 3) return false;
  return tab >= 2u * tb / 3;
}

int32_t lbs_fix_dotted_lines(LBS_Context* ctx, LBS_Ground* ground, LBS_Component* owner) {
  if (!ground->text_rgns.head && !ground->text_groups.head) return LBS_OK;
  LBS_RegionList none_h{}, none_v{};
  LBS_RegionList* hrules = hrules_of(ground, &none_h);
  LBS_RegionList* vrules = vrules_of(ground, &none_v);
  const std::initializer_list<LBS_RegionList*> lists = {&ground->text_groups, &ground->text_rgns,
                                                        hrules, vrules};
  uint32_t n = 0;
  for (LBS_RegionList* list : lists) n += list_length(list);
  // Two extra slots hold a null at either end. The sort and neighbour calls get array + 1 and no
  // length, so the closing null marks the end for them.
  auto** array = static_cast<LBS_Region**>(lbs_mem_alloc_from_end(ctx, (n + 2) * sizeof(void*)));
  if (!array) return LBS_ERR_NO_MEMORY;
  uint32_t at = 0;
  array[at++] = nullptr;
  for (LBS_RegionList* list : lists)
    for (LBS_Region* r = list->head; r; r = r->next) array[at++] = r;
  array[at] = nullptr;
  for (uint32_t i = 1; i <= n; ++i) reset_neighbours(array[i]);
  if (n > 99)
    lbs_region_radix_sort_array_yx(ctx, array + 1);
  else
    lbs_region_insert_sort_array_yx(ctx, array + 1);
  const uint32_t m = ctx->min_char_size;
  const auto limit = static_cast<uint16_t>((m + ctx->large_text_size) / 2);
  lbs_find_line_group_neighbours(ctx, array + 1, limit, limit, hrules, vrules);

  // From here errors are kept in result instead of being returned, so that the sweep and the
  // release of the array at the end are reached.
  int32_t result = LBS_OK;
  for (uint32_t i = 1; i <= n && result == LBS_OK; ++i) {
    LBS_Region* r = array[i];
    if (r->flags & FREE_PENDING) continue;
    uint8_t d;
    LBS_Region* tries[2];
    const auto horizontal_like = [&] {
      // A strip lying horizontally is matched with vertical lines that end above it or start below
      // it, so d is the direction of the text and not of the strip.
      d = ORIENT_VERTICAL;
      tries[0] = r->nbr_above;
      tries[1] = r->nbr_below;
    };
    const auto vertical_like = [&] {
      d = ORIENT_HORIZONTAL;
      tries[0] = r->nbr_left;
      tries[1] = r->nbr_right;
    };
    if (r->region_class == CLASS_VRULE) {
      lbs_rgn_set_orientation(ctx, ground, r, ORIENT_VERTICAL);
      vertical_like();
    } else if (r->region_class == CLASS_HRULE) {
      lbs_rgn_set_orientation(ctx, ground, r, ORIENT_HORIZONTAL);
      horizontal_like();
    } else if (r->width > 12u * r->height && r->height <= m && r->width >= 2 * m) {
      // Reached by thin strips of other classes: with m 16, 100 by 8 qualifies because 100 exceeds
      // 96, while 96 by 8 does not.
      horizontal_like();
    } else if (r->height > 12u * r->width && r->width <= m && r->height >= 2 * m) {
      vertical_like();
    } else {
      continue;
    }
    for (LBS_Region* nb : tries) {
      if (!lbs_fdl_can_join_text(ctx, r, nb, d)) continue;
      if (lbs_pa_check_merge_overlap_others(ctx, ground, r, nb, owner, nullptr)) continue;
      LBS_Region* top = lbs_rgn_top(nb);
      if (top->kind == KIND_GROUP) {
        // A group has to become a paragraph before the strip is merged in, and it leaves the
        // ground ahead of that conversion.
        lbs_ground_remove_rgn(ground, top);
        result = lbs_pa_group_to_para(ctx, ground, lbs_as_group(top), d);
      } else {
        result = lbs_rgn_set_orientation(ctx, ground, nb, d);
      }
      if (result == LBS_OK) result = lbs_group_merge_region(ctx, ground, nb, r, CLASS_TEXT);
      if (result != LBS_OK) break;
    }
  }
  // The sweep waits until the walk is over, because the array and the neighbour links may still
  // point to flagged regions.
  lbs_ground_free_needed_freed_regions(ctx, ground, 0);
  lbs_mem_free_from_end(ctx);
  return result;
}

uint8_t lbs_cal_ground_textorient(LBS_Context* ctx, LBS_Ground* ground) {
  const uint32_t m = ctx->min_char_size;
  uint32_t h = 0, v = 0;
  for (const LBS_Region* p = ground->text_rgns.head; p; p = p->next) {
    // A paragraph with both sides over 2 * m weighs as much as it has children, a smaller one
    // weighs 1: a large one with five horizontal lines beats two vertical groups by 5 to 2. A
    // paragraph that is not horizontal counts as vertical, whereas groups without a direction are
    // not counted.
    const bool large = std::min(p->width, p->height) > 2 * m;
    const uint32_t weight =
        large && lbs_is_group_kind(p->kind) ? static_cast<const LBS_Group*>(p)->child_count : 1;
    (p->orient == ORIENT_HORIZONTAL ? h : v) += weight;
  }
  for (const LBS_Region* g = ground->text_groups.head; g; g = g->next) {
    if (g->orient == ORIENT_HORIZONTAL) ++h;
    if (g->orient == ORIENT_VERTICAL) ++v;
  }
  if (h > v) return ORIENT_HORIZONTAL;
  if (v > h) return ORIENT_VERTICAL;
  return ORIENT_NONE;
}

int32_t lbs_adjust_table_cell_orient(LBS_Context* ctx, LBS_Ground* ground, LBS_Component*) {
  const uint32_t m = ctx->min_char_size;
  const uint32_t inverted = ctx->option_flags & OPT_INVERTED;
  const auto matching_cell = [&](LBS_Region* c) {
    return c->region_class == CLASS_CONTAINER && (c->flags & RGN_FLAG_INVERTED) == inverted &&
           ground_of(c);
  };
  for (LBS_Region* k = ground->nontext_ccs.head; k; k = k->next) {
    if (k->region_class != CLASS_TABLE_OR_FRAME || k->kind != KIND_CC) continue;
    LBS_CcExtra* extra = lbs_as_cc(k)->extra;
    if (!extra || extra->level_class != 9 || !extra->inner_grounds.head) continue;
    uint32_t h = 0, v = 0;
    for (LBS_Region* c = extra->inner_grounds.head; c; c = c->next) {
      if (!matching_cell(c)) continue;
      const uint8_t o = lbs_cal_ground_textorient(ctx, ground_of(c));
      if (o == ORIENT_HORIZONTAL) ++h;
      if (o == ORIENT_VERTICAL) ++v;
    }
    // At least ten cells with a direction and no tie are needed: 7 against 3 turns the table, 6
    // against 3 leaves it alone.
    if (h + v <= 9 || h == v) continue;
    const uint8_t o = h > v ? ORIENT_HORIZONTAL : ORIENT_VERTICAL;
    for (LBS_Region* c = extra->inner_grounds.head; c; c = c->next) {
      // The second walk also takes cells without a direction of their own, but leaves those whose
      // shorter side is below the limit, 28 for an m of 16 and a large_text_size of 40.
      if (!matching_cell(c) || std::min(c->width, c->height) < (m + ctx->large_text_size) / 2)
        continue;
      const int32_t code = turn_cell(ctx, lbs_as_cc(c), ground_of(c), o);
      if (code != LBS_OK) return code;
    }
  }
  return LBS_OK;
}
