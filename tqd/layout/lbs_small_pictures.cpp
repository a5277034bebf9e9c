// Small-picture absorption, the last closing step of a level: small pieces
// inside pictures become part of them, and overlapping pictures of at most
// half the image are merged pairwise into groups.
#include <algorithm>
#include <cstdlib>

#include "tqd/layout/lbs_small_pictures.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_groups.h"
#include "tqd/layout/lbs_nt_consolidate.h"
#include "tqd/layout/lbs_paragraphs.h"
#include "tqd/layout/lbs_projections.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"

namespace {

// Members of a group are chained through the same next links as the ground's lists. A component
// answers null, so a loop over its members simply does not run.
LBS_Region* first_child(const LBS_Region* r) {
  return lbs_is_group_kind(r->kind) ? static_cast<const LBS_Group*>(r)->first_child : nullptr;
}

bool boxes_overlap(const LBS_Region* a, const LBS_Region* b) {
  // Edges are inclusive: boxes that share a single row or column count as overlapping.
  return a->x0 <= b->x1 && b->x0 <= a->x1 && a->y0 <= b->y1 && b->y0 <= a->y1;
}

uint32_t overlap_area(const LBS_Region* a, const LBS_Region* b) {
  // Disjoint boxes must leave here, because the extents below would be zero or negative and wrap
  // in the unsigned cast. For columns 0..9 and 5..14 the shared width is 9 - 5 + 1 = 5.
  if (!boxes_overlap(a, b)) return 0;
  return static_cast<uint32_t>(std::min(a->x1, b->x1) - std::max(a->x0, b->x0) + 1) *
         static_cast<uint32_t>(std::min(a->y1, b->y1) - std::max(a->y0, b->y0) + 1);
}

uint32_t area(const LBS_Region* r) { return static_cast<uint32_t>(r->width) * r->height; }
uint32_t density(const LBS_Region* r) { return lbs_rgn_self_pixel_density_100(r); }
bool is_picture(const LBS_Region* r) {
  return r->region_class == CLASS_PICTURE || r->region_class == CLASS_STRUCTURED;
}

void box_of(const LBS_Region* r, uint16_t box[4]) {
  box[0] = r->x0;
  box[1] = r->y0;
  box[2] = r->x1;
  box[3] = r->y1;
}

// Ink of each region inside the other's box.
bool ink_both_ways(const LBS_Region* x, const LBS_Region* y) {
  uint16_t bx[4], by[4];
  box_of(x, bx);
  box_of(y, by);
  return lbs_pant_does_box_overlap_nt_pixels(bx, y) && lbs_pant_does_box_overlap_nt_pixels(by, x);
}

// Density limit: falls from 60 with the area and wraps past 65,000 once
// 8wh / L^2 exceeds 60, so that large regions always pass.
bool within_density_limit(const LBS_Context* ctx, const LBS_Region* x) {
  const uint16_t q = static_cast<uint16_t>(ctx->max_char_size * ctx->max_char_size);
  // A zero q would divide by zero below, so every region passes instead.
  if (q == 0) return true;
  // With max_char_size 40, q is 1600: an 80 x 80 region has share 32 and limit 28, a 120 x 100 one
  // share 60 and limit 0, and a 130 x 100 one share 65, where 60 - 65 wraps to 65531.
  const int32_t share = static_cast<int32_t>(8u * x->width * x->height / q);
  const uint16_t limit = static_cast<uint16_t>(60 - share);
  return density(x) <= limit;
}

void become_empty_picture(LBS_Context* ctx, LBS_Region* x) {
  lbs_ol_mark_level_class(x, CLASS_STRUCTURED);
  lbs_rgn_reclassify(ctx, x, CLASS_STRUCTURED);
}

// While the two lists are joined, a walk from here runs through both. With nontext_rgns empty the
// chain starts at the first component.
LBS_Region* head_of(LBS_Ground* g) {
  return g->nontext_rgns.head ? g->nontext_rgns.head : g->nontext_ccs.head;
}

// Pass 1 step 5: the class-5 picture that takes x in.
LBS_Region* absorbing_picture(LBS_Context* ctx, LBS_Ground* g, LBS_Region* x) {
  const uint32_t l6 = 6 * ctx->max_char_size;
  const uint32_t wh = area(x);
  for (LBS_Region* y = head_of(g); y; y = y->next) {
    if (y == x || y->region_class != CLASS_STRUCTURED || !boxes_overlap(x, y)) continue;
    // y may measure at most six char sizes a side, needs at least twice x's box area and must
    // cover more than half of x. An x of 20 x 20 (400) needs a y of 800 or more and an overlap of
    // at least 201.
    if (y->width > l6 || y->height > l6 || 2 * wh > area(y) || 2 * overlap_area(x, y) <= wh)
      continue;
    // Box overlap alone is not enough: each region needs ink inside the other's box. The pixel
    // test comes last, once plain arithmetic has ruled out the other candidates.
    if (density(y) >= 55 || !ink_both_ways(x, y)) continue;
    return y;
  }
  return nullptr;
}

// Pass 2 step 2: the first partner of x.
LBS_Region* pair_partner(LBS_Context* ctx, LBS_Ground* g, LBS_Region* x) {
  const uint32_t iw = ctx->work_image.width, ih = ctx->work_image.height;
  const int32_t p = static_cast<int32_t>(ctx->min_char_size);
  const uint32_t m = ctx->large_text_size;
  const int32_t d = static_cast<int32_t>(density(x));
  const bool large_x = x->width > m && x->height > m;
  for (LBS_Region* y = head_of(g); y; y = y->next) {
    if (y == x || !is_picture(y) || 2u * y->width > iw || 2u * y->height > ih ||
        !boxes_overlap(x, y))
      continue;
    const int32_t dy = static_cast<int32_t>(density(y));
    const uint32_t ov2 = 2 * overlap_area(x, y);
    // Any one of five grounds will do: both are CLASS_PICTURE; both densities are under 40 and
    // less than p apart; more than half of either box is shared, y is below 55 and ink lies both
    // ways; or x is large and either the top and bottom or the left and right edges agree within
    // p. The first match in list order wins, not the best one.
    const bool pair =
        (x->region_class == CLASS_PICTURE && y->region_class == CLASS_PICTURE) ||
        (dy < 40 && d < 40 && std::abs(dy - d) < p) ||
        ((ov2 > area(y) || ov2 > area(x)) && dy < 55 && ink_both_ways(x, y)) ||
        (std::abs(x->y0 - y->y0) <= p && std::abs(x->y1 - y->y1) <= p && large_x) ||
        (std::abs(x->x0 - y->x0) <= p && std::abs(x->x1 - y->x1) <= p && large_x);
    if (pair) return y;
  }
  return nullptr;
}

void grow_box(LBS_Region* into, const LBS_Region* from) {
  into->x0 = std::min(into->x0, from->x0);
  into->y0 = std::min(into->y0, from->y0);
  into->x1 = std::max(into->x1, from->x1);
  into->y1 = std::max(into->y1, from->y1);
  // The edges are inclusive and have just moved, so the sizes are derived again: 10..19 gives 10.
  into->width = static_cast<uint16_t>(into->x1 - into->x0 + 1);
  into->height = static_cast<uint16_t>(into->y1 - into->y0 + 1);
}

}  // namespace

