// Paragraph segment merging: after a nearest-neighbour search over the text
// regions of a ground, each paragraph is merged with its neighbours along
// and across its lines where the segment merge tests agree and the merged
// box runs into nothing else. Also the merge admission (what a merged box
// would take in, as a chain through `scratch`) and the merge itself.
#include <initializer_list>

#include "tqd/layout/lbs_segment_merge.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_formula_merge.h"
#include "tqd/layout/lbs_large_text.h"
#include "tqd/layout/lbs_nearest.h"
#include "tqd/layout/lbs_para_upgrades.h"
#include "tqd/layout/lbs_paragraphs.h"
#include "tqd/layout/lbs_projections.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"
#include "tqd/layout/lbs_segment_tests.h"
#include "tqd/layout/lbs_sort.h"
#include "tqd/layout/lbs_merge_geometry.h"

using namespace lbs_merge;

namespace {

// Grows paragraphs by pairing each with the neighbours linked to it. A candidate pair first goes
// through the admission check, which leaves the extra regions its box takes in hanging on the
// first region's top through `scratch`; then a merge test decides, and the merge core consumes
// that chain. A refusal after admission must clear the chain, since the next check and merge use
// the same field. The driver builds the region array and neighbour links once, runs the passes
// over them, and frees absorbed regions only afterwards, because array and links still point at
// them.
constexpr uint32_t kChainMark = RGN_FLAG_SEGMENT_MARK;

struct Box {
  uint16_t v[4];
  static Box of(const LBS_Region* r) { return {{r->x0, r->y0, r->x1, r->y1}}; }
  void add(const LBS_Region* r) {
    v[0] = std::min(v[0], r->x0);
    v[1] = std::min(v[1], r->y0);
    v[2] = std::max(v[2], r->x1);
    v[3] = std::max(v[3], r->y1);
  }
  bool meets(const LBS_Region* r) const { return overlaps_box(r, v); }
  bool holds(const LBS_Region* r) const {
    return r->x0 >= v[0] && r->y0 >= v[1] && r->x1 <= v[2] && r->y1 <= v[3];
  }
  bool operator!=(const Box& o) const {
    return v[0] != o.v[0] || v[1] != o.v[1] || v[2] != o.v[2] || v[3] != o.v[3];
  }
};

// Regions waiting to be freed are still in their lists, so the admission check has to pass over
// them.
bool pending(const LBS_Region* r) { return (r->flags & FREE_PENDING) != 0; }

// A chain through `scratch`, hung on its head.
class Chain {
 public:
  // The head is one of the two regions being merged, not a member; what is added hangs behind it
  // in order. A region must not be added twice, as that would cut the chain.
  explicit Chain(LBS_Region* head) : head_(head), tail_(head) { head->scratch = nullptr; }
  void add(LBS_Region* r) {
    tail_->scratch = r;
    r->scratch = nullptr;
    tail_ = r;
  }
  void dissolve() { lbs_rgn_clear_scratchptr(head_); }

 private:
  LBS_Region* head_;
  LBS_Region* tail_;
};

// The line test for a group that stands out of the merged box of two regions
// neither of which is a paragraph.
bool extends_line(const LBS_Context* ctx, LBS_Region* A, LBS_Region* B, const LBS_Region* G) {
  const int32_t T = static_cast<int32_t>(ctx->min_char_size);
  if ((G->orient & (ORIENT_HORIZONTAL | ORIENT_VERTICAL)) == 0) return false;
  LBS_Region x{};
  x.x0 = A->x0, x.y0 = A->y0, x.x1 = A->x1, x.y1 = A->y1;
  unite(&x, B);
  unite(&x, G);
  set_size(&x);
  const bool horizontal = x.width > x.height;
  const int32_t length = horizontal ? x.width : x.height, thick = horizontal ? x.height : x.width;
  // A joint box of 300 by 100 gives 300 and passes; 190 by 100 gives 190 and fails.
  if (length * 100 / thick < 200) return false;
  const int32_t la = horizontal ? A->width : A->height, lb = horizontal ? B->width : B->height;
  if (!(la > 2 * lb || lb > 2 * la)) return false;
  LBS_Region* longer = la > lb ? A : B;
  LBS_Region* shorter = longer == A ? B : A;
  if ((horizontal ? G->height : G->width) > 2 * T) return false;
  const uint8_t along = horizontal ? 2 : 4, across = horizontal ? 4 : 2;
  if (lbs_pms_root_gap(longer, shorter, along) > T) return false;
  if (lbs_pms_root_gap(longer, G, along) > T) return false;
  return lbs_pms_root_gap(shorter, G, across) <= T;
}

// Used after the box has grown: regions already on the chain carry the mark and do not count, so a
// hit is one the grown box would run into without taking it in.
bool list_meets_unmarked(const LBS_RegionList& list, const LBS_Region* A, const LBS_Region* B,
                         const Box& u) {
  for (const LBS_Region* r = list.head; r; r = r->next)
    if (r != A && r != B && !(r->flags & (kChainMark | FREE_PENDING)) && u.meets(r)) return true;
  return false;
}

// 0x7FFF stands for no neighbour at any distance, so a search can replace it with whatever it
// finds.
void reset_neighbours(LBS_Region* r) {
  r->nbr_left = r->nbr_above = r->nbr_right = r->nbr_below = nullptr;
  r->nbr_flags = 0;
  r->nbr_dist_left = r->nbr_dist_right = r->nbr_dist_above = r->nbr_dist_below = 0x7FFF;
  r->nbr_dist2_left = r->nbr_dist2_right = r->nbr_dist2_below = 0;
}

}  // namespace

