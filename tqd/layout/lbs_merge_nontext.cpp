// Merging non-text regions into lines: large characters and small pictures
// that stand in a line of text are joined with their neighbours along the
// reading direction.
#include "tqd/layout/lbs_merge_nontext.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_edges.h"
#include "tqd/layout/lbs_groups.h"
#include "tqd/layout/lbs_large_text.h"
#include "tqd/layout/lbs_nearest.h"
#include "tqd/layout/lbs_neighbours.h"
#include "tqd/layout/lbs_projections.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"
#include "tqd/layout/lbs_segment_merge.h"
#include "tqd/layout/lbs_sort.h"

#include <algorithm>
#include <cstring>

namespace {

// Limit on the regions remember_chain stores. Its slots run from 0 to 6, so it stays inside the
// nine-pointer array that lbs_merge_non_text_post allocates for it.
constexpr uint32_t kRemembered = 7;

bool is_picture(const LBS_Region* r) {
  return r->region_class == CLASS_PICTURE || r->region_class == CLASS_STRUCTURED;
}

bool is_text_like(const LBS_Region* r) {
  return r->region_class == CLASS_TEXT || r->region_class == CLASS_TOO_SMALL;
}

LBS_Region* before_of(const LBS_Region* r, uint8_t o) {
  return o == ORIENT_HORIZONTAL ? r->nbr_left : r->nbr_above;
}

LBS_Region* after_of(const LBS_Region* r, uint8_t o) {
  return o == ORIENT_HORIZONTAL ? r->nbr_right : r->nbr_below;
}

// The orient bit that belongs to the other reading direction. accepted_neighbour tests the bit
// rather than comparing directions, so a neighbour with neither direction bit set still passes.
uint8_t crossing_bit(uint8_t o) { return o == ORIENT_HORIZONTAL ? 4 : 2; }

uint32_t along_size(const LBS_Region* r, uint8_t o) {
  return o == ORIENT_HORIZONTAL ? r->width : r->height;
}

uint32_t across_size(const LBS_Region* r, uint8_t o) {
  return o == ORIENT_HORIZONTAL ? r->height : r->width;
}

// Along size as a percentage of across size, measured on the topmost group of r, so a region
// already merged is judged by its whole group. A group 90 long and 50 across gives 180, just over
// the 179 that lbs_merge_non_text asks for. A zero across size gives 0 and so counts as not long.
uint32_t elongation(LBS_Region* r, uint8_t o) {
  const LBS_Region* t = lbs_rgn_top(r);
  const uint32_t across = across_size(t, o);
  return across ? along_size(t, o) * 100 / across : 0;
}

// Both ends are inclusive. Signed 32-bit ends let callers subtract or widen 16-bit coordinates
// without wrapping.
struct Range {
  int32_t lo, hi;
};

Range along_range(const LBS_Region* r, uint8_t o) {
  return o == ORIENT_HORIZONTAL ? Range{r->x0, r->x1} : Range{r->y0, r->y1};
}

Range across_range(const LBS_Region* r, uint8_t o) {
  return o == ORIENT_HORIZONTAL ? Range{r->y0, r->y1} : Range{r->x0, r->x1};
}

bool ranges_meet(Range a, Range b) { return a.lo <= b.hi && b.lo <= a.hi; }

bool range_within(Range inner, Range outer) { return inner.lo >= outer.lo && inner.hi <= outer.hi; }

// True when the smaller size is at least two thirds of the larger, in whole numbers: 20 and 30
// pass (60 >= 60), 19 and 30 fail (57 < 60).
bool within_two_thirds(uint32_t a, uint32_t b) { return 3 * a >= 2 * b && 3 * b >= 2 * a; }

// Upper size for a large character, a little above max_char_size and looser at 250 dpi or more.
// With a maximum of 40 it is 44 below 250 dpi and 52 from there on.
uint32_t large_char_limit(const LBS_Context* ctx) {
  const uint32_t big = ctx->max_char_size;
  return ctx->work_image.xdpi < 250 ? 11 * big / 10 : 13 * big / 10;
}

// The class test leaves out CLASS_TOO_SMALL, although is_text_like accepts it. A null neighbour is
// refused, so callers can pass a link straight in.
bool accepted_neighbour(const LBS_Region* n, uint8_t o) {
  return n &&
         (n->region_class == CLASS_PICTURE || n->region_class == CLASS_STRUCTURED ||
          n->region_class == CLASS_TEXT) &&
         !(n->orient & crossing_bit(o));
}

// Clears what an earlier neighbour search left behind, so that stale links cannot lead a merge to
// a region outside the current candidates.
void reset_links(LBS_Region* r) {
  r->nbr_left = r->nbr_above = r->nbr_right = r->nbr_below = nullptr;
  r->nbr_flags = 0;
  r->nbr_dist_left = r->nbr_dist_right = r->nbr_dist_below = r->nbr_dist_above = 0x7FFF;
  r->nbr_dist2_left = r->nbr_dist2_right = r->nbr_dist2_below = 0;
}

// The region array of the candidates chained through `scratch` from
// `chain`: a null entry, the candidates sorted by y then x, a null.
LBS_Region** make_array(LBS_Context* ctx, LBS_Ground* g, LBS_Region* chain, uint32_t n) {
  // Two entries more than the candidates, for the nulls at both ends. The block comes from the end
  // of the arena, and the caller gives it back with lbs_mem_free_from_end.
  auto** array = static_cast<LBS_Region**>(
      lbs_mem_alloc_from_end(ctx, (uint64_t{n} + 2) * sizeof(LBS_Region*)));
  if (!array) {
    // On failure the chain is still taken apart, because scratch is shared with the overlap checks
    // and a leftover link would be read as part of their result.
    while (chain) {
      LBS_Region* following = chain->scratch;
      chain->scratch = nullptr;
      chain = following;
    }
    return nullptr;
  }
  array[0] = nullptr;
  uint32_t i = 1;
  while (chain) {
    LBS_Region* following = chain->scratch;
    chain->scratch = nullptr;
    // The successor has been read and scratch cleared by now, so the region is free for the next
    // user of that field.
    reset_links(chain);
    array[i++] = chain;
    chain = following;
  }
  array[i] = nullptr;
  // The ruled lines are handed to the same neighbour search as the candidates, so their old links
  // have to go too.
  if (g->clfy)
    for (LBS_RegionList* rules : {&g->clfy->hrules, &g->clfy->vrules})
      for (LBS_Region* r = rules->head; r; r = r->next) reset_links(r);
  // From 100 candidates on the radix sort is used, below that the insertion sort. Both start at
  // array + 1, which leaves the leading null in place.
  if (n > 99)
    lbs_region_radix_sort_array_yx(ctx, array + 1);
  else
    lbs_region_insert_sort_array_yx(ctx, array + 1);
  return array;
}

// Links the sorted candidates to their neighbours within distance d, then gives the non-text ones
// a reading direction. The merge passes need both: the direction decides which pair of links
// before_of and after_of follow.
void find_neighbours(LBS_Context* ctx, LBS_Ground* g, LBS_Region** array, uint32_t d) {
  LBS_RegionList none_h{nullptr, nullptr}, none_v{nullptr, nullptr};
  LBS_RegionList* h = g->clfy ? &g->clfy->hrules : &none_h;
  LBS_RegionList* v = g->clfy ? &g->clfy->vrules : &none_v;
  // The search takes 16-bit distances. Clamping keeps a larger d at 65535, where a plain cast
  // would wrap it to a small value.
  const uint16_t limit = static_cast<uint16_t>(std::min<uint32_t>(d, 65535));
  lbs_find_line_group_neighbours(ctx, array, limit, limit, h, v);
  lbs_merge_assign_nt_dirs(ctx, array);
}

// Emptied groups of the non-text list go back to their free list.
void release_emptied_groups(LBS_Context* ctx, LBS_Ground* g) {
  for (LBS_Region* r = g->nontext_rgns.head; r;) {
    // Read before the record is unlinked and put on the free list, since its next link cannot be
    // relied on afterwards.
    LBS_Region* following = r->next;
    if (r->flags & FREE_PENDING) {
      lbs_rgn_list_unlink(&g->nontext_rgns, r);
      r->parent = nullptr;
      lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_group), r);
    }
    r = following;
  }
}

