// The regions overlapping one picture region, each decided: absorbed into
// the picture (or made a picture beside it) or left as text marked as
// overlapping a picture.
#include "tqd/layout/lbs_overlap_candidates.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_groups.h"
#include "tqd/layout/lbs_noise_fixes.h"
#include "tqd/layout/lbs_paragraph_fixes.h"
#include "tqd/layout/lbs_projections.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"
#include "tqd/layout/lbs_text_attrs.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Decides for a chain of regions, linked through scratch, whether they become part of a picture.
// lbs_fto_resolve_candidates first turns structured regions into plain pictures, then sends text
// and too-small regions to the group or paragraph rules, which weigh shape, depth inside the
// picture, density and noise. An absorbed region moves into the picture's member list if the
// picture is a group; beside a component, which cannot hold members, it becomes a picture region
// of its own. Text that is kept stays in its list and gets a mark.
struct Measures {
  uint32_t shorter;
  // Longer side as a percentage of the shorter: 300 by 100 gives 300, a square 100, and a zero
  // side gives 0.
  int32_t r;
  // Extent across the reading direction: the height for horizontal text, the width for any other
  // orientation.
  uint32_t thick;
};

Measures measures_of(const LBS_Region* x) {
  const uint32_t s = std::min(x->width, x->height), b = std::max(x->width, x->height);
  return {s, s ? static_cast<int32_t>(100 * b / s) : 0,
          x->orient == ORIENT_HORIZONTAL ? x->height : x->width};
}

bool deep_inside(const LBS_Region* x, const LBS_Region* p, uint32_t d) {
  // Distances are absolute, so this alone does not tell on which side an edge lies; the one-member
  // rule adds inside_box for that.
  const auto far = [d](int32_t a, int32_t b) { return static_cast<uint32_t>(std::abs(a - b)) > d; };
  return far(x->y0, p->y0) && far(x->y1, p->y1) && far(x->x0, p->x0) && far(x->x1, p->x1);
}

bool inside_box(const LBS_Region* x, const LBS_Region* p) {
  return x->x0 >= p->x0 && x->x1 <= p->x1 && x->y0 >= p->y0 && x->y1 <= p->y1;
}

uint32_t noise_of(const LBS_Context* ctx, const LBS_Region* r) {
  const uint16_t box[4] = {r->x0, r->y0, r->x1, r->y1};
  return lbs_rgn_noise_in_area(ctx, box);
}

void release_extra(LBS_Context* ctx, LBS_Component* cc) {
  if (!cc->extra) return;
  lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_cc_extra), cc->extra);
  cc->extra = nullptr;
}

// The region keeps its class and its place in the list.
void stays(LBS_Region* x) { x->attr |= ATTR_TOUCHES_PICTURE; }

// Group rules: true when the group is absorbed.
bool group_absorbed(LBS_Context* ctx, LBS_Region* x, const LBS_Region* p, uint16_t count,
                    uint8_t o, uint32_t size) {
  const uint32_t m = ctx->min_char_size, big = ctx->max_char_size, t = ctx->large_text_size;
  const Measures mx = measures_of(x);
  const uint32_t members = lbs_as_group(x)->child_count;
  // Inside a large picture of known orientation, text running another way is absorbed, and so is a
  // compact group over 2.5 times the given size: for size 20, more than 50 across. Both need a
  // distance of more than 3 * m from the picture's edges.
  if (o != ORIENT_NONE && p->height > 3 * big / 2 && p->width > 3 * big / 2) {
    const uint32_t across = o == ORIENT_HORIZONTAL ? x->height : x->width;
    if ((x->orient != o || (mx.r <= 149 && across > ((5 * size) >> 1))) && deep_inside(x, p, 3 * m))
      return true;
  }
  bool one_member = false;
  if (members == 1) {
    // One thick, nearly solid component is taken for picture content wherever it lies.
    if (mx.shorter > 3 * m && lbs_rgn_self_pixel_density_100(x) > 95) return true;
    one_member = true;
    if (mx.r < 220 && inside_box(x, p) && deep_inside(x, p, 5 * m)) return true;
  }
  // A picture group with many members, or many candidates, draws in small thin groups. For m = 10
  // that means over 5 members or a count over 20, with a thickness up to 15.
  if (p->kind == KIND_GROUP && (lbs_as_group(const_cast<LBS_Region*>(p))->child_count > (m >> 1) ||
                                count > 2 * m) &&
      mx.r < 270 && mx.thick <= 3 * m / 2)
    return true;
  bool shape_rules = false;
  if (one_member) {
    if (mx.r <= 220)
      shape_rules = true;
    else if (mx.thick <= 3 * m / 2)
      return false;
  }
  // Long shapes stay text: more than ten times as long as thick, or about four times and not too
  // thin.
  if (!shape_rules && mx.r > 399 && (mx.r > 1000 || mx.shorter > 3 * m / 2)) return false;
  if ((x->orient & 6) == 0 || x->width + x->height <= 5 * m) return true;
  // Compact groups are absorbed when small. For m = 10, 45 by 28 goes (ratio 160, shorter side
  // below 30), and so does 38 by 36 (ratio 105, below 40).
  if (mx.r <= 179 && (mx.shorter < 3 * m || (mx.r <= 109 && mx.shorter < 4 * m))) return true;
  if ((x->orient == ORIENT_HORIZONTAL && x->height > t) ||
      (x->orient == ORIENT_VERTICAL && x->width > t))
    return true;
  const uint32_t n1 = noise_of(ctx, x);
  // With little noise the group has to be nearly square and the noise not zero; with more noise a
  // ratio up to 249 will do. For m = 10, noise 4 and ratio 140 is absorbed, noise 0 is not.
  if (n1 <= m) return !(n1 == 0 || mx.r > 149);
  return mx.r <= 249;
}

