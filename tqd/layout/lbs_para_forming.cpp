// Paragraph forming: loose text components join the groups they sit in or
// get groups of their own, groups that stack with matching sizes are joined
// into paragraphs, and each paragraph's groups are rebuilt as ordered lines.
#include "tqd/layout/lbs_para_forming.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_nearest.h"
#include "tqd/layout/lbs_paragraphs.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"
#include "tqd/layout/lbs_sort.h"

#include <cstring>
#include <initializer_list>

namespace {

// Turns a level's loose components and text groups into paragraphs of ordered lines. The first two
// phases link the groups through scratch, with components absorbed or wrapped on the way; the
// chain is then copied into a temporary array, which is sorted and searched for neighbours.
// Joining reads those neighbour links and flags, and forming lines reads the links between the
// components or groups held by a paragraph, so the search has to come before both. Joined groups
// leave text_groups and live under a paragraph in text_rgns, while groups that find no partner
// stay where they are.
constexpr uint8_t kPairLeft = 0, kPairRight = 2, kPairAbove = 4, kPairBelow = 6;
// A neighbour of the same class is a candidate for joining, while one of another class can block a
// join that would run over it.
constexpr uint8_t kSameClass = 3, kOtherClass = 1;

LBS_Group* as_group(LBS_Region* r) { return static_cast<LBS_Group*>(r); }

// Each direction has two bits in nbr_flags. A value of 0x30 reads as 3 at the shift for above and
// as 0 at the other three.
uint8_t pair(const LBS_Region* r, uint8_t shift) { return (r->nbr_flags >> shift) & 3; }

void clear_pair(LBS_Region* r, uint8_t shift) {
  r->nbr_flags = static_cast<uint8_t>(r->nbr_flags & ~(3u << shift));
}

void reset_neighbours(LBS_Region* r) {
  r->nbr_left = r->nbr_above = r->nbr_right = r->nbr_below = nullptr;
  r->nbr_flags = 0;
  // The distances start at 32767, the largest signed 16-bit value, so that an unset neighbour
  // reads as far away.
  r->nbr_dist_left = r->nbr_dist_right = r->nbr_dist_below = r->nbr_dist_above = 32767;
  r->nbr_dist2_left = r->nbr_dist2_right = r->nbr_dist2_below = 0;
}

// Sets links and parent only; count, box and sums are left to add_member_sizes.
void prepend_member(LBS_Group* container, LBS_Region* member) {
  member->parent = container;
  member->prev = nullptr;
  member->next = container->first_child;
  if (container->first_child)
    container->first_child->prev = member;
  else
    container->last_child = member;
  container->first_child = member;
}

// Adds one member's box and size to a container.
void add_member_sizes(LBS_Group* container, const LBS_Region* member) {
  // The union comes before the size, since width and height are derived from the box.
  lbs_pa_unite_box(container, member);
  ++container->child_count;
  container->sum_width += member->width;
  container->sum_height += member->height;
  lbs_pa_set_size(container);
}

bool overlap_x(const LBS_Region* a, const LBS_Region* b) {
  return a->x0 <= b->x1 && b->x0 <= a->x1;
}
bool overlap_y(const LBS_Region* a, const LBS_Region* b) {
  return a->y0 <= b->y1 && b->y0 <= a->y1;
}

bool takes_component(const LBS_Group* g, const LBS_Region* c, int32_t t) {
  if (c->y0 > g->y1 || !lbs_pa_boxes_overlap(g, c)) return false;
  // The component may be no larger than the group across the text and may stick out by t on either
  // side. For a horizontal group at rows 100..130 and t = 5, rows 96..120 fit, but 94..120 do not.
  if (g->orient & ORIENT_HORIZONTAL)
    return g->height >= c->height && g->y0 - t <= c->y0 && c->y1 <= g->y1 + t;
  return g->width >= c->width && g->x0 - t <= c->x0 && c->x1 <= g->x1 + t;
}

// Phase 1: loose components near the bottom of each group join it.
void absorb_components(LBS_Context* ctx, LBS_Ground* ground, LBS_Region** chain_tail) {
  const int32_t t = static_cast<int32_t>(ctx->min_char_size);
  for (LBS_Region* at = ground->text_groups.head; at; at = at->next) {
    LBS_Group* g = as_group(at);
    // Walks from the tail and ends at the first component whose bottom lies above the group's top;
    // components before that one are not looked at for this group. The top may move up as members
    // join, which lets the walk go further.
    for (LBS_Region* c = ground->text_ccs.tail; c && c->y1 >= g->y0;) {
      LBS_Region* earlier = c->prev;
      if (takes_component(g, c, t)) {
        lbs_rgn_list_unlink(&ground->text_ccs, c);
        // The count is kept in step with the list by hand, here and in the next phase.
        --ground->text_cc_count;
        // The new member takes over the group's class and orientation, so that the group stays
        // uniform.
        c->region_class = g->region_class;
        c->orient = g->orient;
        lbs_group_append_member(g, c);
        add_member_sizes(g, c);
      }
      c = earlier;
    }
    // Old links would otherwise lead into the joins when there are fewer than two groups and no
    // search runs.
    reset_neighbours(g);
    (*chain_tail)->scratch = g;
    *chain_tail = g;
  }
}

// Phase 2: every component still loose and not tiny gets its own group.
int32_t wrap_components(LBS_Context* ctx, LBS_Ground* ground, LBS_Region** chain_tail) {
  const uint32_t t = ctx->min_char_size;
  for (LBS_Region* c = ground->text_ccs.head; c;) {
    LBS_Region* following = c->next;
    // Both sides have to be below the limit. A thin but long component, such as 3 by 40 with t =
    // 10, still gets a group; a tiny one stays on the list under its new class.
    if (c->height < t && c->width < t) {
      c->region_class = CLASS_TOO_SMALL;
      c = following;
      continue;
    }
    lbs_rgn_list_unlink(&ground->text_ccs, c);
    --ground->text_cc_count;
    LBS_Group* g = lbs_pa_create_singlecc_group(ctx, c, c->orient & 6u);
    if (!g) return LBS_ERR_NO_MEMORY;
    g->ground = ground;
    lbs_rgn_list_append(&ground->text_groups, g);
    (*chain_tail)->scratch = g;
    *chain_tail = g;
    c = following;
  }
  return LBS_OK;
}

// Tries the neighbour of g in one direction; answers the join's code.
int32_t try_join(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* g, uint8_t flags, uint8_t shift,
                 bool* checked) {
  if (((flags >> shift) & 3) != kSameClass) return LBS_OK;
  const bool horizontal = g->orient & ORIENT_HORIZONTAL;
  LBS_Region* b = shift == kPairAbove   ? g->nbr_above
                  : shift == kPairBelow ? g->nbr_below
                  : shift == kPairLeft  ? g->nbr_left
                                        : g->nbr_right;
  if (!b) return LBS_OK;
  const uint32_t t = ctx->min_char_size;
  if (horizontal) {
    // Sizes are compared across the text and overlap is tested along it, so two horizontal groups
    // need similar heights and some common columns. A neighbour without orientation passes and
    // takes on g's below.
    if ((b->orient & ORIENT_VERTICAL) || !lbs_pa_sizes_match(t, g->height, b->height) ||
        !overlap_x(g, b))
      return LBS_OK;
  } else if ((b->orient & ORIENT_HORIZONTAL) || !lbs_pa_sizes_match(t, g->width, b->width) ||
             !overlap_y(g, b)) {
    return LBS_OK;
  }
  *checked = true;
  // The check may drop neighbour links and flags; checked tells the caller to read the flags
  // afresh.
  const int32_t allowed =
      horizontal ? lbs_pa_check_vertical_join(g, b) : lbs_pa_check_horizontal_join(g, b);
  if (!allowed) return LBS_OK;
  const uint8_t orient = horizontal ? ORIENT_HORIZONTAL : ORIENT_VERTICAL;
  b->orient = orient;
  // The first member is given the same orientation as its group.
  if (lbs_is_group_kind(b->kind) && as_group(b)->first_child)
    as_group(b)->first_child->orient = orient;
  return lbs_pa_join_groups(ctx, ground, g, b);
}

// Phase 3: neighbours of the chained groups, then the joins.
int32_t join_neighbours(LBS_Context* ctx, LBS_Ground* ground, LBS_Region** array, uint32_t n) {
  // Without a classification record an empty list stands in, so the reset loop and the search need
  // no null tests.
  LBS_RegionList no_rules{};
  LBS_RegionList* hrules = ground->clfy ? &ground->clfy->hrules : &no_rules;
  LBS_RegionList* vrules = ground->clfy ? &ground->clfy->vrules : &no_rules;
  for (LBS_RegionList* rules : {hrules, vrules})
    for (LBS_Region* r = rules->head; r; r = r->next) reset_neighbours(r);
  if (n >= 2) {
    if (n > 99)
      lbs_region_radix_sort_array_yx(ctx, array);
    else
      lbs_region_insert_sort_array_yx(ctx, array);
    // The search distance is a third of the maximum character size: 90 gives 30.
    const auto d = static_cast<uint16_t>(ctx->max_char_size / 3);
    lbs_find_line_group_neighbours(ctx, array, d, d, hrules, vrules);
  }
  // Joins release paragraph nodes but no groups, so the array's entries stay valid throughout.
  for (uint32_t i = 0; i < n; ++i) {
    LBS_Region* g = array[i];
    if (g->orient == ORIENT_NONE) continue;
    const bool horizontal = g->orient & ORIENT_HORIZONTAL;
    // Horizontal lines stack above and below one another, vertical ones left and right.
    const uint8_t first = horizontal ? kPairAbove : kPairLeft;
    const uint8_t second = horizontal ? kPairBelow : kPairRight;
    const uint8_t flags = g->nbr_flags;
    bool checked = false;
    int32_t code = try_join(ctx, ground, g, flags, first, &checked);
    if (code != LBS_OK) return code;
    code = try_join(ctx, ground, g, checked ? g->nbr_flags : flags, second, &checked);
    if (code != LBS_OK) return code;
  }
  return LBS_OK;
}

// Phase 4: one paragraph's members become ordered text lines.
int32_t build_lines(LBS_Context* ctx, LBS_Paragraph* p) {
  // The members move to a local list and the totals go back to zero, because they are summed anew
  // from the finished lines.
  LBS_RegionList left{p->first_child, p->last_child};
  p->first_child = p->last_child = nullptr;
  p->sq_sum_along = p->sq_sum_across = 0;
  p->sum_width = p->sum_height = 0;
  p->child_count = 0;
  p->sum_line_thickness = 0;
  const bool horizontal = p->orient == ORIENT_HORIZONTAL;
  const uint32_t join_sq = ctx->line_join_dist_sq;
  // Each round takes at least the seed off the list, so the loop ends.
  while (LBS_Region* seed = left.head) {
    lbs_rgn_list_unlink(&left, seed);
    void* node =
        lbs_mem_node_get(ctx, reinterpret_cast<void**>(&ctx->fl_line), sizeof(LBS_TextLine));
    if (!node) return LBS_ERR_NO_MEMORY;
    std::memset(node, 0, sizeof(LBS_TextLine));
    auto* line = static_cast<LBS_TextLine*>(node);
    line->region_class = seed->region_class;
    line->kind = KIND_LINE;
    line->orient = horizontal ? ORIENT_HORIZONTAL : ORIENT_VERTICAL;
    line->flags = ctx->default_region_flags;
    line->pitch_above = line->pitch_below = 65535;
    line->x0 = seed->x0;
    // The seed's box comes first, as a union with the cleared node's zeros would stretch the line
    // to the origin.
    line->y0 = seed->y0;
    line->x1 = seed->x1;
    line->y1 = seed->y1;
    int64_t weight = 0, across_sum = 0, centre_sum = 0;
    auto take = [&](LBS_Region* m, bool front) {
      if (front)
        prepend_member(line, m);
      else
        lbs_group_append_member(line, m);
      add_member_sizes(line, m);
      const int64_t w = horizontal ? m->width : m->height;
      const int64_t a0 = horizontal ? m->y0 : m->x0;
      const int64_t a1 = horizontal ? m->y1 : m->x1;
      // Members count by their length along the line, so a short mark shifts the centre less than
      // a long word.
      weight += w;
      across_sum += w * (horizontal ? m->height : m->width);
      centre_sum += w * (a0 + a1);
    };
    take(seed, false);
    // Going left or up prepends and going right or down appends, so the members end up in order
    // along the line with the seed between both runs.
    for (bool front : {true, false}) {
      LBS_Region* prev = seed;
      for (;;) {
        LBS_Region* n = horizontal ? (front ? prev->nbr_left : prev->nbr_right)
                                   : (front ? prev->nbr_above : prev->nbr_below);
        // A neighbour in another paragraph, or one already moved to a line, ends the run.
        if (!n || n->parent != p) break;
        const int32_t d0 = horizontal ? prev->y0 - n->y0 : prev->x0 - n->x0;
        const int32_t d1 = horizontal ? prev->y1 - n->y1 : prev->x1 - n->x1;
        // Both edges must differ by less than the join distance, compared in squares: a limit of
        // 25 allows 4 and stops at 5. The comparison is with the previous member and not with the
        // seed, so a slightly slanted line can still hold together.
        if (static_cast<uint32_t>(d0 * d0) >= join_sq || static_cast<uint32_t>(d1 * d1) >= join_sq)
          break;
        lbs_rgn_list_unlink(&left, n);
        take(n, front);
        prev = n;
      }
    }
    if (weight > 0) {
      // centre_sum holds top plus bottom, hence the final halving. Members 30 wide at rows 10..20
      // and 10 wide at 14..24 give (30 * 30 + 10 * 38) / 40 = 32, so the centre is 16.
      line->line_centre = static_cast<uint16_t>((centre_sum / weight) >> 1);
      line->line_thickness = static_cast<uint16_t>(across_sum / weight);
    }
    // Has to follow the last take, when the box is complete, and precede the insertion, which
    // compares across1.
    lbs_pa_set_reading_box(line);
    lbs_pa_set_size(line);
    line->parent = p;
    p->sum_line_thickness += line->line_thickness;
    ++p->child_count;
    p->sum_width += line->width;
    p->sum_height += line->height;
    LBS_Region* after = p->last_child;
    // Searches back from the tail for the place that keeps lines rising by across1. A line equal
    // to an earlier one goes in front of it.
    while (after && static_cast<LBS_TextLine*>(after)->across1 >= line->across1)
      after = after->prev;
    line->prev = after;
    line->next = after ? after->next : p->first_child;
    if (line->next)
      line->next->prev = line;
    else
      p->last_child = line;
    if (after)
      after->next = line;
    else
      p->first_child = line;
  }
  lbs_pa_set_reading_box(p);
  lbs_pa_set_size(p);
  return LBS_OK;
}

}  // namespace