// Specks below T both ways never block. A region wholly inside the box blocks as soon as one side
// reaches T, with no look at its pixels, while one that crosses the edge blocks only if its pixels
// overlap the box. With T = 10, an enclosed region of 4 by 12 blocks and one of 8 by 8 does not.
bool lbs_pms_list_hits_box(LBS_Context* ctx, const LBS_Region* a, const LBS_Region* b,
                           const uint16_t box[4], const LBS_Region* first) {
  const int32_t T = static_cast<int32_t>(ctx->min_char_size);
  for (const LBS_Region* r = first; r; r = r->next) {
    if (r == a || r == b || !overlaps_box(r, box)) continue;
    const bool narrow_speck = r->region_class == CLASS_TOO_SMALL && r->width < T;
    if (narrow_speck) {
      if (r->height < T) continue;
      if (static_cast<int16_t>(r->x0 - box[0]) < 0) {
        if (lbs_pant_does_box_overlap_nt_pixels(box, r)) return true;
        continue;
      }
    }
    const bool holds = (narrow_speck || static_cast<int16_t>(r->x0 - box[0]) >= 0) &&
                       static_cast<int16_t>(r->y0 - box[1]) >= 0 &&
                       static_cast<int16_t>(box[2] - r->x1) >= 0 &&
                       static_cast<int16_t>(box[3] - r->y1) >= 0;
    if (holds) {
      if (r->width >= T || r->height >= T) return true;
      continue;
    }
    if (lbs_pant_does_box_overlap_nt_pixels(box, r)) return true;
  }
  return false;
}

// A given box replaces the union of a and b unless it still holds the empty values, 65535 as a
// minimum or 0 as a maximum. a and b themselves are exempt from the list tests in either case.
bool lbs_pms_box_hits_nontext(LBS_Context* ctx, LBS_Ground* ground, const LBS_Region* a,
                              const LBS_Region* b, const uint16_t* box, LBS_Component* level) {
  Box u = Box::of(a);
  if (b) u.add(b);
  if (box && box[0] != 65535 && box[1] != 65535 && box[2] != 0 && box[3] != 0)
    u = {{box[0], box[1], box[2], box[3]}};
  if (lbs_pms_list_hits_box(ctx, a, b, u.v, ground->nontext_ccs.head) ||
      lbs_pms_list_hits_box(ctx, a, b, u.v, ground->nontext_rgns.head))
    return true;
  if (ground->clfy && (lbs_pms_list_hits_box(ctx, a, b, u.v, ground->clfy->hrules.head) ||
                       lbs_pms_list_hits_box(ctx, a, b, u.v, ground->clfy->vrules.head)))
    return true;
  // From here on it is about the component the text lies in. If its enclosing component is the
  // outermost, its sibling components of colour 1 are tested; further in, the pixels of the
  // enclosing component itself are.
  if (!level || (level->cc_flags & CC_SPLIT_PIECE) || !level->enclosing) return false;
  const LBS_Component* E = level->enclosing;
  if (!E->enclosing) {
    if (ctx->option_flags & OPT_PARAGRAPH_FORM) return false;
    for (const LBS_Region* c = E->inner_first; c; c = c->link) {
      if (c == level || c->kind != KIND_CC || lbs_as_cc(const_cast<LBS_Region*>(c))->colour != 1)
        continue;
      const bool holds = static_cast<int16_t>(c->x0 - u.v[0]) >= 0 &&
                         static_cast<int16_t>(c->y0 - u.v[1]) >= 0 &&
                         static_cast<int16_t>(u.v[2] - c->x1) >= 0 &&
                         static_cast<int16_t>(u.v[3] - c->y1) >= 0;
      if (holds || lbs_pant_does_box_overlap_nt_pixels(u.v, c)) return true;
    }
    return false;
  }
  return lbs_pant_does_box_overlap_nt_pixels(u.v, E);
}

