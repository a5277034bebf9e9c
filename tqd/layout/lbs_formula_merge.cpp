// Formula grouping and split-line merges of the segment pass: a fraction bar
// joined with its numerator, denominator and side text; a formula-like
// group or small paragraph merged into the paragraph above or below it; a
// broken short line merged with its side fragment into the paragraph it spans.
#include <cstdlib>

#include "tqd/layout/lbs_formula_merge.h"
#include "tqd/layout/lbs_groups.h"
#include "tqd/layout/lbs_paragraphs.h"
#include "tqd/layout/lbs_projections.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"
#include "tqd/layout/lbs_segment_merge.h"
#include "tqd/layout/lbs_segment_tests.h"
#include "tqd/layout/lbs_merge_geometry.h"

using namespace lbs_merge;

namespace {

// Strips the other bits of `orient` where a region may carry more than its direction; a masked
// value of 0 means no direction is set yet.
constexpr uint8_t kOrientMask = ORIENT_HORIZONTAL | ORIENT_VERTICAL;

// Accepts null and answers false for it, so neighbour pointers can be passed unchecked. `pending`
// below dereferences its argument, so its callers test for null first.
bool free_text(const LBS_Region* r) {
  return r && r->region_class == CLASS_TEXT && !(r->flags & FREE_PENDING);
}

bool pending(const LBS_Region* r) { return (r->flags & FREE_PENDING) != 0; }

// Extents in a frame: x along when `x_along`.
int32_t along_extent(const LBS_Region* r, bool x_along) { return x_along ? r->width : r->height; }
int32_t across_extent(const LBS_Region* r, bool x_along) { return x_along ? r->height : r->width; }
int32_t along0(const LBS_Region* r, bool x_along) { return x_along ? r->x0 : r->y0; }
int32_t along1(const LBS_Region* r, bool x_along) { return x_along ? r->x1 : r->y1; }
int32_t across0(const LBS_Region* r, bool x_along) { return x_along ? r->y0 : r->x0; }
int32_t across1(const LBS_Region* r, bool x_along) { return x_along ? r->y1 : r->x1; }

int32_t along_overlap(const LBS_Region* a, const LBS_Region* b, bool x_along) {
  return std::min(along1(a, x_along), along1(b, x_along)) -
         std::max(along0(a, x_along), along0(b, x_along)) + 1;
}

// Difference between the offsets at the two ends, 0 when one span sits centred in the other:
// 10..50 within 0..58 has offsets 10 and 8, giving 2. Because the offsets are absolute, two
// equally long spans shifted against each other also give 0.
int32_t centring(const LBS_Region* x, const LBS_Region* y, bool x_along) {
  return std::abs(std::abs(along0(x, x_along) - along0(y, x_along)) -
                  std::abs(along1(x, x_along) - along1(y, x_along)));
}

// Along length of a top: the sum of a paragraph's line lengths, else the
// extent along the text's own direction.
int32_t top_along_length(LBS_Region* r) {
  LBS_Region* top = lbs_rgn_top(r);
  if (top->kind == KIND_PARAGRAPH) {
    int32_t sum = 0;
    // Summing the lines makes a wrapped text count at its unwrapped length, so two lines of 50
    // measure 100 although the box is only 50 long.
    for (const LBS_Region* l = as_para(top)->first_child; l; l = l->next) {
      const auto* line = static_cast<const LBS_TextLine*>(l);
      sum += int32_t{line->along1} - line->along0 + 1;
    }
    return sum;
  }
  return top->orient == ORIENT_VERTICAL ? top->height : top->width;
}

uint32_t pixel_count_of(const LBS_Region* r) { return lbs_rgn_self_pixel_count(r); }

}  // namespace

// Adds to the caller's sums without resetting them, so one pair can collect several groups; both
// must be initialised first. The differences are cast to unsigned, which relies on the members
// lying inside the box of `r`.
void lbs_pmu_sum_child_offsets(const LBS_Context* ctx, const LBS_Region* r, uint32_t* top_sum,
                               uint32_t* bottom_sum) {
  if (!lbs_is_group_kind(r->kind)) return;
  const bool x_along = r->orient == ORIENT_HORIZONTAL;
  const int32_t a0 = across0(r, x_along), a1 = across1(r, x_along);
  const int64_t half = ctx->min_char_size / 2;
  for (const LBS_Region* c = static_cast<const LBS_Group*>(r)->first_child; c; c = c->next) {
    // White is box area minus ink. Members that nearly fill their box, such as solid bars or dots,
    // are skipped because their offset says nothing about raised or lowered characters. In a group
    // spanning 100..139, a member at 110..129 adds 10 to each sum.
    const int64_t white = int64_t{c->width} * c->height - pixel_count_of(c);
    if (white <= half) continue;
    *top_sum += static_cast<uint32_t>(across0(c, x_along) - a0);
    *bottom_sum += static_cast<uint32_t>(a1 - across1(c, x_along));
  }
}

