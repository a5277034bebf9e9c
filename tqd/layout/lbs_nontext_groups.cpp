// Non-text grouping of a level: too-small pictures are dropped, pictures
// that must stay apart are marked STANDALONE, and overlapping pictures of
// one class are gathered into character groups.
#include "tqd/layout/lbs_nontext_groups.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_edges.h"
#include "tqd/layout/lbs_projections.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"

#include <algorithm>
#include <cstring>

namespace {

// Sorts out one level's two non-text lists, loose components in nontext_ccs and regions in
// nontext_rgns. lbs_group_nontext settles classes and STANDALONE flags first, because the later
// passes match on both. It then pairs loose components into new groups or puts them into a group
// already there, and at the end lets groups take in overlapping components and merge with one
// another. Boxes grow as members join, while width and height catch up through set_size in the
// last pass.
bool overlaps(const LBS_Region* a, const LBS_Region* b) {
  // On each axis the product is positive only when the two ranges are apart. Ranges 10..20 and
  // 20..30 give 0 * -20 = 0 and overlap on the shared pixel; 10..20 and 21..30 give -1 * -20 = 20
  // and do not.
  return (int32_t{a->x1} - b->x0) * (int32_t{a->x0} - b->x1) <= 0 &&
         (int32_t{a->y1} - b->y0) * (int32_t{a->y0} - b->y1) <= 0;
}

bool is_picture(const LBS_Region* r) {
  return r->region_class == CLASS_PICTURE || r->region_class == CLASS_STRUCTURED;
}

bool groupable(const LBS_Region* r) { return is_picture(r) && !(r->flags & STANDALONE); }

void set_size(LBS_Region* r) {
  r->width = static_cast<uint16_t>(r->x1 - r->x0 + 1);
  r->height = static_cast<uint16_t>(r->y1 - r->y0 + 1);
}

void grow(LBS_Region* r, const LBS_Region* by) {
  r->x0 = std::min(r->x0, by->x0);
  r->y0 = std::min(r->y0, by->y0);
  r->x1 = std::max(r->x1, by->x1);
  r->y1 = std::max(r->y1, by->y1);
}

// Takes `cc` off the component list and makes it the group's first member.
void add_first(LBS_Ground* g, LBS_Group* group, LBS_Region* cc) {
  // The unlink has to come first, because prev and next are reused for the member list right after
  // it. cc must still be on nontext_ccs.
  lbs_rgn_list_unlink(&g->nontext_ccs, cc);
  cc->prev = nullptr;
  cc->next = group->first_child;
  if (group->first_child)
    group->first_child->prev = cc;
  else
    group->last_child = cc;
  group->first_child = cc;
  cc->parent = group;
  // Grows the box but not width and height, so a caller that reads those needs set_size
  // afterwards.
  grow(group, cc);
  ++group->child_count;
  group->sum_width += cc->width;
  group->sum_height += cc->height;
}

LBS_Group* new_group(LBS_Context* ctx) {
  void* node = lbs_mem_node_get(ctx, reinterpret_cast<void**>(&ctx->fl_group), sizeof(LBS_Group));
  if (node) std::memset(node, 0, sizeof(LBS_Group));
  return static_cast<LBS_Group*>(node);
}

// Joins C with the first earlier free component D of its class that it
// overlaps into a new group at the tail of the region list.
int32_t pair_with_earlier(LBS_Context* ctx, LBS_Ground* g, LBS_Region* c) {
  // Components already put into a group have left this list, so the walk back meets loose ones
  // only.
  LBS_Region* d = c->prev;
  while (d && !(d->region_class == c->region_class && !(d->flags & STANDALONE) && overlaps(d, c)))
    d = d->prev;
  if (!d) return LBS_OK;
  LBS_Group* q = new_group(ctx);
  if (!q) return LBS_ERR_NO_MEMORY;
  // The box starts as C's own. Left at the zeros of the cleared node, the minimum in grow would
  // pin the group to the image origin.
  q->x0 = c->x0;
  q->y0 = c->y0;
  q->x1 = c->x1;
  q->y1 = c->y1;
  q->region_class = c->region_class;
  q->kind = KIND_GROUP;
  q->flags = ctx->default_region_flags;
  q->ground = g;
  add_first(g, q, c);
  lbs_rgn_list_append(&g->nontext_rgns, q);
  add_first(g, q, d);
  return LBS_OK;
}

LBS_Region* first_overlapping_group(LBS_Ground* g, const LBS_Region* r, const LBS_Region* skip) {
  for (LBS_Region* q = g->nontext_rgns.head; q; q = q->next)
    if (q != skip && lbs_is_group_kind(q->kind) && q->region_class == r->region_class &&
        !(q->flags & STANDALONE) && overlaps(q, r))
      return q;
  return nullptr;
}

// Moves the members and sums of q into q2, which goes to the list's tail.
void merge_into(LBS_Ground* g, LBS_Group* q, LBS_Group* q2) {
  // As long as a region follows q, the caller's walk comes to q2 again at the tail and tests its
  // larger box against the rest.
  lbs_rgn_list_unlink(&g->nontext_rgns, q2);
  lbs_rgn_list_append(&g->nontext_rgns, q2);
  lbs_rgn_list_unlink(&g->nontext_rgns, q);
  q->next = q->prev = nullptr;
  // Parents are changed while q's chain still ends at its own last member; after the splice the
  // two chains are one.
  for (LBS_Region* m = q->first_child; m; m = m->next) m->parent = q2;
  if (q->first_child) {
    if (q2->last_child) {
      q2->last_child->next = q->first_child;
      q->first_child->prev = q2->last_child;
    } else {
      q2->first_child = q->first_child;
    }
    q2->last_child = q->last_child;
  }
  q->first_child = q->last_child = nullptr;
  grow(q2, q);
  set_size(q2);
  q2->sq_sum_along += q->sq_sum_along;
  q2->sq_sum_across += q->sq_sum_across;
  q2->sum_width += q->sum_width;
  q2->sum_height += q->sum_height;
  q2->child_count += q->child_count;
}

}  // namespace