// True means blocked, which includes a null region and two regions with the same top. On false,
// what the merge would take in hangs on A->scratch, and the caller must either merge or clear it.
// took_para is written only once the first non-text test has passed.
bool lbs_pa_check_merge_overlap_others(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* a,
                                       LBS_Region* b, LBS_Component* level, uint32_t* took_para) {
  if (!a || !b) return true;
  LBS_Region* A = lbs_rgn_top(a);
  LBS_Region* B = lbs_rgn_top(b);
  if (A == B) return true;
  A->scratch = B->scratch = nullptr;
  // Tested before the chain exists, so this return has nothing to dissolve.
  if (lbs_pms_box_hits_nontext(ctx, ground, A, B, nullptr, level)) return true;
  Box u = Box::of(A);
  u.add(B);
  if (took_para) *took_para = 0;
  Chain chain(A);
  auto blocked = [&] {
    chain.dissolve();
    return true;
  };
  const int32_t T = static_cast<int32_t>(ctx->min_char_size);

  for (LBS_Region* p = ground->text_rgns.head; p; p = p->next) {
    p->flags &= ~kChainMark;
    if (p == A || p == B || pending(p) || !u.meets(p)) continue;
    // A text region must lie wholly inside the box to be taken in; one that is merely touched
    // stops the merge.
    if (!u.holds(p)) return blocked();
    chain.add(p);
    p->flags |= kChainMark;
    if (took_para) *took_para = 1;
  }

  const bool neither_para = A->kind != KIND_PARAGRAPH && B->kind != KIND_PARAGRAPH;
  bool grew = false;
  for (LBS_Region* g = ground->text_groups.head; g; g = g->next) {
    g->flags &= ~kChainMark;
    if (g == A || g == B || pending(g) || !u.meets(g)) continue;
    if (u.holds(g)) {
      chain.add(g);
      g->flags |= kChainMark;
      continue;
    }
    // With a paragraph in the pair, a group standing out of the box may widen it; without one, it
    // must also continue the line.
    if (neither_para && !extends_line(ctx, A, B, g)) return blocked();
    Box ux = u;
    ux.add(g);
    // Groups before g were judged against a smaller box, so they are looked at again with g
    // included. Later groups are left to the outer loop, which sees the grown u.
    for (LBS_Region* h = ground->text_groups.head; h && h != g;) {
      if (h == A || h == B || (h->flags & (kChainMark | FREE_PENDING)) || !ux.meets(h)) {
        h = h->next;
        continue;
      }
      Box wider = ux;
      wider.add(h);
      // One more group may widen the box by at most T / 2 in each direction, both sides added
      // together: with T = 10, 5 passes and 6 blocks.
      if ((ux.v[0] - wider.v[0]) + (wider.v[2] - ux.v[2]) >= T / 2 + 1 ||
          (ux.v[1] - wider.v[1]) + (wider.v[3] - ux.v[3]) >= T / 2 + 1)
        return blocked();
      chain.add(h);
      h->flags |= kChainMark;
      u.add(h);
      const bool outside = wider != ux;
      ux = wider;
      // A wider box may now meet groups already passed, so the walk starts over; the marks keep it
      // from adding one twice.
      h = outside ? ground->text_groups.head : h->next;
    }
    chain.add(g);
    g->flags |= kChainMark;
    u.add(g);
    grew = true;
  }
  // The first tests were made with the smaller box and must be repeated with the grown one. Text
  // regions on the chain are marked and so do not block.
  if (grew && (lbs_pms_box_hits_nontext(ctx, ground, A, B, u.v, level) ||
               list_meets_unmarked(ground->text_rgns, A, B, u)))
    return blocked();

  bool grew_again = false;
  for (LBS_Region* c = ground->text_ccs.head; c; c = c->next) {
    c->flags &= ~kChainMark;
    if (c == A || c == B || !u.meets(c)) continue;
    // Unlike groups, a component is taken in even if it stands out of the box; the tests after the
    // loop then judge the grown box, this time against the groups too.
    chain.add(c);
    if (!u.holds(c)) {
      u.add(c);
      grew_again = true;
    }
  }
  if (grew_again && (lbs_pms_box_hits_nontext(ctx, ground, A, B, u.v, level) ||
                     list_meets_unmarked(ground->text_rgns, A, B, u) ||
                     list_meets_unmarked(ground->text_groups, A, B, u)))
    return blocked();
  return false;
}

