// Non-text consolidation, the second closing step of a level: pictures
// merged with the non-text regions and rules that overlap them, then the
// non-text lists cleaned up by size.
#include <algorithm>
#include <cstring>

#include "tqd/layout/lbs_nt_consolidate.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_groups.h"
#include "tqd/layout/lbs_large_text.h"
#include "tqd/layout/lbs_projections.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"

namespace {

// Closes a level by merging pictures with their surroundings and then correcting classes by size.
// Each seed in nontext_rgns gathers its overlaps into one chain through scratch, filled by
// successive calls that share a tail pointer and a result class; a class of 0 at the end means
// nothing was found. The chain goes to lbs_group_merge_region, after extra records that no longer
// fit the result class are released. Groups flagged FREE_PENDING are released after the seed loop,
// since that loop still walks the list. The size pass comes last and so sees the merged boxes.
LBS_Region* first_child(const LBS_Region* r) {
  return lbs_is_group_kind(r->kind) ? static_cast<const LBS_Group*>(r)->first_child : nullptr;
}

bool boxes_overlap(const LBS_Region* a, const LBS_Region* b) {
  return a->x0 <= b->x1 && b->x0 <= a->x1 && a->y0 <= b->y1 && b->y0 <= a->y1;
}

// Percentage of x's box that lies inside r's box.
int32_t cover(const LBS_Region* r, const LBS_Region* x) {
  if (!boxes_overlap(r, x)) return 0;
  // Bounds are inclusive, hence the + 1. Ranges 0..9 and 5..20 share 9 - 5 + 1 = 5 columns.
  const int32_t ow = std::min(r->x1, x->x1) - std::max(r->x0, x->x0) + 1;
  const int32_t oh = std::min(r->y1, x->y1) - std::max(r->y0, x->y0) + 1;
  // The base is x's area, so a small x wholly inside a large r gives 100. An x of 100 by 10
  // sharing 40 columns at full height gives 400 * 100 / 1000 = 40.
  const int32_t area = static_cast<int32_t>(x->width) * x->height;
  return area > 0 ? ow * oh * 100 / area : 0;
}

bool is_picture(uint8_t cls) { return cls == CLASS_PICTURE || cls == CLASS_STRUCTURED; }
bool is_rule(uint8_t cls) {
  return cls == CLASS_HRULE || cls == CLASS_VRULE || cls == CLASS_SLANTED_RULE;
}

bool overlaps_any(const LBS_Region* x, const LBS_RegionList& list) {
  for (const LBS_Region* r = list.head; r; r = r->next)
    if (boxes_overlap(x, r)) return true;
  return false;
}

// A cleared extra record: the free list, the front of the arena, or harder.
LBS_CcExtra* new_extra(LBS_Context* ctx) {
  void* node = nullptr;
  if (ctx->fl_cc_extra) {
    node = ctx->fl_cc_extra;
    // A free node holds the link to the next one in its first bytes, so the list head has to move
    // on before the memset wipes it.
    std::memcpy(&ctx->fl_cc_extra, node, sizeof(void*));
  } else if (ctx->arena_left >= sizeof(LBS_CcExtra)) {
    node = lbs_mem_alloc(ctx, sizeof(LBS_CcExtra));
  }
  if (!node) node = lbs_mem_alloc_try_harder(ctx, sizeof(LBS_CcExtra));
  if (node) std::memset(node, 0, sizeof(LBS_CcExtra));
  return static_cast<LBS_CcExtra*>(node);
}

// Pass C for one region; -6 when a rule component gets no extra record.
int32_t fix_size(LBS_Context* ctx, LBS_Ground* g, LBS_Region* x) {
  const uint32_t p = ctx->min_char_size;
  const uint32_t w = x->width, h = x->height;
  if (x->region_class == CLASS_PICTURE) {
    // With p = 10 a 12 by 14 picture is too small, since its longer side misses 15, while 12 by 15
    // stays.
    if (!(w >= p && h >= p && std::max(w, h) >= 3 * p / 2)) {
      lbs_rgn_reclassify(ctx, x, CLASS_TOO_SMALL);
      return LBS_OK;
    }
  } else if (x->region_class == CLASS_STRUCTURED) {
    // Structured regions get half the limit. Past it, only components whose extra record has
    // level_class 2 go on to the border test.
    if (w < p / 2 || h < p / 2) {
      lbs_rgn_reclassify(ctx, x, CLASS_TOO_SMALL);
      return LBS_OK;
    }
    const LBS_CcExtra* e = x->kind == KIND_CC ? lbs_as_cc(x)->extra : nullptr;
    if (!e || e->level_class != 2) return LBS_OK;
  } else {
    return LBS_OK;
  }
  // A nearly solid bar along the image edge is dropped, unless it touches text in one of the three
  // text lists, where dropping it could concern real content.
  if (lbs_ol_is_border_bar(ctx->work_image.width, ctx->work_image.height, &ctx->min_char_size,
                           x->x0, x->y0, x->x1, x->y1, x->width, x->height) &&
      lbs_rgn_self_pixel_density_100(x) > 95 && !overlaps_any(x, g->text_rgns) &&
      !overlaps_any(x, g->text_groups) && !overlaps_any(x, g->text_ccs))
    lbs_rgn_reclassify(ctx, x, CLASS_TOO_SMALL);
  // Read again because the border rule may have changed the class; structured regions also end
  // here.
  if (x->region_class != CLASS_PICTURE) return LBS_OK;
  uint8_t rule = 0;
  // A rule is at most 2 * p thick and more than 36 times as long. With p = 10, a bar 20 high has
  // to be wider than 720.
  if (w > h && h <= 2 * p && w > 36 * h)
    rule = CLASS_HRULE;
  else if (h > w && w <= 2 * p && h > 36 * w)
    rule = CLASS_VRULE;
  if (!rule) return LBS_OK;
  lbs_rgn_reclassify(ctx, x, rule);
  // An existing record is kept. The class has already changed when a failed allocation returns -6.
  if (x->kind == KIND_CC && !lbs_as_cc(x)->extra) {
    LBS_CcExtra* e = new_extra(ctx);
    if (!e) return -6;
    lbs_as_cc(x)->extra = e;
  }
  return LBS_OK;
}

}  // namespace

