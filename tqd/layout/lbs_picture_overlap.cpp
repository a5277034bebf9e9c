// Overlaps between text and pictures on one ground: pictures gather the
// regions overlapping them, picture components join into picture groups,
// and lonely or stroke-like text groups become pictures.
#include "tqd/layout/lbs_picture_overlap.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_edges.h"
#include "tqd/layout/lbs_groups.h"
#include "tqd/layout/lbs_nearest.h"
#include "tqd/layout/lbs_noise_fixes.h"
#include "tqd/layout/lbs_overlap_candidates.h"
#include "tqd/layout/lbs_paragraph_fixes.h"
#include "tqd/layout/lbs_paragraphs.h"
#include "tqd/layout/lbs_projections.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"
#include "tqd/layout/lbs_sort.h"
#include "tqd/layout/lbs_text_attrs.h"

#include <algorithm>
#include <cstdlib>

namespace {

// One side is widened first so that the product is formed in unsigned 32 bits.
uint32_t area_of(const LBS_Region* r) { return uint32_t{r->width} * r->height; }

// Longer side over shorter in percent, rounded down: 300 by 200 gives 150 and a square gives 100,
// the least possible. Both sides must be at least 1, as the shorter one is the divisor.
int32_t ratio_of(const LBS_Region* r) {
  const uint32_t s = std::min(r->width, r->height), b = std::max(r->width, r->height);
  return static_cast<int32_t>(100 * b / s);
}

bool boxes_overlap(const LBS_Region* a, const LBS_Region* b) {
  return a->x0 <= b->x1 && b->x0 <= a->x1 && a->y0 <= b->y1 && b->y0 <= a->y1;
}

// Ends are inclusive: 10..20 and 15..30 share 15..20, which is 6, and spans that meet in one
// column give 1.
uint32_t overlap_len(uint32_t a0, uint32_t a1, uint32_t b0, uint32_t b1) {
  const uint32_t lo = std::max(a0, b0), hi = std::min(a1, b1);
  return hi >= lo ? hi - lo + 1 : 0;
}

uint32_t intersection(const LBS_Region* a, const LBS_Region* b) {
  return overlap_len(a->x0, a->x1, b->x0, b->x1) * overlap_len(a->y0, a->y1, b->y0, b->y1);
}

// 100 x the share of `x`'s area that `p` covers.
uint32_t covered_share(const LBS_Region* x, const LBS_Region* p) {
  // Rounded down, so the tests for more than 50 need at least 51 percent: 1000 shared pixels of a
  // 40 by 50 region give exactly 50 and fail.
  return 100 * intersection(x, p) / area_of(x);
}

uint32_t density(const LBS_Region* r) { return lbs_rgn_self_pixel_density_100(r); }

uint32_t noise_of(const LBS_Context* ctx, const LBS_Region* r) {
  const uint16_t box[4] = {r->x0, r->y0, r->x1, r->y1};
  return lbs_rgn_noise_in_area(ctx, box);
}

// Compares a region with the page size; a page with a zero side answers false throughout. Division
// rounds down: on a page 1000 wide, covering needs a width of 910 and mostly one of 900, each with
// the matching height, while spanning is met by 800 in width or four fifths of the height alone.
struct Page {
  uint32_t w, h;
  bool covering(const LBS_Region* r) const {
    return w && h && 100u * r->height / h > 90 && 100u * r->width / w > 90;
  }
  bool spanning(const LBS_Region* r) const {
    return w && h && (10u * r->width >= 8 * w || 10u * r->height >= 8 * h);
  }
  bool mostly(const LBS_Region* r) const {
    return w && h && 10u * r->height / h > 8 && 10u * r->width / w > 8;
  }
};

// The pointer is cleared along with the release, so a second call does nothing and later class
// queries answer 0.
void release_extra(LBS_Context* ctx, LBS_Component* cc) {
  if (!cc->extra) return;
  lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_cc_extra), cc->extra);
  cc->extra = nullptr;
}

uint16_t level_class_of(const LBS_Region* r) {
  if (r->kind != KIND_CC) return 0;
  const LBS_CcExtra* e = static_cast<const LBS_Component*>(r)->extra;
  return e ? e->level_class : 0;
}

// A structured picture component made a plain picture.
void to_picture_cc(LBS_Context* ctx, LBS_Region* r) {
  // The level class goes with the extra record, so callers that depend on it ask before
  // converting.
  LBS_Component* cc = lbs_as_cc(r);
  cc->cc_flags |= CC_NO_INNER_GROUND;
  cc->region_class = CLASS_PICTURE;
  release_extra(ctx, cc);
}

// A chain through `scratch`, appended in order.
struct Chain {
  // The links run through the regions' scratch fields, so a region can be in one chain at a time.
  // Adding it twice would cut the chain, because add resets its link; the gatherers walk separate
  // lists and so add a region once.
  LBS_Region* head = nullptr;
  LBS_Region* tail = nullptr;
  uint16_t count = 0;
  void add(LBS_Region* r) {
    r->scratch = nullptr;
    if (tail)
      tail->scratch = r;
    else
      head = r;
    tail = r;
    ++count;
  }
};

// Removes links left by an earlier chain before a new one is gathered.
void clear_scratch(const LBS_RegionList& list) {
  for (LBS_Region* r = list.head; r; r = r->next) r->scratch = nullptr;
}

