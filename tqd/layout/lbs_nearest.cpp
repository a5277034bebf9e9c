// Nearest neighbours of a sorted set of regions: for every region the
// nearest region or ruled line to its left, above, to its right and below,
// found in one forward sweep that looks back only over regions whose bottom
// is within the vertical limit of the current region's top.
#include "tqd/layout/lbs_nearest.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_sort.h"

#include <algorithm>
#include <climits>

namespace {

// A side that finds nothing keeps this distance. It also acts as a cut-off: a diagonal candidate
// has no overlap to its credit, so it must score below 1000 to become the first link.
constexpr int32_t kNone = 1000;

// Nearest tests centres, allows deeper overlap and charges diagonal candidates extra. LineGroup
// drops the centre tests, allows less overlap, and lets a later region take over an earlier one's
// link more easily.
enum class Search { Nearest, LineGroup };

// Diagonal distances are three times a gap plus extras and can outgrow 16 bits; clamping stores
// 60000 as 32767 instead of letting it wrap to a negative, seemingly very near value.
int16_t to16(int32_t v) {
  return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
}

// Intervals [a0, a1] and [b0, b1] share at least one pixel (touching counts).
bool spans_meet(int32_t a0, int32_t a1, int32_t b0, int32_t b1) {
  // The product is positive only when both differences have the same sign: [0,9] and [10,20] give
  // -1 * -20 = 20, apart, while [0,9] and [9,20] give 9 * -20, meeting. The product is 64-bit
  // because two page-sized differences can exceed 32 bits.
  return int64_t{a1 - b0} * (a0 - b1) <= 0;
}

// Ends are inclusive, hence the + 1: [0,9] and [5,20] share 5 pixels. Disjoint spans give 0, never
// a negative bonus.
int32_t common(int32_t a0, int32_t a1, int32_t b0, int32_t b1) {
  return std::max(0, std::min(a1, b1) - std::max(a0, b0) + 1);
}

// Candidate (d, o) against the current (D, O): nearer after the overlap
// bonus, or nearer than a rule (whose overlap is the region's size + 1).
bool replaces(int32_t d, int32_t o, int32_t D, int32_t O, int32_t rule_mark) {
  // With d = 12, o = 20 against D = 5, O = 10 the farther candidate wins, 22 < 25. A rule's mark
  // exceeds any overlap a region can have, so the first test favours rules heavily; the second
  // lets a region that is plainly nearer displace one.
  return d + O < D + o || (O == rule_mark && d < D);
}

// Needs the rules sorted by top. The distance above goes to the caller's variables, since the
// sweep goes on comparing against it before storing it in the region; the distance below is
// written straight to the region.
void rules_across_y(const LBS_RegionList* hrules, LBS_Region* r, int32_t dy, int32_t* above,
                    int32_t* above_ovl) {
  const LBS_Region* rule = hrules ? hrules->head : nullptr;
  // Stops at the first rule that does not end at or above the region's top; the second loop
  // continues from that same rule, so the list is walked once.
  for (; rule && int32_t{r->y0} - rule->y1 >= 0; rule = rule->next) {
    const int32_t gap = int32_t{r->y0} - rule->y1;
    // The loop itself has no distance limit, so far rules are passed over here. On equal gaps the
    // earlier rule stays.
    if (gap < *above && gap <= dy && spans_meet(r->x0, r->x1, rule->x0, rule->x1)) {
      *above = gap;
      *above_ovl = r->width + 1;
      r->nbr_above = const_cast<LBS_Region*>(rule);
    }
  }
  for (; rule && int32_t{rule->y0} - r->y1 <= dy; rule = rule->next) {
    const int32_t gap = int32_t{rule->y0} - r->y1;
    if (gap < r->nbr_dist_below && spans_meet(r->x0, r->x1, rule->x0, rule->x1)) {
      r->nbr_dist_below = to16(gap);
      r->nbr_dist2_below = to16(r->width + 1);
      r->nbr_below = const_cast<LBS_Region*>(rule);
    }
  }
}

// The same walk with the axes swapped, over rules sorted by their left edge. Both results go
// straight into the region, where the sweep reads them as the distances to beat.
void rules_across_x(const LBS_RegionList* vrules, LBS_Region* r, int32_t dx) {
  const LBS_Region* rule = vrules ? vrules->head : nullptr;
  for (; rule && int32_t{r->x0} - rule->x1 >= 0; rule = rule->next) {
    const int32_t gap = int32_t{r->x0} - rule->x1;
    if (gap < r->nbr_dist_left && gap <= dx && spans_meet(r->y0, r->y1, rule->y0, rule->y1)) {
      r->nbr_dist_left = to16(gap);
      r->nbr_dist2_left = to16(r->height + 1);
      r->nbr_left = const_cast<LBS_Region*>(rule);
    }
  }
  for (; rule && int32_t{rule->x0} - r->x1 <= dx; rule = rule->next) {
    const int32_t gap = int32_t{rule->x0} - r->x1;
    if (gap < r->nbr_dist_right && spans_meet(r->y0, r->y1, rule->y0, rule->y1)) {
      r->nbr_dist_right = to16(gap);
      r->nbr_dist2_right = to16(r->height + 1);
      r->nbr_right = const_cast<LBS_Region*>(rule);
    }
  }
}

int32_t centre(int32_t a, int32_t b) { return (a + b) / 2; }

// Lowest gaps accepted on each axis. They are zero or negative, so boxes may overlap by that much
// and still be neighbours.
struct Tolerance {
  int32_t x, y;
};

Tolerance tolerance_of(const LBS_Region* r, Search search) {
  if (search == Search::LineGroup) {
    const int32_t t = -(std::min<int32_t>(r->width, r->height) >> 2);
    return {t, t};
  }
  // About a quarter of the size: x0 = 100, x1 = 140 has its centre at 120 and gives -10. The
  // line-group branch uses a quarter of the smaller side for both axes, so a 40 by 16 region gives
  // -4.
  return {(int32_t{r->x0} - centre(r->x0, r->x1)) / 2, (int32_t{r->y0} - centre(r->y0, r->y1)) / 2};
}

// Gap passes the tolerance: strictly greater for the line-group search
// except where `or_equal` says otherwise.
bool beyond(int32_t gap, int32_t tol, Search search, bool or_equal) {
  if (search == Search::Nearest || or_equal) return gap >= tol;
  return gap > tol;
}

uint8_t code(bool same, uint8_t found, uint8_t both) { return same ? both : found; }

// Rules are tried first and set the distances to beat. Each region is then paired with earlier
// ones and the pair is judged both ways, so a region's links to later regions are filled in when
// those are reached.
void sweep(LBS_Context* ctx, LBS_Region** array, uint16_t dx16, uint16_t dy16,
           LBS_RegionList* hrules, LBS_RegionList* vrules, Search search) {
  if (!array || !array[0]) return;
  if (hrules && hrules->head && hrules->head != hrules->tail) lbs_region_insert_sort_t(ctx, hrules);
  if (vrules && vrules->head && vrules->head != vrules->tail) lbs_region_insert_sort_l(ctx, vrules);
  const int32_t dx = dx16, dy = dy16;
  // Slack for the quick gap tests below: a candidate up to this much farther than the current link
  // is still scored, as its overlap may make up for the distance.
  const int32_t p = static_cast<int32_t>(ctx->min_char_size);
  const bool nearest = search == Search::Nearest;
  const int32_t pen_x = nearest ? dx : 0, pen_y = nearest ? dy : 0;
  for (size_t i = 0; array[i]; ++i) {
    LBS_Region* r = array[i];
    // Resetting here loses nothing, because a region is updated from the other side only by
    // entries that come after it.
    r->nbr_dist_left = r->nbr_dist_right = r->nbr_dist_below = kNone;
    if (!nearest) r->nbr_dist2_left = r->nbr_dist2_right = r->nbr_dist2_below = 0;
    int32_t above = kNone, above_ovl = 0;
    rules_across_y(hrules, r, dy, &above, &above_ovl);
    rules_across_x(vrules, r, dx);
    const Tolerance tr = tolerance_of(r, search);
    const int32_t cxr = centre(r->x0, r->x1), cyr = centre(r->y0, r->y1);
    for (size_t j = i; j > 0 && array[j - 1]; --j) {
      LBS_Region* q = array[j - 1];
      const int32_t dy_gap = int32_t{r->y0} - q->y1;
      // This ends the walk, whereas a region too far sideways is just skipped: the array is
      // ordered by top edge and says nothing about horizontal distance.
      if (dy_gap > dy) break;
      const int32_t g_r = int32_t{q->x0} - r->x1;
      const int32_t g_l = int32_t{r->x0} - q->x1;
      if (g_r > dx || g_l > dx) continue;
      const Tolerance tq = tolerance_of(q, search);
      const int32_t cxq = centre(q->x0, q->x1), cyq = centre(q->y0, q->y1);
      const int32_t v_ovl = common(r->y0, r->y1, q->y0, q->y1);
      const int32_t h_ovl = common(r->x0, r->x1, q->x0, q->x1);
      // One gap is positive and the other negative exactly when a column gap separates the boxes;
      // a shared edge column gives 0 and counts as overlap.
      const bool h_disjoint = int64_t{g_r} * g_l < 0;
      const int32_t h_gap = std::max(g_r, g_l);
      const bool same = r->region_class == q->region_class;
      // Candidate of a left/right link with gap g for the region of tolerance t.
      auto side = [&](int32_t g, int32_t t, int32_t* d, int32_t* o) {
        // Level regions compare by plain gap and shared rows. Otherwise the vertical offset counts
        // three times: dy_gap = 4, g = 6, t = -10 and dx = 50 give 12 + 6 + 10 + 50 = 78 in the
        // Nearest search, 18 in the other.
        if (dy_gap <= 0) {
          *d = g;
          *o = v_ovl;
        } else {
          *d = 3 * dy_gap + g - (nearest ? t : 0) + pen_x;
          *o = 0;
        }
      };
      auto vertical = [&](int32_t t, int32_t* d, int32_t* o) {
        if (h_disjoint) {
          *d = 3 * h_gap + dy_gap - (nearest ? t : 0) + pen_y;
          *o = 0;
        } else {
          *d = dy_gap;
          *o = h_ovl;
        }
      };
      int32_t d = 0, o = 0;
      // Q as R's left neighbour.
      if ((!nearest || q->x1 < cxr) && beyond(g_l, tr.x, search, false) &&
          g_l <= r->nbr_dist_left + p) {
        side(g_l, tr.x, &d, &o);
        if (replaces(d, o, r->nbr_dist_left, r->nbr_dist2_left, r->height + 1)) {
          r->nbr_left = q;
          r->nbr_dist_left = to16(d);
          r->nbr_dist2_left = to16(o);
        }
      }
      // Q as R's right neighbour.
      if ((!nearest || q->x0 > cxr) && beyond(g_r, tr.x, search, false) &&
          g_r <= r->nbr_dist_right + p) {
        side(g_r, tr.x, &d, &o);
        if (replaces(d, o, r->nbr_dist_right, r->nbr_dist2_right, r->height + 1)) {
          r->nbr_right = q;
          r->nbr_dist_right = to16(d);
          r->nbr_dist2_right = to16(o);
        }
      }
      // Q as R's above neighbour.
      if ((!nearest || q->y1 < cyr) && beyond(dy_gap, tr.y, search, false) &&
          dy_gap <= above + p) {
        vertical(tr.y, &d, &o);
        if (replaces(d, o, above, above_ovl, r->width + 1)) {
          r->nbr_above = q;
          above = d;
          above_ovl = o;
        }
      }
      // A reverse update also takes a candidate that overlaps across the
      // direction and is nearer, in the line-group search.
      auto reverse_takes = [&](int32_t d, int32_t o, int32_t D, int32_t O, int32_t mark) {
        // For d = 10, o = 3 against D = 12, O = 8 the score fails, 18 < 15, yet the line-group
        // search accepts because 10 < 12.
        return replaces(d, o, D, O, mark) || (!nearest && o >= 1 && d < D);
      };
      // R as Q's left neighbour.
      if ((!nearest || r->x1 < cxq) && beyond(g_r, tq.x, search, false) &&
          g_r <= q->nbr_dist_left + p) {
        side(g_r, tq.x, &d, &o);
        if (reverse_takes(d, o, q->nbr_dist_left, q->nbr_dist2_left, q->height + 1)) {
          q->nbr_left = r;
          q->nbr_dist_left = to16(d);
          q->nbr_dist2_left = to16(o);
          // The earlier region's flags were already built at the end of its own turn, so they are
          // patched: its two left bits are replaced, the others kept.
          q->nbr_flags = static_cast<uint8_t>((q->nbr_flags & ~0x03) | code(same, 0x01, 0x03));
        }
      }
      // R as Q's right neighbour.
      if ((!nearest || r->x0 > cxq) && beyond(g_l, tq.x, search, false) &&
          g_l <= q->nbr_dist_right + p) {
        side(g_l, tq.x, &d, &o);
        if (reverse_takes(d, o, q->nbr_dist_right, q->nbr_dist2_right, q->height + 1)) {
          q->nbr_right = r;
          q->nbr_dist_right = to16(d);
          q->nbr_dist2_right = to16(o);
          q->nbr_flags = static_cast<uint8_t>((q->nbr_flags & ~0x0C) | code(same, 0x04, 0x0C));
        }
      }
      // R as Q's below neighbour.
      if ((!nearest || r->y0 > cyq) && beyond(dy_gap, tq.y, search, true) &&
          dy_gap <= q->nbr_dist_below + p) {
        // There is no counterpart making R the region above Q, since R never starts higher than Q
        // in the sorted array.
        vertical(tq.y, &d, &o);
        if (reverse_takes(d, o, q->nbr_dist_below, q->nbr_dist2_below, q->width + 1)) {
          q->nbr_below = r;
          q->nbr_dist_below = to16(d);
          q->nbr_dist2_below = to16(o);
          q->nbr_flags = static_cast<uint8_t>((q->nbr_flags & ~0xC0) | code(same, 0x40, 0xC0));
        }
      }
    }
    r->nbr_dist_above = to16(above);
    uint8_t flags = 0;
    auto with = [&](const LBS_Region* n, uint8_t found, uint8_t both) {
      if (n) flags |= n->region_class == r->region_class ? both : found;
    };
    with(r->nbr_left, 0x01, 0x03);
    with(r->nbr_right, 0x04, 0x0C);
    with(r->nbr_above, 0x10, 0x30);
    // With links cleared beforehand, only a rule can be below at this point, so no class is
    // compared. A later region that takes the link rewrites both bits.
    if (r->nbr_below) flags |= 0x40;
    r->nbr_flags = flags;
  }
}

}  // namespace

void lbs_find_nearest_neighbours(LBS_Context* ctx, LBS_Region** array, uint16_t dx, uint16_t dy,
                                 LBS_RegionList* hrules, LBS_RegionList* vrules) {
  sweep(ctx, array, dx, dy, hrules, vrules, Search::Nearest);
}

void lbs_find_line_group_neighbours(LBS_Context* ctx, LBS_Region** array, uint16_t dx,
                                    uint16_t dy, LBS_RegionList* hrules, LBS_RegionList* vrules) {
  sweep(ctx, array, dx, dy, hrules, vrules, Search::LineGroup);
}
