// Text attributes handed on to the layout output: small marks, character
// blobs and regular runs among the character groups, regularly stacked
// paragraphs, text touching pictures; and the members of each group put in
// reading order.
#include "tqd/layout/lbs_text_attrs.h"
#include "tqd/layout/lbs_level_class.h"
#include "tqd/layout/lbs_paragraphs.h"
#include "tqd/layout/lbs_profiles.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_sort.h"

#include <algorithm>
#include <initializer_list>

namespace {

// Control enters at lbs_tx_add_daof_text_props, which takes a ground in three passes: loose
// groups, then paragraphs, then pictures and what they touch. Findings are left as bits in attr
// and, for paragraphs, in line_pitch. A group is judged by size and shape first, and by the page's
// ink in doubtful cases. Paragraph labelling uses ctx->proj_a as scratch and overwrites part of
// it. Sorting relinks members and can also be called for a single region.
constexpr uint32_t kInsertionSortLimit = 99;

// Edges are inclusive: x ranges 0..10 and 10..20 meet, 0..10 and 11..20 do not.
bool boxes_meet(const LBS_Region* a, const LBS_Region* b) {
  return a->x0 <= b->x1 && b->x0 <= a->x1 && a->y0 <= b->y1 && b->y0 <= a->y1;
}

bool has_near_neighbour(const LBS_Region* g, uint32_t reach) {
  const uint8_t f = g->nbr_flags;
  // The flags hold two bits per side. One side must have its upper bit set before distances are
  // looked at; after that a side with either bit set can qualify.
  if (!(f & 0xAA)) return false;
  auto near = [reach](int16_t dist) { return dist <= static_cast<int32_t>(reach); };
  return ((f & 0x03) && near(g->nbr_dist_left)) || ((f & 0x0C) && near(g->nbr_dist_right)) ||
         ((f & 0x30) && near(g->nbr_dist_above)) || ((f & 0xC0) && near(g->nbr_dist_below));
}

bool blob_like(const LBS_Group* g) {
  if (g->child_count < 2) return true;
  const uint64_t area = uint64_t{g->width} * g->height;
  // One member filling more than three quarters of the box makes the group a blob. In a 40x20
  // group a 31x20 member passes (2480 > 2400), a 30x20 one does not.
  for (const LBS_Region* m = g->first_child; m; m = m->next)
    if (4 * uint64_t{m->width} * m->height > 3 * area) return true;
  return false;
}

void mark_regular_run(LBS_Group* g) {
  const uint32_t n = g->child_count, w = g->width, h = g->height;
  // Members overlap along one direction when the group is at most 4/3 of their mean size there:
  // five members with heights summing to 150 allow a group height of 40.
  if (n > 2 && (h * n * 3 <= g->sum_height * 4 || n * 3 * w <= g->sum_width * 4))
    g->attr |= ATTR_REGULAR_RUN;
}

// Whether the page shows separate lines of ink inside a group's box.
bool lines_in_box(LBS_Context* ctx, const LBS_Group* g) {
  const uint16_t box[4] = {g->x0, g->y0, g->x1, g->y1};
  const bool inverted = ctx->option_flags & OPT_INVERTED;
  if (g->orient == ORIENT_HORIZONTAL)
    return inverted ? lbs_profile_binary_horiz_invert(ctx, box)
                    : lbs_profile_binary_horiz_non_invert(ctx, box);
  return inverted ? lbs_profile_binary_vert_invert(ctx, box)
                  : lbs_profile_binary_vert_non_invert(ctx, box);
}

// Labels one character group.
void label_group(LBS_Context* ctx, const LBS_Component* level, LBS_Group* g) {
  const uint32_t mc = ctx->min_char_size, w = g->width, h = g->height;
  g->attr &= static_cast<uint16_t>(~(ATTR_CHARACTER | ATTR_REGULAR_RUN));
  const bool in_cell = level && (level->cc_flags & CC_CELL_MARK);
  if (w <= 2 * mc && h <= 2 * mc && !in_cell && !has_near_neighbour(g, 3 * mc)) {
    g->attr |= ATTR_CHARACTER | ATTR_SMALL_MARK;
    return;
  }
  const uint32_t mx = std::max(w, h), mn = std::min(w, h);
  // Both tests must hold, so tiny boxes are not called elongated by ratio alone. With mc 8, 50x30
  // passes (166, 50 > 38) but 13x8 fails (13 < 16).
  const bool elongated = mx * 100 / mn >= 161 && mx > mn + mc;
  if (!elongated && blob_like(g)) {
    // The ink is consulted when the group has a direction, is big enough and the input image
    // exists. Otherwise shape alone makes it a character.
    const bool profile = (g->orient == ORIENT_HORIZONTAL || g->orient == ORIENT_VERTICAL) &&
                         (w > 2 * mc || h > 2 * mc) && w > std::max(mc, 4u) &&
                         h > std::max(mc, 4u) && ctx->input;
    if (!profile || !lines_in_box(ctx, g)) {
      g->attr |= ATTR_CHARACTER;
      return;
    }
  }
  mark_regular_run(g);
}

void label_paragraph(LBS_Context* ctx, LBS_Paragraph* p) {
  const uint32_t n = p->child_count;
  p->line_pitch = 0;
  p->attr &= static_cast<uint16_t>(~(ATTR_CHARACTER | ATTR_REGULAR_RUN));
  const uint32_t bands = p->last_child ? lbs_tx_count_line_bands(p) : 0;
  // With too few bands for the lines, even spacing is not tested and the line count alone decides.
  // Zero bands with lines present also ends here, ahead of the division by bands.
  if (!p->last_child || bands == 1 || 4 * bands < 3 * n) {
    if (n > 20) p->attr |= ATTR_STACKED_LINES;
    return;
  }
  uint16_t* proj = ctx->proj_a;
  const uint32_t across0 = p->across0, across1 = p->across1;
  std::fill(proj + across0, proj + across1 + 1, uint16_t{0});
  for (const LBS_Region* at = p->first_child; at; at = at->next) {
    const auto* line = static_cast<const LBS_TextLine*>(at);
    std::fill(proj + line->across0, proj + line->across1 + 1, uint16_t{1});
  }
  // Cuts the extent into equal bands in 1/2048 steps and requires each inner cut to fall on a
  // blank row. For 0..99 and 4 bands, step is 51200 and the cuts are 75, 50 and 25.
  const uint32_t step = (across1 - across0 + 1) * 2048 / bands;
  for (uint32_t k = bands - 1; k >= 1; --k) {
    if (proj[across0 + (k * step + 1024) / 2048]) {
      if (bands != 2) p->attr |= ATTR_STACKED_LINES;
      return;
    }
  }
  // line_pitch receives the number of bands, not a distance.
  p->line_pitch = static_cast<uint16_t>(bands);
  p->attr |= ATTR_STACKED_LINES;
}

void mark_touching(const LBS_Ground* ground, const LBS_Region* picture, uint16_t bit) {
  for (const LBS_RegionList* list : {&ground->text_rgns, &ground->text_groups})
    for (LBS_Region* r = list->head; r; r = r->next)
      if (boxes_meet(r, picture)) r->attr |= bit;
}

uint16_t picture_bit(uint8_t region_class) {
  return region_class == CLASS_PICTURE      ? ATTR_TOUCHES_PICTURE
         : region_class == CLASS_STRUCTURED ? ATTR_TOUCHES_STRUCTURED
                                            : 0;
}

void sort_members(LBS_Context* ctx, LBS_Group* g) {
  if (g->child_count < 2) return;
  LBS_RegionList list{g->first_child, g->last_child};
  // A group without a horizontal direction is sorted by top edge, even if it has no direction.
  const bool along_x = g->orient == ORIENT_HORIZONTAL;
  if (g->child_count > kInsertionSortLimit) {
    if (along_x)
      lbs_region_radix_sort_l(ctx, &list, LBS_NEXT_LINK);
    else
      lbs_region_radix_sort_t(ctx, &list, LBS_NEXT_LINK);
  } else if (along_x) {
    lbs_region_insert_sort_l(ctx, &list);
  } else {
    lbs_region_insert_sort_t(ctx, &list);
  }
  g->first_child = list.head;
  g->last_child = list.tail;
}

}  // namespace