// Puts r at the front of the chain and counts it. The link lives in r itself, so r must not be on
// another scratch chain at the time.
void push(LBS_Region*& chain, uint32_t& n, LBS_Region* r) {
  r->scratch = chain;
  chain = r;
  ++n;
}

// Returns the component's extra record, creating it on first use. A recycled record is preferred
// to new memory, and null means that no memory was left.
LBS_CcExtra* ensure_extra(LBS_Context* ctx, LBS_Component* cc) {
  if (cc->extra) return cc->extra;
  void* node = nullptr;
  if (ctx->fl_cc_extra)
    node = lbs_mem_node_get(ctx, reinterpret_cast<void**>(&ctx->fl_cc_extra), sizeof(LBS_CcExtra));
  else
    node = lbs_merge_alloc_extra(ctx);
  if (!node) return nullptr;
  // A record from the free list may still hold its last owner's data, and the structure test reads
  // level_class and the inner lists from it.
  std::memset(node, 0, sizeof(LBS_CcExtra));
  cc->extra = static_cast<LBS_CcExtra*>(node);
  return cc->extra;
}

// Follows `n` in direction `after` (or before) past regions already merged.
LBS_Region* past_merged(LBS_Region* n, uint8_t o, bool after) {
  while (n && n->parent) n = after ? after_of(n, o) : before_of(n, o);
  return n;
}