bool lbs_pa_sizes_match(uint32_t t, uint32_t a, uint32_t b) {
  if (a < t || b < t) return false;
  const uint32_t smaller = a < b ? a : b;
  const uint32_t diff = a > b ? a - b : b - a;
  // A small difference is enough once both sizes exceed 1.5 * t: for t = 10, 20 and 28 match.
  // Otherwise each must be above three quarters of the other, so 100 and 130 match (100 > 97),
  // while 100 and 140 do not (100 < 105).
  if (diff <= t && ((3 * t) >> 1) < smaller) return true;
  return b > ((3 * a) >> 2) && a > ((3 * b) >> 2);
}

int32_t lbs_pa_union_overlaps_pixels(const LBS_Region* a, const LBS_Region* b,
                                     const LBS_Region* c) {
  // The joint box also covers the gap between a and b, where the third region's pixels may lie
  // even if they touch neither box.
  const uint16_t box[4] = {a->x0 < b->x0 ? a->x0 : b->x0, a->y0 < b->y0 ? a->y0 : b->y0,
                           a->x1 > b->x1 ? a->x1 : b->x1, a->y1 > b->y1 ? a->y1 : b->y1};
  return lbs_pant_does_box_overlap_nt_pixels(box, c) ? 1 : 0;
}

int32_t lbs_pa_check_vertical_join(LBS_Region* a, LBS_Region* b) {
  // For side neighbours of another class, the cheap edge comparison runs first and the pixel test
  // only after it. The flag must come with a non-null link, because the link is followed without a
  // test.
  const bool hit =
      (pair(a, kPairLeft) == kOtherClass && b->x0 < a->nbr_left->x1 &&
       lbs_pa_union_overlaps_pixels(a, b, a->nbr_left)) ||
      (pair(a, kPairRight) == kOtherClass && b->x1 > a->nbr_right->x0 &&
       lbs_pa_union_overlaps_pixels(a, b, a->nbr_right)) ||
      (pair(b, kPairLeft) == kOtherClass && a->x0 < b->nbr_left->x1 &&
       lbs_pa_union_overlaps_pixels(a, b, b->nbr_left)) ||
      (pair(b, kPairRight) == kOtherClass && a->x1 > b->nbr_right->x0 &&
       lbs_pa_union_overlaps_pixels(a, b, b->nbr_right));
  if (!hit) return 1;
  // Link and flag bits are dropped together, on b's side too if it points back, so the same pair
  // is not tried again from b. The else branch takes b to be the neighbour below, so b has to be
  // one of the two.
  if (a->nbr_above == b) {
    a->nbr_above = nullptr;
    clear_pair(a, kPairAbove);
    if (b->nbr_below == a) {
      b->nbr_below = nullptr;
      clear_pair(b, kPairBelow);
    }
  } else {
    a->nbr_below = nullptr;
    clear_pair(a, kPairBelow);
    if (b->nbr_above == a) {
      b->nbr_above = nullptr;
      clear_pair(b, kPairAbove);
    }
  }
  return 0;
}