void lbs_tx_text_sort_chars(LBS_Context* ctx, LBS_Region* region) {
  if (region->kind == KIND_GROUP) {
    sort_members(ctx, lbs_as_group(region));
    return;
  }
  if (region->kind != KIND_PARAGRAPH) return;
  for (LBS_Region* line = lbs_as_group(region)->first_child; line; line = line->next) {
    if (!lbs_is_group_kind(line->kind)) continue;
    for (LBS_Region* g = lbs_as_group(line)->first_child; g; g = g->next)
      if (g->kind == KIND_GROUP) sort_members(ctx, lbs_as_group(g));
  }
}

int32_t lbs_tx_add_daof_text_props(LBS_Context* ctx, LBS_Component* level, LBS_Ground* ground) {
  for (LBS_Region* g = ground->text_groups.head; g; g = g->next) {
    label_group(ctx, level, lbs_as_group(g));
    lbs_tx_text_sort_chars(ctx, g);
  }
  for (LBS_Region* p = ground->text_rgns.head; p; p = p->next) {
    if (p->kind != KIND_PARAGRAPH) continue;
    label_paragraph(ctx, static_cast<LBS_Paragraph*>(p));
    lbs_pa_rationalise_para_groups(ctx, p);
    lbs_tx_text_sort_chars(ctx, p);
  }
  for (const LBS_Region* c = ground->nontext_ccs.head; c; c = c->next)
    if (const uint16_t bit = picture_bit(c->region_class)) mark_touching(ground, c, bit);
  const uint64_t page = uint64_t{ctx->work_image.width} * ctx->work_image.height;
  for (const LBS_Region* r = ground->nontext_rgns.head; r; r = r->next) {
    const uint16_t bit = picture_bit(r->region_class);
    // Regions above a quarter of the page mark nothing; the components handled before have no such
    // limit.
    if (bit && uint64_t{r->width} * r->height * 4 <= page) mark_touching(ground, r, bit);
  }
  return LBS_OK;
}
