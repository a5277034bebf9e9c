// Small regions that interrupt a paragraph (a word, a symbol, a small
// picture) merged with the paragraph pieces around them into one paragraph.
#include <algorithm>
#include <cstdlib>

#include "tqd/layout/lbs_surrounded.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_merge_nontext.h"
#include "tqd/layout/lbs_nearest.h"
#include "tqd/layout/lbs_paragraphs.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"
#include "tqd/layout/lbs_segment_merge.h"
#include "tqd/layout/lbs_sort.h"

namespace {

// Parent links are followed to the root, so a region that was merged earlier stands for the
// paragraph that now holds it. A null pointer gives null, which lets callers pass missing
// neighbours straight in.
LBS_Region* top(LBS_Region* r) {
  while (r && r->parent) r = r->parent;
  return r;
}

LBS_Paragraph* as_para(LBS_Region* r) {
  return r && r->kind == KIND_PARAGRAPH ? static_cast<LBS_Paragraph*>(r) : nullptr;
}

// A region's ranges along and across the lines of orientation o.
struct Frame {
  // Both ends are inclusive and held signed, so the difference of two frames can go negative when
  // the regions overlap. The callers use that sign to reject overlaps.
  int32_t a0, a1, c0, c1;
  Frame(const LBS_Region* r, uint8_t o) {
    const bool horizontal = o == ORIENT_HORIZONTAL;
    a0 = horizontal ? r->x0 : r->y0;
    a1 = horizontal ? r->x1 : r->y1;
    c0 = horizontal ? r->y0 : r->x0;
    c1 = horizontal ? r->y1 : r->x1;
  }
  // Takes the extents the paragraph already keeps along and across its own lines, so no
  // orientation is needed here.
  explicit Frame(const LBS_Paragraph* p)
      : a0(p->along0), a1(p->along1), c0(p->across0), c1(p->across1) {}
  int32_t along() const { return a1 + 1 - a0; }
  int32_t across() const { return c1 + 1 - c0; }
};

bool within(int32_t lo, int32_t hi, int32_t outer_lo, int32_t outer_hi) {
  return lo >= outer_lo && hi <= outer_hi;
}

// The two paragraphs around s, with s's frame in their orientation.
bool paragraph_pair(LBS_Region* s, LBS_Region* p, LBS_Region* q, LBS_Paragraph** pp,
                    LBS_Paragraph** qq) {
  *pp = as_para(top(p));
  *qq = as_para(top(q));
  // Both out pointers are written even when the result is false and may then be null. Callers read
  // them only after true.
  return s && *pp && *qq && (*pp)->orient == (*qq)->orient;
}

// Puts the links, flags and main distances in a fresh state before lbs_find_line_group_neighbours
// fills them. The rules need it as well as the array entries, because both go into that search.
void clear_neighbours(LBS_Region* r) {
  r->nbr_left = r->nbr_above = r->nbr_right = r->nbr_below = nullptr;
  r->nbr_flags = 0;
  r->nbr_dist_left = r->nbr_dist_right = r->nbr_dist_below = r->nbr_dist_above = 0x7FFF;
  r->nbr_dist2_left = r->nbr_dist2_right = r->nbr_dist2_below = 0;
}

bool picture_class(const LBS_Region* r) {
  return r->region_class == CLASS_PICTURE || r->region_class == CLASS_STRUCTURED;
}

// The merge steps for one interrupting region. They share the ground, the level whose other
// regions may block a merge, and the smallest character size as the unit of tolerance. Each merge
// follows the same order: check, fold in the chain that the check left on the root's scratch, then
// merge the region itself. A refused check is followed by clearing that chain.
struct Surrounded {
  LBS_Context* ctx;
  LBS_Ground* g;
  LBS_Region* level;
  // The context's min_char_size as a signed number, because it is compared with gaps that can be
  // negative.
  int32_t p;