// Expects the chain left by a successful check, on either of the two, so the arguments may come in
// swapped order. If both are paragraphs, the first one's top survives as the target. Without a
// paragraph the chain is cleared and LBS_OK returned, so that code alone does not prove a merge.
int32_t lbs_pa_merge_core(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* a, LBS_Region* b) {
  LBS_Region* A = lbs_rgn_top(a);
  LBS_Region* B = lbs_rgn_top(b);
  if (A == B) return LBS_OK;
  LBS_Region* chain = A->scratch;
  if (chain) {
    A->scratch = nullptr;
  } else {
    chain = B->scratch;
    B->scratch = nullptr;
  }
  LBS_Region* P = A->kind == KIND_PARAGRAPH ? A : B;
  LBS_Region* R = P == A ? B : A;
  if (P->kind != KIND_PARAGRAPH) {  // nothing to merge into
    lbs_rgn_clear_scratchptr(chain);
    return LBS_OK;
  }
  int32_t code = lbs_pa_merge_para_rgn(ctx, ground, P, R);
  for (LBS_Region* c = chain; c && code == LBS_OK;) {
    // Read the next link before clearing this one; the cleared field leaves the merged region free
    // for a later chain.
    LBS_Region* following = c->scratch;
    c->scratch = nullptr;
    code = lbs_pa_merge_para_rgn(ctx, ground, P, c);
    c = following;
    if (code != LBS_OK) lbs_rgn_clear_scratchptr(c);
  }
  if (code != LBS_OK) {
    // Covers a failure of the first merge, when the chain is still whole. A later failure has
    // already cleared the remainder inside the loop.
    lbs_rgn_clear_scratchptr(chain);
    return code;
  }
  lbs_para_consolidate_paralines(ctx, P);
  return LBS_OK;
}

namespace {

class MergePass {
 public:
  MergePass(LBS_Context* ctx, LBS_Ground* ground, LBS_Component* level, uint32_t mode)
      : ctx_(ctx), ground_(ground), level_(level), mode_(mode) {}