// Sets the level class of a cell of a structured picture; the largest
// class noted is answered through `noted`.
void weigh_inner_grounds(const LBS_Context* ctx, const LBS_Component* n, LBS_CcExtra* e,
                         uint32_t* noted) {
  const uint32_t m = ctx->min_char_size, big = ctx->max_char_size;
  for (LBS_Region* at = e->inner_grounds.head; at; at = at->next) {
    if (at->region_class != CLASS_CONTAINER || at->kind != KIND_CC) continue;
    LBS_CcExtra* ge = lbs_as_cc(at)->extra;
    if (!ge) continue;
    const uint32_t g = ge->level_class;
    // Cells of class 0 or 9 have no say. The others are either lowered to class 1, and so drop out
    // of the answer, or have their class noted.
    if (g == 0 || g == 9) continue;
    const int32_t rg = ratio_of(at);
    const auto note = [&] { *noted = std::max(*noted, g); };
    bool open6 = false;
    // A class 3 cell is lowered if it is less than eight times as long as wide and more than two
    // minimum character sizes on both sides.
    if (rg <= 799 && g == 3 && at->width > 2 * m && at->height > 2 * m) {
      // Small cells, with both sides below the mean of the two character sizes, settle at once
      // unless they are class 6 and at least four times as long as wide. Larger class 6 cells stay
      // open as well.
      ge->level_class = 1;
    } else if (at->width < (m + big) / 2 && at->height < (m + big) / 2) {
      if (g != 6)
        note();
      else if (rg < 400)
        ge->level_class = 1;
      else
        open6 = true;
    } else if (g != 6) {
      note();
    } else {
      open6 = true;
    }
    // From here on just the open class 6 cells remain, and the contents of their own ground
    // decide.
    if (!open6) continue;
    const LBS_Ground* gg = ge->ground;
    uint32_t groups = 0;
    if (gg)
      for (const LBS_Region* r = gg->text_groups.head; r; r = r->next) ++groups;
    // A few loose groups do not count as text: with a minimum size of 10, up to 14 are allowed if
    // there are no text regions.
    const bool no_text = !gg || (!gg->text_rgns.head && groups < 3 * m / 2);
    // Lowers a compact cell without text that takes less than a quarter of a speckled picture. Its
    // box must also be larger than its pixel total.
    if (4 * area_of(at) < area_of(n) && std::max(at->width, at->height) < 3 * big && rg < 250 &&
        area_of(at) > lbs_as_cc(at)->area_total && n->speck_count > big && no_text) {
      ge->level_class = 1;
      continue;
    }
    uint32_t h = 0, v = 0;
    if (gg) {
      for (const LBS_Region* r = gg->text_groups.head; r; r = r->next) {
        if ((r->orient & 6) == ORIENT_HORIZONTAL) ++h;
        if ((r->orient & 6) == ORIENT_VERTICAL) ++v;
      }
      for (const LBS_Region* r = gg->text_rgns.head; r; r = r->next) {
        const uint32_t lines = lbs_is_group_kind(r->kind) ? lbs_as_group(const_cast<LBS_Region*>(r))->child_count : 0;
        (r->orient == ORIENT_HORIZONTAL ? h : v) += lines;
      }
    }
    // Text running strongly in both directions, 15 or more each way, speaks against a true text
    // cell, so the class is lowered. A region counts with its number of lines and a group as one.
    if (h >= 15 && v >= 15)
      ge->level_class = 1;
    else
      note();
  }
}

// Phase 1 filter: true when the component gathers its overlaps.
bool picture_qualifies(LBS_Context* ctx, LBS_Component* n, const Page& page) {
  // This is more than a test: a structured component that passes becomes a picture, and the
  // classes of its inner cells may be changed even when the answer is false.
  const uint32_t m = ctx->min_char_size, big = ctx->max_char_size, t = ctx->large_text_size;
  if ((ctx->option_flags & OPT_NO_NONTEXT_GROUPING) && n->region_class == CLASS_STRUCTURED)
    return false;
  if (n->width < t || n->height < t || page.mostly(n)) return false;
  const uint32_t d = density(n);
  if (d <= 39) return false;
  // Pictures of middling density, 40 to 54, must also show believable runs. The two figures are
  // per thousand runs, so more than 600 short ones, or edge runs outside 10 to 600, rule the
  // component out. One without stored runs gets 0 edge runs and fails too.
  if (d <= 54 && n->region_class == CLASS_PICTURE) {
    uint32_t shorts = 0, edges = 0;
    lbs_fto_pixel_run_check(n, 2, &shorts, &edges);
    if (shorts > 600 || edges < 10 || edges > 600) return false;
    const uint32_t area = n->area_total ? n->area_total : 1;
    // Rejects a picture with few inner parts and few specks for its area, few runs at its border
    // and many short runs. With a minimum size of 10, few means below 5 per thousand pixels.
    if (1000 * n->inner_count / area < m / 2 && edges <= 49 && shorts > 150 &&
        1000 * n->speck_count / area < m / 2)
      return false;
  }
  if (n->region_class == CLASS_PICTURE) return true;
  if (n->region_class != CLASS_STRUCTURED) return false;
  const int32_t r = ratio_of(n);
  // A nearly square, nearly solid component more than six large characters wide skips the
  // remaining tests.
  if (!(r <= 114 && d >= 98 && n->width > 6 * big)) {
    LBS_CcExtra* e = n->extra;
    // Twice as long as wide is too long in both branches. A sparse class 7 component is also
    // refused when it has more than three straight edges.
    if (!e || e->level_class != 7 || d > 59) {
      if (r > 199) return false;
    } else if (lbs_ec_straight_edge_count(ctx, n) > 3 || r > 199) {
      return false;
    }
    if (e && e->level_class == 7) {
      uint32_t noted = 0;
      weigh_inner_grounds(ctx, n, e, &noted);
      // Any cell noted with a class above 5 keeps the component structured. Cells lowered to 1
      // during the weighing do not count.
      if (noted > 5) return false;
    }
    if (e && e->level_class == 2 && n->width < 2 * big && n->height < 2 * big && n->inner_count)
      return false;
  }
  // The class changes but the extra record stays, unlike in to_picture_cc.
  n->cc_flags |= CC_NO_INNER_GROUND;
  n->region_class = CLASS_PICTURE;
  return true;
}