  // Callers read 0 as free to merge. Argument order matters: the chain left behind is looked for
  // at the root of the first argument.
  int32_t check(LBS_Region* a, LBS_Region* b) {
    return lbs_pa_check_merge_overlap_others(ctx, g, a, b, lbs_as_cc(level), nullptr);
  }
  // s and then q into p's top; 1 or the failure of a merge.
  int32_t merge_pair(LBS_Region* pr, LBS_Region* s, LBS_Region* q) {
    // A refusal by other regions is a normal outcome, so the chain is cleared and LBS_OK returned.
    // The caller's loop then goes on.
    if (check(s, pr) != 0) {
      lbs_rgn_clear_scratchptr_root(s);
      return LBS_OK;
    }
    return merge_into(pr, s, q);
  }
  // Expects that check(s, pr) has just returned 0, since it uses the chain from that call without
  // testing again.
  int32_t merge_into(LBS_Region* pr, LBS_Region* s, LBS_Region* q) {
    // The chain must go in before s does: once s has a parent, top(s) is the paragraph and no
    // longer the region that carries the chain.
    int32_t code = lbs_merge_chain_into_para(ctx, g, top(pr), top(s));
    if (code == LBS_OK) code = lbs_pa_merge_para_rgn(ctx, g, top(pr), s);
    if (code != LBS_OK) return code;
    // Tested only now, against the s that has just joined the paragraph. If q is refused, s stays
    // merged and only q's chain is cleared.
    if (check(q, s) == 0) {
      code = lbs_merge_chain_into_para(ctx, g, top(pr), top(q));
      if (code == LBS_OK) code = lbs_pa_merge_para_rgn(ctx, g, top(pr), q);
    } else {
      lbs_rgn_clear_scratchptr_root(q);
    }
    return code;
  }