int32_t lbs_group_nontext(LBS_Context* ctx, LBS_Ground* g) {
  const uint32_t p = ctx->min_char_size, big = ctx->max_char_size;
  const uint32_t image_w = ctx->work_image.width, image_h = ctx->work_image.height;

  for (LBS_Region* c = g->nontext_ccs.head; c; c = c->next) {
    c->scratch = nullptr;
    const uint32_t w = c->width, h = c->height;
    if (c->region_class == CLASS_PICTURE) {
      if (w < p || h < p) c->region_class = CLASS_TOO_SMALL;
    } else if (c->region_class == CLASS_STRUCTURED) {
      if (lbs_ol_is_standalone_picture(ctx, c)) {
        c->flags |= STANDALONE;
        continue;
      }
      LBS_Component* cc = lbs_as_cc(c);
      if (c->kind != KIND_CC || !cc->extra || cc->extra->level_class != 2) continue;
      // Two ways for a structured component to become a plain picture: longer than the image's
      // short side with enough ink per unit of width plus height, or large both ways and over 24
      // percent filled. With p = 10, a 900 by 50 component in a 1000 by 800 image needs a quotient
      // of 31, so 31 * 950 = 29450 pixels.
      if ((std::max(w, h) > std::min(image_w, image_h) && cc->pixel_count / (w + h) > 3 * p) ||
          (std::min(w, h) > big && lbs_rgn_self_pixel_density_100(c) > 24)) {
        c->region_class = CLASS_PICTURE;
        cc->extra->level_class = 1;
        cc->cc_flags |= CC_NO_INNER_GROUND;
      }
    }
  }

  for (LBS_Region* r = g->nontext_rgns.head; r; r = r->next) {
    r->scratch = nullptr;
    if (r->region_class == CLASS_STRUCTURED && lbs_ol_is_standalone_picture(ctx, r))
      r->flags |= STANDALONE;
  }

  for (LBS_Region* c = g->nontext_ccs.head; c;) {
    // Pairing takes away c and an earlier component, so the saved successor stays on the list.
    LBS_Region* following = c->next;
    if (groupable(c)) {
      const int32_t code = pair_with_earlier(ctx, g, c);
      if (code != LBS_OK) return code;
      // A parent shows that the pairing worked. Otherwise c may still fall into a group made
      // earlier.
      if (!c->parent)
        if (LBS_Region* q = first_overlapping_group(g, c, nullptr))
          add_first(g, lbs_as_group(q), c);
    }
    c = following;
  }

  for (LBS_Region* at = g->nontext_rgns.head; at;) {
    LBS_Region* following = at->next;
    if (!lbs_is_group_kind(at->kind) || !groupable(at)) {
      at = following;
      continue;
    }
    LBS_Group* q = lbs_as_group(at);
    set_size(q);
    for (LBS_Region* k = g->nontext_ccs.head; k;) {
      LBS_Region* k_next = k->next;
      // q's box grows during this walk, so later components are tested against the enlarged box.
      if (k->region_class == q->region_class && !(k->flags & STANDALONE) && overlaps(k, q)) {
        add_first(g, q, k);
        set_size(q);
      }
      k = k_next;
    }
    LBS_Region* q2 = first_overlapping_group(g, q, q);
    if (!q2) {
      at = following;
      continue;
    }
    // Read before the merge, which moves q2 to the tail and so changes its next link.
    LBS_Region* after_q2 = q2->next;
    merge_into(g, q, lbs_as_group(q2));
    // When q2 came right after q, the walk goes on with what followed q2. If nothing did, q2 was
    // the last region already and is visited itself.
    if (following == q2)
      at = after_q2 ? after_q2 : q2;
    else
      at = following;
  }
  return LBS_OK;
}