// Paragraph rules: true when the paragraph is absorbed.
bool paragraph_absorbed(LBS_Context* ctx, LBS_Region* x, const LBS_Region* p, uint8_t o) {
  const uint32_t m = ctx->min_char_size, big = ctx->max_char_size, t = ctx->large_text_size;
  const Measures mx = measures_of(x);
  const auto* para = static_cast<const LBS_Paragraph*>(x);
  const uint32_t lines = para->child_count;
  const uint32_t dp = lbs_rgn_self_pixel_density_100(p);
  if (lines <= 4) {
    if (p->height > 3 * big && p->width > 3 * big && mx.r <= 299 && dp > 70 &&
        deep_inside(x, p, 5 * m))
      return true;
  } else if (x->width >= big || x->height >= big) {
    // More than four lines with a side of at least the maximum character size counts as real text.
    // A smaller paragraph can still be absorbed by the orientation and density rules before the
    // later line check.
    return false;
  }
  uint32_t dx = 0;
  bool measured = false;
  if (o != ORIENT_NONE && x->orient != o) {
    if (mx.r > 299) {
      dx = lbs_rgn_self_pixel_density_100(x);
      measured = true;
    } else if (deep_inside(x, p, 3 * m)) {
      return true;
    }
  }
  if (!measured) {
    // Density is read here unless the orientation rule has read it already; the line gap rule
    // below needs it either way.
    dx = lbs_rgn_self_pixel_density_100(x);
    if (mx.r < 180 && mx.shorter <= 5 * m && dx < 25) return true;
  }
  const uint32_t along = uint32_t{para->along1} - para->along0 + 1;
  const uint32_t across = uint32_t{para->across1} - para->across0 + 1;
  if (lines > 4) return false;
  // A single long line of ordinary thickness stays text, whatever the noise.
  if (lines == 1 && mx.r > 300 && 3 * m < across && across < t) return false;
  if (((lines <= 1 && mx.r >= 500) || (lines >= 2 && mx.r > 300)) && mx.shorter > t) return false;
  uint16_t c = 0, k = 0;
  lbs_rgn_avg_line_gap(ctx, x, nullptr, x->orient, &c, &k);
  if (c <= 1) {
    if (mx.r <= 179 && c == 1 && dx <= 14) return true;
  } else if (k >= 3 * m / 2 && along > 2 * m) {
    return false;
  }
  const uint32_t n1 = noise_of(ctx, x);
  if ((c == 1 && k > t) || n1 > 50) return true;
  // Reached with noise of at most 50, so this catches small boxes: 30 by 15 is absorbed at noise
  // 48, since 45 < 48, and stays at 45.
  return x->width + x->height < n1;
}

// Moves the members of `from` into the container.
void into_container(LBS_Group* container, LBS_Group* from) { lbs_fto_merge_group(container, from); }

void absorb_group(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* x, LBS_Region* p) {
  // Members are marked while x still owns them; after the merge its member list is empty.
  lbs_fix_mark_members(x);
  if (p->kind == KIND_CC) {
    lbs_fix_turn_group(ctx, ground, x, CLASS_PICTURE, false);
    return;
  }
  lbs_rgn_list_unlink(&ground->text_groups, x);
  lbs_rgn_reclassify(ctx, x, CLASS_PICTURE);
  into_container(lbs_as_group(p), lbs_as_group(x));
  x->parent = nullptr;
  // x is gone after this, so the caller must have read its successor before.
  lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_group), x);
}