void lbs_ol_mark_level_class(LBS_Region* r, uint8_t region_class) {
  const uint16_t v = region_class == CLASS_STRUCTURED ? 2 : region_class == CLASS_PICTURE ? 1 : 0;
  // Other classes have no mark, and whatever level_class held before is kept.
  if (v == 0) return;
  if (r->kind == KIND_CC) {
    if (LBS_CcExtra* e = lbs_as_cc(r)->extra) e->level_class = v;
    return;
  }
  for (LBS_Region* c = first_child(r); c; c = c->next)
    if (c->kind == KIND_CC && lbs_as_cc(c)->extra) lbs_as_cc(c)->extra->level_class = v;
}

// A component answers its own speck_count, a group the sum over its members at any depth, and
// other kinds zero.
uint32_t lbs_ol_noice_cc_count(const LBS_Context* ctx, const LBS_Region* r) {
  if (r->kind == KIND_CC) return static_cast<const LBS_Component*>(r)->speck_count;
  uint32_t n = 0;
  for (const LBS_Region* c = first_child(r); c; c = c->next) n += lbs_ol_noice_cc_count(ctx, c);
  return n;
}

bool lbs_ol_is_large_content_picture(const LBS_Context* ctx, const LBS_Region* r) {
  if (r->region_class != CLASS_STRUCTURED) return false;
  if (r->kind == KIND_CC) {
    // Up to 150 dpi a component must exceed the full large_text_size on both sides, above that
    // only half of it. A group qualifies as soon as one member does.
    const uint32_t s = ctx->work_image.xdpi <= 150 ? ctx->large_text_size : ctx->large_text_size / 2;
    const LBS_CcExtra* e = static_cast<const LBS_Component*>(r)->extra;
    return r->width > s && r->height > s && e && e->level_class == 7;
  }
  for (const LBS_Region* c = first_child(r); c; c = c->next)
    if (lbs_ol_is_large_content_picture(ctx, c)) return true;
  return false;
}

