// Ruled lines: whether a component is a horizontal, vertical or skewed rule,
// the end points and thickness of a line region, and the search that strings
// dots and dashes smaller than a character into groups of their own.
#include "tqd/layout/lbs_lines.h"
#include "tqd/layout/lbs_group_ops.h"
#include "tqd/layout/lbs_edges.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"

#include <cstdlib>

namespace {

using namespace lbs_ops;

enum class Side { Left, Right, Top, Bottom };

// A side's straightness through the cache of the extra record; false
// without one.
bool straight(LBS_Context* ctx, LBS_Component* cc, Side side) {
  // A true result also tells the caller that cc->extra exists, so skewed() and lbs_ln_is_line read
  // the edge records after it without a null test.
  LBS_CcExtra* extra = cc->extra;
  if (!extra) return false;
  uint16_t tested = 0, ok = 0;
  uint16_t* record = nullptr;
  LBS_EdgeCore core = nullptr;
  switch (side) {
    case Side::Left:
      tested = EDGE_LEFT_MEASURED, ok = EDGE_LEFT_FOUND, record = extra->edge_left;
      core = lbs_ec_left_edge_straightness_core;
      break;
    case Side::Right:
      tested = EDGE_RIGHT_MEASURED, ok = EDGE_RIGHT_FOUND, record = extra->edge_right;
      core = lbs_ec_right_edge_straightness_core;
      break;
    case Side::Top:
      tested = EDGE_TOP_MEASURED, ok = EDGE_TOP_FOUND, record = extra->edge_top;
      core = lbs_ec_top_edge_straightness_core;
      break;
    case Side::Bottom:
      tested = EDGE_BOTTOM_MEASURED, ok = EDGE_BOTTOM_FOUND, record = extra->edge_bottom;
      core = lbs_ec_bottom_edge_straightness_core;
      break;
  }
  return lbs_ec_side_found(ctx, cc, tested, ok, record, core);
}

// Returns 1 so that callers can hand it straight on as their result. Without an extra record the
// class is still set, but slope and direction are dropped.
int32_t mark_line(LBS_Component* cc, uint8_t region_class, int32_t slope, uint8_t vertical) {
  cc->region_class = region_class;
  if (cc->extra) {
    cc->extra->line_slope = slope;
    cc->extra->line_vertical = vertical;
  }
  return 1;
}

// Compares slope sizes as a percentage, s2 over s1, more loosely when s1 is small: 10 and 14 give
// 140 and pass, 50 and 56 give 112 and fail. With s1 zero there is no division, so a size of 1 for
// s2 passes and two zero slopes fail.
bool ratio_ok(int32_t s1, int32_t s2) {
  const int64_t a1 = std::abs(s1), a2 = std::abs(s2);
  int64_t q = a2 * 100;
  if (s1 != 0) q /= a1;
  if (s1 == 0 || a1 < 20) return q >= 70 && q <= 142;
  return q >= 90 && q <= 111;
}

// Slope in hundredths of an edge record (xa, ya, xb, yb): rise over run
// for a near-horizontal edge, run over rise for a near-vertical one.
bool slope_of(const uint16_t* e, bool vertical, int32_t* slope) {
  // For a vertical edge both differences are reversed, which leaves the quotient's sign alone:
  // (100, 0, 110, 200) gives -1000 / -200 = 5. Division truncates, so a drop of 1 over 200 counts
  // as 0.
  const int32_t run = vertical ? int32_t{e[0]} - e[2] : int32_t{e[2]} - e[0];
  const int32_t rise = vertical ? int32_t{e[1]} - e[3] : int32_t{e[3]} - e[1];
  if (vertical) {
    if (rise == 0) return false;
    *slope = run * 100 / rise;
  } else {
    if (run == 0) return false;
    *slope = rise * 100 / run;
  }
  return true;
}

// Tests whether the box is no thicker than one tilted rule would make it. With len 400 and slope 5
// the tilt alone takes 20 pixels, and e2 is the allowance for the rule's own thickness. Both edges
// must pass.
bool skewed(LBS_Context* ctx, LBS_Component* cc, bool vertical, int32_t e2) {
  const Side s1 = vertical ? Side::Left : Side::Top;
  const Side s2 = vertical ? Side::Right : Side::Bottom;
  const int32_t thick = vertical ? cc->width : cc->height;
  const int32_t len = vertical ? cc->height : cc->width;
  int32_t a = 0, b = 0;
  if (!straight(ctx, cc, s1)) return false;
  if (!slope_of(vertical ? cc->extra->edge_left : cc->extra->edge_top, vertical, &a)) return false;
  if (thick > std::abs(a) * len / 100 + e2) return false;
  if (!straight(ctx, cc, s2)) return false;
  if (!slope_of(vertical ? cc->extra->edge_right : cc->extra->edge_bottom, vertical, &b))
    return false;
  // Slopes of opposite sign mean the edges converge or spread, as in a wedge. A zero slope gets
  // past here and is left to ratio_ok.
  if (int64_t{a} * b < 0) return false;
  if (thick > std::abs(b) * len / 100 + e2) return false;
  if (!ratio_ok(a, b)) return false;
  mark_line(cc, CLASS_SLANTED_RULE, (a + b) / 2, vertical ? 1 : 0);
  return true;
}

}  // namespace

