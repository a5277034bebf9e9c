// Large text and late linking: headings and large print strung into lines
// after text-line grouping, thin pieces joined into dashed rules and lone
// groups linked into lines later in the level; and the clean-up every
// grouping step needs: flattening nested groups and recomputing a group,
// text line or paragraph from its members.
#include "tqd/layout/lbs_large_text.h"
#include "tqd/layout/lbs_group_ops.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_groups.h"
#include "tqd/layout/lbs_merge_nontext.h"
#include "tqd/layout/lbs_nearest.h"
#include "tqd/layout/lbs_neighbours.h"
#include "tqd/layout/lbs_paragraph_fixes.h"
#include "tqd/layout/lbs_projections.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"
#include "tqd/layout/lbs_segment_merge.h"
#include "tqd/layout/lbs_sort.h"

#include <algorithm>
#include <cstdlib>

namespace {

using namespace lbs_ops;

// A ceiling on pointer walks, so a chain that loops back on itself still ends.
constexpr uint32_t kMaxWalk = 1u << 20;

uint8_t orient_of(const LBS_Region* r) { return static_cast<uint8_t>(r->orient & 6); }

// Anything but horizontal, including no orientation at all, turns into horizontal.
uint8_t other(uint8_t o) { return o == ORIENT_HORIZONTAL ? ORIENT_VERTICAL : ORIENT_HORIZONTAL; }

// Elongation along an orientation in percent; 0 for an empty box.
uint32_t elongation(const LBS_Region* r, uint8_t o) {
  // A box 300 wide and 100 high gives 300 along the horizontal and 33 along the vertical.
  const uint32_t along = o == ORIENT_HORIZONTAL ? r->width : r->height;
  const uint32_t across = o == ORIENT_HORIZONTAL ? r->height : r->width;
  return across ? along * 100 / across : 0;
}

// Returns a region to the state of having no neighbours. The nearest distances become 0x7FFF, so
// that any closer find can replace them.
void reset_neighbours(LBS_Region* r) {
  r->nbr_left = r->nbr_above = r->nbr_right = r->nbr_below = nullptr;
  r->nbr_flags = 0;
  r->nbr_dist_left = r->nbr_dist_right = r->nbr_dist_above = r->nbr_dist_below = 0x7FFF;
  r->nbr_dist2_left = r->nbr_dist2_right = 0;
  r->nbr_dist2_below = 0;
}

void reset_rules(LBS_ClfyInfo* info) {
  if (!info) return;
  for (LBS_RegionList* list : {&info->hrules, &info->vrules})
    for (LBS_Region* r = list->head; r; r = r->next) reset_neighbours(r);
}

// A back-of-arena candidate array with a null before and after.
class Candidates {
 public:
  // The push is remembered so that the destructor pops exactly when a push succeeded. The array
  // lives as long as this object and must not be used afterwards.
  explicit Candidates(LBS_Context* ctx) : ctx_(ctx), pushed_(lbs_mem_push_from_end(ctx) == 1) {}
  ~Candidates() {
    if (pushed_) lbs_mem_pop_from_end(ctx_);
  }
  bool reserve(uint32_t n) {
    // A failed push shows up here, which lets the caller report both failures as lack of memory.
    if (!pushed_) return false;
    // Two slots more than n: a null in front for backward walks and one behind for the loops that
    // stop at null.
    auto** a = static_cast<LBS_Region**>(
        lbs_mem_alloc_from_end(ctx_, (uint64_t{n} + 2) * sizeof(LBS_Region*)));
    if (!a) return false;
    a[0] = nullptr;
    array_ = a + 1;
    array_[0] = nullptr;
    return true;
  }
  // There is no bounds check, so callers stop adding once the count reserved is reached. The
  // closing null moves along with each addition.
  void add(LBS_Region* r) {
    array_[count_++] = r;
    array_[count_] = nullptr;
  }
  uint32_t count() const { return count_; }
  LBS_Region** array() const { return array_; }
  void sort_and_search(LBS_ClfyInfo* info, uint16_t d) {
    // Links from an earlier search would otherwise survive and lead the walks to regions outside
    // this set. The rules are reset as well because they take part in the search.
    for (uint32_t i = 0; i < count_; ++i) reset_neighbours(array_[i]);
    reset_rules(info);
    if (count_ > 99)
      lbs_region_radix_sort_array_yx(ctx_, array_);
    else
      lbs_region_insert_sort_array_yx(ctx_, array_);
    lbs_find_line_group_neighbours(ctx_, array_, d, d, info ? &info->hrules : nullptr,
                                   info ? &info->vrules : nullptr);
  }