  // The three-paragraph case for s; 1 or the failure of a merge.
  int32_t three(LBS_Region* s, LBS_Region* lf, LBS_Region* rt, LBS_Region* ab, LBS_Region* be) {
    // r1 and r2 are the pieces on opposite sides of s, and r3 is the piece on one of the remaining
    // sides. Left and right are tried first, above and below only if those are missing or already
    // share a root.
    LBS_Region *r1 = nullptr, *r2 = nullptr, *r3 = nullptr;
    if (lf && rt && top(lf) != top(rt)) {
      r1 = top(lf);
      r2 = top(rt);
      r3 = ab && !ab->parent ? ab : be && !be->parent ? be : nullptr;
    } else if (ab && be && top(ab) != top(be)) {
      r1 = top(ab);
      r2 = top(be);
      r3 = lf && !top(lf)->parent ? top(lf) : rt ? top(rt) : nullptr;
    }
    LBS_Paragraph* p1 = as_para(r1);
    LBS_Paragraph* p2 = as_para(r2);
    LBS_Paragraph* p3 = as_para(r3);
    if (!p1 || !p2 || !p3 || p1->orient != p2->orient || p1->orient != p3->orient) return LBS_OK;
    const uint8_t o = p1->orient;
    if (o != ORIENT_HORIZONTAL && o != ORIENT_VERTICAL) return LBS_OK;
    // The third paragraph must be at least one largest character long in the line direction,
    // otherwise it is too short to count as the neighbouring lines.
    const uint32_t l = ctx->max_char_size;
    if ((o == ORIENT_HORIZONTAL ? p3->width : p3->height) < l) return LBS_OK;
    const Frame f(s, o), f1(p1), f2(p2), f3(p3);
    const int32_t two_p = 2 * p;
    // Measures from whichever side of s the third paragraph lies on. With s across 40..60 and p3
    // at 68..120 the gap is 8. With p3 at 50..120 the second branch gives 40 - 120 = -80, and the
    // negative value rejects the overlap.
    const int32_t gap3 = f3.c0 > f.c1 ? f3.c0 - f.c1 : f.c0 - f3.c1;
    for (int32_t gap : {f.a0 - f1.a1, f2.a0 - f.a1, gap3})
      if (gap < 0 || gap > two_p) return LBS_OK;
    // A quarter of the smallest character is the slack by which s may stick out of p1 and p2
    // across the lines, and out of p3 along them.
    const int32_t q = p / 4;
    if (!within(f.c0, f.c1, std::max(f1.c0 - q, 0), f1.c1 + q) ||
        !within(f.c0, f.c1, std::max(f2.c0 - q, 0), f2.c1 + q) ||
        !within(f.a0, f.a1, std::max(f3.a0 - q, 0), f3.a1 + q))
      return LBS_OK;
    if (!lbs_merge_similar_size(ctx, lbs_pa_avg_line_height(ctx, p1), lbs_pa_avg_line_height(ctx, p2)))
      return LBS_OK;
    // The across extents must add up like a block with s filling a notch. If p3 runs past both p1
    // and p2, s must be about as thick as p1. If only one side piece is tall enough to contain p3,
    // that piece must match s plus p3 and the other must match s. If both contain p3, s plus p3
    // must match p1: with p = 10, 30 + 60 against 95 differs by 5 and passes.
    const int32_t sz = f.across(), s1 = f1.across(), s2 = f2.across(), s3 = f3.across();
    bool sizes;
    if (within(f1.a0, f1.a1, f3.a0, f3.a1) && within(f2.a0, f2.a1, f3.a0, f3.a1)) {
      sizes = std::abs(s1 - sz) <= p;
    } else if (!within(f3.c0, f3.c1, f1.c0, f1.c1)) {
      sizes = within(f1.c0, f1.c1, f2.c0, f2.c1) && within(f3.c0, f3.c1, f2.c0, f2.c1) &&
              within(f.a0, f.a1, f3.a0, f3.a1) && within(f1.a0, f1.a1, f3.a0, f3.a1) &&
              std::abs(sz - s1) <= p && std::abs(sz + s3 - s2) <= p;
    } else if (!within(f3.c0, f3.c1, f2.c0, f2.c1)) {
      sizes = within(f2.c0, f2.c1, f1.c0, f1.c1) && within(f.a0, f.a1, f3.a0, f3.a1) &&
              within(f2.a0, f2.a1, f3.a0, f3.a1) && std::abs(sz - s2) <= p &&
              std::abs(s3 + sz - s1) <= p;
    } else {
      sizes = std::abs(sz + s3 - s1) <= p;
    }
    if (!sizes) return LBS_OK;

    // A refusal here does not end the work, because p3 may still be joined to p1 below.
    if (check(s, p1) != 0) {
      lbs_rgn_clear_scratchptr_root(s);
    } else {
      const int32_t code = merge_into(p1, s, p2);
      if (code != LBS_OK) return code;
    }
    // The merges above can already have taken p3 in as a member of a chain, and it must not be
    // merged twice.
    if (p3->parent) return LBS_OK;
    LBS_Region* target = top(p1);
    const LBS_Paragraph* tp = as_para(target);
    // This is the whole across extent of the merged paragraph, compared below with one average
    // line of p3. The two match when the merged row is about one line thick.
    const uint32_t t = tp ? static_cast<uint32_t>(Frame(tp).across()) : 0;
    const uint32_t h3 = lbs_pa_avg_line_height(ctx, p3);
    const uint32_t up = static_cast<uint32_t>(p);
    int32_t code = LBS_OK;
    // The scratch test comes after check on purpose: it demands that the check left no further
    // regions on the target's chain, so p3 joins alone or not at all.
    if (h3 >= up && t >= up && lbs_merge_similar_size(ctx, t, h3) && check(p1, p3) == 0 &&
        !target->scratch)
      code = lbs_pa_merge_para_rgn(ctx, g, target, p3);
    lbs_rgn_clear_scratchptr_root(p1);
    return code;
  }
};

}  // namespace

// Sizes below the smallest character do not compare. Otherwise a small absolute difference or a
// ratio above three quarters is enough. With p = 10, 16 and 25 pass by difference (9 <= 10 and 16
// > 15), while 12 and 15 pass by ratio (12 > 11 and 15 > 9).
bool lbs_merge_similar_size(LBS_Context* ctx, uint32_t a, uint32_t b) {
  const uint32_t p = ctx->min_char_size;
  if (a < p || b < p) return false;
  const uint32_t d = a > b ? a - b : b - a;
  return (d <= p && std::min(a, b) > ((3 * p) >> 1)) || (a > ((3 * b) >> 2) && b > ((3 * a) >> 2));
}

