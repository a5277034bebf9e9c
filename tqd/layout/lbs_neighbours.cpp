// Questions about a region and its neighbours once the neighbour links are
// set: the usable neighbour in a direction, alignment across the reading
// direction, whether two regions may form one text line, and the likely
// reading direction of a region.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "tqd/layout/lbs_neighbours.h"
#include "tqd/layout/lbs_projections.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"

namespace {

// Neighbour links can form a loop, for instance when two regions name each other; the limit turns
// an endless walk into "no neighbour".
constexpr uint32_t kMaxHops = 65536;

LBS_Region* nbr_of(const LBS_Region* r, uint32_t direction) {
  switch (direction) {
    case LBS_DIR_LEFT:
      return r->nbr_left;
    case LBS_DIR_ABOVE:
      return r->nbr_above;
    case LBS_DIR_RIGHT:
      return r->nbr_right;
    default:
      return r->nbr_below;
  }
}

// Both ends are inclusive, so a range from 5 to 5 has size 1.
struct Range {
  int32_t start, end;
  int32_t size() const { return end - start + 1; }
};

// Any orientation other than ORIENT_HORIZONTAL, an unset one included, is read as vertical here
// and in across().
Range along(const LBS_Region* r, uint8_t orient) {
  return orient == ORIENT_HORIZONTAL ? Range{r->x0, r->x1} : Range{r->y0, r->y1};
}
Range across(const LBS_Region* r, uint8_t orient) {
  return orient == ORIENT_HORIZONTAL ? Range{r->y0, r->y1} : Range{r->x0, r->x1};
}

// Gap from the first range to the second; negative when they share pixels.
int32_t gap_between(Range a, Range b) {
  // [0,9] and [10,20] give a gap of 1, while [0,9] and [9,20] share one pixel and give -2. When b
  // lies wholly before a the result is negative too, which is how join_test rejects pairs passed
  // in the wrong order.
  if ((a.end - b.start) * (a.start - b.end) < 1) {
    const int32_t common = std::min(a.end, b.end) - std::max(a.start, b.start) + 1;
    return -common - 1;
  }
  return b.start - a.end;
}

// Zero or negative for ranges that do not meet; the 60% test in join_test then simply fails.
int32_t common_length(Range a, Range b) {
  return std::min(a.end, b.end) - std::max(a.start, b.start) + 1;
}

bool within(Range inner, Range outer, int32_t widen) {
  return inner.start >= std::max(0, outer.start - widen) && inner.end <= outer.end + widen;
}

bool one_member_group(const LBS_Region* r) {
  return r->kind == KIND_GROUP && static_cast<const LBS_Group*>(r)->child_count == 1 &&
         static_cast<const LBS_Group*>(r)->first_child;
}

const LBS_Component* only_member_cc(const LBS_Region* r) {
  if (!one_member_group(r)) return nullptr;
  const LBS_Region* m = static_cast<const LBS_Group*>(r)->first_child;
  return m->kind == KIND_CC ? static_cast<const LBS_Component*>(m) : nullptr;
}

int32_t join_test(LBS_Context* ctx, const LBS_Region* a, const LBS_Region* b, uint8_t orient,
                  uint16_t* aligned, uint32_t depth);

// Second chance for members of larger regions: the same test is run on the regions lbs_rgn_top
// gives. The depth limit allows one such step, and two members of the same top region are refused,
// as there is no pair left to compare.
int32_t retry(LBS_Context* ctx, const LBS_Region* a, const LBS_Region* b, uint8_t orient,
              uint16_t* aligned, uint32_t depth) {
  const LBS_Region* ta = lbs_rgn_top(a);
  const LBS_Region* tb = lbs_rgn_top(b);
  if ((!a->parent && !b->parent) || ta == tb || depth > 0) return 0;
  return join_test(ctx, ta, tb, orient, aligned, depth + 1);
}

int32_t join_test(LBS_Context* ctx, const LBS_Region* a, const LBS_Region* b, uint8_t orient,
                  uint16_t* aligned, uint32_t depth) {
  const int32_t min = static_cast<int32_t>(ctx->min_char_size);
  const int32_t gap = gap_between(along(a, orient), along(b, orient));
  // This refusal and the plausibility one are final, with no retry on the parents.
  if (gap < 0 || gap > static_cast<int32_t>(ctx->max_char_size)) return 0;
  if (!lbs_gll_region_plausible(ctx->min_char_size, a) ||
      !lbs_gll_region_plausible(ctx->min_char_size, b))
    return 0;
  const Range ra = across(a, orient), rb = across(b, orient);
  const int32_t ca = ra.size(), cb = rb.size();
  if (ca <= min && cb <= min) return retry(ctx, a, b, orient, aligned, depth);
  // Both limits must be passed: with min = 10 and sizes 12 and 5, a gap of 40 exceeds 30 and 34
  // and is refused.
  if (gap > 3 * min && gap > 2 * (ca + cb)) return 0;
  *aligned = 1;
  const bool al = lbs_rgn_is_align_ok(a, b, orient, static_cast<uint16_t>(min)) == 1;
  // Comparable sizes, neither below two thirds of the other: 20 and 30 pass, 19 and 30 do not.
  if (ca >= 2 * cb / 3 && cb >= 2 * ca / 3) {
    if (al) return 1;
    *aligned = 0;
    if (std::abs(ca - cb) > 3 * min || gap > 3 * min / 2)
      return retry(ctx, a, b, orient, aligned, depth);
    // Unaligned but close pairs need a shared extent of at least 60% of a's size: 12 of 20 gives
    // 60 >= 60.
    if (5 * common_length(ra, rb) >= 3 * ca) return 1;
    return retry(ctx, a, b, orient, aligned, depth);
  }
  *aligned = 0;
  if (!al) return retry(ctx, a, b, orient, aligned, depth);
  const bool a_big = ca >= cb;
  const LBS_Region* big = a_big ? a : b;
  const Range big_r = a_big ? ra : rb, small_r = a_big ? rb : ra;
  const int32_t big_c = big_r.size(), small_c = small_r.size();
  // From here on the sizes differ clearly, so the gap is measured against the smaller region, with
  // one and a half minimum characters as the least allowance.
  if (!(gap <= 2 * small_c / 3 || gap <= 3 * min / 2))
    return retry(ctx, a, b, orient, aligned, depth);
  if (big_c <= static_cast<int32_t>(ctx->max_char_size * 11 / 10)) {
    // Refuses a ratio of 3.2 or more unless the smaller region is tiny: with min = 10, sizes 20
    // and 64 give 100 > 80 and 320 >= 320. A smaller region of 16 or less escapes this test.
    if (5 * small_c > 8 * min && 5 * big_c >= 16 * small_c)
      return retry(ctx, a, b, orient, aligned, depth);
    const int32_t big_along = along(big, orient).size();
    // The larger region must be more than about a third as long as it is tall across the line; 10
    // by 40 gives 25 and fails.
    if (big_along * 100 / big_c > 34) {
      const LBS_Region* top = lbs_rgn_top(big);
      if (lbs_rgn_total_pixel_density_100(top) < 25 && lbs_rgn_cc_count(top) < 5)
        return retry(ctx, a, b, orient, aligned, depth);
      if (const LBS_Component* m = only_member_cc(big)) {
        const uint32_t box = uint32_t{m->width} * m->height;
        // Refuses a well-filled component with no more runs than rows, which is closer to a block
        // than to a character with several strokes.
        if (box && m->pixel_count * 100 / box >= 51 && m->run_count <= m->height)
          return retry(ctx, a, b, orient, aligned, depth);
        const int32_t large = static_cast<int32_t>(ctx->large_text_size);
        // With large = 50 and a length of 150, more than 3 specks refuse the join.
        if (large > 0 && big_along > large &&
            static_cast<int32_t>(m->speck_count) > big_along / large)
          return retry(ctx, a, b, orient, aligned, depth);
      }
      const int32_t widen = min / 2;
      // The last condition: one extent across the line must lie inside the other, give or take
      // half a minimum character at each end.
      if (within(small_r, big_r, widen) || within(big_r, small_r, widen)) return 1;
    }
  }
  return retry(ctx, a, b, orient, aligned, depth);
}

}  // namespace