 private:
  LBS_Context* ctx_;
  bool pushed_;
  LBS_Region** array_ = nullptr;
  uint32_t count_ = 0;
};

uint32_t direction_of(uint8_t o, bool forward) {
  if (o == ORIENT_HORIZONTAL) return forward ? LBS_DIR_RIGHT : LBS_DIR_LEFT;
  return forward ? LBS_DIR_BELOW : LBS_DIR_ABOVE;
}

LBS_Region* raw_nbr(const LBS_Region* r, uint32_t direction) {
  switch (direction) {
    case LBS_DIR_LEFT: return r->nbr_left;
    case LBS_DIR_ABOVE: return r->nbr_above;
    case LBS_DIR_RIGHT: return r->nbr_right;
    default: return r->nbr_below;
  }
}

// Weights both directions by their samples: sums of 30 over 3 and 10 over 1 give 40 / 4 = 10. With
// no samples it returns the sum and avoids dividing by zero.
uint32_t mean_gap(const LBS_DirSums& a, const LBS_DirSums& b) {
  const uint32_t sum = a.sum + b.sum, count = a.count + b.count;
  return count ? sum / count : sum;
}

// One walk of large-text linking from `start` in a direction.
int32_t large_walk(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* start, uint8_t o,
                   bool forward, uint32_t limit) {
  const uint32_t dir = direction_of(o, forward);
  LBS_Region* cur = start;
  for (uint32_t steps = 0; steps < kMaxWalk; ++steps) {
    // Stops at the first missing or unsuitable neighbour; whatever was merged up to there stays
    // merged.
    LBS_Region* n = lbs_rgn_get_nbr(cur, dir);
    if (!n || !lbs_group_large_link_ok(ctx, cur, n, dir, limit)) break;
    const int32_t code = lbs_group_merge_region(ctx, ground, cur, n, CLASS_TEXT);
    if (code != LBS_OK) return code;
    // Prepares the region after next: without an orientation it takes that of the line. One that
    // already has a direction keeps it.
    if (LBS_Region* beyond = lbs_rgn_get_nbr(n, dir))
      if (!orient_of(beyond)) {
        const int32_t turned = lbs_rgn_set_orientation(ctx, ground, beyond, o);
        if (turned != LBS_OK) return turned;
      }
    cur = n;
  }
  return LBS_OK;
}

bool is_grouped(const LBS_Region* r) { return r->parent != nullptr; }

// Dashed rules: thin pieces strung along their length.
int32_t join_thin_pieces(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* c) {
  const uint32_t half = ctx->min_char_size / 2;
  if (!(c->nbr_flags & 0x55)) return LBS_OK;
  // A piece between 34 and 299 percent is too square to give a direction. Height 2 and width 2
  // make 100 and stop here; height 1 and width 10 make 10 and go on.
  if ((c->height <= half || c->width <= half) && c->width) {
    const uint32_t ratio = uint32_t{c->height} * 100 / c->width;
    if (ratio >= 34 && ratio <= 299) return LBS_OK;
  }
  LBS_Region* cur = c;
  for (uint32_t steps = 0; cur && steps < kMaxWalk; ++steps) {
    // Thickness is taken from the outermost group, so a rule that has grown too thick in both
    // directions ends the walk.
    const LBS_Region* t = lbs_rgn_top(cur);
    if (t->height >= half && t->width >= half) break;
    // When both sides are thin, width decides and the piece is treated as vertical.
    const bool thin_x = t->width < half;
    const uint8_t o = thin_x ? ORIENT_VERTICAL : ORIENT_HORIZONTAL;
    const uint8_t cls = thin_x ? CLASS_VRULE : CLASS_HRULE;
    LBS_Region* p1 = thin_x ? cur->nbr_above : cur->nbr_left;
    LBS_Region* p2 = thin_x ? cur->nbr_below : cur->nbr_right;
    if (p1 && !lbs_group_thin_link_ok(ctx, cur, p1, o)) p1 = nullptr;
    if (p2 && !lbs_group_thin_link_ok(ctx, cur, p2, o)) p2 = nullptr;
    if (!p1 && !p2) break;
    if (p1 && p2) {
      int32_t code = lbs_group_merge_region(ctx, ground, cur, p1, cls);
      if (code == LBS_OK) code = lbs_group_merge_region(ctx, ground, cur, p2, cls);
      if (code != LBS_OK) return code;
    } else {
      // With a link on one side, the piece joins just if that neighbour is already grouped. Two
      // loose pieces on their own therefore never start a rule; a piece with links on both sides
      // does.
      LBS_Region* p = p1 ? p1 : p2;
      if (!is_grouped(p)) break;
      const int32_t code = lbs_group_merge_region(ctx, ground, cur, p, cls);
      if (code != LBS_OK) return code;
    }
    // Continues past the far side of p2 if it can, otherwise past p1. Reaching a member of the
    // same group means the rule is complete.
    LBS_Region* next = nullptr;
    if (p2) next = thin_x ? p2->nbr_below : p2->nbr_right;
    if (!next && p1) next = thin_x ? p1->nbr_above : p1->nbr_left;
    if (!next || (next->parent && next->parent == cur->parent)) break;
    cur = next;
  }
  return LBS_OK;
}

bool shape_allows_turn(const LBS_Context* ctx, const LBS_Region* c) {
  if (!c->height) return false;
  const uint32_t ratio = uint32_t{c->width} * 100 / c->height;
  // Both sides of the comparison are scaled by ten, so it limits the thinner side to five times
  // min_char_size: 20 pixels when that is 4.
  const uint32_t m5 = 50 * ctx->min_char_size;
  if (c->kind != KIND_CC && c->kind != KIND_GROUP) return false;
  if ((ratio >= 100 && ratio <= 999 && 10u * c->height <= m5) ||
      (ratio >= 11 && ratio <= 99 && 10u * c->width <= m5))
    return true;
  // Nearly square groups may turn as well, as long as they have few members, since their shape
  // says little about direction.
  return c->kind == KIND_GROUP && ratio >= 61 && ratio <= 179 &&
         lbs_as_group(const_cast<LBS_Region*>(c))->child_count < ctx->min_char_size / 2;
}

bool turn_supported(const LBS_Region* c, uint8_t now) {
  // `now` is the orientation being tried, not the current one. A turn needs a neighbour along it
  // whose outermost group differs from c in orientation and is more than twice as long as it is
  // thick.
  const LBS_Region* pair[2] = {now == ORIENT_HORIZONTAL ? c->nbr_left : c->nbr_above,
                               now == ORIENT_HORIZONTAL ? c->nbr_right : c->nbr_below};
  for (const LBS_Region* n : pair) {
    if (!n) continue;
    const LBS_Region* t = lbs_rgn_top(const_cast<LBS_Region*>(n));
    if (orient_of(t) == orient_of(c)) continue;
    const bool elongated = now == ORIENT_HORIZONTAL ? t->width > 2 * t->height
                                                    : t->height > 2 * t->width;
    if (elongated) return true;
  }
  return false;
}

int32_t post_walk(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* start, uint8_t o,
                  bool forward, LBS_Region* ground_region) {
  // Extends a line one neighbour at a time. Each candidate must pass the statistics, then the
  // overlap check, then the shape check unless it is aligned, before anything is merged.
  const uint32_t dir = direction_of(o, forward);
  LBS_Region* cur = start;
  for (uint32_t steps = 0; steps < kMaxWalk; ++steps) {
    LBS_Region* n = lbs_rgn_get_nbr(cur, dir);
    if (!n) break;
    uint16_t aligned = 0;
    if (lbs_gll_is_statistic_ok_post(ctx, cur, n, o, &aligned) != 1) break;
    uint32_t flag = 0;
    if (lbs_pa_check_merge_overlap_others(ctx, ground, cur, n, lbs_as_cc(ground_region), &flag) ||
        flag != 0) {
      // The overlap check works with scratch pointers, so they are cleared before leaving; stale
      // ones would mislead the next chain test.
      lbs_rgn_clear_scratchptr_root(cur);
      break;
    }
    if (aligned != 1 && !lbs_group_chain_shape_ok(cur, n, o)) {
      lbs_rgn_clear_scratchptr_root(cur);
      break;
    }
    int32_t code = lbs_group_merge_region(ctx, ground, cur, n, CLASS_TEXT);
    if (code != LBS_OK) return code;
    lbs_group_small_reorient(ctx, cur, n);
    if (LBS_Region* beyond = raw_nbr(n, dir)) {
      LBS_Region* t = lbs_rgn_top(beyond);
      // The region ahead is turned to match, except for paragraphs and for regions at least twice
      // as long as thick along o, which need no help.
      if (t->kind != KIND_PARAGRAPH && orient_of(t) != o && elongation(t, o) < 200) {
        code = lbs_rgn_set_orientation(ctx, ground, t, o);
        if (code != LBS_OK) return code;
      }
    }
    cur = n;
  }
  lbs_rgn_clear_scratchptr_root(start);
  return LBS_OK;
}

// Groups and lines return to their own free lists; an empty paragraph is left as it is.
void release_empty(LBS_Context* ctx, LBS_Region* r) {
  if (r->kind == KIND_GROUP)
    lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_group), r);
  else if (r->kind == KIND_LINE)
    lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_line), r);
}