// Chains paragraphs first, then groups, then components. Text needs just touching boxes and is
// marked as well; a component must lie more than half inside the picture.
void gather_for_component(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* n, Chain* chain) {
  clear_scratch(ground->text_rgns);
  clear_scratch(ground->text_groups);
  clear_scratch(ground->nontext_ccs);
  for (LBS_Region* p = ground->text_rgns.head; p; p = p->next)
    if (boxes_overlap(p, n)) {
      p->attr |= ATTR_TOUCHES_PICTURE;
      chain->add(p);
    }
  for (LBS_Region* g = ground->text_groups.head; g; g = g->next)
    if (boxes_overlap(g, n)) {
      g->attr |= ATTR_TOUCHES_PICTURE;
      chain->add(g);
    }
  if (ctx->option_flags & OPT_NO_NONTEXT_GROUPING) return;
  // The picture is on this list itself and covers itself fully, so it has to be excluded by name.
  for (LBS_Region* x = ground->nontext_ccs.head; x; x = x->next)
    if (x != n && x->region_class != CLASS_TOO_SMALL && covered_share(x, n) > 50) chain->add(x);
}

int32_t components_into_groups(LBS_Context* ctx, LBS_Ground* ground, const Page& page) {
  const uint32_t big = ctx->max_char_size;
  for (LBS_Region* a = ground->nontext_ccs.head; a;) {
    // The successor is noted now because a may leave the list for a group. When the successor is
    // itself taken, it is moved on further down.
    LBS_Region* succ = a->next;
    if (a->parent || a->region_class != CLASS_PICTURE || page.covering(a)) {
      a = succ;
      continue;
    }
    const uint32_t da = density(a);
    LBS_Group* group = nullptr;
    for (LBS_Region* b = succ; b;) {
      LBS_Region* bn = b->next;
      if (page.covering(b) || !boxes_overlap(a, b)) {
        b = bn;
        continue;
      }
      // A structured neighbour is first made a picture if a is more than 20 times its area, or
      // more than 3 times with at least 51 percent of it covered. Class 7 is left out. The change
      // stands even if the density or closeness test then keeps the two apart.
      if (b->region_class == CLASS_STRUCTURED && b->kind == KIND_CC) {
        if (level_class_of(b) == 7) {
          b = bn;
          continue;
        }
        if (area_of(a) > 20 * area_of(b)) {
          to_picture_cc(ctx, b);
        } else if (area_of(a) <= 3 * area_of(b) || covered_share(b, a) < 51) {
          b = bn;
          continue;
        } else {
          to_picture_cc(ctx, b);
        }
      }
      const uint32_t db = density(b);
      // Densities may differ by up to 50. The comparison stays with a's own density and box
      // throughout, not those of the growing group.
      if (b->region_class != CLASS_PICTURE || (da > db ? da - db : db - da) > 50 ||
          !lbs_fto_pictures_belong_together(big, a, b)) {
        b = bn;
        continue;
      }
      // The group is made when the first partner turns up, so a picture without one stays a plain
      // component.
      if (!group) {
        lbs_rgn_list_unlink(&ground->nontext_ccs, a);
        group = lbs_group_new(ctx, a, CLASS_PICTURE);
        if (!group) return LBS_ERR_NO_MEMORY;
        lbs_rgn_list_append(&ground->nontext_rgns, group);
        group->ground = ground;
      }
      if (b == succ) succ = bn;
      lbs_rgn_list_unlink(&ground->nontext_ccs, b);
      lbs_group_add(ctx, group, b);
      b = bn;
    }
    // Without a partner among the later components, a may still join the first existing group that
    // fits.
    if (!group) {
      for (LBS_Region* q = ground->nontext_rgns.head; q; q = q->next) {
        const uint32_t dq = density(q);
        if (q->kind == KIND_GROUP && q->region_class == a->region_class && !page.covering(q) &&
            boxes_overlap(q, a) && (dq > da ? dq - da : da - dq) < 51 &&
            lbs_fto_pictures_belong_together(big, a, q)) {
          lbs_rgn_list_unlink(&ground->nontext_ccs, a);
          lbs_group_add(ctx, lbs_as_group(q), a);
          break;
        }
      }
    }
    a = succ;
  }
  return LBS_OK;
}

// One axis is enough: more than two thirds of either region's width, or of either one's height.
// Widths 30 and 90 sharing 21 columns pass, since 63 exceeds 60.
bool large_overlap(const LBS_Region* q, const LBS_Region* r) {
  const uint32_t xo = overlap_len(q->x0, q->x1, r->x0, r->x1);
  const uint32_t yo = overlap_len(q->y0, q->y1, r->y0, r->y1);
  return 3 * xo > 2u * q->width || 3 * xo > 2u * r->width || 3 * yo > 2u * q->height ||
         3 * yo > 2u * r->height;
}