// Returns 1 after setting the class through mark_line, or 0 with the class untouched. It tries
// very long thin boxes first, then well-filled thin ones with straight edges, then tilted ones
// whose box is mostly empty.
int32_t lbs_ln_is_line(LBS_Context* ctx, LBS_Component* cc) {
  const int32_t m = static_cast<int32_t>(ctx->min_char_size);
  const int32_t big = static_cast<int32_t>(ctx->max_char_size);
  const int32_t e = static_cast<int32_t>(ctx->line_thickness_extra);
  const int32_t t = m + e;
  const int32_t w = cc->width, h = cc->height;
  // More than 40 to 1 and longer than max_char_size settles it by the box alone, without looking
  // at fill or edges.
  if (h < t && w > big && w > 40 * h) return mark_line(cc, CLASS_HRULE, 0, 0);
  if (w < t && h > big && h > 40 * w) return mark_line(cc, CLASS_VRULE, 0, 1);
  if (uint64_t{cc->pixel_count} * 100 < uint64_t{cc->area_total} * 98) return 0;
  // Up to e thick, the 4 to 1 test below is enough; between e and 2 * e the length must be 16
  // times the thickness. With e = 10, h = 10 needs w of 40, but h = 15 needs 240. Once in this
  // branch, the vertical and slanted tests are not reached.
  if (h <= 2 * e && (h <= e || 16 * h <= w)) {
    if (w < 4 * h) return 0;
    if (!straight(ctx, cc, Side::Top) || !straight(ctx, cc, Side::Bottom)) return 0;
    const uint16_t* top = cc->extra->edge_top;
    const uint16_t* bottom = cc->extra->edge_bottom;
    // Compares how far each edge drops from end to end, so a tilt shared by both cancels out. Top
    // 10 to 14 and bottom 20 to 23 differ by 1, within the 5 allowed at w = 200. Below w = 40 the
    // drops must be equal.
    const int32_t diff = (int32_t{top[3]} - top[1]) - (int32_t{bottom[3]} - bottom[1]);
    return std::abs(diff) <= w / 40 ? mark_line(cc, CLASS_HRULE, 0, 0) : 0;
  }
  if (w <= 2 * e && (w <= e || 16 * w <= h)) {
    if (h < 4 * w) return 0;
    if (!straight(ctx, cc, Side::Left) || !straight(ctx, cc, Side::Right)) return 0;
    const uint16_t* left = cc->extra->edge_left;
    const uint16_t* right = cc->extra->edge_right;
    const int32_t diff = (int32_t{left[0]} - left[2]) - (int32_t{right[0]} - right[2]);
    return std::abs(diff) <= h / 40 ? mark_line(cc, CLASS_VRULE, 0, 1) : 0;
  }
  // A tilted rule leaves much of its box empty, so anything covering over 80 percent is ruled out.
  // The zero tests come first because the box area is the divisor.
  if (w == 0 || h == 0 || uint64_t{cc->area_total} * 100 / (uint64_t{uint32_t(w)} * uint32_t(h)) > 80)
    return 0;
  // A square box is tried in both directions, near-horizontal first.
  if (h <= w && skewed(ctx, cc, false, 2 * e)) return 1;
  if (w <= h && skewed(ctx, cc, true, 2 * e)) return 1;
  return 0;
}