// The lists must be separated when this is called, since each region is unlinked from the list its
// kind belongs to. The caller continues with the returned region: a new group for two components,
// the existing group for a mixed pair, b for two groups. Null comes back only when a new group
// cannot be made.
LBS_Region* lbs_ol_join_pair(LBS_Context* ctx, LBS_Ground* g, LBS_Region* a, LBS_Region* b) {
  const bool a_cc = a->kind == KIND_CC, b_cc = b->kind == KIND_CC;
  if (a_cc && b_cc) {
    // List links double as member links, so both components leave their list before they enter the
    // group.
    lbs_rgn_list_unlink(&g->nontext_ccs, a);
    lbs_rgn_list_unlink(&g->nontext_ccs, b);
    LBS_Group* group = lbs_group_new(ctx, a, b->region_class);
    if (!group) return nullptr;
    lbs_group_add(ctx, group, b);
    group->ground = g;
    lbs_rgn_list_append(&g->nontext_rgns, group);
    return group;
  }
  if (a_cc || b_cc) {
    LBS_Region* cc = a_cc ? a : b;
    LBS_Region* holder = a_cc ? b : a;
    lbs_rgn_list_unlink(&g->nontext_ccs, cc);
    lbs_group_add(ctx, lbs_as_group(holder), cc);
    return holder;
  }
  // Two groups: a's members move over to b.
  LBS_Group* from = lbs_as_group(a);
  LBS_Group* into = lbs_as_group(b);
  lbs_rgn_list_unlink(&g->nontext_rgns, a);
  // Parents are switched first; the whole member chain is then hooked on behind b's last member,
  // so b's own members stay in front.
  for (LBS_Region* c = from->first_child; c; c = c->next) c->parent = into;
  if (from->first_child) {
    from->first_child->prev = into->last_child;
    if (into->last_child)
      into->last_child->next = from->first_child;
    else
      into->first_child = from->first_child;
    into->last_child = from->last_child;
  }
  grow_box(into, from);
  into->sq_sum_along += from->sq_sum_along;
  into->sq_sum_across += from->sq_sum_across;
  into->sum_width += from->sum_width;
  into->sum_height += from->sum_height;
  into->child_count += from->child_count;
  // Everything needed from a has been copied by now. Its node goes back to the free list, so a
  // must not be used after this call.
  lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_group), a);
  return b;
}