void groups_grow(LBS_Context* ctx, LBS_Ground* ground, const Page& page) {
  const uint32_t big = ctx->max_char_size;
  for (LBS_Region* q = ground->nontext_rgns.head; q;) {
    LBS_Region* succ = q->next;
    if (q->kind != KIND_GROUP || page.covering(q)) {
      q = succ;
      continue;
    }
    const uint32_t dq = density(q);
    LBS_Group* g = lbs_as_group(q);
    // Each region taken enlarges the box, which may then reach others passed over before, so the
    // lists are walked again until nothing changes. The density is measured once, before the first
    // pass, and is not renewed.
    for (bool changed = true; changed;) {
      changed = false;
      for (LBS_Region* b = ground->nontext_ccs.head; b;) {
        LBS_Region* bn = b->next;
        if (page.covering(b) || !boxes_overlap(q, b)) {
          b = bn;
          continue;
        }
        bool take = false;
        if (b->region_class == CLASS_STRUCTURED && b->kind == KIND_CC) {
          // A structured component is taken by size alone, when the group is more than 20 times
          // its area; the density and closeness tests are for components that are already
          // pictures.
          if (level_class_of(b) != 7 && q->region_class == CLASS_PICTURE &&
              area_of(q) > 20 * area_of(b)) {
            to_picture_cc(ctx, b);
            take = true;
          }
        } else if (b->region_class == CLASS_PICTURE && q->region_class == CLASS_PICTURE) {
          const uint32_t db = density(b);
          take = (db > dq ? db - dq : dq - db) <= 50 && lbs_fto_pictures_belong_together(big, q, b);
        }
        if (take) {
          lbs_rgn_list_unlink(&ground->nontext_ccs, b);
          lbs_group_add(ctx, g, b);
          changed = true;
        }
        b = bn;
      }
      // Groups of other classes do not merge with each other; the continue goes back to the loop
      // condition.
      if (q->region_class != CLASS_TOO_SMALL && q->region_class != CLASS_PICTURE) continue;
      for (LBS_Region* r = q->next; r;) {
        LBS_Region* rn = r->next;
        const uint32_t dr = density(r);
        if (r->kind == KIND_GROUP && boxes_overlap(q, r) && r->region_class == q->region_class &&
            (dr > dq ? dr - dq : dq - dr) < 51) {
          // Groups of similar area, 67 to 149 percent, may also merge on a large overlap when the
          // general test refuses them.
          const uint32_t share = 100 * area_of(q) / area_of(r);
          if (lbs_fto_pictures_belong_together(big, q, r) ||
              (share >= 67 && share <= 149 && large_overlap(q, r))) {
            // If r is the region the outer loop would visit next, that position moves on before r
            // is unlinked and its record reused.
            if (r == succ) succ = rn;
            lbs_rgn_list_unlink(&ground->nontext_rgns, r);
            lbs_fto_merge_group(g, lbs_as_group(r));
            r->parent = nullptr;
            lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_group), r);
            changed = true;
          }
        }
        r = rn;
      }
    }
    q = succ;
  }
}

// Absorbs one chained region into the picture group directly.
void absorb_into(LBS_Context* ctx, LBS_Ground* ground, LBS_Group* q, LBS_Region* c) {
  if (c->kind == KIND_CC) {
    // The class tells which list the component is on: text and too small ones are taken from
    // text_ccs, whose count is lowered with them, and the rest from nontext_ccs.
    if (c->region_class != CLASS_TEXT && c->region_class != CLASS_TOO_SMALL) {
      lbs_rgn_list_unlink(&ground->nontext_ccs, c);
      to_picture_cc(ctx, c);
    } else {
      lbs_fto_list_unlink(&ground->text_ccs, c);
      --ground->text_cc_count;
    }
    lbs_group_add(ctx, q, c);
  } else if (c->kind == KIND_GROUP) {
    // The members move to the picture group and the emptied group record goes back to the free
    // list, so c must not be used after the call. Paragraphs end the same way.
    lbs_rgn_reclassify(ctx, c, CLASS_PICTURE);
    lbs_fix_mark_members(c);
    lbs_rgn_list_unlink(&ground->text_groups, c);
    lbs_fto_merge_group(q, lbs_as_group(c));
    c->parent = nullptr;
    lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_group), c);
  } else if (c->kind == KIND_PARAGRAPH) {
    // The paragraph is first dissolved into a temporary picture group, whose members are then
    // merged. That step leaves the paragraph record to its caller, so two records are given back
    // here.
    lbs_rgn_list_unlink(&ground->text_rgns, c);
    LBS_Group* g = lbs_fix_reclassify_para_to_group(ctx, c, CLASS_PICTURE);
    if (g) {
      lbs_fix_mark_members(g);
      lbs_fto_merge_group(q, g);
      lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_group), g);
    }
    c->parent = nullptr;
    lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_para), c);
  }
}

// Direct edge rule of phase 4; answers how many were absorbed.
uint32_t absorb_directly(LBS_Context* ctx, LBS_Ground* ground, LBS_Group* q, LBS_Region* chain,
                         uint8_t o) {
  const uint32_t m = ctx->min_char_size, t = ctx->large_text_size;
  uint32_t absorbed = 0;
  const auto near = [m](int32_t a, int32_t b) { return static_cast<uint32_t>(std::abs(a - b)) < 2 * m; };
  for (LBS_Region* c = chain; c;) {
    // The link is saved and cleared first, because absorbing c may release its record.
    LBS_Region* following = c->scratch;
    c->scratch = nullptr;
    const bool para = c->kind == KIND_PARAGRAPH;
    // A paragraph larger than the large text size on either side is marked and left as text.
    if (para && (c->width > t || c->height > t)) {
      c->attr |= ATTR_TOUCHES_PICTURE;
      c = following;
      continue;
    }
    // Counts the sides of c lying close to the same side of the picture: a for top and bottom, b
    // for left and right. With a minimum size of 10, a top edge 12 pixels from the picture's top
    // counts, as it is under 20.
    const uint32_t a = near(c->y0, q->y0) + near(c->y1, q->y1);
    const uint32_t b = near(c->x0, q->x0) + near(c->x1, q->x1);
    bool absorb = false;
    // With a known page direction, whatever runs otherwise is absorbed. Horizontal groups must be
    // clear of the picture's top and bottom, vertical ones of its left and right. Paragraphs must
    // be clear on all four sides, the same rule that serves when no direction is known.
    if (o != ORIENT_NONE)
      absorb = c->orient != o || (o == ORIENT_HORIZONTAL && a == 0 && (!para || b == 0)) ||
               (o == ORIENT_VERTICAL && b == 0 && (!para || a == 0));
    if (!absorb) absorb = a + b == 0;
    if (absorb) {
      absorb_into(ctx, ground, q, c);
      ++absorbed;
    } else {
      c->attr |= ATTR_TOUCHES_PICTURE;
    }
    c = following;
  }
  return absorbed;
}