void lbs_ln_get_end1(const LBS_Component* line, uint16_t* x, uint16_t* y) {
  if (line->region_class == CLASS_SLANTED_RULE) {
    // The sign means the same for both directions of slope_of: positive runs from top left to
    // bottom right. One test therefore serves near-vertical rules too, and end 1 is the left end.
    // Without an extra record the rule is taken as rising.
    const bool falling = line->extra && line->extra->line_slope > 0;
    *x = line->x0;
    *y = falling ? line->y0 : line->y1;
    return;
  }
  lbs_ln_get_end1_grp(line, x, y);
}

void lbs_ln_get_end2(const LBS_Component* line, uint16_t* x, uint16_t* y) {
  if (line->region_class == CLASS_SLANTED_RULE) {
    const bool falling = line->extra && line->extra->line_slope > 0;
    *x = line->x1;
    *y = falling ? line->y1 : line->y0;
    return;
  }
  lbs_ln_get_end2_grp(line, x, y);
}

// The end lies on the rule's middle axis: y0 = 100 and height 5 give y = 102. Other classes yield
// (0, 0), which the caller can't tell from a real point.
void lbs_ln_get_end1_grp(const LBS_Region* line, uint16_t* x, uint16_t* y) {
  switch (line->region_class) {
    case CLASS_HRULE:
      *x = line->x0;
      *y = static_cast<uint16_t>(line->y0 + line->height / 2);
      return;
    case CLASS_VRULE:
      *x = static_cast<uint16_t>(line->x0 + line->width / 2);
      *y = line->y0;
      return;
    default:
      *x = *y = 0;
  }
}

void lbs_ln_get_end2_grp(const LBS_Region* line, uint16_t* x, uint16_t* y) {
  switch (line->region_class) {
    case CLASS_HRULE:
      *x = line->x1;
      *y = static_cast<uint16_t>(line->y0 + line->height / 2);
      return;
    case CLASS_VRULE:
      *x = static_cast<uint16_t>(line->x0 + line->width / 2);
      *y = line->y1;
      return;
    default:
      *x = *y = 0;
  }
}