LBS_Region* lbs_rgn_get_nbr(const LBS_Region* region, uint32_t direction) {
  LBS_Region* n = nbr_of(region, direction);
  // Steps over siblings, so a member of a group gets the neighbour outside that group. A region
  // without a parent takes its direct link.
  for (uint32_t hops = 0; n && region->parent && n->parent == region->parent; ++hops) {
    if (hops == kMaxHops) return nullptr;
    n = nbr_of(n, direction);
  }
  if (!n) return nullptr;
  const bool sideways = direction == LBS_DIR_LEFT || direction == LBS_DIR_RIGHT;
  // A neighbour already set to run across the requested direction cannot continue the line.
  if (n->orient & (sideways ? ORIENT_VERTICAL : ORIENT_HORIZONTAL)) return nullptr;
  if (n->region_class != CLASS_TEXT && n->region_class != CLASS_TOO_SMALL) return nullptr;
  return n;
}

int32_t lbs_rgn_is_align_ok(const LBS_Region* a, const LBS_Region* b, uint8_t orient,
                            uint16_t tolerance) {
  const Range ra = across(a, orient), rb = across(b, orient);
  const int32_t starts = std::abs(ra.start - rb.start);
  const int32_t ends = std::abs(ra.end - rb.end);
  const int32_t centres = std::abs((ra.start + ra.end) / 2 - (rb.start + rb.end) / 2);
  // One matching feature is enough: 10..30 and 14..50 differ by 20 at the end but by 4 at the
  // start, which passes a tolerance of 5.
  if (std::min({starts, ends, centres}) <= tolerance) return 1;
  // Falls back to the top regions, so two members can count as aligned through their parents. The
  // recursion ends once neither region has a parent.
  if (a->parent || b->parent)
    return lbs_rgn_is_align_ok(lbs_rgn_top(a), lbs_rgn_top(b), orient, tolerance);
  return 0;
}

