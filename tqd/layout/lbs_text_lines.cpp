// Text-line grouping of a level: the orientation of every text component,
// the links that string components into character groups (one per text
// line), the clean-up of groups that run the wrong way, dotted and dashed
// rules made of small pieces, and the components left over.
#include "tqd/layout/lbs_text_lines.h"
#include "tqd/layout/lbs_group_ops.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_lines.h"
#include "tqd/layout/lbs_nearest.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"

#include <algorithm>
#include <climits>

namespace {

using namespace lbs_ops;

// Turns a ground's loose text components into line groups, with lbs_group_text_lines driving the
// steps. Nearest neighbours are found first, then each text component gets a direction from its
// shape and its neighbours. Linking walks along those neighbours, moving components from text_ccs
// into groups and merging groups that meet. Later steps dissolve misdirected groups, grow group
// ends, hand dotted rules to the rule lists and settle the leftovers. The steps share the
// neighbour links, parent pointers and each group's sums of squared gaps and offsets, so their
// order matters.
bool text_or_small(const LBS_Region* r) {
  return r->region_class == CLASS_TEXT || r->region_class == CLASS_TOO_SMALL;
}

// Free means without a parent. A member waiting to be reattached has a sentinel as parent and so
// does not count as free.
bool free_text(const LBS_Region* r) { return !r->parent && text_or_small(r); }

// Order (y1, x1, x0, y0): whether b sorts after a.
bool sorts_after(const LBS_Region* a, const LBS_Region* b) {
  if (b->y1 != a->y1) return b->y1 > a->y1;
  if (b->x1 != a->x1) return b->x1 > a->x1;
  if (b->x0 != a->x0) return b->x0 > a->x0;
  // Two equal boxes count as sorted, so b is accepted after an identical a.
  return b->y0 >= a->y0;
}

// Keeps the two direction bits and drops the rest; callers read 0 as no direction.
uint8_t orient_of(const LBS_Region* r) { return static_cast<uint8_t>(r->orient & 6); }

// A region without direction yields horizontal here, so callers that must not turn such a region
// have to test for 0 first.
uint8_t other(uint8_t orient) {
  return orient == ORIENT_HORIZONTAL ? ORIENT_VERTICAL : ORIENT_HORIZONTAL;
}

// Reads a box along and across the lines of one orientation.
struct Axis {
  bool horizontal;
  int32_t a0(const LBS_Region* r) const { return horizontal ? r->x0 : r->y0; }
  int32_t a1(const LBS_Region* r) const { return horizontal ? r->x1 : r->y1; }
  int32_t c0(const LBS_Region* r) const { return horizontal ? r->y0 : r->x0; }
  int32_t c1(const LBS_Region* r) const { return horizontal ? r->y1 : r->x1; }
  int32_t across(const LBS_Region* r) const { return horizontal ? r->height : r->width; }
  LBS_Region* before(const LBS_Region* r) const { return horizontal ? r->nbr_left : r->nbr_above; }
  LBS_Region* after(const LBS_Region* r) const { return horizontal ? r->nbr_right : r->nbr_below; }
  // Each side has a two-bit code in nbr_flags: left in bits 0-1, right in 2-3, above in 4-5, below
  // in 6-7.
  uint32_t before_code(const LBS_Region* r) const {
    return horizontal ? r->nbr_flags & 3u : (r->nbr_flags >> 4) & 3u;
  }
  uint32_t after_code(const LBS_Region* r) const {
    return horizontal ? (r->nbr_flags >> 2) & 3u : (r->nbr_flags >> 6) & 3u;
  }
};

Axis axis_of(uint8_t orient) { return Axis{orient == ORIENT_HORIZONTAL}; }

// Members must turn together with their group, because later steps read the direction from the
// member as well as from the group.
void turn_group(LBS_Group* g, uint8_t orient) {
  g->orient = orient;
  for (LBS_Region* m = g->first_child; m; m = m->next) m->orient = orient;
}

// Puts `m` back on text_ccs in (y1, x1, x0, y0) order, searching back from
// a near region that sorts after it.
void return_to_ccs(LBS_Ground* ground, LBS_Region* m) {
  m->parent = nullptr;
  // The region found below is a starting point near the right place; the tail serves when there is
  // none. Walking back from there stops at the first region that precedes m, which keeps text_ccs
  // sorted.
  LBS_Region* at = lbs_group_next_free_below(m);
  if (!at) at = ground->text_ccs.tail;
  while (at && !precedes(at, m)) at = at->prev;
  insert_after(&ground->text_ccs, at, m);
  m->ground = ground;
  ++ground->text_cc_count;
}

// ------------------------------------------------------------ first pass

struct Sums {
  uint64_t h_sum = 0, v_sum = 0;
  uint32_t h_count = 0, v_count = 0;
};

uint32_t mean_of(bool a_ok, uint32_t a, bool b_ok, uint32_t b) {
  if (a_ok && b_ok) return static_cast<uint32_t>((uint64_t{a} + b) / 2);
  if (a_ok) return a;
  if (b_ok) return b;
  // With no counted neighbour on either side the result is huge, so this direction gains no point
  // against one that has a real neighbour.
  return INT32_MAX;
}

// Points for the side with the smaller value: `base`, or 3 when four times
// it is still below the other.
void award(uint32_t h, uint32_t v, uint32_t base, uint32_t* ph, uint32_t* pv) {
  // Equal values give no points. With h = 9 and v = 49, 36 < 49 earns 3; with h = 16, 64 is not
  // below 49 and only base is given. The 64-bit product keeps four times a large square from
  // wrapping.
  if (h < v) *ph += 4 * uint64_t{h} < v ? 3 : base;
  if (v < h) *pv += 4 * uint64_t{v} < h ? 3 : base;
}

uint8_t first_orientation(const LBS_Context* ctx, const LBS_ClfyInfo* info, LBS_Region* r,
                          Sums* sums) {
  const uint32_t w = r->width, h = r->height;
  uint8_t orient = ORIENT_NONE;
  bool decided = false;
  // A height shared by more than a quarter of the components, on a box over twice as wide as high,
  // speaks for a piece of horizontal text. The range and null checks must come before the
  // histogram is indexed.
  if (h < info->height_bins && info->height_smooth && info->height_smooth[h] > info->height_count / 4 &&
      2 * h < w && 2u * info->height_mode < w) {
    orient = ORIENT_HORIZONTAL;
    // No return yet: the neighbour gaps of a decided component still have to go into the averages.
    decided = true;
  } else if (w < info->width_bins && info->width_smooth &&
             info->width_smooth[w] > info->width_count / 4 && 2 * w < h &&
             2u * info->width_mode < h) {
    orient = ORIENT_VERTICAL;
    decided = true;
  }
  const bool same_class = (r->nbr_flags & 0xAA) != 0;
  uint32_t gap[4] = {}, off[4] = {};
  bool counts[4] = {};
  if (same_class) {
    const uint32_t f = r->nbr_flags;
    // A side counts with code 3 and a neighbour present. The gap is the squared distance between
    // facing edges, the offset the squared mismatch of both cross edges: x0 = 50 against a left
    // neighbour ending at 44 gives 36.
    if ((f & 3) == 3 && r->nbr_left) {
      const LBS_Region* n = r->nbr_left;
      counts[0] = true;
      gap[0] = sq(int32_t{r->x0} - n->x1);
      off[0] = sq(int32_t{r->y0} - n->y0) + sq(int32_t{r->y1} - n->y1);
    }
    if (((f >> 2) & 3) == 3 && r->nbr_right) {
      const LBS_Region* n = r->nbr_right;
      counts[1] = true;
      gap[1] = sq(int32_t{r->x1} - n->x0);
      off[1] = sq(int32_t{r->y0} - n->y0) + sq(int32_t{r->y1} - n->y1);
    }
    if (((f >> 4) & 3) == 3 && r->nbr_above) {
      const LBS_Region* n = r->nbr_above;
      counts[2] = true;
      gap[2] = sq(int32_t{r->y0} - n->y1);
      off[2] = sq(int32_t{r->x0} - n->x0) + sq(int32_t{r->x1} - n->x1);
    }
    if (((f >> 6) & 3) == 3 && r->nbr_below) {
      const LBS_Region* n = r->nbr_below;
      counts[3] = true;
      gap[3] = sq(int32_t{r->y1} - n->y0);
      off[3] = sq(int32_t{r->x0} - n->x0) + sq(int32_t{r->x1} - n->x1);
    }
    for (int i = 0; i < 2; ++i)
      if (counts[i]) {
        sums->h_sum += gap[i];
        ++sums->h_count;
      }
    for (int i = 2; i < 4; ++i)
      if (counts[i]) {
        sums->v_sum += gap[i];
        ++sums->v_count;
      }
  }
  if (decided) return orient;
  // With no neighbour of that kind the box shape decides alone, and it must be more than three
  // times as long as thick.
  if (!same_class) {
    if (w > 3 * h) return ORIENT_HORIZONTAL;
    if (h > 3 * w) return ORIENT_VERTICAL;
    return ORIENT_NONE;
  }
  const uint32_t g_h = mean_of(counts[0], gap[0], counts[1], gap[1]);
  const uint32_t o_h = mean_of(counts[0], off[0], counts[1], off[1]);
  const uint32_t g_v = mean_of(counts[2], gap[2], counts[3], gap[3]);
  const uint32_t o_v = mean_of(counts[2], off[2], counts[3], off[3]);
  if (r->kind == KIND_CC) {
    const LBS_Component* cc = static_cast<const LBS_Component*>(r);
    // A component with more than three inner regions and specks is likely several characters run
    // together, so a 2:1 shape is enough.
    if (uint64_t{cc->inner_count} + cc->speck_count > 3) {
      if (2 * h < w) return ORIENT_HORIZONTAL;
      if (2 * w < h) return ORIENT_VERTICAL;
    }
  }
  const uint32_t m = ctx->min_char_size;
  // Very long shapes skip the vote, unless the short side is below the minimum character size.
  if (20 * h < w && h >= m) return ORIENT_HORIZONTAL;
  if (20 * w < h && w >= m) return ORIENT_VERTICAL;
  // Gaps weigh more than offsets. For example g_h = 16 against g_v = 100 gives horizontal 3, and
  // o_h = 50 against o_v = 20 gives vertical 1; the lead of 2 settles it as horizontal. A lead of
  // 1 needs a 3:1 shape as well.
  uint32_t ph = 0, pv = 0;
  award(g_h, g_v, 2, &ph, &pv);
  award(o_h, o_v, 1, &ph, &pv);
  if (ph > pv && (ph - pv >= 2 || w > 3 * h)) return ORIENT_HORIZONTAL;
  if (pv > ph && (pv - ph >= 2 || h > 3 * w)) return ORIENT_VERTICAL;
  return ORIENT_NONE;
}

// ------------------------------------------------------------ linking

struct LinkResult {
  LBS_Region* next;
  LBS_Group* group;
};

// Tries to tie c to its neighbours before and after it along its line. On success the joined group
// and the next component to visit go into out; if neither neighbour qualifies, next stays null and
// the walk ends.
int32_t link_one(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* c, const LBS_LinkStats* stats,
                 LinkResult* out) {
  out->next = nullptr;
  out->group = group_of(c);
  const uint8_t o = orient_of(c);
  const Axis ax = axis_of(o);
  const LBS_ClfyInfo* info = ground->clfy;
  const uint32_t hc = info ? info->horizontal_cc_count : 0;
  const uint32_t vc = info ? info->vertical_cc_count : 0;
  // A component of the minority direction may not pull in neighbours of the other one. On a tie
  // vertical is strict and horizontal is not, so the two directions do not keep turning each
  // other's components.
  const bool strict = o == ORIENT_HORIZONTAL ? hc < vc : vc <= hc;
  const uint8_t cross = other(o);
  // Comparing squares, four times the mean squared gap allows a gap up to twice its root.
  const uint64_t avg4 = 4 * uint64_t{o == ORIENT_HORIZONTAL ? stats->avg_gap_sq_h : stats->avg_gap_sq_v};
  const uint32_t join_sq = ctx->line_join_dist_sq;

  auto usable = [&](LBS_Region* n) -> LBS_Region* {
    if (!n || !text_or_small(n)) return nullptr;
    if (strict && orient_of(n) == cross) return nullptr;
    return n;
  };
  // A neighbour in a group of the other direction is measured by the whole group's box, since
  // taking it will turn and merge that whole group.
  auto stand_in = [&](LBS_Region* n) -> LBS_Region* {
    if (orient_of(n) == cross && group_of(n)) return group_of(n);
    return n;
  };
  LBS_Region* l = usable(ax.before(c));
  LBS_Region* r = usable(ax.after(c));
  LBS_Region* lp = l ? stand_in(l) : nullptr;
  LBS_Region* rp = r ? stand_in(r) : nullptr;
  const uint32_t gap_l = lp ? sq(ax.a0(c) - ax.a1(lp)) : 0;
  const uint32_t gap_r = rp ? sq(ax.a1(c) - ax.a0(rp)) : 0;
  // A gap up to about 0.7 of the thickness is accepted even where the average is smaller:
  // thickness 20 gives 200, so a gap of 14 (196) passes.
  const uint32_t own = sq(ax.across(c)) >> 1;
  auto gap_ok = [&](uint32_t g) { return g <= avg4 || g <= own; };
  auto across_ok = [&](const LBS_Region* n) {
    return std::max(sq(ax.c0(c) - ax.c0(n)), sq(ax.c1(c) - ax.c1(n))) <= join_sq;
  };
  bool take_l = l && gap_ok(gap_l) && across_ok(lp);
  bool take_r = r && gap_ok(gap_r) && across_ok(rp);
  // A small piece between two well-aligned neighbours, such as a hyphen, fails the edge test by
  // itself. With neighbours across 100..130 and c at 112..116, the offsets are 144 and 196; if the
  // neighbours agree with each other and c lies within their span, both links are taken.
  if (l && r && (!take_l || !take_r)) {
    // Not done when both neighbours share a direction that c lacks: then c is the stranger in
    // their line.
    const bool odd_one = o != orient_of(lp) && orient_of(lp) == orient_of(rp);
    if (!odd_one && std::max(gap_l, gap_r) <= avg4 &&
        std::max(sq(ax.c0(lp) - ax.c0(rp)), sq(ax.c1(lp) - ax.c1(rp))) <= join_sq &&
        ax.c0(c) >= std::min(ax.c0(lp), ax.c0(rp)) && ax.c1(c) <= std::max(ax.c1(lp), ax.c1(rp)))
      take_l = take_r = true;
  }
  if (!take_l) l = nullptr;
  if (!take_r) r = nullptr;
  if (!l && !r) return LBS_OK;

  for (LBS_Region* n : {l, r}) {
    if (!n || orient_of(n) != cross) continue;
    n->orient = o;
    if (LBS_Group* g = group_of(n)) turn_group(g, o);
  }
  auto follow = [&](LBS_Region* n) {
    if (!n || !text_or_small(n)) return;
    if (orient_of(n) == 0) n->orient = o;
    out->next = n;
  };
  // The neighbour beyond r is offered last and replaces the one beyond l, so the walk prefers to
  // go right or down.
  if (l) follow(ax.before(l));
  if (r) follow(ax.after(r));

  // The links' squared gaps and offsets, except between members of one group.
  uint64_t along = 0, across = 0;
  auto link = [&](const LBS_Region* n, const LBS_Region* np, uint32_t gap) {
    // Links inside one group add nothing; otherwise a pair visited again from its other end would
    // be counted twice. This has to be worked out before the joins below change the parents.
    if (!n || (group_of(c) && group_of(c) == group_of(n))) return;
    along += gap;
    across += sq(ax.c0(c) - ax.c0(np)) + sq(ax.c1(c) - ax.c1(np));
  };
  link(l, lp, gap_l);
  link(r, rp, gap_r);

  // The group of c survives if it has one, otherwise that of l, otherwise that of r. Further
  // groups are merged into the survivor.
  LBS_Group* g = group_of(c);
  for (LBS_Region* n : {l, r}) {
    if (!n) continue;
    LBS_Group* ng = group_of(n);
    if (!ng) continue;
    if (!g)
      g = ng;
    else if (ng != g)
      merge_groups(ctx, ground, g, ng);
  }
  if (!g) {
    LBS_Region* first = l ? l : r;
    take_off_ccs(ground, first);
    g = new_text_group(ctx, ground, first, o);
    if (!g) return LBS_ERR_NO_MEMORY;
  }
  for (LBS_Region* n : {l, c, r}) {
    if (!n || n->parent == g) continue;
    // Components without a parent are still on text_ccs and must leave it before join links them
    // into the group.
    if (!n->parent) take_off_ccs(ground, n);
    join(ctx, g, n);
  }
  // The sums are clipped at the 32-bit maximum instead of wrapping, since a wrapped sum would look
  // like tight spacing.
  g->sq_sum_along = static_cast<uint32_t>(std::min<uint64_t>(UINT32_MAX, g->sq_sum_along + along));
  g->sq_sum_across =
      static_cast<uint32_t>(std::min<uint64_t>(UINT32_MAX, g->sq_sum_across + across));
  out->group = g;
  return LBS_OK;
}

// ------------------------------------------------------------ dissolving

bool elongated(const LBS_Context* ctx, uint32_t w, uint32_t h) {
  if (10 * h <= w || 10 * w <= h) return true;
  // Between 5:1 and 10:1 the short side must exceed the minimum character size, as thin specks
  // reach such ratios easily.
  return (5 * h <= w || 5 * w <= h) && std::min(w, h) > ctx->min_char_size;
}

bool wrong_way(const LBS_Context* ctx, LBS_Group* g) {
  set_size(g);
  const uint8_t o = orient_of(g);
  if (o == 0) return false;
  const Axis ax = axis_of(o);
  uint32_t same = 0, crossing = 0, lined = 0;
  for (const LBS_Region* m = g->first_child; m; m = m->next) {
    const LBS_Region* nbrs[4] = {m->nbr_left, m->nbr_above, m->nbr_right, m->nbr_below};
    for (int i = 0; i < 4; ++i) {
      const LBS_Region* n = nbrs[i];
      if (!n || !n->parent || n->parent == g) continue;
      if (orient_of(n) == o) ++same;
      // Counts are per member and side, so one outside neighbour seen from three members counts
      // three times.
      if (orient_of(n) == other(o)) ++crossing;
      // Neighbours across the lines that line up with the member or the group.
      const bool across_dir = o == ORIENT_HORIZONTAL ? (i == 1 || i == 3) : (i == 0 || i == 2);
      if (!across_dir) continue;
      auto lines_up = [&](int32_t a0, int32_t a1) {
        return sq(ax.a0(n) - a0) + uint64_t{sq(ax.a1(n) - a1)} <= ctx->line_join_dist_sq;
      };
      if (lines_up(ax.a0(m), ax.a1(m)) || lines_up(ax.a0(g), ax.a1(g))) ++lined;
    }
  }
  // Two grounds for dissolving: more crossing than agreeing neighbours on a group that is not
  // elongated, or no agreeing neighbour at all, two crossing ones and enough that line up. With 5
  // members that last number is 3.
  if (same < crossing && !elongated(ctx, g->width, g->height)) return true;
  return same == 0 && crossing >= 2 && lined >= (g->child_count + 1) / 2;
}

// ------------------------------------------------------------ re-attaching

void reattach(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* m) {
  m->parent = nullptr;
  const uint8_t o = orient_of(m);
  const Axis ax = axis_of(o);
  const int32_t t = ctx->line_join_dist;
  auto offer = [&](LBS_Region* n, uint32_t code) -> LBS_Group* {
    // The neighbour must have code 3 and belong to a group that does not cross m's new direction,
    // and m must fit the group's extent within t. With t = 4 and a group at 100..130, 97..133 fits
    // and 95..130 does not.
    if (code != 3 || !n) return nullptr;
    LBS_Group* g = group_of(n);
    if (!g || (n->orient & other(o))) return nullptr;
    if (ax.c0(g) <= ax.c0(m) + t && ax.c1(g) >= ax.c1(m) - t) return g;
    return nullptr;
  };
  LBS_Group* g1 = offer(ax.before(m), ax.before_code(m));
  LBS_Group* g2 = offer(ax.after(m), ax.after_code(m));
  if (!g1 && !g2) {
    return_to_ccs(ground, m);
    return;
  }
  // Distances are taken before join, while the group's edge is still that of the text next to m.
  auto link_to_before = [&](LBS_Group* g) {
    g->sq_sum_along += sq(ax.a0(m) - ax.a1(g));
    g->sq_sum_across += sq(ax.c0(m) - ax.c0(g)) + sq(ax.c1(m) - ax.c1(g));
  };
  auto link_to_after = [&](LBS_Group* target, const LBS_Group* g) {
    target->sq_sum_along += sq(ax.a1(m) - ax.a0(g));
    target->sq_sum_across += sq(ax.c0(m) - ax.c0(g)) + sq(ax.c1(m) - ax.c1(g));
  };
  if (!g1) {
    link_to_after(g2, g2);
    join(ctx, g2, m);
    return;
  }
  // m can bridge two different groups when both their cross edges nearly agree. The merge waits
  // until m has joined g1, and g2 takes g1's direction first.
  const bool both = g2 && g2 != g1 &&
                    sq(ax.c0(g1) - ax.c0(g2)) < ctx->line_join_dist_sq &&
                    sq(ax.c1(g1) - ax.c1(g2)) < ctx->line_join_dist_sq;
  link_to_before(g1);
  if (both) link_to_after(g1, g2);
  join(ctx, g1, m);
  if (both) {
    g2->orient = g1->orient;
    merge_groups(ctx, ground, g1, g2);
  }
}

// ------------------------------------------------------------ group ends

bool extends(const LBS_Group* g, const LBS_Region* np, const Axis& ax) {
  const int32_t gs = ax.across(g), ns = ax.across(np);
  // The product is positive when the extents across the line are disjoint. For g at 10..30 and np
  // at 40..50 it is (-10) * (-40) = 400; for np at 20..35 it is 10 * (-25), an overlap.
  if (int64_t{ax.c1(g) - ax.c0(np)} * (ax.c0(g) - ax.c1(np)) > 0) return false;
  // The newcomer may be at most 1.25 times as thick as the group and stick out by a third of the
  // group's thickness on either side: a group of thickness 20 takes up to 25.
  if (8 * ns > 10 * gs) return false;
  if (ax.c1(np) > ax.c1(g) + gs / 3 || ax.c0(np) < ax.c0(g) - gs / 3) return false;
  // More than four members at under half the thickness are taken as a line of their own in smaller
  // print.
  if (np->kind == KIND_GROUP && lbs_as_group(const_cast<LBS_Region*>(np))->child_count > 4 &&
      2 * ns < gs)
    return false;
  return true;
}

LBS_Region* end_member(const LBS_Group* g, const Axis& ax, bool at_end) {
  LBS_Region* found = nullptr;
  // If several members touch the group's edge, the last in list order wins; if none does, the
  // result is null and the end is not extended.
  for (LBS_Region* m = g->first_child; m; m = m->next)
    if (at_end ? ax.a1(m) == ax.a1(g) : ax.a0(m) == ax.a0(g)) found = m;
  return found;
}

// Extends `g` at one end; answers true when another group was merged in,
// so the group is examined again.
bool extend_end(LBS_Context* ctx, LBS_Ground* ground, LBS_Group* g, bool at_end, uint32_t* budget) {
  const Axis ax = axis_of(orient_of(g));
  LBS_Region* e = end_member(g, ax, at_end);
  while (e && *budget > 0) {
    --*budget;
    LBS_Region* n = at_end ? ax.after(e) : ax.before(e);
    if (!n || !text_or_small(n)) return false;
    LBS_Group* ng = group_of(n);
    // A parent that is not a group makes the neighbour unavailable.
    if (!ng && n->parent) return false;
    LBS_Region* np = ng ? static_cast<LBS_Region*>(ng) : n;
    if (np == g) return false;
    if (!extends(g, np, ax)) return false;
    // Gap and offset are measured from the end member to the neighbour itself, even when the
    // neighbour's whole group is about to be merged.
    const uint32_t gap = at_end ? sq(ax.a0(n) - ax.a1(e)) : sq(ax.a1(n) - ax.a0(e));
    const uint32_t off = sq(ax.c0(n) - ax.c0(e)) + sq(ax.c1(n) - ax.c1(e));
    g->sq_sum_along += gap;
    g->sq_sum_across += off;
    if (!ng) {
      take_off_ccs(ground, n);
      n->orient = g->orient;
      join(ctx, g, n);
      // The newly joined component is now the end, so the loop goes on from its neighbour without
      // searching the members again.
      e = n;
      continue;
    }
    if (orient_of(ng) != orient_of(g)) turn_group(ng, g->orient);
    merge_groups(ctx, ground, g, ng);
    // After a merge the outermost member may be a different one, so the caller starts over with a
    // fresh end member.
    return true;
  }
  return false;
}

// ------------------------------------------------------------ dotted rules

bool member_fits(const LBS_Context* ctx, const LBS_Group* g, const LBS_Region* m, bool horizontal) {
  const int32_t size = horizontal ? m->height : m->width;
  const int32_t mean = static_cast<int32_t>((horizontal ? g->sum_height : g->sum_width) / g->child_count);
  // Pieces of a rule have nearly the same thickness, so the squared deviation from the group's
  // mean is limited. The caller has already ruled out an empty group, which would divide by zero
  // here.
  if (sq(size - mean) > ctx->member_width_dev_sq_limit) return false;
  if (m->kind != KIND_CC) return false;
  const LBS_Component* cc = static_cast<const LBS_Component*>(m);
  if (cc->inner_count || cc->speck_count) return false;
  const uint64_t box = uint64_t{m->width} * m->height;
  // A piece must fill at least 70% of its box, 42 pixels of a 10x6 one, unless it is thinner than
  // the minimum character size, where the ratio says little.
  return 10 * uint64_t{cc->pixel_count} >= 7 * box || static_cast<uint32_t>(size) < ctx->min_char_size;
}

uint8_t rule_class_of(const LBS_Context* ctx, const LBS_Group* g) {
  // The mean squared offset must stay under the limit, written as a product to avoid dividing.
  // Testing child_count first also covers the division below.
  if (!g->child_count || uint64_t{g->sq_sum_across} >= uint64_t{ctx->line_edge_var_limit} * g->child_count)
    return 0;
  const uint32_t m = ctx->min_char_size;
  const uint64_t mean_along = g->sq_sum_along / g->child_count;
  // A rule is thin, longer than large text and over ten times its thickness, and its mean squared
  // gap must be below twice its squared length.
  auto candidate = [&](uint32_t thick, uint32_t len) {
    return thick <= 2 * m && len > ctx->large_text_size && len > 10 * thick &&
           2 * uint64_t{len} * len > mean_along;
  };
  bool horizontal;
  if (candidate(g->height, g->width))
    horizontal = true;
  else if (candidate(g->width, g->height))
    horizontal = false;
  else
    return 0;
  for (const LBS_Region* r = g->first_child; r; r = r->next)
    if (!member_fits(ctx, g, r, horizontal)) return 0;
  return horizontal ? CLASS_HRULE : CLASS_VRULE;
}

// ------------------------------------------------------------ leftovers

void place_leftover(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* c) {
  const LBS_Region* nbrs[4] = {c->nbr_left, c->nbr_above, c->nbr_right, c->nbr_below};
  for (const LBS_Region* n : nbrs) {
    LBS_Group* g = n ? group_of(n) : nullptr;
    // A component lying wholly inside a neighbour's group joins it whatever its own direction is.
    if (g && g->x0 <= c->x0 && g->y0 <= c->y0 && g->x1 >= c->x1 && g->y1 >= c->y1) {
      take_off_ccs(ground, c);
      join(ctx, g, c);
      return;
    }
  }
  uint32_t grouped = 0, vertical = 0, horizontal = 0;
  for (const LBS_Region* n : nbrs) {
    const LBS_Group* g = n ? group_of(n) : nullptr;
    if (!g) continue;
    ++grouped;
    if (orient_of(g) == ORIENT_VERTICAL) ++vertical;
    if (orient_of(g) == ORIENT_HORIZONTAL) ++horizontal;
  }
  if (grouped == 0) return;
  // The direction is copied when the neighbouring groups agree on it; with mixed ones the
  // component keeps what it had.
  if (vertical == grouped)
    c->orient = ORIENT_VERTICAL;
  else if (horizontal == grouped)
    c->orient = ORIENT_HORIZONTAL;
}

// Back-of-arena array of a list's regions with a null before and after.
LBS_Region** list_array(LBS_Context* ctx, const LBS_RegionList& list, uint32_t count) {
  // The array lives until the caller's lbs_mem_pop_from_end, so a push must come first. The
  // returned pointer skips the leading null, which makes index -1 readable as the end of the list
  // backwards.
  auto** array = static_cast<LBS_Region**>(
      lbs_mem_alloc_from_end(ctx, (uint64_t{count} + 2) * sizeof(LBS_Region*)));
  if (!array) return nullptr;
  array[0] = nullptr;
  uint32_t n = 0;
  for (LBS_Region* at = list.head; at && n < count; at = at->next) array[1 + n++] = at;
  array[1 + n] = nullptr;
  return array + 1;
}

uint32_t list_length(const LBS_RegionList& list) {
  uint32_t n = 0;
  for (const LBS_Region* at = list.head; at; at = at->next) ++n;
  return n;
}

}  // namespace