// The regions on the scratch chain from `cur`'s top, appended to `kept`;
// false when that makes 8 or more.
bool remember_chain(LBS_Region* cur, LBS_Region** kept, uint32_t* count) {
  // Works on a copy of the count, so a chain that does not fit leaves *count unchanged. With 5
  // kept and 3 on the chain, two are written, the third is refused and the count stays 5.
  uint32_t n = *count;
  bool fits = true;
  for (LBS_Region* r = lbs_rgn_top(cur)->scratch; r; r = r->scratch) {
    if (n >= kRemembered) {
      fits = false;
      break;
    }
    kept[n++] = r;
  }
  // Cleared whether or not the regions fitted, so the next overlap check starts with an empty
  // chain.
  lbs_rgn_clear_scratchptr_root(cur);
  if (fits) *count = n;
  return fits;
}

// True when the overlap check finds no obstacle to merging a with b and reports nothing inside.
// The check can leave regions on the scratch chain of a's top, so callers follow it with
// remember_chain or a clear.
bool may_merge(LBS_Context* ctx, LBS_Ground* g, LBS_Region* a, LBS_Region* b,
               LBS_Component* level) {
  uint32_t inside = 0;
  return !lbs_pa_check_merge_overlap_others(ctx, g, a, b, level, &inside) && !inside;
}

// Joins a picture with the text regions of its line, starting from `p`.
int32_t join_picture_line(LBS_Context* ctx, LBS_Ground* g, LBS_Region* p, LBS_Component* level,
                          LBS_Region** kept) {
  const uint32_t mc = ctx->min_char_size;
  LBS_Region* cur = p;
  bool first = true, flipped = false;
  for (;;) {
    // Exactly one direction bit has to be set. With none or both there is no before and after to
    // follow.
    const uint8_t o = cur->orient & 6;
    if (o != ORIENT_HORIZONTAL && o != ORIENT_VERTICAL) return LBS_OK;
    uint32_t count = 0;
    LBS_Region* next = nullptr;
    // The neighbour before cur is tested first. If it qualifies, the regions its overlap check
    // found are kept in `kept`, to be merged later along with it.
    LBS_Region* b = before_of(cur, o);
    if (!(accepted_neighbour(b, o) && lbs_merge_nt_can_join(ctx, cur, b, o) &&
          may_merge(ctx, g, cur, b, level) && remember_chain(cur, kept, &count))) {
      if (b && lbs_rgn_top(cur)->scratch) lbs_rgn_clear_scratchptr_root(cur);
      b = nullptr;
    } else {
      next = past_merged(before_of(b, o), o, false);
    }
    LBS_Region* a = after_of(cur, o);
    uint32_t with_a = count;
    if (!(accepted_neighbour(a, o) && lbs_merge_nt_can_join(ctx, cur, a, o) &&
          may_merge(ctx, g, cur, a, level))) {
      if (a) lbs_rgn_clear_scratchptr_root(cur);
      a = nullptr;
    } else {
      // The walk prefers to continue beyond the neighbour before cur, and turns to the far side of
      // the other one when nothing free lies there.
      if (!next) next = past_merged(after_of(a, o), o, true);
      // A sole neighbour after cur is moved into b, so the code below handles one neighbour in one
      // place, with its own remembered regions.
      if (!b) {
        if (remember_chain(cur, kept, &with_a)) {
          b = a;
          a = nullptr;
          count = with_a;
        } else {
          a = nullptr;
        }
      } else {
        lbs_rgn_clear_scratchptr_root(cur);
      }
    }
    if (b && a) {
      // On the first step at least one of the regions must be text, otherwise this is a row of
      // pictures and not a text line. Later steps start from a region reached along the line and
      // skip the test.
      if (first && cur->region_class != CLASS_TEXT && b->region_class != CLASS_TEXT &&
          a->region_class != CLASS_TEXT)
        return LBS_OK;
      if (may_merge(ctx, g, cur, a, level)) {
        lbs_rgn_clear_scratchptr_root(cur);
        const int32_t code = lbs_group_merge_region(ctx, g, cur, a, CLASS_TEXT);
        if (code != LBS_OK) return code;
      } else {
        lbs_rgn_clear_scratchptr_root(cur);
      }
    } else if (b) {
      if (first && cur->region_class != CLASS_TEXT && b->region_class != CLASS_TEXT) return LBS_OK;
    }
    if (b) {
      // Checked again because merging a may just have enlarged cur's group, and what was clear
      // before may now overlap something.
      if (may_merge(ctx, g, cur, b, level)) {
        int32_t code = lbs_group_merge_region(ctx, g, cur, b, CLASS_TEXT);
        lbs_rgn_clear_scratchptr_root(cur);
        // The remembered regions follow b into the group, last one first. One that gained a parent
        // in the meantime is passed over, so it is not merged twice.
        for (uint32_t i = count; code == LBS_OK && i > 0; --i)
          if (!kept[i - 1]->parent)
            code = lbs_group_merge_region(ctx, g, cur, kept[i - 1], CLASS_TEXT);
        if (code != LBS_OK) return code;
      } else {
        lbs_rgn_clear_scratchptr_root(cur);
      }
      if (!next) return LBS_OK;
      const uint32_t across = across_size(next, o);
      // The next region takes over the line's direction unless it already has it, is a paragraph,
      // or is very short along the line. One 15 long and 50 across gives 30 and keeps its own
      // direction.
      const bool keep = (next->orient != 0 && next->orient == o) ||
                        next->kind == KIND_PARAGRAPH ||
                        (across && along_size(next, o) * 100 / across < 31);
      if (!keep) {
        const int32_t code = lbs_rgn_set_orientation(ctx, g, next, o);
        if (code != LBS_OK) return code;
      }
      cur = next;
      first = false;
      flipped = false;
      continue;
    }
    // Neither neighbour: a small picture may read the other way.
    const uint32_t w = cur->width, h = cur->height;
    // Turning is for small, fairly compact, unmerged pictures: 20 by 50 gives 250 and passes, 20
    // by 60 gives 300 and ends the walk. The flipped flag allows one turn per region, so it cannot
    // swing back and forth for ever.
    if (flipped || !is_picture(cur) || cur->parent || w > 4 * mc || h > 4 * mc ||
        std::max(w, h) * 100 / std::max<uint32_t>(1, std::min(w, h)) > 280)
      return LBS_OK;
    // Text counts as evidence for a direction when it is set that way and is more than twice as
    // long as it is thick.
    auto text_reading = [](const LBS_Region* n, uint8_t orient) {
      if (!n || n->region_class != CLASS_TEXT || n->orient != orient) return false;
      return orient == ORIENT_HORIZONTAL ? uint32_t{n->width} * 100 / n->height >= 201
                                         : uint32_t{n->height} * 100 / n->width >= 201;
    };
    // A turn needs long text running the other way beside the picture and also some neighbour
    // along the present direction. After it, the loop tries the same region again with the other
    // pair of links.
    uint8_t turn = 0;
    if (o == ORIENT_VERTICAL &&
        (text_reading(cur->nbr_left, ORIENT_HORIZONTAL) ||
         text_reading(cur->nbr_right, ORIENT_HORIZONTAL)) &&
        (cur->nbr_above || cur->nbr_below))
      turn = ORIENT_HORIZONTAL;
    if (o == ORIENT_HORIZONTAL &&
        (text_reading(cur->nbr_above, ORIENT_VERTICAL) ||
         text_reading(cur->nbr_below, ORIENT_VERTICAL)) &&
        (cur->nbr_left || cur->nbr_right))
      turn = ORIENT_VERTICAL;
    if (!turn) return LBS_OK;
    const int32_t code = lbs_rgn_set_orientation(ctx, g, cur, turn);
    if (code != LBS_OK) return code;
    flipped = true;
  }
}

