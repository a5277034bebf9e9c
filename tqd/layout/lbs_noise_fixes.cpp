// Text groups and paragraphs that are really rules, solid blocks, picture
// fragments or noise: turned into rules, pictures or specks, and long runs
// of text across the page's direction made paragraphs.
#include "tqd/layout/lbs_noise_fixes.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_large_text.h"
#include "tqd/layout/lbs_nontext.h"
#include "tqd/layout/lbs_para_upgrades.h"
#include "tqd/layout/lbs_paragraph_fixes.h"
#include "tqd/layout/lbs_paragraphs.h"
#include "tqd/layout/lbs_projections.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"
#include "tqd/layout/lbs_rule_fixes.h"

#include <algorithm>
#include <initializer_list>

namespace {

void box_of(const LBS_Region* r, uint16_t box[4]) {
  box[0] = r->x0;
  box[1] = r->y0;
  box[2] = r->x1;
  box[3] = r->y1;
}

uint32_t noise_of(const LBS_Context* ctx, const LBS_Region* r) {
  uint16_t box[4];
  box_of(r, box);
  return lbs_rgn_noise_in_area(ctx, box);
}

bool boxes_overlap(const LBS_Region* a, const LBS_Region* b) {
  return a->x0 <= b->x1 && b->x0 <= a->x1 && a->y0 <= b->y1 && b->y0 <= a->y1;
}

// Null for kinds that hold no members, so callers can loop over any region and find it empty.
LBS_Region* first_member(const LBS_Region* r) {
  return lbs_is_group_kind(r->kind) ? static_cast<const LBS_Group*>(r)->first_child : nullptr;
}

bool solid_rectangle(const LBS_Region* r) {
  return r->kind == KIND_CC &&
         static_cast<const LBS_Component*>(r)->area_total == uint32_t{r->width} * r->height;
}

// True when every component below `r` is a solid rectangle (and there is one).
bool all_solid(const LBS_Region* r) {
  if (r->kind == KIND_CC) return solid_rectangle(r);
  const LBS_Region* c = first_member(r);
  if (!c) return false;
  for (; c; c = c->next)
    if (!all_solid(c)) return false;
  return true;
}

// Sizes of the shorthands: s smaller side, b larger side, r elongation.
struct Shape {
  uint32_t s, b, area;
  int32_t r;
};

// Elongation is in percent: 300 by 20 gives 1500. A region with a zero side gives 0 and so never
// passes as long.
Shape shape_of(const LBS_Region* g) {
  Shape sh{};
  sh.s = std::min(g->width, g->height);
  sh.b = std::max(g->width, g->height);
  sh.area = uint32_t{g->width} * g->height;
  sh.r = sh.s ? static_cast<int32_t>(100 * sh.b / sh.s) : 0;
  return sh;
}

uint32_t child_count_of(const LBS_Region* r) {
  return lbs_is_group_kind(r->kind) ? static_cast<const LBS_Group*>(r)->child_count : 0;
}

void picture(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* g) {
  lbs_fix_turn_group(ctx, ground, g, CLASS_PICTURE, true);
}

// Noisy text groups, steps 1 to 8; the group is turned or left as text.
void noisy_group(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* g) {
  const uint32_t m = ctx->min_char_size, t = ctx->large_text_size;
  const uint32_t n = child_count_of(g);
  // Counts members that are not split pieces, stopping at 2 because the tests below ask just for
  // one. A group made up entirely of split pieces is thus not turned into a rule by the two
  // thickness tests.
  uint32_t k = 0;
  for (const LBS_Region* c = first_member(g); c && k < 2; c = c->next)
    if (!(c->kind == KIND_CC && (static_cast<const LBS_Component*>(c)->cc_flags & CC_SPLIT_PIECE)))
      ++k;
  // Thinner than a character and longer than half the large text size makes a vertical rule. One
  // member is weak evidence, so it must also be a solid bar.
  if (g->width < m && g->height > t / 2 && k >= 1 && (n >= 2 || lbs_fix_is_solid_bar(g))) {
    lbs_fix_turn_group(ctx, ground, g, CLASS_VRULE, false);
    return;
  }
  if (g->width >= m && g->height < m && g->width > t / 2 && k >= 1 &&
      (n >= 2 || lbs_fix_is_solid_bar(g))) {
    lbs_fix_turn_group(ctx, ground, g, CLASS_HRULE, false);
    return;
  }
  if (lbs_fix_is_thin_line_group(ctx, g)) {
    lbs_fix_turn_group(ctx, ground, g, g->orient == ORIENT_HORIZONTAL ? CLASS_HRULE : CLASS_VRULE,
                       false);
    return;
  }
  if (n > 2 && all_solid(g)) return picture(ctx, ground, g);
  const uint32_t d = lbs_rgn_self_pixel_density_100(g);
  // A group large in both directions becomes a picture if it is at least 91% ink and shows no
  // separate rows or columns. A smaller one is judged by the opposite sign, a single member with
  // hardly any ink.
  if (g->width >= t - m && g->height >= t - m) {
    if (lbs_fix_child_line_stats(ctx, g, ORIENT_HORIZONTAL, nullptr, nullptr) <= 1 && d >= 91 &&
        lbs_fix_child_line_stats(ctx, g, ORIENT_VERTICAL, nullptr, nullptr) <= 1)
      return picture(ctx, ground, g);
  } else if (static_cast<uint16_t>(d) <= 11 && n == 1) {
    return picture(ctx, ground, g);
  }
  const int32_t q = static_cast<int32_t>(100 * g->width / g->height);
  // Only groups about twice as long as wide, or more, get the coverage test; squarer ones go on to
  // the noise test.
  if ((q < 51 || q > 199) && first_member(g)) {
    uint32_t sum = 0, members = 0;
    const LBS_Region* only = nullptr;
    for (const LBS_Region* c = first_member(g); c; c = c->next) {
      // Members spanning less than half the thickness are left out, so dots and specks cannot make
      // up the coverage.
      const bool counts = q <= 50 ? c->width >= g->width / 2 : c->height > g->height / 2;
      if (!counts) continue;
      sum += q <= 50 ? c->height : c->width;
      ++members;
      only = c;
    }
    // Share of the long side covered by those members: three of width 100 in a group 400 wide give
    // 75, above 64, and the group stays text.
    const uint32_t c = 100 * sum / (q <= 50 ? g->height : g->width);
    if (c > 64) {
      // A lone component covering the length with at most half its box inked could equally be a
      // frame or a curve, so it does not earn the exemption and still faces the noise test.
      const bool hollow_single =
          members == 1 && only->kind == KIND_CC &&
          100u * static_cast<const LBS_Component*>(only)->pixel_count /
                  (uint32_t{only->width} * only->height) <=
              50;
      if (!hollow_single) return;
    }
  }
  if (ctx->option_flags & OPT_PARAGRAPH_FORM) return;
  if (noise_of(ctx, g) > 150) picture(ctx, ground, g);
}

// Paragraph step of the bad-text fix: 200, 4, or 0 to keep it as text.
uint8_t bad_paragraph_class(LBS_Context* ctx, LBS_Region* p) {
  const uint32_t m = ctx->min_char_size, big = ctx->max_char_size, t = ctx->large_text_size;
  const Shape sh = shape_of(p);
  if (p->width < m || p->height < m || !first_member(p)) return CLASS_TOO_SMALL;
  // Both start true and are cleared by the first line that disagrees. The check above has ruled
  // out an empty paragraph, for which they would stay true.
  bool all_thin = true, all_dense = true;
  for (const LBS_Region* l = first_member(p); l; l = l->next) {
    if (l->kind != KIND_LINE || static_cast<const LBS_TextLine*>(l)->line_thickness >= m)
      all_thin = false;
    if (lbs_rgn_self_pixel_density_100(l) < 96) all_dense = false;
  }
  if (all_thin || all_dense) return CLASS_TOO_SMALL;
  const uint32_t noise = noise_of(ctx, p);
  // The area limits matter for small paragraphs alone: four times the area is below the flat limit
  // of 799 only for areas under 200.
  if (noise > 799 || (sh.s <= 2 * m && noise > 4 * sh.area) ||
      (sh.s > 2 * m && noise > 3 * sh.area))
    return CLASS_TOO_SMALL;
  // A middle band, larger than large text yet below the maximum character size, is measured
  // against its side lengths instead of its area.
  if (t < sh.s && sh.s < big && sh.b < 2 * big && noise > 3 * (sh.b + sh.s)) return CLASS_TOO_SMALL;
  // A single component is no paragraph if it is thicker than large text, or more than 40 times as
  // long as it is thick.
  if (lbs_rgn_cc_count(p) == 1 && (sh.s > t || (sh.s > 2 * m && sh.b > 40 * sh.s)))
    return CLASS_TOO_SMALL;
  // Tested last, so a paragraph that also meets a speck condition becomes a speck, not a picture.
  return all_solid(p) ? CLASS_PICTURE : CLASS_NONE;
}

// Measures members across the group's own direction, or either way when it has none. One pixel
// below the minimum is still accepted.
bool has_sized_member(const LBS_Region* g, uint32_t m) {
  for (const LBS_Region* c = first_member(g); c; c = c->next) {
    if (g->orient == ORIENT_HORIZONTAL ? c->height >= m - 1
        : g->orient == ORIENT_VERTICAL ? c->width >= m - 1
                                       : (c->width >= m - 1 || c->height >= m - 1))
      return true;
  }
  return false;
}

// The verdict is kept apart from the action because the caller must carry it out: making a
// paragraph changes the group list and can fail.
enum class Shaped { Text, Picture, Speck, Paragraph, Rule };

// Shape step of the bad-text fix for one group.
Shaped shaped_group(LBS_Context* ctx, LBS_Region* g, uint32_t a, uint8_t o) {
  // Expects `a` as the average thickness of the text kept so far and `o` as the ground's reading
  // direction. Long runs across that direction go through the line tests; the others go straight
  // to noise and size.
  const uint32_t m = ctx->min_char_size, big = ctx->max_char_size, t = ctx->large_text_size;
  const uint32_t w = ctx->work_image.width, h = ctx->work_image.height;
  const Shape sh = shape_of(g);
  const uint32_t n_members = child_count_of(g);
  // `thick` follows the group's own direction and `e` the ground's. For a vertical group on a
  // horizontal page, `thick` is its width and `e` its height.
  const uint32_t thick = (g->orient & 6) == ORIENT_HORIZONTAL ? g->height : g->width;
  const uint32_t e = o == ORIENT_HORIZONTAL ? g->height : g->width;
  if (sh.s > t && sh.r > 1000 && n_members == 1) return Shaped::Picture;
  if (sh.r > 3999 && n_members <= 4 && 3 * sh.s >= 5 * m) return Shaped::Rule;
  // The line tests need a known direction, a shape over 5 to 1, and an extent across the lines of
  // more than three average lines and more than the largest character.
  bool to_noise = o == ORIENT_NONE || sh.r <= 500 || e <= 3 * a ||
                  static_cast<uint16_t>(e) <= static_cast<uint16_t>(big);
  if (!to_noise) {
    if (n_members == 1) return Shaped::Picture;
    if (sh.s < 2 * m && (sh.b > h || sh.b > w || sh.r > 10000)) return Shaped::Picture;
    const uint32_t n1 = noise_of(ctx, g);
    uint16_t gap = 0, run = 0;
    // Here n is how many separate lines the members form along `e`, with the average line
    // thickness in `run` and the average spacing in `gap`.
    const uint32_t n = lbs_fix_child_line_stats(ctx, g, o, &gap, &run);
    bool to_borders = false;
    if (n == 1) {
      if (n1 > 100 || n1 > 4 * n_members) return Shaped::Picture;
      if (run <= 2 * big || thick >= 3 * m)
        to_borders = true;
      else if (n < e / t)
        return Shaped::Picture;
    } else if (run > 2 * big && thick < 3 * m && n < e / t) {
      return Shaped::Picture;
    }
    if (!to_borders) {
      const uint32_t q = 2u * run;
      // Up to 5 lines is too few for a paragraph and leads to the border checks. From 6 to 25 the
      // spacing tests below decide; above 25 a thick enough group is accepted at once.
      if (n <= 25) {
        to_borders = n <= 5;
      } else if (2 * sh.s > 5 * m && m / 2 + thick > q) {
        return Shaped::Paragraph;
      }
      if (!to_borders) {
        // Trace with a = 20, m = 10, run = 18, thick = 45, gap = 12: q = 36 is below 60 and 45 and
        // the gap exceeds 10, so this fails. Then 30 < 36, and with s = 45 and b = 400 the
        // elongation is 888, above 700, which makes a paragraph.
        if (3 * a <= q || thick <= q || gap <= m) {
          to_borders = true;
        } else if (3 * m < q && ((sh.s > 2 * m && sh.r > 1000) || (sh.s >= 4 * m && sh.r > 700) ||
                                 sh.s >= 5 * m)) {
          return Shaped::Paragraph;
        } else if (n > 10 && sh.s >= 4 * m) {
          return Shaped::Paragraph;
        }
      }
    }
    if (sh.b > h || sh.b > w) return Shaped::Picture;
    // Few lines for the length, very long, and within two minimum characters of the page edge:
    // such a group is taken as a picture.
    if (e > 2 * n * a && sh.r > 800 && sh.b > 2 * big &&
        (g->y0 <= 2 * m || g->x0 <= 2 * m || g->y1 + 2 * m >= h || g->x1 + 2 * m >= w))
      return Shaped::Picture;
  }
  const uint32_t n2 = noise_of(ctx, g);
  // The noise allowed per pixel of area drops with size, from 4 to 2 to 1. A long group no thicker
  // than 3 * m falls in none of these bands and is held to the flat limit of 900.
  if (n2 > 900 || (sh.b <= 3 * m && n2 > 4 * sh.area) ||
      (3 * m < sh.s && sh.s <= 4 * m && n2 > 2 * sh.area) || (sh.s > 4 * m && n2 > sh.area))
    return Shaped::Speck;
  if (sh.s <= t || sh.b < big) return Shaped::Text;
  if ((g->orient & 6) == 0) return Shaped::Picture;
  // Squat groups, groups of several members and those under one and a half average lines thick
  // stay text: with a = 20, a thickness of 29 gives 60 > 58 and stays, 30 does not.
  if (sh.r < 200 || n_members > 1 || 3 * a > 2 * thick) return Shaped::Text;
  return Shaped::Picture;
}

}  // namespace