// Measures between the recorded edges rather than taking the box side, so a slight tilt does not
// inflate the result. Without an extra record, or for a class that is not a rule, the result is 1.
uint16_t lbs_ln_get_thickness(const LBS_Component* line, uint16_t* thickness) {
  int32_t t = 1;
  const LBS_CcExtra* e = line->extra;
  if (e) {
    const uint16_t *top = e->edge_top, *bottom = e->edge_bottom;
    const uint16_t *left = e->edge_left, *right = e->edge_right;
    const int32_t x0 = line->x0, y0 = line->y0, x1 = line->x1, y1 = line->y1;
    switch (line->region_class) {
      case CLASS_HRULE:
        // Averages the thickness at both ends, adding 1 for each because the edge positions are
        // inclusive: rows 100 to 104 at both ends give (4 + 4 + 2) / 2 = 5.
        t = ((bottom[1] - top[1]) + (bottom[3] - top[3]) + 2) / 2;
        break;
      case CLASS_VRULE:
        t = ((right[0] - left[0]) + (right[2] - left[2]) + 2) / 2;
        break;
      case CLASS_SLANTED_RULE: {
        // Adds the horizontal and vertical gaps between the box corners and the ends of the edges,
        // two of each. The 4 allows one pixel per gap: gaps of 5 each give (20 + 4) / 3 = 8.
        int32_t sum;
        const bool rising = e->line_slope <= 0;
        if (!e->line_vertical)
          sum = rising ? (bottom[0] - x0) + (x1 - top[2]) + (y1 - top[1]) + (bottom[3] - y0)
                       : (top[0] - x0) + (bottom[1] - y0) + (x1 - bottom[2]) + (y1 - top[3]);
        else
          sum = rising ? (right[2] - x0) + (y1 - left[3]) + (x1 - left[0]) + (right[1] - y0)
                       : (right[0] - x0) + (left[1] - y0) + (x1 - left[2]) + (y1 - right[3]);
        t = (sum + 4) / 3;
        break;
      }
      default:
        break;
    }
  }
  if (t <= 0) t = 1;
  *thickness = static_cast<uint16_t>(std::min<int32_t>(t, UINT16_MAX));
  return *thickness;
}

// A region has no edge records, so the whole box side counts, tilt included. Unlike the component
// version, this gives 0 for other classes.
uint16_t lbs_ln_get_thickness_grp(const LBS_Region* line, uint16_t* thickness) {
  *thickness = line->region_class == CLASS_HRULE   ? line->height
               : line->region_class == CLASS_VRULE ? line->width
                                                   : 0;
  return *thickness;
}