// Stores the box in reading terms, so later code need not ask for the orientation. A horizontal
// line from (10, 20) to (200, 40) gets along 10 to 200, across 20 to 40 and centre 30; a vertical
// one swaps the pairs.
void set_reading_box(LBS_Region* r) {
  const bool h = orient_of(r) == ORIENT_HORIZONTAL;
  auto fill = [&](uint16_t& along0, uint16_t& across0, uint16_t& along1, uint16_t& across1) {
    along0 = h ? r->x0 : r->y0;
    along1 = h ? r->x1 : r->y1;
    across0 = h ? r->y0 : r->x0;
    across1 = h ? r->y1 : r->x1;
  };
  if (r->kind == KIND_LINE) {
    auto* line = static_cast<LBS_TextLine*>(r);
    fill(line->along0, line->across0, line->along1, line->across1);
    line->line_thickness = h ? r->height : r->width;
    line->line_centre = static_cast<uint16_t>((uint32_t{line->across0} + line->across1) >> 1);
  } else if (r->kind == KIND_PARAGRAPH) {
    auto* p = static_cast<LBS_Paragraph*>(r);
    fill(p->along0, p->across0, p->along1, p->across1);
  }
}

}  // namespace

// Decides whether two large pieces belong on one line. If they fail on their own boxes, the test
// is repeated with their outermost groups, whose boxes may line up better.
int32_t lbs_group_large_link_ok(LBS_Context* ctx, LBS_Region* a, LBS_Region* b, uint32_t direction,
                                uint32_t gap_limit) {
  const bool sideways = direction == LBS_DIR_LEFT || direction == LBS_DIR_RIGHT;
  const bool backward = direction == LBS_DIR_LEFT || direction == LBS_DIR_ABOVE;
  const uint32_t big = ctx->max_char_size * 11 / 10;
  for (uint32_t tries = 0; tries < 64; ++tries) {
    auto s = [&](const LBS_Region* r) { return int32_t{sideways ? r->x0 : r->y0}; };
    auto e = [&](const LBS_Region* r) { return int32_t{sideways ? r->x1 : r->y1}; };
    auto cs = [&](const LBS_Region* r) { return int32_t{sideways ? r->y0 : r->x0}; };
    auto ce = [&](const LBS_Region* r) { return int32_t{sideways ? r->y1 : r->x1}; };
    // Overlapping boxes give a negative distance, which wraps in 16 bits: -3 becomes 65533 and
    // fails against any ordinary limit.
    const uint16_t gap = static_cast<uint16_t>(backward ? s(a) - e(b) : s(b) - e(a));
    const int32_t size_a = ce(a) - cs(a) + 1, size_b = ce(b) - cs(b) + 1;
    const int32_t m = std::max(size_a, size_b);
    // The gap may exceed the limit by a quarter, so 20 allows 25. Start and end edges across the
    // line may each differ by up to half the larger size.
    bool ok = 4u * gap <= 5 * uint64_t{gap_limit} && static_cast<uint32_t>(m) <= big &&
              m >= 2 * std::abs(cs(a) - cs(b)) && m >= 2 * std::abs(ce(a) - ce(b));
    if (ok) {
      const int32_t centres = std::abs(((cs(a) + ce(a)) >> 1) - ((cs(b) + ce(b)) >> 1));
      // One of two is enough: centres within a third of the larger size, or sizes within a third
      // of it. At 30 pixels that means 10.
      ok = m >= 3 * centres || m >= 3 * std::abs(size_a - size_b);
    }
    if (ok) return 1;
    if (!a->parent && !b->parent) return 0;
    if (a->parent) a = lbs_rgn_top(a);
    if (b->parent) b = lbs_rgn_top(b);
    // Both already belong to the same group, so there is nothing to link.
    if (a == b) return 0;
  }
  return 0;
}