// Goes down through nested groups and flags the components at the bottom; the groups themselves
// get no mark.
void lbs_fix_mark_members(LBS_Region* region) {
  for (LBS_Region* c = first_member(region); c; c = c->next) {
    if (c->kind == KIND_CC)
      lbs_as_cc(c)->cc_flags |= CC_NO_INNER_GROUND;
    else
      lbs_fix_mark_members(c);
  }
}

void lbs_fix_turn_group(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* group,
                        uint8_t region_class, bool mark) {
  if (mark) lbs_fix_mark_members(group);
  // The group leaves the ground while it still has its old class and returns under the new one.
  // Since this relinks it, loops over a ground list must fetch the next entry before calling.
  lbs_ground_remove_rgn(ground, group);
  lbs_grp_resolve_nested_groups(ctx, lbs_as_group(group));
  lbs_rgn_reclassify(ctx, group, region_class);
  lbs_ground_add_rgn(ground, group);
}

// Projects the members onto one axis and measures the covered and empty stretches. It overwrites
// the context's shared projection buffer, so counts held there do not survive the call. Any
// direction but ORIENT_VERTICAL counts rows.
uint32_t lbs_fix_child_line_stats(LBS_Context* ctx, const LBS_Region* region, uint8_t direction,
                                  uint16_t* gap, uint16_t* run) {
  const bool columns = direction == ORIENT_VERTICAL;
  uint16_t* counters = columns ? ctx->proj_a : ctx->proj_b;
  const uint32_t base = columns ? region->x0 : region->y0;
  const uint32_t len = std::min<uint32_t>(columns ? region->width : region->height, ctx->proj_len);
  std::fill(counters, counters + len, uint16_t{0});
  for (const LBS_Region* c = first_member(region); c; c = c->next) {
    const uint32_t c0 = columns ? c->x0 : c->y0, c1 = columns ? c->x1 : c->y1;
    // Members are clipped to the region and to the buffer length, which keeps the index in range
    // for boxes that stick out.
    for (uint32_t i = std::max(c0, base); i <= c1 && i < base + len; ++i) ++counters[i - base];
  }
  // Empty ends are trimmed so that margins do not count as gaps. With nothing covered, the result
  // and both averages are 0.
  uint32_t first = 0, last = len;
  while (first < last && counters[first] == 0) ++first;
  while (last > first && counters[last - 1] == 0) --last;
  if (gap) *gap = 0;
  if (run) *run = 0;
  if (first == last) return 0;
  uint32_t covered_runs = 0, covered_sum = 0, empty_runs = 0, empty_sum = 0;
  for (uint32_t i = first; i < last;) {
    const bool covered = counters[i] != 0;
    uint32_t j = i;
    while (j < last && (counters[j] != 0) == covered) ++j;
    if (covered) {
      ++covered_runs;
      covered_sum += j - i;
    } else {
      ++empty_runs;
      // The + 1 makes this the distance from the last covered pixel to the next covered one. Rows
      // 0-9 and 14-25 covered give a gap of 5, a run of (10 + 12) / 2 = 11 and a result of 2.
      empty_sum += j - i + 1;
    }
    i = j;
  }
  if (run) *run = static_cast<uint16_t>(covered_sum / covered_runs);
  if (gap && empty_runs) *gap = static_cast<uint16_t>(empty_sum / empty_runs);
  return covered_runs;
}