// Treats rule `r` as a fraction bar: geometry tests first, then merging of both texts, the side
// texts and finally a host paragraph. A rejected candidate also returns LBS_OK, so the result
// reports only failures, not whether anything was merged. `work` is caller-supplied space for
// `limit` pointers.
int32_t lbs_pmu_group_math_formla(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* r,
                                  LBS_Component* level, LBS_Region** work, uint32_t limit) {
  if (r->region_class != CLASS_HRULE && r->region_class != CLASS_VRULE) return LBS_OK;
  const int32_t m = static_cast<int32_t>(ctx->min_char_size);
  const int32_t mc = static_cast<int32_t>(ctx->max_char_size);
  const bool x_along = r->region_class == CLASS_HRULE;
  const uint8_t orient = x_along ? ORIENT_HORIZONTAL : ORIENT_VERTICAL;
  // Direction codes for the gap calls: 2 goes with x and 4 with y, so they swap with the bar's
  // direction.
  const uint8_t along_d = x_along ? 2 : 4, across_d = x_along ? 4 : 2;
  LBS_Region* n1 = x_along ? r->nbr_above : r->nbr_left;
  LBS_Region* n2 = x_along ? r->nbr_below : r->nbr_right;
  LBS_Region* s1 = x_along ? r->nbr_left : r->nbr_above;
  LBS_Region* s2 = x_along ? r->nbr_right : r->nbr_below;

  const int32_t l = along_extent(r, x_along);
  // With m = 10 and mc = 40, a bar may be at most 10 thick and must be 20 to 200 long.
  if (across_extent(r, x_along) > m || l < 2 * m || l > 5 * mc) return LBS_OK;
  if (!free_text(n1) || !free_text(n2)) return LBS_OK;
  if (lbs_pmu_root_gap(r, n1, across_d) < 0 || lbs_pmu_root_gap(r, n2, across_d) < 0) return LBS_OK;
  // A side text must share part of the bar's across range and start within 4 * m of its end. At
  // least one side has to pass, so a rule with text only above and below is left alone.
  auto side_ok = [&](LBS_Region* s) {
    if (!s || pending(s)) return false;
    if (s->region_class != CLASS_TEXT && s->region_class != CLASS_TOO_SMALL) return false;
    if (!(across0(s, x_along) <= across1(r, x_along) && across0(r, x_along) <= across1(s, x_along)))
      return false;
    const int32_t gap = lbs_pmu_root_gap(r, s, along_d);
    return gap >= 0 && gap <= 4 * m;
  };
  if (!side_ok(s1)) s1 = nullptr;
  if (!side_ok(s2)) s2 = nullptr;
  if (!s1 && !s2) return LBS_OK;
  for (LBS_Region* n : {n1, n2}) {
    if (n->kind == KIND_PARAGRAPH &&
        (across_extent(n, x_along) > 6 * m || as_para(n)->child_count >= 9))
      return LBS_OK;
    // A text longer than one large character may exceed the bar by 3 * m / 2 at most: with m = 10,
    // a bar of 60 allows 75.
    if (along_extent(n, x_along) > mc && top_along_length(n) > l + 3 * m / 2) return LBS_OK;
    if (lbs_pmu_root_gap(r, n, across_d) > 3 * m / 2) return LBS_OK;
  }
  // The smallest of the three values decides, so one well-centred pair is enough, for instance two
  // texts centred on each other over an uneven bar.
  if (std::min({centring(r, n1, x_along), centring(r, n2, x_along), centring(n1, n2, x_along)}) > m)
    return LBS_OK;
  if (std::abs(across_extent(n1, x_along) - across_extent(n2, x_along)) > 2 * m) return LBS_OK;
  if (along_overlap(n1, n2, x_along) <= 0) return LBS_OK;
  if (!(l <= 3 * along_overlap(r, n2, x_along) || l <= 3 * along_overlap(r, n1, x_along)))
    return LBS_OK;

  if (lbs_pa_check_merge_overlap_others(ctx, ground, r, n1, level, nullptr) != 0) return LBS_OK;
  // The overlap check leaves the regions a merge would sweep in chained through `scratch` from the
  // top of `r`. They are copied to `work` because the check against `n2` needs that chain for
  // itself. One slot stays unused: a limit of 4 holds 3 regions, and a longer chain abandons the
  // grouping.
  uint32_t stored = 0;
  for (LBS_Region* c = lbs_rgn_top(r)->scratch; c; c = c->scratch) {
    if (stored + 1 >= limit) {
      lbs_rgn_clear_scratchptr_root(r);
      return LBS_OK;
    }
    work[stored++] = c;
  }
  lbs_rgn_clear_scratchptr_root(r);
  for (uint32_t i = 0; i < stored; ++i) {
    const int32_t code = lbs_rgn_set_orientation(ctx, ground, work[i], orient);
    if (code != LBS_OK) return code;
  }
  if (lbs_pa_check_merge_overlap_others(ctx, ground, r, n2, level, nullptr) != 0) return LBS_OK;
  int32_t code = LBS_OK;
  // This walks the chain of the `n2` check, which must stay linked until the merge with `n2` is
  // done and is cleared only after it.
  for (LBS_Region* c = lbs_rgn_top(r)->scratch; c && code == LBS_OK; c = c->scratch)
    code = lbs_rgn_set_orientation(ctx, ground, c, orient);
  for (LBS_Region* x : {r, n2, n1})
    if (code == LBS_OK) code = lbs_rgn_set_orientation(ctx, ground, x, orient);
  if (code == LBS_OK) code = lbs_group_merge_region(ctx, ground, r, n2, CLASS_TEXT);
  lbs_rgn_clear_scratchptr_root(r);
  if (code == LBS_OK) code = lbs_group_merge_region(ctx, ground, r, n1, CLASS_TEXT);
  // The chain saved for `n1` is gone by now, so its regions are merged explicitly, last one first.
  // Those that gained a parent in the merges above are already grouped and are skipped.
  for (uint32_t i = stored; i > 0 && code == LBS_OK; --i)
    if (!work[i - 1]->parent) code = lbs_group_merge_region(ctx, ground, r, work[i - 1], CLASS_TEXT);
  if (code != LBS_OK) return code;

  const int32_t n_across = across_extent(n1, x_along) + across_extent(n2, x_along);
  for (LBS_Region* s : {s1, s2}) {
    if (!s || across_extent(s, x_along) >= 3 * n_across) continue;
    LBS_Region* first = x_along ? s->nbr_above : s->nbr_left;
    LBS_Region* second = x_along ? s->nbr_below : s->nbr_right;
    // Small text directly across from the side text is joined to it first, so that both enter the
    // formula together. The comparison keeps a region that is neighbour on both sides from being
    // handled twice.
    for (LBS_Region* x : {first, second == first ? nullptr : second}) {
      if (!free_text(x) || lbs_pmu_root_gap(s, x, across_d) > m ||
          across_extent(x, x_along) > 3 * m / 2)
        continue;
      if (lbs_pa_check_merge_overlap_others(ctx, ground, s, x, level, nullptr) == 0) {
        code = lbs_rgn_set_orientation(ctx, ground, s, orient);
        if (code == LBS_OK) code = lbs_group_merge_region(ctx, ground, s, x, CLASS_TEXT);
      }
      lbs_rgn_clear_scratchptr_root(s);
      if (code != LBS_OK) return code;
    }
    if (lbs_pa_check_merge_overlap_others(ctx, ground, r, s, level, nullptr) != 0) return LBS_OK;
    // Stricter than the 4 * m that qualified the side: with m = 10, a side text 25 away supports
    // the bar as a fraction but stays outside the group.
    if (lbs_pmu_root_gap(r, s, along_d) < 2 * m) {
      code = lbs_group_merge_region(ctx, ground, r, s, CLASS_TEXT);
      lbs_rgn_clear_scratchptr_root(r);
      if (code != LBS_OK) return code;
    } else {
      lbs_rgn_clear_scratchptr_root(r);
    }
  }

  // The outer neighbours are raised to their tops, since a paragraph and not one of its parts has
  // to take the formula. If both lead to the same top, it is tried once.
  LBS_Region* beyond1 = x_along ? n1->nbr_above : n1->nbr_left;
  LBS_Region* beyond2 = x_along ? n2->nbr_below : n2->nbr_right;
  if (beyond1) beyond1 = lbs_rgn_top(beyond1);
  if (beyond2) beyond2 = lbs_rgn_top(beyond2);
  for (LBS_Region* host : {beyond1, beyond2 == beyond1 ? nullptr : beyond2}) {
    if (!host || host->kind != KIND_PARAGRAPH || pending(host)) continue;
    if (!(host->width > 2 * mc || host->height > 2 * mc)) continue;
    const int32_t h = static_cast<int32_t>(lbs_pa_avg_line_height(ctx, as_para(host)));
    // The allowed distance grows with the host's line height: m = 10 and lines of 30 accept gaps
    // below 35. The first host that passes takes the formula and ends the search.
    if (lbs_pmu_root_gap(host, r, across_d) >= m / 2 + h) continue;
    if (lbs_pa_check_merge_overlap_others(ctx, ground, host, r, level, nullptr) != 0) continue;
    code = lbs_rgn_set_orientation(ctx, ground, host, orient);
    if (code == LBS_OK) code = lbs_pa_merge_core(ctx, ground, r, host);
    lbs_rgn_clear_scratchptr_root(r);
    return code;
  }
  return LBS_OK;
}