// Refuses a single shape: a group of one component that fills at least 97% of its box and is less
// than 2 or more than 8 times as long as wide. A full 60 by 20 block passes with 300, a 30 by 30
// one fails with 100. Regions small in both directions pass before the shape is looked at.
int32_t lbs_gll_region_plausible(uint32_t min_size, const LBS_Region* region) {
  if (region->region_class == CLASS_TOO_SMALL) return 1;
  const uint32_t small = min_size * 5 / 2;
  if (region->width < small && region->height < small) return 1;
  if (!one_member_group(region)) return 1;
  const LBS_Component* m = only_member_cc(region);
  if (!m) return 1;
  const uint32_t box = uint32_t{m->width} * m->height;
  if (box == 0 || m->area_total * 100 / box < 97) return 1;
  const uint32_t longer = std::max(m->width, m->height), shorter = std::min(m->width, m->height);
  if (shorter == 0) return 0;
  const uint32_t ratio = longer * 100 / shorter;
  return ratio >= 200 && ratio <= 800 ? 1 : 0;
}

// The early refusals leave `aligned` unwritten, so it has a meaning only when the result is 1.
int32_t lbs_gll_is_statistic_ok_post(LBS_Context* ctx, const LBS_Region* a, const LBS_Region* b,
                                     uint8_t orient, uint16_t* aligned) {
  return join_test(ctx, a, b, orient, aligned, 0);
}