// Position and thickness are judged on the outermost groups, so a growing rule is measured as a
// whole. Two grouped pieces of different classes are refused, as are paragraphs.
int32_t lbs_group_thin_link_ok(LBS_Context* ctx, LBS_Region* a, LBS_Region* b, uint8_t orientation) {
  const LBS_Region* ta = lbs_rgn_top(a);
  const LBS_Region* tb = lbs_rgn_top(b);
  if (ta->kind == KIND_PARAGRAPH || tb->kind == KIND_PARAGRAPH) return 0;
  if (a->parent && b->parent && a->region_class != b->region_class) return 0;
  const bool h = orientation == ORIENT_HORIZONTAL;
  const int32_t min = static_cast<int32_t>(ctx->min_char_size);
  const int32_t a0 = h ? ta->x0 : ta->y0, a1 = h ? ta->x1 : ta->y1;
  const int32_t b0 = h ? tb->x0 : tb->y0, b1 = h ? tb->x1 : tb->y1;
  // The product is positive just when one piece lies clear of the other. For 10 to 20 and 24 to 30
  // it is -3 * -21 = 63, with a gap of 3; touching gives 0 and overlap a negative value. The
  // 64-bit factor prevents overflow.
  if (int64_t{a1 - b0 + 1} * (a0 - b1 - 1) <= 0) return 0;  // overlapping or touching
  const int32_t gap = std::max(b0 - a1, a0 - b1) - 1;
  if (gap > 4 * min) return 0;
  const int32_t c0a = h ? ta->y0 : ta->x0, c1a = h ? ta->y1 : ta->x1;
  const int32_t c0b = h ? tb->y0 : tb->x0, c1b = h ? tb->y1 : tb->x1;
  // Both edges across the rule have to agree within a quarter of min_char_size, so that steps in
  // height are not joined into one rule.
  if (std::abs(c0a - c0b) > min / 4 || std::abs(c1a - c1b) > min / 4) return 0;
  if (c1a - c0a + 1 > min / 2) return 0;
  return c1b - c0b + 1 <= min / 2 ? 1 : 0;
}

// Follows the scratch chain hanging from the first region's outermost group, or from the second's
// if the first has none. One link more than twice as long as thick forbids the merge; no chain at
// all allows it.
int32_t lbs_group_chain_shape_ok(LBS_Region* a, LBS_Region* b, uint8_t orientation) {
  const LBS_Region* chain = lbs_rgn_top(a)->scratch;
  if (!chain) chain = lbs_rgn_top(b)->scratch;
  for (uint32_t n = 0; chain && n < kMaxWalk; chain = chain->scratch, ++n)
    if (elongation(chain, orientation) > 200) return 0;
  return 1;
}