// Tests whether s lies between two paragraphs stacked across their lines, with p before s and q
// after it. Swapped arguments give negative gaps and therefore false.
bool lbs_merge_between_across(LBS_Context* ctx, LBS_Region* s, LBS_Region* p, LBS_Region* q) {
  LBS_Paragraph *pp, *qq;
  if (!paragraph_pair(s, p, q, &pp, &qq)) return false;
  const int32_t m = static_cast<int32_t>(ctx->min_char_size), half = m >> 1;
  const Frame f(s, pp->orient), fp(pp), fq(qq);
  // Coordinates are inclusive, so directly adjacent boxes have a gap of 1 and a gap of 0 means one
  // shared row or column. Each gap must stay below one smallest character.
  const int32_t gap1 = f.c0 - fp.c1, gap2 = fq.c0 - f.c1;
  if (gap1 < 0 || gap1 >= m || gap2 < 0 || gap2 >= m) return false;
  if (fp.along() < f.along() || fq.along() < f.along()) return false;
  if (!lbs_merge_similar_size(ctx, lbs_pa_avg_line_height(ctx, pp), lbs_pa_avg_line_height(ctx, qq)))
    return false;
  // The paragraphs must start and end within one character of each other, and s may stick out of
  // either by half a character at most.
  if (std::abs(fp.a0 - fq.a0) > m || std::abs(fp.a1 - fq.a1) > m) return false;
  return fp.a0 <= f.a0 + half && fq.a0 <= f.a0 + half && f.a1 <= fp.a1 + half &&
         f.a1 <= fq.a1 + half;
}

// The same test with the axes exchanged: p, s and q follow each other in the line direction, and
// the across extents have to agree.
bool lbs_merge_between_along(LBS_Context* ctx, LBS_Region* s, LBS_Region* p, LBS_Region* q) {
  LBS_Paragraph *pp, *qq;
  if (!paragraph_pair(s, p, q, &pp, &qq)) return false;
  const int32_t m = static_cast<int32_t>(ctx->min_char_size), half = m >> 1;
  const Frame f(s, pp->orient), fp(pp), fq(qq);
  const int32_t gap1 = f.a0 - fp.a1, gap2 = fq.a0 - f.a1;
  if (gap1 < 0 || gap1 >= m || gap2 < 0 || gap2 >= m) return false;
  if (fp.across() < f.across() || fq.across() < f.across()) return false;
  if (!lbs_merge_similar_size(ctx, lbs_pa_avg_line_height(ctx, pp), lbs_pa_avg_line_height(ctx, qq)))
    return false;
  if (std::abs(fp.c0 - fq.c0) > m || std::abs(fp.c1 - fq.c1) > m) return false;
  return fp.c0 <= f.c0 + half && fq.c0 <= f.c0 + half && f.c1 <= fp.c1 + half &&
         f.c1 <= fq.c1 + half;
}

// Merges the regions hanging on chain_root's scratch, but not chain_root itself. After a failure
// the walk goes on without merging, so that no scratch link of the chain is left set.
int32_t lbs_merge_chain_into_para(LBS_Context* ctx, LBS_Ground* g, LBS_Region* paragraph,
                                  LBS_Region* chain_root) {
  int32_t code = LBS_OK;
  LBS_Region* m = chain_root->scratch;
  chain_root->scratch = nullptr;
  while (m) {
    LBS_Region* next = m->scratch;
    m->scratch = nullptr;
    // A member that has gained a parent meanwhile already belongs to a paragraph and is only
    // unlinked.
    if (code == LBS_OK && !m->parent) code = lbs_pa_merge_para_rgn(ctx, g, paragraph, m);
    m = next;
  }
  return code;
}