// Merges pictures with aligned pictures beside them.
int32_t merge_pictures(LBS_Context* ctx, LBS_Ground* g, LBS_Region** array) {
  const uint32_t mc = ctx->min_char_size, big = ctx->max_char_size, m = ctx->large_text_size;
  for (LBS_Region** at = array + 1; *at; ++at) {
    LBS_Region* p = *at;
    // A picture is left out when both sides exceed the largest character, so a long thin one still
    // takes part.
    if (!is_picture(p) || (p->width > big && p->height > big)) continue;
    const uint8_t o = p->orient;
    if (o != ORIENT_HORIZONTAL && o != ORIENT_VERTICAL) continue;
    const uint32_t sp = across_size(p, o);
    for (bool after : {false, true}) {
      LBS_Region* n = after ? after_of(p, o) : before_of(p, o);
      if (!n || !is_picture(n)) continue;
      // The neighbour may already be in a group, so its size and position across the line are
      // taken from the whole group.
      LBS_Region* t = lbs_rgn_top(n);
      if (!ranges_meet(across_range(t, o), across_range(p, o))) continue;
      if (!lbs_rgn_is_align_ok(p, n, o, static_cast<uint16_t>(mc))) continue;
      const uint32_t sn = across_size(t, o);
      const uint32_t diff = sp > sn ? sp - sn : sn - sp;
      // The sizes must be within two thirds of each other and differ by at most three minimum
      // characters.
      bool fits = within_two_thirds(sp, sn) && diff <= 3 * mc;
      // The neighbour before p gets a second chance: both sizes below the large text size, the
      // smaller more than half the larger. Sizes 18 and 30 fail the two-thirds rule but pass here
      // when the large text size is above 30.
      if (!after && !fits)
        fits = std::max(sp, sn) < m && 2 * std::min(sp, sn) > std::max(sp, sn);
      if (!fits) continue;
      uint8_t cls = p->region_class;
      // Two structured regions stay structured. Any other pair becomes a plain picture, and the
      // grounds held for both groups are cleared before the merge.
      if (p->region_class != n->region_class || p->region_class == CLASS_PICTURE) {
        lbs_rgn_clear_nontext_grounds(lbs_rgn_top(p));
        lbs_rgn_clear_nontext_grounds(t);
        cls = CLASS_PICTURE;
      }
      const int32_t code = lbs_group_merge_region(ctx, g, p, n, cls);
      if (code != LBS_OK) return code;
    }
  }
  return LBS_OK;
}

}  // namespace