  // Steps run in a fixed order: formulas first, for regions of any kind, then for paragraphs the
  // orientation, the sides in mode 1, and the walks across the lines. A region with a parent has
  // already been absorbed, and this is asked again after the formula merge because that may have
  // absorbed R.
  int32_t region(LBS_Region* R, LBS_Region** work) {
    if (R->parent) return LBS_OK;
    int32_t code;
    if (mode_ == 0) {
      code = lbs_pmu_group_math_formla(ctx_, ground_, R, level_, work, 4);
      if (code != LBS_OK) return code;
    }
    if ((R->nbr_flags & 0xAA) == 0) return LBS_OK;
    code = lbs_pmu_merge_math_formla(ctx_, ground_, R, level_);
    if (code != LBS_OK) return code;
    if (R->kind != KIND_PARAGRAPH || R->parent) return LBS_OK;
    code = orientation_check(R);
    if (code != LBS_OK) return code;

    // Read only after the orientation check, which may have turned R; the choice of neighbours
    // below depends on it.
    const bool horizontal = (R->orient & (ORIENT_HORIZONTAL | ORIENT_VERTICAL)) == ORIENT_HORIZONTAL;
    if (mode_ == 1) {
      for (LBS_Region* n : {horizontal ? R->nbr_left : R->nbr_above,
                            horizontal ? R->nbr_right : R->nbr_below}) {
        if (!n || !(n->region_class == CLASS_TEXT || n->region_class == CLASS_TOO_SMALL ||
                    n->region_class == CLASS_HRULE || n->region_class == CLASS_VRULE))
          continue;
        if (lbs_pa_check_merge_overlap_others(ctx_, ground_, R, n, level_, nullptr) == 0 &&
            lbs_pms_side_merge_ok(ctx_, R, n, false)) {
          code = lbs_pa_merge_core(ctx_, ground_, R, n);
          if (code != LBS_OK) return code;
        } else {
          // The check may have passed and the side test refused, in which case the chain is still
          // there and must go before the next neighbour is tried.
          lbs_rgn_clear_scratchptr_root(R);
        }
      }
    }
    bool merged = false;
    code = walk(R, horizontal, true, &merged);
    if (code != LBS_OK) return code;
    code = walk(R, horizontal, false, &merged);
    if (code != LBS_OK) return code;
    // Each walk resets `merged`, so here it speaks of the downward walk alone. If that one took
    // something in, the larger paragraph gets a second try upwards.
    if (mode_ == 0 && merged) {
      merged = false;
      code = walk(R, horizontal, true, &merged);
      if (code != LBS_OK) return code;
    }
    if (ctx_->work_image.xdpi >= 250) {
      code = turn_if_column(R);
      if (code != LBS_OK) return code;
    }
    // `merged` belongs to the last walk made, so a merge in the first upward walk does not by
    // itself keep the neighbour merge from running.
    if (!merged) return lbs_pmu_merge_neighbours(ctx_, ground_, R, level_);
    return LBS_OK;
  }

 private:
  // Merges across the lines while the tests agree; *merged tells whether
  // this walk merged anything.
  int32_t walk(LBS_Region* R, bool horizontal, bool up, bool* merged) {
    *merged = false;
    for (LBS_Region* C = R;;) {
      LBS_Region* n = up ? (horizontal ? C->nbr_above : C->nbr_left)
                         : (horizontal ? C->nbr_below : C->nbr_right);
      if (!n || !(n->region_class == CLASS_TEXT || n->region_class == CLASS_TOO_SMALL))
        return LBS_OK;
      if (lbs_pa_check_merge_overlap_others(ctx_, ground_, C, n, level_, nullptr) == 1 ||
          !lbs_pms_across_merge_ok(ctx_, C, n, false)) {
        lbs_rgn_clear_scratchptr_root(C);
        return LBS_OK;
      }
      const int32_t code = lbs_pa_merge_core(ctx_, ground_, C, n);
      if (code != LBS_OK) return code;
      *merged = true;
      // Go on from the region just absorbed: its own links lead further out, while the check and
      // the merge find the grown paragraph through lbs_rgn_top.
      C = n;
    }
  }

  static uint8_t other(uint8_t orient) {
    return orient == ORIENT_HORIZONTAL ? ORIENT_VERTICAL : ORIENT_HORIZONTAL;
  }