int32_t lbs_pa_check_horizontal_join(LBS_Region* a, LBS_Region* b) {
  // The same test with the axes swapped: for groups side by side, the regions above and below can
  // be in the way.
  const bool hit =
      (pair(a, kPairAbove) == kOtherClass && b->y0 < a->nbr_above->y1 &&
       lbs_pa_union_overlaps_pixels(a, b, a->nbr_above)) ||
      (pair(a, kPairBelow) == kOtherClass && b->y1 > a->nbr_below->y0 &&
       lbs_pa_union_overlaps_pixels(a, b, a->nbr_below)) ||
      (pair(b, kPairAbove) == kOtherClass && a->y0 < b->nbr_above->y1 &&
       lbs_pa_union_overlaps_pixels(a, b, b->nbr_above)) ||
      (pair(b, kPairBelow) == kOtherClass && a->y1 > b->nbr_below->y0 &&
       lbs_pa_union_overlaps_pixels(a, b, b->nbr_below));
  if (!hit) return 1;
  if (a->nbr_left == b) {
    a->nbr_left = nullptr;
    clear_pair(a, kPairLeft);
    if (b->nbr_right == a) {
      b->nbr_right = nullptr;
      clear_pair(b, kPairRight);
    }
  } else {
    a->nbr_right = nullptr;
    clear_pair(a, kPairRight);
    if (b->nbr_left == a) {
      b->nbr_left = nullptr;
      clear_pair(b, kPairLeft);
    }
  }
  return 0;
}