void absorb_paragraph(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* x, LBS_Region* p) {
  lbs_rgn_list_unlink(&ground->text_rgns, x);
  LBS_Group* g = lbs_fix_reclassify_para_to_group(ctx, x, CLASS_PICTURE);
  if (g) {
    lbs_fix_mark_members(g);
    // Beside a component the new group enters the non-text list and is kept. Otherwise its members
    // move on and the empty node is released.
    if (p->kind == KIND_CC) {
      lbs_rgn_list_append(&ground->nontext_rgns, g);
      lbs_rgn_set_ground(g, ground);
    } else {
      into_container(lbs_as_group(p), g);
      lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_group), g);
    }
  }
  x->parent = nullptr;
  // The paragraph node returns to its own free list, separate from the one for groups.
  lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_para), x);
}

}  // namespace

void lbs_fto_merge_group(LBS_Group* a, LBS_Group* b) {
  for (LBS_Region* c = b->first_child; c; c = c->next) c->parent = a;
  if (b->first_child) {
    // Uses A's old tail, so it has to run before last_child is replaced below.
    b->first_child->prev = a->last_child;
    if (a->last_child)
      a->last_child->next = b->first_child;
    else
      a->first_child = b->first_child;
    a->last_child = b->last_child;
  }
  b->first_child = b->last_child = nullptr;
  // A's box and sums take in B's even if B has no members.
  a->x0 = std::min(a->x0, b->x0);
  a->y0 = std::min(a->y0, b->y0);
  a->x1 = std::max(a->x1, b->x1);
  a->y1 = std::max(a->y1, b->y1);
  a->width = static_cast<uint16_t>(a->x1 - a->x0 + 1);
  a->height = static_cast<uint16_t>(a->y1 - a->y0 + 1);
  a->sq_sum_along += b->sq_sum_along;
  a->sq_sum_across += b->sq_sum_across;
  a->sum_width += b->sum_width;
  a->sum_height += b->sum_height;
  a->child_count += b->child_count;
  b->child_count = 0;
}

uint32_t lbs_fto_resolve_candidates(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* chain,
                                    LBS_Region* picture, uint16_t count, uint8_t orient,
                                    uint32_t size) {
  uint32_t absorbed = 0;
  const bool container = picture->kind != KIND_CC;
  for (LBS_Region* x = chain; x;) {
    // Read and cleared before the decision, since absorbing may release x and scratch serves other
    // steps as a chain too.
    LBS_Region* following = x->scratch;
    x->scratch = nullptr;
    if (x->region_class == CLASS_STRUCTURED) {
      // Components with level_class 7 are passed over, neither absorbed nor marked.
      if (x->kind == KIND_CC && lbs_as_cc(x)->extra && lbs_as_cc(x)->extra->level_class == 7) {
        x = following;
        continue;
      }
      if (x->kind == KIND_CC) {
        // A plain picture keeps no extra record, and the flag goes with the new class.
        release_extra(ctx, lbs_as_cc(x));
        lbs_as_cc(x)->cc_flags |= CC_NO_INNER_GROUND;
      }
      x->region_class = CLASS_PICTURE;
    }
    if (x->region_class == CLASS_PICTURE) {
      // A loose component moves into a picture group and counts as absorbed. Pictures of another
      // kind, or beside a component picture, change class at most and are not counted.
      if (container && x->kind == KIND_CC) {
        lbs_rgn_list_unlink(&ground->nontext_ccs, x);
        lbs_group_add(ctx, lbs_as_group(picture), x);
        ++absorbed;
      }
    } else if (x->region_class == CLASS_TEXT || x->region_class == CLASS_TOO_SMALL) {
      if (x->kind == KIND_GROUP) {
        if (group_absorbed(ctx, x, picture, count, orient, size)) {
          absorb_group(ctx, ground, x, picture);
          ++absorbed;
        } else {
          stays(x);
        }
      } else if (x->kind == KIND_PARAGRAPH) {
        if (paragraph_absorbed(ctx, x, picture, orient)) {
          absorb_paragraph(ctx, ground, x, picture);
          ++absorbed;
        } else {
          stays(x);
        }
      }
    }
    x = following;
  }
  return absorbed;
}