// Joins large characters with text groups and pictures of similar size. Candidates are chained,
// sorted into an array and linked to their neighbours, then each unmerged one is grown along its
// direction. Fewer than three candidates leave the page as it is.
int32_t lbs_merge_non_text(LBS_Context* ctx, LBS_Ground* g) {
  // Lower size for a candidate, slightly under the large text size: 44 gives 40.
  const uint32_t t = 10 * ctx->large_text_size / 11, lh = large_char_limit(ctx);
  LBS_Region* chain = nullptr;
  uint32_t n = 0, sizes = 0;
  for (LBS_Region* r = g->text_ccs.head; r; r = r->next)
    if (r->width >= t && r->width < lh && r->height >= t && r->height < lh) {
      push(chain, n, r);
      sizes += (r->orient & 2) ? r->height : r->width;
    }
  for (LBS_Region* r = g->text_groups.head; r; r = r->next) {
    const uint32_t size = r->orient == ORIENT_VERTICAL ? r->width : r->height;
    if (size >= t && size <= lh) {
      push(chain, n, r);
      sizes += size;
    }
  }
  // Pictures come in when at least two text candidates exist. They raise n but not sizes.
  if (n >= 2)
    for (LBS_Region* r = g->nontext_ccs.head; r; r = r->next)
      if (is_picture(r) && r->width >= t && !(r->width >= lh && r->height >= lh))
        push(chain, n, r);
  if (n <= 2) {
    lbs_rgn_clear_scratchptr(chain);
    return LBS_OK;
  }
  LBS_Region** array = make_array(ctx, g, chain, n);
  if (!array) return LBS_ERR_NO_MEMORY;
  // One and a half times the average size. Pictures add nothing to the sum but do count in n, so
  // they shorten the reach: two characters of 60 and one picture give 180 / 3 = 60, where the
  // characters alone would give 90.
  const uint32_t d = (3 * sizes / 2) / n;
  find_neighbours(ctx, g, array, d);

  int32_t code = LBS_OK;
  for (LBS_Region** at = array + 1; *at && code == LBS_OK; ++at) {
    LBS_Region* a = *at;
    if (!(a->nbr_flags & 0x55) || a->parent) continue;
    for (;;) {
      const uint8_t o = a->orient & 6;
      if (o != ORIENT_HORIZONTAL && o != ORIENT_VERTICAL) break;
      LBS_Region* b1 = before_of(a, o);
      LBS_Region* b2 = after_of(a, o);
      if (!(accepted_neighbour(b1, o) && lbs_merge_nt_can_join(ctx, a, b1, o))) b1 = nullptr;
      if (!(accepted_neighbour(b2, o) && lbs_merge_nt_can_join(ctx, a, b2, o))) b2 = nullptr;
      if (!b1 && !b2) break;
      LBS_Region* next = b2 ? after_of(b2, o) : before_of(b1, o);
      const bool t1 = b1 && b1->region_class == CLASS_TEXT;
      const bool t2 = b2 && b2->region_class == CLASS_TEXT;
      bool merge = false;
      // Text on both sides is enough. With text on one side, that text must be long or the region
      // itself text. With none, the region itself must be long text.
      if (b1 && b2 && t1 && t2)
        merge = true;
      else if (t1 || t2)
        merge = elongation(t1 ? b1 : b2, o) > 179 || a->region_class == CLASS_TEXT;
      else
        merge = a->region_class == CLASS_TEXT && elongation(a, o) > 179;
      if (!merge) break;
      code = lbs_group_merge_region(ctx, g, a, b1 ? b1 : b2, CLASS_TEXT);
      if (code == LBS_OK && b1 && b2) code = lbs_group_merge_region(ctx, g, a, b2, CLASS_TEXT);
      if (code != LBS_OK || !next) break;
      while (next && next->parent) next = after_of(next, o);
      if (!next) break;
      code = lbs_rgn_set_orientation(ctx, g, next, o);
      if (code != LBS_OK) break;
      a = next;
    }
  }
  if (code != LBS_OK) {
    lbs_mem_free_from_end(ctx);
    return code;
  }
  release_emptied_groups(ctx, g);
  lbs_group_merge_childrengrp(ctx, &g->text_groups);
  lbs_ground_free_needed_freed_regions(ctx, g, 0);
  lbs_mem_free_from_end(ctx);
  return LBS_OK;
}