int32_t lbs_group_is_beside(LBS_Context* ctx, LBS_Region* group, LBS_Region* other_region,
                            uint8_t orientation) {
  const int32_t min = static_cast<int32_t>(ctx->min_char_size);
  const LBS_Region* x = other_region;
  if (x->width <= 3 * min || x->height <= 3 * min) return 0;
  const bool h = orientation == ORIENT_HORIZONTAL;
  auto c0 = [&](const LBS_Region* r) { return int32_t{h ? r->y0 : r->x0}; };
  auto c1 = [&](const LBS_Region* r) { return int32_t{h ? r->y1 : r->x1}; };
  // Edges across are compared on the regions themselves, while the gap below is measured between
  // their outermost groups.
  if (std::abs(c0(x) - c0(group)) >= min || std::abs(c1(x) - c1(group)) >= min) return 0;
  const LBS_Region* tg = lbs_rgn_top(group);
  const LBS_Region* tx = lbs_rgn_top(other_region);
  const int32_t g0 = h ? tg->x0 : tg->y0, g1 = h ? tg->x1 : tg->y1;
  const int32_t x0 = h ? tx->x0 : tx->y0, x1 = h ? tx->x1 : tx->y1;
  const int32_t gap = std::max(x0 - g1, g0 - x1) - 1;
  const int32_t across = c1(group) - c0(group) + 1;
  // The gap must stay under two thirds of the group's extent across: for 30 pixels, 19 passes and
  // 20 does not.
  return 3 * gap < 2 * across ? 1 : 0;
}

void lbs_group_small_reorient(LBS_Context* ctx, LBS_Region* a, LBS_Region* b) {
  // Useful just after a merge that put both into the same group; anything else is left alone.
  if (!a->parent || a->parent != b->parent) return;
  LBS_Region* g = lbs_rgn_top(a->parent);
  // A group of up to three members within the large text size is still too small for its direction
  // to be certain.
  if (g->kind != KIND_GROUP || lbs_as_group(g)->child_count > 3 ||
      g->width > ctx->large_text_size || g->height > ctx->large_text_size)
    return;
  const uint8_t o = orient_of(a);
  // A neighbour counts when both members point to the same one, which means it lies beside the
  // pair as a whole.
  auto shared = [&](uint32_t d) -> LBS_Region* {
    LBS_Region* n = raw_nbr(a, d);
    return n && n == raw_nbr(b, d) ? n : nullptr;
  };
  for (uint32_t d : {LBS_DIR_LEFT, LBS_DIR_RIGHT}) {
    LBS_Region* n = shared(d);
    if (n && orient_of(n) == o && lbs_group_is_beside(ctx, g, n, o)) return;
  }
  const uint8_t want = other(o);
  const uint32_t dirs[2] = {o == ORIENT_HORIZONTAL ? LBS_DIR_ABOVE : LBS_DIR_LEFT,
                            o == ORIENT_HORIZONTAL ? LBS_DIR_BELOW : LBS_DIR_RIGHT};
  for (uint32_t d : dirs) {
    LBS_Region* n = shared(d);
    if (n && orient_of(n) == want && lbs_group_is_beside(ctx, g, n, want)) {
      lbs_rgn_set_orientation(ctx, nullptr, g, want);
      return;
    }
  }
}

// Links large pieces into lines when the size statistics suggest a second, larger print, then
// merges non-text. That last step runs even if no large text is found, though not after an error.
int32_t lbs_group_large_text(LBS_Context* ctx, LBS_Ground* ground) {
  LBS_ClfyInfo* info = ground->clfy;
  if (info) {
    // Uses the dimension that varies less, as the steadier measure of character size.
    const bool by_height = info->width_var > info->height_var;
    const uint32_t s = by_height ? info->height_mean : info->width_mean;
    const uint32_t mode = by_height ? info->height_mode : info->width_mode;
    const uint32_t bins = by_height ? info->height_bins : info->width_bins;
    const uint32_t p = ctx->large_text_size, q = p * 10 / 11;
    // For a large text size of 38, q is 34: the mode must lie from 12 to 34, the bins reach at
    // least 41 and the mean be at most 23. Large print must stand clear of the usual size.
    if (mode <= q && q <= 3 * mode && p * 11 / 10 <= bins && (3 * s) / 2 <= q) {
      // With a mean of 20 and the default sizes, lo is (38 + 30) / 2 = 34 and hi is 57. One side
      // has to reach lo and neither may pass hi.
      const uint32_t lo = (p + (3 * s) / 2) / 2, hi = ctx->max_char_size * 11 / 10;
      auto fits = [&](const LBS_Region* r) {
        return (r->width >= lo || r->height >= lo) && r->width <= hi && r->height <= hi;
      };
      auto too_long = [&](const LBS_Region* r) {
        const uint8_t o = orient_of(r) == ORIENT_HORIZONTAL ? ORIENT_HORIZONTAL : ORIENT_VERTICAL;
        return elongation(r, o) > 200;
      };
      // Counting comes first because the array has a fixed size. The filling loops must keep the
      // same conditions, or the set would be cut short or hold other regions.
      uint32_t n = 0;
      for (const LBS_Region* r = ground->text_ccs.head; r; r = r->next)
        if (r->region_class == CLASS_TEXT && fits(r) && !(orient_of(r) && too_long(r))) ++n;
      for (const LBS_Region* r = ground->text_groups.head; r; r = r->next)
        if (fits(r) && !too_long(r)) ++n;
      if (n >= 2) {
        // Scoped to this block, so its arena memory is given back before the non-text merge, and
        // also on every early return.
        Candidates set(ctx);
        if (!set.reserve(n)) return LBS_ERR_NO_MEMORY;
        uint64_t total = 0;
        for (LBS_Region* r = ground->text_ccs.head; r && set.count() < n; r = r->next)
          if (r->region_class == CLASS_TEXT && fits(r) && !(orient_of(r) && too_long(r))) set.add(r);
        for (LBS_Region* r = ground->text_groups.head; r && set.count() < n; r = r->next)
          if (fits(r) && !too_long(r)) set.add(r);
        for (uint32_t i = 0; i < set.count(); ++i) {
          const LBS_Region* r = set.array()[i];
          total += orient_of(r) == ORIENT_HORIZONTAL ? r->height : r->width;
        }
        // The search distance is one and a half times the mean size across: 40 and 44 give 126 / 2
        // = 63. The division is sound because at least two regions are in the set.
        const uint64_t d = ((3 * total) / 2) / set.count();
        set.sort_and_search(info, static_cast<uint16_t>(std::min<uint64_t>(d, 0xFFFF)));
        LBS_DirSums sums[4] = {};
        // Directions are assigned for the entire set before any walk, since the mean gaps that
        // limit the walks come from these sums.
        for (uint32_t i = 0; i < set.count(); ++i) {
          LBS_Region* r = set.array()[i];
          if (r->region_class == CLASS_TEXT && (r->nbr_flags & 0xAA))
            lbs_rgn_assign_text_dir(ctx, r, true, sums);
        }
        const uint32_t gap_h = mean_gap(sums[LBS_DIR_LEFT], sums[LBS_DIR_RIGHT]);
        const uint32_t gap_v = mean_gap(sums[LBS_DIR_ABOVE], sums[LBS_DIR_BELOW]);
        for (uint32_t i = 0; i < set.count(); ++i) {
          LBS_Region* r = set.array()[i];
          const uint8_t o = orient_of(r);
          // A region caught up in an earlier walk already has a parent and is not started again;
          // one without a clear direction cannot be walked.
          if (r->parent || (o != ORIENT_HORIZONTAL && o != ORIENT_VERTICAL)) continue;
          const uint32_t limit = o == ORIENT_HORIZONTAL ? gap_h : gap_v;
          int32_t code = large_walk(ctx, ground, r, o, true, limit);
          if (code == LBS_OK) code = large_walk(ctx, ground, r, o, false, limit);
          if (code != LBS_OK) return code;
        }
        // Waits until the walks are over, because until then the array and the neighbour links
        // still point at these regions.
        lbs_ground_free_needed_freed_regions(ctx, ground, 0);
        lbs_group_merge_childrengrp(ctx, &ground->text_groups);
      }
    }
  }
  return lbs_merge_non_text(ctx, ground);
}