int32_t lbs_pa_join_groups(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* a, LBS_Region* b) {
  // A parent means that the group is already in a paragraph, which gives four cases: extend a's,
  // merge both, extend b's, or start a new one.
  LBS_Group* pa = a->parent ? as_group(a->parent) : nullptr;
  LBS_Group* pb = b->parent ? as_group(b->parent) : nullptr;
  if (pa && !pb) {
    lbs_rgn_list_unlink(&ground->text_groups, b);
    lbs_group_append_member(pa, b);
    add_member_sizes(pa, b);
  } else if (pa && pb) {
    // Both may have come together through a third group; merging a paragraph with itself would
    // loop and then release it.
    if (pa == pb) return LBS_OK;
    while (LBS_Region* m = pb->first_child) {
      // The next link is read before the append, which gives m new links.
      pb->first_child = m->next;
      lbs_group_append_member(pa, m);
    }
    pb->last_child = nullptr;
    lbs_pa_unite_box(pa, pb);
    lbs_pa_set_size(pa);
    pa->sq_sum_along += pb->sq_sum_along;
    pa->sq_sum_across += pb->sq_sum_across;
    pa->sum_width += pb->sum_width;
    pa->sum_height += pb->sum_height;
    pa->child_count += pb->child_count;
    // By now the emptied paragraph has handed over members, box and sums, so it can leave the list
    // and be released.
    lbs_rgn_list_unlink(&ground->text_rgns, pb);
    lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_para), pb);
  } else if (pb) {
    lbs_rgn_list_unlink(&ground->text_groups, a);
    lbs_group_append_member(pb, a);
    add_member_sizes(pb, a);
  } else {
    void* node =
        lbs_mem_node_get(ctx, reinterpret_cast<void**>(&ctx->fl_para), sizeof(LBS_Paragraph));
    // Tested before anything is unlinked, so a failed allocation leaves both groups on
    // text_groups.
    if (!node) return LBS_ERR_NO_MEMORY;
    lbs_rgn_list_unlink(&ground->text_groups, a);
    lbs_rgn_list_unlink(&ground->text_groups, b);
    std::memset(node, 0, sizeof(LBS_Paragraph));
    auto* p = static_cast<LBS_Paragraph*>(node);
    p->region_class = b->region_class;
    p->kind = KIND_PARAGRAPH;
    p->flags = ctx->default_region_flags;
    p->orient = b->orient;
    p->ground = ground;
    p->x0 = b->x0;
    p->y0 = b->y0;
    p->x1 = b->x1;
    p->y1 = b->y1;
    lbs_group_append_member(p, b);
    // b is counted by hand because its box and sizes were copied directly; a goes through
    // add_member_sizes, which also sets width and height.
    ++p->child_count;
    p->sum_width = b->width;
    p->sum_height = b->height;
    lbs_group_append_member(p, a);
    add_member_sizes(p, a);
    lbs_rgn_list_append(&ground->text_rgns, p);
  }
  return LBS_OK;
}