namespace {

// A rejected neighbour is left with n null and both scores zero, so string_small can add the
// scores of two sides without checking them.
struct Candidate {
  LBS_Region* n = nullptr;
  uint32_t gap_sq = 0;
  uint32_t align = 0;
};

bool small_text(const LBS_Region* r) {
  return r->region_class == CLASS_TEXT || r->region_class == CLASS_TOO_SMALL;
}

// A neighbour lined up with S (through its group when it has one) and near
// enough along the axis.
Candidate consider(LBS_Region* s, LBS_Region* n, bool horizontal, bool before, int32_t limit,
                   uint32_t r) {
  if (!n || !small_text(n)) return {};
  // The limit r is tested against the whole group's box, while the align score returned below is
  // measured against the neighbour itself.
  const LBS_Region* g = n->parent ? n->parent : n;
  const uint32_t off = horizontal ? sq(s->y0 - g->y0) + sq(s->y1 - g->y1)
                                  : sq(s->x0 - g->x0) + sq(s->x1 - g->x1);
  if (off > r) return {};
  const int32_t gap = horizontal ? (before ? s->x0 - n->x1 : n->x0 - s->x1)
                                 : (before ? s->y0 - n->y1 : n->y0 - s->y1);
  if (gap > limit) return {};
  const uint32_t align = horizontal ? sq(s->y0 - n->y0) + sq(s->y1 - n->y1)
                                    : sq(s->x0 - n->x0) + sq(s->x1 - n->x1);
  return {n, sq(gap), align};
}

// Leaving text_ccs: remember a full-size component a little further on.
void leave_ccs(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* c) {
  const uint32_t m = ctx->min_char_size;
  c->scratch = nullptr;
  // A component of full size on both sides can't be strung by this search, so it stays on text_ccs
  // as a place for put_back to start from. The look ahead must come before c is taken off, while
  // c->next still leads along the list.
  const LBS_Region* at = c->next;
  for (int i = 0; at && i < 5; ++i, at = at->next)
    if (at->width >= m && at->height >= m) {
      c->scratch = const_cast<LBS_Region*>(at);
      break;
    }
  take_off_ccs(ground, c);
}

int32_t join_small(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* s, LBS_Region* n1,
                   LBS_Region* n2, uint32_t gap_score, uint32_t align_score) {
  const uint8_t o = s->orient;
  LBS_Group* p1 = n1 ? group_of(n1) : nullptr;
  LBS_Group* p2 = n2 ? group_of(n2) : nullptr;
  // A neighbour whose parent yields no group, or whose group runs in the other direction, leaves s
  // where it is. That is not an error.
  if ((n1 && n1->parent && !p1) || (n2 && n2->parent && !p2)) return LBS_OK;
  if ((p1 && (p1->orient & 6) != o) || (p2 && (p2->orient & 6) != o)) return LBS_OK;
  LBS_Group* g = p1 ? p1 : p2;
  if (!g) {
    LBS_Region* first = n1 ? n1 : n2;
    leave_ccs(ctx, ground, first);
    g = new_text_group(ctx, ground, first, o);
    if (!g) return LBS_ERR_NO_MEMORY;
    if (n1 && n2) {
      leave_ccs(ctx, ground, n2);
      join(ctx, g, n2);
    }
  } else if (p1 && p2 && p1 != p2) {
    // Members get their new parent while p2 still has its own list to walk, before absorb and the
    // release of p2.
    for (LBS_Region* m = p2->first_child; m; m = m->next) m->parent = p1;
    absorb(p1, p2);
    lbs_rgn_list_unlink(&ground->text_groups, p2);
    release_group(ctx, p2);
  } else {
    // Here one group is involved, perhaps reached from both sides. A neighbour still without a
    // parent joins it along with s; if both already belong, loose is null.
    LBS_Region* loose = n1 && !n1->parent ? n1 : n2 && !n2->parent ? n2 : nullptr;
    if (loose) {
      leave_ccs(ctx, ground, loose);
      join(ctx, g, loose);
    }
  }
  leave_ccs(ctx, ground, s);
  join(ctx, g, s);
  g->sq_sum_along += gap_score;
  g->sq_sum_across += align_score;
  return LBS_OK;
}

int32_t string_small(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* s) {
  const int32_t m = static_cast<int32_t>(ctx->min_char_size);
  const uint32_t half = static_cast<uint32_t>(m / 2);
  // Allows both edges to be off by half a character: with m = 20, r is 200, so offsets of 10 and
  // 10 pass, but 15 and 0 give 225 and fail.
  const uint32_t r = 2 * half * half;
  if (!(s->width < m || s->height < m) || s->nbr_flags == 0) return LBS_OK;
  const Candidate l = consider(s, s->nbr_left, true, true, 4 * m, r);
  const Candidate rt = consider(s, s->nbr_right, true, false, 4 * m, r);
  const Candidate a = consider(s, s->nbr_above, false, true, 4 * m, r);
  const Candidate b = consider(s, s->nbr_below, false, false, 4 * m, r);
  const bool has_h = l.n || rt.n, has_v = a.n || b.n;
  const uint32_t hg = l.gap_sq + rt.gap_sq, ha = l.align + rt.align;
  const uint32_t vg = a.gap_sq + b.gap_sq, va = a.align + b.align;
  // The direction with the smaller alignment error wins, then the one with the smaller gaps, and a
  // full tie goes to vertical.
  const bool vertical = has_v && (!has_h || va < ha || (va == ha && vg <= hg));
  if (!vertical && !has_h) return LBS_OK;
  const Candidate& c1 = vertical ? a : l;
  const Candidate& c2 = vertical ? b : rt;
  if (!vertical) {
    // Only the size across the string is limited, so a long dash still qualifies. Each neighbour
    // must also be no nearer to what lies above or below it than to s's side; if one fails, s is
    // not strung at all.
    if (s->height >= m) return LBS_OK;
    if (c1.n && (c1.n->height >= m || c1.n->nbr_dist_right > c1.n->nbr_dist_above ||
                 c1.n->nbr_dist_right > c1.n->nbr_dist_below))
      return LBS_OK;
    if (c2.n && (c2.n->height >= m || c2.n->nbr_dist_left > c2.n->nbr_dist_above ||
                 c2.n->nbr_dist_left > c2.n->nbr_dist_below))
      return LBS_OK;
  } else {
    if (s->width >= m) return LBS_OK;
    if (c1.n && (c1.n->width >= m || c1.n->nbr_dist_below > c1.n->nbr_dist_left ||
                 c1.n->nbr_dist_below > c1.n->nbr_dist_right))
      return LBS_OK;
    if (c2.n && (c2.n->width >= m || c2.n->nbr_dist_above > c2.n->nbr_dist_left ||
                 c2.n->nbr_dist_above > c2.n->nbr_dist_right))
      return LBS_OK;
  }
  // join_small reads this to match existing groups and to set up a new one, so it must be set
  // before the call.
  s->orient = vertical ? ORIENT_VERTICAL : ORIENT_HORIZONTAL;
  return join_small(ctx, ground, s, c1.n, c2.n, vertical ? vg : hg, vertical ? va : ha);
}

// Puts a member of a dissolved group back on text_ccs in (y1, x1, x0, y0)
// order, searching back from the component remembered when it left.
void put_back(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* mem) {
  LBS_RegionList& list = ground->text_ccs;
  // The remembered component stood after mem, so a walk back from it passes mem's place. It is no
  // use if it has since gained a parent, and then the tail serves instead.
  LBS_Region* from = mem->scratch && !mem->scratch->parent ? mem->scratch : nullptr;
  if (!from && (!list.tail || precedes(list.tail, mem))) {
    insert_after(&list, list.tail, mem);
  } else {
    LBS_Region* at = from ? from : list.tail;
    while (at && !precedes(at, mem)) at = at->prev;
    insert_after(&list, at, mem);
  }
  ++ground->text_cc_count;
  mem->orient = 0;
  mem->scratch = nullptr;
  mem->parent = nullptr;
  mem->ground = ground;
  const uint32_t m = ctx->min_char_size;
  if (mem->width < m && mem->height < m) mem->region_class = CLASS_TOO_SMALL;
}

}  // namespace