// At least 98% ink and roughly 10 to 1 or longer: 1000 by 100 gives 1000 and passes, 900 by 100
// does not. The height must not be zero.
bool lbs_fix_is_solid_bar(const LBS_Region* region) {
  const uint32_t q = 100u * region->width / region->height;
  return lbs_rgn_self_pixel_density_100(region) >= 98 && (q < 11 || q > 999);
}

int32_t lbs_fix_noise_remove_overlapping_ccs(LBS_Context* ctx, LBS_Ground* ground) {
  const uint32_t big = ctx->max_char_size;
  for (LBS_Region* at = ground->text_groups.head; at;) {
    LBS_Region* following = at->next;
    LBS_Group* g = lbs_as_group(at);
    if (g->child_count == 1 && g->first_child && g->first_child->kind == KIND_CC) {
      uint16_t box[4];
      box_of(g, box);
      // Size and box tests come first, so the pixel test runs just for large non-text components
      // that the group's box touches.
      bool on_ink = false;
      for (const LBS_Region* nt = ground->nontext_ccs.head; nt && !on_ink; nt = nt->next)
        on_ink = nt->width >= big && nt->height >= big && boxes_overlap(nt, g) &&
                 lbs_pant_does_box_overlap_nt_pixels(box, nt);
      if (on_ink) {
        LBS_Component* c = lbs_as_cc(g->first_child);
        // The component becomes a region of its own, so its ties to the group are cut before it is
        // classified and added to the ground.
        c->parent = nullptr;
        c->next = c->prev = nullptr;
        c->orient = ORIENT_NONE;
        c->region_class = CLASS_PICTURE;
        const int32_t code = lbs_nt_classify(ctx, c);
        if (code != LBS_OK) return code;
        lbs_ground_add_rgn(ground, c);
        lbs_rgn_list_unlink(&ground->text_groups, g);
        // The emptied group goes back to the free list, so its member links are cleared first; the
        // component now belongs to the ground. The next entry was read earlier because this node
        // can no longer be followed.
        g->first_child = g->last_child = nullptr;
        g->child_count = 0;
        lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_group), g);
      }
    }
    at = following;
  }
  return LBS_OK;
}