  // Only at a working dpi of 250 or more: a short paragraph standing
  // across its lines is turned.
  int32_t orientation_check(LBS_Region* R) {
    if (ctx_->work_image.xdpi < 250) return LBS_OK;
    const int32_t m = static_cast<int32_t>(ctx_->min_char_size);
    const int32_t mc = static_cast<int32_t>(ctx_->max_char_size);
    const int32_t lt = static_cast<int32_t>(ctx_->large_text_size);
    auto* P = as_para(R);
    const Frame f = frame_of(R, is_horizontal(R));
    const int32_t a = f.along_extent(), c = f.across_extent();
    // A single-child paragraph much longer across its lines than along them is turned without
    // asking its neighbours: 20 along and 170 across passes the ratio, as 170 > 160.
    if (a < lt && c > mc && c > 8 * a && P->child_count == 1)
      return lbs_rgn_set_orientation(ctx_, ground_, R, other(R->orient));
    const uint8_t D = R->orient == ORIENT_VERTICAL ? ORIENT_HORIZONTAL : ORIENT_VERTICAL;
    uint16_t lines = 0, thick = 0;
    lbs_rgn_avg_line_gap(ctx_, R, nullptr, D, &lines, &thick);
    // More than one line in the other direction, or fewer than two in its own, leaves the
    // orientation as it is.
    if (lines > 1) return LBS_OK;
    const uint16_t g = lbs_rgn_avg_line_gap(ctx_, R, nullptr, R->orient, &lines, &thick);
    if (lines < 2) return LBS_OK;
    // Allowed distance to a neighbour: with m = 10, g = 8 and lt = 100 it is max(13, 20) = 20,
    // under the cap of 50.
    const int32_t tol = std::min(std::max<int32_t>(g + m / 2, 2 * m), lt / 2);
    const bool side_by_side = D == ORIENT_HORIZONTAL;
    auto counts = [&](LBS_Region* n, bool before) -> bool {
      if (!n) return false;
      n = lbs_rgn_top(n);
      const int32_t gap = before ? static_cast<int16_t>(side_by_side ? R->x0 - n->x1 : R->y0 - n->y1)
                                 : static_cast<int16_t>(side_by_side ? n->x0 - R->x1 : n->y0 - R->y1);
      if (gap < 0 || gap > tol || n->kind == KIND_CC || n->orient != D) return false;
      uint16_t nl = 0, nt = 0;
      lbs_rgn_avg_line_gap(ctx_, n, nullptr, D, &nl, &nt);
      const int32_t extent = side_by_side ? n->width : n->height;
      const int32_t other_extent = side_by_side ? n->height : n->width;
      // The neighbour must be at least five times as long as one of its lines is thick. At 300 by
      // 60 with two lines the limit is 150, so it counts; a line count of 0 is taken as 1 to avoid
      // dividing by zero.
      return extent >= 5 * other_extent / (nl ? nl : 1);
    };
    LBS_Region* before = side_by_side ? R->nbr_left : R->nbr_above;
    LBS_Region* after = side_by_side ? R->nbr_right : R->nbr_below;
    const bool b_counts = counts(before, true), a_counts = counts(after, false);
    if (!b_counts && !a_counts) return LBS_OK;
    const int32_t w = R->width, h = R->height;
    bool turn = (R->orient == ORIENT_HORIZONTAL && w < lt && w * 100 / h < 20) ||
                (R->orient == ORIENT_VERTICAL && h < lt && w * 100 / h > 500);
    // A paragraph that is not slender enough can still be turned if it exceeds 3 * m * m in area
    // and its neighbour is a paragraph over five times as large. The neighbour before it is
    // preferred if both count.
    if (!turn && area(R) > uint64_t(3) * m * m) {
      LBS_Region* n = b_counts ? lbs_rgn_top(before) : lbs_rgn_top(after);
      turn = n->kind == KIND_PARAGRAPH && area(n) > 5 * area(R);
    }
    return turn ? lbs_rgn_set_orientation(ctx_, ground_, R, other(R->orient)) : LBS_OK;
  }

  // Repeats the column test on the merged shape, with a stricter length of 3 * mc but without the
  // single-child condition.
  int32_t turn_if_column(LBS_Region* R) {
    const int32_t mc = static_cast<int32_t>(ctx_->max_char_size);
    const int32_t lt = static_cast<int32_t>(ctx_->large_text_size);
    const Frame f = frame_of(R, is_horizontal(R));
    const int32_t a = f.along_extent(), c = f.across_extent();
    if (a < lt && c > 3 * mc && c > 8 * a)
      return lbs_rgn_set_orientation(ctx_, ground_, R, other(R->orient));
    return LBS_OK;
  }

  LBS_Context* ctx_;
  LBS_Ground* ground_;
  LBS_Component* level_;
  uint32_t mode_;
};

// Takes from the back of the arena; released with pop_from_end.
LBS_Region** back_array(LBS_Context* ctx, uint64_t slots) {
  if (!lbs_mem_push_from_end(ctx)) return nullptr;
  void* at = lbs_mem_alloc_from_end(ctx, slots * sizeof(LBS_Region*));
  if (!at) {
    lbs_mem_pop_from_end(ctx);
    return nullptr;
  }
  return static_cast<LBS_Region**>(at);
}

}  // namespace

// `array` must end in null. The five work slots are shared by the regions of one pass and start
// out null; the first error ends the pass, but the slots are released either way.
int32_t lbs_pms_merge_pass(LBS_Context* ctx, LBS_Ground* ground, LBS_Region** array,
                           LBS_Component* level, uint32_t mode) {
  LBS_Region** work = back_array(ctx, 5);
  if (!work) return -6;
  for (uint32_t i = 0; i < 5; ++i) work[i] = nullptr;
  MergePass pass(ctx, ground, level, mode);
  int32_t code = LBS_OK;
  for (LBS_Region** at = array; *at && code == LBS_OK; ++at) code = pass.region(*at, work);
  lbs_mem_pop_from_end(ctx);
  return code;
}