// The two lists are joined so that one walk sees groups and components, and separated around each
// join because lbs_ol_join_pair needs them apart. They are separate again on return, also when -6
// reports that no group could be made.
int32_t lbs_ol_absorb_small_picture(LBS_Context* ctx, LBS_Ground* g, LBS_Component* owner) {
  LBS_RegionList* rl = &g->nontext_rgns;
  LBS_RegionList* cl = &g->nontext_ccs;
  const int32_t p = static_cast<int32_t>(ctx->min_char_size);
  const uint32_t l = ctx->max_char_size, m = ctx->large_text_size;
  const uint32_t s = 7 * l / 4;
  const LBS_Component* e = owner ? owner->enclosing : nullptr;
  const uint32_t de = e ? lbs_rgn_self_pixel_density_100(e) : 100;
  const bool empty_enclosing = e && de < 30 && e->region_class == CLASS_STRUCTURED &&
                               e->width < 7 * l && e->height < 7 * l;

  // Pass 1: small pieces into class-5 pictures.
  lbs_ol_join_lists(rl, cl);
  for (LBS_Region* x = head_of(g), *following; x; x = following) {
    following = x->next;
    if (x->region_class != CLASS_PICTURE || x->width > s || x->height > s) continue;
    const uint32_t total = lbs_rgn_total_pixel_count(x);
    // Pieces with more than 25 specks per thousand pixels are left alone: 25 in 1000 passes, 26
    // does not. A zero total skips the division.
    if (total > 0 && lbs_ol_noice_cc_count(ctx, x) * 1000 / total > 25) continue;
    const uint32_t d = density(x);
    const int32_t w = x->width, h = x->height;
    // Inside a sparse enclosing component a piece is only reclassified, not merged, if its density
    // is at most 54, or at most 79 when it is nearly square and taller than m.
    if (empty_enclosing &&
        (d <= 54 || (d <= 79 && std::abs(w - h) < 2 * p && static_cast<uint32_t>(h) > m))) {
      become_empty_picture(ctx, x);
      continue;
    }
    // The long side may be at most 2.2 times the short one: 220 x 100 passes, 221 x 100 does not.
    if (!within_density_limit(ctx, x) || std::max(w, h) * 100 / std::max(std::min(w, h), 1) > 220)
      continue;
    LBS_Region* y = absorbing_picture(ctx, g, x);
    if (!y) continue;
    become_empty_picture(ctx, x);
    // The join may move y into a new group, where y->next no longer leads along the list, so the
    // walk steps past y beforehand.
    if (following == y) following = y->next;
    lbs_ol_separate_lists(rl, cl);
    if (!lbs_ol_join_pair(ctx, g, x, y)) return -6;
    lbs_ol_join_lists(rl, cl);
  }

  // Pass 2: overlapping pictures merged pairwise, each result looked at again.
  const uint32_t iw = ctx->work_image.width, ih = ctx->work_image.height;
  for (LBS_Region* x = head_of(g); x;) {
    LBS_Region* y = nullptr;
    if (is_picture(x) && 2u * x->width <= iw && 2u * x->height <= ih &&
        within_density_limit(ctx, x))
      y = pair_partner(ctx, g, x);
    if (!y) {
      x = x->next;
      continue;
    }
    uint8_t c;
    // This is asked before any marking, because a mark would overwrite the level_class 7 it looks
    // for. A region that already has class c is not marked and keeps its value.
    if (lbs_ol_is_large_content_picture(ctx, y) || lbs_ol_is_large_content_picture(ctx, x))
      c = CLASS_STRUCTURED;
    else
      c = area(x) > area(y) ? x->region_class : y->region_class;
    for (LBS_Region* r : {x, y})
      if (r->region_class != c) lbs_ol_mark_level_class(r, c);
    lbs_rgn_reclassify(ctx, x, c);
    lbs_rgn_reclassify(ctx, y, c);
    lbs_ol_separate_lists(rl, cl);
    // The merged region becomes x and is tried again with its larger box. Each round leaves one
    // region fewer, so the loop ends.
    x = lbs_ol_join_pair(ctx, g, x, y);
    if (!x) return -6;
    lbs_ol_join_lists(rl, cl);
  }
  lbs_ol_separate_lists(rl, cl);
  return LBS_OK;
}