// Decides from boxes and classes whether a and b can stand in one line of direction o. Two regions
// of the same group are refused, and at least one must be text.
bool lbs_merge_nt_can_join(LBS_Context* ctx, LBS_Region* a, LBS_Region* b, uint8_t o) {
  const uint32_t p = ctx->min_char_size, big = ctx->max_char_size, m = ctx->large_text_size;
  if (a->parent && a->parent == b->parent) return false;
  if (a->region_class != CLASS_TEXT && b->region_class != CLASS_TEXT) return false;
  // The first round compares the regions themselves, the second their topmost groups, and it runs
  // when either of them has a parent.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const Range ra = along_range(a, o), rb = along_range(b, o);
    const uint32_t ca = across_size(a, o), cb = across_size(b, o);
    if (ranges_meet(ra, rb)) {
      const int32_t v = std::min(ra.hi, rb.hi) - std::max(ra.lo, rb.lo) + 1;
      // Regions that share part of the line may overlap by at most one minimum character, and two
      // text regions may not overlap at all.
      if (v > static_cast<int32_t>(p) || (is_text_like(a) && is_text_like(b))) return false;
      const LBS_Region* x = is_text_like(a) ? b : a;
      const uint32_t s = is_text_like(a) ? ca : cb;
      // A small overlap is accepted for a small picture against medium text. With a minimum of 6
      // and a large text size of 48, the picture's sides must be under 24 and the text 13 to 23
      // across.
      return 2 * x->height < m && 2 * x->width < m && 2 * p < s && 2 * s < m;
    }
    // Anything more than five thirds of the largest character across is too big for a line: with a
    // maximum of 30, 50 passes and 51 does not.
    if (3 * ca > 5 * big || 3 * cb > 5 * big) return false;
    if (lbs_merge_nt_is_structured(ctx, a) || lbs_merge_nt_is_structured(ctx, b)) return false;
    // The ranges are known not to meet here, so one of the two differences is positive and the
    // subtraction cannot go negative. Directly adjacent regions have a gap of 1.
    const uint32_t gap = static_cast<uint32_t>(rb.lo > ra.hi ? rb.lo - ra.hi : ra.lo - rb.hi);
    const Range xa = across_range(a, o), xb = across_range(b, o);
    if (lbs_rgn_is_align_ok(a, b, o, static_cast<uint16_t>(ca / 3)) && within_two_thirds(ca, cb)) {
      const uint32_t diff = ca > cb ? ca - cb : cb - ca;
      if (diff <= 3 * p && ca >= gap) return true;
      if (3 * p / 2 >= gap && (range_within(xa, xb) || range_within(xb, xa))) return true;
    }
    // Very close regions need not be similar in size. It is enough that the other one fits within
    // the text's extent across the line, widened by half a minimum character on both sides, which
    // lets in small marks beside a line.
    if (gap < p || gap < std::min(ca, cb) / 8) {
      const int32_t half = static_cast<int32_t>(p / 2);
      auto widened = [half](Range r) { return Range{std::max(0, r.lo - half), r.hi + half}; };
      if (a->region_class == CLASS_TEXT && range_within(xb, widened(xa))) return true;
      if (b->region_class == CLASS_TEXT && range_within(xa, widened(xb))) return true;
    }
    if (attempt == 1 || (!a->parent && !b->parent)) return false;
    a = lbs_rgn_top(a);
    b = lbs_rgn_top(b);
  }
  return false;
}