void groups_gather(LBS_Context* ctx, LBS_Ground* ground, const Page& page) {
  const uint32_t big = ctx->max_char_size;
  uint32_t s2 = 0;
  const uint8_t o2 = lbs_fto_text_orient_and_size(&ground->text_groups, &ground->text_rgns, &s2);
  for (LBS_Region* q = ground->nontext_rgns.head; q; q = q->next) {
    if (q->kind != KIND_GROUP || q->region_class != CLASS_PICTURE) continue;
    if (q->width < big || q->height < big || page.covering(q)) continue;
    const uint32_t dq = density(q);
    // Sparse groups do not gather text: below 30 in general, and below 45 when the group's box
    // takes more than half the page.
    if (dq < 30 || (dq < 45 && 2 * area_of(q) > page.w * page.h)) continue;
    // Absorbing enlarges the picture, which may touch or cover more, so the chain is built anew
    // until a round takes nothing.
    for (bool again = true; again;) {
      clear_scratch(ground->text_rgns);
      clear_scratch(ground->text_groups);
      clear_scratch(ground->nontext_ccs);
      Chain chain;
      for (LBS_Region* p = ground->text_rgns.head; p; p = p->next) {
        if (!boxes_overlap(p, q)) continue;
        p->attr |= ATTR_TOUCHES_PICTURE;
        const uint32_t lines = lbs_is_group_kind(p->kind) ? lbs_as_group(p)->child_count : 0;
        // A paragraph of several lines has to be more than half covered, while a single line is
        // chained as soon as it touches. Both are marked as touching.
        if (!(lines > 1 && covered_share(p, q) < 51)) chain.add(p);
      }
      for (LBS_Region* g = ground->text_groups.head; g; g = g->next) {
        if (!boxes_overlap(g, q)) continue;
        g->attr |= ATTR_TOUCHES_PICTURE;
        if (covered_share(g, q) > 50) chain.add(g);
      }
      for (LBS_Region* x = ground->nontext_ccs.head; x; x = x->next)
        if (x->region_class != CLASS_TOO_SMALL && covered_share(x, q) > 50) chain.add(x);
      // A dense and large picture absorbs by position alone. For others the page's direction and
      // text size help to decide each candidate.
      if (dq > 65 && (q->width > 5 * big || q->height > 5 * big))
        again = absorb_directly(ctx, ground, lbs_as_group(q), chain.head, o2) > 0;
      else
        again = lbs_fto_resolve_candidates(ctx, ground, chain.head, q, chain.count, o2, s2) > 0;
    }
  }
}

// Any direction other than horizontal is treated as vertical, here and in across_of.
uint32_t along_of(const LBS_Region* r, uint8_t o) { return o == ORIENT_HORIZONTAL ? r->width : r->height; }
uint32_t across_of(const LBS_Region* r, uint8_t o) { return o == ORIENT_HORIZONTAL ? r->height : r->width; }

bool lonely_group_is_picture(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* g, uint8_t o3,
                             uint32_t s3, const Page& page) {
  const uint32_t m = ctx->min_char_size, big = ctx->max_char_size, t = ctx->large_text_size;
  const LBS_Group* grp = lbs_as_group(g);
  const uint32_t area = area_of(g), d = density(g);
  const int32_t r = ratio_of(g);
  // A group of several members is a picture if it runs against the page's text and consists mainly
  // of long thin strokes, like a broken line. Groups without direction, or pages whose text size
  // is out of range, are refused.
  if (grp->child_count > 1) {
    const uint8_t go = g->orient & 6;
    if (go == 0 || go == o3 || s3 < 2 * m || s3 > t) return false;
    if (along_of(g, go) < 2 * big || grp->child_count < m) return false;
    uint32_t count = 0, sum = 0;
    for (const LBS_Region* c = grp->first_child; c; c = c->next) {
      if (along_of(c, go) > 10 * across_of(c, go) && across_of(c, go) < s3) {
        ++count;
        sum += along_of(c, go);
      }
    }
    // With a minimum size of 10 and a group 400 long, at least 5 thin members with a total length
    // above 360 are needed.
    return count >= m / 2 && 100 * sum > 90 * along_of(g, go);
  }
  // A group this small becomes a picture only on a large page, far from all four margins, without
  // the neighbour bits tested here, and with more noise measured over its box than its own area.
  if (g->height < 3 * m / 2 && g->width < 3 * m / 2) {
    return page.w > 10 * big && page.h > 10 * big && !(g->nbr_flags & 0x55) && g->y0 > 2 * big &&
           g->x0 > 2 * big && g->x1 + 2 * big < page.w && g->y1 + 2 * big < page.h &&
           noise_of(ctx, g) > area;
  }
  // Small groups that are dense for their area remain text: at area 35, density 40 is enough,
  // while at area 50 it takes 50.
  if ((area < 20 && d > 55) || (area < 30 && d > 65) || (area >= 31 && area <= 40 && d > 39) ||
      (area >= 41 && area <= 80 && d > 49))
    return false;
  if (d < 22) return true;
  const uint32_t e = o3 == ORIENT_HORIZONTAL ? g->height : g->width;
  // A dense, elongated group stays text when its size across the page's direction is no more than
  // the text size or three minimum characters.
  if (r >= 221 && d >= 51 && g->width > m && g->height > m && (s3 >= e || e <= 3 * m))
    return false;
  if (lbs_fto_is_isolated_stroke(m, g)) return true;
  // Just compact groups well above the text size, more than two and a half times on both sides, go
  // on to the histogram.
  if (d > 84 || r > 149 || g->height <= 5 * s3 / 2 || g->width <= 5 * s3 / 2 || s3 <= 2 * m)
    return false;
  const LBS_ClfyInfo* info = ground->clfy;
  if (!info) return false;
  const bool rows = o3 == ORIENT_HORIZONTAL;
  const uint16_t* smooth = rows ? info->height_smooth : info->width_smooth;
  const uint32_t bins = rows ? info->height_bins : info->width_bins;
  const uint32_t at = rows ? g->height : g->width;
  // A size beyond the last bin counts as not seen at all.
  const uint32_t entry = smooth && at < bins ? smooth[at] : 0;
  const auto samples = static_cast<int16_t>(rows ? info->height_count : info->width_count);
  // The group is a picture if its size is rare on this ground: more than 200 samples, but an entry
  // below the minimum character size.
  return !(samples <= 200 || entry >= m);
}