int32_t lbs_pa_form_paragraphs(LBS_Context* ctx, LBS_Ground* ground, void*) {
  // A local region serves as the chain's head, so the first append needs no special case. Only its
  // scratch is used.
  LBS_Region chain_head{};
  LBS_Region* chain_tail = &chain_head;
  absorb_components(ctx, ground, &chain_tail);
  int32_t code = wrap_components(ctx, ground, &chain_tail);
  uint32_t n = 0;
  for (LBS_Region* at = chain_head.scratch; at; at = at->scratch) ++n;
  LBS_Region** slots = nullptr;
  if (code == LBS_OK) {
    if (lbs_mem_push_from_end(ctx)) {
      // Room for n groups and a null on either side. A failed allocation undoes the push at once;
      // on success the pop at the end does it.
      slots = static_cast<LBS_Region**>(
          lbs_mem_alloc_from_end(ctx, (n + 2) * sizeof(LBS_Region*)));
      if (!slots) lbs_mem_pop_from_end(ctx);
    }
    if (!slots) code = LBS_ERR_NO_MEMORY;
  }
  // The chain is copied into the array (when there is one) and cleared.
  uint32_t i = 0;
  if (slots) slots[i++] = nullptr;
  // Runs after a failure as well, since leftover scratch links would mislead later steps that
  // chain through the same field.
  for (LBS_Region* at = chain_head.scratch; at;) {
    LBS_Region* following = at->scratch;
    at->scratch = nullptr;
    if (slots) slots[i++] = at;
    at = following;
  }
  if (!slots) return code;
  slots[i] = nullptr;

  // The first null slot stays in front of the pointer passed on. The sorts and the neighbour
  // search are given no count, just the pointer into the framed array.
  code = join_neighbours(ctx, ground, slots + 1, n);
  // The cast requires that text_rgns holds paragraphs and nothing else.
  for (LBS_Region* p = ground->text_rgns.head; p && code == LBS_OK; p = p->next)
    code = build_lines(ctx, static_cast<LBS_Paragraph*>(p));
  lbs_mem_pop_from_end(ctx);
  return code;
}