void lbs_ol_join_lists(LBS_RegionList* a, LBS_RegionList* b) {
  // With either list empty no link is made, so a walk has to start at b's head itself when a is
  // empty.
  if (!a->tail || !b->head) return;
  a->tail->next = b->head;
  b->head->prev = a->tail;
}

void lbs_ol_separate_lists(LBS_RegionList* a, LBS_RegionList* b) {
  // The seam is found through a's tail and b's head, so these must be the same regions as when the
  // lists were joined. If no join took place, both links are null already and nothing changes.
  if (a->tail) a->tail->next = nullptr;
  if (b->head) b->head->prev = nullptr;
}

bool lbs_ol_has_content_picture(const LBS_Region* r) {
  if (r->kind == KIND_CC) {
    const LBS_CcExtra* e = static_cast<const LBS_Component*>(r)->extra;
    // Groups answer by recursion into their members; an empty group, or a region that is neither
    // component nor group, gives false.
    return e && e->level_class == 7;
  }
  for (const LBS_Region* c = first_child(r); c; c = c->next)
    if (lbs_ol_has_content_picture(c)) return true;
  return false;
}

bool lbs_ol_is_large_picture(const LBS_Context* ctx, const LBS_Region* r) {
  // 64-bit values keep the area products from overflowing. In a 1000 by 800 image a flagged 600 by
  // 300 box qualifies if the maximum character size is below 100: 5 * 180000 = 900000 exceeds
  // 800000.
  const uint64_t iw = ctx->work_image.width, ih = ctx->work_image.height;
  const uint64_t l = ctx->max_char_size, w = r->width, h = r->height;
  return ((r->flags & STANDALONE) || (r->attr & 0x180)) && (2 * w > iw || 2 * h > ih) &&
         w > 3 * l && h > 3 * l && 5 * w * h > iw * ih;
}