int32_t lonely_groups(LBS_Context* ctx, LBS_Ground* ground, const Page& page) {
  const uint32_t m = ctx->min_char_size, t = ctx->large_text_size;
  uint32_t s3 = 0;
  const uint8_t o3 = lbs_fto_text_orient_and_size(&ground->text_groups, &ground->text_rgns, &s3);
  // Without a clear direction the tests have nothing to compare with, so the groups stay as they
  // are.
  if (o3 == ORIENT_NONE) return LBS_OK;
  uint32_t n = 0;
  for (const LBS_RegionList* list : {&ground->text_rgns, &ground->text_groups})
    for (LBS_Region* r = list->head; r; r = r->next) ++n;
  if (n > 0) {
    auto** array = static_cast<LBS_Region**>(lbs_mem_alloc_from_end(ctx, (n + 2) * sizeof(void*)));
    if (!array) return LBS_ERR_NO_MEMORY;
    uint32_t i = 0;
    // The array has a null at both ends; sorting and searching start behind the first one.
    array[i++] = nullptr;
    for (const LBS_RegionList* list : {&ground->text_rgns, &ground->text_groups})
      for (LBS_Region* r = list->head; r; r = r->next) {
        // Neighbours from an earlier search are wiped, so that with a single region, where no
        // search is made, they read as none.
        r->nbr_left = r->nbr_above = r->nbr_right = r->nbr_below = nullptr;
        r->nbr_flags = 0;
        r->nbr_dist2_left = r->nbr_dist2_right = r->nbr_dist2_below = 0;
        r->nbr_dist_left = r->nbr_dist_right = r->nbr_dist_below = r->nbr_dist_above = 0x7fff;
        array[i++] = r;
      }
    array[i] = nullptr;
    if (n >= 2) {
      if (n > 99)
        lbs_region_radix_sort_array_yx(ctx, array + 1);
      else
        lbs_region_insert_sort_array_yx(ctx, array + 1);
      // The search reaches as far as the text size, capped by the large text size but at least two
      // minimum characters: with 60, 25 and 10 it is 25, and with text size 12 it is 20.
      const auto limit = static_cast<uint16_t>(std::max(std::min(t, s3), 2 * m));
      // Without classifier data, empty rule lists stand in.
      LBS_RegionList none_h{}, none_v{};
      LBS_RegionList* hrules = ground->clfy ? &ground->clfy->hrules : &none_h;
      LBS_RegionList* vrules = ground->clfy ? &ground->clfy->vrules : &none_v;
      lbs_find_line_group_neighbours(ctx, array + 1, limit, limit, hrules, vrules);
    }
    // The array can go before the groups are judged, as the neighbours are kept in the regions
    // themselves.
    lbs_mem_free_from_end(ctx);
  }
  for (LBS_Region* g = ground->text_groups.head; g;) {
    // Read before the test because turning the group into a picture takes it from this list.
    LBS_Region* following = g->next;
    if (g->kind == KIND_GROUP && lonely_group_is_picture(ctx, ground, g, o3, s3, page))
      lbs_fix_turn_group(ctx, ground, g, CLASS_PICTURE, true);
    g = following;
  }
  return LBS_OK;
}

// Phases 6 and 7 for one picture region; answers how many were absorbed.
uint32_t page_wide(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* picture, uint8_t o,
                   uint32_t s) {
  const uint32_t m = ctx->min_char_size;
  clear_scratch(ground->text_rgns);
  clear_scratch(ground->text_groups);
  Chain chain;
  for (const LBS_RegionList* list : {&ground->text_rgns, &ground->text_groups})
    for (LBS_Region* r = list->head; r; r = r->next) {
      if (!boxes_overlap(r, picture)) continue;
      r->attr |= ATTR_TOUCHES_PICTURE;
      const uint32_t grow = 2 * m;
      // The box grows by two minimum characters per side. A side that would pass 0 or 32767 keeps
      // its place instead of being clipped: with a growth of 20, x0 = 15 stays 15.
      const uint16_t box[4] = {
          static_cast<uint16_t>(r->x0 >= grow ? r->x0 - grow : r->x0),
          static_cast<uint16_t>(r->y0 >= grow ? r->y0 - grow : r->y0),
          static_cast<uint16_t>(r->x1 + grow <= 32767 ? r->x1 + grow : r->x1),
          static_cast<uint16_t>(r->y1 + grow <= 32767 ? r->y1 + grow : r->y1)};
      // The boxes of a page-wide picture enclose much plain text, so a region is chained only if
      // picture ink lies inside its enlarged box. Text in the empty middle of a frame is marked
      // but stays out.
      if (lbs_pant_does_box_overlap_nt_pixels(box, picture)) chain.add(r);
    }
  return lbs_fto_resolve_candidates(ctx, ground, chain.head, picture, chain.count, o, s);
}

}  // namespace

uint8_t lbs_fto_text_orient_and_size(const LBS_RegionList* text_groups,
                                     const LBS_RegionList* text_rgns, uint32_t* size) {
  *size = 0;
  if (!text_groups->head && !text_rgns->head) return ORIENT_NONE;
  uint32_t h = 0, v = 0, s = 0;
  for (const LBS_Region* p = text_rgns->head; p; p = p->next) {
    // A region that is not a group counts no lines, though its size is still added to the sum.
    const uint32_t lines = lbs_is_group_kind(p->kind) ? static_cast<const LBS_Group*>(p)->child_count : 0;
    (p->orient == ORIENT_HORIZONTAL ? h : v) += lines;
    // The whole extent across the lines is added, to be divided by the line count later: a
    // paragraph of 4 lines and height 100 gives 25.
    s += p->orient == ORIENT_HORIZONTAL ? p->height : p->width;
  }
  for (const LBS_Region* g = text_groups->head; g; g = g->next) {
    if (g->orient == ORIENT_HORIZONTAL) {
      ++h;
      s += g->height;
    } else if (g->orient == ORIENT_VERTICAL) {
      ++v;
      s += g->width;
    }
  }
  if (h + v > 0) *size = s / (h + v);
  // One direction wins by being over ten times as frequent, by a lead above 100, or by exceeding
  // both 15 and three times the other. 16 against 5 is horizontal, 12 against 4 is undecided and
  // 12 against 1 is horizontal again. The size is set even when no direction wins.
  if (10 * v < h || v + 100 < h || std::max(3 * v, 15u) < h) return ORIENT_HORIZONTAL;
  if (10 * h < v || h + 100 < v || std::max(3 * h, 15u) < v) return ORIENT_VERTICAL;
  return ORIENT_NONE;
}