// Recognises a formula by members standing off both edges of their line, then merges it into the
// paragraph before it or, failing that, after it. At most one merge happens per call.
int32_t lbs_pmu_merge_math_formla(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* r,
                                  LBS_Component* level) {
  if (r->kind == KIND_CC || (r->orient & kOrientMask) == 0) return LBS_OK;
  if (r->kind != KIND_GROUP && r->kind != KIND_PARAGRAPH) return LBS_OK;
  const int32_t m = static_cast<int32_t>(ctx->min_char_size);
  const int32_t mc = static_cast<int32_t>(ctx->max_char_size);
  const bool x_along = (r->orient & kOrientMask) == ORIENT_HORIZONTAL;
  const uint8_t across_d = x_along ? 4 : 2;
  // A is the size of one line across the text, L the length along it. For a paragraph A is the
  // average line height, so stacked lines don't make it look tall.
  int32_t A, L;
  if (r->kind == KIND_GROUP) {
    A = across_extent(r, x_along);
    L = along_extent(r, x_along);
  } else {
    A = static_cast<int32_t>(lbs_pa_avg_line_height(ctx, as_para(r)));
    L = along_extent(r, x_along);
  }
  if (A > L || A < 2 * m || L < 5 * m) return LBS_OK;
  uint32_t top = 0, bottom = 0;
  if (r->kind == KIND_GROUP) {
    if (as_group(r)->child_count < 3) return LBS_OK;
    lbs_pmu_sum_child_offsets(ctx, r, &top, &bottom);
    // Both sums must reach half the line size, 20 each for A = 40. An ordinary row of equally tall
    // characters stays near 0 on both sides and is rejected.
    if (static_cast<int32_t>(top) < A / 2 || static_cast<int32_t>(bottom) < A / 2) return LBS_OK;
    if (L > 2 * mc && A > 3 * m && lbs_rgn_self_pixel_density_100(r) > 30) return LBS_OK;
  } else {
    if (as_para(r)->child_count > 3) return LBS_OK;
    // Long, tall and dense lines rule the paragraph out. The sums run over the groups of all its
    // lines, each measured against its own group box, and are therefore compared with `mc` instead
    // of A / 2.
    for (const LBS_Region* line = as_para(r)->first_child; line; line = line->next) {
      if (line->width > 2 * mc && line->height > 3 * m && lbs_rgn_self_pixel_density_100(line) > 35)
        return LBS_OK;
      for (const LBS_Region* g = static_cast<const LBS_Group*>(line)->first_child; g; g = g->next)
        lbs_pmu_sum_child_offsets(ctx, g, &top, &bottom);
    }
    if (static_cast<int32_t>(top) < mc || static_cast<int32_t>(bottom) < mc) return LBS_OK;
  }
  LBS_Region* before = x_along ? r->nbr_above : r->nbr_left;
  LBS_Region* after = x_along ? r->nbr_below : r->nbr_right;
  if (before) before = lbs_rgn_top(before);
  if (after) after = lbs_rgn_top(after);
  auto usable = [&](const LBS_Region* p) {
    return p && p->kind == KIND_PARAGRAPH && p->height > 4 * m;
  };
  for (LBS_Region* p : {before, after}) {
    if (!usable(p)) continue;
    const int32_t h = static_cast<int32_t>(lbs_pa_avg_line_height(ctx, as_para(p)));
    const int32_t g = lbs_pmu_root_gap(r, p, across_d);
    if (!(g > 0 && g < h + m)) continue;
    if (!(along0(r, x_along) >= along0(p, x_along) - m / 2 &&
          along1(r, x_along) <= along1(p, x_along) + m / 2))
      continue;
    // The host's lines may be much smaller than the formula but hardly larger: A = 30 and m = 10
    // accept line heights 11 to 34. The host must also be longer than the formula.
    if (!(3 * h > A && h < A + m / 2 && along_extent(p, x_along) > L)) continue;
    if (lbs_pa_check_merge_overlap_others(ctx, ground, r, p, level, nullptr) != 0) continue;
    return lbs_pa_merge_core(ctx, ground, r, p);
  }
  return LBS_OK;
}