// Tries each ungrouped candidate in its own orientation first and, if nothing links, once more
// turned by a right angle. The array must end in null and have its neighbours already set.
int32_t lbs_group_link_post(LBS_Context* ctx, LBS_Ground* ground, LBS_Region** candidates,
                            LBS_Region* ground_region) {
  for (uint32_t i = 0; candidates[i]; ++i) {
    LBS_Region* c = candidates[i];
    if (c->parent || !(c->nbr_flags & 0x55)) continue;
    const uint8_t initial = orient_of(c);
    for (int attempt = 1; attempt <= 2; ++attempt) {
      if (c->region_class != CLASS_TEXT) break;
      if (!orient_of(c)) lbs_rgn_assign_text_dir(ctx, c, true, nullptr);
      const uint8_t o = orient_of(c);
      if (o != ORIENT_HORIZONTAL && o != ORIENT_VERTICAL) break;
      int32_t code = post_walk(ctx, ground, c, o, true, ground_region);
      if (code == LBS_OK) code = post_walk(ctx, ground, c, o, false, ground_region);
      if (code != LBS_OK) return code;
      if (c->parent) {
        if (attempt == 2) {
          // The turn proved right, so a loose neighbour behind the line is turned with it.
          LBS_Region* back = raw_nbr(c, direction_of(o, false));
          if (back && !back->parent && orient_of(back) != o) {
            code = lbs_rgn_set_orientation(ctx, ground, back, o);
            if (code != LBS_OK) return code;
          }
        }
        break;
      }
      if (attempt == 2) {
        // The turned attempt failed too, so the first orientation returns. A region that had none
        // keeps the one it was given here.
        if (initial) {
          code = lbs_rgn_set_orientation(ctx, ground, c, initial);
          if (code != LBS_OK) return code;
        }
        break;
      }
      const uint8_t turned = other(o);
      // Turning needs both a shape that permits it and a long neighbour that supports it.
      if (!shape_allows_turn(ctx, c) || !turn_supported(c, turned)) break;
      code = lbs_rgn_set_orientation(ctx, ground, c, turned);
      if (code != LBS_OK) return code;
    }
  }
  return LBS_OK;
}