bool lbs_fto_pictures_belong_together(uint32_t size, const LBS_Region* a, const LBS_Region* b) {
  // The areas are carried in 64 bits, because they are multiplied by 100 below.
  const int64_t i = intersection(a, b);
  const int64_t ux = std::max(a->x1, b->x1) - std::min(a->x0, b->x0) + 1;
  const int64_t uy = std::max(a->y1, b->y1) - std::min(a->y0, b->y0) + 1;
  const int64_t u = ux * uy, aa = area_of(a), ab = area_of(b);
  const int64_t ia = 100 * i / aa, ib = 100 * i / ab, ua = 100 * aa / u, ub = 100 * ab / u;
  // The tests run from sure to doubtful: one region nearly inside the other or nearly filling the
  // common box, then a small common box, then a refusal for very unequal large regions that hardly
  // meet.
  if (ia > 80 || ib > 80 || ua >= 81 || ub >= 81) return true;
  if (ux < 3 * int64_t{size} && uy < 3 * int64_t{size}) return true;
  const int64_t limit = 25 * int64_t{size} * size;
  if ((aa > limit || ab > limit) && std::max(aa, ab) > 8 * std::min(aa, ab) &&
      std::min({ia, ib, ua, ub}) < 5)
    return false;
  // With little mutual cover, one region must fill 70 percent of the common box. A 100 by 100
  // picture and a 40 by 40 one sharing 10 by 40 cover 4 and 25 percent; the common box is 130 by
  // 100, of which the larger fills 76, so with size 20 they belong together.
  if (ia < 50 && ib < 50) return ua >= 70 || ub >= 70;
  return true;
}

void lbs_fto_pixel_run_check(const LBS_Component* cc, uint32_t distance, uint32_t* short_out,
                             uint32_t* edge_out) {
  uint32_t runs = 0, shorts = 0, edges = 0;
  if (cc->row_runs) {
    const auto near = [distance](int32_t a, int32_t b) {
      return static_cast<uint32_t>(std::abs(a - b)) < distance;
    };
    for (uint32_t row = 0; row < cc->height; ++row) {
      const LBS_RowRuns& rr = cc->row_runs[row];
      const int32_t y = cc->y0 + static_cast<int32_t>(row);
      for (int32_t k = 0; k <= rr.last; ++k) {
        const LBS_StoredRun& run = rr.runs[k];
        ++runs;
        // The difference is one less than the length, so with distance 2 runs of one or two pixels
        // are short.
        if (uint32_t{run.x1} - run.x0 < distance) ++shorts;
        // A run is counted once even if it lies near several sides of the box.
        if (near(run.x0, cc->x0) || near(run.x1, cc->x1) || near(y, cc->y0) || near(y, cc->y1))
          ++edges;
      }
    }
  }
  // Both answers are per thousand runs, and 0 if the component has none.
  if (short_out) *short_out = runs ? 1000 * shorts / runs : 0;
  if (edge_out) *edge_out = runs ? 1000 * edges / runs : 0;
}