// Tells whether a picture has a built structure, such as straight edges or a filled frame, that
// should keep it out of a text line. A group is structured as soon as one member is, and regions
// that are not pictures give false.
bool lbs_merge_nt_is_structured(LBS_Context* ctx, LBS_Region* r) {
  if (!is_picture(r)) return false;
  if (lbs_is_group_kind(r->kind)) {
    for (LBS_Region* m = lbs_as_group(r)->first_child; m; m = m->next)
      if (lbs_merge_nt_is_structured(ctx, m)) return true;
    return false;
  }
  if (r->kind != KIND_CC) return false;
  LBS_Component* cc = lbs_as_cc(r);
  const uint32_t p = ctx->min_char_size, big = ctx->max_char_size, m = ctx->large_text_size;
  // Two 16-bit sides cannot overflow this product: 65535 by 65535 is 4294836225, which still fits
  // in 32 bits. The zero test after it protects the divisions below.
  const uint32_t w = r->width, h = r->height, area = w * h;
  if (area == 0) return false;
  const uint32_t hi = std::max(w, h), lo = std::min(w, h);
  // Percentages used below: e is the long side over the short one, f is area_total and d is
  // pixel_count, both over the box. A 300 by 20 box has e = 1500, just short of the 1501 step.
  const uint32_t e = hi * 100 / lo;
  const uint32_t f = static_cast<uint32_t>(uint64_t{cc->area_total} * 100 / area);
  const uint32_t d = static_cast<uint32_t>(uint64_t{cc->pixel_count} * 100 / area);
  if (cc->cc_flags & CC_CELL_MARK) return true;
  if (2 * hi < m) return false;
  if (r->region_class == CLASS_PICTURE) {
    if (f > 92) return true;
    if (hi < 2 * p) return false;
    if ((e >= 1501 && f > 70) || (e >= 1001 && f > 80)) return true;
    // The edge count is asked for once the extra record exists. Without memory for it the
    // component counts as not structured.
    if (!ensure_extra(ctx, cc)) return false;
    return lbs_ec_straight_edge_count(ctx, cc) > 2;
  }
  LBS_CcExtra* extra = ensure_extra(ctx, cc);
  if (!extra) return false;
  if (extra->level_class == 2) {
    if (cc->inner_count > 2) return false;
    if ((ctx->option_flags & OPT_INVERTED) && f > 90) return true;
    if (f > 80 && cc->area_total <= p + cc->pixel_count) return false;
    if (e < 300) return false;
    if (f >= 21 && f <= 44) return lbs_ec_straight_edge_count(ctx, cc) != 0;
    // Reached with e of 300 or more. Just the narrow case, f from 56 to 99, one inner component
    // and e up to 349, goes on to the last test, where that inner component must contain another
    // one.
    if (f < 56 || f > 99 || cc->inner_count != 1 || e > 349) return true;
    return cc->inner_first && lbs_as_cc(cc->inner_first)->inner_first;
  }
  if (extra->level_class == 7) {
    if (e > 280) {
      if (f > 92) return true;
      for (const LBS_Region* g = extra->inner_grounds.head; g; g = g->next)
        if (g->region_class == CLASS_CONTAINER && g->kind == KIND_CC) {
          const LBS_CcExtra* ge = static_cast<const LBS_Component*>(g)->extra;
          if (ge && (ge->level_class == 4 || ge->level_class == 6)) return true;
        }
      return false;
    }
    if ((w > big || h > big) && lbs_ec_straight_edge_count(ctx, cc) > 2) return true;
    const uint32_t n = cc->speck_count + cc->inner_count;
    // Guards the division below. The next line compares the two areas first, because their
    // unsigned difference would wrap if pixel_count were the larger.
    if (n == 0) return false;
    return cc->area_total >= cc->pixel_count && (cc->area_total - cc->pixel_count) / n > 180 &&
           d < 40;
  }
  return false;
}