int32_t lbs_ln_neighbour_line_search(LBS_Context* ctx, LBS_Ground* ground) {
  for (LBS_Region* s = ground->text_ccs.head; s;) {
    // Up to five successors: at most four neighbours and s leave the list.
    LBS_Region* ahead[6] = {};
    // Taken before string_small, which may move s and its neighbours off the list and so break
    // s->next. The scan then resumes at the first saved successor that still has no parent.
    LBS_Region* at = s->next;
    for (int i = 0; i < 6 && at; ++i, at = at->next) ahead[i] = at;
    const int32_t code = string_small(ctx, ground, s);
    if (code != LBS_OK) return code;
    s = nullptr;
    for (LBS_Region* candidate : ahead)
      if (candidate && !candidate->parent) {
        s = candidate;
        break;
      }
  }
  for (LBS_Region* at = ground->text_groups.head; at;) {
    LBS_Region* following = at->next;
    LBS_Group* p = lbs_as_group(at);
    const uint32_t lo = std::min(p->width, p->height), hi = std::max(p->width, p->height);
    // Keeps a group of four or more, or one longer than 10 to 1: three dashes in 200 by 10 stay,
    // in 100 by 10 they are dissolved. A zero side doesn't count as elongated, which also avoids
    // dividing by it.
    if (p->child_count >= 4 || (lo > 0 && uint64_t{hi} * 100 / lo > 1000)) {
      for (LBS_Region* mem = p->first_child; mem; mem = mem->next) mem->scratch = nullptr;
    } else {
      for (LBS_Region* mem = p->first_child; mem;) {
        // put_back links mem into text_ccs and so changes its next pointer; the following member
        // must be read first. The group is released after its members have left.
        LBS_Region* next_member = mem->next;
        put_back(ctx, ground, mem);
        mem = next_member;
      }
      lbs_rgn_list_unlink(&ground->text_groups, p);
      release_group(ctx, p);
    }
    at = following;
  }
  return LBS_OK;
}