bool lbs_ol_is_standalone_picture(LBS_Context* ctx, LBS_Region* r) {
  const uint32_t w = r->width, h = r->height, big = ctx->max_char_size;
  const uint32_t a = w * h;
  if (a == 0) return false;
  const uint32_t image_area =
      std::max<uint32_t>(1, uint32_t{ctx->work_image.width} * ctx->work_image.height);
  const uint32_t d = static_cast<uint32_t>(uint64_t{lbs_rgn_self_pixel_count(r)} * 1000 / a);
  // The limit, in thousandths of the box, rises with the share of the image covered. A box over
  // half the image gets 5 + 10 = 15, so it is sparse below 1.5 percent.
  const bool sparse = d < a * 10 / image_area + 10;
  const uint32_t f = static_cast<uint32_t>(uint64_t{lbs_rgn_total_pixel_count(r)} * 100 / a);
  const bool extreme = f > 95 || f < 5;
  if (r->attr & (0x80 | 0x100)) return true;
  if (3 * a > image_area && sparse) return true;
  if (r->kind == KIND_CC && lbs_as_cc(r)->extra) {
    LBS_Component* cc = lbs_as_cc(r);
    LBS_CcExtra* extra = cc->extra;
    // Bit 0x4 records that the rectangle test has run and bit 0x8 that it held, so the test is
    // done once per extra record.
    if (!(extra->rect_flags & 0x4)) {
      const bool held = lbs_ec_is_three_side_rectangular_core(ctx, cc) == 1;
      extra->rect_flags = static_cast<uint16_t>(extra->rect_flags | 0x4 | (held ? 0x8 : 0));
    }
    if (extra->rect_flags & 0x8) {
      if (w <= 2 * big) return false;
      // A three-sided rectangle may be filled up to 29 thousandths here, more than the sparse
      // limit, which is at most 20 for a box no larger than the image.
      if (d <= 29 && h > 2 * big) return extreme;
      return sparse && h > 2 * big && extreme;
    }
  }
  if (w <= 2 * big) return false;
  return sparse && h > 2 * big && extreme;
}