int32_t lbs_group_link_neighbours(LBS_Context* ctx, LBS_Ground* ground, LBS_LinkStats* link_stats) {
  const uint32_t count = list_length(ground->text_ccs);
  if (count == 0) return LBS_OK;
  if (!lbs_mem_push_from_end(ctx)) return LBS_ERR_NO_MEMORY;
  // Linking takes components off text_ccs, so the walk runs over a copy of the list taken
  // beforehand.
  LBS_Region** walk = list_array(ctx, ground->text_ccs, count);
  if (!walk) {
    lbs_mem_pop_from_end(ctx);
    return LBS_ERR_NO_MEMORY;
  }
  int32_t code = LBS_OK;
  // Neighbour links can form a ring; the limit, 56 steps for 10 components, ends such a walk.
  const uint32_t limit = 4 * count + 16;
  for (uint32_t i = 0; walk[i] && code == LBS_OK; ++i) {
    LBS_Region* c = walk[i];
    // Components already grouped by an earlier walk are skipped, and small ones do not start a
    // walk, though they can be joined by one.
    if (c->parent || c->region_class != CLASS_TEXT || !orient_of(c)) continue;
    for (uint32_t steps = 0; c && steps < limit; ++steps) {
      LinkResult result{};
      code = link_one(ctx, ground, c, link_stats, &result);
      if (code != LBS_OK) break;
      LBS_Region* next = result.next;
      if (!next || !result.group || group_of(next) == result.group || !orient_of(next)) break;
      c = next;
    }
  }
  lbs_mem_pop_from_end(ctx);
  return code;
}