bool lbs_ol_is_wide_sparse(const int32_t* x1, const int32_t* y1, const LBS_Region* r) {
  const auto a = static_cast<int64_t>(0.7 * *x1);
  const auto b = static_cast<int64_t>(0.7 * *y1);
  // One side beyond 70 percent of its limit is enough to go on to the density test. With limits
  // 1000 and 800, a width of 701 does it whatever the height.
  if (a >= r->width && b >= r->height) return false;
  return lbs_rgn_self_pixel_density_100(r) < 30;
}

bool lbs_ol_is_border_bar(uint32_t iw, uint32_t ih, const uint32_t* min_size, uint16_t x0,
                          uint16_t y0, uint16_t x1, uint16_t y1, uint16_t w, uint16_t h) {
  const uint32_t p = *min_size;
  if (iw == 0 || ih == 0) return false;
  if (w > h) {
    if (!(5u * h <= ih && w >= 10u * h && 2u * w >= iw)) return false;
    // The allowed distance from the edge grows with length: for p = 10 a bar of half the image
    // width gets 10 * int(1 + 1.5) = 20, a full-width one 10 * int(2 + 1.5) = 30.
    const uint32_t k = p * static_cast<uint32_t>(2.0 * w / iw + 1.5);
    return y0 <= k || y1 + k >= ih;
  }
  if (!(5u * w <= iw && h >= 10u * w && 2u * h >= ih)) return false;
  const uint32_t k = p * static_cast<uint32_t>(2.0 * h / ih + 1.5);
  return x0 <= k || x1 + k >= iw;
}

void lbs_ol_free_cc_extra(LBS_Context* ctx, LBS_Region* r) {
  if (r->kind == KIND_CC) {
    LBS_Component* cc = lbs_as_cc(r);
    if (cc->extra) {
      // The pointer is cleared along with the release, so a second call on the same component does
      // not put the node back twice.
      lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_cc_extra), cc->extra);
      cc->extra = nullptr;
    }
    return;
  }
  for (LBS_Region* c = first_child(r); c; c = c->next) lbs_ol_free_cc_extra(ctx, c);
}

bool lbs_ol_join_test_4_5(LBS_Context*, LBS_Region* r, LBS_Region* x) {
  return !lbs_ol_has_content_picture(x) && cover(r, x) > 75;
}

bool lbs_ol_join_test_4_line(LBS_Context* ctx, LBS_Region* r, LBS_Region* x) {
  return cover(r, x) > 80 && std::max(x->width, x->height) < ctx->max_char_size;
}

bool lbs_ol_join_test_5_4(LBS_Context* ctx, LBS_Region* r, LBS_Region* x) {
  // Small pictures may be up to 59 percent filled and larger ones up to 29, so a dense large
  // picture stays out of a structured seed.
  const uint32_t t = std::max(x->width, x->height) < ctx->large_text_size ? 60 : 30;
  return lbs_rgn_self_pixel_density_100(x) < t && cover(r, x) > 50;
}

bool lbs_ol_join_test_5_line(LBS_Context*, LBS_Region* r, LBS_Region* x) {
  return cover(r, x) > 75;
}