int32_t lbs_merge_surrounded_rgns(LBS_Context* ctx, LBS_Ground* g, LBS_Component* level) {
  uint32_t paragraphs = 0;
  for (LBS_Region* r = g->text_rgns.head; r; r = r->next) ++paragraphs;
  // Fewer than three paragraphs on the ground, or no other region that could be the interruption,
  // ends the work before anything is allocated.
  if (paragraphs < 3) return LBS_OK;
  uint32_t others = 0;
  for (const LBS_RegionList* list : {&g->text_ccs, &g->text_groups})
    for (LBS_Region* r = list->head; r; r = r->next) ++others;
  for (const LBS_RegionList* list : {&g->nontext_ccs, &g->nontext_rgns})
    for (LBS_Region* r = list->head; r; r = r->next) others += picture_class(r);
  if (others == 0) return LBS_OK;

  const uint32_t n = paragraphs + others;
  // Two extra entries leave room for a null at each end. The sort and the neighbour search get no
  // count, so the closing null has to mark where the array stops.
  auto** array = static_cast<LBS_Region**>(lbs_mem_alloc_from_end(ctx, (n + 2) * sizeof(LBS_Region*)));
  if (!array) return -6;
  uint32_t k = 0;
  array[k++] = nullptr;
  for (const LBS_RegionList* list : {&g->text_rgns, &g->text_ccs, &g->text_groups})
    for (LBS_Region* r = list->head; r; r = r->next) array[k++] = r;
  for (const LBS_RegionList* list : {&g->nontext_ccs, &g->nontext_rgns})
    for (LBS_Region* r = list->head; r; r = r->next)
      if (picture_class(r)) array[k++] = r;
  array[k] = nullptr;
  LBS_RegionList no_rules{};
  // Without a classifier record there are no rules, and an empty list stands in so that the loops
  // and the search need no special case.
  LBS_RegionList* hrules = g->clfy ? &g->clfy->hrules : &no_rules;
  LBS_RegionList* vrules = g->clfy ? &g->clfy->vrules : &no_rules;
  for (uint32_t i = 1; i < k; ++i) clear_neighbours(array[i]);
  for (const LBS_RegionList* list : {hrules, vrules})
    for (LBS_Region* r = list->head; r; r = r->next) clear_neighbours(r);
  if (n > 99)
    lbs_region_radix_sort_array_yx(ctx, array + 1);
  else
    lbs_region_insert_sort_array_yx(ctx, array + 1);
  const auto two_p = static_cast<uint16_t>(2 * ctx->min_char_size);
  lbs_find_line_group_neighbours(ctx, array + 1, two_p, two_p, hrules, vrules);

  Surrounded work{ctx, g, level, static_cast<int32_t>(ctx->min_char_size)};
  int32_t code = LBS_OK;
  for (uint32_t i = 1; i < k && code == LBS_OK; ++i) {
    LBS_Region* s = array[i];
    // Skips regions for which the search set none of these flag bits, and regions that an earlier
    // turn of this loop has already merged.
    if ((s->nbr_flags & 0x55) == 0 || s->parent) continue;
    // A paragraph with more than one child is a text block of its own and not an interruption. For
    // other kinds, structured content rules the region out.
    if (s->kind == KIND_PARAGRAPH ? lbs_as_group(s)->child_count > 1
                                  : lbs_merge_nt_is_structured(ctx, s))
      continue;
    // The neighbour links still name the regions as they were before the loop, so each is resolved
    // to its present root.
    LBS_Region* lf = top(s->nbr_left);
    LBS_Region* rt = top(s->nbr_right);
    LBS_Region* ab = top(s->nbr_above);
    LBS_Region* be = top(s->nbr_below);
    if (!(lf && rt) && !(ab && be)) continue;
    // Left and right neighbours lie across the lines of vertical text but along the lines of
    // horizontal text, hence the two different tests. For above and below the pairing is reversed.
    if (lf && rt && lf != rt &&
        ((lf->orient == ORIENT_VERTICAL && rt->orient == ORIENT_VERTICAL &&
          lbs_merge_between_across(ctx, s, lf, rt)) ||
         (lf->orient == ORIENT_HORIZONTAL && rt->orient == ORIENT_HORIZONTAL &&
          lbs_merge_between_along(ctx, s, lf, rt))))
      code = work.merge_pair(lf, s, rt);
    if (code != LBS_OK) break;
    // The merge just made can have given these regions a parent, so the roots are looked up again
    // before they are compared.
    ab = top(ab);
    be = top(be);
    if (ab && be && ab != be &&
        ((ab->orient == ORIENT_HORIZONTAL && be->orient == ORIENT_HORIZONTAL &&
          lbs_merge_between_across(ctx, s, ab, be)) ||
         (ab->orient == ORIENT_VERTICAL && be->orient == ORIENT_VERTICAL &&
          lbs_merge_between_along(ctx, s, ab, be))))
      code = work.merge_pair(ab, s, be);
    if (code != LBS_OK) break;
    code = work.three(s, top(lf), top(rt), top(ab), top(be));
  }
  // Both breaks and the normal end of the loop arrive here, so the array is released on failure as
  // well.
  lbs_mem_free_from_end(ctx);
  lbs_ground_free_needed_freed_regions(ctx, g, 0);
  return code;
}