// A second pass over a wider set: text of fewer than two lines, text components and groups, and
// pictures. It merges pictures with pictures, then pictures into text lines, and last lets merged
// text take in its direct neighbours.
int32_t lbs_merge_non_text_post(LBS_Context* ctx, LBS_Ground* g, LBS_Component* level) {
  const uint32_t lh = large_char_limit(ctx);
  LBS_Region* chain = nullptr;
  uint32_t n = 0;
  for (LBS_Region* r = g->text_rgns.head; r; r = r->next) {
    uint16_t lines = 0;
    lbs_rgn_avg_line_gap(ctx, r, nullptr, r->orient, &lines, nullptr);
    // Regions with two or more lines stay out, since they are already blocks rather than pieces of
    // one line.
    if (lines < 2) push(chain, n, r);
  }
  for (LBS_Region* r = g->text_ccs.head; r; r = r->next) push(chain, n, r);
  for (LBS_Region* r = g->text_groups.head; r; r = r->next) push(chain, n, r);
  for (LBS_Region* r = g->nontext_ccs.head; r; r = r->next)
    if (is_picture(r) && !(r->width >= lh && r->height >= lh)) push(chain, n, r);
  if (!(ctx->option_flags & OPT_PARAGRAPH_FORM))
    for (LBS_Region* r = g->nontext_rgns.head; r; r = r->next)
      if (is_picture(r) && !(r->width >= lh && r->height >= lh)) {
        // The old direction is dropped so that find_neighbours can assign a new one from the
        // current surroundings.
        const int32_t code = lbs_rgn_set_orientation(ctx, g, r, ORIENT_NONE);
        if (code != LBS_OK) {
          lbs_rgn_clear_scratchptr(chain);
          return code;
        }
        push(chain, n, r);
      }
  if (n < 2) {
    lbs_rgn_clear_scratchptr(chain);
    return LBS_OK;
  }
  LBS_Region** array = make_array(ctx, g, chain, n);
  if (!array) return LBS_ERR_NO_MEMORY;
  find_neighbours(ctx, g, array, ctx->large_text_size);
  // Gives the candidate array back on the error exits after this point.
  auto fail = [ctx](int32_t code) {
    lbs_mem_free_from_end(ctx);
    return code;
  };

  if (!(ctx->option_flags & OPT_NO_NONTEXT_GROUPING)) {
    const int32_t code = merge_pictures(ctx, g, array);
    if (code != LBS_OK) return fail(code);
  }

  auto** kept = static_cast<LBS_Region**>(lbs_mem_alloc(ctx, 9 * sizeof(LBS_Region*)));
  if (!kept) return fail(LBS_ERR_NO_MEMORY);
  const uint32_t mc = ctx->min_char_size;
  for (LBS_Region** at = array + 1; *at; ++at) {
    LBS_Region* p = *at;
    // Groups emptied by the picture merges above are still in the array and must be skipped.
    if ((p->flags & FREE_PENDING) || !is_picture(p) || !(p->nbr_flags & 0x55)) continue;
    if (p->width <= mc && p->height <= mc) continue;
    const uint32_t d = lbs_rgn_self_pixel_density_100(lbs_rgn_top(p));
    const uint8_t o = p->orient & 6;
    // A very dense picture is skipped unless it is at least two and a half times as large across
    // the line as along it. At 40 wide and density 95, a height of 99 is skipped and 100 goes on.
    if (o == ORIENT_HORIZONTAL && 10u * p->height < 25u * p->width && d >= 91) continue;
    if (o == ORIENT_VERTICAL && 10u * p->width < 25u * p->height && d > 90) continue;
    const int32_t code = join_picture_line(ctx, g, p, level, kept);
    if (code != LBS_OK) {
      lbs_mem_free(ctx, kept, 9 * sizeof(LBS_Region*));
      return fail(code);
    }
  }
  lbs_mem_free(ctx, kept, 9 * sizeof(LBS_Region*));

  for (LBS_Region** at = array + 1; *at; ++at) {
    LBS_Region* c = *at;
    if (c->region_class != CLASS_TEXT || !c->parent || !(c->nbr_flags & 0x55)) continue;
    const bool horizontal = c->orient == ORIENT_HORIZONTAL;
    // Both links are read before the first join, so a merge with one neighbour does not change
    // which region is tried next.
    for (LBS_Region* x : {horizontal ? c->nbr_left : c->nbr_above,
                          horizontal ? c->nbr_right : c->nbr_below}) {
      const int32_t code = lbs_merge_join_text_neighbour(ctx, g, c, x, level);
      if (code != LBS_OK) return fail(code);
    }
  }
  lbs_ground_free_needed_freed_regions(ctx, g, 0);
  lbs_group_merge_childrengrp(ctx, &g->text_groups);
  lbs_group_merge_childrengrp(ctx, &g->nontext_rgns);
  lbs_mem_free_from_end(ctx);
  return LBS_OK;
}

// Merges x into c's line when they belong to different groups, the line statistics accept and
// align them, and no other region is in the way. Declining is not an error and returns LBS_OK.
int32_t lbs_merge_join_text_neighbour(LBS_Context* ctx, LBS_Ground* g, LBS_Region* c,
                                      LBS_Region* x, LBS_Component* level) {
  // Applies to classes other than text and picture: with a largest character of 30, neither side
  // may reach 66.
  const uint32_t limit = 22 * ctx->max_char_size / 10;
  if (!x || (x->region_class != CLASS_TEXT && x->region_class != CLASS_PICTURE &&
             (x->height >= limit || x->width >= limit))) {
    // The exits that do not merge clear the scratch chain, so nothing is left for the next overlap
    // check.
    lbs_rgn_clear_scratchptr_root(c);
    return LBS_OK;
  }
  uint16_t aligned = 0;
  if (lbs_rgn_top(c) != lbs_rgn_top(x) &&
      lbs_gll_is_statistic_ok_post(ctx, c, x, c->orient, &aligned) && aligned &&
      !lbs_pa_check_merge_overlap_others(ctx, g, c, x, level, nullptr))
    return lbs_group_merge_region(ctx, g, c, x, CLASS_TEXT);
  lbs_rgn_clear_scratchptr_root(c);
  return LBS_OK;
}

// Text and too-small regions keep the direction they came with. Starting at array + 1 steps over
// the leading null, which would otherwise end the loop at once.
void lbs_merge_assign_nt_dirs(LBS_Context* ctx, LBS_Region** array) {
  for (LBS_Region** at = array + 1; *at; ++at)
    if ((*at)->region_class != CLASS_TEXT && (*at)->region_class != CLASS_TOO_SMALL)
      lbs_rgn_assign_text_dir(ctx, *at, false, nullptr);
}

void* lbs_merge_alloc_extra(LBS_Context* ctx) {
  // Rounded up to a multiple of 8, so 20 would become 24, and the comparison with arena_left uses
  // the rounded size.
  const uint64_t size = (sizeof(LBS_CcExtra) + 7) & ~uint64_t{7};
  if (size <= ctx->arena_left) return lbs_mem_alloc(ctx, size);
  return lbs_mem_alloc_try_harder(ctx, size);
}