// Does nothing without a text region or with fewer than two candidates. Returns -6 if the back of
// the arena cannot hold the array, otherwise the code of the passes.
int32_t lbs_para_merge_segments(LBS_Context* ctx, LBS_Ground* ground, LBS_Component* level,
                                uint32_t mode) {
  if (!ground->text_rgns.head) return LBS_OK;
  auto count = [](const LBS_RegionList& list) {
    uint64_t n = 0;
    for (const LBS_Region* r = list.head; r; r = r->next) ++n;
    return n;
  };
  uint64_t n = ground->text_cc_count + count(ground->text_rgns) + count(ground->text_groups);
  if (ground->clfy) n += count(ground->clfy->hrules) + count(ground->clfy->vrules);
  if (n < 2) return LBS_OK;
  // Two slots more than regions: a null in front and a null behind, with the regions in 1..n. The
  // bound in `take` keeps the filling within that even if text_cc_count is lower than the list is
  // long.
  LBS_Region** array = back_array(ctx, n + 2);
  if (!array) return -6;
  uint64_t at = 0;
  array[at++] = nullptr;
  auto take = [&](const LBS_RegionList& list, bool clear_pending) {
    for (LBS_Region* r = list.head; r && at <= n; r = r->next) {
      if (clear_pending) r->flags &= ~FREE_PENDING;
      reset_neighbours(r);
      array[at++] = r;
    }
  };
  take(ground->text_groups, true);
  take(ground->text_ccs, false);
  take(ground->text_rgns, true);
  if (ground->clfy) {
    take(ground->clfy->hrules, false);
    take(ground->clfy->vrules, false);
  }
  array[at] = nullptr;
  const uint64_t filled = at - 1;

  const uint32_t m = ctx->min_char_size;
  uint32_t sum = 0, counted = 0;
  for (LBS_Region* p = ground->text_rgns.head; p; p = p->next) {
    uint16_t lines = 0, thickness = 0;
    const uint16_t gap = lbs_rgn_avg_line_gap(ctx, p, nullptr, p->orient, &lines, &thickness);
    // Paragraphs with both gap and thickness below m say nothing useful about line spacing and are
    // left out of the mean.
    if (gap < m && thickness < m) continue;
    sum += std::max<uint32_t>(thickness, gap);
    ++counted;
  }
  const uint32_t d = counted ? std::max(2 * m, sum / counted) : 2 * m;
  if (filled > 99)
    lbs_region_radix_sort_array_yx(ctx, array + 1);
  else
    lbs_region_insert_sort_array_yx(ctx, array + 1);
  // With m = 10 and larger values of 30 and 28, the mean 29 beats 2m = 20, so d = 29; a
  // large_text_size of 100 then gives a reach of (100 + 58) / 2 = 79.
  const auto reach = static_cast<uint16_t>((ctx->large_text_size + 2 * d) / 2);
  // The rules already stand in the array as candidates, so the search gets empty rule lists.
  LBS_RegionList no_hrules{}, no_vrules{};
  lbs_find_line_group_neighbours(ctx, array + 1, reach, reach, &no_hrules, &no_vrules);

  int32_t code = lbs_pms_merge_pass(ctx, ground, array + 1, level, mode);
  // Mode 0 runs a second pass over the same array and links, so paragraphs grown in the first are
  // tried again.
  if (code == LBS_OK && mode == 0) code = lbs_pms_merge_pass(ctx, ground, array + 1, level, mode);
  if (code != LBS_OK) {
    lbs_mem_pop_from_end(ctx);
    return code;
  }
  // The passes are over, so nothing reads the array or the neighbour links after this.
  lbs_ground_free_needed_freed_regions(ctx, ground, 0);
  lbs_group_merge_childrengrp(ctx, &ground->text_groups);
  lbs_mem_pop_from_end(ctx);
  // The rules live on, and their links could still lead to regions freed above.
  if (ground->clfy)
    for (LBS_RegionList* rules : {&ground->clfy->hrules, &ground->clfy->vrules})
      for (LBS_Region* r = rules->head; r; r = r->next) reset_neighbours(r);
  return LBS_OK;
}