// Breaks up paragraphs that look wrongly oriented, then searches the remaining pieces once more
// and links them into dashed rules and lines. Paragraphs with two or more members that were not
// broken up are not candidates.
int32_t lbs_group_large_text_post(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* ground_region) {
  const uint32_t min = ctx->min_char_size;
  for (LBS_Region* p = ground->text_rgns.head; p;) {
    // Moving the paragraph to the groups takes it off this list, so the next entry is fetched
    // beforehand.
    LBS_Region* following = p->next;
    p->scratch = nullptr;
    if (p->kind == KIND_PARAGRAPH && ctx->work_image.xdpi >= 250 && p->height) {
      uint16_t lines = 0;
      const uint16_t gap = lbs_rgn_avg_line_gap(ctx, p, nullptr, p->orient, &lines, nullptr);
      const uint32_t ratio = uint32_t{p->width} * 100 / p->height;
      const uint8_t o = orient_of(p);
      bool move = false;
      if (lines >= 2) {
        if (lines == 2 && lbs_as_group(p)->child_count < min / 2 && gap < min / 2 && ratio >= 81 &&
            ratio <= 119) {
          move = std::max(p->width, p->height) < 2 * ctx->large_text_size / 3;
        } else if (((o == ORIENT_HORIZONTAL && ratio <= 79) || (o == ORIENT_VERTICAL && ratio >= 121)) &&
                   lbs_rgn_cc_count(p) == lbs_as_group(p)->child_count) {
          move = true;
        }
      }
      if (move) {
        // The orientation is changed before the move, so the resulting group carries the new
        // direction.
        const int32_t code = lbs_rgn_set_orientation(ctx, ground, p, other(o));
        if (code != LBS_OK) return code;
        lbs_fix_move_pa_to_grp(ctx, ground, p, CLASS_TEXT);
      }
    }
    p = following;
  }
  // Cleared before the lists are counted, so that regions waiting to be freed do not become
  // candidates.
  lbs_ground_free_needed_freed_regions(ctx, ground, 0);

  uint32_t n = 0;
  auto candidate = [](const LBS_Region* r) {
    return r->kind != KIND_PARAGRAPH ||
           lbs_as_group(const_cast<LBS_Region*>(r))->child_count < 2;
  };
  // The bool adds 1 for each match. The filling loops below repeat the same choice.
  for (const LBS_Region* r = ground->text_rgns.head; r; r = r->next) n += candidate(r);
  for (const LBS_Region* r = ground->text_groups.head; r; r = r->next) ++n;
  if (n < 2) return LBS_OK;
  Candidates set(ctx);
  if (!set.reserve(n)) return LBS_ERR_NO_MEMORY;
  for (LBS_Region* r = ground->text_rgns.head; r && set.count() < n; r = r->next)
    if (candidate(r)) set.add(r);
  for (LBS_Region* r = ground->text_groups.head; r && set.count() < n; r = r->next) set.add(r);
  set.sort_and_search(ground->clfy, static_cast<uint16_t>(std::min<uint32_t>(ctx->max_char_size, 0xFFFF)));
  // Rules go first: a piece joined here gains a parent, and the text linking that follows passes
  // over it.
  for (uint32_t i = 0; i < set.count(); ++i) {
    const int32_t code = join_thin_pieces(ctx, ground, set.array()[i]);
    if (code != LBS_OK) return code;
  }
  int32_t code = lbs_group_link_post(ctx, ground, set.array(), ground_region);
  // A second round over the same array and neighbours, because groups and orientations from the
  // first may allow links refused before.
  if (code == LBS_OK) code = lbs_group_link_post(ctx, ground, set.array(), ground_region);
  if (code == LBS_OK) {
    // Cleaning up is left out after a failure, and the error code is passed on.
    lbs_ground_free_needed_freed_regions(ctx, ground, 1);
    lbs_group_merge_childrengrp(ctx, &ground->text_groups);
    if (ground->clfy) {
      lbs_group_merge_childrengrp(ctx, &ground->clfy->hrules);
      lbs_group_merge_childrengrp(ctx, &ground->clfy->vrules);
    }
  }
  return code;
}

// Flattens the groups marked as holding other groups. Clearing the mark as it goes makes a
// repeated call pass over them.
void lbs_group_merge_childrengrp(LBS_Context* ctx, LBS_RegionList* list) {
  for (LBS_Region* r = list->head; r;) {
    LBS_Region* following = r->next;
    if ((r->flags & HOLDER) && !(r->flags & FREE_PENDING) && lbs_is_group_kind(r->kind)) {
      r->flags &= ~static_cast<uint32_t>(HOLDER);
      LBS_Group* g = lbs_as_group(r);
      lbs_grp_resolve_nested_groups(ctx, g);
      if (g->child_count == 0 || !g->first_child) {
        // Unlinked before release, or the list would keep an entry pointing into the free pool.
        lbs_rgn_list_unlink(list, r);
        release_group(ctx, g);
      }
    }
    r = following;
  }
}

// Replaces each nested group by its members, whatever the depth, without recursion: members moved
// up are appended and scanned in turn, so deeper groups open later in the same loop.
LBS_Region* lbs_grp_resolve_nested_groups(LBS_Context* ctx, LBS_Group* group) {
  LBS_Region* m = group->first_child;
  if (!m) return nullptr;
  LBS_Region* last = nullptr;
  for (uint32_t steps = 0; m && steps < kMaxWalk; ++steps) {
    LBS_Region* following = m->next;
    if (!(m->kind & KIND_HAS_CHILDREN)) {
      last = m;
      m = following;
      continue;
    }
    LBS_Group* inner = lbs_as_group(m);
    lbs_group_unlink_member(group, m);
    // The nested group stops counting as a member here. The subtraction is limited so the unsigned
    // sums cannot wrap if they are out of date.
    group->sum_width -= std::min<uint32_t>(group->sum_width, m->width);
    group->sum_height -= std::min<uint32_t>(group->sum_height, m->height);
    if (group->child_count) --group->child_count;
    // Read before the members are absorbed, since it is the place to continue when the nested
    // group was the last entry.
    LBS_Region* first_moved = inner->first_child;
    absorb(group, inner);
    m->parent = nullptr;
    release_empty(ctx, m);
    // Its members went to the end, so the scan reaches them in turn.
    m = following ? following : first_moved;
  }
  // The last plain member met in the scan, or the group's last child if there was none; null is
  // returned for a group that was empty from the start.
  return last ? last : group->last_child;
}