// Joins two halves of a broken line with the paragraph they span together. The side fragment is
// looked for on the left or above first, and on the other side only if that one is absent or fails
// the overlap check.
int32_t lbs_pmu_merge_neighbours(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* r,
                                 LBS_Component* level) {
  if (r->kind != KIND_PARAGRAPH) return LBS_OK;
  const int32_t m = static_cast<int32_t>(ctx->min_char_size);
  const int32_t mc = static_cast<int32_t>(ctx->max_char_size);
  LBS_Region* top = lbs_rgn_top(r);
  const bool x_along = r->orient == ORIENT_HORIZONTAL;
  const uint8_t along_d = x_along ? 2 : 4, across_d = x_along ? 4 : 2;
  if (across_extent(top, x_along) > mc) return LBS_OK;
  LBS_Region* s = x_along ? r->nbr_left : r->nbr_above;
  if (!s || lbs_pa_check_merge_overlap_others(ctx, ground, r, s, level, nullptr) != 0) {
    s = x_along ? r->nbr_right : r->nbr_below;
    if (!s || lbs_pa_check_merge_overlap_others(ctx, ground, r, s, level, nullptr) != 0)
      return LBS_OK;
  }
  // The check served only as a test here; its chain is dropped so that the later check against the
  // paragraph starts empty.
  lbs_rgn_clear_scratchptr_root(r);
  if (std::abs(across0(s, x_along) - across0(top, x_along)) > m ||
      std::abs(across1(s, x_along) - across1(top, x_along)) > m)
    return LBS_OK;
  const int32_t gap = lbs_pmu_root_gap(r, s, along_d);
  if (gap < 0 || gap > 3 * m / 2) return LBS_OK;
  // The joined span has to match the paragraph, not either piece: 100..180 and 190..300 give
  // 100..300, which fits a paragraph at 103..296 when m = 10, while the first piece alone would
  // end 116 short.
  const int32_t u0 = std::min(along0(top, x_along), along0(s, x_along));
  const int32_t u1 = std::max(along1(top, x_along), along1(s, x_along));
  LBS_Region* s_top = lbs_rgn_top(s);
  LBS_Region* before = x_along ? r->nbr_above : r->nbr_left;
  LBS_Region* after = x_along ? r->nbr_below : r->nbr_right;
  bool first = true;
  for (LBS_Region* c : {before, after}) {
    const bool chain_may_be_empty = !first;
    first = false;
    if (!c) continue;
    c = lbs_rgn_top(c);
    if (c->kind != KIND_PARAGRAPH || c->height <= 4 * m) continue;
    const int32_t g = lbs_pmu_root_gap(r, c, across_d);
    if (g < 1 || g >= 3 * m / 2) continue;
    if (std::abs(u0 - along0(c, x_along)) >= m || std::abs(u1 - along1(c, x_along)) >= m) continue;
    if (lbs_pa_check_merge_overlap_others(ctx, ground, r, c, level, nullptr) != 0) continue;
    // The first chained region must be the fragment's top, showing that merging `r` into `c`
    // brings the fragment along. For the paragraph after, an empty chain is accepted too; this
    // depends on the position, even if there was none before.
    const LBS_Region* chained = top->scratch;
    if (chained == s_top || (chain_may_be_empty && !chained))
      return lbs_pa_merge_core(ctx, ground, r, c);
    // Removes the rejected chain so that the check for the second paragraph does not see its
    // links.
    lbs_rgn_clear_scratchptr_root(r);
  }
  return LBS_OK;
}