void lbs_ol_collect_overlaps(LBS_Context* ctx, LBS_Region* head, LBS_Region* r,
                             LBS_Region** tail, uint8_t* class_out) {
  for (LBS_Region* x = head; x; x = x->next) {
    const uint8_t cls = x->region_class;
    // The range test relies on the picture and rule classes being numbered next to one another.
    // Regions with a parent are left out because they belong to a group already.
    if (x == r || x->parent || cls < CLASS_PICTURE || cls > CLASS_SLANTED_RULE ||
        !boxes_overlap(r, x) || lbs_ol_is_large_picture(ctx, x))
      continue;
    if (is_picture(cls) && lbs_ol_is_wide_sparse(&ctx->rroi_x1, &ctx->rroi_y1, x)) continue;
    // Regions of the seed's own class join on overlap alone; the others have to pass the test for
    // their pair of classes.
    if (cls != r->region_class) {
      bool accepted = false;
      if (r->region_class == CLASS_PICTURE)
        accepted = cls == CLASS_STRUCTURED ? lbs_ol_join_test_4_5(ctx, r, x)
                                           : is_rule(cls) && lbs_ol_join_test_4_line(ctx, r, x);
      else
        accepted = cls == CLASS_PICTURE ? lbs_ol_join_test_5_4(ctx, r, x)
                                        : is_rule(cls) && lbs_ol_join_test_5_line(ctx, r, x);
      if (!accepted) continue;
    }
    (*tail)->scratch = x;
    *tail = x;
    *class_out = r->region_class;
  }
}

int32_t lbs_ol_consolidate_nontext(LBS_Context* ctx, LBS_Ground* g) {
  // A: each picture seed with what overlaps it.
  for (LBS_Region* r = g->nontext_rgns.head, *following; r; r = following) {
    following = r->next;
    // Regions merged into another one while the loop runs can still be on this list; a parent or
    // FREE_PENDING keeps them from becoming seeds.
    if (r->parent || (r->flags & FREE_PENDING) || !is_picture(r->region_class) ||
        lbs_ol_is_large_picture(ctx, r) || lbs_ol_is_wide_sparse(&ctx->rroi_x1, &ctx->rroi_y1, r))
      continue;
    LBS_Region* tail = r;
    uint8_t class_out = 0;
    lbs_ol_collect_overlaps(ctx, g->nontext_ccs.head, r, &tail, &class_out);
    lbs_ol_collect_overlaps(ctx, g->nontext_rgns.head, r, &tail, &class_out);
    if (g->clfy) {
      lbs_ol_collect_overlaps(ctx, g->clfy->hrules.head, r, &tail, &class_out);
      lbs_ol_collect_overlaps(ctx, g->clfy->vrules.head, r, &tail, &class_out);
    }
    if (class_out == 0) {
      lbs_rgn_clear_scratchptr_root(r);
      continue;
    }
    // The chain ends at the first null scratch, and collecting does not write that end, so regions
    // must arrive with scratch cleared. A structured result lets its structured parts keep their
    // records; a picture result strips the whole chain.
    for (LBS_Region* x = r; x; x = x->scratch)
      if (class_out == CLASS_PICTURE || x->region_class != CLASS_STRUCTURED)
        lbs_ol_free_cc_extra(ctx, x);
    LBS_Region* first = r->scratch;
    r->scratch = nullptr;
    const int32_t code = lbs_group_merge_region(ctx, g, r, first, class_out);
    if (code != LBS_OK) return code;
  }

  // B: emptied groups released.
  lbs_group_merge_childrengrp(ctx, &g->nontext_rgns);
  for (LBS_Region* r = g->nontext_rgns.head, *following; r; r = following) {
    following = r->next;
    // The unlink comes before the release because a freed node's first bytes become a list link.
    // The node goes to the group free list, so a flagged region here has to be a group.
    if (!(r->flags & FREE_PENDING)) continue;
    r->parent = nullptr;
    lbs_rgn_list_unlink(&g->nontext_rgns, r);
    lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_group), r);
  }
  lbs_ground_free_needed_freed_regions(ctx, g, 1);

  // C: size fixes over both non-text lists.
  LBS_RegionList* a = &g->nontext_rgns;
  LBS_RegionList* b = &g->nontext_ccs;
  lbs_ol_join_lists(a, b);
  int32_t code = LBS_OK;
  // Stops at the first error, but the lists are separated again either way.
  for (LBS_Region* x = a->head ? a->head : b->head; x && code == LBS_OK; x = x->next)
    code = fix_size(ctx, g, x);
  lbs_ol_separate_lists(a, b);
  return code;
}