bool lbs_fto_is_isolated_stroke(uint32_t size, const LBS_Region* r) {
  const int32_t s = static_cast<int32_t>(size);
  // True if the neighbour lies within the region's span, give or take half a size, or if the
  // centres nearly agree. The sums are doubled centres, so the limit means about three quarters of
  // a size. With size 10, 98..143 is aligned to 100..140.
  const auto aligned = [s](int32_t r0, int32_t r1, int32_t n0, int32_t n1) {
    if (r0 <= n0 + s / 2 && n1 <= r1 + s / 2) return true;
    return std::abs((r0 + r1) - (n0 + n1)) < 3 * s / 2;
  };
  // A tall region is checked against its side neighbours and a wide one against those above and
  // below. A close neighbour sharing over 80 percent of either length makes it part of text if it
  // is a line running the other way or is aligned.
  if (r->width <= r->height && 100 * r->height / r->width >= 211) {
    for (const LBS_Region* nb : {r->nbr_left, r->nbr_right}) {
      if (!nb) continue;
      const uint32_t ov = overlap_len(r->y0, r->y1, nb->y0, nb->y1);
      const bool close = nb == r->nbr_left ? nb->x1 + 2 * s > r->x0 : r->x1 + 2 * s > nb->x0;
      if (ov == 0 || !(10 * ov > 8u * r->height || 10 * ov > 8u * nb->height) || !close) continue;
      if (nb->orient == ORIENT_HORIZONTAL &&
          (nb->kind == KIND_PARAGRAPH || nb->width > 3 * nb->height))
        return false;
      if (aligned(r->y0, r->y1, nb->y0, nb->y1)) return false;
    }
  }
  if (r->width > r->height && 100 * r->width / r->height > 210) {
    for (const LBS_Region* nb : {r->nbr_above, r->nbr_below}) {
      if (!nb) continue;
      const bool above = nb == r->nbr_above;
      const uint32_t ov = overlap_len(r->x0, r->x1, nb->x0, nb->x1);
      const bool close = above ? nb->y1 + 2 * s > r->y0 : r->y1 + 2 * s > nb->y0;
      if (ov == 0 || !(10 * ov > 8u * r->width || 10 * ov > 8u * nb->width) || !close) continue;
      if (nb->orient == ORIENT_VERTICAL &&
          (nb->kind == KIND_PARAGRAPH ||
           (above ? 10 * nb->height > 25 * nb->width : 10 * nb->height > 30 * nb->width)))
        return false;
      if (aligned(r->x0, r->x1, nb->x0, nb->x1)) return false;
    }
  }
  // What follows looks at the shape of the first member alone; without stored runs it cannot be
  // called a stroke.
  const LBS_Region* first = lbs_is_group_kind(r->kind) ? static_cast<const LBS_Group*>(r)->first_child : r;
  if (!first || first->kind != KIND_CC) return false;
  const LBS_Component* c = static_cast<const LBS_Component*>(first);
  if (!c->row_runs) return false;
  const auto len = [](const LBS_StoredRun& run) { return int32_t{run.x1} - run.x0 + 1; };
  if (c->row_runs[0].last == 0) {
    if (c->height == 1) return true;
    const LBS_RowRuns& second = c->row_runs[1];
    // First form of a stroke: one run per row, with lengths changing by at most one pixel from row
    // to row. An empty second row passes just when the component is two rows high, as the loop
    // wants a run in both rows it compares.
    bool smooth = second.last <= 0 &&
                  (second.last < 0 || std::abs(len(second.runs[0]) - len(c->row_runs[0].runs[0])) < 2);
    for (uint32_t y = 2; smooth && y < c->height; ++y) {
      const LBS_RowRuns& row = c->row_runs[y];
      const LBS_RowRuns& prev = c->row_runs[y - 1];
      smooth = row.last == 0 && prev.last == 0 &&
               std::abs(len(row.runs[0]) - len(prev.runs[0])) <= 1;
    }
    if (smooth) return true;
  }
  // Second form, looked at by columns: the first runs of the rows must cover each column in one
  // piece, and its height may change by one pixel at most from the column before.
  int32_t previous = -1;
  for (uint32_t x = c->x0; x <= c->x1; ++x) {
    int32_t first_row = -1, last_row = -1;
    bool gap_used = false, broken = false;
    for (uint32_t y = 0; y < c->height && !broken; ++y) {
      const LBS_RowRuns& row = c->row_runs[y];
      const bool covered = row.last >= 0 && row.runs[0].x0 <= x && x <= row.runs[0].x1;
      if (!covered) continue;
      const auto yy = static_cast<int32_t>(y);
      if (first_row < 0) {
        first_row = last_row = yy;
      } else if (yy == last_row + 1) {
        // One missing row is forgiven per column, and only directly after its first pixel.
        last_row = yy;
      } else if (!gap_used && last_row == first_row && yy == first_row + 2) {
        gap_used = true;
        last_row = yy;
      } else {
        broken = true;
      }
    }
    if (broken) return false;
    int32_t span = first_row < 0 ? 0 : last_row - first_row + 1;
    // Height 1 is raised to 2, so a column of 1 may stand next to one of 3. An empty column counts
    // 0 and breaks the stroke beside any filled one.
    if (span == 1) span = 2;
    if (previous >= 0 && std::abs(span - previous) > 1) return false;
    previous = span;
  }
  return true;
}

void lbs_fto_list_unlink(LBS_RegionList* list, LBS_Region* region) {
  lbs_rgn_list_unlink(list, region);
  // Cleared so that the region can go into another list or group without old neighbours.
  region->next = region->prev = nullptr;
}

// Runs the steps in order: picture components gather their overlaps, join into groups, the groups
// grow and gather, leftover text groups are judged, and page-wide pictures come last. A failure
// code stops the sequence and leaves the earlier changes in place. An owner narrower or lower than
// a large character is skipped.
int32_t lbs_fix_tnt_overlap(LBS_Context* ctx, LBS_Ground* ground, LBS_Component* owner) {
  const uint32_t big = ctx->max_char_size;
  if (owner->width < big || owner->height < big) return LBS_OK;
  const Page page{ctx->work_image.width, ctx->work_image.height};
  const bool grouping = !(ctx->option_flags & OPT_NO_NONTEXT_GROUPING);
  uint32_t s1 = 0;
  // Direction and text size are measured again before later steps, since regions absorbed in
  // between change them.
  const uint8_t o1 = lbs_fto_text_orient_and_size(&ground->text_groups, &ground->text_rgns, &s1);
  for (LBS_Region* n = ground->nontext_ccs.head; n;) {
    LBS_Region* following = n->next;
    if (n->kind == KIND_CC && picture_qualifies(ctx, lbs_as_cc(n), page)) {
      Chain chain;
      gather_for_component(ctx, ground, n, &chain);
      lbs_fto_resolve_candidates(ctx, ground, chain.head, n, chain.count, o1, s1);
    }
    n = following;
  }
  // The option switches off just the grouping steps; lone groups and page-wide pictures are still
  // handled.
  if (grouping) {
    const int32_t code = components_into_groups(ctx, ground, page);
    if (code != LBS_OK) return code;
    groups_grow(ctx, ground, page);
    groups_gather(ctx, ground, page);
  }
  const int32_t code = lonely_groups(ctx, ground, page);
  if (code != LBS_OK) return code;
  uint32_t s4 = 0;
  const uint8_t o4 = lbs_fto_text_orient_and_size(&ground->text_groups, &ground->text_rgns, &s4);
  for (LBS_Region* n = ground->nontext_ccs.head; n;) {
    LBS_Region* following = n->next;
    if (n->region_class == CLASS_PICTURE && page.spanning(n)) page_wide(ctx, ground, n, o4, s4);
    n = following;
  }
  for (LBS_Region* q = ground->nontext_rgns.head; q; q = q->next) {
    if (q->region_class != CLASS_PICTURE || !page.spanning(q)) continue;
    // A group is repeated until a round takes nothing, while the page-wide components above get a
    // single round.
    while (page_wide(ctx, ground, q, o4, s4) > 0) {
    }
  }
  return LBS_OK;
}