// Rebuilds box, sums and count from the members, innermost groups first. Regions that are not
// groups are accepted and left unchanged.
int32_t lbs_group_rationalise(LBS_Context* ctx, LBS_Region* region) {
  if (!lbs_is_group_kind(region->kind)) return LBS_OK;
  LBS_Group* g = lbs_as_group(region);
  // Reversed extremes, so that the first member sets all four corners.
  g->x0 = g->y0 = 0xFFFF;
  g->x1 = g->y1 = 0;
  g->sum_width = g->sum_height = g->child_count = 0;
  for (LBS_Region* m = g->first_child; m;) {
    LBS_Region* following = m->next;
    if (lbs_is_group_kind(m->kind)) {
      // Nested groups are put right first, because their boxes and sizes feed the totals below.
      lbs_group_rationalise(ctx, m);
      LBS_Group* inner = lbs_as_group(m);
      // A marked group with a single member is replaced by that member. The emptied shell is then
      // removed by the next test.
      if ((m->flags & RGN_FLAG_RATIONALISE) && inner->child_count == 1 && inner->first_child) {
        LBS_Region* only = inner->first_child;
        lbs_group_unlink_member(inner, only);
        inner->child_count = 0;
        lbs_group_append_member(g, only);
        // The member was appended at the end. If the shell was the last entry, the walk would stop
        // without counting it.
        if (!following) following = only;
      }
      if (!inner->first_child) {
        lbs_group_unlink_member(g, m);
        m->parent = nullptr;
        release_empty(ctx, m);
        m = following;
        continue;
      }
    }
    ++g->child_count;
    g->sum_width += m->width;
    g->sum_height += m->height;
    g->x0 = std::min(g->x0, m->x0);
    g->y0 = std::min(g->y0, m->y0);
    g->x1 = std::max(g->x1, m->x1);
    g->y1 = std::max(g->y1, m->y1);
    m = following;
  }
  // An emptied group returns with its reversed box, so callers have to look at child_count before
  // using the corners.
  if (!g->child_count) return LBS_OK;
  set_size(g);
  set_reading_box(g);
  if (g->kind == KIND_PARAGRAPH) {
    auto* p = static_cast<LBS_Paragraph*>(region);
    // Recomputed after the recursion, which has by then refreshed each line's thickness.
    p->sum_line_thickness = 0;
    for (const LBS_Region* m = g->first_child; m; m = m->next)
      if (m->kind == KIND_LINE) p->sum_line_thickness += static_cast<const LBS_TextLine*>(m)->line_thickness;
    // The sort works on a temporary list head, so the new first and last members must be written
    // back afterwards.
    LBS_RegionList members{g->first_child, g->last_child};
    const bool h = orient_of(g) == ORIENT_HORIZONTAL;
    if (g->child_count > 99) {
      if (h)
        lbs_region_radix_sort_b(ctx, &members, LBS_NEXT_LINK);
      else
        lbs_region_radix_sort_r(ctx, &members, LBS_NEXT_LINK);
    } else if (h) {
      lbs_region_insert_sort_b(ctx, &members);
    } else {
      lbs_region_insert_sort_r(ctx, &members);
    }
    g->first_child = members.head;
    g->last_child = members.tail;
  }
  return LBS_OK;
}

// Takes a member out and returns 0 if it was the last, leaving the empty group to the caller, or 1
// if others remain.
int32_t lbs_group_remove_rationalise(LBS_Context* ctx, LBS_Group* group, LBS_Region* member) {
  group->sum_width -= std::min<uint32_t>(group->sum_width, member->width);
  group->sum_height -= std::min<uint32_t>(group->sum_height, member->height);
  if (group->child_count) --group->child_count;
  // Evaluated before unlinking, which would change both pointers.
  const bool only = group->first_child == member && group->last_child == member;
  lbs_group_unlink_member(group, member);
  member->parent = nullptr;
  if (only) return 0;
  // A member that touches no side cannot have defined the box, so the costly rebuild is skipped
  // and just the line thickness is adjusted.
  const bool on_edge = member->x0 == group->x0 || member->y0 == group->y0 ||
                       member->x1 == group->x1 || member->y1 == group->y1;
  if (!on_edge) {
    if (group->kind == KIND_PARAGRAPH && member->kind == KIND_LINE) {
      auto* p = static_cast<LBS_Paragraph*>(static_cast<LBS_Region*>(group));
      const uint32_t t = static_cast<LBS_TextLine*>(member)->line_thickness;
      p->sum_line_thickness -= std::min(p->sum_line_thickness, t);
    }
    return 1;
  }
  // Starts at the outermost group, since losing an edge member can shrink every enclosing box as
  // well.
  lbs_group_rationalise(ctx, lbs_rgn_top(group));
  return 1;
}