int32_t lbs_group_text_lines(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* ground_region) {
  const uint32_t n = ground->text_cc_count;
  if (n == 0) return LBS_OK;
  // A lone component has no neighbours to ask, so a shape of more than 2:1 decides and anything
  // squarer keeps its direction.
  if (n == 1) {
    LBS_Region* cc = ground->text_ccs.head;
    if (!cc) return LBS_OK;
    if (cc->width > 2 * cc->height)
      cc->orient = ORIENT_HORIZONTAL;
    else if (cc->height > 2 * cc->width)
      cc->orient = ORIENT_VERTICAL;
    return LBS_OK;
  }
  // Without classification data a zeroed record stands in; its null histograms make the first pass
  // rely on shape and neighbours.
  LBS_ClfyInfo empty{};
  LBS_ClfyInfo* info = ground->clfy ? ground->clfy : &empty;
  const uint32_t m = ctx->min_char_size;

  // Neighbour search over the components in list order.
  {
    const uint32_t count = std::min(n, list_length(ground->text_ccs));
    if (!lbs_mem_push_from_end(ctx)) return LBS_ERR_NO_MEMORY;
    LBS_Region** array = list_array(ctx, ground->text_ccs, count);
    if (!array) {
      lbs_mem_pop_from_end(ctx);
      return LBS_ERR_NO_MEMORY;
    }
    for (uint32_t i = 0; array[i]; ++i) {
      LBS_Region* r = array[i];
      r->nbr_left = r->nbr_above = r->nbr_right = r->nbr_below = nullptr;
      r->nbr_flags = 0;
      r->nbr_dist2_left = r->nbr_dist2_right = r->nbr_dist2_below = 0;
    }
    // The dimension that varies less gives the steadier character size. The reach is 5/4 of its
    // mean, and 9/8 more above 249 dpi: a mean of 20 gives 25, or 28 at 300 dpi. The cap keeps it
    // within 16 bits.
    const uint32_t mean = info->width_var > info->height_var ? info->height_mean : info->width_mean;
    uint32_t d = (mean * 5) >> 2;
    if (ctx->work_image.xdpi > 249) d = (d * 9) >> 3;
    d = std::min<uint32_t>(d, INT16_MAX);
    lbs_find_nearest_neighbours(ctx, array, static_cast<uint16_t>(d), static_cast<uint16_t>(d),
                                &info->hrules, &info->vrules);
    lbs_mem_pop_from_end(ctx);
  }
  const int32_t searched = lbs_ln_neighbour_line_search(ctx, ground);
  if (searched != LBS_OK) return searched;

  // First orientation pass and the link statistics.
  Sums sums;
  // This pass must finish before linking starts, because linking compares against the direction
  // counts and average gaps of the whole ground.
  for (LBS_Region* r = ground->text_ccs.head; r; r = r->next) {
    r->orient = ORIENT_NONE;
    if (r->region_class != CLASS_TEXT) continue;
    r->orient = first_orientation(ctx, info, r, &sums);
    if (r->orient == ORIENT_HORIZONTAL) ++info->horizontal_cc_count;
    if (r->orient == ORIENT_VERTICAL) ++info->vertical_cc_count;
  }
  LBS_LinkStats stats{};
  stats.avg_gap_sq_h = static_cast<uint32_t>(
      std::min<uint64_t>(UINT32_MAX, sums.h_count ? sums.h_sum / sums.h_count : sums.h_sum));
  stats.avg_gap_sq_v = static_cast<uint32_t>(
      std::min<uint64_t>(UINT32_MAX, sums.v_count ? sums.v_sum / sums.v_count : sums.v_sum));

  // A ground narrow in one direction forces its text to run along it.
  if (ground_region) {
    const bool wide = ground_region->width > ground_region->height;
    const uint8_t candidate = wide ? ORIENT_HORIZONTAL : ORIENT_VERTICAL;
    const uint32_t short_side = wide ? ground_region->height : ground_region->width;
    const uint32_t long_side = wide ? ground_region->width : ground_region->height;
    bool applies = true;
    // Two components are weak evidence, so one must be clearly longer along the ground. In a wide
    // ground 27x20 passes (135) and 26x20 does not (130).
    if (n == 2) {
      applies = false;
      for (const LBS_Region* r = ground->text_ccs.head; r; r = r->next) {
        if (r->width <= m || r->height <= m) continue;
        const uint32_t ratio = wide ? uint32_t{r->width} * 100 / r->height
                                    : uint32_t{r->height} * 100 / r->width;
        if (ratio > 130) applies = true;
      }
    }
    // With m = 8 the ground must be under 32 on its short side and over 32 on its long one. The
    // direction found earlier is then overridden.
    if (applies && short_side < 4 * m && 4 * m < long_side)
      for (LBS_Region* r = ground->text_ccs.head; r; r = r->next) r->orient = candidate;
  }

  int32_t code = lbs_group_link_neighbours(ctx, ground, &stats);
  if (code != LBS_OK) return code;

  // Groups that run across their neighbours' lines are taken apart.
  LBS_RegionList now[2] = {};  // now horizontal, now vertical
  for (LBS_Region* at = ground->text_groups.head; at;) {
    LBS_Region* following = at->next;
    LBS_Group* g = lbs_as_group(at);
    if (g->kind == KIND_GROUP && wrong_way(ctx, g)) {
      const uint8_t turned = other(orient_of(g));
      LBS_RegionList& to = now[turned == ORIENT_HORIZONTAL ? 0 : 1];
      for (LBS_Region* mem = g->first_child; mem;) {
        // Appending to the other list rewrites the link, so the next member has to be read
        // beforehand.
        LBS_Region* next_member = mem->next;
        mem->parent = &ctx->sentinel_c;  // not free until its turn
        mem->orient = turned;
        lbs_rgn_list_append(&to, mem);
        mem = next_member;
      }
      g->first_child = g->last_child = nullptr;
      // The group must be off the list before its node goes back to the free list for reuse.
      lbs_rgn_list_unlink(&ground->text_groups, g);
      lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_group), g);
    }
    at = following;
  }
  for (LBS_RegionList& list : now) {
    for (LBS_Region* mem = list.head; mem;) {
      LBS_Region* following = mem->next;
      mem->next = mem->prev = nullptr;
      reattach(ctx, ground, mem);
      mem = following;
    }
  }

  // Groups grow at their ends over neighbours of fitting size.
  uint32_t budget = 8 * n + 64;
  // Here the next link is read after the growth, since a link saved earlier could point to a group
  // merged into g meanwhile.
  for (LBS_Region* at = ground->text_groups.head; at; at = at->next) {
    LBS_Group* g = lbs_as_group(at);
    if (g->kind != KIND_GROUP || !orient_of(g)) continue;
    while (budget > 0 &&
           (extend_end(ctx, ground, g, true, &budget) || extend_end(ctx, ground, g, false, &budget))) {
    }
  }

  // Evenly aligned rows of small solid pieces are dotted or dashed rules.
  for (LBS_Region* at = ground->text_groups.head; at;) {
    LBS_Region* following = at->next;
    LBS_Group* g = lbs_as_group(at);
    const uint8_t rule = g->kind == KIND_GROUP ? rule_class_of(ctx, g) : 0;
    // Without classification data there is no rule list to receive the group, and it stays text.
    if (rule && ground->clfy) {
      lbs_rgn_reclassify(ctx, g, rule);
      lbs_rgn_list_unlink(&ground->text_groups, g);
      lbs_rgn_list_append(rule == CLASS_HRULE ? &ground->clfy->hrules : &ground->clfy->vrules, g);
    }
    at = following;
  }

  for (LBS_Region* at = ground->text_ccs.head; at;) {
    LBS_Region* following = at->next;
    place_leftover(ctx, ground, at);
    at = following;
  }
  return LBS_OK;
}

LBS_Region* lbs_group_next_free_below(const LBS_Region* region) {
  const LBS_Region* at = region->nbr_below;
  // Stops at the first free text region on the way down, and answers null if that one does not
  // sort after the start. The guard and the test for the start end a circular chain.
  for (uint32_t guard = 0; at && guard < 65536; ++guard, at = at->nbr_below) {
    if (at == region) return nullptr;
    if (!free_text(at)) continue;
    return sorts_after(region, at) ? const_cast<LBS_Region*>(at) : nullptr;
  }
  return nullptr;
}