int32_t lbs_fix_noisy_text_groups(LBS_Context* ctx, LBS_Ground* ground) {
  for (LBS_Region* at = ground->text_groups.head; at;) {
    LBS_Region* following = at->next;
    noisy_group(ctx, ground, at);
    at = following;
  }
  return LBS_OK;
}

int32_t lbs_fix_noise_remove_bad_text(LBS_Context* ctx, LBS_Component* owner) {
  LBS_Ground* ground = owner->extra ? owner->extra->ground : nullptr;
  if (!ground) return LBS_OK;
  const uint32_t m = ctx->min_char_size;
  // An owner under five minimum characters in either direction has too little text for averages.
  // Only slivers below a quarter of a minimum character are removed, and at under 250 dpi nothing
  // is.
  if (owner->height < 5 * m || owner->width < 5 * m) {
    if (ctx->work_image.xdpi < 250) return LBS_OK;
    for (LBS_Region* at = ground->text_groups.head; at;) {
      LBS_Region* following = at->next;
      if (at->width < m / 4 || at->height < m / 4)
        lbs_fix_turn_group(ctx, ground, at, CLASS_TOO_SMALL, false);
      at = following;
    }
    for (LBS_Region* at = ground->text_rgns.head; at;) {
      LBS_Region* following = at->next;
      if (at->kind == KIND_PARAGRAPH && (at->width < m / 4 || at->height < m / 4))
        lbs_fix_move_pa_to_grp(ctx, ground, at, CLASS_TOO_SMALL);
      at = following;
    }
    return LBS_OK;
  }
  // Thickness is summed over the paragraphs and groups that stay text, so the average used later
  // is not skewed by those just turned away.
  uint32_t sum = 0, count = 0;
  for (LBS_Region* at = ground->text_rgns.head; at;) {
    LBS_Region* following = at->next;
    if (at->kind == KIND_PARAGRAPH) {
      const uint8_t target = bad_paragraph_class(ctx, at);
      if (target != CLASS_NONE) {
        lbs_fix_move_pa_to_grp(ctx, ground, at, target);
      } else {
        sum += lbs_pa_avg_line_height(ctx, at);
        ++count;
      }
    }
    at = following;
  }
  // In a marked cell the size filter is skipped, so small text there survives; a group without
  // members becomes a picture instead.
  const bool cell = owner->cc_flags & CC_CELL_MARK;
  for (LBS_Region* at = ground->text_groups.head; at;) {
    LBS_Region* following = at->next;
    if (cell && !first_member(at)) {
      picture(ctx, ground, at);
    } else if (!cell && !(at->width >= m && at->height >= m && has_sized_member(at, m))) {
      lbs_fix_turn_group(ctx, ground, at, CLASS_TOO_SMALL, false);
    } else if (all_solid(at)) {
      picture(ctx, ground, at);
    } else {
      ++count;
      const uint8_t o = at->orient & 6;
      sum += o == ORIENT_HORIZONTAL ? at->height
             : o != 0               ? at->width
                                    : std::min(at->width, at->height);
    }
    at = following;
  }
  // Nothing stayed text, so there is no average to divide out and no group left to judge.
  if (count == 0) return LBS_OK;
  const uint32_t a = sum / count;
  // Asked after the clean-up, so the direction is taken from the ground as it now stands. The
  // second pass is separate because every group is compared with the finished average.
  const uint8_t o = lbs_cal_ground_textorient(ctx, ground);
  for (LBS_Region* at = ground->text_groups.head; at;) {
    LBS_Region* following = at->next;
    switch (shaped_group(ctx, at, a, o)) {
      case Shaped::Text: break;
      case Shaped::Picture: picture(ctx, ground, at); break;
      case Shaped::Speck: lbs_fix_turn_group(ctx, ground, at, CLASS_TOO_SMALL, false); break;
      case Shaped::Rule:
        lbs_fix_turn_group(ctx, ground, at, at->height >= at->width ? CLASS_VRULE : CLASS_HRULE,
                           true);
        break;
      case Shaped::Paragraph: {
        // Unlinked first because the group stops being a text group. If the conversion fails the
        // pass ends at once, and the groups after it are not examined.
        lbs_rgn_list_unlink(&ground->text_groups, at);
        const int32_t code = lbs_pa_group_to_para(ctx, ground, lbs_as_group(at), o);
        if (code != LBS_OK) return code;
        break;
      }
    }
    at = following;
  }
  return LBS_OK;
}