// On 0 neither output is written. Gaps are absolute distances, so a small overlap reads as a small
// gap. The offset adds the mismatch at both ends: tops 10 and 12 with bottoms 30 and 27 give 5.
int32_t lbs_rgn_nbr_gap(const LBS_Region* region, uint32_t direction, bool same_class_only,
                        uint32_t* gap, uint32_t* offset) {
  const LBS_Region* n = nbr_of(region, direction);
  if (!n || n->region_class == CLASS_HRULE || n->region_class == CLASS_VRULE) return 0;
  if (same_class_only && n->region_class != region->region_class) return 0;
  auto dist = [](int32_t a, int32_t b) { return static_cast<uint32_t>(std::abs(a - b)); };
  switch (direction) {
    case LBS_DIR_LEFT:
      *gap = dist(region->x0, n->x1);
      break;
    case LBS_DIR_ABOVE:
      *gap = dist(region->y0, n->y1);
      break;
    case LBS_DIR_RIGHT:
      *gap = dist(n->x0, region->x1);
      break;
    default:
      *gap = dist(n->y0, region->y1);
      break;
  }
  if (direction == LBS_DIR_LEFT || direction == LBS_DIR_RIGHT)
    *offset = dist(region->y0, n->y0) + dist(region->y1, n->y1);
  else
    *offset = dist(region->x0, n->x0) + dist(region->x1, n->x1);
  return 1;
}

void lbs_rgn_assign_text_dir(LBS_Context* ctx, LBS_Region* region, bool same_class_only,
                             LBS_DirSums* sums) {
  // These are the four "found" bits, one per side; with none set there is nothing to judge from.
  if (!(region->nbr_flags & 0x55)) return;
  uint32_t gap[4] = {}, offset[4] = {};
  bool has[4];
  for (uint32_t d = 0; d < 4; ++d) {
    has[d] = lbs_rgn_nbr_gap(region, d, same_class_only, &gap[d], &offset[d]) == 1;
    // Adds to what the caller already holds, so totals can build up over many regions; clearing
    // them is left to the caller.
    if (has[d] && sums) {
      sums[d].sum += gap[d];
      ++sums[d].count;
    }
  }
  // Averages two sides or takes the one present. With neither, the huge value makes that axis lose
  // to any real distance.
  auto pair = [&](const uint32_t* v, uint32_t d1, uint32_t d2) -> uint32_t {
    if (has[d1] && has[d2]) return (v[d1] + v[d2]) >> 1;
    if (has[d1]) return v[d1];
    if (has[d2]) return v[d2];
    return INT32_MAX;
  };
  const uint32_t gh = pair(gap, LBS_DIR_LEFT, LBS_DIR_RIGHT),
                 gv = pair(gap, LBS_DIR_ABOVE, LBS_DIR_BELOW);
  const uint32_t oh = pair(offset, LBS_DIR_LEFT, LBS_DIR_RIGHT),
                 ov = pair(offset, LBS_DIR_ABOVE, LBS_DIR_BELOW);
  uint32_t horizontal = 0, vertical = 0;
  // Gaps vote 4 or 2 and offsets 3 or 1, the higher vote needing a threefold difference. A clear
  // offset win therefore beats a slight gap win, 3 to 2. The product is 64-bit because three times
  // the "no neighbour" value does not fit in 32 bits.
  if (gh < gv) horizontal += uint64_t{3} * gh < gv ? 4 : 2;
  if (gv < gh) vertical += uint64_t{3} * gv < gh ? 4 : 2;
  if (oh < ov) horizontal += uint64_t{3} * oh < ov ? 3 : 1;
  if (ov < oh) vertical += uint64_t{3} * ov < oh ? 3 : 1;
  // The vote ties only at 0 to 0, when neither gaps nor offsets differ; the orientation then stays
  // as it was.
  if (horizontal > vertical)
    lbs_rgn_set_orientation(ctx, nullptr, region, ORIENT_HORIZONTAL);
  else if (vertical > horizontal)
    lbs_rgn_set_orientation(ctx, nullptr, region, ORIENT_VERTICAL);
}
